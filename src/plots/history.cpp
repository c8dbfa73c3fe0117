/*
 * Stores each plotted series as 32-bit time offsets from a base plus float values, and describes
 * the series and their axes in two tables. append() works in a fixed order: it clamps the time,
 * tests the step for a gap, drops the oldest points when the series is full, makes the offset fit
 * and only then stores the point. Block extremes and gaps are kept in step with the points, and
 * the revision counter tells readers that something changed.
 */
#include "plots/history.h"

#include <algorithm>
#include <cmath>

namespace plots {

namespace {

constexpr SeriesInfo kSeries[] = {
    {Series::PackVoltage, "pack_voltage", Axis::PackVoltage, u"Pack voltage", u"总电压"},
    {Series::Current, "current", Axis::Current, u"Current", u"电流"},
    {Series::Power, "power", Axis::Power, u"Power", u"功率"},
    {Series::StateOfCharge, "soc", Axis::StateOfCharge, u"SOC", u"SOC"},
    {Series::HighestCell, "cell_max", Axis::CellVoltage, u"Highest cell voltage", u"最高单体电压"},
    {Series::LowestCell, "cell_min", Axis::CellVoltage, u"Lowest cell voltage", u"最低单体电压"},
    {Series::CellSpread, "cell_spread", Axis::CellSpread, u"Cell voltage spread", u"单体压差"},
    {Series::HighestTemperature, "temp_max", Axis::Temperature, u"Highest temperature", u"最高温度"},
    {Series::LowestTemperature, "temp_min", Axis::Temperature, u"Lowest temperature", u"最低温度"},
};
static_assert(std::size(kSeries) == kSeriesCount);

// Rows must follow the order of Axis, since info(Axis) uses the enum value as the row number.
constexpr AxisInfo kAxes[] = {
    {Axis::PackVoltage, u"Pack voltage (V)", u"总电压 (V)"},
    {Axis::Current, u"Current (A)", u"电流 (A)"},
    {Axis::Power, u"Power (W)", u"功率 (W)"},
    {Axis::StateOfCharge, u"SOC (%)", u"SOC (%)"},
    {Axis::CellVoltage, u"Cell voltage (V)", u"单体电压 (V)"},
    {Axis::CellSpread, u"Spread (mV)", u"压差 (mV)"},
    {Axis::Temperature, u"Temperature (°C)", u"温度 (°C)"},
};
static_assert(std::size(kAxes) == kAxisCount);

// Lets the compiler reject a misplaced series row, which info(Series) would otherwise return for
// the wrong series.
template <class Table> constexpr bool inOrder(const Table &t) {
    for (std::size_t i = 0; i < std::size(t); ++i) {
        if (index(t[i].series) != i)
            return false;
    }
    return true;
}
static_assert(inOrder(kSeries));

} // namespace

std::span<const SeriesInfo> seriesTable() {
    return kSeries;
}

const SeriesInfo &info(Series s) {
    return kSeries[index(s)];
}

std::span<const AxisInfo> axisTable() {
    return kAxes;
}

const AxisInfo &info(Axis a) {
    return kAxes[index(a)];
}

// At least 8, so that an eighth of the capacity is never less than one point.
History::History(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 8)) {}

bool History::isGap(const Points &p, double step) {
    // Three steps at least before a period is trusted.
    if (p.stepCount < 3)
        return false;
    // Only the filled part of the ring counts: after five steps n is 5 and the median is the third
    // smallest.
    const std::size_t n = std::min(p.stepCount, kPeriodSteps);
    // nth_element reorders its input, so it works on a copy and the ring keeps its order.
    std::array<double, kPeriodSteps> sorted = p.steps;
    const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(sorted.begin(), mid, sorted.begin() + static_cast<std::ptrdiff_t>(n));
    // With a median of 1000 ms a step over 3000 ms is a gap; with a median of 0 the floor of 10 ms
    // makes the limit 30 ms.
    return step > kGapPeriods * std::max(*mid, kMinPeriodMs);
}

core::CompactSeries History::view(const Points &p) {
    return {.base = p.base, .unit = p.unit, .offsets = p.offsets, .values = p.values};
}

core::CompactSeries History::series(Series s) const {
    return view(series_[index(s)]);
}

std::size_t History::bytes() const {
    std::size_t n = 0;
    for (const Points &p : series_)
        n += p.offsets.capacity() * sizeof(std::uint32_t) + p.values.capacity() * sizeof(float) +
             p.blocks.capacity() * sizeof(core::BlockExtremes) + p.gaps.capacity() * sizeof(Gap);
    return n;
}

