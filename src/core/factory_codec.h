// The arithmetic of the factory pre-calibration window: the pause between
// automated steps, the four factory commands and their replies. No Qt.
#pragma once

#include "core/param_codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace core::factory {

constexpr int kShortestDelayMs = 200;
constexpr int kLongestDelayMs = 3000;
constexpr int kInitialDelayMs = 500;

// The whole text (blanks around it allowed) as a decimal number truncated
// toward zero; a text that is not a number as a whole counts as 0.
long long integerValue(std::string_view text);

struct OperationDelay {
    std::string boxText; // what the delay box holds afterwards
    int ms;              // the pause read back from it
};
// Below 200 becomes "200", above 3000 becomes "3000"; anything else is kept.
OperationDelay clampOperationDelay(std::string_view boxText);

// The rows of the window, in the order of their reply digits 1, 3, 5, 7.
enum class Row { BmcNumber, WorkingTime, ChargeEnergy, DischargeEnergy };

struct Request {
    std::string id;
    std::string d1;
    std::string d2 = "FFFFFFFF";
};

// What the row boxes accept; the requests and the boxes' warning ask these.
// A BMC number box: exactly three characters of any kind.
bool isNumberPart(std::string_view text);
// The working-time and energy boxes: anything but an empty text.
bool isFilled(std::string_view text);
// Their descriptions, for the refusals.
InputForm numberPartForm();
InputForm counterForm();  // working time, the energies' integer parts
InputForm fractionForm(); // the energies' single-precision parts

// prefix + "00": the nine characters of the three boxes joined. Nothing
// unless each box holds exactly three characters (of any kind).
std::optional<Request> bmcNumberRequest(std::string_view prefix, std::string_view first,
                                        std::string_view second, std::string_view third);
// prefix + "02"; nothing for an empty box, the only refused value.
std::optional<Request> workingTimeRequest(std::string_view prefix, std::string_view hours);
// prefix + "04" (charge) or "06" (discharge): integer part in d1, the
// single-precision part in d2. Nothing when either box is empty.
std::optional<Request> energyRequest(std::string_view prefix, bool discharge, std::string_view integerPart,
                                     std::string_view floatPart);

// Replies begin with this whatever the prefix of the requests is.
constexpr std::string_view kReplyPrefix = "09A130";
// The row whose response label shows "Done": character 8 of the identifier
// names it, d1[1..2] must be "AA". Nothing for any other reply.
std::optional<Row> acknowledgedRow(std::string_view id, std::string_view d1);

// Characters of a UTF-8 text (code points, not bytes).
std::size_t characterCount(std::string_view utf8);

} // namespace core::factory
