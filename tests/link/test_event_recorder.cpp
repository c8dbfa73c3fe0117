// What a device goes through, written to a real event store: fault and
// warning bits from injected running-information lines, each transition once,
// with a freeze frame when a bit comes on; the link coming up and going down.
#include "core/alarm_captions.h"
#include "core/capture_codec.h"
#include "session/device.h"
#include "session/event_recorder.h"
#include "session/link.h"
#include "session/recorder.h"
#include "session/replay_transport.h"
#include "session/telemetry.h"
#include "support/harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using session::Event;
using session::EventQuery;

namespace {

struct Fixture {
    Fixture() {
        comm::LinkSettings s;
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = 8000;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.setChinese(false);
        device.feedRunningInformation();
        store.open();
        recorder.setPackName(QStringLiteral("Pack A"));
    }
    void start() {
        link.toggleLink();
        QVERIFY(link.isLinkRunning());
    }
    void reply(const char *id, const char *d1, const char *d2 = "00000000") {
        tcp.inject(QByteArray("T,05F5E100,7,") + id + "," + d1 + "," + d2 + ",\r\n");
    }
    // A complete running-information set whose alarm word is d1.
    void runningSet(const char *alarms) {
        reply("09A10001", "42C80000", "43C80000");
        reply("09A10002", "C2C80000", "43C80000");
        reply("09A10003", "41200000", "43C80000");
        reply("09A10004", "81F40CE4", "0CE01405");
        reply("09A10005", alarms, "14407B73");
    }
    // Cells (mV, the first four) and temperatures (the first two) of one board.
    void board(int bic, std::array<int, 4> mv, std::array<int, 2> t) {
        const std::string bb = QStringLiteral("%1").arg(bic, 2, 16, QLatin1Char('0')).toUpper().toStdString();
        session::Telemetry &tel = device.telemetry();
        tel.publishCellFrame("09A111" + bb, "04020000", "00000000");
        auto hex4 = [](int v) {
            return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().toStdString();
        };
        tel.publishCellFrame("09A112" + bb, hex4(mv[0]) + hex4(mv[1]), hex4(mv[2]) + hex4(mv[3]));
        auto hex2 = [](int v) {
            return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper().toStdString();
        };
        tel.publishCellFrame("09A116" + bb, hex2(t[0]) + "00" + hex2(t[1]) + "00", "00000000");
    }
    std::vector<Event> events(const QString &kind = {}) {
        EventQuery q;
        q.kind = kind;
        q.withReplay = true;
        return store.query(q);
    }

    QTemporaryDir dir;
    comm::LinkState state;
    test::FakeSerial serial;
    test::FakeTcp tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, QString()};
    session::Device device{link};
    session::EventStore store{dir.filePath(session::EventStore::fileName())};
    session::EventRecorder recorder{store, device.telemetry(), link};
};

} // namespace

class TestEventRecorder : public QObject {
    Q_OBJECT
private slots:
    // Each bit that changes is one event, however often the same byte repeats;
    // the captions are the lamps' own, in both languages.
    void transitions_data() {
        QTest::addColumn<QByteArrayList>("alarmWords"); // d1 of successive 09A10005
        QTest::addColumn<QStringList>("expected");      // kind/value, in order
        QTest::newRow("quiet") << QByteArrayList{"00000000", "00000000"} << QStringList{};
        QTest::newRow("a fault comes on and stays")
            << QByteArrayList{"00000000", "02000000", "02000000", "02000000"}
            << QStringList{"fault-on/Cell-V"};
        QTest::newRow("on at the first sample, then off")
            << QByteArrayList{"80000000", "00000000", "00000000"}
            << QStringList{"fault-on/Other", "fault-off/Other"};
        QTest::newRow("a warning and a fault in one byte each")
            << QByteArrayList{"00000000", "0104", "0104", "0004"}
            << QStringList{"fault-on/BIC", "warning-on/Cell-T", "fault-off/BIC"};
    }
    void transitions() {
        QFETCH(QByteArrayList, alarmWords);
        QFETCH(QStringList, expected);
        Fixture f;
        f.start();
        for (const QByteArray &w : alarmWords)
            f.runningSet(w.constData());
        QStringList got;
        for (const Event &e : f.events())
            if (e.kind.startsWith(u"fault") || e.kind.startsWith(u"warning"))
                got << e.kind + u'/' + e.value;
        QCOMPARE(got, expected);
        for (const Event &e : f.events()) {
            if (e.kind != u"fault-on" && e.kind != u"warning-on")
                continue;
            QCOMPARE(e.bmc, QStringLiteral("100000000"));
            QCOMPARE(e.pack, QStringLiteral("Pack A"));
            QVERIFY(!e.replay);
        }
    }

