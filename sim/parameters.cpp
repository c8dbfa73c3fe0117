/*
 * Turns tables of parameters into the 32-bit values that travel in frames, answers with them and
 * stores new ones, and reads the charger's settings from a text. A Family converts each row's
 * default to its raw form when it is built; from then on raw is what it keeps, and decode() brings
 * it back to the row's unit whenever a bound is tested. field() alone decides the layout, so save
 * forms and value replies agree. The charger parser is independent of this: it starts from the
 * defaults and gives up at the first bad item.
 */
#include "parameters.h"

#include "wire.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr const char *kUnusedWord = "FFFFFFFF";

// Fills up on the right: sub-code "01" with the digits "1234" becomes "011234FF", and an empty
// sub-code leaves "1234FFFF".
QByteArray padded(const QByteArray &digits) {
    return digits.leftJustified(8, 'F');
}

// Infinity and NaN are refused, and so is a number that only a double can hold: 1e39 is finite
// there but not as the float it ends up in.
std::optional<double> number(const QByteArray &text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
        return std::nullopt;
    return value;
}

// Digits with at most one leading minus, so a plus sign or blanks are refused; ten digits at most
// keep the conversion from overflowing.
std::optional<long long> integer(const QByteArray &text, long long low, long long high) {
    const QByteArray digits = text.startsWith('-') ? text.mid(1) : text;
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long long value = text.toLongLong();
    return value >= low && value <= high ? std::optional(value) : std::nullopt;
}

} // namespace

QList<Form> forms(const QByteArrayList &subCodes, Field field) {
    QList<Form> out;
    for (const QByteArray &code : subCodes)
        out.append(Form{code, field});
    return out;
}

Family::Family(Kind kind, std::span<const ParameterRow> rows) : kind_(kind) {
    for (const ParameterRow &row : rows) {
        const long whole = std::lround(row.value);
        quint32 raw = 0;
        switch (kind) {
        case Kind::U16:
        case Kind::U8:
            raw = static_cast<quint32>(whole);
            break;
        case Kind::S8:
            raw = wire::signedByte(static_cast<int>(whole));
            break;
        case Kind::F32:
            raw = wire::floatBits(static_cast<float>(row.value));
            break;
        }
        rows_.push_back(Parameter{row.subCode, raw, row.low, row.high});
    }
}

Field Family::field() const {
    switch (kind_) {
    case Kind::U16:
        return Field::Word;
    case Kind::S8:
    case Kind::U8:
        return Field::Byte;
    case Kind::F32:
        break;
    }
    return Field::Float;
}

// For S8 the low byte is read as two's complement, so 0xFB is -5; for F32 the bits are the number,
// so 0x41480000 is 12.5.
double Family::decode(quint32 raw) const {
    switch (kind_) {
    case Kind::U16:
    case Kind::U8:
        return raw;
    case Kind::S8:
        return static_cast<qint8>(static_cast<quint8>(raw));
    case Kind::F32:
        break;
    }
    return std::bit_cast<float>(raw);
}

// The pointer leads into rows_, which does not grow after construction.
const Family::Parameter *Family::find(const QByteArray &subCode) const {
    const auto it =
        std::find_if(rows_.cbegin(), rows_.cend(), [&](const Parameter &p) { return p.subCode == subCode; });
    return it == rows_.cend() ? nullptr : &*it;
}

QList<Form> Family::reads() const {
    QList<Form> out;
    for (const Parameter &p : rows_)
        out.append(Form{p.subCode, Field::None});
    return out;
}

QList<Form> Family::saves() const {
    QList<Form> out;
    for (const Parameter &p : rows_)
        out.append(Form{p.subCode, field()});
    return out;
}

// With sub-code "01", a raw 0x0123 in a U16 family gives "010123FF" and an unused d2, while a
// float family sends "01FFFFFF" and puts the bits in d2.
std::pair<QByteArray, QByteArray> Family::reply(const QByteArray &subCode) const {
    const Parameter *p = find(subCode);
    if (!p)
        return {kUnusedWord, kUnusedWord};
    switch (field()) {
    case Field::Word:
        return {padded(subCode + wire::hex4(p->raw)), kUnusedWord};
    case Field::Byte:
        return {padded(subCode + wire::hex2(p->raw)), kUnusedWord};
    case Field::Float:
        break;
    default: // no family travels in the other layouts
        break;
    }
    return {padded(subCode), wire::hex8(p->raw)};
}

bool Family::store(const QByteArray &subCode, quint32 raw) {
    const auto p = std::find_if(rows_.begin(), rows_.end(),
                                [&](const Parameter &row) { return row.subCode == subCode; });
    // Bounds are in the parameter's own unit, so the decoded value is compared: raw 0xFB passes a
    // lower bound of -40 in an S8 family.
    const double value = decode(raw);
    // Written so that a NaN is refused too.
    if (p == rows_.end() || !(value >= p->low && value <= p->high))
        return false;
    p->raw = raw;
    return true;
}

quint32 Family::raw(const QByteArray &subCode) const {
    const Parameter *p = find(subCode);
    return p ? p->raw : 0;
}

std::optional<ChargerConfig> parseCharger(const QByteArray &text, QByteArray *why) {
    auto fail = [why](const QByteArray &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The position here is the index into config.info, so the order must stay that of the
    // sub-codes.
    static const QByteArrayList infoKeys{"vmax", "vmin", "imax", "imin", "vout", "iout"};
    ChargerConfig config;
    QByteArrayList seen;
    // An empty text is refused as well: it splits into one empty item, which has no "=".
    for (const QByteArray &item : text.split(',')) {
        const qsizetype eq = item.indexOf('=');
        // Also refuses an empty key; an empty value goes on to the rule of its key.
        if (eq <= 0)
            return fail("expected key=value, got '" + item + "'");
        const QByteArray key = item.left(eq), value = item.mid(eq + 1);
        if (seen.contains(key))
            return fail("key '" + key + "' given twice");
        seen.append(key);

        if (const qsizetype k = infoKeys.indexOf(key); k >= 0) {
            auto &slot = config.info[static_cast<std::size_t>(k)];
            if (value == "none") {
                slot.reset();
            } else if (const auto v = number(value)) {
                slot = static_cast<float>(*v);
            } else {
                return fail(key + " must be a number or none");
            }
        } else if (key == "supply") {
            const auto v = number(value);
            if (!v)
                return fail("supply must be a number");
            config.supply = static_cast<float>(*v);
        } else if (key == "state") {
            if (value == "continue")
                config.paused = false;
            else if (value == "pause")
                config.paused = true;
            else if (value == "none")
                config.paused.reset();
            else
                return fail("state must be continue, pause or none");
        } else if (key == "socket1" || key == "socket2") {
            const auto v = integer(value, -128, 127);
            if (!v)
                return fail(key + " must be -128 to 127");
            config.sockets[key == "socket1" ? 0 : 1] = static_cast<int>(*v);
        } else if (key == "ccm-version") {
            const auto v = integer(value, 0, 0xFFFFFFFFLL);
            // "-0" converts to 0 and passes the range, so the sign is tested apart.
            if (!v || value.startsWith('-'))
                return fail("ccm-version must be 0 to 4294967295");
            config.ccmVersion = static_cast<quint32>(*v);
        } else {
            return fail(
                "unknown key '" + key +
                "' (vmax, vmin, imax, imin, vout, iout, supply, state, socket1, socket2, ccm-version)");
        }
    }
    return config;
}
