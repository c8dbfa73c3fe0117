/*
 * Turns the hex data words of the running-information replies into numbers, and those numbers into
 * label texts. The decoders cut a word with field or read it whole with floatWord; both go through
 * usable first, so a malformed word is emptied before the codecs see it. Rounding to a set count
 * of decimals sits in formatFixed, while scaleCurrent and scalePower pick the exponent that
 * withUnit turns into a prefix. The functions keep no state between calls, so their order does not
 * matter.
 */
#include "core/running_info_decode.h"

#include "core/codecs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace core {

namespace {

double powerOfTen(int n) {
    double p = 1.0;
    for (int i = 0; i < n; ++i)
        p *= 10.0;
    return p;
}

// Plain digits without an exponent and without the half-up rule of formatFixed. The largest double
// has 309 digits before its point, so 400 characters leave about 90 for sign, point and decimals.
std::string fixed(double value, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // Too long for the buffer (huge values with many decimals): say so rather
    // than hand out what the buffer happened to hold.
    if (res.ec != std::errc())
        return value < 0 ? "-Inf" : "Inf";
    return std::string(buf, res.ptr);
}

// Two's complement by hand: 0xF6 has bit 7 set, its low seven bits are 118, and 128 - 118 gives
// -10. With bit 7 clear the value is returned whole, so only inputs up to 0xFF stay within a
// byte's range.
int signedByte(std::uint64_t a) {
    if (a & 0x80u)
        return -static_cast<int>(128 - (a & 0x7Fu));
    return static_cast<int>(a);
}

// A word the codecs cannot read as a whole (too long, not hex) reads 0 in
// every field, as it would in one piece.
std::string_view usable(std::string_view word) {
    if (word.size() > 8)
        return {};
    for (char c : word) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return {};
    }
    return word;
}

// The whole word is checked before it is cut, so one bad character anywhere empties the fields in
// front of it too.
std::uint64_t field(std::string_view word, std::size_t from, std::size_t to) {
    return hexToUnsigned(wordChars(usable(word), from, to));
}

float floatWord(std::string_view word) {
    return hexToFloat(usable(word));
}

} // namespace

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    if (decimals < 0)
        decimals = 0;
    if (value == 0.0)
        return fixed(value, decimals); // keeps the sign of a negative zero
    // From here on a double has at most about three decimal places left, and 13 significant digits
    // would no longer hold the whole part.
    if (std::fabs(value) >= 1e13)
        return fixed(value, decimals);
    // Half away from zero; the 1e-12 lifts values a hair below a half.
    const double scale = powerOfTen(decimals);
    // Works on the magnitude, so that negative values round away from zero as well. 1.005 with two
    // decimals scales to 100.49999999999999; the small addition takes it past 100.5, and the
    // result is 1.01.
    const double scaled = std::fabs(value) * scale + 1e-12;
    double whole = std::floor(scaled);
    if (scaled - whole >= 0.5)
        whole += 1.0;
    double rounded = whole / scale;
    // signbit rather than a comparison with the value: -0.04 with one decimal rounds to zero,
    // keeps its sign and is written "-0.0".
    if (std::signbit(value))
        rounded = -rounded;

    // At most 13 significant digits, as formatValue3 writes.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::general, 13);
    if (res.ec != std::errc())
        return fixed(rounded, decimals);
    std::string out(buf, res.ptr);
    // The general format turns to an exponent for very small results such as 0.00001; a label
    // needs plain digits.
    if (out.find('e') != std::string::npos)
        return fixed(rounded, decimals);
    const std::size_t point = out.find('.');
    int have = 0;
    if (point == std::string::npos) {
        if (decimals > 0)
            out += '.';
    } else {
        have = static_cast<int>(out.size() - point - 1);
    }
    // The general format drops trailing zeros, so they are put back here: 12.5 with three decimals
    // comes as "12.5" and leaves as "12.500".
    for (; have < decimals; ++have)
        out += '0';
    return out;
}

// The magnitude decides, so -1500 A becomes "-1.500" with exponent 3. NaN and infinities stay
// unscaled with exponent 0.
ScaledNumber scaleCurrent(double amperes) {
    if (std::isfinite(amperes) && realGe(std::fabs(amperes), 1000.0))
        return {formatFixed(amperes / 1000.0, 3), 3};
    return {formatFixed(amperes, 3), 0};
}

