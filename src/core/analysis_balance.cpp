/*
 * Finds cells that leak or whose balancer misbehaves from a long series of voltage readings.
 * Readings enter through addBoard(), directly or as sweeps that addRecording() rebuilds from CSV
 * text, and are summed per cell into time buckets. cells() then compares each cell's drift between
 * the start and the end of the span with the pack's median, converts the difference to a current
 * and sets at most one flag. It changes nothing, so it can be called between additions.
 */
#include "core/analysis_balance.h"

#include "core/analysis_stats.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace core {

// None gives a null pointer, so callers must test the result before making a string of it.
const char *balanceFlagName(BalanceFlag f) {
    switch (f) {
    case BalanceFlag::None:
        return nullptr;
    case BalanceFlag::Leak:
        return "leak";
    case BalanceFlag::BalancerStuckOn:
        return "balancer-stuck-on";
    case BalanceFlag::BalancerDead:
        return "balancer-dead";
    }
    return nullptr;
}

BalanceDrift::BalanceDrift(BalanceOptions options) : options_(options) {}

// Takes one sweep of a board: mv[i] and bit i of balance belong to cell i + 1. A value of zero or
// less means no reading; a sweep without readings is dropped before it can stretch the time span.
void BalanceDrift::addBoard(double seconds, int bic, const std::vector<int> &mv, std::uint16_t balance) {
    std::vector<double> shown;
    int highest = -1;
    bool othersOn = false;
    for (std::size_t i = 0; i < mv.size(); ++i)
        if (mv[i] > 0) {
            shown.push_back(mv[i]);
            // The strict comparison keeps the first of several equally high cells.
            if (highest < 0 || mv[i] > mv[static_cast<std::size_t>(highest)])
                highest = static_cast<int>(i);
        }
    if (shown.empty())
        return;
    const double mid = median(shown);
    // Looks for balancing on a cell other than the highest. If others are bleeding while the
    // highest is not, its balancer is suspect.
    for (std::size_t i = 0; i < mv.size(); ++i)
        if (mv[i] > 0 && static_cast<int>(i) != highest && (balance >> i & 1u))
            othersOn = true;
    if (!any_)
        first_ = seconds;
    any_ = true;
    first_ = std::min(first_, seconds);
    last_ = std::max(last_, seconds);
    // With buckets of 3600 s, for example, a reading at 7300 s goes to bucket 2. Sums and counts
    // are kept, so means stay exact however many readings share a bucket.
    const auto key = static_cast<long long>(std::floor(seconds / options_.bucketSeconds));
    for (std::size_t i = 0; i < mv.size(); ++i) {
        if (mv[i] <= 0)
            continue;
        const bool on = balance >> i & 1u;
        Cell &c = cell(bic, static_cast<int>(i) + 1);
        Bucket &b = c.buckets[key];
        b.seconds += seconds;
        b.millivolts += mv[i];
        ++b.readings;
        b.on += on;
        ++c.readings;
        c.on += on;
        c.onWhileLow += on && mv[i] <= mid;
        c.highestWhileOthers += static_cast<int>(i) == highest && othersOn && mv[i] > mid;
    }
}

// Returns false at the first malformed row and names it in why. Sweeps closed before that row stay
// in the totals; those still open are dropped.
bool BalanceDrift::addRecording(const std::string &text, std::string *why) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // A board's sweep writes its cells within a moment: rows a second apart or less are one sweep.
    std::map<int, std::pair<double, std::pair<std::vector<int>, std::uint16_t>>> open;
    const auto close = [&](int bic) {
        const auto it = open.find(bic);
        if (it != open.end()) {
            addBoard(it->second.first, bic, it->second.second.first, it->second.second.second);
            open.erase(it);
        }
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string item; std::getline(fields, item, ',');)
            f.push_back(item);
        // A header is recognised within the first two lines by a second field that is not a plain
        // number. Further down, such a row is an error.
        if (number <= 2 && (f.size() < 2 || f[1].find_first_not_of("0123456789.") != std::string::npos))
            continue; // the header
        char *end = nullptr;
        const auto toDouble = [&](const std::string &s, double *v) {
            *v = std::strtod(s.c_str(), &end);
            // The whole field must be consumed, so "3.2V" is refused rather than read as 3.2.
            return !s.empty() && end == s.c_str() + s.size();
        };
        double seconds = 0, bic = 0, c = 0, volts = 0;
        if (f.size() < 6 || !toDouble(f[1], &seconds) || !toDouble(f[2], &bic) || !toDouble(f[3], &c) ||
            (!f[4].empty() && !toDouble(f[4], &volts))) {
            *why = "line " + std::to_string(number) + ": not time,seconds,BIC,cell,voltage,balancing";
            return false;
        }
        if (f[4].empty())
            continue; // not arrived yet
        const int b = static_cast<int>(bic);
        auto it = open.find(b);
        // Measured from the sweep's first row, not the previous one: rows at 10.0, 10.6 and 11.2 s
        // make two sweeps, since 11.2 is more than a second after 10.0.
        if (it != open.end() && seconds - it->second.first > 1) {
            close(b);
            it = open.end();
        }
        if (it == open.end())
            it = open.emplace(b, std::make_pair(seconds,
                                                std::make_pair(std::vector<int>(16, 0), std::uint16_t(0))))
                     .first;
        const int ci = static_cast<int>(c);
        // Cell numbers outside 1 to 16 are ignored without an error. Cells never mentioned keep 0,
        // which addBoard() takes as no reading.
        if (ci >= 1 && ci <= 16) {
            it->second.second.first[static_cast<std::size_t>(ci - 1)] =
                static_cast<int>(std::lround(volts * 1000));
            if (f[5] == "ON")
                it->second.second.second |= static_cast<std::uint16_t>(1u << (ci - 1));
        }
    }
    // The last sweep of each board has no later row to close it. close() erases the entry, which
    // ends the loop.
    while (!open.empty())
        close(open.begin()->first);
    return true;
}

