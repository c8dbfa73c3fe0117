// The status bar's one line: the last failure with its reason and time (also
// the ERR lamp's tooltip), or a note that data stopped or a request went
// unanswered. A click on the bar clears it.
#pragma once

#include <QObject>
#include <QString>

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
    enum class Shown { Nothing, Failure, Silence, NoReply };

    StatusNotes(QWidget *main, comm::Link &link, QObject *parent = nullptr);

    Shown shown() const { return shown_; }
    // The click on the bar.
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFailure(const QString &text);
    // Notes never cover a failure: it stays until the next one or a click.
    void showNote(Shown kind, const QString &text);
    QString stamped(const QString &text) const;

    comm::Link &link_;
    QStatusBar *bar_;
    QLabel *err_;
    QString errTipBefore_;
    QString silence_; // the silence note while data stays away
    Shown shown_ = Shown::Nothing;
};

} // namespace live
