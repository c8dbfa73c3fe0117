// The tool's named colours.
#pragma once

#include <QColor>

namespace ui::colours {

inline const QColor kWhite{255, 255, 255};
inline const QColor kBlack{0, 0, 0};
inline const QColor kGrey{192, 192, 192};
inline const QColor kRed{255, 0, 0};
inline const QColor kGreen{0, 255, 0};
inline const QColor kCyan{0, 255, 255};
inline const QColor kYellow{255, 255, 0};
inline const QColor kOrange{255, 128, 0};
// A link lamp while a capture plays back: no live link shows it.
inline const QColor kBlue{0, 96, 255};

} // namespace ui::colours
