// The pack analyses of bms-cli against bms-sim's pack model over TCP: what
// each finds set against the cells the simulator was given, the configured
// values drawn with the same seed through the simulator's own model.
#include "pack_model.h"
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

// The simulator's pack for its arguments, as its model draws it.
sim::PackModel model(const QStringList &simArgs, sim::PackOptions o) {
    for (int i = 0; i + 1 < simArgs.size(); ++i)
        if (simArgs[i] == QStringLiteral("--cell")) {
            QByteArray why;
            o.cells.push_back(*sim::parseCellOverride(simArgs[i + 1].toLatin1(), &why));
        }
    return sim::PackModel(o, 8);
}

} // namespace

// Both tests build the pack twice, once inside the simulator process and once here through
// model(), and hold the CLI's findings against the second copy cell by cell.
class TestAnalysisE2e : public QObject {
    Q_OBJECT
private slots:
    void resistance() {
        const QStringList simArgs =
            words("--port 0 --pack-model --bics 8 --resistance 1.0 --spread 10 --seed 7 --cell 2:5:r=2.5 "
                  "--cell 5:11:r=2.5 --cell 8:16:r=2.5 --current 0@0,100@10,0@20 --repeat 15");
        // These repeat --resistance, --spread and --seed from simArgs and must be changed together
        // with them: another seed or spread draws other resistances, and the truth below would no
        // longer be that of the simulator.
        sim::PackOptions o;
        o.resistanceMohm = 1.0;
        o.spreadPct = 10;
        o.seed = 7;
        const sim::PackModel pack = model(simArgs, o);
        test::SimProcess sim(simArgs);
        const quint16 port = sim.port();
        QVERIFY(port);
        const Run r = cli(sim, port, words("analyse resistance --all --json"), 300000);
        QVERIFY2(r.status == 0, qPrintable(r.errors + QStringLiteral(" / simulator: ") + sim.errors()));
        const QJsonArray cells = r.json.value(QStringLiteral("cells")).toArray();
        QCOMPARE(cells.size(), 128);
        QStringList flagged;
        double worst = 0;
        for (const QJsonValue &v : cells) {
            const QJsonObject c = v.toObject();
            const int bic = c.value(QStringLiteral("bic")).toInt();
            const int cell = c.value(QStringLiteral("cell")).toInt();
            // The report counts boards and cells from 1, the model counts cells from 0 through the
            // whole pack: 2:5 is 1 * 16 + 4 = 20 and 8:16 is 127.
            const double truth = pack.resistanceMohm((bic - 1) * 16 + cell - 1);
            const double found = c.value(QStringLiteral("resistance_mohm")).toDouble();
            const double error = std::abs(found - truth);
            // The relative error is kept for the log line only; the check below works on the
            // absolute one.
            worst = std::max(worst, error / truth);
            // Ten percent, but no tighter than 0.1 mOhm: a 2.5 mOhm cell may be off by 0.25, while
            // a cell drawn at 0.9 still gets 0.1 rather than 0.09.
            QVERIFY2(
                error <= std::max(0.1 * truth, 0.1),
                qPrintable(QStringLiteral("%1:%2 found %3 for %4").arg(bic).arg(cell).arg(found).arg(truth)));
            if (c.value(QStringLiteral("outlier")).toBool())
                flagged << QStringLiteral("%1:%2").arg(bic).arg(cell);
        }
        // Just the three cells set to 2.5 mOhm may be marked. The 10 % spread of the others around
        // 1.0 has to pass as normal.
        QCOMPARE(flagged, QStringList({"2:5", "5:11", "8:16"}));
        qInfo("resistance: %d cells in %.1f s, worst error %.1f %%", static_cast<int>(cells.size()),
              r.seconds, 100 * worst);
    }

    void capacity() {
        const QStringList simArgs = words(
            "--port 0 --pack-model --bics 8 --capacity 100 --spread 2 --cell 3:7:c=90 --cell 1:2:c=92 "
            "--cell 6:14:c=94 --cell 8:3:c=96 --cell 4:10:c=97 --soc 95 --current -100@0 --time-scale 60");
        // No seed is given here or in simArgs, so the two packs match only as long as the
        // simulator's default and that of PackOptions are the same.
        sim::PackOptions o;
        o.capacityAh = 100;
        o.spreadPct = 2;
        const sim::PackModel pack = model(simArgs, o);
        test::SimProcess sim(simArgs);
        const quint16 port = sim.port();
        QVERIFY(port);
        // The time scale must equal the simulator's, as capacity is current over time: a wrong
        // clock would scale each result.
        const Run r = cli(sim, port, words("analyse capacity --time-scale 60 --json"), 240000);
        QVERIFY2(r.status == 0, qPrintable(r.errors + QStringLiteral(" / simulator: ") + sim.errors()));
        const QJsonArray cells = r.json.value(QStringLiteral("cells")).toArray();
        QCOMPARE(cells.size(), 128);
        double worst = 0;
        for (const QJsonValue &v : cells) {
            const QJsonObject c = v.toObject();
            const int bic = c.value(QStringLiteral("bic")).toInt();
            const int cell = c.value(QStringLiteral("cell")).toInt();
            const double truth = pack.capacityAh((bic - 1) * 16 + cell - 1);
            // Relative to the cell's own capacity, so the 2 % limit below allows 1.8 Ah on a 90 Ah
            // cell.
            const double error = std::abs(c.value(QStringLiteral("capacity_ah")).toDouble() - truth) / truth;
            worst = std::max(worst, error);
            QVERIFY2(error <= 0.02,
                     qPrintable(QStringLiteral("%1:%2 off by %3 %").arg(bic).arg(cell).arg(100 * error)));
        }
        // The weakest list has to come in rising order of capacity, 90, 92, 94, 96 and 97 Ah, and
        // hold these five only. The last is the hardest to place, just 3 Ah under the nominal 100
        // around which the other cells are drawn.
        QStringList weakest;
        for (const QJsonValue &v : r.json.value(QStringLiteral("weakest")).toArray())
            weakest << QStringLiteral("%1:%2")
                           .arg(v[QStringLiteral("bic")].toInt())
                           .arg(v[QStringLiteral("cell")].toInt());
        QCOMPARE(weakest, QStringList({"3:7", "1:2", "6:14", "8:3", "4:10"}));
        qInfo("capacity: %d cells in %.1f s, worst error %.2f %%", static_cast<int>(cells.size()), r.seconds,
              100 * worst);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisE2e)
#include "test_analysis_e2e.moc"
