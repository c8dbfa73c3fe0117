// The GB/T DC charging page of the calibration tab: values of the charging
// control module's replies. Its DC-port current calibration works like the
// pack shunt's and uses core/calibration.h.
#pragma once

#include "core/param_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Each takes the reply's data words; nothing means the value is left alone.
// The states are positions in the row's states of the catalogue.

// 09A1FA11, sub-code 00: the current source in d1[3..4] (an item; state 0: not set).
std::optional<ParamReading> currentSourceReading(std::string_view d1, std::string_view d2);
// 09A1FA21: d1[3..4] = "01" when the module has the charger's value (a float
// in d2); state 0 ("Not read") otherwise.
std::optional<ParamReading> chargerValueReading(std::string_view d1, std::string_view d2);
// 09A1FA23: state 1 "Continue", 2 "Pause", or 0 "Not read" when d1[1..2] is not "01".
std::optional<ParamReading> pauseStateReading(std::string_view d1, std::string_view d2);
// 09A1FA31: the number of sensors in d1[1..2], their signed bytes after it
// (state 0: no sensor).
std::optional<ParamReading> socketTemperatureReading(std::string_view d1, std::string_view d2);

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
