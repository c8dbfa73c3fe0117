/*
 * Checks how the hex words of record replies become the texts shown to the user, and how reply
 * identifiers and clear confirmations are judged. Each test method runs once per row of the table
 * built by its _data twin, and fetches the columns by name. Inputs are held as QByteArray and
 * cross to the std::string interface of the core through two small helpers. Many rows feed damaged
 * input, because the decoders are expected to answer with a defined text or false for it.
 */
#include "core/line.h"
#include "core/records_decode.h"

#include <QTest>

namespace {

// The length is taken from the array, so blanks at either end reach the decoder unchanged.
std::string s(const QByteArray &b) {
    return b.toStdString();
}
// Results are turned back into QByteArray so that QCOMPARE sees the same type on both sides and
// can print the text on a mismatch.
QByteArray b(const std::string &s) {
    return QByteArray::fromStdString(s);
}

} // namespace

// Q_OBJECT in a .cpp needs the generated .moc included at the end of the file; without it the
// slots have no meta-object code to link against.
class TestRecordsDecode : public QObject {
    Q_OBJECT

private slots:
    void replyIdentifier_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // The reply differs in two digits: the fourth and the last each go up by one, so 09A00022
        // gives 09A10023. The last digit counts in hex, hence A to B in the next row.
        QTest::newRow("run time") << QByteArray("09A00022") << QByteArray("09A10023");
        QTest::newRow("carry into the letter digit") << QByteArray("09A0002A") << QByteArray("09A1002B");
        QTest::newRow("last clear") << QByteArray("09A00040") << QByteArray("09A10041");
        QTest::newRow("firmware") << QByteArray("09A00012") << QByteArray("09A10013");
    }
    void replyIdentifier() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QCOMPARE(b(core::replyIdOf(s(request))), reply);
    }

    // The typed text must equal 019 character for character. It is neither trimmed nor compared as
    // a number, so 19 and 0019 fail although they have the same value.
    void confirmation_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << QByteArray("019") << true;
        QTest::newRow("no leading zero") << QByteArray("19") << false;
        QTest::newRow("extra leading zero") << QByteArray("0019") << false;
        QTest::newRow("trailing blank") << QByteArray("019 ") << false;
        QTest::newRow("leading blank") << QByteArray(" 019") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("the old code") << QByteArray("123") << false;
        QTest::newRow("letter O") << QByteArray("O19") << false;
    }
    void confirmation() {
        QFETCH(QByteArray, typed);
        QFETCH(bool, accepted);
        QCOMPARE(core::isClearConfirmation(s(typed)), accepted);
    }

    // One table serves both runTimeText and firmwareVersionText, so a new row must hold for both.
    // The word is an unsigned hex number shown in decimal: 00000065 is 6 * 16 + 5 = 101.
    void runTimeAndVersion_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("largest") << QByteArray("FFFFFFFF") << QByteArray("4294967295");
        QTest::newRow("zero") << QByteArray("00000000") << QByteArray("0");
        QTest::newRow("version 101") << QByteArray("00000065") << QByteArray("101");
        QTest::newRow("lower case") << QByteArray("0000003c") << QByteArray("60");
        // One bad digit voids the entire word; the valid digits before it are not used.
        QTest::newRow("invalid digit") << QByteArray("0000003G") << QByteArray("0");
        QTest::newRow("empty") << QByteArray("") << QByteArray("0");
        // Only the first eight characters count.
        QTest::newRow("nine characters") << QByteArray("000000651") << QByteArray("101");
    }
    void runTimeAndVersion() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, text);
        QCOMPARE(b(core::runTimeText(s(d1))), text);
        QCOMPARE(b(core::firmwareVersionText(s(d1))), text);
    }

    void energy_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QByteArray>("text");
        // d1 is a whole number of kWh and d2 a single-precision float in Wh: 0000000C is 12,
        // 437A0000 is 250, and 12 + 250 / 1000 gives 12.250.
        QTest::newRow("12 kWh and 250 Wh")
            << QByteArray("0000000C") << QByteArray("437A0000") << QByteArray("12.250");
        QTest::newRow("zero") << QByteArray("00000000") << QByteArray("00000000") << QByteArray("0.000");
        // 3F000000 is 0.5 Wh or 0.0005 kWh, halfway between two printable values; the upper one is
        // shown.
        QTest::newRow("half a Wh rounds up")
            << QByteArray("00000000") << QByteArray("3F000000") << QByteArray("0.001");
        // 447A0000 is 1000 Wh, one full kWh. The sum 4294967295 + 1 no longer fits 32 bits, so it
        // must be formed in a wider type.
        QTest::newRow("full kWh in d2 carries")
            << QByteArray("FFFFFFFF") << QByteArray("447A0000") << QByteArray("4294967296.000");
        // The sign of d2 is kept: C3480000 is -200 Wh, and 1 - 0.2 leaves 0.800.
        QTest::newRow("negative Wh") << QByteArray("00000001") << QByteArray("C3480000")
                                     << QByteArray("0.800");
        QTest::newRow("invalid d1 counts 0")
            << QByteArray("0000000G") << QByteArray("437A0000") << QByteArray("0.250");
        // A d2 that is not finite takes over the whole text; the 12 kWh from d1 are dropped.
        QTest::newRow("NaN") << QByteArray("0000000C") << QByteArray("7FC00000") << QByteArray("NaN");
        QTest::newRow("Inf") << QByteArray("0000000C") << QByteArray("7F800000") << QByteArray("Inf");
        QTest::newRow("-Inf") << QByteArray("0000000C") << QByteArray("FF800000") << QByteArray("-Inf");
    }
    void energy() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QByteArray, text);
        QCOMPARE(b(core::energyText(s(d1), s(d2))), text);
    }

    void remainingEnergy_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("10") << QByteArray("41200000") << QByteArray("10.000");
        QTest::newRow("negative") << QByteArray("C0200000") << QByteArray("-2.500");
        // Characters that are not hex count as zero, unlike the well-formed bit pattern of a NaN
        // in the next row, which is shown as NaN.
        QTest::newRow("invalid") << QByteArray("ZZZZZZZZ") << QByteArray("0.000");
        QTest::newRow("NaN") << QByteArray("7FC00000") << QByteArray("NaN");
        QTest::newRow("Inf") << QByteArray("7F800000") << QByteArray("Inf");
        QTest::newRow("-Inf") << QByteArray("FF800000") << QByteArray("-Inf");
    }
    void remainingEnergy() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, text);
        QCOMPARE(b(core::remainingEnergyText(s(d1))), text);
    }

    // The first two characters decide alone, and they must be upper-case AA. Unlike the number
    // decoders, which read 0000003c, this check does not accept lower case.
    void clearAck_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("AA") << QByteArray("AA000000") << true;
        QTest::newRow("AA and anything") << QByteArray("AAFFFFFF") << true;
        QTest::newRow("two characters") << QByteArray("AA") << true;
        QTest::newRow("lower case") << QByteArray("aa000000") << false;
        QTest::newRow("AA later") << QByteArray("00AA0000") << false;
        QTest::newRow("failure") << QByteArray("55000000") << false;
        QTest::newRow("one character") << QByteArray("A") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void clearAck() {
        QFETCH(QByteArray, d1);
        QFETCH(bool, cleared);
        QCOMPARE(core::clearAcknowledged(s(d1)), cleared);
    }

    void positions_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QByteArrayList>("texts");
        // Each word holds two pairs of bytes, BIC then cell or sensor, highest before lowest: 0203
        // is BIC 2, cell 3, and 010F is BIC 1, cell 15.
        QTest::newRow("example") << QByteArray("0203010F") << QByteArray("01050304")
                                 << QByteArrayList{"BIC-2,Cell-3", "BIC-1,Cell-15", "BIC-1,Sensor-5",
                                                   "BIC-3,Sensor-4"};
        QTest::newRow("largest") << QByteArray("FFFFFFFF") << QByteArray("FD10FD10")
                                 << QByteArrayList{"BIC-255,Cell-255", "BIC-255,Cell-255",
                                                   "BIC-253,Sensor-16", "BIC-253,Sensor-16"};
        // Each byte is read on its own: one bad digit spoils only its byte.
        QTest::newRow("bad digit") << QByteArray("0G030105") << QByteArray("01050304")
                                   << QByteArrayList{"BIC-0,Cell-3", "BIC-1,Cell-5", "BIC-1,Sensor-5",
                                                     "BIC-3,Sensor-4"};
        // Missing bytes read as 0, so a short word looks the same as one that really carries
        // zeros.
        QTest::newRow("short words") << QByteArray("0203") << QByteArray("")
                                     << QByteArrayList{"BIC-2,Cell-3", "BIC-0,Cell-0", "BIC-0,Sensor-0",
                                                       "BIC-0,Sensor-0"};
    }
    void positions() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QByteArrayList, texts);
        const core::ExtremePositions p = core::extremePositions(s(d1), s(d2));
        // The order of this list must match the texts column: cells before temperatures, highest
        // before lowest.
        QCOMPARE((QByteArrayList{b(p.highestCell), b(p.lowestCell), b(p.highestTemperature),
                                 b(p.lowestTemperature)}),
                 texts);
    }

    void extremeBics_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("highest");
        QTest::addColumn<QByteArray>("lowest");
        // The first byte is the highest and the second the lowest: 0A is 10, 01 is 1. The last two
        // bytes do not affect the result, whether FFFF or 0000.
        QTest::newRow("example") << QByteArray("0A01FFFF") << QByteArray("10#BIC") << QByteArray("1#BIC");
        QTest::newRow("zero") << QByteArray("00000000") << QByteArray("0#BIC") << QByteArray("0#BIC");
        QTest::newRow("253") << QByteArray("FDFD0000") << QByteArray("253#BIC") << QByteArray("253#BIC");
    }
    void extremeBics() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, highest);
        QFETCH(QByteArray, lowest);
        const core::ExtremeBics bics = core::extremeBics(s(d1));
        QCOMPARE(b(bics.highest), highest);
        QCOMPARE(b(bics.lowest), lowest);
    }
};

QTEST_APPLESS_MAIN(TestRecordsDecode)
#include "test_records_decode.moc"
