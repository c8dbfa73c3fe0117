// Field extraction and texts of the running-information replies.
#include "core/codecs.h"
#include "core/running_info_decode.h"

#include <QTest>
#include <cmath>
#include <limits>

namespace {
// fromStdString reads UTF-8, which the Chinese estimates need.
QString q(const std::string &s) {
    return QString::fromStdString(s);
}
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The texts the running-information page shows for a reading.
QStringList shown(const core::AbilityReading &r) {
    // These overloads turn a whole reading into one list, so a test compares all its texts at
    // once. The order must match the order named beside each "texts" column.
    return {q(core::formatCurrent(r.current)), q(core::abilityPowerText(r))};
}
QStringList shown(const core::PackReading &r) {
    // The same voltage and current appear twice, in the scaled form and in the live form with five
    // decimals, so one row checks both.
    return {q(core::packVoltageText(r.voltage)), q(core::formatCurrent(r.current)),
            q(core::formatPower(r.power)), q(core::liveVoltageText(r.voltage)),
            q(core::liveCurrentText(r.current))};
}
QStringList shown(const core::StateOfChargeReading &r) {
    // The temperatures are plain numbers in the reading, and only the state of charge and the cell
    // voltages have text functions of their own.
    return {q(core::stateOfChargeText(r.stateOfCharge)), q(core::cellExtremeText(r.highestCellVoltage)),
            q(core::cellExtremeText(r.lowestCellVoltage)), QString::number(r.highestCellTemperature),
            QString::number(r.lowestCellTemperature)};
}
// The estimate in the language it arrived in.
QStringList shown(const std::string &d1, const std::string &d2, bool chinese) {
    // Unlike the other overloads this one decodes as well, because the estimate's text depends on
    // a language that the reading does not hold. The alarm bits are left out and checked in
    // alarmNumbers().
    const core::AlarmsReading r = core::decodeAlarms(d1, d2);
    return {QString::number(r.bmcTemperature), QString::number(r.highestBicTemperature),
            QString::number(r.lowestBicTemperature), q(core::timeEstimateText(r.timeEstimateWord, chinese)),
            q(core::supplyVoltageText(r.supplyCode))};
}
} // namespace