    void captions() {
        Fixture f;
        f.start();
        f.runningSet("02010000");
        const std::vector<Event> on = f.events();
        QCOMPARE(on.size(), std::size_t(3)); // link up, a fault, a warning
        QCOMPARE(on[1].what, QStringLiteral("fault: cell voltage"));
        QCOMPARE(on[1].whatChinese, QStringLiteral("故障：单体电池电压"));
        QCOMPARE(on[2].what, QStringLiteral("warning: communication between the BMC and its BIC boards"));
        QCOMPARE(on[2].whatChinese, QStringLiteral("预警：BMC与BIC采集板之间的通信"));
    }

    // A bit coming on carries the running information of the moment and the
    // boards holding the extreme cells and temperatures, with their age.
    void freezeFrame() {
        Fixture f;
        f.start();
        f.board(1, {3300, 3310, 3320, 3330}, {25, 26});
        f.board(2, {3400, 3200, 3300, 3300}, {40, -5});
        f.board(3, {3350, 3350, 3350, 3350}, {30, 30});
        f.runningSet("00000000");
        f.runningSet("00100000");
        const std::vector<Event> on = f.events(QStringLiteral("warning-on"));
        QCOMPARE(on.size(), std::size_t(1));
        const QJsonObject frame = QJsonDocument::fromJson(on[0].detail.toUtf8()).object();
        const QJsonObject running = frame.value(u"runningInformation").toObject();
        for (const char *part : {"chargeAbility", "dischargeAbility", "pack", "stateOfCharge", "alarms"})
            QVERIFY2(running.contains(QLatin1String(part)), part);
        QCOMPARE(running.value(u"alarms").toObject().value(u"warningByte").toInt(), 0x10);
        QCOMPARE(running.value(u"pack").toObject().value(u"current").toDouble(), 10.0);
        const QJsonObject boards = frame.value(u"boards").toObject();
        QCOMPARE(boards.value(u"highestCellVoltage").toObject().value(u"bic").toInt(), 2);
        QCOMPARE(boards.value(u"lowestCellVoltage").toObject().value(u"bic").toInt(), 2);
        QCOMPARE(boards.value(u"highestTemperature").toObject().value(u"bic").toInt(), 2);
        QCOMPARE(boards.value(u"lowestTemperature").toObject().value(u"bic").toInt(), 2);
        const QJsonObject b2 = boards.value(u"highestCellVoltage").toObject();
        QCOMPARE(b2.value(u"cellsMv").toArray().at(0).toInt(), 3400);
        QCOMPARE(b2.value(u"temperatures").toArray().at(1).toInt(), -5);
        QVERIFY(b2.contains(u"ageMs"));
        // Going off needs no frame.
        f.runningSet("00000000");
        QVERIFY(f.events(QStringLiteral("warning-off")).at(0).detail.isEmpty());
    }

