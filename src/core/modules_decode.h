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
    int sensor = 0; // 1..8
    std::string temperature;
    std::string humidity;
};
// A valid frame of sensor "01".."08" with status "00"; nothing otherwise.
std::optional<EnvironmentReading> decodeEnvironment(std::string_view d1, std::string_view d2);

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

// Puts "0" in front of text until it is n characters long.
std::string padZeros(std::string text, std::size_t n);

std::string fixValidityText(std::string_view d1, bool chinese);
// "Time: hh:mm:ss.mmm" from the milliseconds in d1[5..8] and hhmmss in d2.
std::string positionTimeText(std::string_view d1, std::string_view d2, bool chinese);
// Hemisphere prefix, degrees, "." and eight digits of the fraction of a degree.
std::string coordinateText(std::string_view d1, std::string_view d2, bool latitude, bool chinese);

} // namespace core