void History::fitOffset(Points &p, double t) {
    constexpr double kMaxOffset = 4294967295.0;
    if ((t - p.base) / p.unit <= kMaxOffset)
        return;
    // Offsets reach 4294967295, about 49.7 days at 1 ms. Moving the base to the oldest point is
    // tried first, since it costs no precision.
    const std::uint32_t shift = p.offsets.empty() ? 0 : p.offsets.front();
    p.base += p.unit * shift;
    int halvings = 0;
    // Each halving of the offsets doubles the unit: starting from 1 ms, a 60-day span needs one
    // and ends with 2 ms steps.
    while ((t - p.base) / (p.unit * (1 << halvings)) > kMaxOffset)
        ++halvings;
    p.unit *= 1 << halvings;
    const std::uint64_t half = halvings > 0 ? std::uint64_t{1} << (halvings - 1) : 0;
    // Adding half before the shift rounds to the nearest: 5 with one halving becomes (5 + 1) >> 1
    // = 3. The sum is 64-bit so it cannot wrap.
    for (std::uint32_t &o : p.offsets)
        o = static_cast<std::uint32_t>((std::uint64_t{o} - shift + half) >> halvings);
}

void History::append(Series s, double t, double value) {
    if (!std::isfinite(value) || !std::isfinite(t))
        return;
    Points &p = series_[index(s)];
    if (!p.offsets.empty()) {
        const double last = view(p).time(p.offsets.size() - 1);
        t = std::max(t, last);
        const double step = t - last;
        // The step is tested before it enters the ring, so a long pause does not raise the median
        // it is measured against.
        if (isGap(p, step))
            p.gaps.push_back({last, t});
        p.steps[p.stepCount++ % kPeriodSteps] = step;
    } else {
        // Also reached after clear(), which leaves the old base and unit in place.
        p.base = t;
        p.unit = 1.0;
    }
    // Room is made before the new point is stored, so a series never holds more than capacity_
    // points. A capacity of 65536 drops at most 8192 at a time.
    if (p.offsets.size() >= capacity_) {
        // Whole blocks keep the other blocks' extremes valid; a capacity
        // too small for that rebuilds them.
        std::size_t drop = capacity_ / 8 / core::kBlock * core::kBlock;
        const bool wholeBlocks = drop > 0;
        if (!wholeBlocks)
            drop = std::max<std::size_t>(1, capacity_ / 8);
        const auto d = static_cast<std::ptrdiff_t>(drop);
        p.offsets.erase(p.offsets.begin(), p.offsets.begin() + d);
        p.values.erase(p.values.begin(), p.values.begin() + d);
        if (wholeBlocks)
            p.blocks.erase(p.blocks.begin(),
                           p.blocks.begin() + d / static_cast<std::ptrdiff_t>(core::kBlock));
        else
            core::extendBlocks(view(p), 0, p.blocks);
        // A gap that began before the first point kept is gone with it.
        const double first = view(p).time(0);
        p.gaps.erase(p.gaps.begin(), std::find_if(p.gaps.begin(), p.gaps.end(),
                                                  [first](const Gap &g) { return g.before >= first; }));
    }
    if (p.offsets.capacity() == 0) {
        p.offsets.reserve(std::min<std::size_t>(capacity_, 4096));
        p.values.reserve(std::min<std::size_t>(capacity_, 4096));
    }
    // Must come before the cast below, as a larger offset would not fit in 32 bits.
    fitOffset(p, t);
    p.offsets.push_back(static_cast<std::uint32_t>(std::llround((t - p.base) / p.unit)));
    p.values.push_back(static_cast<float>(value));
    core::extendBlocks(view(p), p.values.size() - 1, p.blocks);
    ++revision_;
}

void History::clear() {
    for (Points &p : series_) {
        p.offsets.clear();
        p.values.clear();
        p.blocks.clear();
        p.gaps.clear();
        // The old steps may stay in the ring, because a count of 0 hides them from isGap().
        p.stepCount = 0;
    }
    ++revision_;
}

std::optional<std::pair<double, double>> History::timeRange() const {
    std::optional<std::pair<double, double>> out;
    for (const Points &p : series_) {
        if (p.offsets.empty())
            continue;
        const core::CompactSeries v = view(p);
        const double first = v.time(0), last = v.time(v.size() - 1);
        if (!out)
            out = {first, last};
        out->first = std::min(out->first, first);
        out->second = std::max(out->second, last);
    }
    return out;
}

} // namespace plots
