#pragma once

#include <QIcon>

namespace app {

// The icon theme's bms-tool icon where one is installed, else the copy built
// into the program (so an unpacked build shows it as well).
QIcon applicationIcon();

} // namespace app
