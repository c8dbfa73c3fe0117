// bms-cli and the event history: events reads the store with its filters,
// in text and JSON; a command with a link writes its own events (source cli)
// beside another writer of the same file, and watch --events shows them.
#include "session/event_store.h"
#include "support/sim_process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using session::Event;
using session::EventStore;

namespace {

// The outcome of one bms-cli call, with stdout already cut into lines, since events and watch
// print one record a line. Status -1 means a crash or a kill.
struct Run {
    int status = -1;
    QStringList out;
    QString err;
};

QProcessEnvironment environment(const QTemporaryDir &dir) {
    // Starts from the system's variables so that the child still finds its libraries and the like;
    // only the settings folder is redirected, to a path the tests don't create.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never the user's own settings folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("none")));
    return env;
}

Run finish(QProcess &p) {
    // waitForFinished also returns false for a process that has already ended, as can happen in
    // writesBesideAnotherWriter. Killing it then does nothing, and its exit code and output can
    // still be read below.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          {},
          QString::fromUtf8(p.readAllStandardError())};
    // Without SkipEmptyParts the newline at the end of the output would add an empty last line and
    // upset the line counts.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return r;
}

Run cli(const QTemporaryDir &dir, const QStringList &args) {
    test::ChildProcess p;
    p.setProcessEnvironment(environment(dir));
    p.start(qEnvironmentVariable("BMS_CLI"), args);
    p.closeWriteChannel();
    return finish(p);
}

// A fixed day in UTC, so that the times in filters_data match in whatever time zone the test runs:
// at(3) is 2026-03-04T05:03:00Z. The minute must lie within 0 to 59, or the time is invalid.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 3, 4), QTime(5, minute), QTimeZone::utc());
}

