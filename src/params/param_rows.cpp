#include "params/param_rows.h"

#include "app/captions.h"
#include "core/codecs.h"
#include "link/link.h"
#include "params/page.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <set>

namespace params {

namespace {
QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}
} // namespace

ParamRows::ParamRows(QWidget *main, comm::Link &link, ui::Actions &actions, std::span<const ParamRow> rows,
                     QGridLayout *grid, QObject *parent)
    : QObject(parent), main_(main), link_(link), rows_(rows) {
    const Section whole{rows.size(), grid};
    build(link, actions, std::span(&whole, 1));
}

ParamRows::ParamRows(QWidget *main, comm::Link &link, ui::Actions &actions, std::span<const ParamRow> rows,
                     std::span<const Section> sections, QObject *parent)
    : QObject(parent), main_(main), link_(link), rows_(rows) {
    build(link, actions, sections);
}

void ParamRows::build(comm::Link &link, ui::Actions &actions, std::span<const Section> sections) {
    std::size_t total = 0;
    for (const Section &s : sections)
        total += s.count;
    if (total != rows_.size())
        qFatal("%zu rows laid out in sections of %zu", rows_.size(), total);
    std::set<std::string> replies;
    auto section = sections.begin();
    std::size_t leftInSection = 0;
    QGridLayout *grid = nullptr;
    QWidget *group = nullptr;
    int line = 0;
    for (const ParamRow &row : rows_) {
        while (leftInSection == 0) {
            grid = section->grid;
            group = grid->parentWidget();
            line = grid->rowCount();
            leftInSection = section->count;
            ++section;
        }
        --leftInSection;
        if (row.tag)
            grid->addWidget(new QLabel(name(row.tag), group), line, 0);
        if (row.captionLabel)
            grid->addWidget(ui::label(group, name(row.captionLabel), name(row.chinese)), line, 1);
        if (row.unit)
            grid->addWidget(new QLabel(name(row.unit), group), line, 2);
        auto *display = ui::label(group, name(row.display), QStringLiteral("*"));
        // Wide enough for every text a reply can give, so values do not move the row.
        QStringList texts{QStringLiteral("-2147483.648"), QStringLiteral("Wait"), QStringLiteral("Done")};
        if (row.items)
            texts << name(row.items).split(u'|');
        int widest = 90;
        for (const QString &t : texts)
            widest = std::max(widest, display->fontMetrics().horizontalAdvance(t) + 4);
        display->setMinimumWidth(widest);
        grid->addWidget(display, line, 3);
        if (row.readButton) {
            auto *b = ui::button(group, name(row.readButton), QStringLiteral("读取"));
            grid->addWidget(b, line, 4);
            actions.add(b, [this, &row] { read(row); });
            replies.insert(replyId(row.readId));
        }
        if (row.input) {
            if (row.items) {
                auto *c = ui::combo(group, name(row.input), name(row.items).split(u'|'));
                c->setCurrentIndex(0);
                grid->addWidget(c, line, 5);
            } else {
                auto *e = ui::edit(group, name(row.input));
                e->setPlaceholderText(QString::fromStdString(core::describeInput(row.rule, row.codec).range));
                ui::flagRefusals(e, [&row](const QString &text) {
                    return !core::encodeInput(row.rule, row.codec, text.toStdString());
                });
                grid->addWidget(e, line, 5);
            }
        }
        if (row.saveButton) {
            auto *b = ui::button(group, name(row.saveButton), QStringLiteral("保存"));
            grid->addWidget(b, line, 6);
            actions.add(b, [this, &row] { save(row); });
            replies.insert(replyId(row.saveId));
        }
        // "No reply to ..." notes call the request by the row's caption.
        const QString en =
            row.captionLabel ? app::captionText(app::Window::Main, name(row.captionLabel), false) : QString();
        for (const char *id : {row.readButton ? row.readId : nullptr, row.saveButton ? row.saveId : nullptr})
            if (id && row.chinese)
                link.nameRequest(id, row.subCode, name(row.chinese), en.isEmpty() ? name(row.chinese) : en);
        ++line;
    }
    for (const std::string &id : replies) {
        link.attach(id, [this](const std::string &rid, const std::string &d1, const std::string &d2) {
            decode(rid, d1, d2);
        });
    }
}

void ParamRows::read(const ParamRow &row) {
    ui::child<QLabel>(main_, name(row.display))->setText(QStringLiteral("Wait"));
    const core::Words w = core::requestWords(row.subCode, {}, {});
    link_.sendCanRequest(row.readId, w.d1, w.d2);
}

void ParamRows::save(const ParamRow &row) {
    std::string value;
    if (row.items) {
        auto *c = ui::child<QComboBox>(main_, name(row.input));
        if (c->currentIndex() < 0) {
            refuse(row);
            return;
        }
        value = row.codec == core::ParamCodec::Raw ? c->currentText().toStdString()
                                                   : core::toHex2(c->currentIndex());
    } else {
        const std::string text = ui::child<QLineEdit>(main_, name(row.input))->text().toStdString();
        const std::optional<std::string> encoded = core::encodeInput(row.rule, row.codec, text);
        if (!encoded) {
            refuse(row);
            return;
        }
        value = *encoded;
    }
    ui::child<QLabel>(main_, name(row.display))->setText(QStringLiteral("Wait"));
    const core::Words w = core::requestWords(row.subCode, row.value, value);
    link_.sendCanRequest(row.saveId, w.d1, w.d2);
}

void ParamRows::refuse(const ParamRow &row) {
    reportRefusal(link_, main_, row.captionLabel, name(row.chinese),
                  core::describeInput(row.items ? core::ParamRule::ItemSelected : row.rule, row.codec));
}

void ParamRows::decode(const std::string &id, const std::string &d1, const std::string &d2) {
    for (const ParamRow &row : rows_) {
        const std::string sub = row.subCode;
        if (!sub.empty() && d1.substr(0, sub.size()) != sub)
            continue;
        if (row.readButton && id == replyId(row.readId)) {
            const std::optional<std::string> text =
                row.replyText ? row.replyText(d1, d2)
                              : core::decodeValue(row.codec, core::slotChars(row.value, d1, d2), row.decimals,
                                                  row.items ? QString::fromUtf16(row.items).toStdString()
                                                            : std::string());
            if (text) {
                ui::child<QLabel>(main_, name(row.display))->setText(QString::fromStdString(*text));
                if (afterValue_)
                    afterValue_(row);
            }
        } else if (row.saveButton && id == replyId(row.saveId) && core::isAcknowledged(d1, sub)) {
            ui::child<QLabel>(main_, name(row.display))->setText(QStringLiteral("Done"));
        }
    }
}

} // namespace params
