// The module replies (environment sensors, switch acknowledgements, position
// frames) decoded by the device into telemetry, through the link's routing.
#include "core/modules_decode.h"
#include "core/routing.h"
#include "session/device.h"
#include "session/telemetry.h"
#include "support/session_fixture.h"

#include <QTest>

using test::SessionFixture;

namespace {

// A device on a started link whose module rows are routed while `open` says so.
struct ModuleSession {
    // The conditions and the three signal counters are in place before f.start(). The conditions
    // read open at the time they are asked, so a test can switch routing off and on during a
    // session by changing that one member.
    ModuleSession() {
        for (core::RouteCondition c :
             {core::RouteCondition::EnvWindowOpen, core::RouteCondition::SwitchWindowOpen,
              core::RouteCondition::PositionWindowOpen})
            f.link.setCondition(c, [this] { return open; });
        QObject::connect(&t, &session::Telemetry::environmentArrived, &t, [this] { ++arrived; });
        QObject::connect(&t, &session::Telemetry::switchAcknowledged, &t, [this] { ++arrived; });
        QObject::connect(&t, &session::Telemetry::positionArrived, &t, [this] { ++arrived; });
        f.start();
    }
    SessionFixture f;
    session::Device device{f.link};
    // A reference into device, so it has to be declared after device; the constructor body may use
    // it because all members are initialised by then.
    session::Telemetry &t = device.telemetry();
    bool open = true;
    // One counter serves all three signals, so a frame that raised the wrong signal as well as the
    // right one would be seen as 2.
    int arrived = 0;
};

} // namespace

Q_DECLARE_METATYPE(core::PositionKind)

