/*
 * Builds Qt controls that get their objectName at once, the key by which child() finds them later,
 * and their parent as owner. setBackground and setTimerPeriod do nothing when the state asked for
 * already holds, so they can be called on every tick. reserveSize fixes a label's size and then
 * searches the parent's layouts for the one that holds the label.
 */
#include "ui/controls.h"

#include "ui/group_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace ui {

void missingControl(const QObject *root, const QString &name, const char *type) {
    qFatal("no control %s named \"%s\" under \"%s\"", type, qPrintable(name),
           root ? qPrintable(root->objectName()) : "(null)");
}

template <class T> static T *named(T *w, const QString &name) {
    w->setObjectName(name);
    return w;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text) {
    return named(new QLabel(text, parent), name);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text) {
    auto *b = named(new QPushButton(text, parent), name);
    // In a dialog a push button is auto-default, so Enter in an edit box could click it.
    b->setAutoDefault(false);
    return b;
}

QLineEdit *edit(QWidget *parent, const QString &name, const QString &text) {
    return named(new QLineEdit(text, parent), name);
}

QCheckBox *check(QWidget *parent, const QString &name, const QString &text) {
    return named(new QCheckBox(text, parent), name);
}

QRadioButton *radio(QWidget *parent, const QString &name, const QString &text) {
    return named(new QRadioButton(text, parent), name);
}

QComboBox *combo(QWidget *parent, const QString &name, const QStringList &items) {
    auto *c = named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

QGroupBox *group(QWidget *parent, const QString &name, const QString &title) {
    return named(new GroupBox(title, parent), name);
}

QTabWidget *tabs(QWidget *parent, const QString &name) {
    return named(new QTabWidget(parent), name);
}

QWidget *page(QTabWidget *tabs, const QString &name, const QString &caption) {
    auto *p = named(new QWidget(tabs), name);
    // addTab moves the page into the tab control's inner stack, so afterwards its parent is no
    // longer tabs itself.
    tabs->addTab(p, caption);
    return p;
}

QPlainTextEdit *textBox(QWidget *parent, const QString &name, bool readOnly) {
    auto *t = named(new QPlainTextEdit(parent), name);
    t->setReadOnly(readOnly);
    return t;
}

QTimer *timer(QObject *parent, const QString &name) {
    auto *t = new QTimer(parent);
    t->setObjectName(name);
    return t;
}

void setBackground(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    // Both conditions are needed: the palette may already hold c while the widget does not fill
    // its background with it.
    if (p.color(QPalette::Window) == c && w->autoFillBackground())
        return;
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QColor background(const QWidget *w) {
    return w->palette().color(QPalette::Window);
}

void setTimerPeriod(QTimer *t, int ms) {
    if (ms <= 0) {
        t->stop();
        return;
    }
    // Starting a running timer begins its interval anew, so a caller repeating the same period
    // faster than ms would keep it from firing.
    if (t->isActive() && t->interval() == ms)
        return;
    t->start(ms);
}

namespace {
QLayout *layoutHolding(QLayout *root, QWidget *w) {
    if (!root)
        return nullptr;
    // indexOf sees only the direct items of this layout, hence the descent below. An item that is
    // no layout yields null there and ends its branch.
    if (root->indexOf(w) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i)
        if (QLayout *found = layoutHolding(root->itemAt(i)->layout(), w))
            return found;
    return nullptr;
}

} // namespace

void reserveSize(QLabel *l, std::initializer_list<const char16_t *> samples) {
    const QFontMetrics m = l->fontMetrics();
    const QMargins cm = l->contentsMargins();
    // Starts from the minimum width and the present text's need. A sample 80 wide, without
    // margins, then asks for 84.
    int width = std::max(l->minimumWidth(), l->sizeHint().width());
    for (const char16_t *s : samples)
        width = std::max(width, m.horizontalAdvance(QString::fromUtf16(s)) + 2 * l->margin() + cm.left() +
                                    cm.right() + 4);
    l->setFixedSize(width, l->sizeHint().height());
    // In a row taller than the label it stays where its text was: at the
    // left, centred in height.
    if (QWidget *parent = l->parentWidget())
        if (QLayout *holder = layoutHolding(parent->layout(), l))
            holder->setAlignment(l, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace ui
