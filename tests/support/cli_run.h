// bms-cli run against a simulator as a user runs it, for the end-to-end tests
// that wait minutes for an answer: the simulator's output is drained meanwhile.
#pragma once

#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <vector>

namespace test {

struct CliRun {
    int status = -1;
    QJsonObject json;
    QString output; // stdout as it came
    QString errors;
    double seconds = 0;
};

// bms-cli with exactly these arguments, every simulator's output drained
// meanwhile; stdin is closed (never a terminal).
inline CliRun runCliOn(const std::vector<SimProcess *> &sims, const QStringList &args, int limitMs) {
    test::ChildProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(qEnvironmentVariable("BMS_CLI"), args);
    p.closeWriteChannel();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < limitMs) {
        QTest::qWait(50);
        for (SimProcess *sim : sims)
            sim->lines();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    CliRun r;
    r.seconds = static_cast<double>(clock.elapsed()) / 1000;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.json = QJsonDocument::fromJson(r.output.toUtf8()).object();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline CliRun runCli(SimProcess &sim, quint16 port, const QStringList &args, int limitMs) {
    return runCliOn({&sim},
                    QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)} + args,
                    limitMs);
}

// "--a b --c" as arguments.
inline QStringList words(const char *text) {
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace test
