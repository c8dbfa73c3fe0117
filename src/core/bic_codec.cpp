/*
 * Builds the requests that read or write a BIC's settings, and decodes the replies. Typed text
 * passes a validator and a range before it becomes hex digits; channel choices become a mask in
 * which a set bit means not in use. A request carries a read or write prefix and an item code in
 * its first word, and the reply is recognised by the same six digits. The functions keep no state,
 * so the item codes and the echoes compared in decodeBicReply must be changed together.
 */
#include "core/bic_codec.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

#include <algorithm>
#include <cstdint>

namespace core {

namespace {

// Digits (after an optional '-') as a number, saturating far outside every
// field instead of wrapping.
std::int64_t readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::int64_t v = 0;
    // Expects digits only, which the validator must have checked. The cap keeps v * 10 within 64
    // bits however long the text is.
    for (char c : text)
        v = std::min<std::int64_t>(v * 10 + (c - '0'), 1'000'000'000);
    return negative ? -v : v;
}

struct FieldRule {
    bool (*validator)(std::string_view);
    std::int64_t low;
    std::int64_t high;
};

// Both limits are inclusive, and no upper limit exceeds 255, so an accepted value fits one byte.
FieldRule ruleOf(BicField field) {
    switch (field) {
    case BicField::InstalledBicCount:
        return {isSignedInteger, 1, 253};
    case BicField::ThermistorType:
        return {isSignedInteger, 0, 255};
    case BicField::Address:
        return {isPositiveInteger, 1, 255};
    case BicField::CellCount:
        return {isPositiveInteger, 1, 255};
    case BicField::TemperatureCount:
        return {isUnsignedInteger, 0, 255};
    }
    // An empty range, 1 to 0: a field outside the enum is refused whatever the text.
    return {isPositiveInteger, 1, 0};
}

} // namespace

const char *bicItemCode(BicItem item) {
    switch (item) {
    case BicItem::FirmwareVersion:
        return "0000";
    case BicItem::CellCount:
        return "0101";
    case BicItem::TemperatureCount:
        return "0102";
    case BicItem::TemperatureMask:
        return "0100";
    case BicItem::VoltageMask:
        return "0200";
    }
    return "FFFF";
}

namespace {

std::uint64_t hexChars(std::string_view word, std::size_t from, std::size_t to) {
    return hexToUnsigned(wordChars(word, from, to));
}

} // namespace

std::optional<std::string> encodeBicField(BicField field, std::string_view text) {
    const FieldRule r = ruleOf(field);
    if (!r.validator(text))
        return std::nullopt;
    const std::int64_t v = readInteger(text);
    if (v < r.low || v > r.high)
        return std::nullopt;
    return toHex2(static_cast<std::int32_t>(v));
}

// Typed addresses start at 1, so "00" cannot come from the text and stands only for no specified
// address.
std::optional<std::string> bicTarget(bool specified, std::string_view addressText) {
    if (!specified)
        return "00";
    return encodeBicField(BicField::Address, addressText);
}

// Reading the cell count from target "05" gives the id "09A02405" and the first word "000101FF". A
// write differs in its "01" prefix and in carrying its argument in the second word.
BicRequest bicReadRequest(BicItem item, std::string_view target) {
    return {"09A024" + std::string(target), std::string("00") + bicItemCode(item) + "FF", "FFFFFFFF"};
}

BicRequest bicWriteRequest(BicItem item, std::string_view target, std::string_view argument) {
    return {"09A024" + std::string(target), std::string("01") + bicItemCode(item) + "FF",
            std::string(argument)};
}

// Pads to the eight digits of a word, provided exactly two are passed in.
std::string byteArgument(std::string_view twoDigits) {
    return std::string(twoDigits) + "FFFFFF";
}

// For {true, false, true} only bit 1 is set, so the mask is 2. Entries past the mask's width are
// ignored, and missing ones leave their bit clear, which means in use.
unsigned buildChannelMask(MaskKind kind, const std::vector<bool> &inUse) {
    unsigned mask = 0;
    const std::size_t bits = static_cast<std::size_t>(maskBits(kind));
    for (std::size_t i = 0; i < bits && i < inUse.size(); ++i) {
        if (!inUse[i])
            mask |= 1u << i;
    }
    return mask;
}

std::string maskArgument(MaskKind kind, unsigned mask) {
    // Drops bits beyond the kind's width, so the argument names no channel that the mask does not
    // cover.
    const unsigned used = mask & ((1u << maskBits(kind)) - 1);
    if (kind == MaskKind::Voltage)
        return toHex4(static_cast<std::int32_t>(used)) + "FFFF";
    return toHex2(static_cast<std::int32_t>(used)) + "FFFFFF";
}

std::vector<bool> channelsAfterRead(MaskKind kind, std::string_view d2) {
    const bool voltage = kind == MaskKind::Voltage;
    const std::uint64_t mask = voltage ? hexChars(d2, 1, 4) : hexChars(d2, 1, 2);
    // Temperature reads also report the last channel, which has no bit.
    std::vector<bool> inUse(voltage ? kVoltageChannels - 1 : kTemperatureChannels, true);
    // Undoes buildChannelMask: every channel starts as in use and a set bit clears it.
    for (int k = 0; k < maskBits(kind); ++k) {
        if (mask & (1u << k))
            inUse[static_cast<std::size_t>(k)] = false;
    }
    return inUse;
}

// The status sits in digits 7 and 8, and without "AA" there the result stays as constructed, as it
// does for an unknown echo. Reads echo "00" first and bring a value or channel states; writes echo
// "01" and set just the target. The codes look alike: "000101" reads the cell count, while
// "010100" writes the temperature mask.
BicReply decodeBicReply(std::string_view d1, std::string_view d2) {
    BicReply r;
    if (wordChars(d1, 7, 8) != "AA")
        return r;
    const std::string_view echo = wordChars(d1, 1, 6);
    if (echo == "000000") {
        r.target = BicReplyTarget::FirmwareVersion;
        r.value = hexChars(d2, 1, 8);
    } else if (echo == "000101") {
        r.target = BicReplyTarget::CellCount;
        r.value = hexChars(d2, 1, 2);
    } else if (echo == "010101") {
        r.target = BicReplyTarget::CellCount;
    } else if (echo == "000102") {
        r.target = BicReplyTarget::TemperatureCount;
        r.value = hexChars(d2, 1, 2);
    } else if (echo == "010102") {
        r.target = BicReplyTarget::TemperatureCount;
    } else if (echo == "010200") {
        r.target = BicReplyTarget::VoltageMask;
    } else if (echo == "010100") {
        r.target = BicReplyTarget::TemperatureMask;
    } else if (echo == "000100") {
        r.target = BicReplyTarget::TemperatureMask;
        r.statusBoxes = channelsAfterRead(MaskKind::Temperature, d2);
    } else if (echo == "000200") {
        r.target = BicReplyTarget::VoltageMask;
        r.statusBoxes = channelsAfterRead(MaskKind::Voltage, d2);
    }
    return r;
}

// Must name the same target for an item as decodeBicReply does for its echo, or a reply could not
// be matched to the item asked for.
BicReplyTarget replyTargetOf(BicItem item) {
    switch (item) {
    case BicItem::FirmwareVersion:
        return BicReplyTarget::FirmwareVersion;
    case BicItem::CellCount:
        return BicReplyTarget::CellCount;
    case BicItem::TemperatureCount:
        return BicReplyTarget::TemperatureCount;
    case BicItem::TemperatureMask:
        return BicReplyTarget::TemperatureMask;
    case BicItem::VoltageMask:
        return BicReplyTarget::VoltageMask;
    }
    return BicReplyTarget::None;
}

// Takes its value from the first word, ignores the second and checks no status.
std::optional<ParamReading> leadingByteReading(std::string_view d1, std::string_view) {
    return ParamReading::ofNumber(static_cast<double>(hexChars(d1, 1, 2)));
}

// Here the "AA" is expected in the first two digits, not in the last two as in decodeBicReply.
bool leadingAck(std::string_view d1) {
    return wordChars(d1, 1, 2) == "AA";
}

InputForm describeBicField(BicField field) {
    // Uses the limits encodeBicField checks, so the text shown and the refusal agree; lowExcluded
    // is false because the lower limit itself is accepted.
    const FieldRule r = ruleOf(field);
    const std::string lo = std::to_string(r.low), hi = std::to_string(r.high);
    return {.low = static_cast<double>(r.low),
            .high = static_cast<double>(r.high),
            .lowExcluded = false,
            .whole = true,
            .range = lo + " \u2013 " + hi,
            .chinese = "请输入 " + lo + " 到 " + hi + " 之间的整数",
            .english = "enter a whole number from " + lo + " to " + hi};
}

} // namespace core
