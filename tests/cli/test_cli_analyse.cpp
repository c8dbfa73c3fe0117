// bms-cli analyse beyond its goals: the calls it refuses, a recording read
// without a link, what it prints when its time runs out, a silent board.
#include "support/sim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The outcome of one bms-cli call. Status -1 stands for a process that crashed or was killed; it
// equals none of the statuses the tests expect, so such a run fails its status check.
struct Run {
    int status = -1;
    QString out, err;
};

// The simulator's log is drained while bms-cli runs.
Run cli(const QStringList &args, test::SimProcess *sim = nullptr) {
    test::ChildProcess p;
    // Standard input is closed right after the start, so a prompt would read end of file instead
    // of waiting for input.
    p.start(qEnvironmentVariable("BMS_CLI"), args);
    p.closeWriteChannel();
    QElapsedTimer t;
    t.start();
    // qWait runs the event loop, and through it QProcess notices the exit and collects the output.
    // A plain sleep here would leave state() at Running until the 60 seconds were up.
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        QTest::qWait(20);
        if (sim)
            sim->lines();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    // exitCode() only means something after a normal exit, hence the test before it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Splits at each space, so an argument that holds a space itself can't go through here;
// fromRecording passes its path in a list for that reason.
QStringList words(const QString &text) {
    return text.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestCliAnalyse : public QObject {
    Q_OBJECT
private slots:
    // Each row is a call refused for its arguments, with a piece of the message that has to name
    // the cause.
    void usage_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no kind") << "analyse"
                                 << "one of resistance";
        QTest::newRow("unknown kind") << "analyse impedance"
                                      << "one of resistance";
        QTest::newRow("chemistry") << "analyse capacity --chemistry lead"
                                   << "lfp or nmc";
        QTest::newRow("step") << "analyse resistance --step-min -5"
                              << "--step-min";
        QTest::newRow("balance without an end") << "analyse balance"
                                                << "--duration";
        QTest::newRow("from elsewhere") << "analyse capacity --from x.csv"
                                        << "--from belongs";
    }
    void usage() {
        QFETCH(QString, args);
        QFETCH(QString, says);
        // No simulator is started for these calls. Status 2, not the 3 of a link failure, shows
        // that the arguments are judged before the link counts.
        const Run r = cli(words(QStringLiteral("--tcp 127.0.0.1:1 ") + args));
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    // A recording's cells file: no link needed; a board of four cells over
    // two days, cell 2 falling 6 mV a day on NMC's 6 mV per %: 1 Ah a day of 100, 41.7 mA.
    void fromRecording() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bms-20270101-000000-cells.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("time (ISO 8601 local),seconds since start (s),BIC,cell,voltage (V),balancing\n");
        // 49 hourly samples span 48 x 3600 = 172800 s, the two days expected below. The time
        // column repeats one instant, so only the seconds column carries the span. Cell 2 loses 1
        // mV every 4 hours, 6 mV a day, and ends at 3.800 - 0.012 = 3.788 V.
        for (int h = 0; h <= 48; ++h)
            for (int c = 1; c <= 4; ++c)
                f.write(QStringLiteral("2027-01-01T00:00:00.000+01:00,%1.000,1,%2,%3,OFF\n")
                            .arg(h * 3600)
                            .arg(c)
                            .arg(3.800 - (c == 2 ? 0.001 * std::floor(h / 4.0) : 0), 0, 'f', 3)
                            .toUtf8());
        // Closing writes out what QFile still buffers; the other process could otherwise read a
        // shortened file.
        f.close();
        const Run r =
            cli({QStringLiteral("analyse"), QStringLiteral("balance"), QStringLiteral("--chemistry"),
                 QStringLiteral("nmc"), QStringLiteral("--from"), path, QStringLiteral("--json")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("days")).toDouble(), 2.0);
        const QJsonArray cells = o.value(QStringLiteral("cells")).toArray();
        QCOMPARE(cells.size(), 4);
        const QJsonObject two = cells[1].toObject();
        // The voltage falls in steps of 1 mV, not in a straight line, so anything between 37.7 and
        // 45.7 mA is accepted.
        QVERIFY2(std::abs(two.value(QStringLiteral("leak_ma")).toDouble() - 41.7) < 4, qPrintable(r.out));
        // isNull() is false for a missing member, so leak_ma has to be there and be null.
        QVERIFY(cells[0].toObject().value(QStringLiteral("leak_ma")).isNull()); // within the resolution
        // A recording that can't be read is a failed run, status 1, not a usage error, status 2.
        QCOMPARE(cli({QStringLiteral("analyse"), QStringLiteral("balance"), QStringLiteral("--from"),
                      dir.filePath(QStringLiteral("none.csv"))})
                     .status,
                 1);
    }

    // No current step ever comes: the duration ends it with what it has.
    void durationRunsOut() {
        test::SimProcess sim(words(QStringLiteral("--port 0 --pack-model --bics 2")));
        const quint16 port = sim.port();
        const Run r =
            cli(words(QStringLiteral("--tcp 127.0.0.1:%1 analyse resistance --duration 2 --json").arg(port)),
                &sim);
        // Running out of time gives status 1, yet the JSON object is still printed, and the reason
        // goes to stderr, apart from it.
        QCOMPARE(r.status, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY(o.contains(QStringLiteral("median_mohm")));
        QVERIFY(o.value(QStringLiteral("cells")).toArray().isEmpty());
        QVERIFY(r.err.contains(QStringLiteral("duration ran out")));
    }

    // A board that never answers is a link failure, not a wait without end.
    void silentBoard() {
        test::SimProcess sim(words(QStringLiteral("--port 0 --pack-model --bics 2 --silent-bic 2")));
        const quint16 port = sim.port();
        // The call names the silent board and sets no duration, so the link timeout has to end it,
        // well before the 60 seconds of cli().
        const Run r = cli(
            words(
                QStringLiteral("--tcp 127.0.0.1:%1 --timeout 300 --bic 2 analyse capacity --json").arg(port)),
            &sim);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(QStringLiteral("link failure")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCliAnalyse)
#include "test_cli_analyse.moc"
