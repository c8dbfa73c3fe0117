/*
 * Turns the last received cell voltages and temperatures of the boards into rows for display, with
 * the mean, the outliers and the cell colours. buildPackMap first settles the state of each
 * channel, then averages the cells that have a value, and only then, with the mean known, finds
 * deviations and extremes. setOverlay can afterwards give cells another quantity to be coloured
 * by, which cellColourIn prefers over the voltage deviation while the overlay is not empty.
 */
#include "packmap/pack_map_model.h"

#include <algorithm>
#include <cmath>

namespace packmap {

// The result points into rows, so it must not be kept longer than the map; a board without a row
// gives null.
const BoardRow *PackMap::row(int bic) const {
    for (const BoardRow &r : rows)
        if (r.bic == bic)
            return &r;
    return nullptr;
}

namespace {

BoardRow rowOf(int bic, const session::BicCells *b, std::chrono::steady_clock::time_point now) {
    BoardRow row;
    row.bic = bic;
    // A board never heard from keeps the row's defaults, with seen not set.
    if (!b)
        return row;
    row.seen = true;
    row.age = std::chrono::duration_cast<std::chrono::milliseconds>(now - b->at.steady);
    for (int i = 0; i < core::kCellsPerBic; ++i) {
        CellView &c = row.cells[static_cast<std::size_t>(i)];
        // Four cells share a group, so index 5 looks at group 1. The summary is tested first
        // because the count and the mask are used only once it has arrived; a masked cell shows as
        // masked even if its group is still missing.
        const bool groupIn = b->groupSeen[static_cast<std::size_t>(i / 4)];
        if (!b->summarySeen)
            c.channel = Channel::Unknown;
        else if (i >= b->cellCount)
            c.channel = Channel::NotFitted;
        else if (b->masks.voltage >> i & 1u)
            c.channel = Channel::Masked;
        else
            c.channel = groupIn ? Channel::Value : Channel::Unknown;
        // Copied whatever the channel state, so readers must check the channel before using the
        // number.
        c.millivolts = b->voltages[static_cast<std::size_t>(i)];
        c.balancing = b->summarySeen && i < b->cellCount && (b->balance >> i & 1u);
    }
    for (int i = 0; i < core::kSensorsPerBic; ++i) {
        SensorView &s = row.sensors[static_cast<std::size_t>(i)];
        // The sensor groups start at index 4 of groupSeen: sensor index 5 looks at 4 + 1 = 5.
        const bool groupIn = b->groupSeen[static_cast<std::size_t>(4 + i / 4)];
        if (!b->summarySeen)
            s.channel = Channel::Unknown;
        else if (i >= b->sensorCount)
            s.channel = Channel::NotFitted;
        else if (b->masks.temperature >> i & 1u)
            s.channel = Channel::Masked;
        else
            s.channel = groupIn ? Channel::Value : Channel::Unknown;
        s.celsius = b->temperatures[static_cast<std::size_t>(i)];
    }
    return row;
}

} // namespace

PackMap buildPackMap(const std::map<int, session::BicCells> &boards, std::optional<int> installed,
                     int thresholdMillivolts, std::chrono::steady_clock::time_point now) {
    PackMap map;
    map.thresholdMillivolts = thresholdMillivolts;
    // With a known count, rows run from 1 to it, silent boards included, and boards numbered above
    // it are left out. Without one, only the boards received appear, in ascending order.
    if (installed) {
        for (int bic = 1; bic <= *installed; ++bic) {
            const auto it = boards.find(bic);
            map.rows.push_back(rowOf(bic, it == boards.end() ? nullptr : &it->second, now));
        }
    } else {
        for (const auto &[bic, b] : boards)
            map.rows.push_back(rowOf(bic, &b, now));
    }

    double sum = 0;
    int count = 0;
    for (const BoardRow &r : map.rows)
        for (const CellView &c : r.cells)
            if (c.channel == Channel::Value) {
                sum += c.millivolts;
                ++count;
            }
    // Besides avoiding a division by zero, this guarantees that high and low are set when they are
    // dereferenced below.
    if (count == 0)
        return map;
    const double mean = sum / count;
    map.meanMillivolts = mean;

    // The first cell wins a tie, as the BMC's own extremes do.
    CellView *high = nullptr;
    CellView *low = nullptr;
    Outlier highAt, lowAt;
    std::vector<Outlier> beyond;
    for (BoardRow &r : map.rows) {
        for (int i = 0; i < core::kCellsPerBic; ++i) {
            CellView &c = r.cells[static_cast<std::size_t>(i)];
            if (c.channel != Channel::Value)
                continue;
            c.deviation = c.millivolts - mean;
            const Outlier o{
                .bic = r.bic, .cell = i + 1, .millivolts = c.millivolts, .deviation = c.deviation};
            if (!high || c.millivolts > high->millivolts) {
                high = &c;
                highAt = o;
            }
            if (!low || c.millivolts < low->millivolts) {
                low = &c;
                lowAt = o;
            }
            // Strictly beyond: cells of 3300, 3300 and 3360 have the mean 3320 and deviations -20,
            // -20 and +40, so a threshold of 30 takes only the third, and one of 40 takes none.
            if (std::abs(c.deviation) > thresholdMillivolts) {
                c.outlined = true;
                beyond.push_back(o);
                beyond.back().beyond = true;
            }
        }
    }
    high->outlined = true;
    low->outlined = true;
    auto same = [](const Outlier &a, const Outlier &b) { return a.bic == b.bic && a.cell == b.cell; };
    // If all voltages are equal, the first cell is both extremes and gets both flags in a single
    // entry.
    auto mark = [&](Outlier o, bool highest) {
        o.highest = highest || same(o, highAt);
        o.lowest = !highest || same(o, lowAt);
        o.beyond = std::abs(o.deviation) > thresholdMillivolts;
        return o;
    };
    map.outliers.push_back(mark(highAt, true));
    if (!same(highAt, lowAt))
        map.outliers.push_back(mark(lowAt, false));
    // The highest and lowest come first in the list, then the rest by size of deviation; the
    // stable sort keeps equal ones in board and cell order.
    std::stable_sort(beyond.begin(), beyond.end(), [](const Outlier &a, const Outlier &b) {
        return std::abs(a.deviation) > std::abs(b.deviation);
    });
    for (const Outlier &o : beyond)
        if (!same(o, highAt) && !same(o, lowAt))
            map.outliers.push_back(o);
    return map;
}

// A deviation equal to the threshold lands halfway to the full colour. The minimum of 1 keeps the
// division in deviationColour defined for a threshold of 0.
double scaleSpan(int thresholdMillivolts) {
    return std::max(1, 2 * thresholdMillivolts);
}

QColor deviationColour(double deviation, double span) {
    static const QColor low(33, 102, 172);
    static const QColor mid(247, 247, 247);
    static const QColor high(178, 24, 43);
    // Deviations past the span take the full end colour. With -30 and a span of 60, t is -0.5 and
    // the mix is (140, 175, 210).
    const double t = std::clamp(deviation / span, -1.0, 1.0);
    const QColor &end = t < 0 ? low : high;
    const double a = std::abs(t);
    auto mix = [a](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * a)); };
    return QColor(mix(mid.red(), end.red()), mix(mid.green(), end.green()), mix(mid.blue(), end.blue()));
}

