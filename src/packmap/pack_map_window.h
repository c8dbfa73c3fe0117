// The pack map window "packMapWindow": every installed board as a row of its
// cells and sensors, the cells to note listed beside the grid, the threshold
// that selects them, the switch of the cell sweep and its pace
// ("sweepPeriodSpin", 0 to 5000 ms per board). The sweep ends when the
// window closes; while it runs the main window's status bar says which
// board it asks.
#pragma once

#include "packmap/pack_map_model.h"
#include "packmap/pack_map_view.h"
#include "session/cell_sweep.h"
#include "session/language.h"
#include "session/telemetry.h"
#include "ui/captions.h"

#include <QWidget>
#include <span>

class QComboBox;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace packmap {

// The window's bilingual captions, its title first.
std::span<const ui::CaptionRow> packMapCaptionRows();

class PackMapWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultThresholdMv = 20;
    // How often the grid may be rebuilt and repainted; ages move on with it.
    static constexpr int kRefreshMs = 250;

    // A separate window owned by main, in the language selected there.
    PackMapWindow(QWidget *main, session::Telemetry &telemetry, comm::CellSweep &sweep,
                  const session::Language &language);

    void applyLanguage(bool chinese);
    // Rebuilds the map from telemetry now (the refresh timer does it when
    // frames have arrived).
    void refresh();
    const PackMap &map() const { return map_; }
    // An analysis's last values by (bic, cell), for packMapColourCombo.
    void setAnalysisValues(ColourBy by, std::map<std::pair<int, int>, double> values);
    PackMapView *view() const { return view_; }

signals:
    // A board's row was clicked: show it on the cell page.
    void bicClicked(int bic);
    // The user set the sweep's period (to be remembered).
    void sweepPeriodChanged(int ms);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillList();
    void onTick();

    session::Telemetry &telemetry_;
    comm::CellSweep &sweep_;
    PackMap map_;
    PackMapView *view_;
    PackMapLegend *legend_;
    QSpinBox *threshold_;
    QComboBox *colourBy_;
    std::map<ColourBy, std::map<std::pair<int, int>, double>> analysisValues_;
    QPushButton *sweepButton_;
    QSpinBox *period_;
    QTreeWidget *list_;
    QTimer *refreshTimer_;
    bool dirty_ = true;
    int ticks_ = 0;
    bool chinese_ = true;
    QWidget *main_;
};

} // namespace packmap
