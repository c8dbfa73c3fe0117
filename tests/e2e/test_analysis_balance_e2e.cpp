// analyse balance against bms-sim's pack model over TCP: seven simulated days
// at rest, two leaking cells and a balancer stuck on.
#include "support/cli_run.h"
#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cmath>

namespace {

using Run = test::CliRun;
using test::words;

Run cli(test::SimProcess &sim, quint16 port, const QStringList &args, int limitMs) {
    return test::runCli(sim, port, args, limitMs);
}

} // namespace

// The CLI tests run bms-cli as a user would and judge its JSON report, while the simulator plays a
// pack whose faults are set on its command line, so the expected findings are known beforehand.
class TestAnalysisBalanceE2e : public QObject {
    Q_OBJECT
private slots:
    void balance() {
        // At time scale 3600 one real second is one simulated hour, so the 168 hours asked for
        // below take about 168 s, inside the 240 s limit. The CLI is given the same scale, since
        // it has to convert between the two clocks too.
        test::SimProcess sim(words("--port 0 --pack-model --chemistry nmc --bics 8 --time-scale 3600 "
                                   "--cell 1:3:leak=5 --cell 6:9:leak=5 --cell 4:2:balancer=stuck-on"));
        const quint16 port = sim.port();
        QVERIFY(port);
        // 7 days of the simulator's clock.
        const Run r =
            cli(sim, port, words("analyse balance --chemistry nmc --time-scale 3600 --duration 168 --json"),
                240000);
        QVERIFY2(r.status == 0, qPrintable(r.errors + QStringLiteral(" / simulator: ") + sim.errors()));
        const QJsonArray cells = r.json.value(QStringLiteral("cells")).toArray();
        // 8 boards of 16 cells each.
        QCOMPARE(cells.size(), 128);
        QStringList flagged;
        for (const QJsonValue &v : cells) {
            const QJsonObject c = v.toObject();
            // A cell with nothing to report carries a JSON null. A missing key would read as
            // undefined, which isNull() does not accept, so it would land in the list and fail the
            // comparison.
            if (c.value(QStringLiteral("flag")).isNull())
                continue;
            const QString where = QStringLiteral("%1:%2")
                                      .arg(c.value(QStringLiteral("bic")).toInt())
                                      .arg(c.value(QStringLiteral("cell")).toInt());
            flagged << where + u' ' + c.value(QStringLiteral("flag")).toString();
            if (c.value(QStringLiteral("flag")).toString() == QStringLiteral("leak")) {
                const double leak = c.value(QStringLiteral("leak_ma")).toDouble();
                qInfo("balance: %s leaks %.2f mA (5 set)", qPrintable(where), leak);
                // A quarter either way: 3.75 to 6.25 mA passes for the 5 mA set.
                QVERIFY2(std::abs(leak - 5) <= 0.25 * 5, qPrintable(where));
            }
        }
        // The whole list is compared, so a false alarm on a healthy cell fails as surely as a
        // missed fault. The report has to run by board and then cell, which puts 4:2 between the
        // two leaks.
        QCOMPARE(flagged, QStringList({"1:3 leak", "4:2 balancer-stuck-on", "6:9 leak"}));
        qInfo("balance: %.1f days read in %.1f s", r.json.value(QStringLiteral("days")).toDouble(),
              r.seconds);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisBalanceE2e)
#include "test_analysis_balance_e2e.moc"
