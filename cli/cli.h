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

// The event history of this run (source cli), when --data-dir is given or
// the settings folder exists; null otherwise. Its events go to stdout as
// they happen under watch --events.
std::unique_ptr<QObject> recordEvents(const Options &options, comm::Link &link, session::Device &device);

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

} // namespace cli
