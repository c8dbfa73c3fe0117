/*
 * Turns typed texts into request words, and reply words back into text or a yes/no, keeping no
 * state between calls. The save and calibrate requests pass their texts through fieldValue first,
 * so a refused text yields no request at all. The copy and step helpers follow a separate,
 * narrower rule, the plausible REF range. Board digits such as target produces are appended to the
 * identifiers as given.
 */
#include "core/bic_calibration_codec.h"

#include "core/codecs.h"

#include <cmath>

namespace core::bical {

namespace {

// Digits only (the caller has checked); saturates instead of wrapping so
// that a long digit string is refused rather than read as a small value.
std::uint64_t saturatedDigits(std::string_view digits) {
    constexpr std::uint64_t kCap = 1'000'000'000'000ULL;
    std::uint64_t acc = 0;
    for (char c : digits) {
        acc = acc * 10u + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps acc at or below the cap before the next multiplication,
        // so 64 bits cannot overflow. The cap lies above any 32-bit limit, so a capped value is
        // refused by the callers.
        if (acc > kCap)
            return kCap;
    }
    return acc;
}

} // namespace

std::int64_t integerValue(std::string_view text) {
    return wholeInteger(text);
}

bool isPlausibleRef(std::int64_t millivolts) {
    return millivolts >= kRefLowest && millivolts <= kRefHighest;
}

std::string copiedRef(std::string_view shown) {
    if (!isPlausibleRef(integerValue(shown)))
        return std::to_string(kRefDefault);
    return std::string(shown);
}

std::string steppedRef(std::string_view typed, int step) {
    std::int64_t v = integerValue(typed);
    if (!isPlausibleRef(v))
        v = kRefDefault;
    // The result is not checked again: "2600" with step 1 gives "2601", and a second step up finds
    // that implausible and gives 2495 + 1 = "2496".
    return std::to_string(v + step);
}

std::optional<std::string> target(std::string_view currentBic) {
    if (!isSignedInteger(currentBic) || currentBic.front() == '-')
        return std::nullopt;
    const std::uint64_t n = saturatedDigits(currentBic);
    if (n > 0xFF)
        return std::nullopt;
    return toHex2(static_cast<std::int32_t>(n));
}

std::optional<std::uint32_t> positiveAtMost(std::string_view text, std::uint32_t max) {
    if (!isPositiveInteger(text))
        return std::nullopt;
    const std::uint64_t n = saturatedDigits(text);
    if (n > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::optional<std::uint32_t> fieldValue(Field field, std::string_view text) {
    return positiveAtMost(text, field == Field::Cell ? kMaxCell : kMaxMillivolts);
}

InputForm describeField(Field field) {
    const std::uint32_t high = field == Field::Cell ? kMaxCell : kMaxMillivolts;
    const std::string hi = std::to_string(high);
    return {.low = 1.0,
            .high = static_cast<double>(high),
            .lowExcluded = false,
            .whole = true,
            .range = "1 \u2013 " + hi,
            .chinese = "请输入 1 到 " + hi + " 之间的整数",
            .english = "enter a whole number from 1 to " + hi};
}

Request readRefRequest(std::string_view target) {
    return {"09A02C" + std::string(target), "FFFFFFFF"};
}

std::optional<Request> saveRefRequest(std::string_view target, std::string_view ref) {
    const auto mv = fieldValue(Field::Ref, ref);
    if (!mv)
        return std::nullopt;
    // The leading "00" marks a REF save; calibrateCellRequest uses the same identifier with "01".
    // A REF of 2400 gives d1 "000960FF".
    return Request{"09A02E" + std::string(target), "00" + toHex4(static_cast<std::int32_t>(*mv)) + "FF"};
}

std::optional<Request> calibrateCellRequest(std::string_view target, std::string_view cell,
                                            std::string_view millivolts) {
    const auto n = fieldValue(Field::Cell, cell);
    const auto mv = fieldValue(Field::Millivolts, millivolts);
    if (!n || !mv)
        return std::nullopt;
    // fieldValue has ruled out 0, so the subtraction cannot wrap. Cell 10 at 4096 mV gives d1
    // "01100009".
    return Request{"09A02E" + std::string(target),
                   "01" + toHex4(static_cast<std::int32_t>(*mv)) + toHex2(static_cast<std::int32_t>(*n - 1))};
}

std::string refReplyText(std::string_view d1) {
    return std::to_string(hexToUnsigned(d1.substr(0, 4)));
}

// A word shorter than two digits compares unequal, so it counts as not done.
bool isCalibrationDone(std::string_view d1) {
    return d1.substr(0, 2) == "AA";
}

} // namespace core::bical
