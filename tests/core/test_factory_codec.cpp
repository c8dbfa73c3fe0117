// The factory window's arithmetic: the operation delay, the four factory
// commands and their refusals, the acknowledgement of their replies.
#include "core/factory_codec.h"

#include <QTest>

namespace fc = core::factory;

namespace {

// These two helpers copy the bytes unchanged between Qt's type and std::string. Comparing as
// QByteArray lets QCOMPARE print both values when a row fails.
std::string s(const QByteArray &b) {
    return b.toStdString();
}
QByteArray b(const std::string &s) {
    return QByteArray::fromStdString(s);
}

} // namespace

class TestFactoryCodec : public QObject {
    Q_OBJECT

private slots:
    // The rows fix a range of 200 to 3000 ms, both ends included. Text whose value lies inside it
    // goes back to the box as typed; otherwise the box gets the nearer limit, or 200 when the text
    // is no number.
    void clampOperationDelay_data() {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("ms");
        QTest::newRow("initial") << QByteArray("500") << QByteArray("500") << 500;
        QTest::newRow("too short") << QByteArray("50") << QByteArray("200") << 200;
        QTest::newRow("too long") << QByteArray("5000") << QByteArray("3000") << 3000;
        // Unreadable text falls to the lower limit, not back to the initial 500; the empty box
        // below does the same.
        QTest::newRow("letters") << QByteArray("abc") << QByteArray("200") << 200;
        QTest::newRow("empty") << QByteArray("") << QByteArray("200") << 200;
        QTest::newRow("negative") << QByteArray("-700") << QByteArray("200") << 200;
        QTest::newRow("lowest kept") << QByteArray("200") << QByteArray("200") << 200;
        QTest::newRow("highest kept") << QByteArray("3000") << QByteArray("3000") << 3000;
        QTest::newRow("just below") << QByteArray("199") << QByteArray("200") << 200;
        QTest::newRow("just above") << QByteArray("3001") << QByteArray("3000") << 3000;
        // Truncation comes before the range check: 199.9 becomes 199, which is below 200, so the
        // box is rewritten.
        QTest::newRow("fraction truncated") << QByteArray("199.9") << QByteArray("200") << 200;
        // Here the box and the delay differ: 750.8 truncates to 750, which is in range, so the
        // text keeps its fraction while ms does not.
        QTest::newRow("fraction kept") << QByteArray("750.8") << QByteArray("750.8") << 750;
        QTest::newRow("blanks kept") << QByteArray(" 800 ") << QByteArray(" 800 ") << 800;
        // Trailing letters spoil the whole text, unlike in the BMC number, where the digits in
        // front of them still count.
        QTest::newRow("not a number as a whole") << QByteArray("800ms") << QByteArray("200") << 200;
        // A 32-bit reading would wrap 2^32 + 500 into the range.
        QTest::newRow("huge") << QByteArray("4294967796") << QByteArray("3000") << 3000;
    }
    void clampOperationDelay() {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, after);
        QFETCH(int, ms);
        const fc::OperationDelay d = fc::clampOperationDelay(s(box));
        QCOMPARE(b(d.boxText), after);
        QCOMPARE(d.ms, ms);
    }

    // Three boxes of exactly three characters are joined and read as one decimal number, which d1
    // carries as eight hex digits. For example 123, 456 and 789 make 123456789, which is 075BCD15.
    void bmcNumber_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("third");
        QTest::addColumn<QByteArray>("d1"); // empty: refused
        QTest::newRow("initial boxes") << "100"
                                       << "000"
                                       << "000" << QByteArray("05F5E100");
        QTest::newRow("123456789") << "123"
                                   << "456"
                                   << "789" << QByteArray("075BCD15");
        // The length is checked per box. Joined, these would still read as 12000000, but the short
        // first box refuses the request.
        QTest::newRow("two characters") << "12"
                                        << "000"
                                        << "000" << QByteArray();
        QTest::newRow("four characters") << "100"
                                         << "0000"
                                         << "000" << QByteArray();
        QTest::newRow("empty third") << "100"
                                     << "000"
                                     << "" << QByteArray();
        // Any characters count; the decimal reading stops at the first non-digit.
        QTest::newRow("letters") << "12a"
                                 << "000"
                                 << "000" << QByteArray("0000000C");
        // The blank counts as one of the three characters and is then skipped by the reading:
        // 12000000 is 00B71B00.
        QTest::newRow("blanks") << " 12"
                                << "000"
                                << "000" << QByteArray("00B71B00");
        // Length is counted in characters, not in UTF-8 bytes, of which these three take nine. No
        // digit leads the joined text, so the number is 0, and that is accepted.
        QTest::newRow("three Chinese characters") << "编号一"
                                                  << "000"
                                                  << "000" << QByteArray("00000000");
        // Two characters in six bytes: refused, which a count of bytes could not tell from a box
        // that is merely too long.
        QTest::newRow("Chinese, two characters") << "编号"
                                                 << "000"
                                                 << "000" << QByteArray();
    }
    void bmcNumber() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, third);
        QFETCH(QByteArray, d1);
        const auto r =
            fc::bmcNumberRequest("09A0FF", first.toStdString(), second.toStdString(), third.toStdString());
        // An empty d1 in the table means refusal, which keeps it apart from an accepted number 0,
        // written 00000000.
        QCOMPARE(r.has_value(), !d1.isEmpty());
        if (!r)
            return;
        // The command appends 00 to the prefix it is given; the counter commands append 02, 04 and
        // 06 in the same way.
        QCOMPARE(b(r->id), QByteArray("09A0FF00"));
        QCOMPARE(b(r->d1), d1);
        QCOMPARE(b(r->d2), QByteArray("FFFFFFFF"));
    }

    // The integer box goes to d1 as hex and, for the two energies, the second box goes to d2 as
    // the bits of a single precision float. The working time has no second value, so its d2 is
    // filled with FFFFFFFF.
    void counters_data() {
        QTest::addColumn<int>("row"); // 1 working time, 2 charge, 3 discharge
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("id"); // empty: refused
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::newRow("working time 0") << 1 << QByteArray("0") << QByteArray() << QByteArray("P02")
                                        << QByteArray("00000000") << QByteArray("FFFFFFFF");
        QTest::newRow("working time 1000") << 1 << QByteArray("1000") << QByteArray() << QByteArray("P02")
                                           << QByteArray("000003E8") << QByteArray("FFFFFFFF");
        // A single blank passes the test for an empty box and then reads as 0.
        QTest::newRow("working time blank is not empty")
            << 1 << QByteArray(" ") << QByteArray() << QByteArray("P02") << QByteArray("00000000")
            << QByteArray("FFFFFFFF");
        QTest::newRow("working time empty")
            << 1 << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("charge initial") << 2 << QByteArray("0") << QByteArray("0.0") << QByteArray("P04")
                                        << QByteArray("00000000") << QByteArray("00000000");
        // 12 is 0000000C. 1.5 is 1.5 times 2^0, so the biased exponent is 127 and the top fraction
        // bit is set: 3FC00000.
        QTest::newRow("charge 12 and 1.5") << 2 << QByteArray("12") << QByteArray("1.5") << QByteArray("P04")
                                           << QByteArray("0000000C") << QByteArray("3FC00000");
        // 300 is 0000012C. 0.25 is 2^-2, so the biased exponent is 125 and the fraction is zero:
        // 3E800000.
        QTest::newRow("discharge 300 and 0.25")
            << 3 << QByteArray("300") << QByteArray("0.25") << QByteArray("P06") << QByteArray("0000012C")
            << QByteArray("3E800000");
        // One empty box is enough to refuse an energy request, whichever of the two it is, so no
        // half-filled command is built.
        QTest::newRow("charge integer empty")
            << 2 << QByteArray() << QByteArray("1.5") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("discharge float empty")
            << 3 << QByteArray("300") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }
    void counters() {
        QFETCH(int, row);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        // Rows 2 and 3 share one function; its boolean selects discharge and so turns the
        // identifier's ending from 04 into 06.
        const auto r = row == 1 ? fc::workingTimeRequest("P", s(first))
                                : fc::energyRequest("P", row == 3, s(first), s(second));
        QCOMPARE(r.has_value(), !id.isEmpty());
        if (!r)
            return;
        QCOMPARE(b(r->id), id);
        QCOMPARE(b(r->d1), d1);
        QCOMPARE(b(r->d2), d2);
    }

    // A reply identifier is one above that of its request, so its eighth character is 1, 3, 5 or 7
    // for rows 0 to 3. The row counts as acknowledged when d1 also begins with AA; what follows AA
    // does not matter.
    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<int>("row"); // -1: nothing
        QTest::newRow("BMC number") << QByteArray("09A13001") << QByteArray("AA000000") << 0;
        QTest::newRow("working time") << QByteArray("09A13003") << QByteArray("AAFFFFFF") << 1;
        QTest::newRow("charge energy") << QByteArray("09A13005") << QByteArray("AA000000") << 2;
        QTest::newRow("discharge energy") << QByteArray("09A13007") << QByteArray("AA") << 3;
        QTest::newRow("character 8 unknown") << QByteArray("09A13009") << QByteArray("AA000000") << -1;
        // An even last digit belongs to a request, so 4 is not taken for the reply to it, which
        // ends in 5.
        QTest::newRow("even digit") << QByteArray("09A13004") << QByteArray("AA000000") << -1;
        QTest::newRow("not acknowledged") << QByteArray("09A13005") << QByteArray("55000000") << -1;
        QTest::newRow("lower case aa") << QByteArray("09A13005") << QByteArray("aa000000") << -1;
        QTest::newRow("AA later in the word") << QByteArray("09A13005") << QByteArray("00AA0000") << -1;
        // The last character would fit row 2, but the sixth is 1 instead of 0, so the characters
        // before the last are compared too.
        QTest::newRow("other prefix") << QByteArray("09A13105") << QByteArray("AA000000") << -1;
        // With seven characters there is no eighth one to pick the row from.
        QTest::newRow("identifier too short") << QByteArray("09A1300") << QByteArray("AA000000") << -1;
        QTest::newRow("empty d1") << QByteArray("09A13001") << QByteArray() << -1;
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(int, row);
        const auto r = fc::acknowledgedRow(s(id), s(d1));
        // Row 0 is a valid result, so nothing has to map to -1 and not to 0.
        QCOMPARE(r ? static_cast<int>(*r) : -1, row);
    }
};

QTEST_APPLESS_MAIN(TestFactoryCodec)
#include "test_factory_codec.moc"
