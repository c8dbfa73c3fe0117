#include "core/calibration.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

namespace {

constexpr std::array<float, 4> kSteps = {0.0001f, 0.001f, 0.01f, 0.1f};
constexpr std::array<float, 3> kModelMillivolts = {50.0f, 40.0f, 25.0f};

// An index outside the table, including the -1 of an empty combo, gives 0. The callers read that 0
// as "nothing selected", so no table may hold a real entry of 0.
template <std::size_t N> float pick(const std::array<float, N> &table, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)] : 0.0f;
}

// A single-precision value, or nothing beyond the float range: a factor
// that overflowed would be sent as nonsense, so it is refused instead.
std::optional<float> finite(double value) {
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

// The edit box's number as the single-precision value the BMC works with.
std::optional<float> single(std::string_view text) {
    // The syntax check must come first: readDecimalDouble would read "12abc" as 12 and "abc" as 0
    // without any sign of failure.
    if (!isDecimalNumber(text))
        return std::nullopt;
    return finite(readDecimalDouble(text));
}

} // namespace

float calibrationStep(int index) {
    return pick(kSteps, index);
}

float sensorModelMillivolts(int index) {
    return pick(kModelMillivolts, index);
}

std::optional<float> dividerFactor(std::string_view extension, std::string_view ra, std::string_view rb) {
    const std::optional<float> e = single(extension);
    const std::optional<float> a = single(ra);
    const std::optional<float> b = single(rb);
    if (!e || !a || !b)
        return std::nullopt;
    // Rb is the divisor below, so it has to be above zero, while the other two may be zero.
    if (!realGe(*e, 0) || !realGe(*a, 0) || !realGt(*b, 0))
        return std::nullopt;
    // The sum is formed in double, so three large singles cannot overflow on the way. With E = 0,
    // Ra = 9 and Rb = 1 the ratio is 10, and 10 * 5 / 65535 gives about 0.000763.
    const double sum = static_cast<double>(*e) + static_cast<double>(*a) + static_cast<double>(*b);
    return finite(sum / static_cast<double>(*b) * 5.0 / 65535.0);
}

std::optional<float> sensorFactor(std::string_view ampsPerMillivolt, int modelIndex) {
    const float m = sensorModelMillivolts(modelIndex);
    const std::optional<float> k = single(ampsPerMillivolt);
    if (!k || m == 0.0f)
        return std::nullopt;
    // An input of 2 with the first model (50 mV) gives 2 * 50 / 32767, about 0.00305. A negative
    // input gives a negative factor.
    return finite(static_cast<double>(*k) * static_cast<double>(m) / 32767.0);
}

std::optional<float> stepFactor(int stepIndex, bool increase) {
    const float s = calibrationStep(stepIndex);
    // Comparing with exactly 0 works because pick returns the literal 0 for a bad index.
    if (s == 0.0f)
        return std::nullopt;
    const double one = 1.0;
    // Index 2 gives 1.01 up or 0.99 down. The largest step is 0.1, so the result stays near 1 and
    // needs no range check.
    return static_cast<float>(increase ? one + static_cast<double>(s) : one - static_cast<double>(s));
}

std::string factorText(float f) {
    // Fixed notation, shortest digits that round-trip; never locale-dependent.
    char buf[128];
    // In fixed notation the largest float takes 39 digits and the smallest about as many zeros
    // after the point, so 128 bytes are enough and the error code is not looked at.
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

Words factorRequest(std::string_view subCode, float factor) {
    Words w = requestWords(subCode, {}, {});
    // A factor of 1.0 becomes the text "1" and then "3F800000".
    w.d2 = floatToHex8(factorText(factor));
    return w;
}

Words automaticZeroRequest() {
    return requestWords("00", {}, {});
}

std::optional<Words> manualZeroRequest(std::string_view text) {
    const std::optional<double> value = acceptByRule(ParamRule::Number20000To40000, text);
    // Encoding is tried only on a value the rule accepted, and it can still refuse; either failure
    // ends in no request.
    const std::optional<std::string> hex = value ? encodeNumber(ParamCodec::U16, text, *value) : std::nullopt;
    if (!hex)
        return std::nullopt;
    return requestWords("01", {1, 3, 4}, *hex);
}

std::optional<ParamReading> rangeReading(std::string_view d1, std::string_view) {
    return ParamReading::ofNumber(hexToFloat(wordChars(d1, 1, 8)));
}

std::optional<ParamReading> zeroReading(std::string_view d1, std::string_view) {
    return ParamReading::ofNumber(static_cast<double>(hexToUnsigned(wordChars(d1, 1, 4))));
}

bool isCalibrationAcknowledged(std::string_view d1) {
    return isAcknowledged(d1, {});
}

InputForm extensionResistorForm() {
    return {.low = 0,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = false,
            .range = "\u2265 0",
            .chinese = "请输入不小于 0 的数",
            .english = "enter a number of at least 0"};
}

// One form serves both boxes, so its lower bound is the looser one of Ra. dividerFactor enforces
// the stricter rule for Rb.
InputForm builtInResistorForm() {
    return {.low = 0,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = false,
            .range = "\u2265 0",
            .chinese = "请输入内置电阻：Ra 不小于 0，Rb 大于 0",
            .english = "enter the built-in resistors: Ra of at least 0, Rb greater than 0"};
}

InputForm sensorOutputForm() {
    return {.low = std::nullopt,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = false,
            .range = "\u00b1 0.0",
            .chinese = "请输入一个数",
            .english = "enter a number"};
}

InputForm manualZeroForm() {
    // The same rule and codec as in manualZeroRequest, so the hint and the check stay in step.
    return describeInput(ParamRule::Number20000To40000, ParamCodec::U16);
}

} // namespace core
