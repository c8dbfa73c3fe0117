// bms-sim as a child process: its stdout lines ("< " received, "> " sent).
#pragma once

#include "support/child_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace test {

class SimProcess {
public:
    explicit SimProcess(const QStringList &args) {
        proc_.setProgram(qEnvironmentVariable("BMS_SIM"));
        proc_.setArguments(args);
        proc_.start();
    }
    ~SimProcess() { proc_.stop(); }

    // Waits (handling events) until a line matching re has been printed.
    QString waitFor(const QString &pattern, int ms = 10000) {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            read();
            // A match skips the lines before it for good; a timeout leaves scanned_ alone, so a
            // later wait with another pattern sees them again.
            for (int i = scanned_; i < lines_.size(); ++i) {
                if (re.match(lines_[i]).hasMatch()) {
                    scanned_ = i + 1;
                    return lines_[i];
                }
            }
            QTest::qWait(10);
        }
        return {};
    }
    // The TCP port from "listening 127.0.0.1:P".
    quint16 port() {
        const QString l = waitFor(QStringLiteral("^listening "));
        return static_cast<quint16>(l.section(u':', -1).toUInt());
    }
    // The device from "pty /dev/pts/N".
    QString pty() { return waitFor(QStringLiteral("^pty ")).section(u' ', 1); }
    QStringList lines() {
        read();
        return lines_;
    }
    QString errors() { return QString::fromUtf8(proc_.readAllStandardError()); }
    QProcess &process() { return proc_; }

private:
    void read() {
        buf_ += proc_.readAllStandardOutput();
        int nl;
        while ((nl = buf_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(buf_.left(nl));
            buf_.remove(0, nl + 1);
        }
    }
    ChildProcess proc_;
    QByteArray buf_;
    QStringList lines_;
    int scanned_ = 0;
};

} // namespace test
