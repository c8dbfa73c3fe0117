/*
 * Turns the hex words of on-demand record replies into display text. The exported functions cut
 * bytes or whole words out of d1 and d2, counting characters from 1, and hand them to the shared
 * codecs. Nothing is kept between calls, so they can run in any order.
 */
#include "core/records_decode.h"

#include "core/codecs.h"

namespace core {

namespace {

// Characters from..from+count-1 (counted from 1); a short text gives what it has.
std::string_view chars(std::string_view text, std::size_t from, std::size_t count) {
    // substr throws when its start lies beyond the text, so a short word must leave here as empty.
    if (from - 1 >= text.size())
        return {};
    return text.substr(from - 1, count);
}

std::string byteText(std::string_view text, std::size_t from) {
    return std::to_string(hexToUnsigned(chars(text, from, 2)));
}

// Uses two consecutive bytes, BIC first: "0105" from character 1 with "Cell" gives "BIC-1,Cell-5".
std::string place(std::string_view word, std::string_view text, std::size_t from) {
    return "BIC-" + byteText(text, from) + "," + std::string(word) + "-" + byteText(text, from + 2);
}

} // namespace

bool isClearConfirmation(std::string_view typed) {
    return typed == "019";
}

std::string runTimeText(std::string_view d1) {
    return std::to_string(hexToUnsigned(chars(d1, 1, 8)));
}

std::string energyText(std::string_view d1, std::string_view d2) {
    const double value =
        static_cast<double>(hexToUnsigned(d1)) + static_cast<double>(hexToFloat(d2)) / 1000.0;
    return formatValue3(value);
}

bool clearAcknowledged(std::string_view d1) {
    return chars(d1, 1, 2) == "AA";
}

std::string firmwareVersionText(std::string_view d1) {
    return std::to_string(hexToUnsigned(chars(d1, 1, 8)));
}

ExtremePositions extremePositions(std::string_view d1, std::string_view d2) {
    return {place("Cell", d1, 1), place("Cell", d1, 5), place("Sensor", d2, 1), place("Sensor", d2, 5)};
}

ExtremeBics extremeBics(std::string_view d1) {
    return {byteText(d1, 1) + "#BIC", byteText(d1, 3) + "#BIC"};
}

std::string remainingEnergyText(std::string_view d1) {
    return formatValue3(static_cast<double>(hexToFloat(chars(d1, 1, 8))));
}

} // namespace core
