// One parameter row, declared as data, and the one piece of code that builds,
// reads, saves and decodes every row.
#pragma once

#include "core/line.h"
#include "core/param_catalogue.h"
#include "core/param_codec.h"
#include "session/parameter.h"

#include <QObject>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace comm {
class Link;
}
namespace ui {
class Actions;
}

namespace params {

// A row of a page: the parameter it shows (its catalogue key) and the names
// of the row's widgets, which belong to the page.
struct ParamRow {
    const char *key;
    const char16_t *captionLabel; // objectName of the caption label, or nullptr
    const char16_t *display;
    const char16_t *readButton; // nullptr: the row has no read
    const char16_t *input;      // edit box, or combo box when the entry has items
    const char16_t *saveButton; // nullptr: the row has no save

    const core::ParamEntry &entry() const { return core::paramEntry(key); }
};

// "09A00174" -> "09A10175".
inline std::string replyId(const std::string &requestId) {
    return core::replyIdOf(requestId);
}

class ParamIndex;

// The display label as a view of its parameter: its display text, and why
// the last request came to nothing as the tooltip (in the pages' language).
void bindDisplay(QLabel *display, const session::Parameter &p, ParamIndex &index);

// An input control as a view of its parameter's pending edit: what is typed
// or chosen becomes the pending edit, and a pending edit set elsewhere (a
// preset) shows in the control. The control's text or item is taken first.
void bindPendingText(QLineEdit *edit, session::Parameter &p);
void bindPendingItem(QComboBox *combo, session::Parameter &p);

// Builds the rows' controls into grid (tag, caption, unit, display, read,
// input, save) and connects their actions. Each row's display label is a
// view of the device's parameter; afterValue runs after a value reply reached
// a row's parameter.
class ParamRows : public QObject {
    Q_OBJECT
public:
    // The next `count` rows of the table go into `grid`.
    struct Section {
        std::size_t count;
        QGridLayout *grid;
    };

    ParamRows(QWidget *main, comm::Link &link, ParamIndex &index, ui::Actions &actions,
              std::span<const ParamRow> rows, QGridLayout *grid, QObject *parent = nullptr);
    // Rows that share reply identifiers but sit in several group boxes: one
    // decoder per identifier still serves them all. The counts must add up to
    // the table's size.
    ParamRows(QWidget *main, comm::Link &link, ParamIndex &index, ui::Actions &actions,
              std::span<const ParamRow> rows, std::span<const Section> sections, QObject *parent = nullptr);
    void setAfterValue(std::function<void(const ParamRow &)> f) { afterValue_ = std::move(f); }

    void read(const ParamRow &row);
    void save(const ParamRow &row);
    session::Parameter &parameter(const ParamRow &row) const;

private:
    void build(comm::Link &link, ui::Actions &actions, std::span<const Section> sections);
    void bind(const ParamRow &row, QLabel *display);
    // Raises the error with the field's caption and what it accepts.
    void refuse(const ParamRow &row);

    QWidget *main_;
    comm::Link &link_;
    ParamIndex &index_;
    std::span<const ParamRow> rows_;
    std::vector<session::Parameter *> parameters_;
    std::function<void(const ParamRow &)> afterValue_;
};

} // namespace params
