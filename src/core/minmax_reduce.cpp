#include "core/minmax_reduce.h"

#include <algorithm>

namespace core {

std::size_t firstAtOrAfter(std::span<const double> times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

void reduceMinMax(std::span<const double> times, std::span<const double> values, double t0, double t1,
                  int columns, std::vector<PlotPoint> &out) {
    out.clear();
    const std::size_t n = std::min(times.size(), values.size());
    times = times.first(n);
    const std::size_t begin = firstAtOrAfter(times, t0);
    const std::size_t end = static_cast<std::size_t>(
        std::upper_bound(times.begin() + static_cast<std::ptrdiff_t>(begin), times.end(), t1) -
        times.begin());
    if (begin > 0)
        out.push_back({times[begin - 1], values[begin - 1]});
    if (columns >= 1 && t1 > t0 && end > begin) {
        const double scale = static_cast<double>(columns) / (t1 - t0);
        std::size_t i = begin;
        while (i < end) {
            const int column = std::min(columns - 1, static_cast<int>((times[i] - t0) * scale));
            // The column's points run from i to j.
            std::size_t j = i + 1;
            std::size_t lo = i;
            std::size_t hi = i;
            while (j < end && std::min(columns - 1, static_cast<int>((times[j] - t0) * scale)) == column) {
                if (values[j] < values[lo])
                    lo = j;
                if (values[j] > values[hi])
                    hi = j;
                ++j;
            }
            const std::size_t last = j - 1;
            std::size_t keep[kPointsPerColumn] = {i, std::min(lo, hi), std::max(lo, hi), last};
            std::size_t previous = end; // none yet
            for (std::size_t k : keep) {
                if (k != previous)
                    out.push_back({times[k], values[k]});
                previous = k;
            }
            i = j;
        }
    }
    if (end < n && end >= begin)
        out.push_back({times[end], values[end]});
}

} // namespace core
