/*
 * Turns the text of the window's boxes into command identifiers and data words, and a reply's
 * identifier back into a row. The request builders test their boxes first and give nothing on
 * refusal; otherwise they append an even suffix, 00 to 06, to the prefix, and the matching reply
 * carries the next odd digit. No state is kept between calls.
 */
#include "core/factory_codec.h"

#include "core/codecs.h"

#include <cmath>

namespace core::factory {

namespace {

std::string withSuffix(std::string_view prefix, const char *suffix) {
    return std::string(prefix) + suffix;
}

} // namespace

long long integerValue(std::string_view text) {
    return wholeInteger(text);
}

OperationDelay clampOperationDelay(std::string_view boxText) {
    std::string text(boxText);
    // An empty or non-numeric box reads as 0 and so becomes "200". The text is read again after
    // each change, so the text and the pause returned agree.
    if (integerValue(text) < kShortestDelayMs)
        text = std::to_string(kShortestDelayMs);
    if (integerValue(text) > kLongestDelayMs)
        text = std::to_string(kLongestDelayMs);
    // Fits an int, as the text now reads 200 to 3000. "350.9" stays as typed and gives 350.
    const int ms = static_cast<int>(integerValue(text));
    return {std::move(text), ms};
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        // Bytes of the form 10xxxxxx continue a character; skipping them counts a two-byte "é"
        // once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool isNumberPart(std::string_view text) {
    return characterCount(text) == 3;
}

bool isFilled(std::string_view text) {
    return !text.empty();
}

// No bounds: the boxes' values go out as typed. The window gives the
// placeholders, which follow the language.
InputForm numberPartForm() {
    return {.low = std::nullopt,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = false,
            .range = "",
            .chinese = "每格请输入 3 个字符",
            .english = "enter exactly 3 characters in each box"};
}

InputForm counterForm() {
    return {.low = std::nullopt,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = true,
            .range = "",
            .chinese = "请输入整数，不能为空",
            .english = "enter a whole number; the box must not be empty"};
}

InputForm fractionForm() {
    return {.low = std::nullopt,
            .high = std::nullopt,
            .lowExcluded = false,
            .whole = false,
            .range = "",
            .chinese = "请输入一个数，不能为空",
            .english = "enter a number; the box must not be empty"};
}

std::optional<Request> bmcNumberRequest(std::string_view prefix, std::string_view first,
                                        std::string_view second, std::string_view third) {
    for (const std::string_view part : {first, second, third}) {
        if (!isNumberPart(part))
            return std::nullopt;
    }
    // Joined before encoding, so the three boxes form one number: "001", "234", "567" reads as
    // 1234567 and gives "0012D687".
    const std::string joined = std::string(first) + std::string(second) + std::string(third);
    return Request{withSuffix(prefix, "00"), toHex8(joined)};
}

std::optional<Request> workingTimeRequest(std::string_view prefix, std::string_view hours) {
    if (!isFilled(hours))
        return std::nullopt;
    return Request{withSuffix(prefix, "02"), toHex8(hours)};
}

std::optional<Request> energyRequest(std::string_view prefix, bool discharge, std::string_view integerPart,
                                     std::string_view floatPart) {
    if (!isFilled(integerPart) || !isFilled(floatPart))
        return std::nullopt;
    // d2 takes the bit pattern of the float part, "0.5" giving "3F000000", in place of the default
    // "FFFFFFFF".
    return Request{withSuffix(prefix, discharge ? "06" : "04"), toHex8(integerPart), floatToHex8(floatPart)};
}

std::optional<Row> acknowledgedRow(std::string_view id, std::string_view d1) {
    // The length test has to come before id[7] is read. "09A13003" with d1 "AA000000" gives
    // WorkingTime.
    if (id.substr(0, kReplyPrefix.size()) != kReplyPrefix || id.size() < 8 || d1.substr(0, 2) != "AA")
        return std::nullopt;
    switch (id[7]) {
    case '1':
        return Row::BmcNumber;
    case '3':
        return Row::WorkingTime;
    case '5':
        return Row::ChargeEnergy;
    case '7':
        return Row::DischargeEnergy;
    default:
        return std::nullopt;
    }
}

} // namespace core::factory
