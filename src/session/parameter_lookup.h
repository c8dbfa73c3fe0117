// Where a whole-configuration job finds the parameter objects: the window's
// pages own theirs, bms-cli a device model of its own.
#pragma once

#include <string_view>

namespace session {

class Parameter;
class Telemetry;

class ParameterLookup {
public:
    virtual ~ParameterLookup() = default;
    // A per-BMC parameter; nullptr when the key is none or not held.
    virtual Parameter *bmc(std::string_view key) = 0;
    // A per-board parameter of BIC `bic` (its address, 1..253).
    virtual Parameter *board(int bic, std::string_view key) = 0;
    // Where the BMC firmware version (record "09A10013") and each BIC's
    // cell frames arrive.
    virtual Telemetry &telemetry() = 0;
};

} // namespace session
