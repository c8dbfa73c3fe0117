#include "live/frame_writer.h"

#include "ui/controls.h"

#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <algorithm>

namespace live {

FrameWriter::FrameWriter(QObject *parent) : QObject(parent) {
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &FrameWriter::flush);
}

FrameWriter::Pending &FrameWriter::entry(QWidget *w) {
    // A handful of labels per frame: a linear search beats a hash.
    for (Pending &p : pending_)
        if (p.widget == w)
            return p;
    if (!frame_.isActive())
        frame_.start();
    pending_.push_back({w, {}, {}, {}});
    return pending_.back();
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
        if (p.text) {
            auto *l = static_cast<QLabel *>(w);
            if (l->text() != *p.text) {
                l->setText(*p.text);
                ++textWrites_;
            }
        }
    }
}

namespace {

QLayout *layoutHolding(QLayout *root, QWidget *w) {
    if (!root)
        return nullptr;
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

} // namespace live
