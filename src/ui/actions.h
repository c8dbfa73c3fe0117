// Actions callable by their button's name, through the same path as a click:
// the factory sequences drive the main window's rows this way.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;

namespace ui {

class Actions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The button's click runs action; run(button's objectName) runs it too.
    void add(QAbstractButton *button, std::function<void()> action);
    // Aborts on an unknown name: a misspelt step must fail at once.
    void run(const QString &buttonName) const;
    bool has(const QString &buttonName) const { return actions_.contains(buttonName); }

private:
    QHash<QString, std::function<void()>> actions_;
};

} // namespace ui

namespace ui {
// The main window's one registry (an object named "actions" under it).
Actions &actionsOf(const QObject *main);
} // namespace ui
