// A group box that leaves its title alone when a paint does not reach it.
// A live label inside a box repaints the box beneath it on every change; the
// title is the costly part of that paint (the style shapes its text twice),
// and the label's rectangle never touches it.
#pragma once

#include <QGroupBox>

namespace ui {

// No Q_OBJECT: the box keeps QGroupBox's class name and meta-object.
class GroupBox : public QGroupBox {
public:
    GroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace ui