// A reply is two words of eight hex digits. The decode functions cut them into numbers, and
// separate text functions turn the numbers into what is shown. The formatting tests come first and
// use plain numbers; the tests per reply then run words through both steps, so a failure there
// with the formatting tests passing points to the field extraction.
class TestRunningInfoDecode : public QObject {
    Q_OBJECT
private slots:
    // Pins the rounding and the spelling on which the current, power and voltage texts build.
    void fixedDecimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 400.0 << 1 << "400.0";
        QTest::newRow("half up") << 0.05 << 1 << "0.1";
        // -0.25 is exact in binary, so it is a true tie: rounding half to even would give -0.2,
        // while half away from zero gives -0.3.
        QTest::newRow("half away from zero") << -0.25 << 1 << "-0.3";
        // The sign survives rounding to zero, so a small negative value stays distinguishable from
        // 0.0.
        QTest::newRow("negative to zero keeps sign") << -0.04 << 1 << "-0.0";
        QTest::newRow("negative zero") << -0.0 << 1 << "-0.0";
        QTest::newRow("zero, five") << 0.0 << 5 << "0.00000";
        QTest::newRow("five decimals") << 12.345678 << 5 << "12.34568";
        // General-purpose formatting would switch to 1e-05 here; the text must stay in fixed
        // notation for small and huge values alike.
        QTest::newRow("tiny, no exponent") << 0.00001 << 5 << "0.00001";
        QTest::newRow("trailing zeros kept") << 3.1 << 5 << "3.10000";
        QTest::newRow("huge") << 2e13 << 1 << "20000000000000.0";
        // Values that are not finite have fixed spellings, and the number of decimals does not
        // affect them.
        QTest::newRow("NaN") << kNaN << 1 << "NaN";
        QTest::newRow("Inf") << kInf << 5 << "Inf";
        QTest::newRow("-Inf") << -kInf << 3 << "-Inf";
    }
    void fixedDecimals() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(q(core::formatFixed(value, decimals)), text);
    }

    // With three decimals the rule is formatValue3's own.
    void threeDecimalsAreFormatValue3() {
        // The values include a half step (0.0005), a carry through all digits (999999.9995), both
        // zeros and a sum with binary noise (0.1 + 0.2), where two separate roundings would be
        // most likely to part.
        for (double v :
             {1.5, 2.0, 0.0005, -1.2344, 0.0, -0.0, 999999.9995, 123456789012.3456, 1e13, -0.0004, 0.1 + 0.2})
            QCOMPARE(q(core::formatFixed(v, 3)), q(core::formatValue3(v)));
    }

    // Each row checks one ampere value in two forms: the label with its unit, and the same digits
    // brought back to A.
    void current_data() {
        QTest::addColumn<double>("amperes");
        QTest::addColumn<QString>("text");
        // The label's digits in A, as a recording writes them.
        QTest::addColumn<QString>("base");
        QTest::newRow("amperes") << 12.5 << "12.500A" << QStringLiteral("12.500");
        QTest::newRow("just below 1000") << 999.99 << "999.990A" << QStringLiteral("999.990");
        // The base text keeps only the digits the label shows. Three decimals of a kA label are
        // whole amperes, so "1.000kA" becomes "1000" without a decimal point.
        QTest::newRow("1000 is kA") << 1000.0 << "1.000kA" << QStringLiteral("1000");
        QTest::newRow("-1000 is kA") << -1000.0 << "-1.000kA" << QStringLiteral("-1000");
        // The step to kA has a small tolerance: 5e-8 below 1000 already counts as 1000, while 1e-6
        // below does not. The latter still rounds to three decimals as "1000.000A", so the unit is
        // chosen before the value is rounded.
        QTest::newRow("within tolerance of 1000") << 1000.0 - 5e-8 << "1.000kA" << QStringLiteral("1000");
        QTest::newRow("outside tolerance") << 1000.0 - 1e-6 << "1000.000A" << QStringLiteral("1000.000");
        QTest::newRow("large") << 2500.0 << "2.500kA" << QStringLiteral("2500");
        QTest::newRow("NaN") << kNaN << "NaNA" << QStringLiteral("NaN");
        // Infinity passes each threshold, yet it must stay in A and not take a prefix.
        QTest::newRow("Inf") << kInf << "InfA" << QStringLiteral("Inf");
        QTest::newRow("-Inf") << -kInf << "-InfA" << QStringLiteral("-Inf");
    }
    void current() {
        QFETCH(double, amperes);
        QFETCH(QString, text);
        QFETCH(QString, base);
        QCOMPARE(q(core::formatCurrent(amperes)), text);
        // Goes through scaleCurrent() and not through the label's text, so the two have to agree
        // on unit and rounding.
        QCOMPARE(q(core::inBaseUnit(core::scaleCurrent(amperes))), base);
    }

    // As for the current, with steps at 1e3, 1e6 and 1e9 W. The magnitude picks the unit, so
    // -2.5e9 is shown in GW just as a positive value would be.
    void power_data() {
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base");
        QTest::newRow("zero") << 0.0 << "0.000W" << QStringLiteral("0.000");
        QTest::newRow("watts") << 999.5 << "999.500W" << QStringLiteral("999.500");
        QTest::newRow("1000 is kW") << 1000.0 << "1.000kW" << QStringLiteral("1000");
        QTest::newRow("negative kW") << -4000.0 << "-4.000kW" << QStringLiteral("-4000");
        QTest::newRow("1e6 is MW") << 1e6 << "1.000MW" << QStringLiteral("1000000");
        // 999999 / 1000 is exactly 999.999, so three decimals lose nothing and the base text gives
        // back all six digits.
        QTest::newRow("below 1e6") << 999999.0 << "999.999kW" << QStringLiteral("999999");
        QTest::newRow("1e9 is GW") << 1e9 << "1.000GW" << QStringLiteral("1000000000");
        QTest::newRow("negative GW") << -2.5e9 << "-2.500GW" << QStringLiteral("-2500000000");
        // GW is the last unit, so larger values grow in digits instead: 3e12 W is 3000 GW.
        QTest::newRow("beyond GW") << 3e12 << "3000.000GW" << QStringLiteral("3000000000000");
        QTest::newRow("NaN") << kNaN << "NaNW" << QStringLiteral("NaN");
        QTest::newRow("-Inf") << -kInf << "-InfW" << QStringLiteral("-Inf");
    }
    void power() {
        QFETCH(double, watts);
        QFETCH(QString, text);
        QFETCH(QString, base);
        QCOMPARE(q(core::formatPower(watts)), text);
        QCOMPARE(q(core::inBaseUnit(core::scalePower(watts))), base);
    }

    // A byte is read as two's complement: 0x80 to 0xFF stand for -128 to -1, as FF = 255 - 256 =
    // -1. Text that is not hex, or is missing, reads as 0 and so looks the same as a true zero.
    void signedByte_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("text");
        QTest::newRow("FF") << "FF" << QStringLiteral("-1");
        QTest::newRow("80") << "80" << QStringLiteral("-128");
        QTest::newRow("7F") << "7F" << QStringLiteral("127");
        QTest::newRow("19") << "19" << QStringLiteral("25");
        QTest::newRow("lower case") << "fe" << QStringLiteral("-2");
        QTest::newRow("00") << "00" << QStringLiteral("0");
        QTest::newRow("invalid") << "G1" << QStringLiteral("0");
        QTest::newRow("missing") << "" << QStringLiteral("0");
    }
    void signedByte() {
        QFETCH(QString, hex);
        QFETCH(QString, text);
        QCOMPARE(q(core::hexToSignedByteText(hex.toStdString())), text);
    }

    // d1 is the current and d2 the voltage, both as IEEE 754 single floats in hex: 42C80000 is
    // 100.0 and 43C80000 is 400.0. The power is not sent but calculated from the two.
    void ability_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<QStringList>("texts"); // ability, power
        QTest::newRow("charge") << "42C80000"
                                << "43C80000" << QStringList{"100.000A", "x400.0V=40.000kW"};
        // C4BB8000 is -1500.0, so the current moves to kA while the power, -1500 x 400 = -600000
        // W, moves to kW. Each text picks its unit for itself.
        QTest::newRow("discharge in kA") << "C4BB8000"
                                         << "43C80000" << QStringList{"-1.500kA", "x400.0V=-600.000kW"};
        QTest::newRow("NaN current") << "7FC00000"
                                     << "43C80000" << QStringList{"NaNA", "x400.0V=NaNW"};
        // One word has letters outside hex, the other has nine digits. Each becomes 0 instead of
        // being cut to a part that would parse.
        QTest::newRow("invalid words read 0") << "XYZ"
                                              << "123456789" << QStringList{"0.000A", "x0.0V=0.000W"};
    }
    void ability() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(QStringList, texts);
        const core::AbilityReading r = core::decodeAbility(d1.toStdString(), d2.toStdString());
        // In the NaN row both sides are NaN. QCOMPARE accepts that for doubles, where a plain ==
        // would fail.
        QCOMPARE(r.power, r.current * r.voltage);
        QCOMPARE(shown(r), texts);
    }
    // Checks the decoded numbers themselves, since the texts alone could hide a small error behind
    // their rounding.
    void abilityNumbers() {
        const core::AbilityReading r = core::decodeAbility("42C80000", "43C80000");
        QCOMPARE(r.current, 100.0);
        QCOMPARE(r.voltage, 400.0);
    }

    // d1 is the current and d2 the voltage. The live current keeps five decimals and stays in A:
    // 2500 A is "2.500kA" in one text and "2500.00000A" in the other.
    void pack_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<QStringList>("texts"); // voltage, current, power, live voltage, live current
        QTest::newRow("discharging") << "C1200000"
                                     << "43C80000"
                                     << QStringList{"400.0V", "-10.000A", "-4.000kW", "400.00000V",
                                                    "-10.00000A"};
        QTest::newRow("kA and MW") << "451C4000"
                                   << "43C80000"
                                   << QStringList{"400.0V", "2.500kA", "1.000MW", "400.00000V",
                                                  "2500.00000A"};
        // Only the current's sign bit is set. The power, -0.0 x 0.0, is -0.0 by the floating-point
        // rules, so it shows a minus sign as well.
        QTest::newRow("negative zero")
            << "80000000"
            << "00000000" << QStringList{"0.0V", "-0.000A", "-0.000W", "0.00000V", "-0.00000A"};
        QTest::newRow("invalid words read 0")
            << "XYZ"
            << "123456789" << QStringList{"0.0V", "0.000A", "0.000W", "0.00000V", "0.00000A"};
        QTest::newRow("infinite voltage")
            << "3F800000"
            << "7F800000" << QStringList{"InfV", "1.000A", "InfW", "InfV", "1.00000A"};
        // The sign bit of this NaN is set, but no minus sign may appear.
        QTest::newRow("NaN current") << "FFC00000"
                                     << "43C80000"
                                     << QStringList{"400.0V", "NaNA", "NaNW", "400.00000V", "NaNA"};
    }
    void pack() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(QStringList, texts);
        const core::PackReading r = core::decodePack(d1.toStdString(), d2.toStdString());
        QCOMPARE(shown(r), texts);
    }

    // The upper half of d1 holds the relay in bit 15 and the charge in its low ten bits, in tenths
    // of a percent; the lower half is the highest cell in mV. For 83E80CE4, bit 15 is set, 0x3E8 =
    // 1000 is 100.0% and 0x0CE4 = 3300 is 3.300V. d2 holds the lowest cell in mV, then the highest
    // and lowest temperature as signed bytes.
    void stateOfCharge_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<QString>("soc");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QStringList>("cells"); // highest V, lowest V, highest T, lowest T
        QTest::newRow("relay on, full")
            << "83E80CE4"
            << "0C1C19FF" << true << "100.0%" << 100 << QStringList{"3.300V", "3.100V", "25", "-1"};
        QTest::newRow("bit 10 ignored")
            << "04000000"
            << "00007F80" << false << "0.0%" << 0 << QStringList{"0.000V", "0.000V", "127", "-128"};
        // All ten bits set give 1023, or 102.3%. The text shows it as sent, while the bar stops at
        // 100.
        QTest::newRow("above full") << "03FF0001"
                                    << "FFFF0000" << false << "102.3%" << 100
                                    << QStringList{"0.001V", "65.535V", "0", "0"};
        // 7C2D has bits 10 to 14 set, and its low ten bits are 0x2D = 45, so 4.5%. The bar drops
        // the fraction and stands at 4.
        QTest::newRow("bits 10 to 14 ignored")
            << "7C2D0000"
            << "00000000" << false << "4.5%" << 4 << QStringList{"0.000V", "0.000V", "0", "0"};
        // The fields are cut from the text from the left, so a lone "8" fills the first field as
        // the number 8 and gives 0.8%. It is neither padded to 80000000, which would close the
        // relay, nor read as a low digit of the cell voltage.
        QTest::newRow("short words") << "8"
                                     << "0" << false << "0.8%" << 0
                                     << QStringList{"0.000V", "0.000V", "0", "0"};
        // The bad digit is in the cell voltage, yet the relay and the charge read 0 too: a word is
        // valid as a whole or not at all.
        QTest::newRow("invalid word reads 0")
            << "83E8ZCE4"
            << "0C1C19FF1" << false << "0.0%" << 0 << QStringList{"0.000V", "0.000V", "0", "0"};
    }
    void stateOfCharge() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(bool, relay);
        QFETCH(QString, soc);
        QFETCH(int, bar);
        QFETCH(QStringList, cells);
        const core::StateOfChargeReading r = core::decodeStateOfCharge(d1.toStdString(), d2.toStdString());
        // The relay and the bar have no text, so they are compared apart from the list.
        QCOMPARE(r.relayClosed, relay);
        QCOMPARE(r.barPosition, bar);
        QCOMPARE(shown(r), QStringList{soc} + cells);
    }

    // The readings with a number lie on 0.1 V per code plus 6.5 V: code 15 is 8.0, 55 is 12.0 and
    // 235 is 30.0. The codes just outside, 14 and 236, are shown only as below or above the range.
    void supply_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "<8V";
        QTest::newRow("14") << 14 << "<8V";
        QTest::newRow("15") << 15 << "8.0V";
        QTest::newRow("55") << 55 << "12.0V";
        QTest::newRow("235") << 235 << "30.0V";
        QTest::newRow("236") << 236 << ">30V";
        QTest::newRow("255") << 255 << ">30V";
    }
    void supply() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(q(core::supplyVoltageText(static_cast<std::uint64_t>(code))), text);
    }

    // Bit 14 says that there is an estimate, bit 15 that it is for charging, and the low 14 bits
    // are minutes. 0xC03C has both bits set and 0x3C = 60 minutes.
    void timeEstimate_data() {
        QTest::addColumn<uint>("word");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("charging 60") << 0xC03Cu << QStringLiteral("预计充电需要时间60分钟")
                                     << "Estimated charging time 60 minutes";
        // Hours appear only above 60 minutes: 60 stays "60 minutes", while 0x3D = 61 becomes 1
        // hour and 1 minute.
        QTest::newRow("discharging 61") << 0x403Du << QStringLiteral("预计放电可持续时间1小时1分钟")
                                        << "Estimated duration of discharge 1 hours 1 minutes";
        QTest::newRow("whole hours") << 0xC078u << QStringLiteral("预计充电需要时间2小时0分钟")
                                     << "Estimated charging time 2 hours 0 minutes";
        QTest::newRow("zero minutes") << 0x4000u << QStringLiteral("预计放电可持续时间0分钟")
                                      << "Estimated duration of discharge 0 minutes";
        // The low 14 bits reach 16383, and 273 x 60 + 3 = 16383.
        QTest::newRow("largest") << 0xFFFFu << QStringLiteral("预计充电需要时间273小时3分钟")
                                 << "Estimated charging time 273 hours 3 minutes";
        // Every bit but bit 14 is set, so neither the charging bit nor the minutes may bring up a
        // text without it.
        QTest::newRow("no estimate") << 0xBFFFu << "****" << QStringLiteral("****");
        QTest::newRow("nothing") << 0x0000u << "****" << QStringLiteral("****");
    }
    void timeEstimate() {
        QFETCH(uint, word);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(q(core::timeEstimateText(word, true)), chinese);
        QCOMPARE(q(core::timeEstimateText(word, false)), english);
    }

    // d1 is the fault byte, the warning byte, the BMC temperature and the highest BIC temperature.
    // d2 is the lowest BIC temperature, the 16-bit estimate and the supply code. So 80C03C0F
    // splits into 80 = -128, C03C = 60 minutes of charging and 0F = 15, or 8.0V.
    void alarms_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("texts"); // BMC, highest BIC, lowest BIC, estimate, 12 V
        QTest::newRow("charging") << "A55A19FF"
                                  << "80C03C0F" << false
                                  << QStringList{"25", "-1", "-128", "Estimated charging time 60 minutes",
                                                 "8.0V"};
        QTest::newRow("charging, Chinese")
            << "A55A19FF"
            << "80C03C0F" << true
            << QStringList{"25", "-1", "-128", QStringLiteral("预计充电需要时间60分钟"), "8.0V"};
        // The highest temperature is below the lowest here. The fields are passed on as they came,
        // neither swapped nor compared.
        QTest::newRow("discharging") << "00007F80"
                                     << "00403D37" << false
                                     << QStringList{"127", "-128", "0",
                                                    "Estimated duration of discharge 1 hours 1 minutes",
                                                    "12.0V"};
        QTest::newRow("hours, above 30 V, Chinese")
            << "00000000"
            << "FFC078FF" << true
            << QStringList{"0", "0", "-1", QStringLiteral("预计充电需要时间2小时0分钟"), ">30V"};
        QTest::newRow("nothing") << "0"
                                 << "0" << true << QStringList{"0", "0", "0", "****", "<8V"};
        // A wrong last digit in d1 and a ninth digit in d2 clear all the fields of their words.
        // The estimate then shows "****", because a zero word has bit 14 clear.
        QTest::newRow("invalid words read 0")
            << "A55A19FG"
            << "80C03C0F1" << false << QStringList{"0", "0", "0", "****", "<8V"};
    }
    void alarms() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(bool, chinese);
        QFETCH(QStringList, texts);
        QCOMPARE(shown(d1.toStdString(), d2.toStdString(), chinese), texts);
    }
    // Covers what the texts leave out: the alarm bits, the raw bytes and the estimate both as
    // minutes and as its whole word. The word keeps its two flag bits (0xC03C), since
    // timeEstimateText() needs them; the minutes do not (60).
    void alarmNumbers() {
        const core::AlarmsReading r = core::decodeAlarms("A55A19FF", "80C03C0F");
        const std::array<bool, 8> faults{true, false, true, false, false, true, false, true};   // A5
        const std::array<bool, 8> warnings{false, true, false, true, true, false, true, false}; // 5A
        QVERIFY(r.faults == faults);
        QVERIFY(r.warnings == warnings);
        QCOMPARE(r.faultByte, std::uint8_t{0xA5});
        QCOMPARE(r.warningByte, std::uint8_t{0x5A});
        QCOMPARE(r.estimateMinutes, 60);
        QCOMPARE(r.timeEstimateWord, std::uint64_t{0xC03C});
        QCOMPARE(r.supplyCode, std::uint64_t{0x0F});

        const core::AlarmsReading none = core::decodeAlarms("0", "0");
        // The inner parentheses are needed: the comma in the template arguments would otherwise
        // split the macro's argument in two.
        QVERIFY((none.faults == std::array<bool, 8>{}));
    }
};

QTEST_APPLESS_MAIN(TestRunningInfoDecode)
#include "test_running_info_decode.moc"
