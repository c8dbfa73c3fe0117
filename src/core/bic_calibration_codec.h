// The arithmetic of the BIC calibration window: the REF plausibility window of
// the copy and step buttons, the request words, the two replies. No Qt.
#pragma once

#include "core/param_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::bical {

constexpr std::int64_t kRefLowest = 2400;
constexpr std::int64_t kRefHighest = 2600;
constexpr std::int64_t kRefDefault = 2495;
// The widths of the request fields: four hex digits for millivolts, and the
// cell number goes out counted from 0 in two.
constexpr std::uint32_t kMaxMillivolts = 0xFFFF;
constexpr std::uint32_t kMaxCell = 16;

// The whole text (blanks around it allowed) read as a decimal number and
// truncated toward zero; a text that is not a number as a whole counts as 0.
std::int64_t integerValue(std::string_view text);
bool isPlausibleRef(std::int64_t millivolts);

// What the copy button writes into the edit box from the shown REF text.
std::string copiedRef(std::string_view shown);
// What "+" (step 1) and "-" (step -1) leave in the edit box: an implausible
// value restarts from the default before the step.
std::string steppedRef(std::string_view typed, int step);

// The last two identifier digits for the board the main window shows now
// (its decimal number, 0..255); nothing for "*" or any other text.
std::optional<std::string> target(std::string_view currentBic);

// A positive integer text no larger than max; nothing otherwise.
std::optional<std::uint32_t> positiveAtMost(std::string_view text, std::uint32_t max);

// The window's three edit boxes.
enum class Field { Ref, Cell, Millivolts };
// The value the requests carry for the typed text, or nothing when they
// refuse it; the edit boxes' warning asks the same.
std::optional<std::uint32_t> fieldValue(Field field, std::string_view text);
// What a box accepts, for its placeholder and refusal.
InputForm describeField(Field field);

struct Request {
    std::string id;
    std::string d1;
    std::string d2 = "FFFFFFFF";
};

Request readRefRequest(std::string_view target);
// Nothing when the REF text is refused (not a positive integer, above 65535).
std::optional<Request> saveRefRequest(std::string_view target, std::string_view ref);
// Nothing when the cell number (1..16) or the voltage (1..65535) is refused.
std::optional<Request> calibrateCellRequest(std::string_view target, std::string_view cell,
                                            std::string_view millivolts);

// Reply "09A12D..": d1[1..4] as decimal text, no status check.
std::string refReplyText(std::string_view d1);
// Reply "09A12F..": the save or calibration was taken when d1[1..2] is "AA".
bool isCalibrationDone(std::string_view d1);

} // namespace core::bical
