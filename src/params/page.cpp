#include "params/page.h"

#include "ui/controls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace params {

QWidget *pageOf(QWidget *main, const QString &pageName) {
    auto *page = ui::child<QWidget>(main, pageName);
    if (!page->layout()) {
        auto *l = new QVBoxLayout(page);
        l->setAlignment(Qt::AlignTop);
    }
    return page;
}

QGridLayout *groupGrid(QWidget *page, const QString &groupName, const QString &title) {
    auto *g = ui::group(page, groupName, title);
    auto *grid = new QGridLayout(g);
    if (auto *column = qobject_cast<QBoxLayout *>(page->layout()))
        column->addWidget(g);
    return grid;
}

} // namespace params
