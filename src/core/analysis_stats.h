// Robust statistics shared by the pack analyses: medians and outliers by the
// median absolute deviation, so that one bad cell cannot hide itself by
// pulling the pack's mean and deviation towards it.
#pragma once

#include <vector>

namespace core {

double median(std::vector<double> values); // 0 for none
double mean(const std::vector<double> &values);
double standardDeviation(const std::vector<double> &values); // sample; 0 below two

struct RobustOutliers {
    double median = 0;
    double sigma = 0;           // 1.4826 x MAD, at least the floor given
    std::vector<bool> high;     // above median + k x sigma
    std::vector<double> factor; // value / median
};
// High outliers only: a cell is worse for more resistance, more leak.
// sigmaFloor keeps identical values from flagging each other's quantisation.
RobustOutliers highOutliers(const std::vector<double> &values, double k, double sigmaFloor);

} // namespace core
