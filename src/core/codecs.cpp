/*
 * Converts between numbers, decimal text and fixed-width hex without depending on the process
 * locale. The decimal readers are lenient: they take the leading numeric part and give 0 when
 * there is none, so a caller that must refuse bad text runs one of the is... checks first. Floats
 * travel as their bit pattern: text to double, double to single, then eight hex digits, and
 * hexToFloat goes the other way. The functions share no changing state.
 */
#include "core/codecs.h"

#include <algorithm>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace core {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills from the right, so short values keep their leading zeros and digits beyond the width are
// dropped: 0x1A5 at width 2 gives "A5".
std::string hexDigits(std::uint32_t value, int width) {
    std::string out(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHexDigits[value & 0xFu];
        value >>= 4;
    }
    return out;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The blanks strtol/strtod skip in the "C" locale.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return i;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Decimal order of magnitude of a digit string (mantissa digits with an
// optional '.', then a decimal exponent), used only to tell overflow from
// underflow when the reading is out of double range.
bool magnitudeAboveOne(std::string_view mantissa, long long exponent) {
    // The power of ten of the first non-zero digit: "123" gives 2, "0.001" gives -3. Zeros before
    // that digit count only after the point, digits behind it only before the point.
    long long order = 0;
    bool seenPoint = false;
    bool seenNonZero = false;
    for (char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenNonZero) {
            if (c == '0') {
                if (seenPoint) {
                    --order;
                }
                continue;
            }
            seenNonZero = true;
            if (seenPoint) {
                --order;
            }
            continue;
        }
        if (!seenPoint) {
            ++order;
        }
    }
    // Called only for readings outside the double range, where the sum is far from 0 on one side
    // or the other, so the exact boundary does not matter. "123" with exponent 400 gives 402 and
    // means overflow.
    return order + exponent > 0;
}

// Round a double to single precision as IEEE does, without the undefined
// behaviour of a C++ conversion from a value beyond the float range.
float toSingle(double d) {
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // Halfway between FLT_MAX and 2^128: from here on the nearest is infinity.
    constexpr double kOverflowEdge = 0x1.ffffffp127;
    if (std::isnan(d)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // Working on the magnitude lets one set of limits serve both signs; the sign is put back at
    // the end, which also keeps -0.0.
    const double mag = std::fabs(d);
    float result;
    if (mag >= kOverflowEdge) {
        result = std::numeric_limits<float>::infinity();
    } else if (mag > kFloatMax) {
        // Between the largest float and the edge the nearest single is still the largest float,
        // but a plain cast of such a value would be out of range.
        result = std::numeric_limits<float>::max();
    } else {
        result = static_cast<float>(mag);
    }
    return std::signbit(d) ? -result : result;
}

} // namespace

std::string toHex2(std::int32_t value) {
    // The low eight bits in two's complement: -1 gives "FF" and 256 gives "00".
    return hexDigits(static_cast<std::uint32_t>(value), 2);
}

std::string toHex4(std::int32_t value) {
    return hexDigits(static_cast<std::uint32_t>(value), 4);
}

std::string toHex8(std::string_view text) {
    // Through the wrapping reader, "-1" and "4294967295" both give "FFFFFFFF".
    return hexDigits(static_cast<std::uint32_t>(readDecimalInt32(text)), 8);
}

std::string floatToHex8(std::string_view text) {
    // "1.5" gives "3FC00000". Text with no leading number is sent as zero bits rather than
    // refused.
    return hexDigits(std::bit_cast<std::uint32_t>(toSingle(readDecimalDouble(text))), 8);
}

std::int32_t readDecimalInt32(std::string_view text) {
    std::size_t i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic: digits past the 32-bit range wrap instead of overflowing.
    std::uint32_t acc = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        acc = acc * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) {
        // Negating while still unsigned makes "-2147483648" come out right, where negating a
        // signed value would overflow.
        acc = 0u - acc;
    }
    return static_cast<std::int32_t>(acc);
}

double readDecimalDouble(std::string_view text) {
    std::size_t i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Only plain decimal notation is taken: no "inf", "nan" or hex floats.
    const std::size_t start = i;
    // Digits on both sides of the point share one count, so ".5" and "5." are read while a lone
    // "." is not a number.
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    const std::string_view mantissa = text.substr(start, i - start);
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            expNegative = text[j] == '-';
            ++j;
        }
        // The exponent counts only if a digit follows. In "5e" or "5e+" i stays on the "e", and
        // the reading is 5.
        if (j < text.size() && isDigit(text[j])) {
            for (; j < text.size() && isDigit(text[j]); ++j) {
                // Saturate: anything this large is out of range anyway.
                if (exponent < 1000000000LL) {
                    exponent = exponent * 10 + (text[j] - '0');
                }
            }
            if (expNegative) {
                exponent = -exponent;
            }
            i = j;
        }
    }
    // The sign is left out because from_chars does not accept a leading "+"; it is applied on
    // return.
    const std::string_view number = text.substr(start, i - start);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    // from_chars leaves value untouched when the result is out of range and does not say in which
    // direction, so infinity or 0 is chosen here.
    if (ec == std::errc::result_out_of_range) {
        value = magnitudeAboveOne(mantissa, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

std::uint64_t hexToUnsigned(std::string_view text) {
    // More than eight digits, a bad character and empty text all give 0, the same as a real zero.
    // Where the difference matters, check the text with isHex8 first.
    if (text.size() > 8) {
        return 0;
    }
    std::uint64_t acc = 0;
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0) {
            return 0;
        }
        acc = acc * 16u + static_cast<std::uint64_t>(v);
    }
    return acc;
}

