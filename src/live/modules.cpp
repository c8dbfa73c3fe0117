/*
 * Opens, re-centres and relabels the three module windows, and tells the link which of them are
 * open. The link's conditions, the openers and applyLanguage all ask the same accessors, which
 * count a window only while its isOpen() holds. A closed window still waiting for deletion is
 * therefore treated as absent, and the next click builds a new one. The buttons on the
 * additional-information page must exist before construction.
 */
#include "live/modules.h"

#include "live/env_window.h"
#include "live/position_window.h"
#include "live/running_info.h"
#include "live/switch_window.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace live {

Modules::Modules(QWidget *main, comm::Link &link, session::Telemetry &telemetry,
                 const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), link_(link), telemetry_(telemetry) {
    // Open, not merely existing: a closed window awaits its deletion.
    link.setCondition(core::RouteCondition::EnvWindowOpen, [this] { return environmentWindow() != nullptr; });
    link.setCondition(core::RouteCondition::SwitchWindowOpen, [this] { return switchWindow() != nullptr; });
    link.setCondition(core::RouteCondition::PositionWindowOpen,
                      [this] { return positionWindow() != nullptr; });

    QWidget *control = ui::child<QWidget>(main, QStringLiteral("控制页"));
    QPushButton *openSwitches =
        ui::button(control, QStringLiteral("打开开关量控制窗口按钮"), QStringLiteral("开关量控制"));
    pageColumn(control)->addWidget(openSwitches, 0, Qt::AlignLeft);

    // Records creates this button and the positioning one while building its page, so Records has
    // to be constructed before Modules.
    connect(ui::child<QPushButton>(main, QStringLiteral("打开环境温湿度窗口按钮")), &QPushButton::clicked,
            this, &Modules::openEnvironmentWindow);
    connect(openSwitches, &QPushButton::clicked, this, &Modules::openSwitchWindow);
    connect(ui::child<QPushButton>(main, QStringLiteral("打开定位信息窗口按钮")), &QPushButton::clicked, this,
            &Modules::openPositionWindow);
}

// The conditions capture this, so they are replaced by empty ones before anything is destroyed.
// The QPointers are null for windows that main has already deleted, and deleting null does
// nothing.
Modules::~Modules() {
    for (core::RouteCondition c :
         {core::RouteCondition::EnvWindowOpen, core::RouteCondition::SwitchWindowOpen,
          core::RouteCondition::PositionWindowOpen})
        link_.setCondition(c, {});
    delete environment_.data();
    delete switches_.data();
    delete position_.data();
}

template <class W> void Modules::place(W *w, bool fresh) {
    w->show();
    ui::centreOnMainWindow(w, main_);
    // One already open may be hidden behind the main window.
    if (!fresh) {
        w->raise();
        w->activateWindow();
    }
}

void Modules::openEnvironmentWindow() {
    // Read before the assignment below: afterwards the accessor would find the new window and
    // report it as already open.
    const bool fresh = !environmentWindow();
    if (fresh)
        environment_ = new EnvironmentWindow(main_, telemetry_, language_);
    place(environment_.data(), fresh);
}

void Modules::openSwitchWindow() {
    const bool fresh = !switchWindow();
    if (fresh)
        switches_ = new SwitchWindow(main_, link_, telemetry_, language_);
    place(switches_.data(), fresh);
}

void Modules::openPositionWindow() {
    const bool fresh = !positionWindow();
    if (fresh)
        position_ = new PositionWindow(main_, link_, telemetry_, language_);
    place(position_.data(), fresh);
}

EnvironmentWindow *Modules::environmentWindow() const {
    // The QPointer covers a window already destroyed, isOpen() one that is closed but not yet
    // destroyed.
    return environment_ && environment_->isOpen() ? environment_.data() : nullptr;
}

SwitchWindow *Modules::switchWindow() const {
    return switches_ && switches_->isOpen() ? switches_.data() : nullptr;
}

PositionWindow *Modules::positionWindow() const {
    return position_ && position_->isOpen() ? position_.data() : nullptr;
}

void Modules::applyLanguage(bool chinese) {
    if (EnvironmentWindow *w = environmentWindow())
        w->applyLanguage(chinese);
    if (SwitchWindow *w = switchWindow())
        w->applyLanguage(chinese);
    if (PositionWindow *w = positionWindow())
        w->applyLanguage(chinese);
}

} // namespace live
