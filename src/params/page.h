// Small helpers for laying out the calibration pages.
#pragma once

#include "ui/actions.h"

#include <QString>
#include <QWidget>

class QGridLayout;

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

} // namespace params
