#include "core/consistency.h"

namespace core {

std::span<const ConsistencyRule> consistencyRules() {
    return {};
}

std::vector<RuleBreak> checkConsistency(const KnownValues &) {
    return {};
}

} // namespace core
