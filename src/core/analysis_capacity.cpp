/*
 * Works out each cell's capacity as the charge counted over one run divided by the change in state
 * of charge between its two ends. A board's readings wait until the next current sample shows that
 * the current held still; only then do they get a charge and become a cell's start, last load or
 * final rest. The counted charge, the last sample and the run flags are shared by these steps, so
 * currents and cells must arrive in time order. Queries compute their estimates afresh from the
 * kept readings.
 */
#include "core/analysis_capacity.h"

#include <algorithm>
#include <cmath>

namespace core {

CapacityCount::CapacityCount(CapacityOptions options) : options_(options) {}

void CapacityCount::addCurrent(double seconds, double amps) {
    // Readings since the last current: kept when the current held still.
    const double tolerance = std::max(options_.restAmps, options_.steadyShare * std::abs(amps));
    // take() counts on from charge_ and at_ of the previous sample, so this must run before both
    // advance below. With the default options the tolerance at -100 A is 5 A: after a sample of
    // -96 A the readings are kept, at -98 A.
    if (haveCurrent_ && std::abs(amps - amps_) <= tolerance)
        for (const auto &[bic, p] : pending_)
            take(bic, p, (amps + amps_) / 2);
    pending_.clear();
    // The mean of two samples over the gap, in Ah: -40 A and then -60 A, 36 s apart, add -0.5 Ah.
    if (haveCurrent_)
        charge_ += (amps_ + amps) / 2 * (seconds - at_) / 3600;
    // A current between the two limits changes nothing, so a dip to 3 A does not end a run. Once
    // ended_ is set, no later load starts another.
    if (std::abs(amps) >= options_.loadAmps && !ended_) {
        running_ = true;
        runAmps_ = amps;
    } else if (running_ && std::abs(amps) <= options_.restAmps) {
        running_ = false;
        ended_ = true;
        endCharge_ = charge_;
    }
    haveCurrent_ = true;
    at_ = seconds;
    amps_ = amps;
}

void CapacityCount::addCells(double seconds, int bic, const std::vector<int> &millivolts) {
    if (haveCurrent_)
        pending_[bic] = {seconds, millivolts};
}

void CapacityCount::take(int bic, const Pending &p, double amps) {
    // Counted up to the last current, then on at the current held since.
    const double charge = charge_ + amps * (p.seconds - at_) / 3600;
    const bool load = std::abs(amps) >= options_.loadAmps;
    const bool rest = std::abs(amps) <= options_.restAmps;
    const double knee = restMillivolts(options_.chemistry, amps < 0 ? 0.10 : 0.90);
    for (std::size_t i = 0; i < p.millivolts.size(); ++i) {
        const int mv = p.millivolts[i];
        if (mv <= 0)
            continue;
        const std::pair<int, int> key{bic, static_cast<int>(i) + 1};
        Cell &c = cells_[key];
        const Reading r{p.seconds, amps, charge, mv};
        // The first rest after the run closes the cell, so the resistance compares two readings
        // close to the moment the current stopped.
        if (c.rest)
            continue;
        // The start: the last reading at rest before the run, else the first under load.
        if (!ended_ && ((rest && !running_) || (load && !c.first)))
            c.first = r;
        if (load && !ended_) {
            c.lastLoad = r;
            latest_[key] = mv;
            if ((amps < 0 && mv <= knee) || (amps > 0 && mv >= knee))
                nearEnd_ = true;
        } else if (rest && ended_ && c.first && c.lastLoad) {
            c.rest = r;
        }
    }
}

bool CapacityCount::boardDone(int bic) const {
    bool any = false;
    for (const auto &[key, c] : cells_)
        if (key.first == bic) {
            // Channels that showed 0 mV throughout have no entry here and do not hold the board
            // back.
            if (!c.rest)
                return false;
            any = true;
        }
    return any;
}

std::optional<CellCapacity> CapacityCount::estimate(int bic, int cell, const Cell &c) const {
    if (!c.first || !c.lastLoad || !c.rest)
        return std::nullopt;
    const Chemistry chem = options_.chemistry;
    const double endSoc = stateOfCharge(chem, c.rest->millivolts);
    const double counted = endCharge_ - c.first->charge; // Ah, negative while discharging
    const bool startAtRest = std::abs(c.first->amps) <= options_.restAmps;
    const auto startSocFor = [&](double mohm) {
        // A times mΩ is mV: 3250 mV at -100 A through 0.5 mΩ is 3300 mV at rest.
        return stateOfCharge(chem, c.first->millivolts - c.first->amps * mohm);
    };
    double mohm = 0;
    double startSoc = startSocFor(0);
    // At rest on the LFP curve 3380 mV and 3100 mV are 0.95 and 0.05, so 90 Ah between them gives
    // 100 Ah. The floor avoids dividing by zero when both ends read alike.
    double capacity = std::abs(counted) / std::max(1e-6, std::abs(endSoc - startSoc));
    if (!startAtRest) {
        // The last reading under load came a little before the end: take the
        // charge moved since off its state of charge before comparing it with
        // the curve. The capacity that needs comes from the round before.
        for (int round = 0; round < 8; ++round) {
            // With 1 Ah discharged since that reading, a capacity of 100 Ah and an end at 0.05,
            // the cell then stood at 0.06.
            const double socThen = endSoc - (endCharge_ - c.lastLoad->charge) / capacity;
            mohm = (c.lastLoad->millivolts - restMillivolts(chem, socThen)) / c.lastLoad->amps;
            startSoc = startSocFor(mohm);
            capacity = std::abs(counted) / std::max(1e-6, std::abs(endSoc - startSoc));
        }
    }
    // One millivolt at each end, in state of charge, over the span.
    const double span = std::max(1e-6, std::abs(endSoc - startSoc));
    const double startMv = 1 + (startAtRest ? 0 : 1); // the resistance brings its own millivolt
    // An LFP start at rest at 0.5, where 1 mV is worth 0.01, and an end at 0.05 give about 0.023,
    // hence a confidence of about 0.55.
    const double uncertainty = (1 / std::max(1.0, slopeMillivolts(chem, endSoc)) +
                                startMv / std::max(1.0, slopeMillivolts(chem, startSoc))) /
                               span;
    CellCapacity out;
    out.bic = bic;
    out.cell = cell;
    out.capacityAh = capacity;
    out.confidence = std::clamp(1 - uncertainty / 0.05, 0.0, 1.0);
    out.startSoc = startSoc;
    out.endSoc = endSoc;
    out.resistanceMohm = mohm;
    return out;
}

std::vector<CellCapacity> CapacityCount::cells() const {
    std::vector<CellCapacity> out;
    for (const auto &[key, c] : cells_)
        if (const auto e = estimate(key.first, key.second, c))
            out.push_back(*e);
    return out;
}

std::vector<CellCapacity> CapacityCount::weakest(std::size_t n) const {
    std::vector<CellCapacity> all = cells();
    std::stable_sort(all.begin(), all.end(), [](const CellCapacity &a, const CellCapacity &b) {
        return a.capacityAh < b.capacityAh;
    });
    all.resize(std::min(n, all.size()));
    return all;
}

std::vector<std::pair<int, int>> CapacityCount::leading(std::size_t n) const {
    std::vector<std::pair<int, std::pair<int, int>>> order;
    // Negating the voltage while charging lets one ascending sort put the furthest cell first both
    // ways; ties go by board and cell.
    for (const auto &[key, mv] : latest_)
        order.push_back({runAmps_ < 0 ? mv : -mv, key});
    std::sort(order.begin(), order.end());
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < std::min(n, order.size()); ++i)
        out.push_back(order[i].second);
    return out;
}

} // namespace core
