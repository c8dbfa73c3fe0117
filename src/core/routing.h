// Routing of type "7" replies by identifier: one table, tested in order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace core {

enum class Match : std::uint8_t { Exact, Prefix };

enum class RouteCondition : std::uint8_t {
    None,
    CellFrame,          // last two chars == toHex2(plannedBic) and cells are being read
    EnvWindowOpen,      // environment window
    SwitchWindowOpen,   // switch-control window
    PositionWindowOpen, // positioning window
    FactoryWindowOpen,  // factory pre-calibration window
};

struct Route {
    std::string_view key; // whole identifier (Exact) or its leading characters (Prefix)
    Match match;
    RouteCondition condition;
    // 0..4 for the five running-information replies, -1 otherwise.
    std::int8_t runningInfoBit;
};

// The 78 entries, in test order.
std::span<const Route> routingTable();

// Index of the entry after which the running-information completion check runs.
std::size_t completionCheckAfter();

bool routeMatches(const Route &r, std::string_view id);

// Index of the row with this key, or -1.
int findRoute(std::string_view key);

} // namespace core
