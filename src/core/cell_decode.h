// The per-BIC cell frames (identifier "09A11" + frame digit + BIC number)
// and the texts of the cell area. Pure functions, no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

constexpr int kCellsPerBic = 16;
constexpr int kSensorsPerBic = 8;

// Frame digit 1..7 of a cell frame identifier; 0 for any other sixth character.
int cellFrameNumber(std::string_view id);

// "09A11" in front and the last two characters exactly toHex2(plannedBic):
// lower-case BIC digits never match.
bool isCellFrameFor(std::string_view id, int plannedBic);

// The BIC number carried by the last two characters of the identifier.
int cellFrameBic(std::string_view id);

// Frame 1: the summary of the BIC.
struct BicSummary {
    int cellCount = 0;
    int sensorCount = 0;
    std::uint16_t balance = 0;  // bit i-1 set: cell i is balancing
    int boardTemperature = 0;   // degrees, a signed byte
    std::uint16_t maskWord = 0; // bit 15 chooses which mask the rest renews
};
BicSummary parseBicSummary(std::string_view d1, std::string_view d2);

struct ChannelMasks {
    std::uint16_t voltage = 0;     // bits 0..14 (cell 16 is never masked)
    std::uint16_t temperature = 0; // bits 0..6 (sensor 8 is never masked)
};
// Bit 15 set: the word renews the voltage mask, otherwise the temperature
// mask; the other mask keeps its value.
ChannelMasks applyMaskWord(ChannelMasks masks, std::uint16_t word);

// Frames 2 to 5: four cell voltages in mV; frames 6 and 7: four temperatures
// in degrees Celsius (characters 3-4 of each half are not part of them).
std::array<int, 4> parseCellVoltages(std::string_view d1, std::string_view d2);
std::array<int, 4> parseTemperatures(std::string_view d1, std::string_view d2);

// Reply 09A10101: the number of installed BICs.
int parseInstalledBicCount(std::string_view d1);

// The texts of one cell (cell from 1): "*", "ON" or "OFF".
enum class Balance { NotFitted, On, Off };
Balance balanceState(int cell, int cellCount, std::uint16_t balance);
std::string balanceText(Balance b);
// Whether a cell's or a sensor's value is shown: fitted and not masked.
bool cellShown(int cell, int cellCount, std::uint16_t voltageMask);
bool sensorShown(int sensor, int sensorCount, std::uint16_t temperatureMask);
// A cell voltage in V with 3 decimals, without the unit.
std::string cellVoltageNumber(int millivolts);
// "*" for a cell not fitted or masked, else the voltage in V with 3 decimals.
std::string cellVoltageText(int cell, int cellCount, std::uint16_t voltageMask, int millivolts);
// "*" for a sensor not fitted or masked, else the decimal degrees, no unit.
std::string temperatureText(int sensor, int sensorCount, std::uint16_t temperatureMask, int degrees);

} // namespace core
