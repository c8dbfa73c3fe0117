// The simulator proper: accepts the tool on TCP or a pty, plays the relay
// in relay mode and hands BMC traffic to the model.
#pragma once

#include "bmc_model.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class Link;
class QTcpServer;
class QTimer;

struct SimOptions {
    enum class Mode { Direct, Relay, Serial };
    Mode mode = Mode::Direct;
    quint16 port = 8000;
    QByteArray password = "888888"; // relay password in its wire (GB18030) bytes
    bool refuseChange = false;
    int pingMs = 0;
    QString linkPath; // serial mode: symlink to the pty slave
    BmcModel::Options model;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Listens (or opens the pty) and prints the address line.
    bool start(QString *error);

private:
    struct Session {
        bool announced = false; // relay: "S2" and "B" already sent
        QByteArray lastBmc;     // BMC field of the last valid line, for keep-alives
    };

    void attach(Link *link);
    void receive(Link *link, const QByteArray &text);
    void handleRelay(Link *link, const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args);
    void handleBmc(Link *link, const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args);
    void ping();
    // Every byte to a peer leaves here: the place for injected faults.
    void send(Link *link, const QByteArray &line);

    SimOptions options_;
    BmcModel model_;
    QTcpServer *server_ = nullptr;
    QTimer *pingTimer_ = nullptr;
    QHash<Link *, Session> sessions_;
    bool linkCreated_ = false;
    QByteArray slavePath_;
};

// One line on stdout, flushed at once: tests and users follow it live.
void printLine(const QByteArray &text);
