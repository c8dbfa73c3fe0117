/*
 * Shows position readings from telemetry in a fixed-size window and sends the report requests of
 * its three buttons. A click goes straight to the link; the answer comes back separately through
 * Telemetry::positionArrived and showReading, which picks the labels by the kind of reading.
 * Closing clears open_ at once, while the object itself lives on until Qt carries out the deferred
 * deletion.
 */
#include "live/position_window.h"

#include "live/module_captions.h"

#include "core/modules_decode.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace live {

namespace {

constexpr const char *kRequestId = "09A20016";

// One button: its object name, its vertical place and the first data word of its request. The
// identifier and second data word are common to all three.
struct RequestButton {
    const char16_t *name;
    int top;
    int height;
    const char *d1;
};

constexpr RequestButton kButtons[] = {
    {u"持续读取GPS信息按钮", 16, 32, "10FFFFFF"},
    {u"读取5秒GPS信息按钮", 56, 32, "1005FFFF"},
    {u"停止读取GPS信息按钮", 96, 40, "1000FFFF"},
};

QLabel *valueLabel(QWidget *parent, const QString &name, int top) {
    QLabel *l = ui::label(parent, name, QStringLiteral("*"));
    l->setGeometry(8, top, 240, 24);
    return l;
}

} // namespace

PositionWindow::PositionWindow(QWidget *main, comm::Link &link, const session::Telemetry &telemetry,
                               const session::Language &language)
    : QWidget(main, Qt::Window), main_(main), language_(language), link_(link),
      validity_(valueLabel(this, QStringLiteral("定位有效性显示标签"), 16)),
      time_(valueLabel(this, QStringLiteral("卫星UTC时间显示标签"), 48)),
      latitude_(valueLabel(this, QStringLiteral("纬度显示标签"), 80)),
      longitude_(valueLabel(this, QStringLiteral("经度显示标签"), 112)) {
    setObjectName(QStringLiteral("定位信息"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    for (const RequestButton &b : kButtons) {
        QPushButton *button = ui::button(this, QString::fromUtf16(b.name), QString());
        button->setGeometry(256, b.top, 144, b.height);
        // Captured by value, so the click handler owns its text after the loop has ended.
        const std::string d1 = b.d1;
        connect(button, &QPushButton::clicked, this,
                [this, d1] { link_.sendCanRequest(kRequestId, d1, "FFFFFFFF"); });
    }
    connect(&telemetry, &session::Telemetry::positionArrived, this,
            [this](const session::PositionSample &s) { showReading(s.value); });
    // Comes last, when the labels and buttons exist; the buttons were created with empty captions.
    applyLanguage(language_.chinese());
}

void PositionWindow::applyLanguage(bool chinese) {
    applyModuleCaptions(this, ui::CaptionWindow::Positioning, chinese);
}

void PositionWindow::showReading(const core::PositionReading &r) {
    // Telemetry stays connected until the object is destroyed, so a reading can still arrive after
    // closing.
    if (!open_)
        return;
    const bool chinese = language_.chinese();
    switch (r.kind) {
    case core::PositionKind::Time:
        // A time reading carries the validity as well, so both labels change together; coordinates
        // leave the validity alone.
        validity_->setText(QString::fromStdString(core::fixValidityText(r.time.valid, chinese)));
        time_->setText(QString::fromStdString(core::positionTimeText(r.time, chinese)));
        break;
    case core::PositionKind::Latitude:
        latitude_->setText(QString::fromStdString(core::coordinateText(r.coordinate, true, chinese)));
        break;
    case core::PositionKind::Longitude:
        longitude_->setText(QString::fromStdString(core::coordinateText(r.coordinate, false, chinese)));
        break;
    case core::PositionKind::Other:
        break;
    }
}

void PositionWindow::closeEvent(QCloseEvent *e) {
    open_ = false;
    QWidget::closeEvent(e);
}

} // namespace live
