// The bilingual tooltip table: what a lamp reports, why an inert control
// does nothing, what a picture button or an unlabelled box does.
#pragma once

#include <QString>
#include <QStringView>
#include <span>

namespace app {

// A control named control, or with numbered set, every control whose name
// is control followed by a number (a numbered row yields to an exact one).
struct TooltipRow {
    const char16_t *control;
    bool numbered;
    const char16_t *chinese;
    const char16_t *english;
};

std::span<const TooltipRow> tooltipRows();
// The tooltip of a control in one language (rows first, then the fault and
// warning lamps); empty when it has none.
QString tooltipText(QStringView control, bool chinese);

} // namespace app
