// Reduction of a long time series to what a plot of a given width can show:
// per pixel column the first, lowest, highest and last point, in time order,
// so that every column's extremes survive and the work of drawing depends on
// the width, not on the length of the history.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace core {

struct PlotPoint {
    double t = 0;
    double v = 0;
};

// At most this many points per column, plus one on either side of the range.
inline constexpr std::size_t kPointsPerColumn = 4;

// Index of the first time not before t (times sorted ascending).
std::size_t firstAtOrAfter(std::span<const double> times, double t);

// Points of (times, values) within [t0, t1] reduced to `columns` equal
// columns; out is overwritten. times are sorted ascending; the two spans
// have the same length. The nearest point before t0 and after t1 are kept
// too, so that a line runs to the edges of the plot. Empty for columns < 1
// or t1 <= t0 (then only the neighbours, when there are any).
void reduceMinMax(std::span<const double> times, std::span<const double> values, double t0, double t1,
                  int columns, std::vector<PlotPoint> &out);

} // namespace core
