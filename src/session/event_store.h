// The event history: one SQLite file that the tool, bms-cli and the bridge
// write at once (WAL, a short busy time-out, batches committed at least once
// a second). Events of a replay are kept apart from what happened to a pack.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <vector>

class QTimer;

namespace session {

// What an event is about; the text is what the file and the command line carry.
namespace event_kind {
inline constexpr const char *kFaultOn = "fault-on";
inline constexpr const char *kFaultOff = "fault-off";
inline constexpr const char *kWarningOn = "warning-on";
inline constexpr const char *kWarningOff = "warning-off";
inline constexpr const char *kLinkUp = "link-up";
inline constexpr const char *kLinkDown = "link-down";
inline constexpr const char *kReconnect = "reconnect";
inline constexpr const char *kParameter = "parameter";
inline constexpr const char *kProfileRestore = "profile-restore";
inline constexpr const char *kFactoryRun = "factory-run";
inline constexpr const char *kRecordingStarted = "recording-started";
inline constexpr const char *kRecordingStopped = "recording-stopped";
inline constexpr const char *kCommand = "command"; // a remote command a bridge carried out
inline constexpr const char *kReport = "report";
} // namespace event_kind
QStringList eventKinds();

struct Event {
    qint64 id = 0; // given by the store
    QDateTime time;
    QString source; // tool, cli, bridge, replay
    QString user;
    QString host;
    QString bmc;  // BMC number; empty: none
    QString pack; // pack name; empty: none
    QString kind; // one of event_kind
    QString what; // English
    QString whatChinese;
    QString value;
    QString detail; // JSON (a freeze frame, a parameter's write); empty: none
    bool replay = false;
};

struct EventQuery {
    QDateTime since; // invalid: no bound
    QDateTime until;
    QString kind;            // empty: every kind
    bool withReplay = false; // replayed events too
    qint64 afterId = 0;      // only events stored after this one
    int limit = 0;           // 0: no limit; else the newest `limit`
};

class EventStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr qint64 kDefaultMaxEvents = 1'000'000;
    static constexpr int kCommitPeriodMs = 250; // well inside the second an event may wait
    // Short, so the UI thread never stalls on another writer: a busy commit
    // is tried again at the next period, the batch kept.
    static constexpr int kBusyTimeoutMs = 40;
    // A flood of events is committed in batches of this many as well, so the
    // queue and the pause of one commit stay small.
    static constexpr std::size_t kBatchEvents = 1000;
    // While commits fail, at most this many wait; beyond, the oldest go.
    static constexpr std::size_t kMaxQueued = 20'000;

    static QString fileName() { return QStringLiteral("events.sqlite"); }

    explicit EventStore(QString path, QObject *parent = nullptr);
    ~EventStore() override;

    // Opens (creating) the file; false with the reason when it cannot be
    // used (then add() keeps nothing). A file of a newer schema is not written.
    bool open(QString *error = nullptr);
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    QString lastError() const { return lastError_; }

    // Who writes: stamped on events that leave them empty.
    void setOrigin(const QString &source, const QString &user, const QString &host);
    // The user and host of this process.
    static QString currentUser();
    static QString currentHost();

    // The bound: beyond it the oldest events are dropped. maxBytes 0: no
    // size bound.
    void setMaxEvents(qint64 n) { maxEvents_ = n; }
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }
    qint64 maxBytes() const { return maxBytes_; }

    // Queued, committed within kCommitPeriodMs (eventAdded at once).
    void add(Event e);
    // Commits what is queued now; false when the file was busy or failed
    // (the batch is kept for the next try).
    bool flush();
    std::size_t queued() const { return queue_.size(); }
    // Events dropped from a full queue since this store was made.
    std::uint64_t dropped() const { return dropped_; }

    // Committed events matching q, oldest first (what is queued is committed first).
    std::vector<Event> query(const EventQuery &q);
    qint64 count(bool withReplay = true);
    int schemaVersion();
    QString journalMode();

signals:
    // As soon as add() takes an event (before it is committed).
    void eventAdded(const session::Event &e);
    void commitFailed(const QString &reason);

private:
    bool createSchema(QString *error);
    void enforceBound();
    QString connection_;
    QString path_;
    bool open_ = false;
    QString lastError_;
    QString source_ = QStringLiteral("tool");
    QString user_;
    QString host_;
    qint64 maxEvents_ = kDefaultMaxEvents;
    qint64 maxBytes_ = 0;
    std::deque<Event> queue_;
    std::uint64_t dropped_ = 0;
    std::size_t sinceTried_ = 0; // events added since the last commit was tried
    QTimer *timer_;
};

} // namespace session
