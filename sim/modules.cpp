#include "modules.h"

#include "wire.h"

#include <cmath>
#include <numbers>

namespace modules {

namespace {

double wave(double seconds, double period, double phase = 0) {
    return std::sin(2 * std::numbers::pi * seconds / period + phase);
}

quint32 tenths(double value) {
    return static_cast<quint32>(static_cast<quint16>(static_cast<qint16>(std::lround(value * 10))));
}

// A site fixed on the ground, in degrees x 100 + whole minutes and the
// fraction of a minute; the receiver's reading wanders by a few metres.
constexpr quint32 kLatitude = 2232;
constexpr double kLatitudeFraction = 0.6105;
constexpr quint32 kLongitude = 11356;
constexpr double kLongitudeFraction = 0.9123;
constexpr double kWander = 0.002;
constexpr quint32 kNorthOrEastOrValid = 0x80;

} // namespace

CanFrame environmentFrame(int sensor, double t) {
    const double phase = 0.9 * sensor;
    double celsius = 0, humidity = 0;
    if (sensor == kMaxSensors) {
        // The last one hangs outdoors on a winter day, below zero for the
        // first minute and a half of a run, a little above later on.
        celsius = -2.5 + 3 * wave(t, 600);
        humidity = 75 + 8 * wave(t, 240, phase);
    } else {
        celsius = 23 + 0.7 * (sensor - 1) + 1.5 * wave(t, 240, phase) + 0.2 * wave(t, 13, phase);
        humidity = 45 + 2 * (sensor - 1) + 4 * wave(t, 300, phase);
    }
    const QByteArray number = wire::hex2(static_cast<quint32>(sensor)); // 01..08 read alike in decimal
    return {kEnvironmentId, number + "00" + wire::hex4(tenths(humidity)),
            wire::hex4(tenths(celsius)) + "FFFF"};
}

std::optional<int> reportRequest(const QByteArray &d1, const QByteArray &d2) {
    if (!wire::isHex8(d1) || d2 != "FFFFFFFF" || !d1.startsWith("10") || !d1.endsWith("FFFF"))
        return std::nullopt;
    const quint32 seconds = wire::parseHex(d1.mid(2, 2)).value_or(0);
    return seconds == 0xFF ? kContinuous : static_cast<int>(seconds);
}

QList<CanFrame> positionReport(const QDateTime &utc, double t) {
    const QTime time = utc.time();
    const auto hhmmss = static_cast<quint32>(time.hour() * 10000 + time.minute() * 100 + time.second());
    const QByteArray flags = wire::hex2(kNorthOrEastOrValid);
    const auto fraction = [t](double base, double phase) {
        return wire::floatHex8(static_cast<float>(base + kWander * wave(t, 37, phase)));
    };
    return {
        {kPositionReportId, "10" + flags + wire::hex4(static_cast<quint32>(time.msec())), wire::hex8(hhmmss)},
        {kPositionReportId, "11" + flags + wire::hex4(kLatitude), fraction(kLatitudeFraction, 0)},
        {kPositionReportId, "12" + flags + wire::hex4(kLongitude), fraction(kLongitudeFraction, 1)},
    };
}

} // namespace modules
