#include "live/status_refresh.h"

#include "ui/controls.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace live {

namespace {
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kGrey(192, 192, 192);

// Flash white for one tick, otherwise show the resting colour.
void flash(QLabel *l, bool &flag, const QColor &rest) {
    if (flag) {
        ui::setBackground(l, kWhite);
        flag = false;
    } else if (ui::background(l) != rest) {
        ui::setBackground(l, rest);
    }
}
} // namespace

StatusRefresh::StatusRefresh(QWidget *main, comm::LinkState &state, QObject *parent)
    : QObject(parent), main_(main), state_(state), tx_(ui::child<QLabel>(main, QStringLiteral("TX标签"))),
      rx_(ui::child<QLabel>(main, QStringLiteral("RX标签"))),
      txCount_(ui::child<QLabel>(main, QStringLiteral("发送计数标签"))),
      err_(ui::child<QLabel>(main, QStringLiteral("错误指示灯标签"))) {
    connect(ui::child<QTimer>(main, QStringLiteral("系统状态刷新定时器")), &QTimer::timeout, this,
            &StatusRefresh::tick);
}

void StatusRefresh::tick() {
    flash(tx_, state_.txFlash, kRed);
    flash(rx_, state_.rxFlash, kGreen);

    if (state_.errorFlag) {
        if (errorTicks_ == 0) {
            ui::setBackground(err_, kRed);
            err_->setText(QStringLiteral("ERR"));
            QApplication::beep();
        }
        ++errorTicks_;
        // Five or more: a sustained error keeps ERR red without wedging the flag.
        if (errorTicks_ >= 5)
            state_.errorFlag = false;
    } else {
        errorTicks_ = 0;
        if (ui::background(err_) != kGrey) {
            ui::setBackground(err_, kGrey);
            err_->clear();
        }
    }

    if (state_.txPending) {
        ++state_.txCount;
        txCount_->setText(QString::number(state_.txCount));
        state_.txFlash = true;
        state_.txPending = false;
    }
}

} // namespace live
