#include "params/param_rows.h"

#include "core/codecs.h"
#include "params/page.h"
#include "params/param_index.h"
#include "session/device.h"
#include "session/link.h"
#include "ui/actions.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <set>

namespace params {

namespace {
QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}
} // namespace

ParamRows::ParamRows(QWidget *main, comm::Link &link, ParamIndex &index, ui::Actions &actions,
                     std::span<const ParamRow> rows, QGridLayout *grid, QObject *parent)
    : QObject(parent), main_(main), link_(link), index_(index), rows_(rows) {
    const Section whole{rows.size(), grid};
    build(link, actions, std::span(&whole, 1));
}

ParamRows::ParamRows(QWidget *main, comm::Link &link, ParamIndex &index, ui::Actions &actions,
                     std::span<const ParamRow> rows, std::span<const Section> sections, QObject *parent)
    : QObject(parent), main_(main), link_(link), index_(index), rows_(rows) {
    build(link, actions, sections);
}

void ParamRows::build(comm::Link &link, ui::Actions &actions, std::span<const Section> sections) {
    std::size_t total = 0;
    for (const Section &s : sections)
        total += s.count;
    if (total != rows_.size())
        qFatal("%zu rows laid out in sections of %zu", rows_.size(), total);
    for (const ParamRow &row : rows_)
        parameters_.push_back(&index_.device().parameter(row.key));
    auto section = sections.begin();
    std::size_t leftInSection = 0;
    QGridLayout *grid = nullptr;
    QWidget *group = nullptr;
    int line = 0;
    for (const ParamRow &row : rows_) {
        const core::ParamEntry &e = row.entry();
        while (leftInSection == 0) {
            grid = section->grid;
            group = grid->parentWidget();
            line = grid->rowCount();
            leftInSection = section->count;
            ++section;
        }
        --leftInSection;
        if (e.tag)
            grid->addWidget(new QLabel(name(e.tag), group), line, 0);
        if (row.captionLabel)
            grid->addWidget(ui::label(group, name(row.captionLabel), name(e.chinese)), line, 1);
        if (e.unit)
            grid->addWidget(new QLabel(name(e.unit), group), line, 2);
        auto *display = ui::label(group, name(row.display), QStringLiteral("*"));
        // Wide enough for every text a reply can give, so values do not move the row.
        QStringList texts{QStringLiteral("-2147483.648"), QStringLiteral("Wait"), QStringLiteral("Done")};
        if (e.items)
            texts << name(e.items).split(u'|');
        int widest = 90;
        for (const QString &t : texts)
            widest = std::max(widest, display->fontMetrics().horizontalAdvance(t) + 4);
        display->setMinimumWidth(widest);
        grid->addWidget(display, line, 3);
        bind(row, display);
        if (row.readButton) {
            auto *b = ui::button(group, name(row.readButton), QStringLiteral("读取"));
            grid->addWidget(b, line, 4);
            actions.add(b, [this, &row] { read(row); });
        }
        QLineEdit *valueBox = nullptr;
        if (row.input) {
            if (e.items) {
                auto *c = ui::combo(group, name(row.input), name(e.items).split(u'|'));
                c->setCurrentIndex(0);
                bindPendingItem(c, parameter(row));
                grid->addWidget(c, line, 5);
            } else {
                auto *edit = ui::edit(group, name(row.input));
                valueBox = edit;
                edit->setPlaceholderText(QString::fromStdString(core::describeInput(e.rule, e.codec).range));
                ui::flagRefusals(edit, [&e](const QString &text) {
                    return !core::encodeInput(e.rule, e.codec, text.toStdString());
                });
                bindPendingText(edit, parameter(row));
                grid->addWidget(edit, line, 5);
            }
        }
        if (row.saveButton) {
            auto *b = ui::button(group, name(row.saveButton), QStringLiteral("保存"));
            grid->addWidget(b, line, 6);
            actions.add(b, [this, &row] { save(row); });
            // Enter in the value box presses the row's Save.
            if (valueBox)
                connect(valueBox, &QLineEdit::returnPressed, b, &QPushButton::click);
        }
        // "No reply to ..." notes call the request by the row's caption.
        for (const char *id : {row.readButton ? e.readId : nullptr, row.saveButton ? e.saveId : nullptr})
            if (id)
                link.nameRequest(id, e.subCode, name(e.chinese), name(e.english));
        ++line;
    }
}

