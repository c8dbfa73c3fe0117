// Text form of the lines the simulator reads and writes. Kept apart from the
// tool's own code on purpose: both sides meet only on the wire.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace wire {

QByteArray hex2(quint32 value); // low 8 bits, "0A"
QByteArray hex4(quint32 value); // low 16 bits
QByteArray hex8(quint32 value);
// IEEE-754 single precision bit pattern, most significant digit first.
QByteArray floatHex8(float value);
quint32 floatBits(float value);
// A temperature in degrees Celsius as a two's complement byte.
quint32 signedByte(int value);

// Exactly 8 upper-case hexadecimal digits: the only form the tool writes.
bool isHex8(const QByteArray &text);
// 1 to 8 hexadecimal digits of either case (command-line values).
std::optional<quint32> parseHex(const QByteArray &text);

struct Line {
    QByteArray bmc;      // field 2, 8 hex digits, copied into answers
    QByteArray type;     // field 3
    QByteArrayList args; // fields 4 and on
};

// A received line without its line end. Every field must be followed by ","
// (a trailing piece without one makes the line malformed), no CR or LF may
// remain inside, field 1 must be "T" and field 2 eight upper-case hex digits.
std::optional<Line> parseLine(const QByteArray &text, QByteArray *why = nullptr);

// "T," bmc "," type "," args... "," "\r\n".
QByteArray buildLine(const QByteArray &bmc, const QByteArray &type, const QByteArrayList &args = {});

// Password words of a "C"/"E" line: word 1 = byte length + three bytes,
// words 2 and 3 four bytes each, unused positions filled with 0x30. Gives the
// password bytes, or nothing when a word or the filler is malformed.
std::optional<QByteArray> decodePassword(const QByteArray &w1, const QByteArray &w2, const QByteArray &w3,
                                         QByteArray *why = nullptr);

// For the log: the three password words of a C/E/SC/SE line become
// "********"; any other line comes back unchanged.
QByteArray maskPasswords(const QByteArray &text);

// For the log: a line without its end, CR/LF and other controls escaped so
// that one line stays one line.
QByteArray printable(const QByteArray &text);

} // namespace wire
