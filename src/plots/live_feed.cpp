/*
 * Turns telemetry signals into points of the plot history. Each pack sample yields three points
 * and each state-of-charge sample six, all stamped with the sample's own wall-clock time in
 * milliseconds, so the values of one sample line up on the time axis.
 */
#include "plots/live_feed.h"

#include <cmath>

namespace plots {

LiveFeed::LiveFeed(session::Telemetry &telemetry, History &history, QObject *parent)
    : QObject(parent), history_(history) {
    // Qt drops these connections when either object is destroyed. The history is held only by
    // reference and must outlive this object.
    connect(&telemetry, &session::Telemetry::packChanged, this, &LiveFeed::addPack);
    connect(&telemetry, &session::Telemetry::stateOfChargeChanged, this, &LiveFeed::addStateOfCharge);
}

void LiveFeed::addPack(const session::PackSample &s) {
    const auto t = static_cast<double>(s.at.wall.toMSecsSinceEpoch());
    history_.append(Series::PackVoltage, t, s.value.voltage);
    history_.append(Series::Current, t, s.value.current);
    history_.append(Series::Power, t, s.value.power);
}

void LiveFeed::addStateOfCharge(const session::StateOfChargeSample &s) {
    const auto t = static_cast<double>(s.at.wall.toMSecsSinceEpoch());
    const core::StateOfChargeReading &r = s.value;
    history_.append(Series::StateOfCharge, t, r.stateOfCharge);
    history_.append(Series::HighestCell, t, r.highestCellVoltage);
    history_.append(Series::LowestCell, t, r.lowestCellVoltage);
    // Whole millivolts: the cell voltages come in millivolt steps.
    history_.append(Series::CellSpread, t, std::round((r.highestCellVoltage - r.lowestCellVoltage) * 1000.0));
    history_.append(Series::HighestTemperature, t, r.highestCellTemperature);
    history_.append(Series::LowestTemperature, t, r.lowestCellTemperature);
}

} // namespace plots
