// Values and texts of the module windows: sensor frames and ageing, switch
// commands and on-times, position time and coordinates.
#include "core/codecs.h"
#include "core/modules_decode.h"

#include <QTest>

namespace {

// The texts contain Chinese characters, and fromStdString reads the bytes as UTF-8, so they
// compare correctly with the literals here.
QString q(const std::string &s) {
    return QString::fromStdString(s);
}

} // namespace

// QTEST compares a value with the column of the given name in the current row, so those columns
// need no QFETCH. A renamed column has to be renamed in these strings too.
class TestModulesDecode : public QObject {
    Q_OBJECT
private slots:
    void environmentFrame_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<int>("sensor"); // 0: ignored
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("humidity");
        // Neighbouring literals join when no << stands between them, so D1 is 010003E8: sensor 01,
        // status 00, humidity 03E8, or 1000 tenths. D2 begins with the temperature FF9C, which is
        // -100 tenths.
        QTest::newRow("100 % and -10") << "0100"
                                          "03E8"
                                       << "FF9C0000" << 1 << "-10.0"
                                       << "100.0";
        QTest::newRow("25 degrees") << "08000000"
                                    << "00FAFFFF" << 8 << "25.0"
                                    << "0.0";
        // The temperature is a signed 16-bit number, so 8000 is -32768 tenths. Humidity is
        // unsigned: FFFF in the next row gives 6553.5 and not -0.1.
        QTest::newRow("most negative") << "04000001"
                                       << "8000FFFF" << 4 << "-3276.8"
                                       << "0.1";
        QTest::newRow("most positive") << "0200FFFF"
                                       << "7FFF0000" << 2 << "3276.7"
                                       << "6553.5";
        // With -1 tenth the whole part is 0 and has no sign of its own, so the minus has to be
        // written separately.
        QTest::newRow("just below zero") << "03000000"
                                         << "FFFF0000" << 3 << "-0.1"
                                         << "0.0";
        // Bad digits in a value read 0 and the frame is still accepted, whereas a bad sensor or
        // status byte drops the frame.
        QTest::newRow("not hexadecimal reads 0") << "0500ZZZZ"
                                                 << "XY120000" << 5 << "0.0"
                                                 << "0.0";
        QTest::newRow("status not 00") << "010103E8"
                                       << "00FA0000" << 0 << ""
                                       << "";
        QTest::newRow("sensor 09") << "090003E8"
                                   << "00FA0000" << 0 << ""
                                   << "";
        QTest::newRow("sensor 00") << "000003E8"
                                   << "00FA0000" << 0 << ""
                                   << "";
        // The sensor byte is hexadecimal, so 10 is sensor 16 and lies outside the accepted range
        // of 1 to 8.
        QTest::newRow("sensor 10") << "100003E8"
                                   << "00FA0000" << 0 << ""
                                   << "";
        // A blank in front of the digit is refused and not skipped as padding, although the
        // remaining 1 would be a valid sensor.
        QTest::newRow("sensor 1 with a blank") << " 10003E8"
                                               << "00FA0000" << 0 << ""
                                               << "";
        // The sensor number is complete, but without a status byte the frame cannot pass as 00 and
        // is ignored.
        QTest::newRow("short word") << "01"
                                    << "00FA0000" << 0 << ""
                                    << "";
    }
    void environmentFrame() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(int, sensor);
        const auto r = core::decodeEnvironment(d1.toStdString(), d2.toStdString());
        // An ignored frame returns no value, so the test stops here; reading the result below
        // would dereference an empty optional.
        if (sensor == 0) {
            QVERIFY(!r);
            return;
        }
        QVERIFY(r);
        QCOMPARE(r->sensor, sensor);
        QTEST(q(core::tenthsText(r->temperatureTenths)), "temperature");
        QTEST(q(core::tenthsText(r->humidityTenths)), "humidity");
    }

    // A sensor that reported shows 1 .. 600, then "Invalid" held at the limit.
    void sensorAgeing() {
        // Only the age is carried from one call to the next. The invalid flag is worked out anew
        // each time and does not have to be passed back in.
        core::SensorAge a{0, false};
        for (int second = 1; second <= core::kMaxSensorAge; ++second) {
            a = core::ageSensor(a.age);
            QCOMPARE(a.age, second);
            QVERIFY(!a.invalid);
        }
        QCOMPARE(q(core::sensorAgeText(a, true)), QStringLiteral("600"));
        // Further seconds keep the age at 600 and the flag set, so a silent sensor neither counts
        // on nor turns valid again.
        for (int extra = 0; extra < 3; ++extra) {
            a = core::ageSensor(a.age);
            QCOMPARE(a.age, core::kMaxSensorAge);
            QVERIFY(a.invalid);
        }
        QCOMPARE(q(core::sensorAgeText(a, true)), QStringLiteral("无效"));
        QCOMPARE(q(core::sensorAgeText(a, false)), QStringLiteral("Invalid"));
        // A lower limit counts the same way.
        QVERIFY(core::ageSensor(5, 5).invalid);
        // The limit itself is still valid: from 4 the age reaches 5 and stays good, while a sensor
        // already at 5 has nowhere to go and turns invalid.
        QVERIFY(!core::ageSensor(4, 5).invalid);
    }

    // Accepted are plain decimal digits with a value from 1 to 86400. Signs, blanks, fractions and
    // letters are refused, even where a number parser would let them through.
    void onTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("86400") << "86400" << true;
        QTest::newRow("leading zeros") << "007" << true;
        // The value counts and not the length: ten characters are fine as long as they amount to
        // 86400.
        QTest::newRow("many leading zeros") << "0000086400" << true;
        QTest::newRow("86401") << "86401" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("-0") << "-0" << false;
        QTest::newRow("-5") << "-5" << false;
        QTest::newRow("1.5") << "1.5" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("plus sign") << "+5" << false;
        QTest::newRow("leading blank") << " 5" << false;
        QTest::newRow("trailing blank") << "5 " << false;
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << false;
        // 4294967297 is 2^32 + 1 and would become 1, a valid time, if it were cut to 32 bits. The
        // range has to be checked before any narrowing.
        QTest::newRow("wraps to small in 32 bits") << "4294967297" << false;
    }
    void onTime() {
        QFETCH(QString, text);
        QTEST(core::isValidOnTime(text.toStdString()), "accepted");
    }

    void switchCommands() {
        // The first byte is the switch and the second is 00. The third is 01 for on or 00 for off,
        // and the last is its complement, FE or FF.
        QCOMPARE(q(core::switchCommandWord(3, true)), QStringLiteral("030001FE"));
        QCOMPARE(q(core::switchCommandWord(8, false)), QStringLiteral("080000FF"));
        // Switch 3 on for 600 s.
        QCOMPARE(q(core::toHex8("600")), QStringLiteral("00000258"));
        QCOMPARE(q(core::toHex8("86400")), QStringLiteral("00015180"));
        QCOMPARE(q(core::toHex8("007")), QStringLiteral("00000007"));
    }

    // The row is the switch number from the first byte, given only when the second byte is exactly
    // AA and the number lies in 1 to 8. Otherwise the result is 0, which is no row.
    void switchAck_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<int>("row");
        QTest::newRow("05 accepted") << "05AAFFFF" << 5;
        // Four characters are enough; what follows the status byte is not needed.
        QTest::newRow("01 accepted, short") << "01AA" << 1;
        QTest::newRow("08 accepted") << "08AA0000" << 8;
        QTest::newRow("other status") << "0555FFFF" << 0;
        QTest::newRow("lower-case aa") << "05aaFFFF" << 0;
        QTest::newRow("switch 09") << "09AAFFFF" << 0;
        QTest::newRow("switch 00") << "00AAFFFF" << 0;
        QTest::newRow("no status") << "05" << 0;
    }
    void switchAck() {
        QFETCH(QString, d1);
        QTEST(core::switchAckRow(d1.toStdString()), "row");
    }

    void positionKinds() {
        // The first byte alone chooses the kind: 10 time, 11 latitude, 12 longitude. Another
        // value, or a word too short to hold it, is Other.
        QCOMPARE(core::positionKind("1080007B"), core::PositionKind::Time);
        QCOMPARE(core::positionKind("118008B6"), core::PositionKind::Latitude);
        QCOMPARE(core::positionKind("12002C42"), core::PositionKind::Longitude);
        QCOMPARE(core::positionKind("13000000"), core::PositionKind::Other);
        QCOMPARE(core::positionKind("1"), core::PositionKind::Other);
        // Other kinds decode to no value, even with bit 7 of the second byte set, which marks a
        // valid time under identifier byte 10.
        QVERIFY(!core::decodePosition("13800000", "00000000"));
        QVERIFY(!core::decodePosition("", ""));
    }

    // Bit 7 of the second byte in D1 is the validity and the low half holds the milliseconds. D2
    // is a number whose decimal digits are the time: 000255B4 is 153012, shown as 15:30:12, and
    // 007B is 123.
    void positionTime_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("validity");
        QTest::addColumn<QString>("time");
        QTest::newRow("15:30:12.123") << "1080007B"
                                      << "000255B4" << false << "Valid"
                                      << "Time: 15:30:12.123";
        QTest::newRow("Chinese") << "1080007B"
                                 << "000255B4" << true << "有效"
                                 << "时间： 15:30:12.123";
        // 00016B48 is 93000, only five digits. It is padded to 093000 before it is split,
        // otherwise the hours would read 93.
        QTest::newRow("hours padded") << "10000005"
                                      << "00016B48" << false << "Invalid"
                                      << "Time: 09:30:00.005";
        QTest::newRow("Chinese invalid") << "10000005"
                                         << "00016B48" << true << "无效"
                                         << "时间： 09:30:00.005";
        // 7F sets every bit of the byte except bit 7, so none of the others can make the time
        // valid.
        QTest::newRow("only bit 7 counts") << "107F0000"
                                           << "00000000" << false << "Invalid"
                                           << "Time: 00:00:00.000";
        QTest::newRow("bit 7 among others") << "10FF0000"
                                            << "00000000" << false << "Valid"
                                            << "Time: 00:00:00.000";
        // The last three digits of the milliseconds, the first six of the time.
        QTest::newRow("milliseconds 1234") << "108004D2"
                                           << "00000001" << false << "Valid"
                                           << "Time: 00:00:01.234";
        // 0012D687 is 1234567. Padding does not shorten it, so the first six digits are taken and
        // the 7 is lost.
        QTest::newRow("seven-digit time") << "10800000"
                                          << "0012D687" << false << "Valid"
                                          << "Time: 12:34:56.000";
    }
    void positionTime() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(bool, chinese);
        const auto p = core::decodePosition(d1.toStdString(), d2.toStdString());
        QVERIFY(p);
        QCOMPARE(p->kind, core::PositionKind::Time);
        // The time is formatted whether or not it is valid, so the validity has to be shown beside
        // it; an invalid time looks like any other.
        QTEST(q(core::fixValidityText(p->time.valid, chinese)), "validity");
        QTEST(q(core::positionTimeText(p->time, chinese)), "time");
    }

    // The low half of D1 is degrees times 100 plus whole minutes, and D2 is the fraction of a
    // minute as a float. 08B6 is 2230, so 22 degrees and 30 minutes; with 0.5 from D2, 30.5 / 60
    // gives 0.50833333.
    void coordinate_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<bool>("latitude");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("text");
        // (30 + 0.5) / 60 as a single-precision float.
        QTest::newRow("north 22 deg 30.5 min") << "118008B6"
                                               << "3F000000" << true << false << "North:22.50833333";
        QTest::newRow("Chinese north") << "118008B6"
                                       << "3F000000" << true << true << "北纬：22.50833333";
        // Bit 7 of the second byte chooses the side: set is north or east, clear is south or west.
        // The degrees carry no sign, so the word in front is the only sign of direction.
        QTest::newRow("south") << "110008B6"
                               << "3F000000" << true << false << "South:22.50833333";
        QTest::newRow("Chinese south") << "110008B6"
                                       << "3F000000" << true << true << "南纬：22.50833333";
        QTest::newRow("west 113 deg 30 min") << "12002C42"
                                             << "00000000" << false << false << "West:113.50000000";
        QTest::newRow("Chinese west") << "12002C42"
                                      << "00000000" << false << true << "西经：113.50000000";
        QTest::newRow("east") << "12802C42"
                              << "00000000" << false << false << "East:113.50000000";
        QTest::newRow("Chinese east") << "12802C42"
                                      << "00000000" << false << true << "东经：113.50000000";
        // 59 / 60 rounds to the float 0.98333335.
        QTest::newRow("below 100: degree text 0") << "1180003B"
                                                  << "00000000" << true << false << "North:0.98333335";
        // A position of zero still gets a direction from its bit, here east, and keeps all eight
        // decimals.
        QTest::newRow("zero") << "12800000"
                              << "00000000" << false << false << "East:0.00000000";
    }
    void coordinate() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(bool, latitude);
        QFETCH(bool, chinese);
        const auto p = core::decodePosition(d1.toStdString(), d2.toStdString());
        QVERIFY(p);
        // The kind is checked first because coordinateText is told by its caller whether the value
        // is a latitude; the coordinate is not asked for its axis.
        QCOMPARE(p->kind, latitude ? core::PositionKind::Latitude : core::PositionKind::Longitude);
        QTEST(q(core::coordinateText(p->coordinate, latitude, chinese)), "text");
    }

    void padding() {
        QCOMPARE(q(core::padZeros("59", 3)), QStringLiteral("059"));
        QCOMPARE(q(core::padZeros("", 2)), QStringLiteral("00"));
        // The width is a minimum: a longer text comes back whole, so a caller that needs a fixed
        // length has to cut it as well.
        QCOMPARE(q(core::padZeros("1234567", 6)), QStringLiteral("1234567"));
    }
};

QTEST_APPLESS_MAIN(TestModulesDecode)
#include "test_modules_decode.moc"