QColor cellColour(const CellView &c, int thresholdMillivolts) {
    switch (c.channel) {
    case Channel::Masked:
        return kMaskedGrey;
    case Channel::Value:
        return deviationColour(c.deviation, scaleSpan(thresholdMillivolts));
    case Channel::Unknown:
    case Channel::NotFitted:
        break;
    }
    return QColor(Qt::transparent);
}

void setOverlay(PackMap &map, ColourBy by, const std::map<std::pair<int, int>, double> &values) {
    // Cleared before the early return, so that going back to deviation makes cellColourIn use the
    // voltages again.
    map.overlay.clear();
    if (by == ColourBy::Deviation || values.empty())
        return;
    std::vector<double> sorted;
    for (const auto &[key, v] : values)
        sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    // For an even number of values this is the upper of the middle two: 1, 2, 3, 4 gives 3.
    const double median = sorted[sorted.size() / 2];
    double span = 0;
    for (const auto &[key, v] : values) {
        // Positive means worse, and so the high end colour: for capacity that is below the median,
        // otherwise above it.
        const double worse = by == ColourBy::Capacity ? median - v : v - median;
        map.overlay[key] = worse;
        span = std::max(span, std::abs(worse));
    }
    // When all values are equal the span would be 0 and the colour division undefined.
    map.overlaySpan = span > 0 ? span : 1;
}

QColor cellColourIn(const PackMap &map, int bic, int cell, const CellView &c) {
    if (map.overlay.empty() || c.channel != Channel::Value)
        return cellColour(c, map.thresholdMillivolts);
    const auto it = map.overlay.find({bic, cell});
    // A cell with a voltage but no overlay value gets the same grey as a masked one.
    return it == map.overlay.end() ? kMaskedGrey : deviationColour(it->second, map.overlaySpan);
}

double fadeFor(std::chrono::milliseconds age) {
    if (age <= kFreshFor)
        return 1.0;
    if (age >= kFadedAfter)
        return kMinFade;
    // Only ages strictly between the two limits get here, so the divisor is positive; halfway
    // between them the result is (1 + kMinFade) / 2.
    const double share = std::chrono::duration<double>(age - kFreshFor).count() /
                         std::chrono::duration<double>(kFadedAfter - kFreshFor).count();
    return 1.0 - (1.0 - kMinFade) * share;
}

} // namespace packmap
