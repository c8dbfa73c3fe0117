// The environment window "BMS系统环境湿度监测数据": eight temperature and
// humidity sensors, each with the seconds since it last reported.
#pragma once

#include "core/modules_decode.h"
#include "live/modules.h"
#include "session/telemetry.h"

#include <QWidget>
#include <array>
#include <span>
#include <string>

class QCloseEvent;
class QLabel;
class QTimer;

namespace live {

class EnvironmentWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 555;
    static constexpr int kHeight = 340;

    // A separate window owned by main, in the language selected now, showing
    // the sensor readings that arrive while it is open. Deletes itself when closed.
    EnvironmentWindow(QWidget *main, const session::Telemetry &telemetry, const session::Language &language);

    void applyLanguage(bool chinese);

    // A sensor's reading: its values, and its age back to 0.
    void showReading(const core::EnvironmentReading &r);
    // Handler of 环境温湿度监测窗口时钟1: every sensor one second older.
    void tick();

    // sensor 1..8.
    int sensorAge(int sensor) const { return ages_.at(static_cast<std::size_t>(sensor - 1)); }
    // False from the moment it is closed, while its deletion is pending.
    bool isOpen() const { return open_; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *main_;
    const session::Language &language_;
    QTimer *timer_;
    std::array<int, core::kSensorCount> ages_{};
    std::array<QLabel *, core::kSensorCount> temperature_{};
    std::array<QLabel *, core::kSensorCount> humidity_{};
    std::array<QLabel *, core::kSensorCount> age_{};
    bool open_ = true;
};

} // namespace live
