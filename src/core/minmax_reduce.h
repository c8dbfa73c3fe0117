// Reduction of a long time series to what a plot of a given width can show:
// per pixel column the first, lowest, highest and last point, in time order,
// so that every column's extremes survive and the work of drawing depends on
// the width, not on the length of the history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace core {

struct PlotPoint {
    double t = 0;
    double v = 0;
};

// At most this many points per column, plus one on either side of the range.
inline constexpr std::size_t kPointsPerColumn = 4;

// The extremes of each run of kBlock points (the last run may be shorter),
// so that a column spanning many points reads a few blocks instead of every
// value, and the block's first time, so that finding a column's end reads
// the small block array rather than the long time array. Offsets count from
// the block's first point, so dropping whole blocks from the front leaves
// the rest valid.
inline constexpr std::size_t kBlock = 64;
struct BlockExtremes {
    double t = 0; // of the block's first point
    double lo = 0;
    double hi = 0;
    double loT = 0; // times of the extremes
    double hiT = 0;
    std::uint32_t loAt = 0;
    std::uint32_t hiAt = 0;
};

// A series stored compactly: time k is base + offsets[k] * unit (ms), value
// k is values[k]. A 32-bit offset and a float take half of two doubles.
struct CompactSeries {
    double base = 0;
    double unit = 1;
    std::span<const std::uint32_t> offsets;
    std::span<const float> values;
    std::size_t size() const { return offsets.size() < values.size() ? offsets.size() : values.size(); }
    double time(std::size_t k) const { return base + unit * static_cast<double>(offsets[k]); }
    double value(std::size_t k) const { return static_cast<double>(values[k]); }
};

// Brings blocks up to date after points were appended: they described
// points [0, from) (from 0: build them afresh).
void extendBlocks(std::span<const double> times, std::span<const double> values, std::size_t from,
                  std::vector<BlockExtremes> &blocks);

void extendBlocks(const CompactSeries &series, std::size_t from, std::vector<BlockExtremes> &blocks);

// Index of the first time not before t (times sorted ascending).
std::size_t firstAtOrAfter(std::span<const double> times, double t);

// Points of (times, values) within [t0, t1] reduced to `columns` equal
// columns; out is overwritten. times are sorted ascending; the two spans
// have the same length; blocks are those of the points, or empty (then
// every point is read). The nearest point before t0 and after t1 are kept too,
// so that a line runs to the edges of the plot. Nothing in view for
// columns < 1 or t1 <= t0 (only the neighbours, when there are any).
void reduceMinMax(std::span<const double> times, std::span<const double> values,
                  std::span<const BlockExtremes> blocks, double t0, double t1, int columns,
                  std::vector<PlotPoint> &out);
void reduceMinMax(const CompactSeries &series, std::span<const BlockExtremes> blocks, double t0, double t1,
                  int columns, std::vector<PlotPoint> &out);

} // namespace core
