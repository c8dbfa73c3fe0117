// The BMC's add-on modules that speak of their own accord: the temperature
// and humidity sensors of the installation and the position receiver.
// Values follow the seconds since start, so they move slowly and the same
// way on every run.
#pragma once

#include "bmc_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

namespace modules {

constexpr int kMaxSensors = 8;
inline constexpr char kEnvironmentId[] = "09A20015";
inline constexpr char kPositionRequestId[] = "09A20016";
inline constexpr char kPositionReportId[] = "09A20017";

// Sensor 1..8: its number in two decimal digits, status "00", humidity in
// 0.1 % steps; the temperature in 0.1 degree steps, two's complement.
CanFrame environmentFrame(int sensor, double seconds);

// A position request asks for reports for that many seconds, one a second.
constexpr int kContinuous = -1;
constexpr int kStop = 0;
// d1 "10", the seconds ("FF": no limit, "00": stop), "FFFF"; d2 unused.
// Nothing for any other layout.
std::optional<int> reportRequest(const QByteArray &d1, const QByteArray &d2);

// One report: the time of the fix with its validity, latitude, longitude.
QList<CanFrame> positionReport(const QDateTime &utc, double seconds);

} // namespace modules