// The steps must be tested upwards, since each test relies on the smaller ranges having been ruled
// out: 2500000 W fails the first two and ends as "2.500" with exponent 6.
ScaledNumber scalePower(double watts) {
    const double a = std::fabs(watts);
    if (!std::isfinite(watts) || !realGe(a, 1e3))
        return {formatFixed(watts, 3), 0};
    if (!realGe(a, 1e6))
        return {formatFixed(watts / 1e3, 3), 3};
    if (!realGe(a, 1e9))
        return {formatFixed(watts / 1e6, 3), 6};
    return {formatFixed(watts / 1e9, 3), 9};
}

// Moves the point within the text instead of multiplying, so no digit is rounded a second time.
// "2.500" with exponent 6 gives the digits "2500" and a whole part of 1 + 6 = 7 places, filled up
// with zeros to "2500000".
std::string inBaseUnit(const ScaledNumber &n) {
    if (n.exponent == 0)
        return n.number;
    std::string_view text = n.number;
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return n.number; // NaN, Inf
    const std::size_t point = text.find('.');
    std::string digits(text.substr(0, point));
    std::size_t whole = digits.size();
    if (point != std::string_view::npos)
        digits += text.substr(point + 1);
    whole += static_cast<std::size_t>(n.exponent);
    if (digits.size() < whole)
        digits.append(whole - digits.size(), '0');
    std::string out = digits.substr(0, whole);
    // "0.500" with exponent 3 gives "0500", which must lose its leading zero. If there are only
    // zeros the search finds nothing, and the minimum keeps the last one.
    const std::size_t firstDigit = std::min(out.find_first_not_of('0'), out.size() - 1);
    out.erase(0, firstDigit);
    if (digits.size() > whole)
        out += "." + digits.substr(whole);
    return sign + out;
}

namespace {

std::string_view prefix(int exponent) {
    switch (exponent) {
    case 3:
        return "k";
    case 6:
        return "M";
    case 9:
        return "G";
    default:
        return "";
    }
}

std::string withUnit(const ScaledNumber &n, std::string_view unit) {
    return n.number + std::string(prefix(n.exponent)) + std::string(unit);
}

} // namespace

std::string formatCurrent(double amperes) {
    return withUnit(scaleCurrent(amperes), "A");
}

std::string formatPower(double watts) {
    return withUnit(scalePower(watts), "W");
}

std::string packVoltageNumber(double volts) {
    return formatFixed(volts, 1);
}

std::string stateOfChargeNumber(double percent) {
    return formatFixed(percent, 1);
}

std::string cellExtremeNumber(double volts) {
    return formatValue3(volts);
}

std::string packVoltageText(double volts) {
    return packVoltageNumber(volts) + "V";
}

std::string stateOfChargeText(double percent) {
    return stateOfChargeNumber(percent) + "%";
}

std::string cellExtremeText(double volts) {
    return cellExtremeNumber(volts) + "V";
}

std::string liveVoltageText(double volts) {
    return formatFixed(volts, 5) + "V";
}

std::string liveCurrentText(double amperes) {
    return formatFixed(amperes, 5) + "A";
}

std::string hexToSignedByteText(std::string_view hex) {
    return std::to_string(hexToSignedByte(hex));
}

int hexToSignedByte(std::string_view hex) {
    return signedByte(hexToUnsigned(hex));
}

// The end may lie past the word, because substr stops there: characters 2 to 6 of "ABC" are "BC".
// The start is checked first, as substr throws when it begins beyond the end.
std::string_view wordChars(std::string_view word, std::size_t from, std::size_t to) {
    if (from < 1 || from > word.size() || to < from)
        return {};
    return word.substr(from - 1, to - from + 1);
}

AbilityReading decodeAbility(std::string_view d1, std::string_view d2) {
    AbilityReading r;
    r.current = floatWord(d1);
    r.voltage = floatWord(d2);
    r.power = r.current * r.voltage;
    return r;
}

// The power comes from the unrounded voltage, so it can differ slightly from what the printed
// voltage would give.
std::string abilityPowerText(const AbilityReading &r) {
    return "x" + packVoltageText(r.voltage) + "=" + formatPower(r.power);
}

