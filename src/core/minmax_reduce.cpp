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

void scan(std::span<const double> values, std::size_t from, std::size_t to, Extremes &e) {
    for (std::size_t k = from; k < to; ++k) {
        const double v = values[k];
        if (v < e.lo.v)
            e.lo = {k, v, std::nan("")};
        if (v > e.hi.v)
            e.hi = {k, v, std::nan("")};
    }
}

// The extremes of values[from, to): whole blocks from their summary, the
// ragged ends value by value.
Extremes extremes(std::span<const double> values, std::span<const BlockExtremes> blocks, std::size_t from,
                  std::size_t to) {
    const Pick first{from, values[from], std::nan("")};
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
std::size_t firstAtOrAfter(std::span<const double> times, std::span<const BlockExtremes> blocks,
                           std::size_t from, std::size_t to, double t) {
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
    const auto base = times.begin();
    return static_cast<std::size_t>(
        std::lower_bound(base + static_cast<std::ptrdiff_t>(lo), base + static_cast<std::ptrdiff_t>(hi), t) -
        base);
}

} // namespace

void extendBlocks(std::span<const double> times, std::span<const double> values, std::size_t from,
                  std::vector<BlockExtremes> &blocks) {
    blocks.resize((from + kBlock - 1) / kBlock);
    const std::size_t n = std::min(times.size(), values.size());
    for (std::size_t k = from; k < n; ++k) {
        const double v = values[k];
        const auto at = static_cast<std::uint32_t>(k % kBlock);
        if (at == 0) {
            blocks.push_back({times[k], v, v, times[k], times[k], 0, 0});
            continue;
        }
        BlockExtremes &b = blocks.back();
        if (v < b.lo)
            b.lo = v, b.loT = times[k], b.loAt = at;
        if (v > b.hi)
            b.hi = v, b.hiT = times[k], b.hiAt = at;
    }
}

std::size_t firstAtOrAfter(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

void reduceMinMax(std::span<const double> times, std::span<const double> values,
                  std::span<const BlockExtremes> blocks, double t0, double t1, int columns,
                  std::vector<PlotPoint> &out) {
    out.clear();
    const std::size_t n = std::min(times.size(), values.size());
    times = times.first(n);
    const std::size_t begin = firstAtOrAfter(times, t0);
    const auto endAt = std::upper_bound(times.begin() + static_cast<std::ptrdiff_t>(begin), times.end(), t1);
    const auto end = static_cast<std::size_t>(endAt - times.begin());
    if (begin > 0)
        out.push_back({times[begin - 1], values[begin - 1]});
    if (columns >= 1 && t1 > t0 && end > begin) {
        const double scale = static_cast<double>(columns) / (t1 - t0);
        const auto columnOf = [&](double t) {
            return std::min(columns - 1, static_cast<int>((t - t0) * scale));
        };
        std::size_t i = begin;
        while (i < end) {
            const int column = columnOf(times[i]);
            // The column ends before the first time of a later column: a
            // search for the boundary, then a step back or forward so that
            // the column is exactly what columnOf says (rounding).
            std::size_t j = i + 1;
            if (column < columns - 1) {
                const double boundary = t0 + (column + 1) / scale;
                j = firstAtOrAfter(times, blocks, j, end, boundary);
                while (j > i + 1 && columnOf(times[j - 1]) != column)
                    --j;
                while (j < end && columnOf(times[j]) == column)
                    ++j;
            } else {
                j = end;
            }
            const Extremes e = extremes(values, blocks, i, j);
            const bool lowFirst = e.lo.at <= e.hi.at;
            const Pick keep[kPointsPerColumn] = {{i, values[i], times[i]},
                                                 lowFirst ? e.lo : e.hi,
                                                 lowFirst ? e.hi : e.lo,
                                                 {j - 1, values[j - 1], times[j - 1]}};
            std::size_t previous = end; // none yet
            for (const Pick &k : keep) {
                if (k.at != previous)
                    out.push_back({std::isnan(k.t) ? times[k.at] : k.t, k.v});
                previous = k.at;
            }
            i = j;
        }
    }
    if (end < n)
        out.push_back({times[end], values[end]});
}

} // namespace core
