// Self-discharge and balancers from readings at rest spread over days: per
// cell, how fast its voltage falls against the pack's, turned into a current
// through the curve's slope and the capacity, less what its balancer bled;
// and the share of readings its balancer was on. Readings are kept in
// buckets of the pack's clock, so a run of weeks stays small.
#pragma once

#include "core/analysis_curve.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct BalanceOptions {
    Chemistry chemistry = Chemistry::Lfp;
    double capacityAh = 100;
    double balanceMa = 50;      // what a balancer bleeds while on
    double bucketSeconds = 600; // of the pack's clock
    double endShare = 0.1;      // the share of the span averaged at each end
    double stuckShare = 0.95;   // on at least this share, also while not high: stuck on
    int deadReadings = 3;       // the highest of its board this often, never on, others on: dead
    double outlierK = 3.5;
};

enum class BalanceFlag { None, Leak, BalancerStuckOn, BalancerDead };
const char *balanceFlagName(BalanceFlag f); // nullptr for None

struct CellBalance {
    int bic = 0;
    int cell = 0;
    double leakMa = 0;        // self-discharge beyond the pack's, balancer taken away
    double resolutionMa = 0;  // what 1 mV over the span is worth: below it a leak is not seen
    double driftMvPerDay = 0; // against the pack's
    double balancingShare = 0;
    BalanceFlag flag = BalanceFlag::None;
};

class BalanceDrift {
public:
    explicit BalanceDrift(BalanceOptions options = {});

    // One board's cells (mV, 0: not shown) and balance bits, read at rest.
    void addBoard(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance);
    // The rows of a recording's cells file (either format); false with the
    // line that could not be read.
    bool addRecording(const std::string &text, std::string *why);

    double spanSeconds() const;
    std::vector<CellBalance> cells() const;

private:
    struct Bucket {
        double seconds = 0; // summed
        double millivolts = 0;
        int readings = 0;
        int on = 0;
    };
    struct Cell {
        std::map<long long, Bucket> buckets;
        int readings = 0;
        int on = 0;
        int onWhileLow = 0;         // on while at or below its board's median
        int highestWhileOthers = 0; // the board's highest while another balancer was on
    };
    Cell &cell(int bic, int c) { return cells_[{bic, c}]; }

    BalanceOptions options_;
    std::map<std::pair<int, int>, Cell> cells_;
    double first_ = 0, last_ = 0;
    bool any_ = false;
};

} // namespace core
