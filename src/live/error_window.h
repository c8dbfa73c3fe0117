// The error window "出现了错误": opened by the error indication, closed by its
// button, by the main window or when the errors have stopped for a while.
#pragma once

#include "session/language.h"

#include <QWidget>

class QCloseEvent;
class QLabel;

namespace live {

class ErrorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 200;
    // The reason label sits below the close button; the window grows by its height.
    static constexpr int kReasonTop = 176;

    // A separate window owned by main, centred on it; texts in the language
    // selected now. Deletes itself when closed.
    ErrorWindow(QWidget *main, const session::Language &language);

    // False from the moment it is closed, while its deletion is pending.
    bool isOpen() const { return open_; }
    // The words of the last failure, as the status bar shows them; empty when
    // the error came without words.
    void setReason(const QString &reason);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QLabel *reason_;
    bool open_ = true;
};

} // namespace live
