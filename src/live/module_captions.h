// The module windows' bilingual captions, kept with the windows.
#pragma once

#include "ui/captions.h"

#include <span>

class QWidget;

namespace live {

// The environment, switch-control and positioning windows' rows, window by
// window, in the order they are written.
std::span<const ui::CaptionRow> moduleCaptionRows();

// Writes one column of that window's rows.
void applyModuleCaptions(QWidget *window, ui::CaptionWindow w, bool chinese);

} // namespace live
