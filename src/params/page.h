// Small helpers for laying out the calibration pages.
#pragma once

#include "ui/actions.h"

#include <QString>
#include <QWidget>

class QGridLayout;

namespace params {

// The page, given a top-aligned column layout if it has none yet.
QWidget *pageOf(QWidget *main, const QString &pageName);
// A new group box appended to the page's column, with a grid for its rows.
QGridLayout *groupGrid(QWidget *page, const QString &groupName, const QString &title);

} // namespace params
