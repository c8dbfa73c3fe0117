// Values and texts of the module windows: environment sensors, switch
// outputs and the position receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Environment sensors (reply 09A20015).
constexpr int kSensorCount = 8;
constexpr int kMaxSensorAge = 600;

struct EnvironmentReading {
    int sensor = 0;            // 1..8
    int temperatureTenths = 0; // degrees Celsius x 10, signed 16 bits
    int humidityTenths = 0;    // percent x 10
};
// A valid frame of sensor "01".."08" with status "00"; nothing otherwise.
std::optional<EnvironmentReading> decodeEnvironment(std::string_view d1, std::string_view d2);
// "-10.0": a value in tenths, one decimal.
std::string tenthsText(int tenths);

struct SensorAge {
    int age = 0;
    bool invalid = false; // silent for longer than the limit
};
// One second older, held at the limit.
SensorAge ageSensor(int age, int maxAge = kMaxSensorAge);
std::string sensorAgeText(const SensorAge &a, bool chinese);

// Switch outputs (request 09A20010, reply 09A20011).
constexpr int kSwitchCount = 8;
constexpr long kMaxOnTimeSeconds = 86400;

// Data word 1 of a command to switch n (1..8) on or off.
std::string switchCommandWord(int n, bool on);
constexpr const char *kSwitchNoLimit = "FFFFFFFF";
// A whole number of seconds, 1 to 86400, written without a plus sign.
bool isValidOnTime(std::string_view text);
// The row an accepted acknowledgement marks "Done", or 0.
int switchAckRow(std::string_view d1);

// Position receiver (reply 09A20017).
enum class PositionKind { Time, Latitude, Longitude, Other };
PositionKind positionKind(std::string_view d1);

// The fix's validity (bit 7 of d1[3..4]) and the receiver's UTC time.
struct PositionTime {
    bool valid = false;
    std::uint64_t hhmmss = 0;       // d2; more than six digits keeps the first six
    std::uint64_t milliseconds = 0; // d1[5..8]; the last three digits count
};
// A latitude or longitude: north or east when positive (bit 7 of d1[3..4]).
struct Coordinate {
    bool positive = false;
    int degrees = 0;
    int minutes = 0;            // whole minutes, 0..99 as sent
    float minuteFraction = 0.f; // d2, a single-precision float
};
struct PositionReading {
    PositionKind kind = PositionKind::Other;
    PositionTime time;     // kind Time
    Coordinate coordinate; // kind Latitude or Longitude
};
// A time, latitude or longitude frame; nothing for another kind.
std::optional<PositionReading> decodePosition(std::string_view d1, std::string_view d2);

// Puts "0" in front of text until it is n characters long.
std::string padZeros(std::string text, std::size_t n);

std::string fixValidityText(bool valid, bool chinese);
// "Time: hh:mm:ss.mmm".
std::string positionTimeText(const PositionTime &t, bool chinese);
// Hemisphere prefix, degrees, "." and eight digits of the fraction of a degree.
std::string coordinateText(const Coordinate &c, bool latitude, bool chinese);

} // namespace core
