// What the plots draw: the series of the running information, each a
// bounded history of (wall-clock time, value). Plain data below the widgets.
#pragma once

#include "core/minmax_reduce.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plots {

enum class Series {
    PackVoltage,
    Current,
    Power,
    StateOfCharge,
    HighestCell,
    LowestCell,
    CellSpread,
    HighestTemperature,
    LowestTemperature,
};
inline constexpr std::size_t kSeriesCount = 9;

// Series that share a unit share a value axis.
enum class Axis { PackVoltage, Current, Power, StateOfCharge, CellVoltage, CellSpread, Temperature };
inline constexpr std::size_t kAxisCount = 7;

struct SeriesInfo {
    Series series;
    const char *key; // ASCII, for objectNames: plotSeries_<key>
    Axis axis;
    const char16_t *english;
    const char16_t *chinese;
};

// Every series, in the order of Series.
std::span<const SeriesInfo> seriesTable();
const SeriesInfo &info(Series s);

struct AxisInfo {
    Axis axis;
    const char16_t *english; // with the unit
    const char16_t *chinese;
};
std::span<const AxisInfo> axisTable();
const AxisInfo &info(Axis a);

constexpr std::size_t index(Series s) {
    return static_cast<std::size_t>(s);
}
constexpr std::size_t index(Axis a) {
    return static_cast<std::size_t>(a);
}

// Two neighbouring samples further apart than three times the usual period:
// the line breaks between them.
struct Gap {
    double before = 0; // time of the last sample before the gap
    double after = 0;  // time of the first sample after it
};

class History {
public:
    // A step longer than this many usual periods is a gap; the usual period
    // is the median of the last kPeriodSteps steps.
    static constexpr double kGapPeriods = 3.0;
    static constexpr std::size_t kPeriodSteps = 8;
    // The usual period is taken as at least this: samples come many to a
    // millisecond in a flood, and a median step of 0 would make every
    // millisecond's tick a gap.
    static constexpr double kMinPeriodMs = 10.0;

    // Points kept per series: 2^16 is 18 hours at one update per second,
    // five hours at 17 lines a second, five minutes at 1,000 (five lines an update).
    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 16;

    // Bounded at capacity points per series: when a series is full, its
    // oldest eighth (in whole blocks of the reduction) is dropped at once,
    // so appending stays cheap and the points stay contiguous.
    explicit History(std::size_t capacity = kDefaultCapacity);

    // t in milliseconds since the epoch. A time before the series' last one
    // (the wall clock was set back) is taken as that last time, so that
    // times never decrease; values that are not finite are not kept.
    // Values are kept as float (seven digits), times to the millisecond
    // while a series spans less than 49 days (coarser beyond: twice as
    // coarse for each doubling of the span).
    void append(Series s, double t, double value);
    void clear();

    // The series as stored, for the reduction and the readers below.
    core::CompactSeries series(Series s) const;
    std::size_t size(Series s) const { return series_[index(s)].values.size(); }
    double time(Series s, std::size_t k) const { return series(s).time(k); }
    double value(Series s, std::size_t k) const { return series_[index(s)].values[k]; }
    // The extremes of the values' blocks, for the reduction.
    std::span<const core::BlockExtremes> blocks(Series s) const { return series_[index(s)].blocks; }
    // The series' gaps, oldest first, all between points it holds.
    std::span<const Gap> gaps(Series s) const { return series_[index(s)].gaps; }
    std::size_t capacity() const { return capacity_; }
    // Bytes held for the points, the blocks and the gaps of every series.
    std::size_t bytes() const;
    // Changes on every append and clear.
    std::uint64_t revision() const { return revision_; }
    // The first and last time of any series; empty while all are empty.
    std::optional<std::pair<double, double>> timeRange() const;

private:
    struct Points {
        double base = 0;   // time of offset 0
        double unit = 1.0; // ms per offset step
        std::vector<std::uint32_t> offsets;
        std::vector<float> values;
        std::vector<core::BlockExtremes> blocks;
        std::vector<Gap> gaps;
        std::array<double, kPeriodSteps> steps{}; // the last steps, a ring
        std::size_t stepCount = 0;
    };
    static bool isGap(const Points &p, double step);
    static core::CompactSeries view(const Points &p);
    // Makes room for offset t: the base moves to the oldest point, and the
    // unit doubles while the span still does not fit.
    static void fitOffset(Points &p, double t);
    std::size_t capacity_;
    std::array<Points, kSeriesCount> series_;
    std::uint64_t revision_ = 0;
};

} // namespace plots
