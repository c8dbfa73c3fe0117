// The main window: outline, start-up, settings and the language switch.
#pragma once

#include "app/password_vault.h"
#include "app/settings_file.h"
#include "live/frame_writer.h"
#include "session/link.h"
#include "session/state.h"
#include "session/telemetry.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace monitor {
class Monitor;
}
namespace comm {
class UpdateCheck;
}
namespace params {
class SettingMode;
class CellVoltagePage;
class GbtBasicPage;
class GbtRunPages;
class TemperaturePage;
class PackPage;
class BatterySignalPages;
class PowerMeterPage;
} // namespace params
namespace live {
class StatusRefresh;
class StatusNotes;
class Cells;
class RunningInfo;
class Records;
class Modules;
} // namespace live
namespace bic {
class BicCalibration;
class BicPage;
} // namespace bic
namespace factory {
class FactoryCalibration;
}

namespace app {

class LinkBinding;

struct Options {
    QString dataDir;               // where the settings and factory files live
    QString keyDir;                // where the per-user password key lives
    comm::TransportSet transports; // null members: the real serial port and TCP client
    QString updateServer;          // HOST[:PORT]; empty: no update check
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Options options);
    ~MainWindow() override;

    comm::Link &link() { return *link_; }
    comm::LinkState &state() { return state_; }
    monitor::Monitor &monitor() { return *monitor_; }
    live::StatusRefresh &statusRefresh() { return *status_; }
    session::Telemetry &telemetry() { return telemetry_; }
    // Live labels are written once per frame; flush() writes them now.
    live::FrameWriter &frames() { return frames_; }
    const QString &factoryIdPrefix() const { return factoryIdPrefix_; }
    const QString &titleChinese() const { return titleChinese_; }
    const QString &titleEnglish() const { return titleEnglish_; }

    void saveUserSettings();
    void applyChinese();
    void applyEnglish();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildOutline();
    void startup();
    void loadUserSettings();
    void applyTooltips();

    Options options_;
    PasswordVault vault_;
    SettingsStore settings_;
    comm::LinkState state_;
    session::Telemetry telemetry_;
    live::FrameWriter frames_;
    std::unique_ptr<monitor::Monitor> monitor_;
    std::unique_ptr<comm::Link> link_;
    std::unique_ptr<LinkBinding> linkBinding_;
    std::unique_ptr<live::StatusRefresh> status_;
    std::unique_ptr<live::StatusNotes> notes_;
    std::unique_ptr<live::Cells> cells_;
    std::unique_ptr<live::RunningInfo> runningInfo_;
    std::unique_ptr<live::Records> records_;
    std::unique_ptr<live::Modules> modules_;
    std::unique_ptr<comm::UpdateCheck> updateCheck_;
    std::unique_ptr<params::SettingMode> settingMode_;
    std::unique_ptr<params::CellVoltagePage> cellVoltage_;
    std::unique_ptr<bic::BicPage> bicPage_;
    std::unique_ptr<bic::BicCalibration> bicCalibration_;
    std::unique_ptr<params::GbtBasicPage> gbtBasic_;
    std::unique_ptr<params::GbtRunPages> gbtRun_;
    std::unique_ptr<params::TemperaturePage> temperature_;
    std::unique_ptr<params::PackPage> pack_;
    std::unique_ptr<params::BatterySignalPages> batterySignal_;
    std::unique_ptr<params::PowerMeterPage> powerMeter_;
    std::unique_ptr<factory::FactoryCalibration> factory_;
    QString factoryIdPrefix_;
    QString titleChinese_;
    QString titleEnglish_;
    bool shownOnce_ = false;
};

} // namespace app
