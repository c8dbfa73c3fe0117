/*
 * Derives resistances from pairs of cell readings taken at two different steady currents. A
 * board's reading is held until the next current sample confirms it, then compared with that
 * board's previous confirmed reading, and each cell's dV / dI joins its list. The queries average
 * those lists and mark outliers across the pack. Calls must follow the order of the measurements,
 * since the current samples on both sides of a reading decide whether it counts.
 */
#include "core/analysis_resistance.h"

#include "core/analysis_stats.h"

#include <cmath>

namespace core {

ResistanceSurvey::ResistanceSurvey(ResistanceOptions options) : options_(options) {}

void ResistanceSurvey::addCells(double seconds, int bic, const std::vector<int> &millivolts) {
    Board &b = boards_[bic];
    if (!haveCurrent_ || seconds - currentAt_ > options_.maxBracketSeconds) {
        // Without a recent current the new reading is dropped, and an older one still waiting goes
        // with it.
        b.waiting = false;
        return;
    }
    // A later reading of the same board replaces one still unconfirmed: the
    // current after it confirms both or neither.
    b.waiting = true;
    b.currentBeforeAt = currentAt_;
    b.unconfirmed = {seconds, current_, millivolts};
}

void ResistanceSurvey::addCurrent(double seconds, double amps) {
    for (auto &[bic, b] : boards_)
        if (b.waiting)
            confirm(b, bic, seconds, amps);
    haveCurrent_ = true;
    currentAt_ = seconds;
    current_ = amps;
}

void ResistanceSurvey::confirm(Board &b, int bic, double seconds, double amps) {
    b.waiting = false;
    const double before = b.unconfirmed.amps;
    // By default the two samples may differ by 5 A, a quarter of the 20 A step, and the time limit
    // covers the whole gap between them.
    const bool steady = std::abs(amps - before) <= options_.steadyShare * options_.stepMinAmps &&
                        seconds - b.currentBeforeAt <= options_.maxBracketSeconds;
    if (!steady)
        return; // the current moved while the cells were read
    Reading r = std::move(b.unconfirmed);
    r.amps = (before + amps) / 2;
    // Cells are matched by index, so lists of different lengths cannot be paired.
    if (b.haveSteady && r.millivolts.size() == b.steady.millivolts.size()) {
        const double dI = r.amps - b.steady.amps;
        if (std::abs(dI) >= options_.stepMinAmps && r.seconds - b.steady.seconds <= options_.maxPairSeconds) {
            for (std::size_t i = 0; i < r.millivolts.size(); ++i) {
                if (r.millivolts[i] <= 0 || b.steady.millivolts[i] <= 0)
                    continue;
                // From 3300 mV at -10 A to 3275 mV at -60 A, -25 mV over -50 A is 0.5 mΩ.
                const double dV = r.millivolts[i] - b.steady.millivolts[i];
                estimates_[{bic, static_cast<int>(i) + 1}].push_back(dV / dI); // mV / A = mΩ
            }
            ++b.steps;
            ++totalSteps_;
        }
    }
    // Replaced even when no step was found, so a step is measured between consecutive confirmed
    // readings and a slow ramp of small changes yields none.
    b.steady = std::move(r);
    b.haveSteady = true;
}

int ResistanceSurvey::steps(int bic) const {
    const auto it = boards_.find(bic);
    return it == boards_.end() ? 0 : it->second.steps;
}

std::vector<CellResistance> ResistanceSurvey::cells() const {
    std::vector<CellResistance> out;
    std::vector<double> values;
    for (const auto &[key, list] : estimates_) {
        CellResistance c;
        c.bic = key.first;
        c.cell = key.second;
        c.resistanceMohm = mean(list);
        c.spreadMohm = standardDeviation(list);
        c.steps = static_cast<int>(list.size());
        out.push_back(c);
        values.push_back(c.resistanceMohm);
    }
    const double m = median(values);
    // values was filled in step with out, so the results match by index.
    const RobustOutliers o = highOutliers(values, options_.outlierK, options_.sigmaFloorShare * std::abs(m));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].outlier = o.high[i];
        out[i].factor = o.factor[i];
    }
    return out;
}

double ResistanceSurvey::medianMohm() const {
    std::vector<double> values;
    for (const auto &[key, list] : estimates_)
        values.push_back(mean(list));
    return median(values);
}

} // namespace core