// A line that isn't JSON gives an empty object, not an error, so a contains() on it is simply
// false.
QJsonObject json(const QString &line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

// dir_ holds one history, written once by initTestCase and then read by filters and usageErrors.
// The tests that need an empty or a growing history make a folder of their own.
class TestCliEvents : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        // The store is local to this function, so it is gone before the first bms-cli opens the
        // same file.
        EventStore store(dir_.filePath(EventStore::fileName()));
        QVERIFY(store.open());
        // One event a minute, in time order. Minute 4 is the only replay, and its value holds both
        // kinds of quotes, so it also checks that they come through the store and the JSON
        // unharmed.
        const struct {
            int minute;
            const char *kind;
            const char *value;
            bool replay;
        } rows[] = {
            {0, "link-up", "", false},           {1, "fault-on", "Cell-V", false},
            {2, "warning-on", "PCC", false},     {3, "fault-off", "Cell-V", false},
            {4, "fault-on", "it's \"x\"", true}, {5, "link-down", "gone", false},
        };
        for (const auto &r : rows) {
            Event e;
            e.time = at(r.minute);
            e.kind = QLatin1String(r.kind);
            e.what = QStringLiteral("what %1").arg(r.minute);
            e.value = QString::fromUtf8(r.value);
            e.bmc = QStringLiteral("100000000");
            e.replay = r.replay;
            store.add(e);
        }
    }

    // The filters pick the events by time and kind; replays only with --all.
    void filters_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("values"); // of the events shown, in order
        QTest::newRow("all but replays")
            << QStringList{} << QStringList{"", "Cell-V", "PCC", "Cell-V", "gone"};
        QTest::newRow("--all") << QStringList{"--all"}
                               << QStringList{"", "Cell-V", "PCC", "Cell-V", "it's \"x\"", "gone"};
        // Both limits are inclusive: since 05:03 keeps the event of minute 3 itself, drops the
        // replay of minute 4 and keeps minute 5. In the next row, until 05:01 keeps minutes 0 and
        // 1.
        QTest::newRow("since") << QStringList{"--since", "2026-03-04T05:03:00Z"}
                               << QStringList{"Cell-V", "gone"};
        QTest::newRow("until") << QStringList{"--until", "2026-03-04T05:01:00Z"} << QStringList{"", "Cell-V"};
        QTest::newRow("kind") << QStringList{"--kind", "fault-on", "--all"}
                              << QStringList{"Cell-V", "it's \"x\""};
        // 05:01:30 to 05:04 leaves minutes 2, 3 and 4, and of these only minute 3 is a fault-off.
        QTest::newRow("between, one kind")
            << QStringList{"--since",  "2026-03-04T05:01:30Z", "--until", "2026-03-04T05:04:00Z", "--kind",
                           "fault-off"}
            << QStringList{"Cell-V"};
    }
    void filters() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, values);
        const Run r = cli(dir_, QStringList{"--data-dir", dir_.path(), "events", "--json"} + args);
        QCOMPARE(r.status, 0);
        QStringList got;
        for (const QString &line : r.out) {
            const QJsonObject o = json(line);
            QCOMPARE(o.value(u"bmc_number").toString(), QStringLiteral("100000000"));
            QVERIFY(o.contains(u"time") && o.contains(u"kind") && o.contains(u"source"));
            got << o.value(u"value").toString();
        }
        // Compares the order too, so the events have to come oldest first.
        QCOMPARE(got, values);
        // The text form: one line per event, the same ones.
        const Run text = cli(dir_, QStringList{"--data-dir", dir_.path(), "events"} + args);
        QCOMPARE(text.out.size(), values.size());
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("a time that is none") << QStringList{"--since", "yesterday"};
        // "fault" is only the beginning of real kinds such as fault-on; a kind has to be given
        // whole.
        QTest::newRow("an unknown kind") << QStringList{"--kind", "fault"};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        const Run r = cli(dir_, QStringList{"--data-dir", dir_.path(), "events"} + args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
    }

    // A folder without a history is a failed run with status 1, not an empty list with status 0.
    void noHistory() {
        QTemporaryDir empty;
        const Run r = cli(empty, QStringList{"--data-dir", empty.path(), "events"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no event history")), qPrintable(r.err));
    }

    // bms-cli watching a pack with a fault writes the link and the fault,
    // shows them as they happen, while the tool's store writes the same file.
    void writesBesideAnotherWriter() {
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--faults"), QStringLiteral("02")});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        QTemporaryDir dir;
        // Opened before bms-cli starts, so both processes have the file in use at the same time.
        EventStore tool(dir.filePath(EventStore::fileName()));
        QVERIFY(tool.open());
        test::ChildProcess p;
        p.setProcessEnvironment(environment(dir));
        p.start(qEnvironmentVariable("BMS_CLI"),
                {"--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "--data-dir", dir.path(), "watch",
                 "--count", "3", "--events", "--json"});
        p.closeWriteChannel();
        // The tool writes all the while the cli runs.
        int written = 0;
        // The limit ends the loop if bms-cli hangs; finish() then waits for it and kills it in the
        // end. The qWait below both paces the writing and lets the process state change.
        while (p.state() != QProcess::NotRunning && written < 2000) {
            Event e;
            e.kind = QStringLiteral("parameter");
            // The value is the count before this event, so after the loop written is exactly the
            // number of events added.
            e.value = QString::number(written++);
            tool.add(e);
            QTest::qWait(2);
        }
        const Run r = finish(p);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Has to come before the queries below, which count on every added event being in the
        // store.
        QVERIFY(tool.flush());
        QStringList shown;
        // The output of watch mixes events with other records; only the events have a kind.
        for (const QString &line : r.out)
            if (json(line).contains(u"kind"))
                shown << json(line).value(u"kind").toString();
        QVERIFY2(shown.contains(QStringLiteral("link-up")) && shown.contains(QStringLiteral("fault-on")),
                 qPrintable(r.out.join(u'\n')));

        session::EventQuery q;
        q.kind = QStringLiteral("parameter");
        // All of the tool's events are there, so none was lost to the second writer.
        QCOMPARE(tool.query(q).size(), std::size_t(written));
        q.kind = QStringLiteral("fault-on");
        const std::vector<Event> faults = tool.query(q);
        // The fault lasts through the whole watch but is written once, when it appears, not again
        // with each reading.
        QCOMPARE(faults.size(), std::size_t(1));
        QCOMPARE(faults[0].source, QStringLiteral("cli"));
        QCOMPARE(faults[0].value, QStringLiteral("Cell-V"));
        QVERIFY(!faults[0].detail.isEmpty());
        // An empty kind matches all kinds. The tool's own parameter events come back as well, and
        // the source check below leaves them out.
        q.kind.clear();
        QStringList kinds;
        for (const Event &e : tool.query(q))
            if (e.source == u"cli")
                kinds << e.kind;
        // An exact list: the link comes first, and the end of the link is written too before
        // bms-cli exits.
        QCOMPARE(kinds, (QStringList{"link-up", "fault-on", "link-down"}));
    }
};

QTEST_GUILESS_MAIN(TestCliEvents)
#include "test_cli_events.moc"
