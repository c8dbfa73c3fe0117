// bms-cli: the session layer from a command line. A command is a job on the
// event loop; the runner opens the link, starts the job once the link can
// carry requests and turns the job's outcome into the exit status.
#pragma once

#include "session/profile_jobs.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <span>

namespace comm {
class Link;
}
namespace session {
class Device;
class Parameter;
struct Event;
} // namespace session

namespace cli {

enum Exit : int {
    kDone = 0,
    kFailed = 1, // refused, mismatch after write, a file with problems, a warning under --strict
    kUsage = 2,
    kLink = 3, // link failure or time-out
};

struct Options {
    enum class Via { None, Tcp, Relay, Serial };
    Via via = Via::None;
    QString host;
    quint16 port = 0;
    QString device;
    QString password;
    QString bmc = QStringLiteral("100000000");
    int timeoutMs = 3000;
    int retries = 0;
    int window = 1;
    bool json = false;
    bool strict = false;
    bool markdown = false;
    bool withCalibration = false;
    bool dryRun = false;
    bool yes = false;
    bool csv = false;
    bool all = false;
    // diff: exit 1 when anything differs
    bool exitCode = false;
    int count = 0;            // 0: without end
    int bic = 0;              // 0: not given
    QString capture;          // a capture file of the session; empty: none
    bool ccm = false;         // factory: the CCM pre-calibration
    QStringList sets;         // factory: KEY=VALUE inputs
    QString factoryFile;      // factory: empty looks where the tool does
    int factoryDelayMs = 500; // factory: the pause between steps
    QString dataDir;          // the event history's folder; empty: the settings folder
    QString since;            // events: ISO 8601 bounds and a kind; empty: none
    QString until;
    QString kind;
    bool events = false; // watch: the events as they happen too
    QString manifest;    // restore: the packs to restore to, each with its own link
    int parallel = 4;    // restore --manifest: packs at once
    // The pack's name in a fleet: its messages go to stderr under it, its
    // data lines too (stdout holds one summary line per pack).
    QString pack;
    QString command;
    QStringList args;
    // Options of one command that it reads and checks itself (analyse).
    QMap<QString, QString> commandValues;

    session::JobOptions jobOptions() const;
};

// Data to stdout; notes and errors to stderr; progress only on a terminal.
void out(const QString &text);
void note(const QString &text);
void progress(int done, int total);
void endProgress();
// No progress at all (many jobs at once would mix theirs).
void quietProgress();

class Job : public QObject {
    Q_OBJECT
public:
    explicit Job(const Options &options) : options_(options) {}
    void bind(comm::Link *link, session::Device *device) {
        link_ = link;
        device_ = device;
    }
    virtual void start() = 0;
    // Before the link opens: anything but kDone ends the command with it.
    virtual int preflight() { return kDone; }
    // Whether the link's poll asks the device (the BIC count, then running
    // information) beside the job's own requests; off, it only keeps a relay
    // link alive, and one request at a time means one.
    virtual bool pollsDevice() const { return false; }
    // Works from files alone this time (a command that usually needs the link).
    virtual bool offline() const { return false; }
    // The link ended while the job ran: say what is known and finish.
    virtual void linkLost(const QString &reason);
    bool isFinished() const { return finished_; }
    // The rows written, for a job that writes; null otherwise.
    virtual const std::vector<session::WriteOutcome> *writes() const { return nullptr; }
    // Data and messages of this job (under the pack's name in a fleet).
    void out(const QString &text) const;
    void note(const QString &text) const;

signals:
    void finished(int status);

protected:
    void finish(int status);
    const Options &options_;
    comm::Link *link_ = nullptr;
    session::Device *device_ = nullptr;

private:
    bool finished_ = false;
};

// Builds a command's job from the options, or says why the call is wrong.
using MakeJob = std::unique_ptr<Job> (*)(const Options &options, QString *usageError);

struct Command {
    const char *name;
    const char *usage;
    bool needsLink;
    MakeJob make;
};

std::span<const Command> commands();

// Parses argv (without the program name); false with the reason on a usage error.
bool parseOptions(const QStringList &args, Options *options, QString *error);
QString usageText();

// Opens the link, runs the job, closes the link; the exit status.
int runCommand(const Options &options, const Command &command);

// One job on its own link: opens the link, starts the job once the link
// carries requests, and ends with the job's exit status (or the link's).
// Many may run in one event loop.
class LinkRun : public QObject {
    Q_OBJECT
public:
    // eventLog: a history shared with other runs (openEventLog); null: its own.
    LinkRun(const Options &options, std::unique_ptr<Job> job, QObject *eventLog = nullptr,
            QObject *parent = nullptr);
    ~LinkRun() override;
    void start();
    bool isFinished() const { return ended_; }
    int status() const { return status_; }
    const Job &job() const { return *job_; }

signals:
    void finished(int status);

private:
    void end(int status);
    void begin();

