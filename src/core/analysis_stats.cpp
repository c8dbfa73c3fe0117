/*
 * Computes plain and robust statistics on lists of numbers, with 0 for a list too short to have
 * the value. The outlier test builds on the median twice: for the centre, and for the typical
 * distance from it.
 */
#include "core/analysis_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace core {

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    // The list is a copy, so partial sorting leaves the caller's order alone. For {1, 2, 3, 10}
    // mid is 3 and the largest before it 2, giving 2.5.
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1)
        return *mid;
    return (*mid + *std::max_element(v.begin(), mid)) / 2;
}

double mean(const std::vector<double> &v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double standardDeviation(const std::vector<double> &v) {
    if (v.size() < 2)
        return 0;
    const double m = mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

RobustOutliers highOutliers(const std::vector<double> &values, double k, double sigmaFloor) {
    RobustOutliers r;
    r.median = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values)
        deviations.push_back(std::abs(v - r.median));
    // 1.4826: the MAD of a normal sample times this is its standard deviation.
    r.sigma = std::max(1.4826 * median(deviations), sigmaFloor);
    for (double v : values) {
        r.high.push_back(v > r.median + k * r.sigma);
        r.factor.push_back(r.median != 0 ? v / r.median : 0);
    }
    return r;
}

} // namespace core
