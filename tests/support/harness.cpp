/*
 * Works the window through its named widgets, so a test's start goes through the same signals as a
 * user's click, and gives tests a way to read a monitor pane and to wait while events run.
 */
#include "support/harness.h"

#include "monitor/monitor.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace test {

// The fields are filled before the button is clicked, because the click is what starts the link.
void Harness::startTcp(int mode, const QString &bmc) {
    get<QRadioButton>(QStringLiteral("网络通信单选框"))->setChecked(true);
    get<QComboBox>(QStringLiteral("网络模式选择框"))->setCurrentIndex(mode);
    get<QLineEdit>(QStringLiteral("服务器地址编辑框"))->setText(QStringLiteral("127.0.0.1"));
    get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->setText(QStringLiteral("8000"));
    get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(bmc);
    click(QStringLiteral("通信按钮"));
}

void Harness::startSerial() {
    get<QRadioButton>(QStringLiteral("串口通信单选框"))->setChecked(true);
    click(QStringLiteral("通信按钮"));
}

void Harness::click(const QString &button) {
    get<QPushButton>(button)->click();
}

QStringList paneLines(const QPlainTextEdit *pane) {
    // The pane's window may still hold lines back; flushing each MonitorWindow among its parents
    // brings them in before the text is read.
    for (QWidget *w = pane->parentWidget(); w; w = w->parentWidget()) {
        if (auto *m = qobject_cast<monitor::MonitorWindow *>(w))
            m->flush();
    }
    const QString t = pane->toPlainText();
    // Splitting an empty text would give one empty line, not none.
    return t.isEmpty() ? QStringList() : t.split(u'\n');
}

} // namespace test

namespace ui {

void waitWithEvents(int ms, const QObject *until) {
    QEventLoop loop;
    // Destroying the watched object ends the wait early.
    if (until)
        QObject::connect(until, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ui
