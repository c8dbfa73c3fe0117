// Value codecs and text validators shared by every part of the tool.
// Pure functions: unusable input gives 0, "00000000" or false, never an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Eight hex digits, either case: a data word as a user or a file may write it.
bool isHex8(std::string_view text);

std::string toHex2(std::int32_t value);
std::string toHex4(std::int32_t value);
// Decimal text (leading blanks, optional sign, stops at the first non-digit)
// to 8 upper-case hex digits of its 32-bit two's complement.
std::string toHex8(std::string_view text);
// Decimal text (fraction and exponent allowed) to the bit pattern of the
// nearest single-precision value.
std::string floatToHex8(std::string_view text);

std::uint64_t hexToUnsigned(std::string_view text);
float hexToFloat(std::string_view text);
std::string formatValue3(double value);

// The decimal reading used by toHex8 (32-bit wrap-around past the range).
std::int32_t readDecimalInt32(std::string_view text);
// The decimal reading used by floatToHex8; 0.0 when no number starts the text.
double readDecimalDouble(std::string_view text);

// The whole text (blanks around it allowed) as a decimal number truncated
// toward zero; a text that is not a number as a whole gives 0. Held within
// +-1e15 so that a long digit string stays far outside every range.
std::int64_t wholeInteger(std::string_view text);

bool isPositiveInteger(std::string_view text);
bool isSignedInteger(std::string_view text);
bool isUnsignedInteger(std::string_view text);
bool isDecimalNumber(std::string_view text);

// Real-number comparisons with the tool's tolerance of 1e-7.
constexpr double kTolerance = 1e-7;
constexpr bool realGe(double a, double b) {
    return a - b >= -kTolerance;
}
constexpr bool realGt(double a, double b) {
    return a - b > kTolerance;
}
constexpr bool realEq(double a, double b) {
    return a - b <= kTolerance && b - a <= kTolerance;
}

} // namespace core
