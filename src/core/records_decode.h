// Texts of the on-demand records: run times, energies, firmware version,
// extreme positions and the remaining energy.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Only the exact text "019" confirms a clear.
bool isClearConfirmation(std::string_view typed);

// Seconds, decimal, from d1.
std::string runTimeText(std::string_view d1);
// Whole kWh in d1 plus the remaining Wh as a float in d2, three decimals.
std::string energyText(std::string_view d1, std::string_view d2);
// d1[1..2] == "AA".
bool clearAcknowledged(std::string_view d1);
std::string firmwareVersionText(std::string_view d1);

struct ExtremePositions {
    std::string highestCell;
    std::string lowestCell;
    std::string highestTemperature;
    std::string lowestTemperature;
};
ExtremePositions extremePositions(std::string_view d1, std::string_view d2);

struct ExtremeBics {
    std::string highest;
    std::string lowest;
};
ExtremeBics extremeBics(std::string_view d1);

// kWh as a float in d1, three decimals, no unit.
std::string remainingEnergyText(std::string_view d1);

} // namespace core
