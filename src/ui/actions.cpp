/*
 * Keeps one function per button objectName, so that a click and a call by name run the same code;
 * actionsOf finds the registry as a named child of the main window.
 */
#include "ui/actions.h"

#include <QAbstractButton>

namespace ui {

void Actions::add(QAbstractButton *button, std::function<void()> action) {
    // The name is read once, here: a button renamed later keeps its old key, and a second button
    // of the same name replaces the first entry.
    actions_.insert(button->objectName(), action);
    connect(button, &QAbstractButton::clicked, this, [action] { action(); });
}

void Actions::run(const QString &buttonName) const {
    const auto it = actions_.find(buttonName);
    if (it == actions_.end())
        qFatal("no action for button \"%s\"", qPrintable(buttonName));
    (*it)();
}

} // namespace ui

#include "ui/controls.h"

namespace ui {
Actions &actionsOf(const QObject *main) {
    return *child<Actions>(main, QStringLiteral("actions"));
}
} // namespace ui
