/*
 * Turns link signals into one line of text, with shown_ deciding what may overwrite what. A
 * failure replaces anything, while a note is dropped as long as a failure is up. The silence text
 * is kept apart from the display, so it can return once a click clears the bar.
 */
#include "live/status_notes.h"

#include "session/link.h"
#include "ui/controls.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

namespace live {

StatusNotes::StatusNotes(QWidget *main, comm::Link &link, QObject *parent)
    : QObject(parent), link_(link), bar_(ui::child<QStatusBar>(main, QStringLiteral("mainStatusBar"))),
      err_(ui::child<QLabel>(main, QStringLiteral("错误指示灯标签"))) {
    bar_->installEventFilter(this);
    connect(&link, &comm::Link::failureReported, this, &StatusNotes::showFailure);
    connect(&link, &comm::Link::noReply, this,
            [this](const QString &text) { showNote(Shown::NoReply, stamped(text)); });
    connect(&link, &comm::Link::silenceBegan, this, [this](const QString &text) {
        silence_ = text;
        showNote(Shown::Silence, text);
    });
    connect(&link, &comm::Link::silenceEnded, this, [this] {
        // Forgotten even while another message covers it, so a later click can't bring back a
        // silence that is over.
        silence_.clear();
        if (shown_ == Shown::Silence) {
            bar_->clearMessage();
            shown_ = Shown::Nothing;
        }
    });
}

QString StatusNotes::stamped(const QString &text) const {
    return link_.now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + text;
}

// The tooltip is saved only on entering the failure state. A second failure in a row would
// otherwise save the first one's line, and clear() would put that back.
void StatusNotes::showFailure(const QString &text) {
    const QString line = stamped(text);
    if (shown_ != Shown::Failure)
        errTipBefore_ = err_->toolTip();
    bar_->showMessage(line);
    err_->setToolTip(line);
    shown_ = Shown::Failure;
}

void StatusNotes::showNote(Shown kind, const QString &text) {
    if (shown_ == Shown::Failure)
        return;
    bar_->showMessage(text);
    shown_ = kind;
}

void StatusNotes::clear() {
    if (shown_ == Shown::Failure)
        err_->setToolTip(errTipBefore_);
    bar_->clearMessage();
    // Leaves the failure state first, or showNote() would refuse the silence text below.
    shown_ = Shown::Nothing;
    // Data that is still away stays said.
    if (!silence_.isEmpty())
        showNote(Shown::Silence, silence_);
}

bool StatusNotes::eventFilter(QObject *watched, QEvent *event) {
    if (watched == bar_ && event->type() == QEvent::MouseButtonRelease)
        clear();
    return QObject::eventFilter(watched, event);
}

} // namespace live
