#include "live/frame_writer.h"

#include "ui/controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QProgressBar>
#include <algorithm>

namespace live {

namespace {

// Catches the update request that QProgressBar::setValue sends its window
// for a repaint there and then.
struct HeldRepaint : QObject {
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::UpdateRequest)
            return false;
        asked = true;
        return true;
    }
    bool asked = false;
};

// The bar repaints where Qt would (a visible step), but with the frame's
// other writes in the window's next pass instead of a pass of its own.
void writeValue(QProgressBar *bar, int value) {
    QWidget *window = bar->window();
    HeldRepaint held;
    window->installEventFilter(&held);
    bar->setValue(value);
    window->removeEventFilter(&held);
    if (held.asked)
        QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace

FrameWriter::FrameWriter(QObject *parent) : QObject(parent) {
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &FrameWriter::flush);
}

FrameWriter::Pending &FrameWriter::entry(QWidget *w) {
    // A handful of labels per frame: a linear search beats a hash.
    for (Pending &p : pending_) {
        if (p.key != w)
            continue;
        if (!p.widget) // a new widget where a deleted one was
            p = {w, w, {}, {}, {}, {}};
        return p;
    }
    if (!frame_.isActive() && !(tick_ && tick_->isActive()))
        frame_.start();
    pending_.push_back({w, w, {}, {}, {}, {}});
    return pending_.back();
}

void FrameWriter::followTick(QTimer *tick) {
    tick_ = tick;
    connect(tick, &QTimer::timeout, this, &FrameWriter::flush);
}

void FrameWriter::setText(QLabel *l, const QString &text) {
    entry(l).text = text;
}

void FrameWriter::setBackground(QWidget *w, const QColor &c) {
    entry(w).background = c;
}

void FrameWriter::setTextColour(QWidget *w, const QColor &c) {
    entry(w).textColour = c;
}

void FrameWriter::setValue(QProgressBar *bar, int value) {
    entry(bar).value = value;
}

void FrameWriter::flush() {
    frame_.stop();
    std::vector<Pending> due;
    due.swap(pending_);
    for (const Pending &p : due) {
        QWidget *w = p.widget;
        if (!w)
            continue;
        if (p.background)
            ui::setBackground(w, *p.background);
        if (p.textColour && w->palette().color(QPalette::WindowText) != *p.textColour) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, *p.textColour);
            w->setPalette(pal);
        }
        if (p.value)
            writeValue(static_cast<QProgressBar *>(w), *p.value);
        if (p.text) {
            auto *l = static_cast<QLabel *>(w);
            if (l->text() != *p.text) {
                l->setText(*p.text);
                ++textWrites_;
            }
        }
    }
}

} // namespace live
