/*
 * Keeps two text lookups in a child object of the main window and answers from there, so a caller
 * needs just the main window's pointer. Installing comes first: until then captions give their
 * fallback and tooltips stay as they are. The red frame works apart from this, with a property on
 * the edit box holding its state.
 */
#include "ui/hints.h"

#include "ui/window.h"

#include <QLineEdit>
#include <QObject>

namespace ui {

namespace {

class Texts : public QObject {
public:
    using QObject::QObject;
    TextLookup caption;
    TextLookup tooltip;
};

// Texts has no Q_OBJECT, so the cast is dynamic_cast; a null main gives null as well.
Texts *textsOf(const QWidget *main) {
    QObject *o =
        main ? main->findChild<QObject *>(QStringLiteral("texts"), Qt::FindDirectChildrenOnly) : nullptr;
    return dynamic_cast<Texts *>(o);
}

const char kRefused[] = "refused";
const QString kRedFrame = QStringLiteral("QLineEdit { border: 1px solid rgb(255, 0, 0); }");

} // namespace

void installTexts(QWidget *main, TextLookup caption, TextLookup tooltip) {
    Texts *t = textsOf(main);
    if (!t) {
        t = new Texts(main);
        t->setObjectName(QStringLiteral("texts"));
    }
    t->caption = std::move(caption);
    t->tooltip = std::move(tooltip);
}

QString captionIn(const QWidget *main, QStringView control, bool chinese, const QString &fallback) {
    const Texts *t = textsOf(main);
    const QString text = t && t->caption ? t->caption(control, chinese) : QString();
    return text.isEmpty() ? fallback : text;
}

void applyTooltips(QWidget *window, const QWidget *main, bool chinese) {
    const Texts *t = textsOf(main);
    if (!t || !t->tooltip)
        return;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->window() != window)
            continue;
        const QString tip = t->tooltip(w->objectName(), chinese);
        if (!tip.isEmpty())
            w->setToolTip(tip);
    }
}

void flagRefusals(QLineEdit *edit, std::function<bool(const QString &text)> refuses) {
    const auto update = [edit, refuses = std::move(refuses)](const QString &text) {
        const bool red = !text.isEmpty() && refuses(text);
        // Setting a style sheet makes Qt restyle the box, so a keystroke that leaves the verdict
        // unchanged stops here.
        if (edit->property(kRefused).toBool() == red)
            return;
        edit->setProperty(kRefused, red);
        edit->setStyleSheet(red ? kRedFrame : QString());
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, update);
    // The signal reports changes alone, so the text already in the box is judged here.
    update(edit->text());
}

bool showsRefusal(const QLineEdit *edit) {
    return edit->property(kRefused).toBool();
}

} // namespace ui
