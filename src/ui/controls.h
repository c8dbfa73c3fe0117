// The control layer: every control the logic touches carries its
// descriptive name as objectName and is found by that name.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <initializer_list>

class QLabel;
class QPushButton;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QComboBox;
class QGroupBox;
class QTabWidget;
class QPlainTextEdit;
class QTimer;

namespace ui {

// Aborts with the missing name: a misspelt name must fail at once.
[[noreturn]] void missingControl(const QObject *root, const QString &name, const char *type);

template <class T> T *child(const QObject *root, const QString &name) {
    if (root && root->objectName() == name) {
        if (auto *self = qobject_cast<T *>(const_cast<QObject *>(root)))
            return self;
    }
    T *found = root ? root->findChild<T *>(name) : nullptr;
    if (!found)
        missingControl(root, name, T::staticMetaObject.className());
    return found;
}

// Like child() but may answer nullptr (for windows that come and go).
template <class T> T *maybeChild(const QObject *root, const QString &name) {
    return root ? root->findChild<T *>(name) : nullptr;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text = {});
QPushButton *button(QWidget *parent, const QString &name, const QString &text);
QLineEdit *edit(QWidget *parent, const QString &name, const QString &text = {});
QCheckBox *check(QWidget *parent, const QString &name, const QString &text);
QRadioButton *radio(QWidget *parent, const QString &name, const QString &text);
QComboBox *combo(QWidget *parent, const QString &name, const QStringList &items);
QGroupBox *group(QWidget *parent, const QString &name, const QString &title);
QTabWidget *tabs(QWidget *parent, const QString &name);
QWidget *page(QTabWidget *tabs, const QString &name, const QString &caption);
QPlainTextEdit *textBox(QWidget *parent, const QString &name, bool readOnly);
QTimer *timer(QObject *parent, const QString &name);

// Background colour of a label, kept in its palette (cheap to set on every tick).
void setBackground(QWidget *w, const QColor &c);
QColor background(const QWidget *w);

// Period 0 stops the timer; an unchanged period keeps its cadence.
void setTimerPeriod(QTimer *t, int ms);

// Gives a label a fixed size, so that a new text repaints the label alone and
// never asks its window for a new layout. The width holds the widest of
// samples and the label's minimum width.
void reserveSize(QLabel *l, std::initializer_list<const char16_t *> samples);

} // namespace ui
