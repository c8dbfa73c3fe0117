// The main window: outline, start-up, settings and the language switch.
#pragma once

#include "analysis/analysis_window.h"
#include "app/capture_control.h"
#include "app/connection_settings.h"
#include "app/link_binding.h"
#include "app/options_file.h"
#include "app/password_vault.h"
#include "app/reconnect_control.h"
#include "app/recording.h"
#include "app/replay_check.h"
#include "app/settings_file.h"
#include "app/update_check.h"
#include "bic/bic_calibration.h"
#include "bic/bic_page.h"
#include "events/event_history.h"
#include "factory/factory_window.h"
#include "live/cells.h"
#include "live/frame_writer.h"
#include "live/modules.h"
#include "live/records.h"
#include "live/running_info.h"
#include "live/status_notes.h"
#include "live/status_refresh.h"
#include "monitor/monitor.h"
#include "packmap/pack_map_window.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/gbt_run.h"
#include "params/pack.h"
#include "params/param_index.h"
#include "params/power_meter.h"
#include "params/setting_mode.h"
#include "params/temperature.h"
#include "plots/history.h"
#include "plots/live_feed.h"
#include "plots/plot_window.h"
#include "profiles/profile_window.h"
#include "report/report_window.h"
#include "session/cell_sweep.h"
#include "session/device.h"
#include "session/language.h"
#include "session/link.h"
#include "session/reconnect.h"
#include "session/replay_transport.h"
#include "session/state.h"
#include "session/telemetry.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

namespace app {

struct Options {
    QString dataDir;               // where the settings and factory files live
    QString programDir;            // looked in for the factory file before dataDir; empty: not
    QString keyDir;                // where the per-user password key lives
    comm::TransportSet transports; // null members: the real serial port and TCP client
    QString updateServer;          // HOST[:PORT]; empty: no update check
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Options options);
    ~MainWindow() override;

    comm::Link &link() { return link_; }
    comm::LinkState &state() { return state_; }
    monitor::Monitor &monitor() { return monitor_; }
    live::StatusRefresh &statusRefresh() { return status_; }
    comm::UpdateCheck &updateCheck() { return updateCheck_; }
    session::Telemetry &telemetry() { return telemetry_; }
    // The language of the window and its windows; the language radio buttons set it.
    session::Language &language() { return language_; }
    // The BMC's parameters and live values, which every page and window shows.
    session::Device &device() { return device_; }
    Recording &recording() { return recording_; }
    CaptureControl &capture() { return capture_; }
    comm::Reconnect &reconnect() { return reconnect_; }
    ConnectionSettings &connectionSettings() { return connection_; }
    // bms_options.txt of this run (read at start, saved on every change).
    OptionsFile &optionsFile() { return optionsFile_; }
    // Live labels are written once per frame; flush() writes them now.
    live::FrameWriter &frames() { return frames_; }
    const QString &factoryIdPrefix() const { return factory_.idPrefix(); }
    const QString &titleChinese() const { return titleChinese_; }
    const QString &titleEnglish() const { return titleEnglish_; }
    // The profile window, made when first opened.
    profiles::ProfileWindow &openProfileWindow();
    profiles::ProfileWindow *profileWindow() { return profileWindow_.get(); }
    // The plot window over the history kept since start-up; made when
    // opened, gone when closed.
    plots::PlotWindow &openPlotWindow();
    plots::PlotWindow *plotWindow() { return plotWindow_; }
    const plots::History &plotHistory() const { return plotHistory_; }

    comm::CellSweep &cellSweep() { return sweep_; }
    // Opens the pack map window (made on first use) or brings it to the front.
    packmap::PackMapWindow *openPackMap();
    packmap::PackMapWindow *packMap() const { return packMap_; }
    events::EventHistory &eventHistory() { return eventHistory_; }
    // Opens the analysis window (made on first use) or brings it to the front.
    analysis::AnalysisWindow *openAnalysis();
    // Opens the commissioning report window (made on first use) or brings it to the front.
    report::ReportWindow *openReport();

