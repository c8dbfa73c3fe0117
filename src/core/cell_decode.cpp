#include "core/cell_decode.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

#include <charconv>

namespace core {

namespace {

int unsignedAt(std::string_view s, std::size_t from, std::size_t to) {
    return static_cast<int>(hexToUnsigned(wordChars(s, from, to)));
}

// A temperature byte of characters from..from+1, as the number its text reads.
int temperatureAt(std::string_view s, std::size_t from) {
    const std::string text = hexToSignedByteText(wordChars(s, from, from + 1));
    // If the text does not begin with a number, from_chars leaves this 0 in place.
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool bitSet(std::uint16_t word, int bit) {
    return ((word >> bit) & 1u) != 0;
}

} // namespace

int cellFrameNumber(std::string_view id) {
    if (id.size() < 6)
        return 0;
    const char k = id[5];
    return k >= '1' && k <= '7' ? k - '0' : 0;
}

bool isCellFrameFor(std::string_view id, int plannedBic) {
    // For BIC 5 the identifier "09A11105" matches: fixed part, frame digit 1, then "05". The
    // length test comes first so that the suffix position cannot wrap below zero.
    return id.size() >= 5 && id.substr(0, 5) == "09A11" && id.substr(id.size() - 2) == toHex2(plannedBic);
}

int cellFrameBic(std::string_view id) {
    // Read as hex, so "1A" is 26; unlike isCellFrameFor this takes lower-case digits too. An
    // identifier shorter than two characters is read whole.
    return static_cast<int>(hexToUnsigned(id.size() >= 2 ? id.substr(id.size() - 2) : id));
}

BicSummary parseBicSummary(std::string_view d1, std::string_view d2) {
    BicSummary s;
    s.cellCount = unsignedAt(d1, 1, 2);
    s.sensorCount = unsignedAt(d1, 3, 4);
    s.balance = static_cast<std::uint16_t>(unsignedAt(d1, 5, 8));
    s.boardTemperature = hexToSignedByte(wordChars(d2, 1, 2));
    s.maskWord = static_cast<std::uint16_t>(unsignedAt(d2, 5, 8));
    return s;
}

ChannelMasks applyMaskWord(ChannelMasks masks, std::uint16_t word) {
    // 0x8005 replaces the voltage mask with 0x0005, hiding cells 1 and 3; 0x0002 replaces the
    // temperature mask and hides sensor 2. Bit 15 is only the selector and is cut off before
    // storing.
    if (bitSet(word, 15))
        masks.voltage = static_cast<std::uint16_t>(word & 0x7FFFu);
    else
        masks.temperature = static_cast<std::uint16_t>(word & 0x7Fu);
    return masks;
}

std::array<int, 4> parseCellVoltages(std::string_view d1, std::string_view d2) {
    return {unsignedAt(d1, 1, 4), unsignedAt(d1, 5, 8), unsignedAt(d2, 1, 4), unsignedAt(d2, 5, 8)};
}

std::array<int, 4> parseTemperatures(std::string_view d1, std::string_view d2) {
    return {temperatureAt(d1, 1), temperatureAt(d1, 5), temperatureAt(d2, 1), temperatureAt(d2, 5)};
}

int parseInstalledBicCount(std::string_view d1) {
    return unsignedAt(d1, 1, 2);
}

Balance balanceState(int cell, int cellCount, std::uint16_t balance) {
    // Tested before the balance word, so a bit set for a cell beyond the count never shows as ON.
    if (cell > cellCount)
        return Balance::NotFitted;
    // The range test keeps the shift within the 16-bit word; a cell number below 1 reads as Off.
    return cell >= 1 && cell <= 16 && bitSet(balance, cell - 1) ? Balance::On : Balance::Off;
}

std::string balanceText(Balance b) {
    switch (b) {
    case Balance::On:
        return "ON";
    case Balance::Off:
        return "OFF";
    case Balance::NotFitted:
        break;
    }
    return "*";
}

bool cellShown(int cell, int cellCount, std::uint16_t voltageMask) {
    // Cell 16 tests bit 15, which applyMaskWord never leaves set in the voltage mask.
    return !(cell > cellCount || (cell >= 1 && cell <= 16 && bitSet(voltageMask, cell - 1)));
}

bool sensorShown(int sensor, int sensorCount, std::uint16_t temperatureMask) {
    return !(sensor > sensorCount || (sensor >= 1 && sensor <= 16 && bitSet(temperatureMask, sensor - 1)));
}

std::string cellVoltageNumber(int millivolts) {
    // Dividing by a double keeps the fraction: 3305 becomes "3.305", where integer division would
    // leave 3.
    return formatValue3(millivolts / 1000.0);
}

std::string cellVoltageText(int cell, int cellCount, std::uint16_t voltageMask, int millivolts) {
    if (!cellShown(cell, cellCount, voltageMask))
        return "*";
    return cellVoltageNumber(millivolts) + "V";
}

std::string temperatureText(int sensor, int sensorCount, std::uint16_t temperatureMask, int degrees) {
    if (!sensorShown(sensor, sensorCount, temperatureMask))
        return "*";
    return std::to_string(degrees);
}

} // namespace core
