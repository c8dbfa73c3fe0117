// The BIC calibration arithmetic: the REF window of copy and +/-, targets,
// request words and their refusals, the two replies.
#include "core/bic_calibration_codec.h"

#include <QTest>

namespace bc = core::bical;

namespace {

// Columns and comparisons use QByteArray, which QCOMPARE prints readably when a row fails, while
// the codec works on std::string. These two helpers convert at that border.
std::string s(const QByteArray &b) {
    return b.toStdString();
}
QByteArray b(const std::string &s) {
    return QByteArray::fromStdString(s);
}

} // namespace

// Qt Test calls each slot once per row of the slot with the same name plus _data, so a column's
// name and type must match its QFETCH. readRequest has no table and runs once.
class TestBicCalibrationCodec : public QObject {
    Q_OBJECT

private slots:
    // Text whose number lies in 2400..2600, both ends included, is copied; anything else gives the
    // default 2495.
    void copy_data() {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("copied");
        QTest::newRow("nothing read yet") << QByteArray("*") << QByteArray("2495");
        QTest::newRow("a read value") << QByteArray("2500") << QByteArray("2500");
        QTest::newRow("lowest plausible") << QByteArray("2400") << QByteArray("2400");
        QTest::newRow("highest plausible") << QByteArray("2600") << QByteArray("2600");
        QTest::newRow("just below") << QByteArray("2399") << QByteArray("2495");
        QTest::newRow("just above") << QByteArray("2601") << QByteArray("2495");
        QTest::newRow("waiting") << QByteArray("Wait") << QByteArray("2495");
        QTest::newRow("after a save") << QByteArray("Done") << QByteArray("2495");
        QTest::newRow("zero read") << QByteArray("0") << QByteArray("2495");
        // The number only decides whether the text qualifies. The result is the shown text itself,
        // so the leading blank survives.
        QTest::newRow("text kept as it is") << QByteArray(" 2500") << QByteArray(" 2500");
    }
    void copy() {
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, copied);
        QCOMPARE(b(bc::copiedRef(s(shown))), copied);
    }

    // The window is checked on the typed value before the step, not on the result. So 2400 minus 1
    // gives 2399, and the next minus finds 2399 outside, restarts from 2495 and gives 2494.
    void step_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("+ on empty") << QByteArray("") << 1 << QByteArray("2496");
        QTest::newRow("- on empty") << QByteArray("") << -1 << QByteArray("2494");
        QTest::newRow("- on 2400 leaves the window") << QByteArray("2400") << -1 << QByteArray("2399");
        QTest::newRow("- on 2399 restarts") << QByteArray("2399") << -1 << QByteArray("2494");
        QTest::newRow("+ on 2600 leaves the window") << QByteArray("2600") << 1 << QByteArray("2601");
        QTest::newRow("+ on 2601 restarts") << QByteArray("2601") << 1 << QByteArray("2496");
        QTest::newRow("+ inside") << QByteArray("2500") << 1 << QByteArray("2501");
        QTest::newRow("- inside") << QByteArray("2500") << -1 << QByteArray("2499");
        QTest::newRow("blanks around") << QByteArray(" 2450 ") << -1 << QByteArray("2449");
        // The fraction is dropped before the step: 2450.9 becomes 2450, then 2451. Rounding would
        // give 2452.
        QTest::newRow("fraction truncated") << QByteArray("2450.9") << 1 << QByteArray("2451");
        // A numeric prefix is not enough. Reading 2500 out of this text would give 2501 instead of
        // the restart value 2496.
        QTest::newRow("not a number as a whole") << QByteArray("2500x") << 1 << QByteArray("2496");
        QTest::newRow("negative") << QByteArray("-2500") << 1 << QByteArray("2496");
        // 2^32 + 2500: a 32-bit reading would wrap into the window.
        QTest::newRow("no wrap into the window") << QByteArray("4294969796") << 1 << QByteArray("2496");
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << -1 << QByteArray("2494");
    }
    void step() {
        QFETCH(QByteArray, typed);
        QFETCH(int, step);
        QFETCH(QByteArray, result);
        QCOMPARE(b(bc::steppedRef(s(typed), step)), result);
    }

    // A decimal board number becomes two upper-case hex digits, or no target when it does not fit
    // one byte. "0012" is decimal 12, hence 0C; an octal reading would give 0A. Blanks are refused
    // here, although steppedRef accepts them.
    void target_data() {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("digits"); // empty: no target
        QTest::newRow("no board yet") << QByteArray("*") << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        QTest::newRow("board 2") << QByteArray("2") << QByteArray("02");
        QTest::newRow("board 16") << QByteArray("16") << QByteArray("10");
        QTest::newRow("board 255") << QByteArray("255") << QByteArray("FF");
        QTest::newRow("leading zeros") << QByteArray("0012") << QByteArray("0C");
        QTest::newRow("too wide for two digits") << QByteArray("256") << QByteArray();
        QTest::newRow("negative") << QByteArray("-1") << QByteArray();
        QTest::newRow("blank") << QByteArray("2 ") << QByteArray();
    }
    void target() {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, digits);
        const auto t = bc::target(s(current));
        // An empty expected text stands for "no value". QCOMPARE leaves the slot on a mismatch, so
        // the dereference below runs only for rows that expect digits.
        QCOMPARE(t.has_value(), !digits.isEmpty());
        if (t)
            QCOMPARE(b(*t), digits);
    }

    // The board's two digits, in the form target() returns, end the id. A read carries no data, so
    // both data words are filled with FF.
    void readRequest() {
        const bc::Request r = bc::readRefRequest("01");
        QCOMPARE(b(r.id), QByteArray("09A02C01"));
        QCOMPARE(b(r.d1), QByteArray("FFFFFFFF"));
        QCOMPARE(b(r.d2), QByteArray("FFFFFFFF"));
    }

    // The word is 00, the value as four hex digits, then FF: 2500 is 09C4, giving 0009C4FF. The
    // 2400..2600 window does not apply here; 1 to 65535 is accepted.
    void saveRequest_data() {
        QTest::addColumn<QByteArray>("ref");
        QTest::addColumn<QByteArray>("d1"); // empty: refused
        QTest::newRow("2500") << QByteArray("2500") << QByteArray("0009C4FF");
        QTest::newRow("leading zeros") << QByteArray("007") << QByteArray("000007FF");
        QTest::newRow("widest") << QByteArray("65535") << QByteArray("00FFFFFF");
        QTest::newRow("too wide") << QByteArray("65536") << QByteArray();
        // This is 2^32 + 2500. Cut to 32 bits it would look like a valid 2500, so the range check
        // has to see the full number.
        QTest::newRow("wraps in 32 bits") << QByteArray("4294969796") << QByteArray();
        // Plain digits only: signs, blanks and fractions are refused, and so is zero. The text
        // doubles as the row name.
        for (const char *bad : {"", "0", "-2500", "+2500", "2500.0", " 2500", "abc"})
            QTest::newRow(bad) << QByteArray(bad) << QByteArray();
    }
    void saveRequest() {
        QFETCH(QByteArray, ref);
        QFETCH(QByteArray, d1);
        const auto r = bc::saveRefRequest("02", s(ref));
        QCOMPARE(r.has_value(), !d1.isEmpty());
        // Refused rows end here, since there is no request to look into.
        if (!r)
            return;
        QCOMPARE(b(r->id), QByteArray("09A02E02"));
        QCOMPARE(b(r->d1), d1);
        QCOMPARE(b(r->d2), QByteArray("FFFFFFFF"));
    }

    // The word is 01, the voltage as four hex digits, then the cell number minus one. Cell 16 at
    // 3300 gives 01, 0CE4 and 0F. The id prefix is the same as for saving a REF, so the first byte
    // tells the two requests apart.
    void calibrateRequest_data() {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QByteArray>("mv");
        QTest::addColumn<QByteArray>("d1"); // empty: refused
        QTest::newRow("cell 16 at 3300") << QByteArray("16") << QByteArray("3300") << QByteArray("010CE40F");
        QTest::newRow("cell 1 counts from 0")
            << QByteArray("1") << QByteArray("3300") << QByteArray("010CE400");
        QTest::newRow("widest voltage") << QByteArray("2") << QByteArray("65535") << QByteArray("01FFFF01");
        QTest::newRow("cell 17") << QByteArray("17") << QByteArray("3300") << QByteArray();
        // Cells count from 1 on the input side; zero would turn into index -1.
        QTest::newRow("cell 0") << QByteArray("0") << QByteArray("3300") << QByteArray();
        QTest::newRow("cell empty") << QByteArray("") << QByteArray("3300") << QByteArray();
        QTest::newRow("voltage 0") << QByteArray("3") << QByteArray("0") << QByteArray();
        QTest::newRow("voltage too wide") << QByteArray("3") << QByteArray("65536") << QByteArray();
        QTest::newRow("voltage decimal") << QByteArray("3") << QByteArray("3.3") << QByteArray();
        // This is 2^32 + 1, which would pass as cell 1 if cut to 32 bits.
        QTest::newRow("cell huge") << QByteArray("4294967297") << QByteArray("3300") << QByteArray();
    }
    void calibrateRequest() {
        QFETCH(QByteArray, cell);
        QFETCH(QByteArray, mv);
        QFETCH(QByteArray, d1);
        const auto r = bc::calibrateCellRequest("01", s(cell), s(mv));
        QCOMPARE(r.has_value(), !d1.isEmpty());
        if (!r)
            return;
        QCOMPARE(b(r->id), QByteArray("09A02E01"));
        QCOMPARE(b(r->d1), d1);
        QCOMPARE(b(r->d2), QByteArray("FFFFFFFF"));
    }

    // The first four hex digits are shown as a decimal number, and the rest of the word plays no
    // part: 09BF is 2495.
    void refReply_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("2495") << QByteArray("09BFFFFF") << QByteArray("2495");
        QTest::newRow("status ignored") << QByteArray("09C40000") << QByteArray("2500");
        QTest::newRow("widest") << QByteArray("FFFF0000") << QByteArray("65535");
        QTest::newRow("lower case") << QByteArray("09bf") << QByteArray("2495");
        // One bad digit voids the whole number. Stopping at the valid prefix 09B would show 155.
        // The resulting "0" is outside copiedRef's window, so copying it yields 2495.
        QTest::newRow("invalid digit") << QByteArray("09BGFFFF") << QByteArray("0");
        // Fewer than four digits are read as they stand, without padding on the right.
        QTest::newRow("short") << QByteArray("9") << QByteArray("9");
        QTest::newRow("empty") << QByteArray("") << QByteArray("0");
    }
    void refReply() {
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, text);
        QCOMPARE(b(bc::refReplyText(s(d1))), text);
    }

    // Success means the word starts with exactly "AA". An AA in the second byte does not count,
    // and lower case is refused, although refReplyText accepts lower-case digits.
    void acknowledgement_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<bool>("done");
        QTest::newRow("AA") << QByteArray("AAFFFFFF") << true;
        QTest::newRow("AA alone") << QByteArray("AA") << true;
        QTest::newRow("after a sub-code") << QByteArray("00AAFFFF") << false;
        QTest::newRow("refused") << QByteArray("55FFFFFF") << false;
        QTest::newRow("lower case") << QByteArray("aaFFFFFF") << false;
        QTest::newRow("one character") << QByteArray("A") << false;
    }
    void acknowledgement() {
        QFETCH(QByteArray, d1);
        QFETCH(bool, done);
        QCOMPARE(bc::isCalibrationDone(s(d1)), done);
    }
};

// This main creates no application object, which suits slots that only compare strings. The moc
// include below is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestBicCalibrationCodec)
#include "test_bic_calibration_codec.moc"
