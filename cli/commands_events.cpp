// The event history from a command line: events reads the store the tool
// writes; every command with a link writes its own events (source cli) there.
#include "cli.h"

#include "session/device.h"
#include "session/event_recorder.h"
#include "session/event_store.h"
#include "session/link.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimeZone>

namespace cli {

namespace {

// The tool's settings folder for a user without a program folder of their own.
QString settingsFolder() {
    // An empty base means Qt found no config location, so the folder falls back to .config under
    // the home directory; with a base of /home/u/.config the result is /home/u/.config/bms-tool.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : base) +
           QStringLiteral("/bms-tool");
}

// Gives the path without creating or checking anything; a data folder named in the options wins
// over the settings folder.
QString storePath(const Options &o) {
    return QDir(o.dataDir.isEmpty() ? settingsFolder() : o.dataDir).filePath(session::EventStore::fileName());
}

// Returns an invalid time when no form fits, which the caller has to test. Text without an offset
// is taken as local time, so 2026-03-04 means midnight here, not in UTC.
QDateTime parseTime(const QString &text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) // a date alone: from its start
        if (const QDate d = QDate::fromString(text, Qt::ISODate); d.isValid())
            t = d.startOfDay();
    return t;
}

// Qt prints a plain local time without its offset. Converting to a fixed offset first puts it in
// the text, as in 2026-03-04T05:06:07.000+01:00, so the printed time stays unambiguous on another
// machine.
QString isoTime(const QDateTime &t) {
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString eventLine(const session::Event &e, bool json) {
    if (json) {
        QJsonObject o{{QStringLiteral("id"), e.id},         {QStringLiteral("time"), isoTime(e.time)},
                      {QStringLiteral("source"), e.source}, {QStringLiteral("user"), e.user},
                      {QStringLiteral("host"), e.host},     {QStringLiteral("bmc_number"), e.bmc},
                      {QStringLiteral("pack"), e.pack},     {QStringLiteral("kind"), e.kind},
                      {QStringLiteral("what"), e.what},     {QStringLiteral("what_zh"), e.whatChinese},
                      {QStringLiteral("value"), e.value},   {QStringLiteral("replay"), e.replay}};
        // The detail is held as JSON text; parsing it nests it as an object rather than as an
        // escaped string. Text that doesn't parse to an object comes out as {}.
        if (!e.detail.isEmpty())
            o.insert(QStringLiteral("detail"), QJsonDocument::fromJson(e.detail.toUtf8()).object());
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    // The dash keeps the third field in place when there is no BMC number. Value and replay mark
    // are appended just when present, so what follows the fourth field varies.
    QStringList f{isoTime(e.time), e.kind, e.bmc.isEmpty() ? QStringLiteral("-") : e.bmc, e.what};
    if (!e.value.isEmpty())
        f << e.value;
    if (e.replay)
        f << QStringLiteral("(replay)");
    return f.join(QStringLiteral("  "));
}

class EventsJob : public Job {
public:
    EventsJob(const Options &o, QDateTime since, QDateTime until) : Job(o), since_(since), until_(until) {}
    void start() override {
        const QString path = storePath(options_);
        // Tested before opening, so that a missing history gets its own message with the path and
        // the job fails, rather than going on to open a store there.
        if (!QFileInfo::exists(path)) {
            note(QStringLiteral("bms-cli events: no event history at %1").arg(path));
            finish(kFailed);
            return;
        }
        session::EventStore store(path);
        QString why;
        if (!store.open(&why)) {
            note(QStringLiteral("bms-cli events: ") + why);
            finish(kFailed);
            return;
        }
        // A limit not given on the command line arrives here as a null QDateTime, and a kind not
        // given as an empty string.
        session::EventQuery q;
        q.since = since_;
        q.until = until_;
        q.kind = options_.kind;
        q.withReplay = options_.all;
        for (const session::Event &e : store.query(q))
            out(eventLine(e, options_.json));
        finish(kDone);
    }

private:
    QDateTime since_;
    QDateTime until_;
};

// The store of one run, or of every link of a fleet; its recorders are made
// by recordEvents.
class EventLog : public QObject {
public:
    // A constructor can't return failure, so the result of opening is kept in opened_ and why_;
    // openEventLog checks them before handing the log out.
    explicit EventLog(const QString &path) : store_(path) {
        store_.setOrigin(QStringLiteral("cli"), session::EventStore::currentUser(),
                         session::EventStore::currentHost());
        opened_ = store_.open(&why_);
    }
    session::EventStore store_;
    bool opened_ = false;
    QString why_;
};

// One link's recorder, and the store when it is the link's own.
class LinkEvents : public QObject {
public:
    LinkEvents(std::unique_ptr<QObject> own, session::EventStore &store, comm::Link &link,
               session::Device &device)
        : own_(std::move(own)), recorder_(store, device.telemetry(), link) {}
    // Null when the log is shared. Members go in reverse order, so the recorder, which was given a
    // reference to the store, is destroyed while an owned store still exists.
    std::unique_ptr<QObject> own_; // first made, last gone
    session::EventRecorder recorder_;
};

} // namespace

// Returns null when there is no folder or the store won't open, and the command can run on without
// a history. A folder named in the options is created if needed; the default one is used only if
// it already exists, and its absence is passed over silently.
std::unique_ptr<QObject> openEventLog(const Options &options) {
    const QString dir = options.dataDir.isEmpty() ? settingsFolder() : options.dataDir;
    if (!options.dataDir.isEmpty())
        QDir().mkpath(dir);
    if (!QFileInfo(dir).isDir())
        return nullptr;
    auto log = std::make_unique<EventLog>(QDir(dir).filePath(session::EventStore::fileName()));
    if (!log->opened_) {
        note(QStringLiteral("bms-cli: the event history is not written: ") + log->why_);
        return nullptr;
    }
    return log;
}

// The shared log stays the caller's and must outlive the returned object; without one, a log is
// opened here and owned by the result.
std::unique_ptr<QObject> recordEvents(const Options &options, comm::Link &link, session::Device &device,
                                      QObject *sharedLog) {
    std::unique_ptr<QObject> own = sharedLog ? nullptr : openEventLog(options);
    // The cast is unchecked, so sharedLog must be an object that openEventLog returned.
    auto *log = static_cast<EventLog *>(sharedLog ? sharedLog : own.get());
    if (!log)
        return nullptr;
    // Taken before own is moved away. The reference stays valid, since moving the pointer leaves
    // the log itself where it is.
    session::EventStore &store = log->store_;
    auto events = std::make_unique<LinkEvents>(std::move(own), store, link, device);
    if (!options.pack.isEmpty())
        events->recorder_.setPackName(options.pack);
    // Here watch prints events as they are added to the store. The json flag is copied because the
    // lambda can run after this function has returned, and events as the context object ends the
    // connection when it is destroyed.
    if (options.events && options.command == QStringLiteral("watch")) {
        const bool json = options.json;
        QObject::connect(&store, &session::EventStore::eventAdded, events.get(),
                         [json](const session::Event &e) { out(eventLine(e, json)); });
    }
    return events;
}

// For a single event without a recorder: the store lives just for this call, and failures are
// noted but not returned, so the command's own result is unaffected.
void recordEvent(const Options &options, session::Event event) {
    const QString dir = options.dataDir.isEmpty() ? settingsFolder() : options.dataDir;
    if (!options.dataDir.isEmpty())
        QDir().mkpath(dir);
    if (!QFileInfo(dir).isDir())
        return;
    session::EventStore store(QDir(dir).filePath(session::EventStore::fileName()));
    store.setOrigin(QStringLiteral("cli"), session::EventStore::currentUser(),
                    session::EventStore::currentHost());
    QString why;
    if (!store.open(&why)) {
        note(QStringLiteral("bms-cli: the event history is not written: ") + why);
        return;
    }
    store.add(std::move(event));
    // Flushed explicitly so that a failed write can still be reported before the store goes out of
    // scope.
    if (!store.flush())
        note(QStringLiteral("bms-cli: the event history is not written: ") + store.lastError());
}

// On bad input returns null with the reason in why, which must not be null; the options are
// checked here, before any job exists.
std::unique_ptr<Job> makeEvents(const Options &o, QString *why) {
    QDateTime since;
    QDateTime until;
    // Each tuple pairs an option's text with the variable it fills and the name used in the
    // message, so both limits go through the same check.
    for (auto [text, time, name] :
         {std::tuple{&o.since, &since, "--since"}, std::tuple{&o.until, &until, "--until"}}) {
        if (text->isEmpty())
            continue;
        *time = parseTime(*text);
        if (!time->isValid()) {
            *why = QStringLiteral("%1 %2: expected an ISO 8601 time (2026-03-04T05:06:07)")
                       .arg(QLatin1String(name), *text);
            return nullptr;
        }
    }
    // An unknown kind is refused with the list of valid ones, where a query for it could look like
    // an empty history.
    if (!o.kind.isEmpty() && !session::eventKinds().contains(o.kind)) {
        *why = QStringLiteral("--kind %1: one of %2")
                   .arg(o.kind, session::eventKinds().join(QStringLiteral(", ")));
        return nullptr;
    }
    return std::make_unique<EventsJob>(o, since, until);
}

} // namespace cli