namespace {

// A label may show the parameters of several boards (the one asked last):
// the parameter that changed it last owns its tooltip and mark. The label's
// own palette is kept while a broken rule colours it.
const char *const kOwner = "bmsMarkOwner";
const char *const kMarked = "bmsMarked";
const char *const kPalette = "bmsPalette";
const char *const kAutoFill = "bmsAutoFill";
const char *const kStale = "bmsStalePalette"; // the palette before the grey
const QColor kStaleText{128, 128, 128};

bool owns(const QLabel *display, const session::Parameter &p) {
    const QVariant owner = display->property(kOwner);
    return !owner.isValid() || owner.value<quintptr>() == reinterpret_cast<quintptr>(&p);
}

// Why the last request came to nothing, else which rule the value breaks;
// the edit box keeps its input hint.
void explain(QLabel *display, const session::Parameter &p, const ParamIndex &index) {
    if (!owns(display, p))
        return;
    const bool chinese = index.chinese();
    const QString warning = index.warningText(p, chinese);
    const bool marked = display->property(kMarked).toBool();
    if (p.status() == session::ParamStatus::Refused)
        display->setToolTip(p.reason() == session::RefusalReason::NoReply && !p.note().isEmpty()
                                ? p.note()
                                : session::reasonText(p.reason(), chinese));
    else if (!warning.isEmpty() || marked)
        display->setToolTip(warning);
    if (!warning.isEmpty() && !marked) {
        display->setProperty(kPalette, display->palette());
        display->setProperty(kAutoFill, display->autoFillBackground());
        display->setProperty(kMarked, true);
        ui::setBackground(display, ui::colours::kYellow);
    } else if (warning.isEmpty() && marked) {
        display->setProperty(kMarked, false);
        display->setPalette(display->property(kPalette).value<QPalette>());
        display->setAutoFillBackground(display->property(kAutoFill).toBool());
    }
}

// A value read before the link restarted shows grey, with when it was read.
void showStale(QLabel *display, const session::Parameter &p, const ParamIndex &index) {
    if (!owns(display, p))
        return;
    const bool was = display->property(kStale).isValid();
    if (p.stale() && p.status() != session::ParamStatus::Refused) {
        if (!was)
            display->setProperty(kStale, display->palette());
        QPalette grey = display->palette();
        grey.setColor(QPalette::WindowText, kStaleText);
        display->setPalette(grey);
        display->setToolTip(p.staleText(index.chinese()));
    } else if (was) {
        display->setPalette(display->property(kStale).value<QPalette>());
        display->setProperty(kStale, QVariant());
    }
}

} // namespace

void bindPendingText(QLineEdit *edit, session::Parameter &p) {
    p.setPendingText(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, &p,
                     [&p](const QString &text) { p.setPendingText(text); });
    QObject::connect(&p, &session::Parameter::pendingChanged, edit, [edit, &p] {
        if (edit->text() != p.pending().text)
            edit->setText(p.pending().text);
    });
}

void bindPendingItem(QComboBox *combo, session::Parameter &p) {
    p.setPendingItem(combo->currentIndex());
    QObject::connect(combo, &QComboBox::currentIndexChanged, &p, [&p](int item) { p.setPendingItem(item); });
    QObject::connect(&p, &session::Parameter::pendingChanged, combo, [combo, &p] {
        if (combo->currentIndex() != p.pending().item)
            combo->setCurrentIndex(p.pending().item);
    });
}

void bindDisplay(QLabel *display, const session::Parameter &p, ParamIndex &index) {
    index.add(const_cast<session::Parameter &>(p));
    QObject::connect(&p, &session::Parameter::changed, display, [display, &p, &index] {
        // A refusal leaves the text as it was (unless it shows as an error); an
        // idle link refuses a request that still shows its wait.
        if (p.status() != session::ParamStatus::Refused || p.reason() == session::RefusalReason::LinkIdle ||
            (p.reason() == session::RefusalReason::RefusedByBmc && p.errorOnRefusal()))
            display->setText(p.display());
        if (p.status() != session::ParamStatus::Refused)
            display->setToolTip(QString());
        display->setProperty(kOwner, QVariant::fromValue(reinterpret_cast<quintptr>(&p)));
        explain(display, p, index);
        showStale(display, p, index);
    });
    QObject::connect(&index, &ParamIndex::marksChanged, display,
                     [display, &p, &index] { explain(display, p, index); });
}

void ParamRows::bind(const ParamRow &row, QLabel *display) {
    session::Parameter &p = parameter(row);
    bindDisplay(display, p, index_);
    connect(&p, &session::Parameter::valueArrived, this, [this, &row] {
        if (afterValue_)
            afterValue_(row);
    });
}

session::Parameter &ParamRows::parameter(const ParamRow &row) const {
    return *parameters_[static_cast<std::size_t>(&row - rows_.data())];
}

void ParamRows::read(const ParamRow &row) {
    parameter(row).read();
}

void ParamRows::save(const ParamRow &row) {
    session::Parameter &p = parameter(row);
    bool sent = false;
    // The input's control shows the pending edit.
    if (row.entry().items) {
        const int item = p.pending().item;
        sent = p.writeItem(item);
        if (sent)
            index_.noteWrite(p, item);
    } else {
        const QString text = p.pending().text;
        sent = p.write(text);
        bool number = false;
        const double v = text.trimmed().toDouble(&number);
        if (sent && number)
            index_.noteWrite(p, v);
    }
    if (!sent)
        refuse(row);
}

void ParamRows::refuse(const ParamRow &row) {
    const core::ParamEntry &e = row.entry();
    reportRefusal(link_, main_, row.captionLabel, name(e.chinese),
                  core::describeInput(e.items ? core::ParamRule::ItemSelected : e.rule, e.codec),
                  QString::fromLatin1(e.key));
}

} // namespace params
