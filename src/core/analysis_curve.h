// Open-circuit voltage against state of charge, per chemistry: typical
// published rest curves at room temperature. The analyses read a cell's
// state of charge through them, and how much a millivolt is worth there.
#pragma once

#include <optional>
#include <string_view>

namespace core {

enum class Chemistry { Lfp, Nmc };

std::optional<Chemistry> chemistryNamed(std::string_view name); // "lfp", "nmc"
const char *chemistryName(Chemistry c);

// mV at a state of charge of 0..1 (the ends hold outside).
double restMillivolts(Chemistry c, double soc);
// The state of charge of a rest voltage (the curves rise throughout).
double stateOfCharge(Chemistry c, double millivolts);
// mV per unit of state of charge around soc: small on LFP's flat middle.
double slopeMillivolts(Chemistry c, double soc);

} // namespace core