float hexToFloat(std::string_view text) {
    // Reinterprets the bits instead of converting the number: "BF800000" is -1.0.
    return std::bit_cast<float>(static_cast<std::uint32_t>(hexToUnsigned(text) & 0xFFFFFFFFu));
}

std::string formatValue3(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Inf" : "Inf";
    }
    // Zero is answered here with its sign kept.
    if (value == 0.0) {
        return std::signbit(value) ? "-0.000" : "0.000";
    }
    // to_chars, not printf: the process locale may use a decimal comma.
    char buf[400];
    if (std::fabs(value) >= 1e13) {
        // Thirteen digits no longer hold the integer part (and x1000 may
        // overflow): write it in full.
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
        return std::string(buf, res.ptr);
    }
    // Half away from zero; the 1e-12 lifts values a hair below a half.
    const double scaled = std::fabs(value) * 1000.0 + 1e-12;
    double whole = std::floor(scaled);
    if (scaled - whole >= 0.5) {
        whole += 1.0;
    }
    double rounded = whole / 1000.0;
    // A small negative such as -0.0001 rounds to zero but keeps its sign and prints "-0.000".
    if (std::signbit(value)) {
        rounded = -rounded;
    }

    // Thirteen significant digits hide the binary error left by dividing by 1000. This format also
    // drops trailing zeros, so they are added again below: 2.5 gives "2.5" and then "2.500".
    auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::general, 13);
    std::string out(buf, res.ptr);
    if (out.find('e') != std::string::npos) {
        // Just below 1e13 thirteen digits round up into exponent form.
        res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 3);
        return std::string(buf, res.ptr);
    }
    const std::size_t point = out.find('.');
    std::size_t decimals = 0;
    // A whole number comes without a point: "5" becomes "5." and then gets three zeros.
    if (point == std::string::npos) {
        out += '.';
    } else {
        decimals = out.size() - point - 1;
    }
    for (; decimals < 3; ++decimals) {
        out += '0';
    }
    return out;
}

bool isPositiveInteger(std::string_view text) {
    // Empty text and "000" fail because no non-zero digit is seen, while "007" passes. The length
    // is not limited, so an accepted text may still wrap in readDecimalInt32.
    bool nonZero = false;
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
        nonZero = nonZero || c != '0';
    }
    return nonZero;
}

bool isUnsignedInteger(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

bool isSignedInteger(std::string_view text) {
    // One minus is taken off and the rest must be digits only, so "-", "--5" and "+5" fail while
    // "-0" passes.
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return isUnsignedInteger(text);
}

bool isDecimalNumber(std::string_view text) {
    // Stricter than readDecimalDouble: a plus sign, blanks and exponents are all refused.
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::size_t points = 0;
    std::size_t pointAt = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            ++points;
            pointAt = i;
        } else if (!isDigit(text[i])) {
            return false;
        }
    }
    if (points > 1) {
        return false;
    }
    if (points == 1) {
        // A point needs a digit on each side, so ".5" and "5." fail.
        return pointAt > 0 && pointAt + 1 < text.size() && isDigit(text[pointAt - 1]) &&
               isDigit(text[pointAt + 1]);
    }
    return true;
}

std::int64_t wholeInteger(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // Blanks come off both ends first because isDecimalNumber refuses them.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!isDecimalNumber(text))
        return 0;
    constexpr double kCap = 1e15;
    // Cuts toward zero: "2.7" gives 2 and "-2.7" gives -2.
    const double v = std::trunc(readDecimalDouble(text));
    // Converting a double beyond the 64-bit range is undefined, so the value is limited first. A
    // digit string long enough to read as infinity ends here too.
    if (v > kCap)
        return static_cast<std::int64_t>(kCap);
    if (v < -kCap)
        return -static_cast<std::int64_t>(kCap);
    return static_cast<std::int64_t>(v);
}

bool isHex8(std::string_view text) {
    // Exactly eight hex digits of either case, the full width that hexToUnsigned can read.
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

} // namespace core
