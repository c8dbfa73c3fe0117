// Arithmetic of the running-information replies 09A10001 to 09A10005: the
// fields each data word carries, and the texts the page words them with.
// Data words are the hex texts of a reply. A word longer than 8 characters or
// not hexadecimal reads 0 in every field; a field past the end of a short word
// reads 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// x rounded as formatValue3 rounds, written with exactly `decimals` decimals.
// NaN and infinities are written "NaN", "Inf" and "-Inf".
std::string formatFixed(double value, int decimals);

// A number as a label writes it, before its prefix and unit: the value is
// number x 10^exponent of the base unit.
struct ScaledNumber {
    std::string number;
    int exponent = 0; // 0, 3, 6 or 9
};
ScaledNumber scaleCurrent(double amperes);
ScaledNumber scalePower(double watts);
// The same digits in the base unit, the point moved by the exponent: "1.235"
// kA is "1235" A, "2.500" MW "2500000" W. So a recording in A and W holds the
// label's value at the label's precision. Non-finite texts pass unchanged.
std::string inBaseUnit(const ScaledNumber &n);

// "12.500A", "-1.000kA" (from 1000 A on).
std::string formatCurrent(double amperes);
// W below 1e3, then kW, MW and GW.
std::string formatPower(double watts);

// The numbers the labels write before their unit: pack and ability voltages,
// the state of charge and the 12 V supply with one decimal, the extreme cell
// voltages with three.
std::string packVoltageNumber(double volts);
std::string stateOfChargeNumber(double percent);
std::string cellExtremeNumber(double volts);

// The same with their units: "400.0V", "100.0%", "3.300V".
std::string packVoltageText(double volts);
std::string stateOfChargeText(double percent);
std::string cellExtremeText(double volts);
// The calibration page's live figures: five decimals, "400.00000V".
std::string liveVoltageText(double volts);
std::string liveCurrentText(double amperes);

// Two hex digits as a signed byte in decimal: "FF" -> "-1", "7F" -> "127".
std::string hexToSignedByteText(std::string_view hex);
int hexToSignedByte(std::string_view hex);

// Characters from..to (counted from 1) of a data word; what lies past its end
// is missing.
std::string_view wordChars(std::string_view word, std::size_t from, std::size_t to);

// 09A10001 and 09A10002: current the pack accepts or delivers, and the power
// it allows at the voltage given.
struct AbilityReading {
    double current = 0;
    double voltage = 0;
    double power = 0;
};
AbilityReading decodeAbility(std::string_view d1, std::string_view d2);
// The power label beside the ability: "x400.0V=40.000kW".
std::string abilityPowerText(const AbilityReading &r);

// 09A10003: pack current, voltage and power.
struct PackReading {
    double current = 0;
    double voltage = 0;
    double power = 0;
};
PackReading decodePack(std::string_view d1, std::string_view d2);

// 09A10004: main relay, state of charge, cell voltage and temperature extremes.
struct StateOfChargeReading {
    bool relayClosed = false;
    double stateOfCharge = 0; // percent, 0 to 102.3
    int barPosition = 0;      // truncated, held at the bar's maximum of 100
    double highestCellVoltage = 0;
    double lowestCellVoltage = 0;
    int highestCellTemperature = 0;
    int lowestCellTemperature = 0;
};
constexpr int kStateOfChargeBarMaximum = 100;
StateOfChargeReading decodeStateOfCharge(std::string_view d1, std::string_view d2);

// The 12 V supply from its code: "<8V", ">30V" or one decimal with "V".
std::string supplyVoltageText(std::uint64_t code);
// The same without the unit: "<8", ">30" or one decimal.
std::string supplyVoltageNumber(std::uint64_t code);

// Remaining charge or discharge time from the 16-bit time word ("****" when
// the word carries no estimate).
std::string timeEstimateText(std::uint64_t word, bool chinese);

// 09A10005: fault and warning bits, board temperatures, time estimate, 12 V.
struct AlarmsReading {
    std::array<bool, 8> faults{};
    std::array<bool, 8> warnings{};
    std::uint8_t faultByte = 0;
    std::uint8_t warningByte = 0;
    int bmcTemperature = 0; // °C
    int highestBicTemperature = 0;
    int lowestBicTemperature = 0;
    int estimateMinutes = 0;
    std::uint64_t timeEstimateWord = 0; // as it came: a view writes its text in its language
    std::uint64_t supplyCode = 0;       // supplyVoltageText words it
};
AlarmsReading decodeAlarms(std::string_view d1, std::string_view d2);

} // namespace core
