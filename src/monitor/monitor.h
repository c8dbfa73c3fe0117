// The "Debug message" protocol monitor and the CAN data debug sender.
#pragma once

#include "session/link.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace monitor {

// A pane line as shown: "n: text" without its CR LF (a pane keeps 70 lines).
QString paneEntry(quint64 counter, const QString &text);

class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    explicit MonitorWindow(QWidget *main);
    void add(bool receivePane, quint64 counter, const QString &text);
    void makeTallest();
    // Shows what is pending now instead of at the next redraw.
    void flush();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *main_;
    QTabWidget *frame_;
    QPlainTextEdit *rxBox_;
    QPlainTextEdit *txBox_;
    QPushButton *pause_;
    QStringList rxPending_;
    QStringList txPending_;
    QTimer flushTimer_;
};

class Monitor : public QObject, public comm::MonitorSink {
    Q_OBJECT
public:
    Monitor(QWidget *main, comm::LinkState &state, QObject *parent = nullptr);
    // The CAN debug group sends through the link.
    void bind(comm::Link *link);

    void showMessage(const QString &text) override;
    void logSent(const QString &text) override;
    bool listening() const override { return !window_.isNull(); }

    void open();
    MonitorWindow *window() const { return window_; }

private:
    void sendDebugFrame();
    QWidget *main_;
    comm::LinkState &state_;
    comm::Link *link_ = nullptr;
    QPointer<MonitorWindow> window_;
};

// The CAN data debug group, placed on the given page.
void buildCanDebugGroup(QWidget *page);

} // namespace monitor
