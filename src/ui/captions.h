// Bilingual caption rows and the one writer that puts a column of them on a
// window's named controls.
#pragma once

#include <QStringView>
#include <span>

class QWidget;

namespace ui {

enum class CaptionWindow {
    Main,
    Environment,
    SwitchControl,
    Positioning,
    Profiles,
    Plots,
    PackMap,
    Analysis,
    Report
};

// A row naming the window itself (its objectName) is the window's title.
struct CaptionRow {
    CaptionWindow window;
    const char16_t *control; // objectName; for a tab page, the tab control
    int page;                // 0, or the page position from 1 for a tab-page name
    const char16_t *chinese;
    const char16_t *english;
};

// The rows of window w within rows (a window's rows are contiguous).
std::span<const CaptionRow> rowsOf(std::span<const CaptionRow> rows, CaptionWindow w);

// Writes one column of rows onto the window's own controls (those of other
// windows parented to it are left alone); `skip` names a control to pass over.
void writeCaptions(QWidget *window, std::span<const CaptionRow> rows, bool chinese, QStringView skip = {});

} // namespace ui
