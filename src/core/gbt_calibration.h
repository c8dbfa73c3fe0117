// The GB/T DC charging page of the calibration tab: texts of the charging
// control module's replies. Its DC-port current calibration works like the
// pack shunt's and uses core/calibration.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Each takes the reply's data words; nothing means the label is left alone.

// 09A1FA11, sub-code 00: the current source in d1[3..4].
std::optional<std::string> currentSourceText(std::string_view d1, std::string_view d2);
// 09A1FA21: d1[3..4] = "01" when the module has the charger's value (a float
// in d2, shown with 1 decimal); "Not read" otherwise.
std::optional<std::string> chargerValueText(std::string_view d1, std::string_view d2);
// 09A1FA23: "Continue", "Pause", or "Not read" when d1[1..2] is not "01".
std::optional<std::string> pauseStateText(std::string_view d1, std::string_view d2);
// 09A1FA31: the number of sensors in d1[1..2], their signed bytes after it.
std::optional<std::string> socketTemperatureText(std::string_view d1, std::string_view d2);

// 09A1FA33, the DC-port current: the run page's row reads "Not used" unless
// the current source is the port's own sensor (d1[1..2] = "01"); the
// calibration group always shows the float in d2 with 4 decimals.
struct DcPortCurrentTexts {
    std::optional<std::string> measured;
    std::string calibration;
};
DcPortCurrentTexts dcPortCurrentTexts(std::string_view d1, std::string_view d2);

// d1 of the pause and continue commands (09A0FA24).
inline constexpr std::string_view kPauseCharger = "0100FFFF";
inline constexpr std::string_view kContinueCharger = "0101FFFF";

} // namespace core
