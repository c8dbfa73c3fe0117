#include "ui/group_box.h"

#include <QPaintEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace ui {

void GroupBox::paintEvent(QPaintEvent *e) {
    // The title and a check box sit above the contents; a paint below that
    // line draws the frame alone, which looks the same without the title.
    const QRect titleBand(0, 0, width(), contentsRect().top());
    if (isCheckable() || e->region().intersects(titleBand)) {
        QGroupBox::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionGroupBox opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.subControls &= ~QStyle::SubControls(QStyle::SC_GroupBoxLabel);
    p.drawComplexControl(QStyle::CC_GroupBox, opt);
}

} // namespace ui
