// Texts that explain a control: tooltips, the captions a refusal names, and
// the red frame of an edit box whose text would be refused.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>

class QLineEdit;
class QWidget;

namespace ui {

// Text of a named control in one language; empty when there is none.
using TextLookup = std::function<QString(QStringView control, bool chinese)>;

// The application's caption and tooltip tables, kept on the main window (an
// object named "texts" under it) so that rooms and their windows can use
// them without knowing the application.
void installTexts(QWidget *main, TextLookup caption, TextLookup tooltip);

// The caption of control in one language, or fallback when the table has
// none (or none was installed).
QString captionIn(const QWidget *main, QStringView control, bool chinese, const QString &fallback);

// Writes the tooltip of every named control of window (not of windows
// parented to it) that has one, in one language.
void applyTooltips(QWidget *window, const QWidget *main, bool chinese);

// Shows a red frame on edit while refuses(text) holds for its non-empty
// text; refuses must be the check the save path makes.
void flagRefusals(QLineEdit *edit, std::function<bool(const QString &text)> refuses);
// Whether the red frame is shown now.
bool showsRefusal(const QLineEdit *edit);

} // namespace ui
