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
    connect(&link, &comm::Link::succeeded, this, &StatusNotes::showSuccess);
    connect(&link, &comm::Link::noReply, this,
            [this](const QString &text) { show(Shown::NoReply, stamped(text)); });
    connect(&link, &comm::Link::silenceBegan, this, [this](const QString &text) {
        silence_ = text;
        show(Shown::Silence, text);
    });
    connect(&link, &comm::Link::silenceEnded, this, [this] {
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

QStringList StatusNotes::held() const {
    QStringList lines;
    for (const Held &h : held_)
        lines << h.line;
    return lines;
}

void StatusNotes::showHeld() {
    err_->setToolTip(held_.empty() ? errTipBefore_ : held().join(u'\n'));
}

void StatusNotes::show(Shown kind, const QString &text) {
    bar_->showMessage(text);
    shown_ = kind;
}

void StatusNotes::showFailure(const QString &text, const QString &what) {
    const QString line = stamped(text);
    if (held_.empty())
        errTipBefore_ = err_->toolTip();
    // The same thing failing again is listed once, with its latest words.
    if (!what.isEmpty())
        std::erase_if(held_, [&](const Held &h) { return h.what == what; });
    held_.push_back({what, line});
    if (held_.size() > kMaxHeld)
        held_.erase(held_.begin());
    showHeld();
    show(Shown::Failure, line);
}

void StatusNotes::showSuccess(const QString &text, const QString &what) {
    const std::size_t before = held_.size();
    std::erase_if(held_, [&](const Held &h) { return h.what == what; });
    if (held_.size() != before)
        showHeld();
    if (!text.isEmpty())
        show(Shown::Success, text);
}

void StatusNotes::clear() {
    if (!held_.empty()) {
        held_.clear();
        showHeld();
    }
    bar_->clearMessage();
    shown_ = Shown::Nothing;
    // Data that is still away stays said.
    if (!silence_.isEmpty())
        show(Shown::Silence, silence_);
}

bool StatusNotes::eventFilter(QObject *watched, QEvent *event) {
    if (watched == bar_ && event->type() == QEvent::MouseButtonRelease)
        clear();
    return QObject::eventFilter(watched, event);
}

} // namespace live
