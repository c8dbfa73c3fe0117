#include "session/event_store.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimeZone>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace session {

QStringList eventKinds() {
    using namespace event_kind;
    QStringList out;
    for (const char *k :
         {kFaultOn, kFaultOff, kWarningOn, kWarningOff, kLinkUp, kLinkDown, kReconnect, kParameter,
          kProfileRestore, kFactoryRun, kRecordingStarted, kRecordingStopped, kCommand, kReport})
        out << QString::fromLatin1(k);
    return out;
}

namespace {

// Runs one statement without input; false with the driver's words.
bool exec(QSqlDatabase &db, const QString &sql, QString *error) {
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

QVariant scalar(QSqlDatabase &db, const QString &sql) {
    QSqlQuery q(db);
    if (q.exec(sql) && q.next())
        return q.value(0);
    return {};
}

Event fromRow(const QSqlQuery &q) {
    Event e;
    e.id = q.value(0).toLongLong();
    e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), QTimeZone::utc());
    e.source = q.value(2).toString();
    e.user = q.value(3).toString();
    e.host = q.value(4).toString();
    e.bmc = q.value(5).toString();
    e.pack = q.value(6).toString();
    e.kind = q.value(7).toString();
    e.what = q.value(8).toString();
    e.whatChinese = q.value(9).toString();
    e.value = q.value(10).toString();
    e.detail = q.value(11).toString();
    e.replay = q.value(12).toBool();
    return e;
}

} // namespace

EventStore::EventStore(QString path, QObject *parent)
    : QObject(parent),
      connection_(QStringLiteral("bms-events-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      path_(std::move(path)), user_(currentUser()), host_(currentHost()), timer_(new QTimer(this)) {
    timer_->setInterval(kCommitPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!queue_.empty())
            flush();
    });
}

EventStore::~EventStore() {
    if (open_) {
        flush();
        QSqlDatabase::database(connection_, false).close();
    }
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

QString EventStore::currentUser() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString user = env.value(QStringLiteral("USER"));
    if (user.isEmpty())
        if (const passwd *pw = ::getpwuid(::geteuid()))
            user = QString::fromLocal8Bit(pw->pw_name);
    return user;
}

QString EventStore::currentHost() {
    return QSysInfo::machineHostName();
}

void EventStore::setOrigin(const QString &source, const QString &user, const QString &host) {
    source_ = source;
    user_ = user;
    host_ = host;
}

bool EventStore::open(QString *error) {
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open())
            why = db.lastError().text();
        else if (!createSchema(&why))
            db.close();
    }
    if (!why.isEmpty()) {
        QSqlDatabase::removeDatabase(connection_);
        lastError_ = QStringLiteral("%1: %2").arg(path_, why);
        if (error)
            *error = lastError_;
        return false;
    }
    open_ = true;
    timer_->start();
    return true;
}

bool EventStore::createSchema(QString *error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Set once per file, before its first table; both last in the file.
    // A new file waits its turn longer than a commit would: it happens once.
    exec(db, QStringLiteral("PRAGMA busy_timeout=2000"), nullptr);
    exec(db, QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL"), nullptr);
    if (scalar(db, QStringLiteral("PRAGMA journal_mode=WAL"))
            .toString()
            .compare(u"wal", Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("the file cannot be written in WAL mode");
        return false;
    }
    if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    const int version = scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
    bool ok = true;
    if (version > kSchemaVersion) {
        *error = QStringLiteral("the file is of a newer format (%1; this program writes %2)")
                     .arg(version)
                     .arg(kSchemaVersion);
        ok = false;
    } else if (version == 0) {
        ok = exec(db,
                  QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL, "
                                 "source TEXT NOT NULL, user TEXT, host TEXT, bmc TEXT, pack TEXT, "
                                 "kind TEXT NOT NULL, what TEXT, what_zh TEXT, value TEXT, detail TEXT, "
                                 "replay INTEGER NOT NULL DEFAULT 0)"),
                  error) &&
             exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS events_time ON events(time_ms)"), error) &&
             exec(db, QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion), error);
    }
    exec(db, ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), nullptr);
    exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyTimeoutMs), nullptr);
    // Events are appended and the oldest deleted: a small page cache serves
    // both ends, and the default one (2 MiB) fills under a flood of events.
    exec(db, QStringLiteral("PRAGMA cache_size=-256"), nullptr);
    return ok;
}

