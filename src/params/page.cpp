#include "params/page.h"

#include "session/link.h"
#include "ui/controls.h"
#include "ui/hints.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayoutItem>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace params {

namespace {

// A child of the page, so it is deleted with it. It filters the events of the page and, from the
// first pass on, those of the groups it has found.
class ColumnSharing : public QObject {
public:
    explicit ColumnSharing(QWidget *page) : QObject(page), page_(page) {
        // shareColumns looks for this name to avoid attaching a second object.
        setObjectName(QStringLiteral("columnSharing"));
        page->installEventFilter(this);
        schedule();
    }

protected:
    // Serves the page and the watched groups alike. It only takes note of the event and returns
    // false, so normal handling goes on.
    bool eventFilter(QObject *, QEvent *e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::LayoutRequest || t == QEvent::ChildAdded || t == QEvent::Show)
            schedule();
        return false;
    }

private:
    // Group boxes nested deeper, or with a layout other than a grid, take no part in the sharing.
    QList<QGridLayout *> grids() const {
        QList<QGridLayout *> out;
        for (QGroupBox *g : page_->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
            if (auto *grid = qobject_cast<QGridLayout *>(g->layout()))
                out << grid;
        return out;
    }

    // Merges a burst of events into one pass when control returns to the event loop. On the first
    // call this also gives the page's constructor time to add its groups.
    void schedule() {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before apply, so that events arriving from then on can schedule a further
            // pass.
            pending_ = false;
            apply();
        });
    }

    // Hidden cells count too: showing one later must not move the columns.
    static int cellWidth(QLayoutItem *item) {
        // The preferred width, raised to the minimum hint and then held between the widget's own
        // limits: a label with a hint of 70 and a minimum width of 90 counts as 90.
        if (QWidget *w = item->widget())
            return qBound(w->minimumWidth(), std::max(w->sizeHint().width(), w->minimumSizeHint().width()),
                          w->maximumWidth());
        return item->sizeHint().width();
    }

    void apply() {
        const QList<QGridLayout *> all = grids();
        QList<int> widths;
        for (QGridLayout *grid : all) {
            // A caption or value that changes size asks its group for a new layout.
            if (QWidget *group = grid->parentWidget(); !watched_.contains(group)) {
                group->installEventFilter(this);
                watched_.insert(group);
            }
            // Groups may differ in column count; the list grows to the widest grid so that the
            // index below stays in range.
            if (widths.size() < grid->columnCount())
                widths.resize(grid->columnCount(), 0);
            for (int i = 0; i < grid->count(); ++i) {
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                // A cell spanning several columns is left out, because its width cannot be
                // assigned to one of them.
                if (columnSpan == 1)
                    widths[column] = std::max(widths[column], cellWidth(grid->itemAt(i)));
            }
        }
        // Widths are written only after all groups are measured, and only where they differ. An
        // unconditional write would ask for a new layout each time, which would schedule the next
        // pass without end.
        for (QGridLayout *grid : all)
            for (int c = 0; c < widths.size(); ++c)
                if (grid->columnMinimumWidth(c) != widths[c])
                    grid->setColumnMinimumWidth(c, widths[c]);
    }

    QWidget *page_;
    QSet<QObject *> watched_;
    bool pending_ = false;
};

} // namespace

// May be called repeatedly for one page: an existing layout is kept and the column sharing is
// attached once.
QWidget *pageOf(QWidget *main, const QString &pageName) {
    auto *page = ui::child<QWidget>(main, pageName);
    if (!page->layout()) {
        auto *l = new QVBoxLayout(page);
        l->setAlignment(Qt::AlignTop);
    }
    shareColumns(page);
    return page;
}

void shareColumns(QWidget *page) {
    if (!page->findChild<QObject *>(QStringLiteral("columnSharing"), Qt::FindDirectChildrenOnly))
        new ColumnSharing(page);
}

// The grid is installed on the new box, so grid->parentWidget() gives the box; ParamRows and the
// pages rely on that to parent their controls. The box is placed only if the page has a box
// layout, as pageOf gives to a page without one.
QGridLayout *groupGrid(QWidget *page, const QString &groupName, const QString &title) {
    auto *g = ui::group(page, groupName, title);
    auto *grid = new QGridLayout(g);
    if (auto *column = qobject_cast<QBoxLayout *>(page->layout()))
        column->addWidget(g);
    return grid;
}

void reportRefusal(comm::Link &link, const QWidget *main, const char16_t *captionControl,
                   const QString &chineseCaption, const core::InputForm &form, const QString &what) {
    const auto caption = [&](bool chinese) {
        return captionControl ? ui::captionIn(main, QStringView(captionControl), chinese, chineseCaption)
                              : chineseCaption;
    };
    reportRefusal(link, caption(true), caption(false), form, what);
}

void reportRefusal(comm::Link &link, const QString &chineseCaption, const QString &englishCaption,
                   const core::InputForm &form, const QString &what) {
    link.reportFailure(chineseCaption + QStringLiteral("：") + QString::fromStdString(form.chinese),
                       englishCaption + QStringLiteral(": ") + QString::fromStdString(form.english), what);
}

} // namespace params
