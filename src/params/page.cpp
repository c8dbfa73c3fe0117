#include "params/page.h"

#include "link/link.h"
#include "ui/controls.h"
#include "ui/hints.h"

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

void reportRefusal(comm::Link &link, const QWidget *main, const char16_t *captionControl,
                   const QString &chineseCaption, const core::InputForm &form) {
    const auto caption = [&](bool chinese) {
        return captionControl ? ui::captionIn(main, QStringView(captionControl), chinese, chineseCaption)
                              : chineseCaption;
    };
    link.reportFailure(caption(true) + QStringLiteral("：") + QString::fromStdString(form.chinese),
                       caption(false) + QStringLiteral(": ") + QString::fromStdString(form.english));
}

} // namespace params
