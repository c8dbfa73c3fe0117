#include "core/param_codec.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace core {

namespace {

std::optional<double> integer(std::string_view text, bool allowSign) {
    if (allowSign ? !isSignedInteger(text) : !isUnsignedInteger(text))
        return std::nullopt;
    // Digits only: saturate far outside every field instead of wrapping.
    double v = 0;
    // The sign is only noted here and applied after the loop, so saturation works on the
    // magnitude. Twenty nines end as 1e18, which the integer fields of encodeNumber then refuse.
    bool negative = false;
    for (char c : text) {
        if (c == '-')
            negative = true;
        else
            v = std::min(v * 10 + (c - '0'), 1e18);
    }
    return negative ? -v : v;
}

std::optional<double> decimal(std::string_view text) {
    if (!isDecimalNumber(text))
        return std::nullopt;
    return readDecimalDouble(text);
}

// The whole text, blanks around it allowed, as a number; anything else is 0.
double wholeNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    const std::string s(text);
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "30000V" leaves end short of the text
    // and gives 0. The finite check catches overflow such as "1e999".
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return 0;
    // strtod also reads hexadecimal, so without this "0x6000" would pass as 24576. An exponent
    // stays allowed: "2.5e4" is 25000.
    for (char c : s) {
        if (c == 'x' || c == 'X' || c == 'n' || c == 'N' || c == 'i' || c == 'I')
            return 0;
    }
    return v;
}

bool within(double v, double lo, double hi) {
    return realGe(v, lo) && realGe(hi, v);
}

} // namespace

// Returns the number the text stands for, or nothing when the rule refuses it. Only the rule is
// checked here; whether the number fits its field is left to encodeNumber, so IntAtLeast0 accepts
// 70000 although a U16 field cannot hold it.
std::optional<double> acceptByRule(ParamRule rule, std::string_view text) {
    std::optional<double> v;
    switch (rule) {
    case ParamRule::IntAtLeast1:
        v = integer(text, true);
        return v && *v >= 1 ? v : std::nullopt;
    case ParamRule::IntMinus100To120:
        v = integer(text, true);
        return v && *v >= -100 && *v <= 120 ? v : std::nullopt;
    case ParamRule::IntAtLeast0:
        v = integer(text, true);
        return v && *v >= 0 ? v : std::nullopt;
    case ParamRule::DigitsMax100:
        v = integer(text, false);
        return v && *v <= 100 ? v : std::nullopt;
    case ParamRule::DigitsMax95:
        v = integer(text, false);
        return v && *v <= 95 ? v : std::nullopt;
    case ParamRule::PositiveDecimal:
        v = decimal(text);
        // The comparison is made after narrowing to single precision, so a tiny value that becomes
        // 0 as a float is refused.
        return v && static_cast<double>(static_cast<float>(*v)) > 0.0000001 ? v : std::nullopt;
    case ParamRule::Decimal01To400:
        v = decimal(text);
        return v && within(*v, 0.1, 400) ? v : std::nullopt;
    case ParamRule::Number20000To40000: {
        const double n = wholeNumber(text);
        return within(n, 20000, 40000) ? std::optional<double>(n) : std::nullopt;
    }
    case ParamRule::ItemSelected:
        return std::nullopt; // combo boxes are checked by their row
    }
    return std::nullopt;
}

