/*
 * Puts one language column of caption rows onto a window. rowsOf cuts one window's run out of a
 * larger table; writeCaptions indexes the window's widgets by objectName and writes each row
 * through that index. A row whose control is not in the window is passed over in silence.
 */
#include "ui/captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

// The window's named widgets, first of each name, without those of other
// windows parented to it (their controls may share names with ours).
QHash<QString, QWidget *> namedWidgets(QWidget *window) {
    QHash<QString, QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && w->window() == window && !out.contains(w->objectName()))
            out.insert(w->objectName(), w);
    }
    return out;
}

void setCaption(QWidget *w, const QString &text) {
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
}

} // namespace

std::span<const CaptionRow> rowsOf(std::span<const CaptionRow> rows, CaptionWindow w) {
    // With no row for w both ends are rows.end() and the span is empty.
    const auto first =
        std::find_if(rows.begin(), rows.end(), [w](const CaptionRow &r) { return r.window == w; });
    const auto last = std::find_if(first, rows.end(), [w](const CaptionRow &r) { return r.window != w; });
    return {first, last};
}

void writeCaptions(QWidget *window, std::span<const CaptionRow> rows, bool chinese, QStringView skip) {
    const QHash<QString, QWidget *> named = namedWidgets(window);
    for (const CaptionRow &row : rows) {
        const QString name = QString::fromUtf16(row.control);
        const QString text = QString::fromUtf16(chinese ? row.chinese : row.english);
        if (name == window->objectName()) {
            window->setWindowTitle(text);
            continue;
        }
        // The title row is handled before this test, so skip cannot hold back the window title.
        if (!skip.isEmpty() && name == skip)
            continue;
        QWidget *w = named.value(name);
        if (!w)
            continue;
        // Rows count pages from 1 and Qt counts tabs from 0, so page 2 names tab 1; a page beyond
        // the last tab is ignored.
        if (row.page > 0) {
            if (auto *t = qobject_cast<QTabWidget *>(w); t && row.page <= t->count())
                t->setTabText(row.page - 1, text);
        } else {
            setCaption(w, text);
        }
    }
}

} // namespace ui
