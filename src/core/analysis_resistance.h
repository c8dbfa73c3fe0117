// Internal resistance from the current steps that happen: a cell read at one
// steady current and again at another, shortly after, gives R = dV / dI.
// Times are seconds on any steady clock; currents in A (positive charging).
#pragma once

#include <map>
#include <utility>
#include <vector>

namespace core {

struct ResistanceOptions {
    double stepMinAmps = 20;
    // A cell reading counts at a steady current when the pack current read
    // just before and just after it agree within this share of the step
    // minimum, both within maxBracketSeconds.
    double steadyShare = 0.25;
    double maxBracketSeconds = 1.0;
    // The two readings of a step at most this far apart: the charge moved
    // in between shifts the open-circuit voltage too.
    double maxPairSeconds = 2.0;
    double outlierK = 3.5;         // robust deviations above the pack's median
    double sigmaFloorShare = 0.02; // of the median
};

struct CellResistance {
    int bic = 0;
    int cell = 0; // 1..16
    double resistanceMohm = 0;
    double spreadMohm = 0; // standard deviation over the steps
    int steps = 0;
    bool outlier = false;
    double factor = 0; // over the pack's median
};

class ResistanceSurvey {
public:
    explicit ResistanceSurvey(ResistanceOptions options = {});

    void addCurrent(double seconds, double amps);
    // One board's cells in mV, cell 1 first; 0 for a channel left out.
    void addCells(double seconds, int bic, const std::vector<int> &millivolts);

    // Steps seen on a board's readings.
    int steps(int bic) const;
    int totalSteps() const { return totalSteps_; }
    // Every cell with at least one step, by board and cell, outliers marked.
    std::vector<CellResistance> cells() const;
    double medianMohm() const;

    const ResistanceOptions &options() const { return options_; }

private:
    struct Reading {
        double seconds = 0;
        double amps = 0;
        std::vector<int> millivolts;
    };
    struct Board {
        // Read after the last current sample, waiting for the next one.
        bool waiting = false;
        Reading unconfirmed;
        double currentBeforeAt = 0;
        bool haveSteady = false;
        Reading steady; // the latest reading at a known steady current
        int steps = 0;
    };
    void confirm(Board &b, int bic, double seconds, double amps);

    ResistanceOptions options_;
    bool haveCurrent_ = false;
    double currentAt_ = 0;
    double current_ = 0;
    std::map<int, Board> boards_;
    std::map<std::pair<int, int>, std::vector<double>> estimates_; // (bic, cell) -> mΩ per step
    int totalSteps_ = 0;
};

} // namespace core
