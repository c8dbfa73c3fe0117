/*
 * Decodes the replies of the environment sensors, switch outputs and position receiver, and builds
 * the texts and command words for their windows. Frames pass through in two steps:
 * decodeEnvironment and decodePosition turn data words into plain numbers, and the text functions
 * format such numbers afterwards. Nothing is stored here, so the caller keeps each sensor's age
 * and passes it back to ageSensor.
 */
#include "core/modules_decode.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

namespace core {

namespace {

std::uint64_t hexField(std::string_view word, std::size_t from, std::size_t to) {
    return hexToUnsigned(wordChars(word, from, to));
}

bool bit7(std::string_view d1) {
    return (hexField(d1, 3, 4) & 0x80u) != 0;
}

// "01".."08" to 1..8; anything else (other digits, "1", "010") to 0.
int rowNumber(std::string_view nn) {
    // The size test comes first, so that nn[0] and nn[1] exist when they are read.
    if (nn.size() != 2 || nn[0] != '0' || nn[1] < '1' || nn[1] > '0' + kSwitchCount)
        return 0;
    return nn[1] - '0';
}

std::string lastChars(const std::string &text, std::size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

} // namespace

std::optional<EnvironmentReading> decodeEnvironment(std::string_view d1, std::string_view d2) {
    const int sensor = rowNumber(wordChars(d1, 1, 2));
    if (sensor == 0 || sensor > kSensorCount || wordChars(d1, 3, 4) != "00")
        return std::nullopt;
    // Example: "FF9C" has bit 15 set and 0x7F9C = 32668 below it, so t = -(32768 - 32668) = -100,
    // which tenthsText shows as -10.0.
    const std::uint64_t v = hexField(d2, 1, 4);
    // Two's complement of the 16-bit field.
    const std::int64_t t =
        (v & 0x8000u) ? -static_cast<std::int64_t>(32768u - (v & 0x7FFFu)) : static_cast<std::int64_t>(v);
    EnvironmentReading r;
    r.sensor = sensor;
    r.temperatureTenths = static_cast<int>(t);
    r.humidityTenths = static_cast<int>(hexField(d1, 5, 8));
    return r;
}

std::string tenthsText(int tenths) {
    return formatFixed(static_cast<double>(tenths) / 10.0, 1);
}

SensorAge ageSensor(int age, int maxAge) {
    const int older = age + 1;
    // With a limit of 600, age 599 becomes 600 and is still valid; age 600 would become 601, so it
    // stays at 600 and turns invalid.
    if (older > maxAge)
        return {maxAge, true};
    return {older, false};
}

std::string sensorAgeText(const SensorAge &a, bool chinese) {
    if (a.invalid)
        return chinese ? "无效" : "Invalid";
    return std::to_string(a.age);
}

std::string switchCommandWord(int n, bool on) {
    // Switch 3 gives "030001FE" for on and "030000FF" for off.
    const std::string nn = n >= 0 && n < 10 ? "0" + std::to_string(n) : std::to_string(n);
    return nn + (on ? "0001FE" : "0000FF");
}

bool isValidOnTime(std::string_view text) {
    if (!isSignedInteger(text) || text.front() == '-')
        return false; // a negative value (or "-0") is never in range
    // Leading zeros are skipped so that the length test counts significant digits only: "0086400"
    // is accepted as 86400. At most six digits reach the loop below, so value cannot overflow a
    // long.
    const std::size_t first = text.find_first_not_of('0');
    if (first == std::string_view::npos)
        return false; // zero
    const std::string_view digits = text.substr(first);
    if (digits.size() > 6)
        return false;
    long value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value <= kMaxOnTimeSeconds;
}

int switchAckRow(std::string_view d1) {
    if (wordChars(d1, 3, 4) != "AA")
        return 0;
    return rowNumber(wordChars(d1, 1, 2));
}

PositionKind positionKind(std::string_view d1) {
    const std::string_view kind = wordChars(d1, 1, 2);
    if (kind == "10")
        return PositionKind::Time;
    if (kind == "11")
        return PositionKind::Latitude;
    if (kind == "12")
        return PositionKind::Longitude;
    return PositionKind::Other;
}

std::optional<PositionReading> decodePosition(std::string_view d1, std::string_view d2) {
    PositionReading r;
    r.kind = positionKind(d1);
    switch (r.kind) {
    case PositionKind::Time:
        r.time = {bit7(d1), hexToUnsigned(d2), hexField(d1, 5, 8)};
        return r;
    case PositionKind::Latitude:
    case PositionKind::Longitude: {
        // Degrees x 100 + whole minutes.
        const std::uint64_t dm = hexField(d1, 5, 8);
        // A field of 0C28 is 3112, which splits into 31 degrees and 12 minutes.
        r.coordinate = {bit7(d1), static_cast<int>(dm / 100), static_cast<int>(dm % 100), hexToFloat(d2)};
        return r;
    }
    case PositionKind::Other:
        break;
    }
    return std::nullopt;
}

std::string padZeros(std::string text, std::size_t n) {
    if (text.size() < n)
        text.insert(0, n - text.size(), '0');
    return text;
}

std::string fixValidityText(bool valid, bool chinese) {
    if (valid)
        return chinese ? "有效" : "Valid";
    return chinese ? "无效" : "Invalid";
}

std::string positionTimeText(const PositionTime &p, bool chinese) {
    // Padding restores the leading zeros lost in the number: 93005 becomes "093005" and reads
    // 09:30:05. A millisecond count of 45 becomes "000045", whose last three digits are "045".
    const std::string t = padZeros(std::to_string(p.hhmmss), 6);
    const std::string ms = lastChars(padZeros(std::to_string(p.milliseconds), 6), 3);
    return std::string(chinese ? "时间： " : "Time: ") + t.substr(0, 2) + ":" + t.substr(2, 2) + ":" +
           t.substr(4, 2) + "." + ms;
}

std::string coordinateText(const Coordinate &c, bool latitude, bool chinese) {
    const char *prefix = nullptr;
    if (latitude)
        prefix = chinese ? (c.positive ? "北纬：" : "南纬：") : (c.positive ? "North:" : "South:");
    else
        prefix = chinese ? (c.positive ? "东经：" : "西经：") : (c.positive ? "East:" : "West:");
    const float fraction =
        static_cast<float>(c.minutes / 60.0 + static_cast<double>(c.minuteFraction) / 60.0);
    // Keeping the last eight characters drops the leading "0.": 31 degrees and 30 minutes give
    // 0.50000000 and so the text "31.50000000" after the prefix.
    const std::string digits = lastChars(formatFixed(static_cast<double>(fraction), 8), 8);
    return prefix + std::to_string(c.degrees) + "." + digits;
}

} // namespace core
