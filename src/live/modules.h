// The module windows (environment sensors, switch outputs, position); their
// replies are routed only while they are open, decoded by the device and shown
// from its telemetry.
#pragma once

#include "session/language.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QObject>
#include <QPointer>
#include <span>

class QWidget;

namespace live {

class EnvironmentWindow;
class SwitchWindow;
class PositionWindow;

class Modules : public QObject {
    Q_OBJECT
public:
    // Connects the buttons of the "附加信息" page (made by the records room)
    // and adds 打开开关量控制窗口按钮 to the "控制" page.
    Modules(QWidget *main, comm::Link &link, session::Telemetry &telemetry, const session::Language &language,
            QObject *parent = nullptr);
    ~Modules() override;

    // Open the window, or place the open one on the main window again.
    void openEnvironmentWindow();
    void openSwitchWindow();
    void openPositionWindow();

    // The open window, or nullptr (also while a closed one awaits deletion).
    EnvironmentWindow *environmentWindow() const;
    SwitchWindow *switchWindow() const;
    PositionWindow *positionWindow() const;

    // Captions of the open windows, in the order environment, switch, position.
    void applyLanguage(bool chinese);

private:
    template <class W> void place(W *w, bool fresh);

    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    session::Telemetry &telemetry_;
    QPointer<EnvironmentWindow> environment_;
    QPointer<SwitchWindow> switches_;
    QPointer<PositionWindow> position_;
};

} // namespace live
