#include "core/minmax_reduce.h"

#include <algorithm>
#include <cmath>

namespace core {

namespace {

// A candidate extreme: its index, its value and, when it came from a
// block, its time (else NaN: read from the times), so that the winner
// needs no access to the long arrays far from the column's ends.
struct Pick {
    std::size_t at;
    double v;
    double t;
};

struct Extremes {
    Pick lo;
    Pick hi;
};

// Two arrays of doubles, read as a series.
struct DoubleSeries {
    std::span<const double> times;
    std::span<const double> values;
    std::size_t size() const { return std::min(times.size(), values.size()); }
    double time(std::size_t k) const { return times[k]; }
    double value(std::size_t k) const { return values[k]; }
};

// The first index in [lo, hi) whose time is not before t (else hi).
template <class Src> std::size_t lowerBound(const Src &s, std::size_t lo, std::size_t hi, double t) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (s.time(mid) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The first index in [lo, hi) whose time is after t (else hi).
template <class Src> std::size_t upperBound(const Src &s, std::size_t lo, std::size_t hi, double t) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!(t < s.time(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class Src> void scan(const Src &values, std::size_t from, std::size_t to, Extremes &e) {
    for (std::size_t k = from; k < to; ++k) {
        const double v = values.value(k);
        if (v < e.lo.v)
            e.lo = {k, v, std::nan("")};
        if (v > e.hi.v)
            e.hi = {k, v, std::nan("")};
    }
}

// The extremes of values[from, to): whole blocks from their summary, the
// ragged ends value by value.
template <class Src>
Extremes extremes(const Src &values, std::span<const BlockExtremes> blocks, std::size_t from,
                  std::size_t to) {
    const Pick first{from, values.value(from), std::nan("")};
    Extremes e{first, first};
    const std::size_t firstWhole = (from + kBlock - 1) / kBlock;
    const std::size_t endWhole = to / kBlock;
    if (blocks.size() * kBlock < to || firstWhole >= endWhole) {
        scan(values, from + 1, to, e);
        return e;
    }
    scan(values, from + 1, firstWhole * kBlock, e);
    for (std::size_t b = firstWhole; b < endWhole; ++b) {
        const BlockExtremes &x = blocks[b];
        if (x.lo < e.lo.v)
            e.lo = {b * kBlock + x.loAt, x.lo, x.loT};
        if (x.hi > e.hi.v)
            e.hi = {b * kBlock + x.hiAt, x.hi, x.hiT};
    }
    scan(values, endWhole * kBlock, to, e);
    return e;
}

// The first index in [from, to) whose time is not before t (else to):
// the blocks' first times narrow it to one block.
template <class Src>
std::size_t firstAtOrAfter(const Src &times, std::span<const BlockExtremes> blocks, std::size_t from,
                           std::size_t to, double t) {
    std::size_t lo = from;
    std::size_t hi = to;
    if (blocks.size() * kBlock >= to && from < to) {
        const auto first = blocks.begin() + static_cast<std::ptrdiff_t>(from / kBlock);
        const auto last = blocks.begin() + static_cast<std::ptrdiff_t>((to + kBlock - 1) / kBlock);
        const auto it =
            std::lower_bound(first, last, t, [](const BlockExtremes &b, double x) { return b.t < x; });
        // Block b starts at or after t, block b - 1 before it.
        const auto b = static_cast<std::size_t>(it - blocks.begin());
        lo = std::max(from, b > 0 ? (b - 1) * kBlock : 0);
        hi = std::max(lo, std::min(to, b * kBlock));
    }
    return lowerBound(times, lo, hi, t);
}

template <class Src> void extend(const Src &s, std::size_t from, std::vector<BlockExtremes> &blocks) {
    blocks.resize((from + kBlock - 1) / kBlock);
    const std::size_t n = s.size();
    for (std::size_t k = from; k < n; ++k) {
        const double v = s.value(k);
        const double t = s.time(k);
        const auto at = static_cast<std::uint32_t>(k % kBlock);
        if (at == 0) {
            blocks.push_back({t, v, v, t, t, 0, 0});
            continue;
        }
        BlockExtremes &b = blocks.back();
        if (v < b.lo)
            b.lo = v, b.loT = t, b.loAt = at;
        if (v > b.hi)
            b.hi = v, b.hiT = t, b.hiAt = at;
    }
}

template <class Src>
void reduce(const Src &s, std::span<const BlockExtremes> blocks, double t0, double t1, int columns,
            std::vector<PlotPoint> &out);

} // namespace

void extendBlocks(std::span<const double> times, std::span<const double> values, std::size_t from,
                  std::vector<BlockExtremes> &blocks) {
    extend(DoubleSeries{times, values}, from, blocks);
}

void extendBlocks(const CompactSeries &series, std::size_t from, std::vector<BlockExtremes> &blocks) {
    extend(series, from, blocks);
}

std::size_t firstAtOrAfter(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

void reduceMinMax(std::span<const double> times, std::span<const double> values,
                  std::span<const BlockExtremes> blocks, double t0, double t1, int columns,
                  std::vector<PlotPoint> &out) {
    reduce(DoubleSeries{times, values}, blocks, t0, t1, columns, out);
}

void reduceMinMax(const CompactSeries &series, std::span<const BlockExtremes> blocks, double t0, double t1,
                  int columns, std::vector<PlotPoint> &out) {
    reduce(series, blocks, t0, t1, columns, out);
}

namespace {

template <class Src>
void reduce(const Src &s, std::span<const BlockExtremes> blocks, double t0, double t1, int columns,
            std::vector<PlotPoint> &out) {
    out.clear();
    const std::size_t n = s.size();
    const std::size_t begin = lowerBound(s, 0, n, t0);
    const std::size_t end = upperBound(s, begin, n, t1);
    if (begin > 0)
        out.push_back({s.time(begin - 1), s.value(begin - 1)});
    if (columns >= 1 && t1 > t0 && end > begin) {
        const double scale = static_cast<double>(columns) / (t1 - t0);
        const auto columnOf = [&](double t) {
            return std::min(columns - 1, static_cast<int>((t - t0) * scale));
        };
        std::size_t i = begin;
        while (i < end) {
            const int column = columnOf(s.time(i));
            // The column ends before the first time of a later column: a
            // search for the boundary, then a step back or forward so that
            // the column is exactly what columnOf says (rounding).
            std::size_t j = i + 1;
            if (column < columns - 1) {
                const double boundary = t0 + (column + 1) / scale;
                j = firstAtOrAfter(s, blocks, j, end, boundary);
                while (j > i + 1 && columnOf(s.time(j - 1)) != column)
                    --j;
                while (j < end && columnOf(s.time(j)) == column)
                    ++j;
            } else {
                j = end;
            }
            const Extremes e = extremes(s, blocks, i, j);
            const bool lowFirst = e.lo.at <= e.hi.at;
            const Pick keep[kPointsPerColumn] = {{i, s.value(i), s.time(i)},
                                                 lowFirst ? e.lo : e.hi,
                                                 lowFirst ? e.hi : e.lo,
                                                 {j - 1, s.value(j - 1), s.time(j - 1)}};
            std::size_t previous = end; // none yet
            for (const Pick &k : keep) {
                if (k.at != previous)
                    out.push_back({std::isnan(k.t) ? s.time(k.at) : k.t, k.v});
                previous = k.at;
            }
            i = j;
        }
    }
    if (end < n)
        out.push_back({s.time(end), s.value(end)});
}

} // namespace

} // namespace core
