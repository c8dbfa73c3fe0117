// Window placement, the event-pumping pause and the OK message box.
#pragma once

#include <QString>
#include <QWidget>

namespace ui {

// Centre of child on the centre of main; real arithmetic truncated toward zero.
QPoint centredOn(const QRect &mainFrame, const QSize &childSize);
// Centred on main, then moved inside the available area of main's screen.
void centreOnMainWindow(QWidget *child, const QWidget *main);

// The available geometry of the screen under point, else of w's screen.
QRect availableAt(const QPoint &point, const QWidget *w);
// frame moved inside area; a frame larger than area keeps its top-left
// corner in it, so the title bar stays reachable.
QRect fitInside(const QRect &frame, const QRect &area);
// Moves the window w so that its frame lies inside the available geometry
// of the screen it is on; with shrink, a window larger than that is made
// smaller first (not below its minimum size).
void keepOnScreen(QWidget *w, bool shrink = false);

// Escape closes any window of main's (not main, not a dialog: dialogs answer
// Escape themselves) once no control in it took the key.
void closeToolWindowsOnEscape(QWidget *main);

// Modal box with an OK button.
void messageBox(QWidget *parent, const QString &title, const QString &text);
// Modal box with OK and Cancel; true for OK (or the box accepted otherwise).
bool confirm(QWidget *parent, const QString &title, const QString &text);

int screenHeight(const QWidget *w);

} // namespace ui
