/*
 * Shows the latest temperature and humidity of each sensor together with the time since its last
 * report. Telemetry's signal drives showReading, which writes the values and sets that sensor's
 * age to 0, while a one-second timer drives tick, which advances all ages and rewrites their
 * labels. Both share the ages_ array, indexed by sensor number minus one. Closing the window
 * clears open_, after which readings are ignored.
 */
#include "live/env_window.h"

#include "live/module_captions.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

namespace live {

namespace {

// Columns of the rows; the header captions stand over them.
constexpr int kTitleLeft = 16;
constexpr int kTemperatureLeft = 80;
constexpr int kPictureLeft = 168;
constexpr int kHumidityLeft = 216;
constexpr int kPercentLeft = 304;
constexpr int kAgeLeft = 352;
constexpr int kUnitLeft = 440;
constexpr int kRowHeight = 24;

QLabel *place(QLabel *l, int left, int top, int width) {
    l->setGeometry(left, top, width, kRowHeight);
    return l;
}

// Row 1 reuses the name of the first title label; the rest are numbered 4 to 10.
QString rowTitleName(int row) {
    return row == 1 ? QStringLiteral("最高BIC温度标记标签")
                    : QStringLiteral("最高BIC温度标记标签%1").arg(row + 2);
}

} // namespace

// Creates all labels first, then connects the sources, and applies the captions last, when every
// label that needs one exists. Labels created without text here are the ones whose wording depends
// on the language.
EnvironmentWindow::EnvironmentWindow(QWidget *main, const session::Telemetry &telemetry,
                                     const session::Language &language)
    : QWidget(main, Qt::Window), main_(main), language_(language),
      timer_(ui::timer(this, QStringLiteral("环境温湿度监测窗口时钟1"))) {
    setObjectName(QStringLiteral("BMS系统环境湿度监测数据"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    const int headerTop = 16;
    place(ui::label(this, QStringLiteral("温湿度传感器编号标签")), kTitleLeft, headerTop, 56);
    place(ui::label(this, QStringLiteral("温湿度传感器温度值标签")), kTemperatureLeft, headerTop, 120);
    place(ui::label(this, QStringLiteral("温湿度传感器相对湿度标签")), kHumidityLeft, headerTop, 120);
    place(ui::label(this, QStringLiteral("温湿度传感器更新计时标签")), kAgeLeft, headerTop, 190);

    for (int i = 1; i <= core::kSensorCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        // Rows are 32 pixels apart and 24 high: row 1 starts at 48 and row 8 at 48 + 32 * 7 = 272,
        // ending at 296 inside the 340 pixel window.
        const int top = 48 + 32 * (i - 1);
        place(ui::label(this, rowTitleName(i), QStringLiteral("%1#").arg(i)), kTitleLeft, top, 56);
        temperature_[k] =
            place(ui::label(this, QStringLiteral("温湿度传感器%1温度值标签").arg(i), QStringLiteral("*")),
                  kTemperatureLeft, top, 80);
        place(ui::label(this, QStringLiteral("温湿度传感器%1温度图片框").arg(i), QStringLiteral("℃")),
              kPictureLeft, top, 32);
        humidity_[k] =
            place(ui::label(this, QStringLiteral("温湿度传感器%1湿度值标签").arg(i), QStringLiteral("*")),
                  kHumidityLeft, top, 80);
        place(ui::label(this, QStringLiteral("温湿度传感器%1湿度单位标签").arg(i), QStringLiteral("%")),
              kPercentLeft, top, 32);
        age_[k] = place(ui::label(this, QStringLiteral("温湿度传感器%1时间标签").arg(i), QStringLiteral("*")),
                        kAgeLeft, top, 80);
        place(ui::label(this, QStringLiteral("温湿度传感器计时秒单位标签%1").arg(i)), kUnitLeft, top, 100);
    }

    // With this as context object, Qt drops the connection when the window is destroyed, so the
    // lambda cannot run on a deleted window.
    connect(&telemetry, &session::Telemetry::environmentArrived, this,
            [this](const session::EnvironmentSample &s) { showReading(s.value); });
    connect(timer_, &QTimer::timeout, this, &EnvironmentWindow::tick);
    ui::setTimerPeriod(timer_, 1000);
    // Sensors start at the maximum age because 0 would mean that a reading has just arrived.
    ages_.fill(core::kMaxSensorAge);
    applyLanguage(language_.chinese());
}

void EnvironmentWindow::applyLanguage(bool chinese) {
    applyModuleCaptions(this, ui::CaptionWindow::Environment, chinese);
}

// Expects r.sensor to count from 1, as it is turned straight into an index. The age label is not
// touched here; it changes at the next tick. The values arrive in tenths and are formatted by
// tenthsText.
void EnvironmentWindow::showReading(const core::EnvironmentReading &r) {
    if (!open_)
        return;
    const std::size_t k = static_cast<std::size_t>(r.sensor - 1);
    ages_[k] = 0;
    humidity_[k]->setText(QString::fromStdString(core::tenthsText(r.humidityTenths)));
    temperature_[k]->setText(QString::fromStdString(core::tenthsText(r.temperatureTenths)));
}

// ageSensor returns the advanced age with its state; the age is stored for the next tick, and the
// whole result goes to sensorAgeText for the label.
void EnvironmentWindow::tick() {
    // The word is chosen on every tick, so a language switch shows at the next one.
    const bool chinese = language_.chinese();
    for (std::size_t k = 0; k < ages_.size(); ++k) {
        const core::SensorAge a = core::ageSensor(ages_[k]);
        ages_[k] = a.age;
        age_[k]->setText(QString::fromStdString(core::sensorAgeText(a, chinese)));
    }
}

// WA_DeleteOnClose defers the deletion, so the object can still receive a reading after this
// returns. Clearing open_ makes showReading ignore it.
void EnvironmentWindow::closeEvent(QCloseEvent *e) {
    open_ = false;
    ui::setTimerPeriod(timer_, 0);
    QWidget::closeEvent(e);
}

} // namespace live
