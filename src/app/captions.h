// The bilingual caption table and the language switch.
#pragma once

#include <QString>
#include <span>

class QWidget;

namespace app {

enum class Window { Main, Environment, SwitchControl, Positioning };

struct CaptionRow {
    Window window;
    const char16_t *control; // objectName; for a tab page, the tab control
    int page;                // 0, or the page position from 1 for a tab-page name
    const char16_t *chinese;
    const char16_t *english;
};

std::span<const CaptionRow> captionTable();

// Writes one column of the table into the main window (tab pages included),
// then applies the Start/Stop rule.
void applyCaptions(QWidget *main, bool chinese);

} // namespace app
