#include "app/app_icon.h"

namespace app {

QIcon applicationIcon() {
    QIcon builtIn;
    // The PNGs load without Qt's SVG plugin, which may be missing.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/bms-tool-%1.png").arg(size), QSize(size, size));
    builtIn.addFile(QStringLiteral(":/icons/bms-tool.svg"));
    return QIcon::fromTheme(QStringLiteral("bms-tool"), builtIn);
}

} // namespace app
