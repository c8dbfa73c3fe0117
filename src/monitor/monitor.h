// The "Debug message" protocol monitor and the CAN data debug sender.
#pragma once

#include "link/link.h"

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace monitor {

// Appends "n: text" (CR LF added when missing) and keeps the last maxLines lines.
QString appendToPane(const QString &pane, quint64 counter, const QString &text, int maxLines = 70);

class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    explicit MonitorWindow(QWidget *main);
    void add(bool receivePane, quint64 counter, const QString &text);
    void makeTallest();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void render(QPlainTextEdit *box, const QString &text);
    QWidget *main_;
    QTabWidget *frame_;
    QPlainTextEdit *rxBox_;
    QPlainTextEdit *txBox_;
    QPushButton *pause_;
    QString rxText_;
    QString txText_;
};

class Monitor : public QObject, public comm::MonitorSink {
    Q_OBJECT
public:
    Monitor(QWidget *main, comm::LinkState &state, QObject *parent = nullptr);
    // The CAN debug group sends through the link.
    void bind(comm::Link *link);

    void showMessage(const QString &text) override;
    void logSent(const QString &text) override;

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
