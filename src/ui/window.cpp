/*
 * Places windows by their frames, title bar and borders included: a window is shrunk if it must
 * be, positioned, then pushed inside the available area of a screen. Centring and keeping on
 * screen share availableAt and fitInside for this. The rest closes tool windows through one
 * application-wide event filter and runs modal boxes in a nested event loop, so other events are
 * handled while the caller waits.
 */
#include "ui/window.h"

#include "ui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace ui {

// A main frame 1000 wide at left 100 and a child 301 wide give 100 + 500 - 150.5 = 449.5, so 449.
QPoint centredOn(const QRect &mainFrame, const QSize &childSize) {
    const double left = mainFrame.left() + mainFrame.width() / 2.0 - childSize.width() / 2.0;
    const double top = mainFrame.top() + mainFrame.height() / 2.0 - childSize.height() / 2.0;
    return {static_cast<int>(std::trunc(left)), static_cast<int>(std::trunc(top))};
}

void centreOnMainWindow(QWidget *child, const QWidget *main) {
    const QRect mainFrame = main->frameGeometry();
    // A window not shown yet has no frame: count the main window's instead.
    const QSize border =
        child->isVisible() ? child->frameGeometry().size() - child->size() : mainFrame.size() - main->size();
    const QRect area = availableAt(mainFrame.center(), main);
    // A first size larger than the screen gives way to it (not below the window's minimum).
    const QSize room = (area.size() - border).boundedTo(child->size()).expandedTo(child->minimumSize());
    if (room != child->size())
        child->resize(room);
    const QPoint centred = centredOn(mainFrame, child->frameGeometry().size());
    // Built from the border computed above, since a child not shown yet reports no frame of its
    // own.
    const QRect frame(centred, child->size() + border);
    child->move(fitInside(frame, area).topLeft());
}

QRect availableAt(const QPoint &point, const QWidget *w) {
    if (const QScreen *s = QGuiApplication::screenAt(point))
        return s->availableGeometry();
    if (const QScreen *s = w ? w->screen() : nullptr)
        return s->availableGeometry();
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Right and bottom are corrected first, so left and top have the last word when the frame is too
// large. With an area from 0 to 99 and a frame 150 wide, moveRight puts left at -50 and moveLeft
// brings it back to 0.
QRect fitInside(const QRect &frame, const QRect &area) {
    QRect r = frame;
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

void keepOnScreen(QWidget *w, bool shrink) {
    const QRect frame = w->frameGeometry();
    const QRect area = availableAt(frame.center(), w);
    if (shrink) {
        // The frame (title bar, borders) comes on top of the client size.
        const QSize border = frame.size() - w->size();
        const QSize room = (area.size() - border).boundedTo(w->size()).expandedTo(w->minimumSize());
        if (room != w->size())
            w->resize(room);
    }
    // The frame is read again, as the resize may have changed it.
    w->move(fitInside(w->frameGeometry(), area).topLeft());
}

namespace {

// Sees the key at each widget it passes on its way up: it reaches the window
// itself only when nothing inside accepted it.
class EscapeCloses : public QObject {
public:
    explicit EscapeCloses(QWidget *main) : QObject(main), main_(main) {}
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        // Popups and Qt::Tool windows fail the windowType test, since their type is not the plain
        // Qt::Window.
        if (w == main_ || !w->isWindow() || w->windowType() != Qt::Window || qobject_cast<QDialog *>(w) ||
            !w->parentWidget() || w->parentWidget()->window() != main_)
            return false;
        w->close();
        return true;
    }

private:
    QWidget *main_;
};

} // namespace

void closeToolWindowsOnEscape(QWidget *main) {
    // The main window owns the filter; Qt drops a destroyed filter object by itself.
    qApp->installEventFilter(new EscapeCloses(main));
}

void messageBox(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

bool confirm(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("confirmBox"));
    // With Cancel as the default, a stray Enter does not confirm.
    box.setDefaultButton(QMessageBox::Cancel);
    const int result = box.exec();
    // The clicked button decides; a box ended without a click falls back to the dialog's result
    // code.
    QAbstractButton *clicked = box.clickedButton();
    if (clicked)
        return clicked == box.button(QMessageBox::Ok);
    return result == QDialog::Accepted;
}

int screenHeight(const QWidget *w) {
    const QScreen *s = w && w->screen() ? w->screen() : nullptr;
    return s ? s->availableGeometry().height() : 768;
}

} // namespace ui
