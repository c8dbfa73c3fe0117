// Parameter writes in the event history: each save once, with its key, the
// value before and after, what the BMC answered and whether a read of the
// value that followed found it.
#include "session/device.h"
#include "session/event_recorder.h"
#include "session/parameter.h"
#include "session/telemetry.h"
#include "support/session_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Drives parameter reads and writes through a session device over fake transports and checks the
// events that a recorder leaves in a store. A test calls a parameter, feeds in the BMC's reply or
// lets the wait run out, then queries the store and unpacks each event's JSON detail. Device,
// recorder and test share one link, and the recorder also follows the device's telemetry. The
// store is opened in the constructor body, so before a test can cause the first event.
struct Fixture : test::SessionFixture {
    Fixture() { store.open(); }
    std::vector<session::Event> events(const QString &kind) {
        session::EventQuery q;
        q.kind = kind;
        q.withReplay = true;
        return store.query(q);
    }
    // Member order matters: the recorder is built from the device's telemetry and the store, so
    // both come before it and are destroyed after it.
    session::Device device{link};
    session::EventStore store{ports.filePath(session::EventStore::fileName())};
    session::EventRecorder recorder{store, device.telemetry(), link};
};

} // namespace

// Each data row and test builds its own Fixture, so neither events nor known values carry over.
class TestWriteEvents : public QObject {
    Q_OBJECT
private slots:
    // Steps: "read", "write V", "reply ID,D1", "pass" (the reply wait runs
    // out). The stop charge voltage: read 09A00180 / 09A10181, saved with
    // 09A00182 / 09A10183, sub-code 00.
    void outcomes_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // result/read_back/old/new/read-back value
        // Each row begins with this read, which makes 3600 the old value: in 000E10FF, 00 is the
        // sub-code and 0E10 hex is 3600. Likewise 000DE3FF carries 3555.
        const QString known = QStringLiteral("read;reply 09A10181,000E10FF");
        const auto steps = [&](const QString &rest) { return (known + u';' + rest).split(u';'); };
        QTest::newRow("acknowledged, read back equal")
            << steps(QStringLiteral("write 3555;reply 09A10183,00AAFFFF;read;reply 09A10181,000DE3FF"))
            << QStringList{"acknowledged/equal/3600/3555/3555"};
        QTest::newRow("acknowledged, read back different")
            << steps(QStringLiteral("write 3555;reply 09A10183,00AAFFFF;read;reply 09A10181,000E10FF"))
            << QStringList{"acknowledged/different/3600/3555/3600"};
        // With no value read back, the last field is empty and the expected text ends in a slash.
        QTest::newRow("acknowledged, read-back unanswered")
            << steps(QStringLiteral("write 3555;reply 09A10183,00AAFFFF;read;pass"))
            << QStringList{"acknowledged/unanswered/3600/3555/"};
        // The second save closes the first with read-back "none". Its own old value is still 3600,
        // because an acknowledgement alone does not replace the value last read.
        QTest::newRow("acknowledged, another write before any read")
            << steps(QStringLiteral("write 3555;reply 09A10183,00AAFFFF;write 3550;reply 09A10183,0055FFFF"))
            << QStringList{"acknowledged/none/3600/3555/", "refused/none/3600/3550/"};
        QTest::newRow("refused") << steps(QStringLiteral("write 3555;reply 09A10183,0055FFFF"))
                                 << QStringList{"refused/none/3600/3555/"};
        QTest::newRow("unanswered") << steps(QStringLiteral("write 3555;pass"))
                                    << QStringList{"unanswered/none/3600/3555/"};
        QTest::newRow("a read alone is no write")
            << steps(QStringLiteral("read;reply 09A10181,000DE3FF")) << QStringList{};
        QTest::newRow("a value the rule refuses is not sent")
            << steps(QStringLiteral("write 0")) << QStringList{};
    }
    void outcomes() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Fixture f;
        f.start();
        session::Parameter &p = f.device.parameter("cell.charge_end_voltage");
        // Everything after the first space is the argument, and a reply's argument splits at its
        // first comma into ID and data. An unknown step fails the row.
        for (const QString &step : steps) {
            const QString arg = step.section(u' ', 1);
            if (step == u"read")
                p.read();
            else if (step.startsWith(u"write "))
                p.write(arg);
            else if (step.startsWith(u"reply "))
                f.reply(arg.section(u',', 0, 0).toStdString(), arg.section(u',', 1).toStdString());
            else if (step == u"pass")
                f.pass(comm::Link::kReplyWaitMs + comm::Link::kWatchPeriodMs * 2);
            else
                QFAIL(qPrintable(step));
        }
        QStringList got;
        for (const session::Event &e : f.events(QStringLiteral("parameter"))) {
            const QJsonObject d = QJsonDocument::fromJson(e.detail.toUtf8()).object();
            QCOMPARE(d.value(u"key").toString(), QStringLiteral("cell.charge_end_voltage"));
            QVERIFY(!d.contains(u"board"));
            QCOMPARE(e.value, d.value(u"new").toString());
            QCOMPARE(e.bmc, QStringLiteral("100000000"));
            QVERIFY(e.what.startsWith(u"cell.charge_end_voltage 3600 -> "));
            QVERIFY(!e.whatChinese.isEmpty() && e.whatChinese != e.what);
            // A missing key reads as an empty string here, so an absent field and an empty one
            // look the same.
            got << QStringList{d.value(u"result").toString(), d.value(u"read_back").toString(),
                               d.value(u"old").toString(), d.value(u"new").toString(),
                               d.value(u"read_back_value").toString()}
                       .join(u'/');
        }
        // Comparing whole lists also checks the number and order of events, including the rows
        // that expect none, where the loop body never runs.
        QCOMPARE(got, expected);
    }

    // A board's setting names its board; a second save ends the first.
    void boardWrite() {
        Fixture f;
        f.start();
        session::Parameter *p = f.device.board(2, "bic.cell_count");
        QVERIFY(p);
        p->write(QStringLiteral("12"));
        QVERIFY(f.tcp.take().contains(",09A024"));
        // No reply came for 12, so this save ends it as unanswered. The save of 13 is still open,
        // hence a single event below.
        p->write(QStringLiteral("13"));
        const std::vector<session::Event> all = f.events(QStringLiteral("parameter"));
        QCOMPARE(all.size(), std::size_t(1));
        const QJsonObject d = QJsonDocument::fromJson(all[0].detail.toUtf8()).object();
        QCOMPARE(d.value(u"board").toInt(), 2);
        QCOMPARE(d.value(u"new").toString(), QStringLiteral("12"));
        QCOMPARE(d.value(u"result").toString(), QStringLiteral("unanswered"));
        // Nothing was read before the write, so the text has no old value ahead of the arrow.
        QCOMPARE(all[0].what, QStringLiteral("bic.cell_count (BIC 2) -> 12: unanswered"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestWriteEvents)
#include "test_write_events.moc"
