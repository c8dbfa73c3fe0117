// Values of the charging control module's replies, as their rows show them.
#include "core/gbt_calibration.h"
#include "core/param_catalogue.h"

#include <QTest>

namespace {
// A missing value means that the reply leaves the row as it was. The marker in angle brackets
// keeps this apart from real texts such as Not read.
QString shown(const std::optional<std::string> &t) {
    return t ? QString::fromStdString(*t) : QStringLiteral("<unchanged>");
}
// Formats a reading through its catalogue entry, so the tests compare the text of the row and not
// the raw value.
QString shown(const core::ParamEntry &e, const std::optional<core::ParamReading> &r) {
    return r ? QString::fromStdString(core::formatReading(e, *r)) : QStringLiteral("<unchanged>");
}
} // namespace

class TestGbtCalibration : public QObject {
    Q_OBJECT

private slots:
    void replyTexts_data() {
        QTest::addColumn<int>("decoder");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("text");
        // The order has to match the rows array in replyTexts, because the enumerator is stored as
        // an int and used there as the index.
        enum { Source, Charger, Pause, Socket };
        // The source is the second byte of D1: 00, 01 and 02 have names, and the other values
        // tried show the unset text. So does a word too short to hold that byte.
        QTest::newRow("source charger")
            << int(Source) << QByteArray("0000FFFF") << QByteArray() << "充电机测量值";
        QTest::newRow("source port") << int(Source) << QByteArray("0001FFFF") << QByteArray()
                                     << "独立的电流检测";
        QTest::newRow("source bmc") << int(Source) << QByteArray("0002FFFF") << QByteArray() << "BMC测量值";
        QTest::newRow("source 03") << int(Source) << QByteArray("0003FFFF") << QByteArray() << "未设置";
        QTest::newRow("source lower-case")
            << int(Source) << QByteArray("000aFFFF") << QByteArray() << "未设置";
        QTest::newRow("source short word") << int(Source) << QByteArray("00") << QByteArray() << "未设置";

        // The second byte has to be 01 before D2 counts; the first byte varies over these rows
        // without effect. D2 is a single-precision float with its high byte first: 43FA0000 is
        // 1.953125 x 256 = 500.
        QTest::newRow("charger has it")
            << int(Charger) << QByteArray("0001FFFF") << QByteArray("43FA0000") << "500.0";
        QTest::newRow("charger rounds")
            << int(Charger) << QByteArray("0501FFFF") << QByteArray("41233333") << "10.2";
        QTest::newRow("charger negative")
            << int(Charger) << QByteArray("0301FFFF") << QByteArray("C1200000") << "-10.0";
        QTest::newRow("charger lacks it")
            << int(Charger) << QByteArray("0000FFFF") << QByteArray("43FA0000") << "Not read";
        // D2 still holds a valid 500 here, so the state byte alone decides that nothing is shown.
        QTest::newRow("charger other state")
            << int(Charger) << QByteArray("0002FFFF") << QByteArray("43FA0000") << "Not read";

        QTest::newRow("pause continue") << int(Pause) << QByteArray("0101FFFF") << QByteArray() << "Continue";
        QTest::newRow("pause pause") << int(Pause) << QByteArray("0100FFFF") << QByteArray() << "Pause";
        // Once the first byte is 01, a second byte of 01 means continue, and both other values
        // tried, 00 and 77, read as pause.
        QTest::newRow("pause any other") << int(Pause) << QByteArray("0177FFFF") << QByteArray() << "Pause";
        // The first byte goes before the second: with 00 there, the 01 that would mean continue is
        // ignored.
        QTest::newRow("pause not read") << int(Pause) << QByteArray("0001FFFF") << QByteArray() << "Not read";

        QTest::newRow("socket none") << int(Socket) << QByteArray("00E7FFFF") << QByteArray() << "No Sensor";
        // The first byte is the number of sensors, followed by one signed byte for each. With 01,
        // E7 is 231 - 256 = -25 and the second place has no sensor.
        QTest::newRow("socket one") << int(Socket) << QByteArray("01E7FFFF") << QByteArray()
                                    << "1: -25,  2: No Sensor";
        QTest::newRow("socket two") << int(Socket) << QByteArray("021E23FF") << QByteArray()
                                    << "1: 30,  2: 35";
        QTest::newRow("socket extremes")
            << int(Socket) << QByteArray("02807FFF") << QByteArray() << "1: -128,  2: 127";
        // A count of 3 is not shortened to the two places there are; the whole reply is dropped
        // and the row keeps its text.
        QTest::newRow("socket three")
            << int(Socket) << QByteArray("031E23FF") << QByteArray() << "<unchanged>";
    }
    void replyTexts() {
        QFETCH(int, decoder);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, text);
        const char *const rows[] = {"gbt.current_source", "gbt.charger_max_voltage",
                                    "gbt.charger_pause_state", "gbt.socket_temperature"};
        const core::ParamEntry &e = core::paramEntry(rows[decoder]);
        // Goes the full way of a reply: readReply decodes both words for the entry, then shown
        // formats the reading or reports that there was none.
        QCOMPARE(shown(e, core::readReply(e, d1.toStdString(), d2.toStdString())), text);
    }

    // One reply feeds two texts. The calibration value comes from D2 with four decimals in every
    // row; the measured text shows the same number with three decimals only when the first byte of
    // D1 is 01.
    void dcPortCurrent_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<QString>("calibration");
        QTest::newRow("charger source") << QByteArray("00FFFFFF") << QByteArray("41200000") << "Not used"
                                        << "10.0000";
        QTest::newRow("port sensor") << QByteArray("01FFFFFF") << QByteArray("41200000") << "10.000"
                                     << "10.0000";
        QTest::newRow("bmc source") << QByteArray("02FFFFFF") << QByteArray("41200000") << "Not used"
                                    << "10.0000";
        // An unknown source leaves the measured text as it was but still updates the calibration
        // text, so the two have to be handled apart.
        QTest::newRow("unknown source") << QByteArray("03FFFFFF") << QByteArray("41200000") << "<unchanged>"
                                        << "10.0000";
        QTest::newRow("four decimals") << QByteArray("01FFFFFF") << QByteArray("3F9DF3B6") << "1.234"
                                       << "1.2340";
        // Bad hexadecimal is not reported as an error. It shows as a plain zero, like a real
        // current of 0.
        QTest::newRow("bad hex reads 0") << QByteArray("01FFFFFF") << QByteArray("ZZZZZZZZ") << "0.000"
                                         << "0.0000";
    }
    void dcPortCurrent() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, measured);
        QFETCH(QString, calibration);
        const core::DcPortCurrentTexts t = core::dcPortCurrentTexts(d1.toStdString(), d2.toStdString());
        QCOMPARE(shown(t.measured), measured);
        QCOMPARE(QString::fromStdString(t.calibration), calibration);
    }
};

// Unlike QTEST_APPLESS_MAIN, this macro creates an application object before the slots run.
QTEST_MAIN(TestGbtCalibration)
#include "test_gbt_calibration.moc"
