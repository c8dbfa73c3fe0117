// The automated sequences of the factory window as data: the main-window
// buttons each pre-calibration presses, page by page, and the parameter each
// button saves. Shared by the window and bms-cli. No Qt.
#pragma once

#include <span>
#include <string_view>

namespace core::factory {

// What pressing a step's button writes.
enum class StepKind : unsigned char {
    Save,               // the parameter's row input: an item or a text
    SensorCalibration,  // a current range from the model (item) and the sensor output (text)
    AutomaticZero,      // a current sensor's zero, no input
    DividerCalibration, // the total-voltage range from the extension resistor (text)
    Row,                // a row command of the factory window itself (one-key)
};

// One button a sequence presses: its objectName (which, without "按钮",
// says what it does in Chinese), the same in English, and the catalogue
// key of the parameter it writes (nullptr for a row command).
struct PreStep {
    const char16_t *action = nullptr;
    const char16_t *english = nullptr;
    const char *key = nullptr;
    StepKind kind = StepKind::Save;
};

// A main-window page a sequence brings up: its objectName, the catalogue
// page whose presets it takes, and the steps pressed on it.
struct StepPage {
    const char16_t *page;
    const char *catalogue;
    std::span<const PreStep> steps;
};

// The BMC pre-calibration, page by page, and all its steps in order.
std::span<const StepPage> bmcPages();
std::span<const PreStep> bmcSteps();
// The CCM pre-calibration: one page.
const StepPage &ccmPage();
// The one-key calibration: the window's four row buttons.
std::span<const PreStep> oneKeySteps();

// The extension resistor and the built-in divider when nobody changed them
// (the power-meter page's opening texts, in kΩ).
constexpr std::string_view kExtensionDefault = "0";
constexpr std::string_view kDividerRaDefault = "800";
constexpr std::string_view kDividerRbDefault = "10";

} // namespace core::factory
