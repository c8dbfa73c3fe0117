// The event history's file through the real SQLite driver: its format, two
// writers at once, the bound, replays kept apart and input stored verbatim.
#include "session/event_store.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using session::Event;
using session::EventQuery;
using session::EventStore;

namespace {

// The value passed as ms is an offset from one fixed UTC instant, so a loop that passes its index
// gives strictly increasing times, and a test can build a time bound with the same helper. Without
// it the events share one timestamp. The source stays unset, which leaves it to the store's
// setOrigin() or to the test.
Event makeEvent(const QString &kind, const QString &value, qint64 ms = 0) {
    Event e;
    e.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + ms, QTimeZone::utc());
    e.kind = kind;
    e.what = QStringLiteral("what");
    e.value = value;
    return e;
}

} // namespace

// Each slot declares its own temporary directory before its stores, so the stores are destroyed,
// and their files closed, before the directory is deleted. No slot depends on rows left by
// another.
class TestEventStore : public QObject {
    Q_OBJECT
private slots:
    // A new file carries the schema version and is written in WAL mode; a
    // file of a newer version is refused rather than written over.
    void format() {
        QTemporaryDir dir;
        const QString path = dir.filePath(EventStore::fileName());
        {
            EventStore store(path);
            QVERIFY2(store.open(), qPrintable(store.lastError()));
            QCOMPARE(store.schemaVersion(), EventStore::kSchemaVersion);
            QCOMPARE(store.journalMode(), QStringLiteral("wal"));
            // No flush() follows on purpose: the end of this block destroys the store, and the
            // count below checks that the queued event still reached the file.
            store.add(makeEvent(QStringLiteral("link-up"), {}));
        }
        {
            // The raw connection lives in its own block because the QSqlDatabase and QSqlQuery
            // handles must be gone before removeDatabase() is called; otherwise Qt warns that the
            // connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) && q.next());
            QCOMPARE(q.value(0).toInt(), 1); // the destructor committed what was queued
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=%1").arg(EventStore::kSchemaVersion + 1)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        EventStore newer(path);
        QString why;
        QVERIFY(!newer.open(&why));
        QVERIFY2(why.contains(QStringLiteral("newer")), qPrintable(why));
        // After a refused open() an added event must not be queued, since there is no file it
        // could ever be committed to and the queue would only grow.
        newer.add(makeEvent(QStringLiteral("link-up"), {}));
        QCOMPARE(newer.queued(), std::size_t(0));
    }

    // Two stores on one file, adding and committing in turn: every event of
    // both is there once, and each sees the other's.
    void twoWriters() {
        QTemporaryDir dir;
        const QString path = dir.filePath(EventStore::fileName());
        EventStore a(path);
        EventStore b(path);
        QVERIFY(a.open());
        QVERIFY(b.open());
        // makeEvent() leaves the source empty, so the source checked on each row further down can
        // only come from these calls.
        a.setOrigin(QStringLiteral("tool"), QStringLiteral("u"), QStringLiteral("h"));
        b.setOrigin(QStringLiteral("bridge"), QStringLiteral("u"), QStringLiteral("h"));
        constexpr int kEach = 300;
        for (int i = 0; i < kEach; ++i) {
            // Both stores use the same i for the time, so timestamps collide in pairs and only the
            // a or b prefix tells the writers apart.
            a.add(makeEvent(QStringLiteral("parameter"), QStringLiteral("a%1").arg(i), i));
            b.add(makeEvent(QStringLiteral("parameter"), QStringLiteral("b%1").arg(i), i));
            // The steps 7 and 11 share no factor, so the commits interleave unevenly: both stores
            // flush at i = 0, a alone at 7, b alone at 11, and both together again only at 77, 154
            // and 231.
            if (i % 7 == 0)
                QVERIFY(a.flush());
            if (i % 11 == 0)
                QVERIFY(b.flush());
        }
        // The last flush inside the loop is at 294 for a and at 297 for b, so both may still hold
        // a tail. b has to be flushed before a is queried, or its last events could be absent from
        // the result.
        QVERIFY(a.flush());
        QVERIFY(b.flush());
        const std::vector<Event> all = a.query({});
        QCOMPARE(all.size(), std::size_t(2 * kEach));
        // The row count alone would pass if one event were stored twice and another lost; 600
        // distinct values rule that out.
        QSet<QString> values;
        for (const Event &e : all) {
            values.insert(e.value);
            QCOMPARE(e.source, e.value.startsWith(u'a') ? QStringLiteral("tool") : QStringLiteral("bridge"));
        }
        QCOMPARE(values.size(), 2 * kEach);
        QCOMPARE(b.count(), qint64(2 * kEach));
    }

    // What add() takes reaches the file within a second without a flush.
    void committedWithinASecond() {
        QTemporaryDir dir;
        const QString path = dir.filePath(EventStore::fileName());
        EventStore writer(path);
        EventStore reader(path);
        QVERIFY(writer.open());
        QVERIFY(reader.open());
        writer.add(makeEvent(QStringLiteral("fault-on"), QStringLiteral("x")));
        // The reader is a separate store, so it sees only what the writer has committed. The macro
        // keeps the event loop running between its tries, which lets timers fire while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(reader.count(), qint64(1), 1000);
    }

    // Beyond the bound the oldest go, by count and by size.
    void bound() {
        QTemporaryDir dir;
        EventStore store(dir.filePath(EventStore::fileName()));
        QVERIFY(store.open());
        // Values 0 to 24 are added and the last flush falls on i = 24. With a bound of 10 the
        // first 15 go, leaving 15 to 24, returned oldest first.
        store.setMaxEvents(10);
        for (int i = 0; i < 25; ++i) {
            store.add(makeEvent(QStringLiteral("parameter"), QString::number(i), i));
            if (i % 4 == 0)
                QVERIFY(store.flush());
        }
        const std::vector<Event> kept = store.query({});
        QCOMPARE(kept.size(), std::size_t(10));
        QCOMPARE(kept.front().value, QStringLiteral("15"));
        QCOMPARE(kept.back().value, QStringLiteral("24"));

        constexpr qint64 kBytes = 256 * 1024;
        // The count bound goes back to its default so that it does not stay at 10 and hide the
        // effect of the size bound.
        store.setMaxEvents(EventStore::kDefaultMaxEvents);
        store.setMaxBytes(kBytes);
        for (int i = 0; i < 400; ++i) {
            // Offsets from 100 put these events after the ten kept above, so those are the oldest
            // and the first to go.
            Event e = makeEvent(QStringLiteral("fault-on"), QString::number(i), 100 + i);
            // The details alone come to 400 * 2000 = 800,000 characters against a bound of 262,144
            // bytes, so at most about 131 such events can fit.
            e.detail = QString(2000, QLatin1Char('x'));
            store.add(e);
            if (i % 20 == 0)
                QVERIFY(store.flush());
        }
        QVERIFY(store.flush());
        QFile::remove(dir.filePath(EventStore::fileName() + QStringLiteral("-wal"))); // not the bound's
        // The check allows 64 KiB above the bound, 320 KiB in all, and prints the actual size when
        // it fails.
        QVERIFY2(QFileInfo(dir.filePath(EventStore::fileName())).size() <= kBytes + 64 * 1024,
                 qPrintable(QString::number(QFileInfo(dir.filePath(EventStore::fileName())).size())));
        const std::vector<Event> last = store.query({});
        QVERIFY(!last.empty() && last.size() < 400);
        QCOMPARE(last.back().value, QStringLiteral("399"));
    }

    // A flood is committed in batches without waiting for the period; while
    // another writer holds the file the queue stays bounded, dropping the
    // oldest, and what is left is committed once the file is free.
    void floodStaysBounded() {
        QTemporaryDir dir;
        const QString path = dir.filePath(EventStore::fileName());
        EventStore store(path);
        QVERIFY(store.open());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // A failed query gives -1, so it can't be mistaken for an empty table.
        const auto committed = [&db] {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) && q.next() ? q.value(0).toInt()
                                                                                     : -1;
        };
        int n = 0;
        // n runs on through both loops as value and time, so each value is the event's place in
        // the whole flood. The event loop never turns here, so the commit checked below has to
        // happen inside add() once the batch is full.
        for (; n < int(EventStore::kBatchEvents); ++n)
            store.add(makeEvent(QStringLiteral("fault-on"), QString::number(n), n));
        QCOMPARE(store.queued(), std::size_t(0));
        QCOMPARE(committed(), int(EventStore::kBatchEvents));

        {
            QSqlQuery lock(db);
            // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write
            // and would not keep the store out.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
        // Exactly 1500 events more than the queue can hold, so the number dropped is known in
        // advance.
        const int more = int(EventStore::kMaxQueued) + 1500;
        for (int k = 0; k < more; ++k, ++n)
            store.add(makeEvent(QStringLiteral("fault-on"), QString::number(n), n));
        QCOMPARE(store.queued(), EventStore::kMaxQueued);
        QCOMPARE(store.dropped(), std::uint64_t(1500));
        {
            QSqlQuery unlock(db);
            // Nothing was written in this transaction; rolling it back just releases the lock.
            QVERIFY(unlock.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(store.flush());
        QCOMPARE(committed(), int(EventStore::kBatchEvents + EventStore::kMaxQueued));
        const std::vector<Event> kept = store.query({});
        QCOMPARE(kept.back().value, QString::number(n - 1));
        // Rows before this index are the first batch, committed before the lock. The next 1500
        // values were dropped from the queue, so the first survivor is kBatchEvents + 1500. This
        // shows that the oldest queued events go, not the newest.
        QCOMPARE(kept[EventStore::kBatchEvents].value, QString::number(EventStore::kBatchEvents + 1500));
        db.close();
        // The handle is emptied first because removeDatabase() expects no live copy of the
        // connection.
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // Replayed events are stored, but the history leaves them out unless asked.
    void replayKeptApart() {
        QTemporaryDir dir;
        EventStore store(dir.filePath(EventStore::fileName()));
        QVERIFY(store.open());
        store.add(makeEvent(QStringLiteral("fault-on"), QStringLiteral("real")));
        Event replayed = makeEvent(QStringLiteral("fault-on"), QStringLiteral("replayed"));
        // Only the source is set here; the replay flag checked on the row read back follows from
        // it.
        replayed.source = QStringLiteral("replay");
        store.add(replayed);
        // No flush() comes before this query, so it also has to return events that were only just
        // added.
        const std::vector<Event> history = store.query({});
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].value, QStringLiteral("real"));
        EventQuery all;
        all.withReplay = true;
        const std::vector<Event> both = store.query(all);
        QCOMPARE(both.size(), std::size_t(2));
        // Both events carry the same time, so this index also relies on ties coming back in the
        // order they were added.
        QVERIFY(both[1].replay);
        QCOMPARE(store.count(false), qint64(1));
    }

    // Filters by time and kind, and the newest n.
    void filters() {
        QTemporaryDir dir;
        EventStore store(dir.filePath(EventStore::fileName()));
        QVERIFY(store.open());
        for (int i = 0; i < 10; ++i)
            store.add(makeEvent(i % 2 ? QStringLiteral("fault-on") : QStringLiteral("link-up"),
                                QString::number(i), i * 1000));
        EventQuery q;
        // The bounds equal the times of events 3 and 7 exactly, and both are expected, so the two
        // ends are inclusive. Of 3 to 7 only the odd ones are fault-on, which gives 3, 5 and 7.
        q.since = makeEvent({}, {}, 3000).time;
        q.until = makeEvent({}, {}, 7000).time;
        q.kind = QStringLiteral("fault-on");
        QStringList values;
        for (const Event &e : store.query(q))
            values << e.value;
        QCOMPARE(values, (QStringList{QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("7")}));
        EventQuery newest;
        // The limit picks the newest two, but they still come back oldest first: 8, then 9.
        newest.limit = 2;
        const std::vector<Event> two = store.query(newest);
        QCOMPARE(two.size(), std::size_t(2));
        QCOMPARE(two[1].value, QStringLiteral("9"));
    }

    // Text that looks like SQL or carries quotes is stored as given.
    void verbatim_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" ''");
        QTest::newRow("statement") << QStringLiteral("x'); DROP TABLE events; --");
        // The row mixes SQL placeholder styles with the %1 of QString::arg(), so a text
        // substituted a second time on its way in would come back changed.
        QTest::newRow("placeholders") << QStringLiteral("? :value @p $1 %1");
        QTest::newRow("Chinese and a NUL-free newline") << QStringLiteral("单体电压\n第二行");
        QTest::newRow("backslashes") << QStringLiteral("C:\\path\\%");
    }
    void verbatim() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        EventStore store(dir.filePath(EventStore::fileName()));
        QVERIFY(store.open());
        Event e = makeEvent(text, text);
        e.what = text;
        e.whatChinese = text;
        e.pack = text;
        e.detail = text;
        store.add(e);
        EventQuery q;
        // The text is also used as a filter, so it passes through the query's condition as well as
        // through the insert.
        q.kind = text;
        const std::vector<Event> got = store.query(q);
        QCOMPARE(got.size(), std::size_t(1));
        for (const QString &field :
             {got[0].kind, got[0].what, got[0].whatChinese, got[0].value, got[0].pack, got[0].detail})
            QCOMPARE(field, text);
        QCOMPARE(store.count(), qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestEventStore)
#include "test_event_store.moc"
