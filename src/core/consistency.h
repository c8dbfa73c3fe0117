// Rules that a sound configuration keeps between its parameters: a table,
// evaluated over whatever values are known (a device's, a file's, or both
// merged). A broken rule is a warning for the user, never a block.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Known values as numbers (an item row: its position in the entry's items;
// a channel mask: its bits). Per-board values by BIC number.
struct KnownValues {
    std::map<std::string, double, std::less<>> bmc;
    std::map<int, std::map<std::string, double, std::less<>>> boards;
};

struct ConsistencyRule {
    const char *id;          // stable, ASCII: "cell.charge_end_below_max_limit"
    const char16_t *chinese; // what the rule asks, in words
    const char16_t *english;
    bool perBoard = false; // checked once per BIC over that board's values
    // What goes wrong on a device whose values break the rule (English; the README's table).
    const char16_t *risk = nullptr;
    // The keys the rule reads (null-terminated list).
    const char *const *keys = nullptr;
    // False when broken. Called only when every key has a value.
    bool (*holds)(const std::function<double(std::string_view key)> &value) = nullptr;
};

std::span<const ConsistencyRule> consistencyRules();

struct RuleBreak {
    const ConsistencyRule *rule = nullptr;
    int bic = 0;                   // 0: the BMC's values
    std::vector<std::string> keys; // the keys involved
};

// Every rule whose values are all known and which does not hold.
std::vector<RuleBreak> checkConsistency(const KnownValues &values);

} // namespace core
