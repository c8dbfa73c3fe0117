#include "ui/tick_label.h"

#include <QEvent>
#include <QPaintEvent>
#include <QTimer>

namespace ui {

TickLabel::TickLabel(QWidget *parent, const QString &name, const QString &text) : QLabel(text, parent) {
    setObjectName(name);
    if (parent)
        parent->installEventFilter(this);
}

void TickLabel::followTick(QTimer *tick) {
    tick_ = tick;
    // Queued, so that texts written by the tick's own handlers repaint with it.
    connect(tick, &QTimer::timeout, this, &TickLabel::catchUp, Qt::QueuedConnection);
}

void TickLabel::catchUp() {
    if (text() != painted_)
        setUpdatesEnabled(true); // repaints the whole label
}

void TickLabel::paintEvent(QPaintEvent *e) {
    painted_ = text();
    QLabel::paintEvent(e);
    // The paint that joined its parent's keeps updates open for the one
    // that re-enabling asked for, else that one would join again, and so on.
    if (joinedParent_)
        joinedParent_ = false;
    else if (tick_ && tick_->isActive())
        setUpdatesEnabled(false);
}

void TickLabel::changeEvent(QEvent *e) {
    // A new font, palette or state shows at once; only texts wait.
    setUpdatesEnabled(true);
    if (e->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    QLabel::changeEvent(e);
}

bool TickLabel::eventFilter(QObject *watched, QEvent *e) {
    // A paint of the parent under this label leaves out a child whose
    // updates are held, and so would blank it: let it paint along.
    if (e->type() == QEvent::Paint && watched == parentWidget() && !updatesEnabled() &&
        static_cast<QPaintEvent *>(e)->region().intersects(geometry())) {
        joinedParent_ = true;
        setUpdatesEnabled(true);
    }
    return QLabel::eventFilter(watched, e);
}

} // namespace ui
