// One parameter row, declared as data, and the one piece of code that builds,
// reads, saves and decodes every row.
#pragma once

#include "core/line.h"
#include "core/param_codec.h"

#include <QObject>
#include <functional>
#include <span>
#include <string>

class QGridLayout;
class QWidget;

namespace comm {
class Link;
}
namespace ui {
class Actions;
}

namespace params {

struct ParamRow {
    const char16_t *tag;          // "V1", or nullptr
    const char16_t *captionLabel; // objectName of the caption label, or nullptr
    const char16_t *chinese;      // layout caption; the language switch owns the rest
    const char16_t *unit;         // static unit text, or nullptr
    const char16_t *display;
    const char16_t *readButton; // nullptr: the row has no read
    const char16_t *input;      // edit box, or combo box when items is set
    const char16_t *saveButton; // nullptr: the row has no save
    const char *readId;         // request identifiers; replies are these + 00010001
    const char *saveId;
    const char *subCode; // "" when the row has an identifier of its own
    core::ParamCodec codec;
    core::WordSlot value; // where the value sits, in the request and the reply
    int decimals;
    core::ParamRule rule;
    const char16_t *items = nullptr; // combo items separated by '|'
    // Value replies whose text depends on more than the slot (a status byte,
    // several fields): the text from the whole words, nothing to leave the
    // label alone. nullptr: the codec decodes the slot.
    std::optional<std::string> (*replyText)(std::string_view d1, std::string_view d2) = nullptr;
};

// "09A00174" -> "09A10175".
inline std::string replyId(const std::string &requestId) {
    return core::replyIdOf(requestId);
}

// Builds the rows' controls into grid (tag, caption, unit, display, read,
// input, save), connects their actions and attaches their decoders.
// afterValue runs after a value reply was written into a row's label.
class ParamRows : public QObject {
    Q_OBJECT
public:
    // The next `count` rows of the table go into `grid`.
    struct Section {
        std::size_t count;
        QGridLayout *grid;
    };

    ParamRows(QWidget *main, comm::Link &link, ui::Actions &actions, std::span<const ParamRow> rows,
              QGridLayout *grid, QObject *parent = nullptr);
    // Rows that share reply identifiers but sit in several group boxes: one
    // decoder per identifier still serves them all. The counts must add up to
    // the table's size.
    ParamRows(QWidget *main, comm::Link &link, ui::Actions &actions, std::span<const ParamRow> rows,
              std::span<const Section> sections, QObject *parent = nullptr);
    void setAfterValue(std::function<void(const ParamRow &)> f) { afterValue_ = std::move(f); }

    void read(const ParamRow &row);
    void save(const ParamRow &row);
    // Decodes a reply for every row it concerns.
    void decode(const std::string &id, const std::string &d1, const std::string &d2);

private:
    void build(comm::Link &link, ui::Actions &actions, std::span<const Section> sections);
    // Raises the error with the field's caption and what it accepts.
    void refuse(const ParamRow &row);

    QWidget *main_;
    comm::Link &link_;
    std::span<const ParamRow> rows_;
    std::function<void(const ParamRow &)> afterValue_;
};

} // namespace params
