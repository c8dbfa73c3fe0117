// The main window's menu bar (tools and help) and the About box.
#pragma once

#include <QString>

class QWidget;
class QMenuBar;

namespace app {

// Builds the menu bar above main's outline; the actions are left to connect.
QMenuBar *buildMenuBar(QWidget *main);
// The tool actions' shortcuts (shown in the menu) and F10 for the menu bar;
// after every action is built.
void applyActionKeys(QWidget *main);
// Writes the menus' and actions' captions in one language.
void applyMenuCaptions(QWidget *main, bool chinese);
// The About box's text: the version, the licence and the home page.
QString aboutText(bool chinese);
void showAbout(QWidget *main, bool chinese);

} // namespace app
