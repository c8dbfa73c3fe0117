/*
 * Checks how comma-separated protocol lines are split, built and rewritten, and how a password is
 * packed into hex words and hidden again for display. Most tests are table-driven: a slot ending
 * in _data supplies rows, and the slot of the same name without that suffix runs once per row.
 * Inputs pass through view() into the core functions and results come back through bytes(), so
 * that Qt can compare and print them. The last test joins the steps in their working order: encode
 * the password, build the line, rewrite it for remote use, then mask it.
 */
#include "core/line.h"

#include <QTest>

namespace {

// The length is passed explicitly, so NUL bytes inside the array survive. The view borrows the
// array's memory, and the QByteArray must outlive each use of it.
std::string_view view(const QByteArray &b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}
// Copies by length and not up to a terminator, which the NUL byte and line end cases rely on.
QByteArray bytes(const std::string &s) {
    return QByteArray::fromStdString(s);
}

// Six commas cut this line into seven pieces. The last comma stands before the line end, so "\r\n"
// is a piece of its own.
const QByteArray kReply = "T,05F5E100,7,09A10001,41200000,3F800000,\r\n";

} // namespace

class TestLine : public QObject {
    Q_OBJECT

private slots:
    // Field indices start at 1. The rows pin what a reader gets for real pieces, for the fillers
    // behind them and for indices outside both.
    void fields_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("type field") << kReply << 1 << QByteArray("T");
        QTest::newRow("bmc field") << kReply << 2 << QByteArray("05F5E100");
        QTest::newRow("message type") << kReply << 3 << QByteArray("7");
        QTest::newRow("identifier") << kReply << 4 << QByteArray("09A10001");
        QTest::newRow("d1") << kReply << 5 << QByteArray("41200000");
        QTest::newRow("d2") << kReply << 6 << QByteArray("3F800000");
        QTest::newRow("line end is a field") << kReply << 7 << QByteArray("\r\n");
        // Fillers follow the seven real pieces, at indices 8 to 7 + 21 = 28, and read "0". Code
        // that asks for a field the line lacks therefore gets a number text and not an error.
        QTest::newRow("first filler") << kReply << 8 << QByteArray("0");
        QTest::newRow("last filler") << kReply << 28 << QByteArray("0");
        QTest::newRow("past the fillers") << kReply << 29 << QByteArray("0");
        // Index 0 is out of range and does not stand for the first field.
        QTest::newRow("index 0") << kReply << 0 << QByteArray("0");
        // Without a closing comma the line end sticks to the last field, so a comparison with
        // plain "1" would fail here.
        QTest::newRow("type without comma keeps line end")
            << QByteArray("T,0000007B,1\r\n") << 3 << QByteArray("1\r\n");
        QTest::newRow("missing result is the tcp line end")
            << QByteArray("T,05F5E100,D,\r") << 4 << QByteArray("\r");
        QTest::newRow("missing field reads 0") << QByteArray("T,05F5E100,D,\r") << 5 << QByteArray("0");
        // A field that is present but empty stays empty; "0" is reserved for fields that are
        // missing.
        QTest::newRow("empty between commas kept") << QByteArray("T,,7,\r\n") << 2 << QByteArray("");
        // Splitting an empty line still gives one empty piece, so field 1 is "" and the fillers
        // start at field 2.
        QTest::newRow("empty line, field 1") << QByteArray("") << 1 << QByteArray("");
        QTest::newRow("empty line, field 2") << QByteArray("") << 2 << QByteArray("0");
        QTest::newRow("lower-case t untouched") << QByteArray("t,1,\r\n") << 1 << QByteArray("t");
        QTest::newRow("leading blank untouched") << QByteArray(" T,1,\r\n") << 1 << QByteArray(" T");
    }
    void fields() {
        QFETCH(QByteArray, line);
        QFETCH(int, index);
        QFETCH(QByteArray, field);
        const core::Fields f(view(line));
        QCOMPARE(bytes(f[static_cast<std::size_t>(index)]), field);
    }

    // A line has one piece more than it has commas, and 21 fillers are added whatever its length.
    // "T,1," has two commas, thus three pieces, the last one empty.
    void fieldCountIsOwnPiecesPlusTwentyOne_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");
        QTest::newRow("reply") << kReply << 7 + 21;
        QTest::newRow("empty") << QByteArray("") << 1 + 21;
        QTest::newRow("no comma") << QByteArray("garbage\r\n") << 1 + 21;
        QTest::newRow("ends with comma") << QByteArray("T,1,") << 3 + 21;
    }
    void fieldCountIsOwnPiecesPlusTwentyOne() {
        QFETCH(QByteArray, line);
        QFETCH(int, count);
        const core::Fields f(view(line));
        QCOMPARE(f.size(), static_cast<std::size_t>(count));
        // Because indices start at 1, size() is itself a valid index and names the last filler.
        // The next check takes the largest size_t, which must read "0" like any index past the
        // end.
        QCOMPARE(bytes(f[f.size()]), QByteArray("0"));
        QCOMPARE(bytes(f[std::size_t(-1)]), QByteArray("0"));
    }

    // Every field, the BMC number included, is followed by a comma, and "\r\n" comes after the
    // last one. With an empty list the line thus still ends in a comma and the line end.
    void buildLine_data() {
        QTest::addColumn<QByteArrayList>("fields");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("keep-alive") << QByteArrayList{"1"} << QByteArray("T,0000007B,1,\r\n");
        QTest::newRow("keep-alive answer") << QByteArrayList{"2", "1"} << QByteArray("T,0000007B,2,1,\r\n");
        QTest::newRow("running poll") << QByteArrayList{"5"} << QByteArray("T,0000007B,5,\r\n");
        QTest::newRow("cell request") << QByteArrayList{"6", "09A01001", "FFFFFFFF", "FFFFFFFF"}
                                      << QByteArray("T,0000007B,6,09A01001,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("no fields") << QByteArrayList{} << QByteArray("T,0000007B,\r\n");
    }
    void buildLine() {
        QFETCH(QByteArrayList, fields);
        QFETCH(QByteArray, line);
        // The views point into the elements of fields, which must stay unchanged until buildLine()
        // has returned.
        std::vector<std::string_view> parts;
        for (const QByteArray &f : fields) {
            parts.push_back(view(f));
        }
        QCOMPARE(bytes(core::buildLine("0000007B", parts)), line);
    }

    // The BMC number arrives as decimal text and goes out as eight upper-case hex digits:
    // 100000000 becomes 05F5E100. Leading zeros do not switch to octal, so 019 is 19, or 13 in
    // hex. An empty text counts as 0, and -1 wraps to FFFFFFFF.
    void buildCanRequest_data() {
        QTest::addColumn<QByteArray>("bmc");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("bmc 100000000") << QByteArray("100000000") << QByteArray("09A00100")
                                       << QByteArray("T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("bmc 123") << QByteArray("123") << QByteArray("09A00100")
                                 << QByteArray("T,0000007B,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("bmc 019 is decimal") << QByteArray("019") << QByteArray("09A00100")
                                            << QByteArray("T,00000013,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("empty box") << QByteArray("") << QByteArray("09A00100")
                                   << QByteArray("T,00000000,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("negative bmc") << QByteArray("-1") << QByteArray("09A00100")
                                      << QByteArray("T,FFFFFFFF,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        // The identifier is neither padded nor changed to upper case: seven digits with a small
        // "a" go out as they came.
        QTest::newRow("texts inserted unchanged")
            << QByteArray("123") << QByteArray("09a2001")
            << QByteArray("T,0000007B,6,09a2001,FFFFFFFF,FFFFFFFF,\r\n");
    }
    void buildCanRequest() {
        QFETCH(QByteArray, bmc);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, line);
        QCOMPARE(bytes(core::buildCanRequest(view(bmc), view(id), "FFFFFFFF", "FFFFFFFF")), line);
    }

    // An "S" goes in behind the first comma found from the third character on. In an ordinary line
    // that is the comma after the BMC number, so the message type gets the prefix: 6 becomes S6.
    void remoteRewrite_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("rewritten");
        QTest::newRow("keep-alive") << QByteArray("T,05F5E100,1,\r\n") << QByteArray("T,05F5E100,S1,\r\n");
        QTest::newRow("answer") << QByteArray("T,05F5E100,2,1,\r\n") << QByteArray("T,05F5E100,S2,1,\r\n");
        QTest::newRow("request") << QByteArray("T,0000007B,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n")
                                 << QByteArray("T,0000007B,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("login") << QByteArray("T,0000007B,C,03616263,30303030,30303030,\r\n")
                               << QByteArray("T,0000007B,SC,03616263,30303030,30303030,\r\n");
        // The search starts behind this comma and finds no other, so the "S" lands at the front,
        // as it does for a line without commas.
        QTest::newRow("comma at position 2 is skipped") << QByteArray("T,") << QByteArray("ST,");
        QTest::newRow("comma at position 3 counts") << QByteArray("T,,x") << QByteArray("T,,Sx");
        QTest::newRow("short bmc field") << QByteArray("T,1,5,\r\n") << QByteArray("T,1,S5,\r\n");
        QTest::newRow("no comma") << QByteArray("ABC\r\n") << QByteArray("SABC\r\n");
        QTest::newRow("empty") << QByteArray("") << QByteArray("S");
    }
    void remoteRewrite() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, rewritten);
        QCOMPARE(bytes(core::remoteRewrite(view(line))), rewritten);
    }

    // Twelve bytes make three words of four: one length byte, then eleven password bytes, with
    // unused places filled by 30, the character "0". "abc" becomes 03 61 62 63 and eight fillers.
    // Each word is closed by a comma.
    void encodePassword_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("empty") << QByteArray("") << QByteArray("00303030,30303030,30303030,");
        QTest::newRow("three characters") << QByteArray("abc") << QByteArray("03616263,30303030,30303030,");
        QTest::newRow("seven characters")
            << QByteArray("1234567") << QByteArray("07313233,34353637,30303030,");
        QTest::newRow("eleven bytes fill all words")
            << QByteArray("abcdefghijk") << QByteArray("0B616263,64656667,68696A6B,");
        // Apart from the length byte this equals the empty password: 0B against 00 is what tells
        // them apart.
        QTest::newRow("password zeros look like filler")
            << QByteArray("00000000000") << QByteArray("0B303030,30303030,30303030,");
        QTest::newRow("double-byte characters bytewise")
            << QByteArray("\xC3\xDC\xC2\xEB") << QByteArray("04C3DCC2,EB303030,30303030,");
        // The length byte says 0D = 13, but "l" and "m" have no place left and are dropped.
        QTest::newRow("too long: length counted, eleven encoded")
            << QByteArray("abcdefghijklm") << QByteArray("0D616263,64656667,68696A6B,");
        // The explicit size 3 is needed, since a QByteArray made from the bare literal would end
        // at the NUL.
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QByteArray("03610062,30303030,30303030,");
    }
    void encodePassword() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, words);
        QCOMPARE(bytes(core::encodePassword(view(password))), words);
    }

    // Up to three fields after the message types C, E, SC and SE are replaced; other lines must
    // come back unchanged.
    void maskPasswordLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray masked = "********,********,********,\r\n";
        QTest::newRow("login") << QByteArray("T,0000007B,C,03616263,30303030,30303030,\r\n")
                               << "T,0000007B,C," + masked;
        QTest::newRow("change") << QByteArray("T,0000007B,E,03616263,30303030,30303030,\r\n")
                                << "T,0000007B,E," + masked;
        QTest::newRow("remote login")
            << QByteArray("T,05F5E100,SC,0B616263,64656667,68696A6B,\r\n") << "T,05F5E100,SC," + masked;
        QTest::newRow("remote change")
            << QByteArray("T,05F5E100,SE,0B616263,64656667,68696A6B,\r\n") << "T,05F5E100,SE," + masked;
        // The mask has eight stars even for a word of four digits, so it does not give away the
        // word's length.
        QTest::newRow("short word masked whole")
            << QByteArray("T,0000007B,C,0361,\r\n") << QByteArray("T,0000007B,C,********,\r\n");
        QTest::newRow("word without comma")
            << QByteArray("T,0000007B,C,03616263\r\n") << QByteArray("T,0000007B,C,********\r\n");
        QTest::newRow("extra fields kept") << QByteArray("T,0000007B,C,1,2,3,4,\r\n")
                                           << QByteArray("T,0000007B,C,********,********,********,4,\r\n");
        // The line end is a field here too, but it must not be taken for a password word and
        // masked.
        QTest::newRow("no words") << QByteArray("T,0000007B,C,\r\n") << QByteArray("T,0000007B,C,\r\n");
        QTest::newRow("request unchanged") << QByteArray("T,0000007B,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n")
                                           << QByteArray("T,0000007B,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("type is exact") << QByteArray("T,0000007B,CE,03616263,30303030,30303030,\r\n")
                                       << QByteArray("T,0000007B,CE,03616263,30303030,30303030,\r\n");
        QTest::newRow("lower case unchanged")
            << QByteArray("T,0000007B,c,03616263,\r\n") << QByteArray("T,0000007B,c,03616263,\r\n");
        QTest::newRow("too short") << QByteArray("T,C") << QByteArray("T,C");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void maskPasswordLine() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, shown);
        QCOMPARE(bytes(core::maskPasswordLine(view(line))), shown);
    }

    // Follows one password through all four functions, so a change in the format of one that the
    // mask no longer recognises shows up here.
    void maskedLoginNeverShowsPassword() {
        const std::string words = core::encodePassword("secret");
        // encodePassword() ends in a comma and buildLine() adds one after each field. The last
        // character is cut off, 27 - 1 = 26 remain, and the three words go in as a single field
        // without an empty one behind them.
        const std::string line = core::remoteRewrite(
            core::buildLine("05F5E100", {"C", std::string_view(words).substr(0, words.size() - 1)}));
        const std::string shown = core::maskPasswordLine(line);
        // The first eight characters are 06736563: length 6, then "sec". The exact comparison
        // below covers the other two words.
        QVERIFY(shown.find(words.substr(0, 8)) == std::string::npos);
        QCOMPARE(bytes(shown), QByteArray("T,05F5E100,SC,********,********,********,\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestLine)
#include "test_line.moc"