double BalanceDrift::spanSeconds() const {
    return any_ ? last_ - first_ : 0;
}

std::vector<CellBalance> BalanceDrift::cells() const {
    std::vector<CellBalance> out;
    const double span = spanSeconds();
    if (span <= 0)
        return out;
    // With a span of 10 days and an endShare of 0.2, the first and last 2 days are averaged and
    // compared.
    const double edge = options_.endShare * span;
    std::vector<double> drifts, shares, meanMv;
    for (const auto &[key, c] : cells_) {
        // The mean reading and its mean time in the first and the last part of the span.
        double t0 = 0, v0 = 0, n0 = 0, t1 = 0, v1 = 0, n1 = 0;
        for (const auto &[k, b] : c.buckets) {
            const double at = b.seconds / b.readings;
            if (at <= first_ + edge) {
                t0 += b.seconds;
                v0 += b.millivolts;
                n0 += b.readings;
            }
            if (at >= last_ - edge) {
                t1 += b.seconds;
                v1 += b.millivolts;
                n1 += b.readings;
            }
        }
        CellBalance r;
        r.bic = key.first;
        r.cell = key.second;
        const double from = n0 ? t0 / n0 : 0, to = n1 ? t1 / n1 : 0;
        // A cell without readings at both ends gets dt 0 and therefore a drift of 0, instead of a
        // slope from one point.
        const double dt = n0 && n1 ? to - from : 0;
        // Going from a mean of 3300 mV to 3292 mV over 8 days gives -1 mV per day.
        r.driftMvPerDay = dt > 0 ? (v1 / n1 - v0 / n0) / dt * 86400 : 0;
        // The balancer's share over the same stretch as the drift: a cell
        // balancing in its last days only is not blamed for the first ones.
        int on = 0, readings = 0;
        for (const auto &[k, b] : c.buckets) {
            const double at = b.seconds / b.readings;
            if (dt <= 0 || (at >= from && at <= to)) {
                on += b.on;
                readings += b.readings;
            }
        }
        r.balancingShare = readings ? static_cast<double>(on) / readings : 0;
        meanMv.push_back(n0 + n1 > 0 ? (v0 + v1) / (n0 + n1) : 0);
        drifts.push_back(r.driftMvPerDay);
        shares.push_back(r.balancingShare);
        out.push_back(r);
    }
    // Medians stand for the pack, so a few bad cells hardly shift the reference, and a drift
    // common to the cells cancels out.
    const double packDrift = median(drifts);
    const double packShare = median(shares);
    std::vector<double> leaks;
    for (std::size_t i = 0; i < out.size(); ++i) {
        CellBalance &r = out[i];
        const double soc = stateOfCharge(options_.chemistry, meanMv[i]);
        // mA a mV per day is worth here: the capacity over the curve's slope.
        const double maPerMvDay =
            options_.capacityAh * 1000 / 24 / std::max(1.0, slopeMillivolts(options_.chemistry, soc));
        r.driftMvPerDay -= packDrift;
        // The current that one millivolt over the whole span amounts to: at 8 mA per mV a day and
        // 10 days, 0.8 mA. Longer recordings resolve smaller leaks.
        r.resolutionMa = maPerMvDay * 86400 / span;
        // Falling faster than the pack: leaking, or bleeding more than the pack's median cell.
        r.leakMa = -r.driftMvPerDay * maPerMvDay - (r.balancingShare - packShare) * options_.balanceMa;
        leaks.push_back(r.leakMa);
    }
    const auto cellsFor = [&](const std::pair<int, int> &k) -> const Cell & { return cells_.at(k); };
    // The coarsest resolution among the cells is handed to the outlier search along with the
    // leaks.
    double floor = 0;
    for (const CellBalance &r : out)
        floor = std::max(floor, r.resolutionMa);
    const RobustOutliers o = highOutliers(leaks, options_.outlierK, floor);
    for (std::size_t i = 0; i < out.size(); ++i) {
        CellBalance &r = out[i];
        const Cell &c = cellsFor({r.bic, r.cell});
        // The first match wins. Stuck needs a high share and balancing seen at or below the
        // board's median, which a cell that is merely high would not show. Dead needs a balancer
        // never seen on while the cell was highest and others were bleeding. A leak must stand out
        // from the pack and reach twice its own resolution.
        if (r.balancingShare >= options_.stuckShare && c.onWhileLow > 0)
            r.flag = BalanceFlag::BalancerStuckOn;
        else if (c.on == 0 && c.highestWhileOthers >= options_.deadReadings)
            r.flag = BalanceFlag::BalancerDead;
        else if (o.high[i] && r.leakMa >= 2 * r.resolutionMa)
            r.flag = BalanceFlag::Leak;
    }
    return out;
}

} // namespace core
