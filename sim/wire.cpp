/*
 * Converts between raw line text and its fields, and prepares text for the log. parseLine() takes
 * a line apart and buildLine() puts one together with the same trailing comma after each field.
 * The hex helpers supply the digits for both numbers and password words. Nothing here keeps state,
 * and failures come back as an empty optional, with a reason if the caller passed a pointer.
 */
#include "wire.h"

#include <bit>
#include <cstring>

namespace wire {

namespace {

// Fills from the right, one nibble per step: 0x1A with 2 digits writes 'A', then '1'. Short values
// keep leading zeros, and bits above the last digit are dropped.
QByteArray hexDigits(quint32 value, int digits) {
    static const char table[] = "0123456789ABCDEF";
    QByteArray out(digits, '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = table[value & 0xF];
        value >>= 4;
    }
    return out;
}

int hexValue(char c, bool upperOnly) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (!upperOnly && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isPasswordType(const QByteArray &type) {
    return type == "C" || type == "E" || type == "SC" || type == "SE";
}

} // namespace

QByteArray hex2(quint32 value) {
    return hexDigits(value & 0xFF, 2);
}
QByteArray hex4(quint32 value) {
    return hexDigits(value & 0xFFFF, 4);
}
QByteArray hex8(quint32 value) {
    return hexDigits(value, 8);
}

// Copies the bits without converting the number: 1.0f becomes 0x3F800000.
quint32 floatBits(float value) {
    return std::bit_cast<quint32>(value);
}
QByteArray floatHex8(float value) {
    return hex8(floatBits(value));
}

// The step through quint8 stops sign extension: -5 gives 0xFB, not 0xFFFFFFFB.
quint32 signedByte(int value) {
    return static_cast<quint32>(static_cast<quint8>(static_cast<qint8>(value)));
}

bool isHex8(const QByteArray &text) {
    if (text.size() != 8)
        return false;
    for (char c : text)
        if (hexValue(c, true) < 0)
            return false;
    return true;
}

std::optional<quint32> parseHex(const QByteArray &text) {
    // Eight digits fill 32 bits; a ninth would shift the first one out.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : text) {
        const int v = hexValue(c, false);
        if (v < 0)
            return std::nullopt;
        value = value << 4 | static_cast<quint32>(v);
    }
    return value;
}

std::optional<Line> parseLine(const QByteArray &text, QByteArray *why) {
    auto fail = [why](const char *reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (text.contains('\r') || text.contains('\n'))
        return fail("line end inside the line");
    QByteArrayList parts = text.split(',');
    // split() leaves an empty last piece exactly when the text ends with ",".
    if (parts.size() < 2 || !parts.last().isEmpty())
        return fail("last field not followed by ','");
    // The empty piece after the final comma is not a field. "T,0000000A,B," splits into four
    // pieces and leaves three, so args is empty.
    parts.removeLast();
    if (parts.size() < 3)
        return fail("fewer than three fields");
    if (parts[0] != "T")
        return fail("field 1 is not 'T'");
    if (!isHex8(parts[1]))
        return fail("BMC field is not 8 upper-case hex digits");
    Line line;
    line.bmc = parts[1];
    line.type = parts[2];
    line.args = parts.mid(3);
    return line;
}

QByteArray buildLine(const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args) {
    QByteArray out = "T," + bmc + ',' + type + ',';
    for (const QByteArray &a : args)
        out += a + ',';
    return out + "\r\n";
}

std::optional<QByteArray> decodePassword(const QByteArray &w1, const QByteArray &w2, const QByteArray &w3,
                                         QByteArray *why) {
    auto fail = [why](const char *reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!isHex8(w1) || !isHex8(w2) || !isHex8(w3))
        return fail("password word is not 8 upper-case hex digits");
    // The checks above guarantee 12 bytes, so reading the length byte is in range and 11 remain
    // for the password. The words 02414230, 30303030, 30303030 give length 2 and "AB", followed by
    // nine filler bytes.
    const QByteArray all = QByteArray::fromHex(w1 + w2 + w3);
    const int length = static_cast<quint8>(all[0]);
    const QByteArray body = all.mid(1);
    if (length > body.size())
        return fail("password length above 11");
    for (int i = length; i < body.size(); ++i)
        if (body[i] != '0')
            return fail("filler past the password is not 0x30");
    return body.left(length);
}

// Works on the split text without parseLine(), so a malformed line is masked too if its third
// field matches. Empty pieces stay empty and the number of commas is kept.
QByteArray maskPasswords(const QByteArray &text) {
    QByteArrayList parts = text.split(',');
    if (parts.size() < 4 || !isPasswordType(parts[2]))
        return text;
    for (qsizetype i = 3; i < 6 && i < parts.size(); ++i)
        if (!parts[i].isEmpty())
            parts[i] = "********";
    return parts.join(',');
}

// Doubling the backslash keeps a literal "\n" in the input distinct from an escaped line feed.
// Bytes from 0x7F up appear as hex, so the result is plain ASCII.
QByteArray printable(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 0x20 || u >= 0x7F)
            out += "\\x" + hex2(u);
        else
            out += c;
    }
    return out;
}

} // namespace wire