PackReading decodePack(std::string_view d1, std::string_view d2) {
    PackReading r;
    r.voltage = floatWord(d2);
    r.current = floatWord(d1);
    r.power = r.current * r.voltage;
    return r;
}

// The first four digits of d1 pack two things: "83E8" has bit 15 set, so the relay is closed, and
// its low ten bits are 1000, which is 100.0 %. Bits 10 to 14 are ignored. Cell voltages are in
// millivolts, so "0CE4" is 3.300 V.
StateOfChargeReading decodeStateOfCharge(std::string_view d1, std::string_view d2) {
    StateOfChargeReading r;
    const std::uint64_t w = field(d1, 1, 4);
    r.relayClosed = (w & 0x8000u) != 0;
    r.stateOfCharge = static_cast<double>(w & 1023u) / 10.0;
    // Up to 102.3 %: the bar stops at its end, the text tells the rest.
    const int position = static_cast<int>(std::trunc(r.stateOfCharge));
    r.barPosition = position > kStateOfChargeBarMaximum ? kStateOfChargeBarMaximum : position;

    r.highestCellVoltage = static_cast<double>(field(d1, 5, 8)) / 1000.0;
    r.lowestCellVoltage = static_cast<double>(field(d2, 1, 4)) / 1000.0;

    r.highestCellTemperature = signedByte(field(d2, 5, 6));
    r.lowestCellTemperature = signedByte(field(d2, 7, 8));
    return r;
}

// Code 55 is (55 + 65) / 10 = 12.0 V. The limits themselves are still written as numbers: code 15
// gives "8.0" and code 235 gives "30.0".
std::string supplyVoltageNumber(std::uint64_t code) {
    const double v = (static_cast<double>(code) + 65.0) / 10.0;
    if (!realGe(v, 8.0))
        return "<8";
    if (realGt(v, 30.0))
        return ">30";
    return formatFixed(v, 1);
}

std::string supplyVoltageText(std::uint64_t code) {
    return supplyVoltageNumber(code) + "V";
}

// Bit 14 says that there is an estimate, bit 15 chooses charging over discharging, and the low 14
// bits are minutes. 0xC05A is charging with 90 minutes, written as 1 hour and 30 minutes; exactly
// 60 stays "60".
std::string timeEstimateText(std::uint64_t word, bool chinese) {
    if (!(word & 0x4000u))
        return "****";
    const std::uint64_t m = word & 0x3FFFu;
    std::string x;
    if (m <= 60)
        x = std::to_string(m);
    else
        x = std::to_string(m / 60) + (chinese ? "小时" : " hours ") + std::to_string(m % 60);
    if (word & 0x8000u)
        return chinese ? "预计充电需要时间" + x + "分钟" : "Estimated charging time " + x + " minutes";
    return chinese ? "预计放电可持续时间" + x + "分钟" : "Estimated duration of discharge " + x + " minutes";
}

AlarmsReading decodeAlarms(std::string_view d1, std::string_view d2) {
    AlarmsReading r;
    const std::uint64_t f = field(d1, 1, 2);
    const std::uint64_t g = field(d1, 3, 4);
    r.faultByte = static_cast<std::uint8_t>(f);
    r.warningByte = static_cast<std::uint8_t>(g);
    for (std::size_t n = 0; n < 8; ++n) {
        // Bit n goes to element n, counted from the lowest bit: a fault byte of "05" sets elements
        // 0 and 2.
        r.faults[n] = (f >> n) & 1u;
        r.warnings[n] = (g >> n) & 1u;
    }
    r.bmcTemperature = signedByte(field(d1, 5, 6));
    r.highestBicTemperature = signedByte(field(d1, 7, 8));
    r.lowestBicTemperature = signedByte(field(d2, 1, 2));
    const std::uint64_t t = field(d2, 3, 6);
    // Filled in even when bit 14 of the word is clear, so a reader must check timeEstimateWord
    // before relying on the minutes.
    r.estimateMinutes = static_cast<int>(t & 0x3FFFu);
    r.timeEstimateWord = t;
    r.supplyCode = field(d2, 7, 8);
    return r;
}

} // namespace core
