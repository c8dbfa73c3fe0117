// The bilingual caption table and the language switch.
#pragma once

#include "ui/captions.h"

#include <QString>
#include <QStringView>
#include <span>

class QWidget;

namespace app {

using Window = ui::CaptionWindow;
using CaptionRow = ui::CaptionRow;

// The main window's objectName, which keys its title row.
inline constexpr char16_t kMainWindowName[] = u"MainWindow";
// The upgrade hint is written only once a newer version was reported.
inline constexpr char16_t kUpgradeHint[] = u"新版提示";

// Every switched caption, window by window, in the order they are written.
std::span<const CaptionRow> captionTable();
// The rows of one window, in table order.
std::span<const CaptionRow> captionRows(Window w);
// The text of the row of `control` (not a tab page); empty when there is none.
QString captionText(Window w, QStringView control, bool chinese);

// Writes one column of the main window's rows (title and tab pages included;
// the upgrade hint only when newVersionAvailable), then applies the
// Start/Stop rule to 通信按钮.
void applyCaptions(QWidget *main, bool chinese, bool newVersionAvailable);

// Writes one column of a child window's rows: its title and captions. The
// controls are looked up inside that window only.
void applyWindowCaptions(QWidget *window, Window w, bool chinese);

} // namespace app
