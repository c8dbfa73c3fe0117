// What the BMC keeps for the calibration pages: parameter families, the
// measuring channels it scales, and the charger as the CCM reports it.
#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Where a request carries its value: right after the sub-code in d1, at the
// start of d2, or in both.
enum class Field {
    None,
    Byte,         // two digits in d1
    Word,         // four digits in d1
    WordAndByte,  // six digits in d1: a word, then a byte
    Long,         // all of d1, without a sub-code
    Float,        // all of d2
    ByteInD2,     // two digits at the start of d2
    WordInD2,     // four digits at the start of d2
    LongAndFloat, // all of d1 and all of d2
};

// One layout a request may take: its sub-code (empty for an identifier
// without one) and where its value sits. Every other digit is "F".
struct Form {
    QByteArray subCode;
    Field field = Field::None;
};

QList<Form> forms(const QByteArrayList &subCodes, Field field = Field::None);

// A request that matched one of its identifier's forms.
struct Request {
    QByteArray id;
    QByteArray subCode;
    quint32 value = 0;  // the value field, 0 when the form has none
    quint32 second = 0; // d2 where the form has a value in both words
};

// How a family's values travel: unsigned 16 bits, a signed or unsigned
// byte, or a single-precision float.
enum class Kind { U16, S8, U8, F32 };

// A parameter as a table gives it, in its own unit.
struct ParameterRow {
    const char *subCode; // "" for an identifier that carries one parameter alone
    double value;        // the default
    double low, high;    // what the BMC accepts, inclusive
};

// Parameters read by one identifier and saved by another. A value reply
// carries the value where the save request does.
class Family {
public:
    Family(Kind kind, std::span<const ParameterRow> rows);

    QList<Form> reads() const;
    QList<Form> saves() const;
    // d1 and d2 of the value reply for a sub-code the family has.
    std::pair<QByteArray, QByteArray> reply(const QByteArray &subCode) const;
    // Keeps raw if the family has the sub-code and the value is in bounds;
    // otherwise nothing changes.
    bool store(const QByteArray &subCode, quint32 raw);
    // The value as it travels, 0 for a sub-code the family does not have.
    quint32 raw(const QByteArray &subCode) const;

private:
    struct Parameter {
        QByteArray subCode;
        quint32 raw;
        double low, high;
    };
    Field field() const;
    double decode(quint32 raw) const;
    const Parameter *find(const QByteArray &subCode) const;

    Kind kind_;
    std::vector<Parameter> rows_;
};

// A measuring channel the BMC scales from converter counts: the full scale
// is the factor times the counts.
struct Calibration {
    double counts; // 65535 for voltage, 32767 for current
    float factor;  // volts or amps per count
    quint32 zero;  // the current sensor's zero in counts
    float range() const { return static_cast<float>(factor * counts); }
};

// The charger as the CCM last heard from it.
struct ChargerConfig {
    // Sub-codes 00 to 05: highest and lowest output voltage (V), largest and
    // smallest output current (A), present output voltage and current;
    // empty when the CCM has not received the value.
    std::array<std::optional<float>, 6> info{750.0f, 200.0f, 250.0f, 1.0f, 640.0f, 40.0f};
    float supply = 12.6f;               // V, the charger's auxiliary supply
    std::optional<bool> paused = false; // empty: the charger reports no state
    std::array<int, 2> sockets{31, 33}; // charging-socket temperatures, degrees C
    quint32 ccmVersion = 105;
};

// "key=value,key=value": vmax, vmin, imax, imin, vout, iout (a number or
// "none"), supply (a number), state (continue, pause or none), socket1 and
// socket2 (-128 to 127), ccm-version (0 to 4294967295); each key at most
// once. Keys not given keep their defaults.
std::optional<ChargerConfig> parseCharger(const QByteArray &text, QByteArray *why);
