#include "live/status_refresh.h"

#include "live/alarms.h"
#include "live/error_window.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <utility>

namespace live {

namespace {
using namespace ui::colours;
const QColor kCellNumber(128, 224, 0);
const QColor kSensorNumber(216, 216, 0);

// Ticks between searches for controls that are not built (yet).
constexpr int kLookupInterval = 10;

// Flash white for one tick, otherwise show the resting colour.
void flash(QLabel *l, bool &flag, const QColor &rest) {
    // The colour comparison below keeps idle ticks from restyling a label that is already at rest.
    if (flag) {
        ui::setBackground(l, kWhite);
        flag = false;
    } else if (ui::background(l) != rest) {
        ui::setBackground(l, rest);
    }
}

// Cyan for one tick after an update, otherwise grey.
void flashLamp(ui::Lamp *lamp, bool &flag) {
    if (flag) {
        if (lamp)
            lamp->setFill(kCyan);
        // Cleared even without a lamp, so an update from before the lamp was built isn't shown
        // late.
        flag = false;
    } else if (lamp && lamp->fill() == kCyan) {
        lamp->setFill(kGrey);
    }
}

// Number labels are rewritten on every tick, updated or not.
template <std::size_t N>
void flashNumbers(std::array<QPointer<QLabel>, N> &labels, std::size_t first, bool &flag, const QColor &rest,
                  bool &missing) {
    // Chosen before the flag is cleared on the next line; in the other order cyan would never
    // show.
    const QColor &c = flag ? kCyan : rest;
    flag = false;
    for (std::size_t i = first; i < first + 4; ++i) {
        if (QLabel *l = labels[i])
            ui::setBackground(l, c);
        else
            missing = true;
    }
}

// A set flag blinks the lamp between its colour and white; a clear one leaves it white.
void blinkLamp(ui::Lamp *lamp, bool flag, const QColor &on) {
    if (!lamp)
        return;
    // The fill itself is the blink state: white turns to the lamp's colour and anything else turns
    // to white, so no phase is kept per lamp.
    lamp->setFill(flag && lamp->fill() == kWhite ? on : kWhite);
}

// Keeps a control already found and only ever raises missing, so one flag can gather a whole run
// of lookups. A QPointer whose control was destroyed is null again and gets looked up anew.
template <class T> void find(QPointer<T> &p, const QWidget *root, const QString &name, bool &missing) {
    if (!p)
        p = ui::maybeChild<T>(root, name);
    missing = missing || !p;
}
} // namespace

StatusRefresh::StatusRefresh(QWidget *main, comm::LinkState &state, comm::Link &link,
                             const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), state_(state), link_(link),
      tx_(ui::child<QLabel>(main, QStringLiteral("TX标签"))),
      rx_(ui::child<QLabel>(main, QStringLiteral("RX标签"))),
      txCount_(ui::child<QLabel>(main, QStringLiteral("发送计数标签"))),
      err_(ui::child<QLabel>(main, QStringLiteral("错误指示灯标签"))),
      settingsHint_(ui::child<QLabel>(main, QStringLiteral("设置提示信息标签"))),
      newVersion_(ui::child<QLabel>(main, QStringLiteral("新版提示"))), beep_([] { QApplication::beep(); }) {
    connect(ui::child<QTimer>(main, QStringLiteral("系统状态刷新定时器")), &QTimer::timeout, this,
            &StatusRefresh::tick);
    connect(ui::child<QTimer>(main, QStringLiteral("警告标签闪烁控制定时器")), &QTimer::timeout, this,
            &StatusRefresh::blinkTick);
}

StatusRefresh::~StatusRefresh() = default;

void StatusRefresh::findControls() {
    if (!controlsMissing_)
        return;
    // Both handlers count this wait down. After a search that left something missing, the next 10
    // calls return here and the 11th searches again.
    if (lookupWait_ > 0) {
        --lookupWait_;
        return;
    }
    bool missing = false;
    find(runningInfoLamp_, main_, QStringLiteral("运行信息指示灯"), missing);
    find(balanceLamp_, main_, QStringLiteral("均衡详情指示灯"), missing);
    for (std::size_t i = 0; i < cellNumbers_.size(); ++i)
        find(cellNumbers_[i], main_, QStringLiteral("电压编号标签%1").arg(i + 1), missing);
    for (std::size_t i = 0; i < sensorNumbers_.size(); ++i)
        find(sensorNumbers_[i], main_, QStringLiteral("温度编号标签%1").arg(i + 1), missing);
    for (std::size_t n = 0; n < kAlarmColumns.size(); ++n) {
        find(faultLamps_[n], main_, QString::fromUtf16(kAlarmColumns[n].faultLamp), missing);
        find(warningLamps_[n], main_, QString::fromUtf16(kAlarmColumns[n].warningLamp), missing);
    }
    controlsMissing_ = missing;
    lookupWait_ = missing ? kLookupInterval : 0;
}

QWidget *StatusRefresh::errorWindow() const {
    // A closed window can exist until Qt deletes it, so a non-null pointer alone doesn't mean it
    // is shown.
    return errorWindow_ && errorWindow_->isOpen() ? errorWindow_.data() : nullptr;
}

void StatusRefresh::openErrorWindow() {
    if (errorWindow()) {
        if (reasonFresh_)
            errorWindow_->setReason(reason_);
        return;
    }
    // One closed by its button is on its way out; let it go.
    errorWindow_ = new ErrorWindow(main_, language_);
    errorWindow_->setReason(reasonFresh_ ? reason_ : QString());
    errorWindow_->show();
}

void StatusRefresh::setFailureReason(const QString &reason) {
    reason_ = reason;
    reasonFresh_ = true;
}

void StatusRefresh::markGroupUpdated(int group) {
    if (group >= 0 && static_cast<std::size_t>(group) < groupUpdated_.size())
        groupUpdated_[static_cast<std::size_t>(group)] = true;
}

void StatusRefresh::setErrorWindowQuiet(bool quiet) {
    if (quiet) {
        quiet_ = true;
        quietEnding_ = false;
    } else if (quiet_) {
        quietEnding_ = true;
    }
}

void StatusRefresh::tick() {
    findControls();
    bool missing = false;

    if (!runningInfoLamp_)
        missing = true;
    bool runningInfo = link_.takeRunningInfoComplete();
    flashLamp(runningInfoLamp_, runningInfo);
    flash(tx_, txFlash_, kRed);
    bool rxFlash = link_.takeRxFlash();
    flash(rx_, rxFlash, kGreen);
    for (std::size_t g = 0; g < 4; ++g)
        flashNumbers(cellNumbers_, 4 * g, groupUpdated_[g], kCellNumber, missing);
    for (std::size_t g = 0; g < 2; ++g)
        flashNumbers(sensorNumbers_, 4 * g, groupUpdated_[4 + g], kSensorNumber, missing);
    if (!balanceLamp_)
        missing = true;
    flashLamp(balanceLamp_, balanceUpdated_);

    if (state_.errorFlag) {
        if (!quiet_) {
            openErrorWindow();
            errorWindowAge_ = 0;
        }
        reasonFresh_ = false;
        if (errorTicks_ == 0) {
            ui::setBackground(err_, kRed);
            err_->setText(QStringLiteral("ERR"));
            if (beep_)
                beep_();
        }
        ++errorTicks_;
        // Five or more: a sustained error keeps ERR red without wedging the flag.
        if (errorTicks_ >= kErrorTicks)
            state_.errorFlag = false;
    } else {
        errorTicks_ = 0;
        if (ui::background(err_) != kGrey) {
            ui::setBackground(err_, kGrey);
            err_->clear();
        }
    }

    if (QWidget *w = errorWindow()) {
        if (++errorWindowAge_ > kErrorWindowTicks) {
            w->close();
            errorWindow_ = nullptr;
        }
    }

    if (link_.countTx()) {
        txCount_->setText(QString::number(link_.txCount()));
        txFlash_ = true;
    }

    if (std::exchange(quietEnding_, false))
        quiet_ = false;
    controlsMissing_ = controlsMissing_ || missing;
}

void StatusRefresh::blinkTick() {
    findControls();
    const bool p = blinkPhase_;
    ui::setBackground(settingsHint_, p ? kYellow : kRed);
    blinkPhase_ = !p;
    if (newVersionKnown_)
        ui::setBackground(newVersion_, p ? kWhite : kCyan);
    for (std::size_t n = 0; n < kAlarmColumns.size(); ++n) {
        blinkLamp(faultLamps_[n], link_.faultFlags()[n], kRed);
        blinkLamp(warningLamps_[n], link_.warningFlags()[n], kOrange);
    }
}

} // namespace live
