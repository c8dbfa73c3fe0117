// Capacity counting and the curves on a synthetic pack: cells of known
// capacity and resistance on the analysis's own curve, quantised to 1 mV,
// driven through a run to the first cell's end voltage and read in turn
// with the pack current between them.
#include "core/analysis_capacity.h"

#include <QTest>

#include <cmath>

namespace {

// A scenario for run(). Both vectors need 16 entries per board, because run() reads cell c of a
// board at board * 16 + c without checking.
struct Pack {
    core::Chemistry chemistry = core::Chemistry::Lfp;
    // Negative discharges and positive charges; the sign also decides from which side endMv is
    // reached.
    double amps = -100;
    double startSoc = 0.95;
    double restBefore = 0; // s at rest before the run (0: the run is on from the start)
    double readGap = 1.5;  // s of the pack's clock between two requests
    double endMv = 2800;   // the run stops when a cell under load reaches it
    int boards = 2;
    std::vector<double> ah, mohm; // per cell
};

// Moves the pack in small steps and reports current and cells alternately, never at the same
// moment, so the analysis has to work out the current at each cell reading from its neighbours in
// time.
core::CapacityCount run(const Pack &p) {
    core::CapacityOptions o;
    o.chemistry = p.chemistry;
    core::CapacityCount count(o);
    const std::size_t n = p.ah.size();
    std::vector<double> soc(n, p.startSoc);
    double amps = p.restBefore > 0 ? 0 : p.amps;
    bool stopped = false;
    int board = 0;
    // Ten steps make one gap. At 1.5 s a step is 0.15 s, a current reading comes every 3 s, and
    // each of two boards is read every 6 s.
    const double dt = p.readGap / 10;
    const auto volts = [&](std::size_t i) {
        // Amperes times milliohms are millivolts: 100 A of discharge through 1 mOhm lowers the
        // reading by 100 mV.
        return static_cast<int>(std::lround(core::restMillivolts(p.chemistry, soc[i]) + amps * p.mohm[i]));
    };
    int step = 0;
    // The limit in time ends the loop even if the analysis never reports the run as ended.
    for (double t = 0; t < 20000; t += dt, ++step) {
        // Without the test of stopped, the current would come back on in the step after the end.
        if (!stopped && t >= p.restBefore)
            amps = p.amps;
        for (std::size_t i = 0; i < n; ++i)
            soc[i] += amps * dt / 3600 / p.ah[i];
        // The first cell to reach the end voltage stops the whole pack, so the others keep some
        // charge, or some room when charging.
        for (std::size_t i = 0; i < n && !stopped; ++i)
            if ((p.amps < 0 && volts(i) <= p.endMv) || (p.amps > 0 && volts(i) >= p.endMv)) {
                stopped = true;
                amps = 0;
            }
        if (step % 20 == 0)
            count.addCurrent(t, amps);
        else if (step % 20 == 10) {
            std::vector<int> mv(16);
            for (int c = 0; c < 16; ++c)
                mv[static_cast<std::size_t>(c)] = volts(static_cast<std::size_t>(board * 16 + c));
            // Readings go on after the stop with no current, so the analysis also sees the cells
            // without load. Boards take turns and are numbered from 1.
            count.addCells(t, board + 1, mv);
            board = (board + 1) % p.boards;
        }
        // Leaves once the end has been seen and both the first and the last board have what they
        // need.
        if (count.runEnded() && count.boardDone(1) && count.boardDone(p.boards))
            break;
    }
    return count;
}

} // namespace

class TestAnalysisCapacity : public QObject {
    Q_OBJECT
private slots:
    void curves_data() {
        QTest::addColumn<int>("chemistry");
        QTest::newRow("lfp") << int(core::Chemistry::Lfp);
        QTest::newRow("nmc") << int(core::Chemistry::Nmc);
    }
    // The curve and its inverse agree everywhere; the slope is its derivative.
    void curves() {
        QFETCH(int, chemistry);
        const auto c = static_cast<core::Chemistry>(chemistry);
        // Samples lie at half per cents, 0.005 to 0.995, so the steps of 1e-4 to either side stay
        // within 0 to 1.
        for (double soc = 0.005; soc < 1; soc += 0.01) {
            QVERIFY(std::abs(core::stateOfCharge(c, core::restMillivolts(c, soc)) - soc) < 1e-9);
            const double numeric =
                (core::restMillivolts(c, soc + 1e-4) - core::restMillivolts(c, soc - 1e-4)) / 2e-4;
            if (std::abs(std::fmod(soc * 100 + 0.5, 10) - 0.5) > 0.2) // off the table's points
                QVERIFY(std::abs(numeric - core::slopeMillivolts(c, soc)) < 1e-3 * numeric + 1e-6);
        }
        // Voltages beyond the ends of the curve give exactly empty or full instead of running on
        // past them.
        QCOMPARE(core::stateOfCharge(c, 0), 0.0);
        QCOMPARE(core::stateOfCharge(c, 9999), 1.0);
    }