// The integer codecs send `accepted` without its fraction, while Float encodes from `text` itself,
// so both must describe the same input. Range checks come before the casts, because converting an
// out-of-range double to int32 is undefined.
std::optional<std::string> encodeNumber(ParamCodec codec, std::string_view text, double accepted) {
    const double whole = std::trunc(accepted);
    switch (codec) {
    case ParamCodec::U16:
        if (whole < 0 || whole > 65535)
            return std::nullopt;
        return toHex4(static_cast<std::int32_t>(whole));
    case ParamCodec::S8:
        if (whole < -128 || whole > 127)
            return std::nullopt;
        return toHex2(static_cast<std::int32_t>(whole));
    case ParamCodec::U8:
        if (whole < 0 || whole > 255)
            return std::nullopt;
        return toHex2(static_cast<std::int32_t>(whole));
    case ParamCodec::Float: {
        // A value beyond single precision would go out as infinity.
        const std::string hex = floatToHex8(text);
        if (!std::isfinite(hexToFloat(hex)))
            return std::nullopt;
        return hex;
    }
    case ParamCodec::Index:
    case ParamCodec::Raw:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// An empty limit means unbounded on that side. `lowExcluded` marks a low that is itself refused,
// and `whole` that the rule takes integers only.
struct Bounds {
    std::optional<double> low, high;
    bool lowExcluded = false;
    bool whole = false;
};

Bounds ruleBounds(ParamRule rule) {
    switch (rule) {
    case ParamRule::IntAtLeast1:
        return {1, std::nullopt, false, true};
    case ParamRule::IntMinus100To120:
        return {-100, 120, false, true};
    case ParamRule::IntAtLeast0:
        return {0, std::nullopt, false, true};
    case ParamRule::DigitsMax100:
        return {0, 100, false, true};
    case ParamRule::DigitsMax95:
        return {0, 95, false, true};
    case ParamRule::PositiveDecimal:
        return {0, std::nullopt, true, false};
    case ParamRule::Decimal01To400:
        return {0.1, 400, false, false};
    case ParamRule::Number20000To40000:
        // Not marked whole, because this rule accepts a fraction even when an integer field later
        // drops it.
        return {20000, 40000, false, false};
    case ParamRule::ItemSelected:
        return {};
    }
    return {};
}

// The field's own limits; a float field takes any finite single.
Bounds codecBounds(ParamCodec codec) {
    switch (codec) {
    case ParamCodec::U16:
        return {0, 65535, false, true};
    case ParamCodec::S8:
        return {-128, 127, false, true};
    case ParamCodec::U8:
        return {0, 255, false, true};
    case ParamCodec::Float:
    case ParamCodec::Index:
    case ParamCodec::Raw:
        return {};
    }
    return {};
}

// The higher of two lows or the lower of two highs; a missing limit gives way to the other one.
std::optional<double> tighter(std::optional<double> a, std::optional<double> b, bool low) {
    if (!a)
        return b;
    if (!b)
        return a;
    return low ? std::max(*a, *b) : std::min(*a, *b);
}

std::string numberText(double v) {
    char buf[32];
    // %g keeps six significant digits, enough for 65535; a limit of seven digits could be rounded
    // or shown with an exponent.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

} // namespace

// The shown range is the overlap of rule and field: IntAtLeast1 in a U16 field reads 1 to 65535,
// while PositiveDecimal in a Float field has no high and reads "> 0".
InputForm describeInput(ParamRule rule, ParamCodec codec) {
    const Bounds r = ruleBounds(rule);
    const Bounds c = codecBounds(codec);
    InputForm f;
    f.low = tighter(r.low, c.low, true);
    f.high = tighter(r.high, c.high, false);
    // The exclusion belongs to the rule's low, so it is dropped when the field's higher low
    // replaces it.
    f.lowExcluded = r.lowExcluded && f.low == r.low;
    // A whole-number field sends the integer part of what the rule accepts.
    f.whole = r.whole;
    if (rule == ParamRule::ItemSelected) {
        f.low = f.high = std::nullopt;
        f.chinese = "请选择一项";
        f.english = "select an item";
        return f;
    }
    const std::string zhKind = f.whole ? "整数" : "数";
    const std::string enKind = f.whole ? "a whole number" : "a number";
    if (f.low && f.high) {
        const std::string lo = numberText(*f.low), hi = numberText(*f.high);
        f.range = lo + " \u2013 " + hi;
        f.chinese = "请输入 " + lo + " 到 " + hi + " 之间的" + zhKind;
        f.english = "enter " + enKind + " from " + lo + " to " + hi;
    } else if (f.low) {
        const std::string lo = numberText(*f.low);
        f.range = (f.lowExcluded ? "> " : "\u2265 ") + lo;
        f.chinese = "请输入" + std::string(f.lowExcluded ? "大于 " : "不小于 ") + lo + " 的" + zhKind;
        f.english = "enter " + enKind + (f.lowExcluded ? " greater than " : " of at least ") + lo;
    } else {
        f.chinese = "请输入一个" + zhKind;
        f.english = "enter " + enKind;
    }
    return f;
}

// Typing "25000.7" under Number20000To40000 for a U16 field is accepted as 25000.7, cut to 25000
// and sent as 61A8.
std::optional<std::string> encodeInput(ParamRule rule, ParamCodec codec, std::string_view text) {
    const std::optional<double> accepted = acceptByRule(rule, text);
    return accepted ? encodeNumber(codec, text, *accepted) : std::nullopt;
}

// The sub-code goes to the start of d1 first, so a value slot overlapping it in d1 wins.
Words requestWords(std::string_view subCode, const WordSlot &slot, std::string_view value) {
    Words w;
    if (!subCode.empty())
        w.d1.replace(0, subCode.size(), subCode);
    std::string &word = slot.word == 2 ? w.d2 : w.d1;
    // Slot positions count from 1. A value that would run past the end of the word is not written,
    // which keeps the word's length; the value's own size decides this, not slot.length.
    if (slot.first >= 1 && slot.first - 1 + value.size() <= word.size())
        word.replace(slot.first - 1, value.size(), value);
    return w;
}

std::string slotChars(const WordSlot &slot, std::string_view d1, std::string_view d2) {
    // Both ends are inclusive: first 5 with length 4 takes characters 5 to 8.
    return std::string(wordChars(slot.word == 2 ? d2 : d1, slot.first, slot.first + slot.length - 1));
}

bool isAcknowledged(std::string_view d1, std::string_view subCode) {
    const std::string expected = std::string(subCode) + "AA";
    // substr shortens to what d1 holds, so a reply that is too short compares unequal; characters
    // after the "AA" are ignored.
    return d1.substr(0, expected.size()) == expected;
}

} // namespace core
