// The switch-control window "开关量控制": eight switched outputs of the BMC,
// each switched on, on for a time, or off.
#pragma once

#include "core/modules_decode.h"
#include "live/modules.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QWidget>
#include <array>
#include <span>
#include <string>

class QCloseEvent;
class QLabel;
class QLineEdit;

namespace live {

class SwitchWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 542;
    static constexpr int kHeight = 348;

    // A separate window owned by main, in the language selected now, marking
    // the acknowledgements that arrive while it is open. Deletes itself when closed.
    SwitchWindow(QWidget *main, comm::Link &link, const session::Telemetry &telemetry,
                 const session::Language &language);

    void applyLanguage(bool chinese);

    // Row n, 1..8.
    void switchOnContinuous(int n);
    void switchOff(int n);
    // Refuses an on-time outside 1..86400 s with a message box.
    void switchOnTimed(int n);

    // Row n, 1..8, shows "Done".
    void markDone(int n);

    bool isOpen() const { return open_; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void send(int n, const std::string &d1, const std::string &d2);

    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    std::array<QLabel *, core::kSwitchCount> feedback_{};
    std::array<QLineEdit *, core::kSwitchCount> onTime_{};
    bool open_ = true;
};

} // namespace live
