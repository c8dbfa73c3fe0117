// The BIC selection state and the per-BIC cell information in the cell
// group of the first main page.
#pragma once

#include "core/cell_decode.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace live {

class Cells : public QObject {
    Q_OBJECT
public:
    // Without a parent the object hangs under main, so that it can be found there.
    // Every cell frame goes into telemetry (kept per BIC); the group shows
    // the planned BIC's.
    Cells(QWidget *main, comm::Link &link, session::Telemetry &telemetry, QObject *parent = nullptr);

    // A cell frame "09A11" k BB handed over as words (not kept in telemetry);
    // applies the same acceptance test as the frames the device decodes.
    void decodeCellFrame(const std::string &id, const std::string &d1, const std::string &d2);

    // Also used by the BIC calibration window's own buttons.
    void selectPreviousBic();
    void selectNextBic();
    // Makes board bic (kept within the installed count) the planned one and
    // turns the reading on when it can be.
    void showBic(int bic);

    void showMaskedOnce();
    void resetBicSelection();
    void resetCellArea();

    int cellCount() const { return cellCount_; }
    int sensorCount() const { return sensorCount_; }
    std::uint16_t voltageMask() const { return masks_.voltage; }
    std::uint16_t temperatureMask() const { return masks_.temperature; }
    const std::array<int, core::kCellsPerBic> &cellVoltages() const { return cellVoltages_; }
    const std::array<int, core::kSensorsPerBic> &cellTemperatures() const { return cellTemperatures_; }

signals:
    // A group of four values was shown: 0..3 cell voltages (frames 2..5), 4
    // and 5 temperatures (frames 6 and 7).
    void groupShown(int group);
    // Frame 1's balance word was shown.
    void balanceShown();

private:
    void buildGroup();
    // A cell frame the device decoded into telemetry.
    void showCellFrame(const session::CellFrameSample &s);
    // Shows frame s of the board whose id it came in, where it is the planned board's.
    void show(const std::string &id, const session::CellFrameSample &s);
    // The installed count the device decoded (reply 09A10101).
    void showInstalledBicCount(int count);
    void onReadCellsClicked(bool ticked);
    void plannedBicChanged();
    void showBalance(std::uint16_t balance);
    void showCells();
    void showTemperatures();

    QWidget *main_;
    comm::Link &link_;
    comm::LinkState &state_;
    session::Telemetry &telemetry_;

    QCheckBox *readCells_ = nullptr;
    QPushButton *previous_ = nullptr;
    QPushButton *next_ = nullptr;
    QLabel *planned_ = nullptr;
    QLabel *current_ = nullptr;
    QLabel *boardTemperature_ = nullptr;
    QLabel *installed_ = nullptr;
    std::array<QLabel *, core::kCellsPerBic> voltageLabels_{};
    std::array<QLabel *, core::kCellsPerBic> balanceLabels_{};
    std::array<QLabel *, core::kSensorsPerBic> temperatureLabels_{};

    int cellCount_ = 0;
    int sensorCount_ = 0;
    core::ChannelMasks masks_;
    std::array<int, core::kCellsPerBic> cellVoltages_{};
    std::array<int, core::kSensorsPerBic> cellTemperatures_{};
};

} // namespace live
