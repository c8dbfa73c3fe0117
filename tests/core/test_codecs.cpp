/*
 * Checks the conversions between numbers, decimal text and hex text, then the number formatting,
 * the input validators, the tolerant comparisons and the change from UTF-8 to GB18030. Table rows
 * hold raw bytes, which go to the codecs as views and come back as byte arrays for comparison. The
 * readers are lenient: they stop at the first unusable character or fall back to 0. The validators
 * are strict and judge the whole text, so code that must refuse bad input has to ask them before
 * it converts.
 */
#include "core/codecs.h"
#include "core/gbk.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Passes the size along instead of relying on a terminator, so embedded NUL bytes reach the codec.
// The view does not own its bytes; the array must outlive it, as the fetched variables in the
// tests do.
std::string_view view(const QByteArray &b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}
// QCOMPARE wants the same type on both sides, and the expected columns are byte arrays.
QByteArray bytes(const std::string &s) {
    return QByteArray::fromStdString(s);
}

} // namespace

class TestCodecs : public QObject {
    Q_OBJECT

private slots:
    // The result is the low 8 or 16 bits of the value. Anything above them is dropped without an
    // error, so the caller must check the range first.
    void fixedWidthHex_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("hex2");
        QTest::addColumn<QByteArray>("hex4");
        QTest::newRow("small") << 5 << QByteArray("05") << QByteArray("0005");
        QTest::newRow("one") << 1 << QByteArray("01") << QByteArray("0001");
        QTest::newRow("255") << 255 << QByteArray("FF") << QByteArray("00FF");
        QTest::newRow("256 drops high digits") << 256 << QByteArray("00") << QByteArray("0100");
        QTest::newRow("300") << 300 << QByteArray("2C") << QByteArray("012C");
        QTest::newRow("65535") << 65535 << QByteArray("FF") << QByteArray("FFFF");
        QTest::newRow("65536") << 65536 << QByteArray("00") << QByteArray("0000");
        // 70000 is 11170 in hex: two digits leave 70 and four leave 1170.
        QTest::newRow("70000") << 70000 << QByteArray("70") << QByteArray("1170");
        QTest::newRow("-1 two's complement") << -1 << QByteArray("FF") << QByteArray("FFFF");
        QTest::newRow("-2") << -2 << QByteArray("FE") << QByteArray("FFFE");
        QTest::newRow("int min") << std::numeric_limits<int>::min() << QByteArray("00") << QByteArray("0000");
    }
    void fixedWidthHex() {
        QFETCH(int, value);
        QFETCH(QByteArray, hex2);
        QFETCH(QByteArray, hex4);
        QCOMPARE(bytes(core::toHex2(value)), hex2);
        QCOMPARE(bytes(core::toHex4(value)), hex4);
    }

    // Reading skips leading blanks, takes one optional sign and then digits up to the first other
    // character. Without digits the result is 0.
    void toHex8_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("bmc number") << QByteArray("100000000") << QByteArray("05F5E100");
        QTest::newRow("123") << QByteArray("123") << QByteArray("0000007B");
        // A leading zero does not mean octal; 019 is nineteen, hex 13.
        QTest::newRow("leading zero decimal") << QByteArray("019") << QByteArray("00000013");
        QTest::newRow("minus one") << QByteArray("-1") << QByteArray("FFFFFFFF");
        QTest::newRow("plus sign") << QByteArray("+5") << QByteArray("00000005");
        QTest::newRow("letters") << QByteArray("abc") << QByteArray("00000000");
        QTest::newRow("empty") << QByteArray("") << QByteArray("00000000");
        QTest::newRow("sign alone") << QByteArray("-") << QByteArray("00000000");
        QTest::newRow("blank after sign") << QByteArray("- 5") << QByteArray("00000000");
        QTest::newRow("leading blanks, trailing junk") << QByteArray("  \t42x7") << QByteArray("0000002A");
        QTest::newRow("stops at inner blank") << QByteArray("12 34") << QByteArray("0000000C");
        QTest::newRow("stops at point") << QByteArray("25000.7") << QByteArray("000061A8");
        QTest::newRow("int max") << QByteArray("2147483647") << QByteArray("7FFFFFFF");
        QTest::newRow("int min") << QByteArray("-2147483648") << QByteArray("80000000");
        // One past the int maximum wraps to the bits of the int minimum instead of stopping at the
        // limit.
        QTest::newRow("wraps past int max") << QByteArray("2147483648") << QByteArray("80000000");
        QTest::newRow("wraps at 2^32") << QByteArray("4294967297") << QByteArray("00000001");
        // The value is kept modulo 2^32: 99999999999 - 23 * 4294967296 is 1215752191, which is
        // 4876E7FF.
        QTest::newRow("wraps far out") << QByteArray("99999999999") << QByteArray("4876E7FF");
        // 200 nines are 10^200 - 1, and 10^200 is divisible by 2^32, so the remainder is -1, or
        // FFFFFFFF.
        QTest::newRow("many digits") << QByteArray(200, '9') << QByteArray("FFFFFFFF");
    }
    void toHex8() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, hex);
        QCOMPARE(bytes(core::toHex8(view(text))), hex);
        // The integer reader must yield the same 32 bits that the hex text shows. The cast to
        // unsigned lets negative values be compared with the parsed column.
        QCOMPARE(static_cast<quint32>(core::readDecimalInt32(view(text))), hex.toUInt(nullptr, 16));
    }

    void floatToHex8_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("one") << QByteArray("1") << QByteArray("3F800000");
        QTest::newRow("negative fraction") << QByteArray("-2.5") << QByteArray("C0200000");
        QTest::newRow("zero") << QByteArray("0") << QByteArray("00000000");
        QTest::newRow("letters") << QByteArray("abc") << QByteArray("00000000");
        QTest::newRow("empty") << QByteArray("") << QByteArray("00000000");
        QTest::newRow("nearest single") << QByteArray("0.1") << QByteArray("3DCCCCCD");
        // The number ends before xyz, so this reads as +1.5e2, or 150.
        QTest::newRow("exponent, blanks, junk") << QByteArray("  +1.5e2xyz") << QByteArray("43160000");
        // An exponent letter without digits is not part of the number, so the 1 before it still
        // counts.
        QTest::newRow("bare exponent letter") << QByteArray("1e") << QByteArray("3F800000");
        QTest::newRow("exponent sign only") << QByteArray("1e+") << QByteArray("3F800000");
        QTest::newRow("leading point") << QByteArray(".5") << QByteArray("3F000000");
        QTest::newRow("trailing point") << QByteArray("5.") << QByteArray("40A00000");
        QTest::newRow("point alone") << QByteArray(".") << QByteArray("00000000");
        // The decimal separator is a point whatever the user's locale; reading stops at the comma
        // and yields 1.
        QTest::newRow("comma is not a point") << QByteArray("1,5") << QByteArray("3F800000");
        QTest::newRow("no inf") << QByteArray("inf") << QByteArray("00000000");
        QTest::newRow("no infinity") << QByteArray("-Infinity") << QByteArray("00000000");
        QTest::newRow("no nan") << QByteArray("nan") << QByteArray("00000000");
        // Reading stops at the x, which leaves the leading 0.
        QTest::newRow("no hex float") << QByteArray("0x1p3") << QByteArray("00000000");
        QTest::newRow("float max") << QByteArray("3.4028235e38") << QByteArray("7F7FFFFF");
        // The largest single is about 3.40282347e38, and rounding goes to infinity from about
        // 3.40282357e38. This value lies just under that midpoint; 3.4028236e38 in the next row
        // lies above it.
        QTest::newRow("just below the inf edge") << QByteArray("3.40282356e38") << QByteArray("7F7FFFFF");
        QTest::newRow("rounds to inf") << QByteArray("3.4028236e38") << QByteArray("7F800000");
        QTest::newRow("beyond float") << QByteArray("1e39") << QByteArray("7F800000");
        QTest::newRow("beyond float, negative") << QByteArray("-1e39") << QByteArray("FF800000");
        QTest::newRow("beyond double") << QByteArray("1e400") << QByteArray("7F800000");
        // The exponent itself is too large for a 64-bit integer, so it must not wrap round into a
        // small or negative one.
        QTest::newRow("huge exponent") << QByteArray("1e99999999999999999999") << QByteArray("7F800000");
        QTest::newRow("long mantissa") << QByteArray(400, '9') << QByteArray("7F800000");
        // The smallest denormal is about 1.4e-45. 1e-45 is more than half of it, so it rounds up
        // to 00000001 and not down to 0.
        QTest::newRow("smallest denormal") << QByteArray("1e-45") << QByteArray("00000001");
        QTest::newRow("underflow") << QByteArray("1e-400") << QByteArray("00000000");
        // Underflow keeps the sign, which gives the pattern of negative zero.
        QTest::newRow("underflow, negative") << QByteArray("-1e-400") << QByteArray("80000000");
        QTest::newRow("tiny, huge negative exponent")
            << QByteArray("0.0001e-99999999999999999") << QByteArray("00000000");
    }
    void floatToHex8() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, hex);
        QCOMPARE(bytes(core::floatToHex8(view(text))), hex);
    }

    // The whole text must be one to eight hex digits, in either case; otherwise the result is 0. A
    // valid zero looks the same, so 0 does not prove bad input.
    void hexDecoding_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint64>("value");
        QTest::newRow("FF") << QByteArray("FF") << quint64(255);
        QTest::newRow("lower case") << QByteArray("ffffffff") << quint64(4294967295u);
        QTest::newRow("mixed case") << QByteArray("7fFfFfFf") << quint64(2147483647);
        QTest::newRow("eight digits") << QByteArray("0000000A") << quint64(10);
        // The value would be just 10, but the ninth digit alone refuses the text, leading zero or
        // not.
        QTest::newRow("nine digits") << QByteArray("00000000A") << quint64(0);
        QTest::newRow("nine letters") << QByteArray("ABCDEF012") << quint64(0);
        QTest::newRow("not hex") << QByteArray("1G") << quint64(0);
        QTest::newRow("leading blank") << QByteArray(" A") << quint64(0);
        QTest::newRow("sign") << QByteArray("-1") << quint64(0);
        QTest::newRow("empty") << QByteArray("") << quint64(0);
        QTest::newRow("line end") << QByteArray("00\r\n") << quint64(0);
        QTest::newRow("high byte") << QByteArray("\xC1") << quint64(0);
    }
    void hexDecoding() {
        QFETCH(QByteArray, text);
        QFETCH(quint64, value);
        // The comparison after this one looks at bits, because patterns such as FFFFFFFF are NaN
        // and tell nothing when compared as numbers.
        QCOMPARE(core::hexToUnsigned(view(text)), value);
        // The float view shares the decoding.
        QCOMPARE(std::bit_cast<quint32>(core::hexToFloat(view(text))), static_cast<quint32>(value));
    }

    void hexToFloat_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<float>("value");
        QTest::newRow("one") << QByteArray("3F800000") << 1.0f;
        QTest::newRow("negative") << QByteArray("C0200000") << -2.5f;
        QTest::newRow("lower case") << QByteArray("3dcccccd") << 0.1f;
        QTest::newRow("invalid") << QByteArray("XYZ") << 0.0f;
        // Short text is not filled up on the right: 3F8 is the integer 1016, a tiny denormal, and
        // not 3F800000, which would be 1.
        QTest::newRow("short text is a small pattern") << QByteArray("3F8") << std::bit_cast<float>(0x3F8u);
        QTest::newRow("infinity") << QByteArray("7F800000") << std::numeric_limits<float>::infinity();
    }
    void hexToFloat() {
        QFETCH(QByteArray, text);
        QFETCH(float, value);
        QCOMPARE(core::hexToFloat(view(text)), value);
    }

    // -0.0 and 0.0 compare equal, so the sign is checked with signbit and by the minus sign in the
    // formatted text.
    void negativeZeroRoundTrip() {
        const float z = core::hexToFloat("80000000");
        QVERIFY(std::signbit(z));
        QCOMPARE(bytes(core::formatValue3(z)), QByteArray("-0.000"));
        QVERIFY(!std::signbit(core::hexToFloat("00000000")));
    }

    // Values are rounded to three decimals with halves going away from zero. The rows also fix the
    // digit limit, the sign of zero and the words used for non-finite values.
    void formatValue3_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("one decimal") << 1.5 << QByteArray("1.500");
        QTest::newRow("integer") << 2.0 << QByteArray("2.000");
        QTest::newRow("half up") << 0.0005 << QByteArray("0.001");
        QTest::newRow("negative down") << -1.2344 << QByteArray("-1.234");
        QTest::newRow("negative half away from zero") << -1.0005 << QByteArray("-1.001");
        // As a double 4.0005 is stored slightly below the half, so direct rounding would give
        // 4.000. Rounding to thirteen significant digits first restores 4.0005, which then becomes
        // 4.001.
        QTest::newRow("a hair below half") << 4.0005 << QByteArray("4.001");
        QTest::newRow("a hair below half, negative") << -4.0005 << QByteArray("-4.001");
        QTest::newRow("exact three decimals") << 2.675 << QByteArray("2.675");
        QTest::newRow("zero") << 0.0 << QByteArray("0.000");
        QTest::newRow("negative zero") << -0.0 << QByteArray("-0.000");
        QTest::newRow("rounds to zero") << 0.0004 << QByteArray("0.000");
        // The sign survives even when the digits round away to nothing.
        QTest::newRow("negative rounds to zero") << -0.0004 << QByteArray("-0.000");
        QTest::newRow("no separators") << 1234567.25 << QByteArray("1234567.250");
        // Thirteen digits already stand before the point, so the .4 is lost and the decimals are
        // zeros.
        QTest::newRow("thirteen significant digits") << 1234567890123.4 << QByteArray("1234567890123.000");
        QTest::newRow("ten digits before the point") << 1234567890.1234 << QByteArray("1234567890.123");
        QTest::newRow("1e13") << 1e13 << QByteArray("10000000000000.000");
        // Rounding to thirteen digits would carry this to 10000000000000; the row expects the
        // decimals to be kept instead.
        QTest::newRow("past thirteen digits, in full")
            << 9999999999999.998 << QByteArray("9999999999999.998");
        QTest::newRow("float max") << double(std::numeric_limits<float>::max())
                                   << QByteArray("340282346638528859811704183484516925440.000");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("NaN");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << QByteArray("Inf");
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << QByteArray("-Inf");
    }
    void formatValue3() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(bytes(core::formatValue3(value)), text);
    }

    void formatValue3LargestDouble() {
        const std::string s = core::formatValue3(-std::numeric_limits<double>::max());
        QVERIFY(s.starts_with("-17976931348623157"));
        QVERIFY(s.ends_with(".000"));
        // One sign, 309 integer digits, and a point with three decimals. A fixed buffer sized for
        // ordinary values would not hold this.
        QCOMPARE(s.size(), std::size_t(1 + 309 + 4));
    }

    // The first three checks take digits alone, with a minus allowed for the signed one. The
    // decimal check also allows a minus, and a point with digits on both sides.
    void validators_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("positive");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("isUnsigned");
        QTest::addColumn<bool>("decimal");
        QTest::newRow("7") << QByteArray("7") << true << true << true << true;
        QTest::newRow("007") << QByteArray("007") << true << true << true << true;
        QTest::newRow("100") << QByteArray("100") << true << true << true << true;
        // Zero is a valid signed and unsigned integer but not a positive one, however many zeros
        // are written.
        QTest::newRow("0") << QByteArray("0") << false << true << true << true;
        QTest::newRow("00") << QByteArray("00") << false << true << true << true;
        QTest::newRow("000") << QByteArray("000") << false << true << true << true;
        QTest::newRow("0012") << QByteArray("0012") << true << true << true << true;
        // The characters are judged, not a converted value, so 27 digits cannot overflow.
        QTest::newRow("beyond 64 bits")
            << QByteArray("000000000000000000000000001") << true << true << true << true;
        QTest::newRow("empty") << QByteArray("") << false << false << false << false;
        QTest::newRow("-5") << QByteArray("-5") << false << true << false << true;
        QTest::newRow("-0") << QByteArray("-0") << false << true << false << true;
        QTest::newRow("- alone") << QByteArray("-") << false << false << false << false;
        QTest::newRow("--5") << QByteArray("--5") << false << false << false << false;
        // A plus sign is refused by these checks although the decimal reader above accepts +5.
        QTest::newRow("+5") << QByteArray("+5") << false << false << false << false;
        QTest::newRow("+1") << QByteArray("+1") << false << false << false << false;
        QTest::newRow("leading blank") << QByteArray(" 5") << false << false << false << false;
        QTest::newRow("trailing blank") << QByteArray("5 ") << false << false << false << false;
        QTest::newRow("1.25") << QByteArray("1.25") << false << false << false << true;
        QTest::newRow("-0.5") << QByteArray("-0.5") << false << false << false << true;
        QTest::newRow("00.5") << QByteArray("00.5") << false << false << false << true;
        QTest::newRow("-12.50") << QByteArray("-12.50") << false << false << false << true;
        // The point needs a digit after it, and in the next rows one before it, while floatToHex8
        // reads both "5." and ".5".
        QTest::newRow("12.") << QByteArray("12.") << false << false << false << false;
        QTest::newRow(".5") << QByteArray(".5") << false << false << false << false;
        QTest::newRow("-.5") << QByteArray("-.5") << false << false << false << false;
        QTest::newRow(".") << QByteArray(".") << false << false << false << false;
        QTest::newRow("1.2.3") << QByteArray("1.2.3") << false << false << false << false;
        QTest::newRow("1e5") << QByteArray("1e5") << false << false << false << false;
        QTest::newRow("hex") << QByteArray("A") << false << false << false << false;
        // The explicit length keeps the NUL in the array. Without it the literal would end after
        // the 1 and the row would test a valid number.
        QTest::newRow("embedded NUL") << QByteArray("1\0", 2) << false << false << false << false;
        QTest::newRow("full-width digit") << QByteArray("\xEF\xBC\x95") << false << false << false << false;
    }
    void validators() {
        QFETCH(QByteArray, text);
        QFETCH(bool, positive);
        QFETCH(bool, isSigned);
        QFETCH(bool, isUnsigned);
        QFETCH(bool, decimal);
        QCOMPARE(core::isPositiveInteger(view(text)), positive);
        QCOMPARE(core::isSignedInteger(view(text)), isSigned);
        QCOMPARE(core::isUnsignedInteger(view(text)), isUnsigned);
        QCOMPARE(core::isDecimalNumber(view(text)), decimal);
    }

    // The tolerance lies between 5e-8, which still counts as equal, and 2e-7, which does not.
    void realComparisons() {
        QVERIFY(core::realEq(0.1 + 0.2, 0.3));
        // Greater-or-equal holds although the left side is smaller by 5e-8; the strict comparison
        // below ignores the same gap.
        QVERIFY(core::realGe(1.0, 1.0 + 5e-8));
        QVERIFY(!core::realGt(1.0 + 5e-8, 1.0));
        QVERIFY(core::realGt(1.0 + 2e-7, 1.0));
        QVERIFY(!core::realEq(1.0, 1.0 + 2e-7));
    }

    // Expected bytes are written as escapes, so the result does not depend on the encoding of the
    // source. ASCII passes through unchanged.
    void gb18030_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QByteArray("abc,01") << QByteArray("abc,01");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("two characters")
            << QByteArray("\xE5\xAF\x86\xE7\xA0\x81") << QByteArray("\xC3\xDC\xC2\xEB");
        QTest::newRow("mixed") << QByteArray("a\xE4\xB8\xAD") << QByteArray("a\xD6\xD0");
        QTest::newRow("euro sign") << QByteArray("\xE2\x82\xAC") << QByteArray("\xA2\xE3");
        // A character outside the two-byte set takes four bytes, so the output can be longer than
        // two bytes per character.
        QTest::newRow("four-byte form") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\x94\x39\xFC\x36");
        QTest::newRow("invalid utf-8 unchanged") << QByteArray("x\xFF\xFEy") << QByteArray("x\xFF\xFEy");
        // Input that is not valid UTF-8 comes back byte for byte, with no replacement characters
        // and no error, even if it just breaks off early.
        QTest::newRow("truncated sequence unchanged") << QByteArray("\xE4\xB8") << QByteArray("\xE4\xB8");
    }
    void gb18030() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes(core::utf8ToGb18030(view(utf8))), expected);
    }
};

// These tests need no application object, so the main function is generated without one.
QTEST_APPLESS_MAIN(TestCodecs)
#include "test_codecs.moc"