    // Plays a saved capture back through the link (a running link is stopped
    // first) once it has been checked, its progress in the status bar; speed
    // times the recorded pace, 0 as fast as possible. The link is replaying
    // from the call on. False when the file is refused: the monitor and the
    // status bar say why.
    bool startReplay(const QString &path, double speed = 1.0);
    // The replay of the link running or last run (null before the first).
    comm::ReplayTransport *replay() const { return replay_; }
    // The open-capture dialog (non-native, so it works offscreen).
    void chooseCapture();

    void saveUserSettings();
    void applyChinese();
    void applyEnglish();

protected:
    void showEvent(QShowEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildOutline();
    void startup();
    void loadUserSettings();
    void applyTooltips();
    void buildMenus();
    // The menu bar, the page rows' rule marks, the profile and plot windows.
    void applyLanguageToNewParts(bool chinese);
    // The title of the language of the moment, marked while a replay runs.
    void writeTitle();
    // The checked capture's damage told, the replay starts.
    void replayChecked();

    Options options_;
    PasswordVault vault_;
    SettingsStore settings_;
    // The user's settings, which the controls edit and the file keeps.
    ConnectionSettings connection_;
    OptionsFile optionsFile_;
    comm::LinkState state_;
    session::Language language_;
    live::FrameWriter frames_;
    // Builds the outline before any room: the rooms find their controls in it.
    struct Outline {
        explicit Outline(MainWindow *w);
    } outline_;
    // The rooms, in the order they are built; destruction runs the other way,
    // so the link outlives everything that talks to it.
    monitor::Monitor monitor_;
    comm::Link link_;
    session::Device device_{link_};
    session::Telemetry &telemetry_ = device_.telemetry();
    // The live pages take running information, the installed count and the records from the device.
    struct Feed {
        explicit Feed(session::Device &d) {
            d.feedRunningInformation();
            d.feedRecords();
        }
    } feed_{device_};
    params::ParamIndex paramIndex_{device_, language_};
    LinkBinding linkBinding_;
    live::StatusRefresh status_;
    live::StatusNotes notes_;
    live::RunningInfo runningInfo_;
    live::Cells cells_;
    comm::CellSweep sweep_;
    live::Records records_;
    live::Modules modules_;
    comm::UpdateCheck updateCheck_;
    params::SettingMode settingMode_;
    params::CellVoltagePage cellVoltage_;
    bic::BicPage bicPage_;
    bic::BicCalibration bicCalibration_;
    params::GbtBasicPage gbtBasic_;
    params::GbtRunPages gbtRun_;
    params::TemperaturePage temperature_;
    params::PackPage pack_;
    params::BatterySignalPages batterySignal_;
    params::PowerMeterPage powerMeter_;
    factory::FactoryCalibration factory_;
    Recording recording_;
    CaptureControl capture_;
    comm::Reconnect reconnect_{link_};
    ReconnectControl reconnectControl_{this, link_, reconnect_, linkBinding_, optionsFile_};
    // The event history of this window's link; gone before the link.
    events::EventHistory eventHistory_{this,  options_.dataDir, telemetry_,
                                       link_, reconnect_,       recording_.recorder()};
    std::unique_ptr<profiles::ProfileWindow> profileWindow_;
    // The running information over time, kept whether or not it is plotted.
    plots::History plotHistory_;
    plots::LiveFeed plotFeed_{telemetry_, plotHistory_};
    QPointer<plots::PlotWindow> plotWindow_;
    QPointer<packmap::PackMapWindow> packMap_;
    QPointer<analysis::AnalysisWindow> analysis_;
    QPointer<report::ReportWindow> report_;
    // The analyses' last values, for the pack map's colours.
    std::map<packmap::ColourBy, std::map<std::pair<int, int>, double>> analysisValues_;
    QPointer<comm::ReplayTransport> replay_;
    ReplayCheck replayCheck_;
    QString titleChinese_;
    QString titleEnglish_;
    bool shownOnce_ = false;
    // The window manager's frame was known when the window was fitted to the screen.
    bool frameFitted_ = false;
};

} // namespace app