    // A recording started and stopped, its pack file named.
    void recording() {
        Fixture f;
        session::Recorder recorder(f.device.telemetry());
        f.recorder.watchRecorder(recorder);
        QVERIFY(recorder.start(f.dir.filePath(QStringLiteral("rec"))));
        recorder.stop();
        const std::vector<Event> all = f.events();
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].kind, QStringLiteral("recording-started"));
        QCOMPARE(all[1].kind, QStringLiteral("recording-stopped"));
        QVERIFY(all[0].value.endsWith(u".csv") && all[0].value == all[1].value);
    }

    // A capture of 1,000 fault and warning transitions played as fast as it
    // goes: each one logged once, in order, marked replay, at the time the
    // capture recorded for its line.
    void replayAtSpeedZero() {
        Fixture f;
        const QString path = f.dir.filePath(QStringLiteral("transitions.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            core::formatCaptureHeader({core::kCaptureFormatVersion, "test", "tcp", "100000000"}) + "\n"));
        const qint64 origin = 1'600'000'000'000LL; // long before the wall clock of any run
        const auto record = [&](qint64 ms, const std::string &line) {
            const QString t =
                QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
            file.write(QByteArray::fromStdString(
                core::formatCaptureRecord({t.toStdString(), core::CaptureDirection::Received, line}) + "\n"));
        };
        // 500 alarm replies, each turning two bits (one fault, one warning)
        // on or off, so 1,000 transitions; a running set around each.
        QStringList expected;
        for (int i = 0; i < 500; ++i) {
            const int fault = i / 2 % 8, warning = (i / 2 + 3) % 8;
            const bool on = i % 2 == 0;
            const unsigned word = on ? (1u << fault) << 24 | (1u << warning) << 16 : 0;
            const qint64 at = origin + 1000LL * i + i % 7;
            record(at - 3, "T,05F5E100,7,09A10001,42C80000,43C80000,");
            record(at - 2, "T,05F5E100,7,09A10003,41200000,43C80000,");
            record(at - 1, "T,05F5E100,7,09A10004,81F40CE4,0CE01405,");
            record(at, "T,05F5E100,7,09A10005," +
                           QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper().toStdString() +
                           ",14407B73,");
            const QString time = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
            const auto name = [](int bit) { return QString::fromUtf16(core::kAlarmBitCaptions[bit].name); };
            expected
                << QStringLiteral("%1 %2 %3").arg(time, on ? "fault-on" : "fault-off", name(fault))
                << QStringLiteral("%1 %2 %3").arg(time, on ? "warning-on" : "warning-off", name(warning));
        }
        file.close();

        comm::ReplayTransport replay;
        QVERIFY2(replay.load(path), qPrintable(replay.error()));
        replay.setSpeed(0);
        f.link.setReplay(&replay);
        f.link.toggleLink();
        // The replay opens on the next turn of the event loop and its end stops the link.
        QVERIFY(
            QTest::qWaitFor([&] { return replay.linesPlayed() == 2000 && !f.link.isLinkRunning(); }, 30000));

        QStringList got;
        for (const Event &e : f.events()) {
            QVERIFY(e.replay);
            QCOMPARE(e.source, QStringLiteral("replay"));
            if (e.kind.startsWith(u"fault") || e.kind.startsWith(u"warning"))
                got << QStringLiteral("%1 %2 %3")
                           .arg(e.time.toUTC().toString(Qt::ISODateWithMs), e.kind, e.value);
        }
        QCOMPARE(got.size(), 1000);
        QCOMPARE(got, expected);
    }

    // The link up and down, with the reason it went.
    void link() {
        Fixture f;
        f.start();
        f.tcp.drop();
        QVERIFY(!f.link.isLinkRunning());
        const std::vector<Event> all = f.events();
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].kind, QStringLiteral("link-up"));
        QCOMPARE(all[1].kind, QStringLiteral("link-down"));
        QVERIFY2(!all[1].value.isEmpty(), "the reason");
    }
};

QTEST_MAIN(TestEventRecorder)
#include "test_event_recorder.moc"