void EventStore::add(Event e) {
    if (!open_)
        return;
    if (!e.time.isValid())
        e.time = QDateTime::currentDateTimeUtc();
    if (e.source.isEmpty())
        e.source = source_;
    if (e.user.isEmpty())
        e.user = user_;
    if (e.host.isEmpty())
        e.host = host_;
    if (e.source == u"replay")
        e.replay = true;
    if (queue_.size() >= kMaxQueued) {
        queue_.pop_front();
        ++dropped_;
    }
    queue_.push_back(e);
    emit eventAdded(queue_.back());
    if (++sinceTried_ >= kBatchEvents)
        flush();
}

bool EventStore::flush() {
    if (!open_)
        return false;
    if (queue_.empty())
        return true;
    sinceTried_ = 0;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QString why;
    if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"), &why)) {
        lastError_ = why;
        emit commitFailed(why);
        return false;
    }
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO events (time_ms, source, user, host, bmc, pack, kind, what, what_zh, "
                       "value, detail, replay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bool ok = true;
    for (const Event &e : queue_) {
        q.addBindValue(e.time.toMSecsSinceEpoch());
        for (const QString *s : {&e.source, &e.user, &e.host, &e.bmc, &e.pack, &e.kind, &e.what,
                                 &e.whatChinese, &e.value, &e.detail})
            q.addBindValue(*s);
        q.addBindValue(e.replay ? 1 : 0);
        if (!q.exec()) {
            why = q.lastError().text();
            ok = false;
            break;
        }
    }
    if (ok) {
        enforceBound();
        ok = exec(db, QStringLiteral("COMMIT"), &why);
    }
    if (!ok) {
        exec(db, QStringLiteral("ROLLBACK"), nullptr);
        lastError_ = why;
        emit commitFailed(why);
        return false;
    }
    queue_.clear();
    if (maxBytes_ > 0)
        exec(db, QStringLiteral("PRAGMA incremental_vacuum"), nullptr);
    return true;
}

// Inside the commit's transaction, so that writers bound the file one at a time.
void EventStore::enforceBound() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (maxEvents_ > 0) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM events WHERE id <= (SELECT MAX(id) FROM events) - ?"));
        q.addBindValue(maxEvents_);
        q.exec();
    }
    if (maxBytes_ <= 0)
        return;
    const qint64 pageSize = scalar(db, QStringLiteral("PRAGMA page_size")).toLongLong();
    for (int round = 0; round < 64; ++round) {
        const qint64 used = (scalar(db, QStringLiteral("PRAGMA page_count")).toLongLong() -
                             scalar(db, QStringLiteral("PRAGMA freelist_count")).toLongLong()) *
                            pageSize;
        const qint64 rows = scalar(db, QStringLiteral("SELECT COUNT(*) FROM events")).toLongLong();
        if (used <= maxBytes_ || rows <= 1)
            return;
        // The oldest tenth (at least one) at a time, until the live pages fit.
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?)"));
        q.addBindValue(std::max<qint64>(1, rows / 10));
        if (!q.exec())
            return;
    }
}

std::vector<Event> EventStore::query(const EventQuery &eq) {
    std::vector<Event> out;
    if (!open_)
        return out;
    flush();
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QString sql =
        QStringLiteral("SELECT id, time_ms, source, user, host, bmc, pack, kind, what, what_zh, value, "
                       "detail, replay FROM events WHERE id > ?");
    QVariantList binds{eq.afterId};
    if (eq.since.isValid()) {
        sql += QStringLiteral(" AND time_ms >= ?");
        binds << eq.since.toMSecsSinceEpoch();
    }
    if (eq.until.isValid()) {
        sql += QStringLiteral(" AND time_ms <= ?");
        binds << eq.until.toMSecsSinceEpoch();
    }
    if (!eq.kind.isEmpty()) {
        sql += QStringLiteral(" AND kind = ?");
        binds << eq.kind;
    }
    if (!eq.withReplay)
        sql += QStringLiteral(" AND replay = 0");
    sql += QStringLiteral(" ORDER BY id DESC");
    if (eq.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds << eq.limit;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        lastError_ = q.lastError().text();
        return out;
    }
    while (q.next())
        out.push_back(fromRow(q));
    std::reverse(out.begin(), out.end());
    return out;
}

qint64 EventStore::count(bool withReplay) {
    if (!open_)
        return 0;
    flush();
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    return scalar(db, withReplay ? QStringLiteral("SELECT COUNT(*) FROM events")
                                 : QStringLiteral("SELECT COUNT(*) FROM events WHERE replay = 0"))
        .toLongLong();
}

int EventStore::schemaVersion() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    return scalar(db, QStringLiteral("PRAGMA user_version")).toInt();
}

QString EventStore::journalMode() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    return scalar(db, QStringLiteral("PRAGMA journal_mode")).toString();
}

} // namespace session
