/*
 * Decodes the two data words of a charging-control reply into readings for the page. A code or
 * count in d1 is tested first and decides whether a number is taken from the words or only a state
 * position is returned. The functions keep no state and do not depend on each other.
 */
#include "core/gbt_calibration.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

namespace core {

std::optional<ParamReading> currentSourceReading(std::string_view d1, std::string_view) {
    const std::string_view source = wordChars(d1, 3, 4);
    for (int i = 0; i < 3; ++i) {
        // toHex2 gives the two-digit text of 0, 1 and 2, so "02" becomes item 2, while "03" falls
        // through to state 0.
        if (source == toHex2(i))
            return ParamReading::ofItem(i);
    }
    return ParamReading::ofState(0);
}

std::optional<ParamReading> chargerValueReading(std::string_view d1, std::string_view d2) {
    if (wordChars(d1, 3, 4) != "01")
        return ParamReading::ofState(0);
    return ParamReading::ofNumber(hexToFloat(wordChars(d2, 1, 8)));
}

std::optional<ParamReading> pauseStateReading(std::string_view d1, std::string_view) {
    if (wordChars(d1, 1, 2) != "01")
        return ParamReading::ofState(0);
    return ParamReading::ofState(wordChars(d1, 3, 4) == "01" ? 1 : 2);
}

std::optional<ParamReading> socketTemperatureReading(std::string_view d1, std::string_view) {
    const std::string_view sensors = wordChars(d1, 1, 2);
    const auto degrees = [d1](std::size_t from) {
        return double(hexToSignedByte(wordChars(d1, from, from + 1)));
    };
    if (sensors == "00")
        return ParamReading::ofState(0);
    if (sensors == "01")
        return ParamReading::ofSensors(degrees(3), std::nullopt);
    // With d1 "0219F600" the first sensor reads 0x19 = 25 and the second 0xF6 = -10.
    if (sensors == "02")
        return ParamReading::ofSensors(degrees(3), degrees(5));
    return std::nullopt;
}

DcPortCurrentTexts dcPortCurrentTexts(std::string_view d1, std::string_view d2) {
    const double amps = hexToFloat(wordChars(d2, 1, 8));
    DcPortCurrentTexts t;
    const std::string_view source = wordChars(d1, 1, 2);
    // Any other source code leaves measured empty.
    if (source == "00" || source == "02")
        t.measured = "Not used";
    else if (source == "01")
        t.measured = formatFixed(amps, 3);
    t.calibration = formatFixed(amps, 4);
    return t;
}

} // namespace core
