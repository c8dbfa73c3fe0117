// The simulator proper: accepts the tool on TCP or a pty, plays the relay
// in relay mode and hands BMC traffic to the model.
#pragma once

#include "bmc_model.h"
#include "replay_book.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <random>
#include <utility>

class Link;
class QTcpServer;
class QTimer;

// Misbehaviour on request, for tests of how the tool copes.
struct Faults {
    quint32 seed = 1;         // every random choice below follows it
    double drop = 0;          // share of lines not sent
    double garble = 0;        // share of lines damaged on the way
    bool split = false;       // bytes leave in random pieces
    int disconnectAfter = -1; // reply lines before the connection is cut mid-line; -1: never
    int flood = 0;            // unsolicited lines per second to each peer
    bool silent = false;      // never answer
};

struct SimOptions {
    enum class Mode { Direct, Relay, Serial };
    Mode mode = Mode::Direct;
    quint16 port = 8000;
    QByteArray password = "888888"; // relay password in its wire (GB18030) bytes
    bool refuseChange = false;
    int pingMs = 0;
    int replyDelayMs = 0; // every reply leaves this much later, in order
    QString linkPath;     // serial mode: symlink to the pty slave
    int paceBaud = 0;     // serial mode: the line's speed both ways; 0: as fast as the pty goes
    int envSensors = 0;   // environment sensors reporting of their own accord, 0..8
    int envSilent = 0;    // the sensor, 1..8, that falls silent after its first frame; 0: none
    BmcModel::Options model;
    Faults faults;
    QString replayPath; // answer from this capture instead of the model
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Listens (or opens the pty) and prints the address line.
    bool start(QString *error);
    // "summary received=N sent=N dropped=N garbled=N"
    QByteArray summary() const;

private:
    // Answers to the tool, or lines the simulator sends of its own accord.
    enum class Origin { Reply, Unsolicited };
    // Separate streams, so that whether a reply is dropped depends only on
    // the seed and on which replies came before it on the connection, not on
    // how keep-alives and flood lines fell between them.
    struct Dice {
        std::mt19937 drop;
        std::mt19937 garble;
    };
    struct Session {
        bool announced = false; // relay: "S2" and "B" already sent
        QByteArray lastBmc;     // BMC field of the last valid line, for keep-alives
        qint64 repliesSent = 0;
        bool cut = false;               // the connection is being closed mid-line
        int floodNext = 0;              // position in the flood rotation
        bool silentSensorHeard = false; // the silent sensor's one frame went out
        int reportsLeft = 0;            // position reports still due; modules::kContinuous: no end
        QTimer *reports = nullptr;      // one a second while reports are due
        // Replies held back by the reply delay: when each is due, in order.
        QList<std::pair<qint64, QByteArray>> delayed;
        QTimer *delayTimer = nullptr;
        Dice replies, unsolicited;
        // Replay: the recorded unsolicited lines, at their pace from the connection.
        QElapsedTimer replayClock;
        std::shared_ptr<ReplayBook> book;
        QTimer *replayTimer = nullptr;
    };

    void attach(Link *link);
    void receive(Link *link, const QByteArray &text);
    void handleRelay(Link *link, const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args);
    void handleBmc(Link *link, const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args);
    void ping();
    void flood();
    void environment();
    // A position request: reports from now on, one a second, or none.
    void startReports(Link *link, int seconds);
    void report(Link *link);
    // Every line to a peer goes here: replies wait out the reply delay.
    void send(Link *link, const QByteArray &line, Origin origin = Origin::Reply);
    // Sends the delayed replies that are due and waits for the next one.
    void releaseDelayed(Link *link);
    // Replay: the recorded answer to a request, and the unsolicited lines due.
    void answerFromBook(Link *link, const QByteArray &text);
    void playUnsolicited(Link *link);
    // Every byte to a peer leaves here: the place for injected faults.
    void transmit(Link *link, const QByteArray &line, Origin origin);

    SimOptions options_;
    BmcModel model_;
    bool replaying_ = false;
    QTcpServer *server_ = nullptr;
    QTimer *pingTimer_ = nullptr;
    QTimer *floodTimer_ = nullptr;
    QTimer *environmentTimer_ = nullptr;
    int environmentNext_ = 0; // the sensor, counted from 0, the next tick sends
    QElapsedTimer clock_;     // what the modules' values follow
    QElapsedTimer floodClock_;
    qint64 floodDue_ = 0; // flood lines per peer accounted for so far
    QHash<Link *, Session> sessions_;
    quint32 connections_ = 0; // numbers each connection's random streams
    qint64 received_ = 0, sent_ = 0, dropped_ = 0, garbled_ = 0;
    bool linkCreated_ = false;
    QByteArray slavePath_;
};

// One line on stdout, flushed at once: tests and users follow it live.
void printLine(const QByteArray &text);
