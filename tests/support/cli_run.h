// bms-cli run against a simulator as a user runs it, for the end-to-end tests
// that wait minutes for an answer: the simulator's output is drained meanwhile.
#pragma once

#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace test {

struct CliRun {
    int status = -1;
    QJsonObject json;
    QString errors;
    double seconds = 0;
};

inline CliRun runCli(SimProcess &sim, quint16 port, const QStringList &args, int limitMs) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(qEnvironmentVariable("BMS_CLI"),
            QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)} + args);
    p.closeWriteChannel();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < limitMs) {
        QTest::qWait(50);
        sim.lines();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    CliRun r;
    r.seconds = static_cast<double>(clock.elapsed()) / 1000;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// "--a b --c" as arguments.
inline QStringList words(const char *text) {
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace test