    void capacities_data() {
        QTest::addColumn<int>("chemistry");
        QTest::addColumn<double>("amps");
        QTest::addColumn<double>("startSoc");
        QTest::addColumn<double>("restBefore");
        QTest::addColumn<double>("readGap");
        QTest::addColumn<double>("endMv");
        QTest::newRow("lfp discharge under way")
            << int(core::Chemistry::Lfp) << -100.0 << 0.95 << 0.0 << 1.5 << 2800.0;
        QTest::newRow("lfp discharge from rest")
            << int(core::Chemistry::Lfp) << -50.0 << 0.90 << 300.0 << 1.5 << 2800.0;
        // At a gap of 12 s each board is read only every 48 s, and the same accuracy is still
        // asked for.
        QTest::newRow("lfp, slow reading")
            << int(core::Chemistry::Lfp) << -100.0 << 0.95 << 0.0 << 12.0 << 2800.0;
        // The only charge: the current is positive and the run ends when a cell rises to 4150 mV.
        QTest::newRow("nmc charge from rest")
            << int(core::Chemistry::Nmc) << 80.0 << 0.08 << 120.0 << 1.5 << 4150.0;
    }
    void capacities() {
        QFETCH(int, chemistry);
        QFETCH(double, amps);
        QFETCH(double, startSoc);
        QFETCH(double, restBefore);
        QFETCH(double, readGap);
        QFETCH(double, endMv);
        Pack p;
        p.chemistry = static_cast<core::Chemistry>(chemistry);
        p.amps = amps;
        p.startSoc = startSoc;
        p.restBefore = restBefore;
        p.readGap = readGap;
        p.endMv = endMv;
        // A fixed spread, the same on every run: 98 to 102 Ah and 0.9 to 1.1 mOhm.
        for (int i = 0; i < 32; ++i) {
            p.ah.push_back(100 + 2 * std::sin(i * 1.7));
            p.mohm.push_back(1 + 0.1 * std::cos(i * 2.3));
        }
        // Three weak cells, all below the spread: index 6 is 1:7, index 18 is 2:3 and index 25 is
        // 2:10.
        p.ah[6] = 90;
        p.ah[16 + 2] = 93;
        p.ah[16 + 9] = 95;
        const core::CapacityCount count = run(p);
        QVERIFY(count.runEnded());
        const auto cells = count.cells();
        QCOMPARE(cells.size(), std::size_t(32));
        for (const core::CellCapacity &c : cells) {
            const double truth = p.ah[static_cast<std::size_t>((c.bic - 1) * 16 + c.cell - 1)];
            // Within one per cent, so 90 Ah may be off by 0.9. The weak cells at 90, 93 and 95 Ah
            // are far enough apart that errors of this size cannot change their order below.
            QVERIFY2(std::abs(c.capacityAh - truth) < 0.01 * truth,
                     qPrintable(QStringLiteral("%1:%2 %3 Ah for %4")
                                    .arg(c.bic)
                                    .arg(c.cell)
                                    .arg(c.capacityAh)
                                    .arg(truth)));
            QVERIFY(c.confidence > 0.5);
        }
        // Weakest first.
        const auto weakest = count.weakest(3);
        QCOMPARE(weakest.size(), std::size_t(3));
        QCOMPARE(std::make_pair(weakest[0].bic, weakest[0].cell), std::make_pair(1, 7));
        QCOMPARE(std::make_pair(weakest[1].bic, weakest[1].cell), std::make_pair(2, 3));
        QCOMPARE(std::make_pair(weakest[2].bic, weakest[2].cell), std::make_pair(2, 10));
    }

    // A run that has not ended gives nothing yet, but says who leads.
    void unfinished() {
        // The current never stops, so there is no end of run to count from, although one cell is
        // already far below the rest.
        core::CapacityCount count;
        for (int i = 0; i < 10; ++i) {
            count.addCurrent(2.0 * i, -100);
            std::vector<int> mv(16, 3300);
            mv[3] = 3100; // past the knee's start
            count.addCells(2.0 * i + 1, 1, mv);
        }
        QVERIFY(!count.runEnded());
        QVERIFY(count.cells().empty());
        QVERIFY(count.nearEnd());
        // Pairs of board and cell, both from 1: index 3 is cell 4.
        QCOMPARE(count.leading(1), (std::vector<std::pair<int, int>>{{1, 4}}));
    }
};

QTEST_APPLESS_MAIN(TestAnalysisCapacity)
#include "test_analysis_capacity.moc"
