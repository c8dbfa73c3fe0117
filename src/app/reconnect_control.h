// The automatic-reconnect check box beside the connection group.
//
// autoReconnectCheck turns comm::Reconnect on and off; it is off by default
// and remembered in the options file under link.auto_reconnect ("1" or "0").
// While the next attempt is waited for, the lamp of the lost transport
// (串口状态显示 or 网络状态显示) blinks with the warning blink: yellow
// RGB(255,255,0) and black in turn. It is black while an attempt opens, green
// once the link runs again, and black when the attempts end. The connection
// settings stay disabled during the wait, so every attempt opens what was lost.
// "Read cell info", ticked when the link was lost, is ticked again once the
// link that reconnected knows the BIC count (the box is enabled then).
#pragma once

#include "session/reconnect.h"

#include <QObject>
#include <string_view>

class QCheckBox;
class QWidget;

namespace ui {
class Lamp;
}

namespace app {

class LinkBinding;
class OptionsFile;

class ReconnectControl : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kOptionKey = "link.auto_reconnect";

    // The check box must exist in main (built with the outline).
    ReconnectControl(QWidget *main, comm::Link &link, comm::Reconnect &policy, LinkBinding &binding,
                     OptionsFile &options, QObject *parent = nullptr);

    void applyLanguage(bool chinese);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void blinkTick();
    void showPhase(comm::Reconnect::Phase phase);
    ui::Lamp *lostLamp() const;

    comm::Link &link_;
    comm::Reconnect &policy_;
    LinkBinding &binding_;
    QCheckBox *check_;
    QCheckBox *readCells_;
    bool readCellsWanted_ = false;  // the user's last click on "Read cell info"
    bool readCellsPending_ = false; // to be ticked again after the reconnect
    ui::Lamp *serialLamp_;
    ui::Lamp *networkLamp_;
};

} // namespace app
