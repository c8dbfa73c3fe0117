/*
 * Draws a lamp of fixed size: a new colour is stored first and shown by the paint event that
 * update() asks for.
 */
#include "ui/lamp.h"

#include <QPainter>

namespace ui {

Lamp::Lamp(QWidget *parent, const QString &name, const QColor &fill, Shape shape)
    : QWidget(parent), fill_(fill), shape_(shape) {
    setObjectName(name);
    setFixedSize(16, 16);
}

void Lamp::setFill(const QColor &c) {
    if (c == fill_)
        return;
    fill_ = c;
    update();
}

void Lamp::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(fill_);
    // The pen is 1 wide and centred on the outline, so the shape is drawn from 0.5 to 15.5 in a 16
    // pixel lamp and no edge is cut.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shape_ == Shape::Ellipse)
        p.drawEllipse(r);
    else
        p.drawRect(r);
}

} // namespace ui
