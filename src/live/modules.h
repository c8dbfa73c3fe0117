// The module windows (environment sensors, switch outputs, position) and
// the routing conditions that deliver their replies only while they are open.
#pragma once

#include "core/routing.h"
#include "link/link.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <span>
#include <vector>

class QWidget;

namespace live {

class EnvironmentWindow;
class SwitchWindow;
class PositionWindow;

// One caption of a module window; a row naming the window itself is its title.
struct WindowCaption {
    const char16_t *control;
    const char16_t *chinese;
    const char16_t *english;
};
void writeCaptions(QWidget *window, std::span<const WindowCaption> rows, bool chinese);

// Which window-bound routing conditions hold, each answered by its own
// predicate; a condition nobody registered never holds. Installed as the
// link's condition check for as long as it lives.
class RouteConditions {
public:
    using Predicate = std::function<bool()>;

    explicit RouteConditions(comm::Link &link);
    ~RouteConditions();
    RouteConditions(const RouteConditions &) = delete;
    RouteConditions &operator=(const RouteConditions &) = delete;

    // Replaces an earlier predicate of the same condition.
    void set(core::RouteCondition condition, Predicate holds);
    bool holds(core::RouteCondition condition) const;

private:
    comm::Link &link_;
    std::vector<std::pair<core::RouteCondition, Predicate>> entries_;
};

class Modules : public QObject {
    Q_OBJECT
public:
    // Connects the buttons of the "附加信息" page (made by the records room)
    // and adds 打开开关量控制窗口按钮 to the "控制" page.
    Modules(QWidget *main, comm::Link &link, QObject *parent = nullptr);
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

    // Further window conditions (the factory window's) register here.
    RouteConditions &routeConditions() { return conditions_; }

private:
    template <class W> void place(W *w, bool fresh);

    QWidget *main_;
    comm::Link &link_;
    RouteConditions conditions_;
    QPointer<EnvironmentWindow> environment_;
    QPointer<SwitchWindow> switches_;
    QPointer<PositionWindow> position_;
};

} // namespace live
