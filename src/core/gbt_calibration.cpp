/*
 * Turns the two data words of a charging module's reply into display text. The functions are
 * stateless: each picks a code out of d1, and where a measured number is needed, takes it as a
 * float from all of d2.
 */
#include "core/gbt_calibration.h"

#include "core/codecs.h"
#include "core/running_info_decode.h"

namespace core {

std::optional<std::string> currentSourceText(std::string_view d1, std::string_view) {
    const std::string_view state = wordChars(d1, 3, 4);
    // With d1 "0001FFFF" the code is "01", the independent sensor. Unknown codes get the "not set"
    // text, so this function always returns a text.
    if (state == "00")
        return "充电机测量值";
    if (state == "01")
        return "独立的电流检测";
    if (state == "02")
        return "BMC测量值";
    return "未设置";
}

std::optional<std::string> chargerValueText(std::string_view d1, std::string_view d2) {
    if (wordChars(d1, 3, 4) != "01")
        return "Not read";
    return formatFixed(hexToFloat(wordChars(d2, 1, 8)), 1);
}

std::optional<std::string> pauseStateText(std::string_view d1, std::string_view) {
    if (wordChars(d1, 1, 2) != "01")
        return "Not read";
    return wordChars(d1, 3, 4) == "01" ? "Continue" : "Pause";
}

std::optional<std::string> socketTemperatureText(std::string_view d1, std::string_view) {
    const std::string_view sensors = wordChars(d1, 1, 2);
    if (sensors == "00")
        return "No Sensor";
    if (sensors == "01")
        return "1: " + hexToSignedByteText(wordChars(d1, 3, 4)) + ",  2: No Sensor";
    if (sensors == "02")
        return "1: " + hexToSignedByteText(wordChars(d1, 3, 4)) +
               ",  2: " + hexToSignedByteText(wordChars(d1, 5, 6));
    // An unknown sensor code yields no text, unlike "00", which is reported as "No Sensor".
    return std::nullopt;
}

DcPortCurrentTexts dcPortCurrentTexts(std::string_view d1, std::string_view d2) {
    const double amps = hexToFloat(wordChars(d2, 1, 8));
    DcPortCurrentTexts t;
    const std::string_view source = wordChars(d1, 1, 2);
    // Any other source code leaves measured empty, while calibration is filled in regardless.
    if (source == "00" || source == "02")
        t.measured = "Not used";
    else if (source == "01")
        t.measured = formatFixed(amps, 3);
    t.calibration = formatFixed(amps, 4);
    return t;
}

} // namespace core
