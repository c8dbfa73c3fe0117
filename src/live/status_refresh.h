// The 100 ms status refresh (activity flashes, the sent-line count, the error
// indication and its window) and the 500 ms warning blink.
#pragma once

#include "session/language.h"
#include "session/state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>

namespace comm {
class Link;
}

class QLabel;
class QWidget;

namespace ui {
class Lamp;
}

namespace live {

class ErrorWindow;

class StatusRefresh : public QObject {
    Q_OBJECT
public:
    // Ticks per error indication, and ticks the error window outlives the last error.
    static constexpr int kErrorTicks = 5;
    static constexpr int kErrorWindowTicks = 30;

    StatusRefresh(QWidget *main, comm::LinkState &state, comm::Link &link, const session::Language &language,
                  QObject *parent = nullptr);
    ~StatusRefresh() override;

    // Handler of 系统状态刷新定时器.
    void tick();
    // Handler of 警告标签闪烁控制定时器.
    void blinkTick();

    int errorTicks() const { return errorTicks_; }
    int errorWindowAge() const { return errorWindowAge_; }
    bool blinkPhase() const { return blinkPhase_; }
    // The error window while it is shown, else null.
    QWidget *errorWindow() const;
    // The words of the failure just reported, shown in the error window.
    void setFailureReason(const QString &reason);
    // While quiet, errors light ERR but neither open nor re-arm the error
    // window (automatic reconnect attempts). Quiet ends after the next tick,
    // so the attempt's last error is still kept out.
    void setErrorWindowQuiet(bool quiet);
    // What sounds once per error indication (the system beep by default).
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }
    // A cell group showed values or the balance since the last tick: their
    // numbers or lamp flash on the next one.
    void markGroupUpdated(int group);
    void markBalanceUpdated() { balanceUpdated_ = true; }
    const std::array<bool, 6> &groupUpdated() const { return groupUpdated_; }
    bool balanceUpdated() const { return balanceUpdated_; }
    // The update check found a newer version: the hint blinks.
    void setNewVersionAvailable(bool available) { newVersionKnown_ = available; }

private:
    void openErrorWindow();
    void findControls();

    QWidget *main_;
    const session::Language &language_;
    comm::LinkState &state_;
    comm::Link &link_;
    // TX shows white on the tick after one that counted a write.
    bool txFlash_ = false;
    QLabel *tx_;
    QLabel *rx_;
    QLabel *txCount_;
    QLabel *err_;
    QLabel *settingsHint_;
    QLabel *newVersion_;

    // Built by the rooms after this object; found on first use.
    QPointer<ui::Lamp> runningInfoLamp_;
    QPointer<ui::Lamp> balanceLamp_;
    std::array<QPointer<QLabel>, 16> cellNumbers_;
    std::array<QPointer<QLabel>, 8> sensorNumbers_;
    std::array<QPointer<ui::Lamp>, 8> faultLamps_;
    std::array<QPointer<ui::Lamp>, 8> warningLamps_;
    bool controlsMissing_ = true;
    int lookupWait_ = 0;

    QPointer<ErrorWindow> errorWindow_;
    std::function<void()> beep_;
    QString reason_;
    bool reasonFresh_ = false;
    bool quiet_ = false;
    bool quietEnding_ = false;
    int errorTicks_ = 0;
    int errorWindowAge_ = 0;
    bool blinkPhase_ = false;
    bool newVersionKnown_ = false;
    std::array<bool, 6> groupUpdated_{};
    bool balanceUpdated_ = false;
};

} // namespace live
