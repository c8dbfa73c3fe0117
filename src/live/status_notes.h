// The status bar tells the present: it shows the newest event, a failure
// with its reason and time, a note (data stopped, a request went
// unanswered) or a success ("Connected", "Reconnected after N attempts",
// "Saved"). Failures that still hold stay listed in the ERR lamp's tooltip
// until the same thing succeeds (Link::reportFailure's `what`); a click on
// the bar clears the bar and the list.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QLabel;
class QStatusBar;
class QWidget;

namespace comm {
class Link;
}

namespace live {

class StatusNotes : public QObject {
    Q_OBJECT
public:
    enum class Shown { Nothing, Failure, Silence, NoReply, Success };
    // At most this many failures are listed; the oldest goes first.
    static constexpr std::size_t kMaxHeld = 10;

    StatusNotes(QWidget *main, comm::Link &link, QObject *parent = nullptr);

    Shown shown() const { return shown_; }
    // The failures that still hold, oldest first, as listed.
    QStringList held() const;
    // The click on the bar.
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QString what;
        QString line;
    };
    void showFailure(const QString &text, const QString &what);
    void showSuccess(const QString &text, const QString &what);
    void show(Shown kind, const QString &text);
    void showHeld();
    QString stamped(const QString &text) const;

    comm::Link &link_;
    QStatusBar *bar_;
    QLabel *err_;
    QString errTipBefore_;
    std::vector<Held> held_;
    QString silence_; // the silence note while data stays away
    Shown shown_ = Shown::Nothing;
};

} // namespace live
