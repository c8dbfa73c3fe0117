// The "Debug message" protocol monitor and the CAN data debug sender.
#pragma once

#include "session/language.h"
#include "session/link.h"

#include <QPointer>
#include <QStringMatcher>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace monitor {

// A pane line as shown: "n: text" without its CR LF (a pane keeps 70 lines).
QString paneEntry(quint64 counter, const QString &text);

// What the panes show beside the default: each entry's time in front, and
// only the entries whose text contains the filter (case ignored).
struct MonitorOptions {
    bool timestamps = false;
    QString filter;
    bool operator==(const MonitorOptions &) const = default;
};

// One entry with its time, as a pane holds it while it may still be shown.
struct PaneEntry {
    quint64 counter = 0;
    qint64 msecsSinceEpoch = 0;
    QString text;
};
// The entry as shown under the options ("hh:mm:ss.zzz n: text" with timestamps).
QString paneEntry(const PaneEntry &e, const MonitorOptions &options);

class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    MonitorWindow(QWidget *main, MonitorOptions options, bool chinese);
    void add(bool receivePane, quint64 counter, const QString &text);
    void makeTallest();
    // Shows what is pending now instead of at the next redraw.
    void flush();
    const MonitorOptions &options() const { return options_; }
    void applyLanguage(bool chinese);
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // While paused the panes take nothing; the pause button says which.
    bool paused() const { return paused_; }
    void setPaused(bool paused);

    // Entries kept per pane for a filter that changes: the latest this many,
    // and no more text than this (long garbage lines must not fill memory).
    static constexpr std::size_t kHistory = 5000;
    static constexpr std::size_t kHistoryChars = std::size_t(1) << 20;

signals:
    void optionsChanged(const monitor::MonitorOptions &options);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // The column of buttons and the note at their form places while the page
    // is as wide as its form; on a narrower page (a small screen) the column
    // moves left, whole, and the panes share what is left.
    void layoutPage();
    struct Pane {
        QPlainTextEdit *box = nullptr;
        std::deque<PaneEntry> history; // filtered or not, newest last
        std::size_t historyChars = 0;
        std::deque<PaneEntry> pending; // matching, not shown yet
        void clear();
    };
    bool matches(const QString &text) const;
    void setOptions(const MonitorOptions &options);
    // Writes a pane again from its history under the options now.
    void rebuild(Pane &pane);

    QWidget *main_;
    QTabWidget *frame_;
    QWidget *page_;
    QWidget *txLabel_;
    QLabel *note_;
    std::vector<QWidget *> column_;
    Pane rx_;
    Pane tx_;
    QPushButton *pause_;
    bool paused_ = false;
    QCheckBox *timestamps_;
    QLineEdit *filter_;
    MonitorOptions options_;
    QStringMatcher filterMatcher_;
    std::function<qint64()> clock_;
    QTimer flushTimer_;
};

class Monitor : public QObject, public comm::MonitorSink {
    Q_OBJECT
public:
    Monitor(QWidget *main, comm::LinkState &state, const session::Language &language,
            QObject *parent = nullptr);
    // The CAN debug group sends through the link.
    void bind(comm::Link *link);

    void showMessage(const QString &text) override;
    void logSent(const QString &text) override;
    bool listening() const override { return !window_.isNull(); }

    void open();
    MonitorWindow *window() const { return window_; }

    // The options a window opens with; store: where a change is kept.
    void setOptions(const MonitorOptions &options) { options_ = options; }
    void setOptionsStore(std::function<void(const MonitorOptions &)> store) { store_ = std::move(store); }
    const MonitorOptions &options() const { return options_; }
    void applyLanguage(bool chinese);

private:
    void sendDebugFrame();
    QWidget *main_;
    const session::Language &language_;
    MonitorOptions options_;
    std::function<void(const MonitorOptions &)> store_;
    comm::LinkState &state_;
    comm::Link *link_ = nullptr;
    QPointer<MonitorWindow> window_;
};

// The CAN data debug group, placed on the given page.
void buildCanDebugGroup(QWidget *page);

} // namespace monitor
