// What the pack map shows, as data: every installed board's cells and
// sensors, each cell's deviation from the pack's mean voltage, and the cells
// to point out (the highest, the lowest, those beyond the threshold). No
// widgets: the view paints it and tests read it.
#pragma once

#include "core/cell_decode.h"
#include "session/telemetry.h"

#include <QColor>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace packmap {

// A channel's standing. NotFitted: beyond the board's count; Unknown: its
// frame has not arrived yet.
enum class Channel { NotFitted, Unknown, Masked, Value };

struct CellView {
    Channel channel = Channel::Unknown;
    int millivolts = 0;
    double deviation = 0; // mV from the pack's mean
    bool balancing = false;
    bool outlined = false;
};

struct SensorView {
    Channel channel = Channel::Unknown;
    int celsius = 0;
};

struct BoardRow {
    int bic = 0;
    bool seen = false; // any frame of the board so far
    std::chrono::milliseconds age{0};
    std::array<CellView, core::kCellsPerBic> cells{};
    std::array<SensorView, core::kSensorsPerBic> sensors{};
};

// A cell pointed out, with why.
struct Outlier {
    int bic = 0;
    int cell = 0; // from 1
    int millivolts = 0;
    double deviation = 0;
    bool highest = false;
    bool lowest = false;
    bool beyond = false; // |deviation| above the threshold
};

struct PackMap {
    std::vector<BoardRow> rows; // board 1 first
    std::optional<double> meanMillivolts;
    int thresholdMillivolts = 0;
    // Highest first, then lowest, then the others beyond the threshold by
    // falling |deviation|.
    std::vector<Outlier> outliers;
    // Colouring by an analysis instead of the deviation: each cell's value
    // from the pack's median, turned so that worse is above, full at ±span.
    std::map<std::pair<int, int>, double> overlay; // (bic, cell); empty: by deviation
    double overlaySpan = 1;

    const BoardRow *row(int bic) const;
};

// What the cells may be coloured by: their voltage's deviation, or the last
// result of an analysis.
enum class ColourBy { Deviation, Resistance, Capacity, Leak };
// Fills the overlay from values by (bic, cell): higher is worse except for capacity.
void setOverlay(PackMap &map, ColourBy by, const std::map<std::pair<int, int>, double> &values);
// A cell's colour before fading: by the overlay when there is one.
QColor cellColourIn(const PackMap &map, int bic, int cell, const CellView &c);

// installed: the boards to show (unknown: every board seen).
PackMap buildPackMap(const std::map<int, session::BicCells> &boards, std::optional<int> installed,
                     int thresholdMillivolts, std::chrono::steady_clock::time_point now);

// The diverging scale: blue below the mean, white at it, red above, full at
// ±span mV.
QColor deviationColour(double deviation, double span);
// The span of the scale for a threshold: the threshold sits halfway.
double scaleSpan(int thresholdMillivolts);
inline const QColor kMaskedGrey{160, 160, 160};
// The colour a cell is painted with before fading.
QColor cellColour(const CellView &c, int thresholdMillivolts);
// 1 while fresh, falling to kMinFade as the board's values age.
inline constexpr std::chrono::seconds kFreshFor{5};
inline constexpr std::chrono::seconds kFadedAfter{60};
inline constexpr double kMinFade = 0.3;
double fadeFor(std::chrono::milliseconds age);

} // namespace packmap
