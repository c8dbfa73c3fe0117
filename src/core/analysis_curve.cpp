/*
 * Converts between rest voltage and state of charge by straight lines between the points of a
 * table per chemistry. Each conversion clamps its input to the table, finds the segment holding it
 * and interpolates there or takes its slope. Both columns of a table must rise strictly, or the
 * search picks wrong segments and a division by zero becomes possible.
 */
#include "core/analysis_curve.h"

#include <algorithm>
#include <span>

namespace core {

namespace {

struct Point {
    double percent;
    double millivolts;
};

// LFP: a steep start, the long flat middle, a steep end.
constexpr Point kLfp[] = {{0, 2500},  {2, 2900},  {5, 3100},  {10, 3200}, {20, 3250},
                          {30, 3280}, {40, 3290}, {50, 3300}, {60, 3310}, {70, 3320},
                          {80, 3330}, {90, 3350}, {95, 3380}, {98, 3420}, {100, 3550}};
// NMC: a steady slope with a knee below 10 %.
constexpr Point kNmc[] = {{0, 3000},  {5, 3300},  {10, 3450}, {20, 3550}, {30, 3620}, {40, 3680},
                          {50, 3740}, {60, 3800}, {70, 3880}, {80, 3960}, {90, 4060}, {100, 4200}};

std::span<const Point> curve(Chemistry c) {
    return c == Chemistry::Lfp ? std::span<const Point>(kLfp) : std::span<const Point>(kNmc);
}

// The segment holding x on the axis `of` (0: percent, 1: mV).
template <int Axis> std::size_t segment(std::span<const Point> p, double x) {
    // The result runs from 1 to the last index, so p[i - 1] and p[i] both exist. A value exactly
    // on a point belongs to the segment below it.
    const auto at = [](const Point &q) { return Axis == 0 ? q.percent : q.millivolts; };
    std::size_t i = 1;
    while (i + 1 < p.size() && x > at(p[i]))
        ++i;
    return i;
}

} // namespace

std::optional<Chemistry> chemistryNamed(std::string_view name) {
    if (name == "lfp")
        return Chemistry::Lfp;
    if (name == "nmc")
        return Chemistry::Nmc;
    return std::nullopt;
}

const char *chemistryName(Chemistry c) {
    return c == Chemistry::Lfp ? "lfp" : "nmc";
}

double restMillivolts(Chemistry c, double soc) {
    const auto p = curve(c);
    const double x = std::clamp(soc * 100, p.front().percent, p.back().percent);
    const std::size_t i = segment<0>(p, x);
    const Point &a = p[i - 1], &b = p[i];
    return a.millivolts + (b.millivolts - a.millivolts) * (x - a.percent) / (b.percent - a.percent);
}

// The inverse of restMillivolts: 3305 mV on the LFP curve lies halfway between 3300 and 3310, so
// it gives 0.55.
double stateOfCharge(Chemistry c, double millivolts) {
    const auto p = curve(c);
    const double y = std::clamp(millivolts, p.front().millivolts, p.back().millivolts);
    const std::size_t i = segment<1>(p, y);
    const Point &a = p[i - 1], &b = p[i];
    return (a.percent + (b.percent - a.percent) * (y - a.millivolts) / (b.millivolts - a.millivolts)) / 100;
}

double slopeMillivolts(Chemistry c, double soc) {
    const auto p = curve(c);
    const double x = std::clamp(soc * 100, p.front().percent, p.back().percent);
    const std::size_t i = segment<0>(p, x);
    // The factor 100 turns mV per percent into mV per unit: 10 mV over 10 percent is 100.
    return (p[i].millivolts - p[i - 1].millivolts) / (p[i].percent - p[i - 1].percent) * 100;
}

} // namespace core
