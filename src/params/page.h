// Small helpers for laying out the calibration pages.
#pragma once

#include "core/param_codec.h"
#include "ui/actions.h"

#include <QString>
#include <QWidget>

class QGridLayout;
namespace comm {
class Link;
}

namespace params {

// The page, given a top-aligned column layout if it has none yet, and its
// groups' grids a shared set of column widths.
QWidget *pageOf(QWidget *main, const QString &pageName);
// The grids of the page's group boxes keep every column at least as wide as
// the widest cell of that column in any of them, so the columns line up from
// group to group; widths follow new captions (a language switch).
void shareColumns(QWidget *page);
// A new group box appended to the page's column, with a grid for its rows.
QGridLayout *groupGrid(QWidget *page, const QString &groupName, const QString &title);

// Raises the error naming the field (the caption of captionControl in each
// language, its layout caption when the table has none) and what it accepts.
// what: the parameter's key, whose good save ends the refusal (empty: a click does).
void reportRefusal(comm::Link &link, const QWidget *main, const char16_t *captionControl,
                   const QString &chineseCaption, const core::InputForm &form, const QString &what = {});
// The same for a field of a window whose captions are fixed (not in the
// caption table): the room names it in both languages.
void reportRefusal(comm::Link &link, const QString &chineseCaption, const QString &englishCaption,
                   const core::InputForm &form, const QString &what = {});

} // namespace params