class TestModuleValues : public QObject {
    Q_OBJECT
private slots:
    void environment_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<int>("sensor"); // 0: nothing published
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("humidity");
        // The first word is the sensor byte, a status byte and the humidity in tenths; the second
        // opens with the signed temperature in tenths. Here 01, 00 and 03E8 give sensor 1 and 1000
        // (100.0), and FF9C gives -100 (-10.0).
        QTest::newRow("sensor 1, -10.0 and 100.0")
            << QByteArray("010003E8") << QByteArray("FF9C0000") << 1 << -100 << 1000;
        QTest::newRow("sensor 8, 25.0 and 50.0")
            << QByteArray("080001F4") << QByteArray("00FA0000") << 8 << 250 << 500;
        // The two fields differ in sign: 8000 must come out as -32768 for the temperature, while
        // FFFF must come out as 65535 for the humidity, not as -1.
        QTest::newRow("most negative, widest humidity")
            << QByteArray("0400FFFF") << QByteArray("8000FFFF") << 4 << -32768 << 65535;
        QTest::newRow("most positive") << QByteArray("02000001") << QByteArray("7FFF0000") << 2 << 32767 << 1;
        // Sensor 1 is a valid number, so the status byte 01 alone has to get this frame refused.
        QTest::newRow("status not 00") << QByteArray("01010000") << QByteArray("80000000") << 0 << 0 << 0;
        QTest::newRow("sensor 09") << QByteArray("090003E8") << QByteArray("00FA0000") << 0 << 0 << 0;
        QTest::newRow("sensor 00") << QByteArray("000003E8") << QByteArray("00FA0000") << 0 << 0 << 0;
        QTest::newRow("short word") << QByteArray("01") << QByteArray("00FA0000") << 0 << 0 << 0;
    }
    // The reading is kept per sensor and announced once; a frame refused
    // leaves every sensor as it was.
    void environment() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(int, sensor);
        ModuleSession m;
        // This earlier reading gives a refused frame something to damage: 00C8 is 200 and 0064 is
        // 100, which must still stand for sensor 3 at the end. The counter is then set back so
        // that it counts just the frame under test.
        m.f.reply("09A20015", "030000C8", "00640000"); // sensor 3 at 10.0 and 20.0 first
        m.arrived = 0;
        m.f.reply("09A20015", d1.toStdString(), d2.toStdString());
        QCOMPARE(m.arrived, sensor ? 1 : 0);
        // Looks at every sensor, not just the expected one, so a reading filed under a second
        // number fails too. No row uses sensor 3, which keeps the branch for the earlier reading
        // apart from the first one.
        for (int k = 1; k <= core::kSensorCount; ++k) {
            const auto &s = m.t.environment(k);
            if (k == sensor) {
                QVERIFY(s);
                QCOMPARE(s->value.sensor, sensor);
                // QTEST compares with the data column of that name, so these two columns need no
                // QFETCH.
                QTEST(s->value.temperatureTenths, "temperature");
                QTEST(s->value.humidityTenths, "humidity");
            } else if (k == 3) {
                QVERIFY(s);
                QCOMPARE(s->value.temperatureTenths, 100);
                QCOMPARE(s->value.humidityTenths, 200);
            } else {
                QVERIFY2(!s, qPrintable(QString::number(k)));
            }
        }
        // 0 and 9 are the numbers the refused rows carry; asking for them must give an empty
        // result.
        QVERIFY(!m.t.environment(0));
        QVERIFY(!m.t.environment(9));
    }

    void switchAcks_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<int>("row"); // 0: nothing published
        // The first byte is the switch number and the second must be AA for the acknowledgement to
        // count. What follows is ignored, as the rows with FFFF, 0000 and nothing at all show.
        QTest::newRow("05 accepted") << QByteArray("05AAFFFF") << 5;
        QTest::newRow("01 accepted, short") << QByteArray("01AA") << 1;
        QTest::newRow("08 accepted") << QByteArray("08AA0000") << 8;
        QTest::newRow("other status") << QByteArray("0555FFFF") << 0;
        // The status is matched as text: aa is the same number as AA in hex, yet it is refused.
        QTest::newRow("lower-case aa") << QByteArray("05aaFFFF") << 0;
        QTest::newRow("switch 09") << QByteArray("09AAFFFF") << 0;
        QTest::newRow("switch 00") << QByteArray("00AAFFFF") << 0;
    }
    void switchAcks() {
        QFETCH(QByteArray, d1);
        QFETCH(int, row);
        ModuleSession m;
        m.f.reply("09A20011", d1.toStdString());
        QCOMPARE(m.arrived, row ? 1 : 0);
        for (int k = 1; k <= core::kSwitchCount; ++k) {
            const auto &s = m.t.switchAck(k);
            // The acknowledgement must sit under its own number and no other; for a refused frame
            // row is 0, which no k equals, so every slot must be empty.
            QCOMPARE(s.has_value(), k == row);
            if (s)
                QCOMPARE(s->value, row);
        }
    }

    void position_data() {
        using K = core::PositionKind;
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<K>("kind");            // Other: nothing published
        QTest::addColumn<bool>("flag");         // fix valid, or north / east
        QTest::addColumn<qulonglong>("first");  // hhmmss, or degrees
        QTest::addColumn<qulonglong>("second"); // milliseconds, or whole minutes
        QTest::addColumn<float>("minuteFraction");
        // The first byte picks the kind: 10 is time, 11 latitude, 12 longitude. The second carries
        // the flag, the low half of the word the milliseconds (007B is 123), and the second word
        // the time as a decimal number: 000255B4 is 153012, read as 15:30:12.
        QTest::newRow("valid fix at 15:30:12.123") << QByteArray("1080007B") << QByteArray("000255B4")
                                                   << K::Time << true << 153012ull << 123ull << 0.f;
        // 7F leaves the flag false although seven of its bits are set. The time 1234567 is no
        // clock time, but it is still published as it came.
        QTest::newRow("invalid fix, seven digits") << QByteArray("107F04D2") << QByteArray("0012D687")
                                                   << K::Time << false << 1234567ull << 1234ull << 0.f;
        // Degrees and whole minutes share one number as degrees * 100 + minutes: 08B6 is 2230, so
        // 22 and 30. The second word holds the bits of a float, and 3F000000 is 0.5.
        QTest::newRow("north 22 deg 30.5 min") << QByteArray("118008B6") << QByteArray("3F000000")
                                               << K::Latitude << true << 22ull << 30ull << 0.5f;
        QTest::newRow("south under one degree") << QByteArray("1100003B") << QByteArray("00000000")
                                                << K::Latitude << false << 0ull << 59ull << 0.f;
        QTest::newRow("west 113 deg 30 min") << QByteArray("12002C42") << QByteArray("00000000")
                                             << K::Longitude << false << 113ull << 30ull << 0.f;
        // FFFF is 65535, which splits into 655 and 35. The decoder does not limit degrees to a
        // real longitude, nor the fraction to less than 1.
        QTest::newRow("east, the widest degree field") << QByteArray("1280FFFF") << QByteArray("3F800000")
                                                       << K::Longitude << true << 655ull << 35ull << 1.f;
        QTest::newRow("another kind")
            << QByteArray("13800000") << QByteArray("00000000") << K::Other << false << 0ull << 0ull << 0.f;
        QTest::newRow("short word") << QByteArray("1") << QByteArray("") << K::Other << false << 0ull << 0ull
                                    << 0.f;
    }
    void position() {
        using K = core::PositionKind;
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(K, kind);
        QFETCH(bool, flag);
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, second);
        QFETCH(float, minuteFraction);
        ModuleSession m;
        m.f.reply("09A20017", d1.toStdString(), d2.toStdString());
        QCOMPARE(m.arrived, kind == K::Other ? 0 : 1);
        // Each kind has a slot of its own, so a longitude must not fill the latitude; for Other
        // all three must stay empty.
        for (K k : {K::Time, K::Latitude, K::Longitude})
            QCOMPARE(m.t.position(k).has_value(), k == kind);
        if (kind == K::Other)
            return;
        const core::PositionReading &r = m.t.position(kind)->value;
        QCOMPARE(r.kind, kind);
        // first and second change meaning with the kind, so just the half of the reading that
        // belongs to it is compared.
        if (kind == K::Time) {
            QCOMPARE(r.time.valid, flag);
            QCOMPARE(static_cast<qulonglong>(r.time.hhmmss), first);
            QCOMPARE(static_cast<qulonglong>(r.time.milliseconds), second);
        } else {
            QCOMPARE(r.coordinate.positive, flag);
            QCOMPARE(static_cast<qulonglong>(r.coordinate.degrees), first);
            QCOMPARE(static_cast<qulonglong>(r.coordinate.minutes), second);
            QCOMPARE(r.coordinate.minuteFraction, minuteFraction);
        }
    }

    // Routed only while the condition holds; nothing goes out in answer, and
    // the values are forgotten with the other live ones.
    void routedWhileOpenAndCleared() {
        ModuleSession m;
        // Closing the window after the link has started shows that the condition is asked for each
        // frame and not once at the start. The three frames are well formed, as they are accepted
        // further down.
        m.open = false;
        m.f.reply("09A20015", "010003E8", "FF9C0000");
        m.f.reply("09A20011", "05AAFFFF");
        m.f.reply("09A20017", "118008B6", "3F000000");
        QCOMPARE(m.arrived, 0);
        QVERIFY(!m.t.environment(1));
        QVERIFY(!m.t.switchAck(5));
        QVERIFY(!m.t.position(core::PositionKind::Latitude));

        m.open = true;
        m.f.reply("09A20015", "010003E8", "FF9C0000");
        m.f.reply("09A20011", "05AAFFFF");
        m.f.reply("09A20017", "118008B6", "3F000000");
        QCOMPARE(m.arrived, 3);
        // An empty take() shows that nothing was sent for the accepted frames, nor for the refused
        // ones before them.
        QCOMPARE(m.f.tcp.take(), QByteArray());
        QVERIFY(m.t.environment(1) && m.t.switchAck(5) && m.t.position(core::PositionKind::Latitude));

        m.t.clearLive();
        QVERIFY(!m.t.environment(1));
        QVERIFY(!m.t.switchAck(5));
        QVERIFY(!m.t.position(core::PositionKind::Latitude));
    }
};

QTEST_GUILESS_MAIN(TestModuleValues)
#include "test_module_values.moc"
