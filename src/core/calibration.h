// Scale factors and zero points sent to calibrate the pack voltage and the
// current measurement. Shared by every current-calibration group (the pack
// shunt and the DC charging port work alike).
#pragma once

#include "core/param_codec.h"
#include "core/param_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Fine-tuning step by the step combo's item ("0.01%", "0.1%", "1%", "10%");
// 0 when no item is selected or the index names none.
float calibrationStep(int index);
// Full-scale sensor voltage in mV by the model combo's item (50, 40, 25 mV); 0 for none.
float sensorModelMillivolts(int index);

// ((E + A + B) / B) * 5 / 65535 for the extension and built-in divider
// resistors in kOhm. Nothing when a text is not a decimal number, E or A is
// negative, B is not above zero, or the factor is not a finite single.
std::optional<float> dividerFactor(std::string_view extension, std::string_view ra, std::string_view rb);
// (A/mV) * m / 32767. Nothing when the text is not a decimal number, no model
// is selected, or the factor is not a finite single. Any sign is accepted.
std::optional<float> sensorFactor(std::string_view ampsPerMillivolt, int modelIndex);
// 1 + s or 1 - s; nothing when no step is selected.
std::optional<float> stepFactor(int stepIndex, bool increase);

// Shortest plain decimal text that reads back as exactly f.
std::string factorText(float f);

// Calibration commands: d1 = sub-code "00" (absolute factor) or "01" (step
// factor) + "FFFFFF", d2 = the factor's bits from its decimal text.
Words factorRequest(std::string_view subCode, float factor);
inline constexpr std::string_view kAbsoluteFactor = "00";
inline constexpr std::string_view kStepFactor = "01";

// Zero point: "00FFFFFF" lets the BMC choose; "01" + 4 hex digits + "FF"
// sets it. The manual value must be a number from 20000 to 40000 (its
// integer part is sent).
Words automaticZeroRequest();
std::optional<Words> manualZeroRequest(std::string_view text);

// What the calibration boxes accept, for their placeholders and refusals.
InputForm extensionResistorForm(); // a number of at least 0 (kOhm)
InputForm builtInResistorForm();   // Ra at least 0, Rb above 0 (kOhm)
InputForm sensorOutputForm();      // any number (A/mV)
InputForm manualZeroForm();        // a number from 20000 to 40000

// Reply side: the range as a float in d1[1..8] (its rows show 3 decimals), the zero as
// an unsigned in d1[1..4]; commands are acknowledged by "AA" in d1[1..2]
// (the sub-code is not echoed).
std::optional<ParamReading> rangeReading(std::string_view d1, std::string_view d2);
std::optional<ParamReading> zeroReading(std::string_view d1, std::string_view d2);
bool isCalibrationAcknowledged(std::string_view d1);

} // namespace core
