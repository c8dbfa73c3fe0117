// A filled shape used as a lamp; its fill colour can be read back.
#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

class Lamp : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Ellipse, Rectangle };
    Lamp(QWidget *parent, const QString &name, const QColor &fill, Shape shape = Shape::Ellipse);

    QColor fill() const { return fill_; }
    // Repaints only when the colour changes.
    void setFill(const QColor &c);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor fill_;
    Shape shape_;
};

} // namespace ui
