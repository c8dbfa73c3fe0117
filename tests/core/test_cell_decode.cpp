// The arithmetic of the cell frames and the texts of the cell area.
#include "core/cell_decode.h"

#include <QTest>

namespace {

// Only changes the string type, because the decoders take standard strings. The length is kept, so
// empty and cut-off rows reach them unpadded.
std::string str(const QByteArray &b) {
    return b.toStdString();
}

} // namespace

// Qt Test runs each slot X once per row that its partner X_data adds. QFETCH finds a column by
// name and type, so the addColumn calls, the order of the << values and the QFETCH lines have to
// change together.
class TestCellDecode : public QObject {
    Q_OBJECT

private slots:
    // Characters 1-5 are the prefix 09A11, character 6 is the frame digit and the last two are the
    // BIC in hexadecimal. 09A11701 is therefore frame 7 of BIC 1.
    void identifier_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("plannedBic");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("bic");
        QTest::newRow("frame 1, BIC 1") << QByteArray("09A11101") << 1 << true << 1 << 1;
        QTest::newRow("frame 7") << QByteArray("09A11701") << 1 << true << 7 << 1;
        // Frame digits outside 1 to 7 give frame number 0, yet the identifier is still accepted.
        // Acceptance alone does not prove a usable frame number, so 0 has to be handled
        // separately.
        QTest::newRow("frame digit 8") << QByteArray("09A11801") << 1 << true << 0 << 1;
        QTest::newRow("frame digit 0") << QByteArray("09A11001") << 1 << true << 0 << 1;
        QTest::newRow("frame digit A") << QByteArray("09A11A01") << 1 << true << 0 << 1;
        QTest::newRow("other BIC") << QByteArray("09A11102") << 1 << false << 1 << 2;
        QTest::newRow("BIC 10 upper case") << QByteArray("09A1120A") << 10 << true << 2 << 10;
        // The two functions differ on case: 0a still reads as 10, but the identifier is refused
        // because only the upper-case spelling 0A matches planned BIC 10.
        QTest::newRow("BIC 10 lower case") << QByteArray("09A1120a") << 10 << false << 2 << 10;
        QTest::newRow("BIC 255") << QByteArray("09A113FF") << 255 << true << 3 << 255;
        QTest::newRow("BIC 0") << QByteArray("09A11100") << 0 << true << 1 << 0;
        // Frame and BIC are read without looking at the prefix, so a foreign identifier still
        // yields 1 and 1. Those numbers mean something only after isCellFrameFor has accepted it.
        QTest::newRow("other prefix") << QByteArray("09A12101") << 1 << false << 1 << 1;
        QTest::newRow("lower-case prefix") << QByteArray("09a11101") << 1 << false << 1 << 1;
        // The BIC comes from the last two characters whatever the length, so 09A1 gives 0xA1,
        // which is 161. There is no sixth character, hence frame 0.
        QTest::newRow("too short") << QByteArray("09A1") << 1 << false << 0 << 0xA1;
    }
    void identifier() {
        QFETCH(QByteArray, id);
        QFETCH(int, plannedBic);
        QFETCH(bool, accepted);
        QFETCH(int, frame);
        QFETCH(int, bic);
        // The three functions are checked on their own for each row, refused identifiers included,
        // which pins down what they return when called without the acceptance check.
        QCOMPARE(core::isCellFrameFor(str(id), plannedBic), accepted);
        QCOMPARE(core::cellFrameNumber(str(id)), frame);
        QCOMPARE(core::cellFrameBic(str(id)), bic);
    }

    void summary_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("balance");
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<int>("maskWord");
        // D1 splits into 10, 08 and 8001: 16 cells, 8 sensors and the balance word. D2 gives 19,
        // which is 25 degrees, then AB, which no field takes, then the mask word 8001.
        QTest::newRow("full BIC") << QByteArray("10088001") << QByteArray("19AB8001") << 16 << 8 << 0x8001
                                  << QByteArray("25") << 0x8001;
        // The board temperature is a signed byte: E7 is 231 unsigned and 231 - 256 = -25. The
        // counts are unsigned, as the FF of the row named 127 shows with 255.
        QTest::newRow("negative board") << QByteArray("0F03FFFF") << QByteArray("E7000003") << 15 << 3
                                        << 0xFFFF << QByteArray("-25") << 0x0003;
        QTest::newRow("-128 and 127")
            << QByteArray("00000000") << QByteArray("80FF0000") << 0 << 0 << 0 << QByteArray("-128") << 0;
        QTest::newRow("127") << QByteArray("FFFF0000") << QByteArray("7F000000") << 255 << 255 << 0
                             << QByteArray("127") << 0;
        // A bad field reads 0 as a whole and leaves its neighbours alone: ZZ gives 0 cells while
        // 08 still gives 8 sensors, and G1 gives 0 rather than 1.
        QTest::newRow("not hex") << QByteArray("ZZ08XXXX") << QByteArray("G1007FFF") << 0 << 8 << 0
                                 << QByteArray("0") << 0x7FFF;
        // Fields past the end of a word read 0, so a cut-off reply looks the same as one that
        // reports zeros.
        QTest::newRow("short words") << QByteArray("10") << QByteArray("") << 16 << 0 << 0 << QByteArray("0")
                                     << 0;
    }
    void summary() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(int, cells);
        QFETCH(int, sensors);
        QFETCH(int, balance);
        QFETCH(QByteArray, board);
        QFETCH(int, maskWord);
        const core::BicSummary s = core::parseBicSummary(str(d1), str(d2));
        QCOMPARE(s.cellCount, cells);
        QCOMPARE(s.sensorCount, sensors);
        QCOMPARE(int(s.balance), balance);
        // Compared as decimal text, which would show a lost sign as 231 in place of -25.
        QCOMPARE(QByteArray::number(s.boardTemperature), board);
        QCOMPARE(int(s.maskWord), maskWord);
    }

    // Bit 15 of the word selects the mask to replace. When set, bits 0-14 become the voltage mask;
    // when clear, bits 0-6 become the temperature mask. The other mask is kept.
    void maskWord_data() {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("temperature");
        // Before each row: voltage mask 0x0100, temperature mask 0x04.
        QTest::newRow("8001 masks cell 1") << 0x8001 << 0x0001 << 0x04;
        // The new mask replaces the old one and is not merged into it: 0x04 becomes 0x03, where a
        // merge would give 0x07.
        QTest::newRow("0003 masks sensors 1 and 2") << 0x0003 << 0x0100 << 0x03;
        // Bit 15 is taken by the selector, so cell 16 has no mask bit and 0xFFFF yields 0x7FFF.
        QTest::newRow("cell 16 never masked") << 0xFFFF << 0x7FFF << 0x04;
        // Bit 7 is dropped for sensors, so 0xFF yields 0x7F.
        QTest::newRow("sensor 8 never masked") << 0x00FF << 0x0100 << 0x7F;
        QTest::newRow("high byte ignored for sensors") << 0x7F01 << 0x0100 << 0x01;
        QTest::newRow("8000 clears the voltage mask") << 0x8000 << 0x0000 << 0x04;
        QTest::newRow("0000 clears the temperature mask") << 0x0000 << 0x0100 << 0x00;
    }
    void maskWord() {
        QFETCH(int, word);
        QFETCH(int, voltage);
        QFETCH(int, temperature);
        // Both starting masks are non-zero, so a call that cleared the mask it should leave alone
        // would fail the row.
        const core::ChannelMasks m = core::applyMaskWord({0x0100, 0x04}, static_cast<std::uint16_t>(word));
        QCOMPARE(int(m.voltage), voltage);
        QCOMPARE(int(m.temperature), temperature);
    }

    // Both parsers read the same two words as four halves of four characters. A voltage is the
    // whole half, unsigned; a temperature is its first two characters as a signed byte. 0CE4 is
    // 3300 as a voltage and 0C, or 12, as a temperature.
    void dataWords_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QList<int>>("voltages");
        QTest::addColumn<QList<int>>("temperatures");
        QTest::newRow("typical") << QByteArray("0CE40CE5") << QByteArray("0CE60CE7")
                                 << QList<int>{3300, 3301, 3302, 3303} << QList<int>{12, 12, 12, 12};
        QTest::newRow("sign and range")
            << QByteArray("19AB7FCD") << QByteArray("FF00801E") << QList<int>{0x19AB, 0x7FCD, 0xFF00, 0x801E}
            << QList<int>{25, 127, -1, -128};
        // Characters 3-4 of each half carry no temperature.
        QTest::newRow("ignored characters")
            << QByteArray("19007F00") << QByteArray("FF118022") << QList<int>{0x1900, 0x7F00, 0xFF11, 0x8022}
            << QList<int>{25, 127, -1, -128};
        QTest::newRow("extremes") << QByteArray("0000FFFF") << QByteArray("FFFF0000")
                                  << QList<int>{0, 65535, 65535, 0} << QList<int>{0, -1, -1, 0};
        // A half that is not hexadecimal reads 0 in its own place, so the values after it keep
        // their channel.
        QTest::newRow("not hex") << QByteArray("ZZZZ0CE4") << QByteArray("0CE4QQQQ")
                                 << QList<int>{0, 3300, 3300, 0} << QList<int>{0, 12, 12, 0};
        QTest::newRow("short words") << QByteArray("0CE4") << QByteArray("") << QList<int>{3300, 0, 0, 0}
                                     << QList<int>{12, 0, 0, 0};
    }
    void dataWords() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QList<int>, voltages);
        QFETCH(QList<int>, temperatures);
        const auto v = core::parseCellVoltages(str(d1), str(d2));
        const auto t = core::parseTemperatures(str(d1), str(d2));
        // The results are copied into lists of int to match the column type; this also compares
        // the number of values, four in each row.
        QCOMPARE(QList<int>(v.begin(), v.end()), voltages);
        QCOMPARE(QList<int>(t.begin(), t.end()), temperatures);
    }

    void installedCount_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<int>("count");
        QTest::newRow("3") << QByteArray("03FFFFFF") << 3;
        // Only the first two characters count, and the decoder sets no upper limit of its own: FD
        // passes through as 253.
        QTest::newRow("253") << QByteArray("FD000000") << 253;
        QTest::newRow("0") << QByteArray("00FFFFFF") << 0;
        // One bad character spoils the byte: X3 reads 0 and not 3. Zero is also the result for an
        // empty word, so it cannot be told from a reported count of 0.
        QTest::newRow("not hex") << QByteArray("X3FFFFFF") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void installedCount() {
        QFETCH(QByteArray, d1);
        QFETCH(int, count);
        QCOMPARE(core::parseInstalledBicCount(str(d1)), count);
    }

    void balanceTexts_data() {
        QTest::addColumn<int>("cellCount");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("pattern"); // per cell: O = ON, - = OFF, * = not fitted
        // Bit 0 belongs to cell 1 and bit 15 to cell 16, so 0x8001 switches on both ends with 14
        // cells off between them.
        QTest::newRow("8001, 16 cells") << 16 << 0x8001 << QStringLiteral("O") + QString(14, u'-') + u'O';
        // The fitted count goes before the balance bit: bit 15 is set here too, but cell 16 lies
        // beyond 15 cells and shows as not fitted.
        QTest::newRow("8001, 15 cells") << 15 << 0x8001 << QStringLiteral("O") + QString(14, u'-') + u'*';
        QTest::newRow("no cells") << 0 << 0xFFFF << QString(16, u'*');
        QTest::newRow("all balancing, 4 cells") << 4 << 0xFFFF << QStringLiteral("OOOO") + QString(12, u'*');
        QTest::newRow("more cells than labels") << 255 << 0x0002 << QStringLiteral("-O") + QString(14, u'-');
    }
    void balanceTexts() {
        QFETCH(int, cellCount);
        QFETCH(int, word);
        QFETCH(QString, pattern);
        QString got;
        // Cells are numbered from 1. Each state is added to the pattern and its text is checked at
        // once, so a wrong text fails at that cell and a wrong state fails in the pattern
        // comparison at the end.
        for (int i = 1; i <= 16; ++i) {
            const core::Balance b = core::balanceState(i, cellCount, static_cast<std::uint16_t>(word));
            const std::string text = core::balanceText(b);
            got += b == core::Balance::On ? u'O' : b == core::Balance::Off ? u'-' : u'*';
            QCOMPARE(text, std::string(b == core::Balance::On    ? "ON"
                                       : b == core::Balance::Off ? "OFF"
                                                                 : "*"));
        }
        QCOMPARE(got, pattern);
    }

    // One number feeds both texts: the voltage text divides it by 1000 and shows three decimals,
    // the temperature text prints it as it is. A channel above the count, or with its mask bit
    // set, shows * in both.
    void valueTexts_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("voltage");
        QTest::addColumn<QByteArray>("temperature");
        QTest::newRow("shown") << 1 << 16 << 0 << 3300 << QByteArray("3.300V") << QByteArray("3300");
        QTest::newRow("zero") << 2 << 16 << 0 << 0 << QByteArray("0.000V") << QByteArray("0");
        QTest::newRow("largest") << 8 << 16 << 0 << 65535 << QByteArray("65.535V") << QByteArray("65535");
        QTest::newRow("negative degrees") << 3 << 8 << 0 << -40 << QByteArray("-0.040V") << QByteArray("-40");
        QTest::newRow("not fitted") << 4 << 3 << 0 << 3300 << QByteArray("*") << QByteArray("*");
        // The count is inclusive: channel 3 of 3 is shown, while channel 4 of 3 in the row before
        // is not.
        QTest::newRow("last fitted") << 3 << 3 << 0 << 25 << QByteArray("0.025V") << QByteArray("25");
        // Channel n uses bit n - 1, so mask 0x0001 hides channel 1 and leaves channel 2 visible.
        QTest::newRow("masked") << 1 << 16 << 0x0001 << 3300 << QByteArray("*") << QByteArray("*");
        QTest::newRow("other channel masked")
            << 2 << 16 << 0x0001 << 3300 << QByteArray("3.300V") << QByteArray("3300");
        QTest::newRow("count 0") << 1 << 0 << 0 << 3300 << QByteArray("*") << QByteArray("*");
    }
    void valueTexts() {
        QFETCH(int, channel);
        QFETCH(int, count);
        QFETCH(int, mask);
        QFETCH(int, value);
        QFETCH(QByteArray, voltage);
        QFETCH(QByteArray, temperature);
        const auto m = static_cast<std::uint16_t>(mask);
        QCOMPARE(QByteArray::fromStdString(core::cellVoltageText(channel, count, m, value)), voltage);
        QCOMPARE(QByteArray::fromStdString(core::temperatureText(channel, count, m, value)), temperature);
    }
};

// Runs the slots without an application object. The .moc include has to stay below the class,
// because Q_OBJECT in a .cpp needs the generated code compiled in the same file.
QTEST_APPLESS_MAIN(TestCellDecode)
#include "test_cell_decode.moc"