    const Options &options_;
    struct Parts;
    std::unique_ptr<Parts> d_;
    std::unique_ptr<Job> job_; // last: it goes before the parameters it watches
    int status_ = kDone;
    bool begun_ = false;
    bool ended_ = false;
    // A refused login is an answer, not a dead link: exit 1 like every refusal.
    bool loginRefused_ = false;
};

// restore --manifest: the same file to every pack of a manifest, --parallel at once.
int runFleet(const Options &options, const Command &command);

// restore: the profile file's problems said, kFailed; kDone for a file a
// restore may write from.
int checkRestoreFile(const Options &options);

// Reads a relay password file (a regular file, not a link); false with the reason.
bool readPasswordFile(const QString &path, QString *password, QString *error);

// Reads parameter objects one at a time with the options' time-out and
// retries. Used by get and info.
class ParameterAsker : public QObject {
    Q_OBJECT
public:
    struct Item {
        session::Parameter *parameter;
        QString label;
        enum class Result { Pending, Answered, Refused, NoReply } result = Result::Pending;
    };
    ParameterAsker(const Options &options, std::vector<Item> items, QObject *parent = nullptr);
    void start();
    const std::vector<Item> &items() const { return items_; }
    // kDone, kFailed (some refused or silent while others answered) or kLink
    // (nothing answered at all).
    int status() const;

signals:
    void done();

private:
    void ask();
    void settle(Item::Result result);

    const Options &options_;
    std::vector<Item> items_;
    std::size_t next_ = 0;
    int tries_ = 0;
    QMetaObject::Connection watching_;
    QTimer *timer_;
};

// The event history (source cli) at --data-dir, or in the settings folder
// when it exists; null otherwise. A fleet opens it once for all its links.
std::unique_ptr<QObject> openEventLog(const Options &options);
// Records one link's events into sharedLog (from openEventLog), or into a
// history of its own when null. Under watch --events they go to stdout too.
std::unique_ptr<QObject> recordEvents(const Options &options, comm::Link &link, session::Device &device,
                                      QObject *sharedLog = nullptr);
// One event of this run (source cli) into the same history, committed at once.
void recordEvent(const Options &options, session::Event event);

// Every job, by command.
std::unique_ptr<Job> makeList(const Options &, QString *);
std::unique_ptr<Job> makeRules(const Options &, QString *);
std::unique_ptr<Job> makeGet(const Options &, QString *);
std::unique_ptr<Job> makeSet(const Options &, QString *);
std::unique_ptr<Job> makeBackup(const Options &, QString *);
std::unique_ptr<Job> makeDiff(const Options &, QString *);
std::unique_ptr<Job> makeRestore(const Options &, QString *);
std::unique_ptr<Job> makeInfo(const Options &, QString *);
std::unique_ptr<Job> makeWatch(const Options &, QString *);
std::unique_ptr<Job> makeCells(const Options &, QString *);
std::unique_ptr<Job> makeFactory(const Options &, QString *);
std::unique_ptr<Job> makeEvents(const Options &, QString *);
std::unique_ptr<Job> makeAnalyse(const Options &, QString *);
std::unique_ptr<Job> makeReport(const Options &, QString *);

} // namespace cli
