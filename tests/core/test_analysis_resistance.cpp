// The resistance survey on synthetic readings: a square current with noise,
// cells quantised to 1 mV on a drifting open-circuit voltage, read in turn
// with the pack current between them, as the analysis job does.
#include "core/analysis_resistance.h"
#include "core/analysis_stats.h"

#include <QTest>

#include <cmath>
#include <random>

namespace {

struct Pack {
    int boards = 2;
    double stepAmps = 100;
    double period = 20;     // s: half at 0 A, half at stepAmps
    double readGap = 0.05;  // s between two requests (current, board, current, board...)
    double noiseAmps = 0;   // uniform, on the current read
    double driftMvPerS = 0; // the open-circuit voltage moving under the cells
    double seconds = 200;
    std::vector<double> mohm; // per cell, boards x 16
};

double currentAt(const Pack &p, double t) {
    return std::fmod(t, p.period) >= p.period / 2 ? p.stepAmps : 0;
}

core::ResistanceSurvey run(const Pack &p, core::ResistanceOptions o = {}) {
    core::ResistanceSurvey s(o);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-p.noiseAmps, p.noiseAmps);
    int board = 0;
    for (double t = 0; t < p.seconds; t += 2 * p.readGap) {
        s.addCurrent(t, currentAt(p, t) + noise(random));
        const double tc = t + p.readGap;
        std::vector<int> mv(16);
        for (int c = 0; c < 16; ++c)
            mv[static_cast<std::size_t>(c)] = static_cast<int>(
                std::lround(3300 + p.driftMvPerS * tc +
                            currentAt(p, tc) * p.mohm[static_cast<std::size_t>(board * 16 + c)]));
        s.addCells(tc, board + 1, mv);
        board = (board + 1) % p.boards;
    }
    return s;
}

} // namespace

class TestAnalysisResistance : public QObject {
    Q_OBJECT
private slots:
    void estimates_data() {
        QTest::addColumn<double>("noiseAmps");
        QTest::addColumn<double>("driftMvPerS");
        QTest::addColumn<double>("readGap");
        QTest::addColumn<double>("toleranceMohm");
        QTest::newRow("clean") << 0.0 << 0.0 << 0.05 << 0.02;
        QTest::newRow("noisy current") << 3.0 << 0.0 << 0.05 << 0.05;
        // 0.3 mV/s over the 0.2 s between a board's readings: 0.06 mV of 100.
        QTest::newRow("drifting") << 0.0 << 0.3 << 0.05 << 0.02;
        // Slow reading (a serial line): fewer pairs close enough, same result.
        QTest::newRow("slow line") << 1.0 << 0.1 << 0.4 << 0.05;
    }
    void estimates() {
        QFETCH(double, noiseAmps);
        QFETCH(double, driftMvPerS);
        QFETCH(double, readGap);
        QFETCH(double, toleranceMohm);
        Pack p;
        p.noiseAmps = noiseAmps;
        p.driftMvPerS = driftMvPerS;
        p.readGap = readGap;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> spread(0.9, 1.1);
        for (int i = 0; i < 32; ++i)
            p.mohm.push_back(spread(random));
        p.mohm[5] = 2.5;
        p.mohm[16 + 11] = 2.0;
        const core::ResistanceSurvey s = run(p);
        const std::vector<core::CellResistance> cells = s.cells();
        QCOMPARE(cells.size(), std::size_t(32));
        QVERIFY(s.steps(1) >= 5 && s.steps(2) >= 5);
        QStringList flagged;
        for (const core::CellResistance &c : cells) {
            const double truth = p.mohm[static_cast<std::size_t>((c.bic - 1) * 16 + c.cell - 1)];
            QVERIFY2(std::abs(c.resistanceMohm - truth) <= toleranceMohm,
                     qPrintable(QStringLiteral("%1:%2 %3 for %4")
                                    .arg(c.bic)
                                    .arg(c.cell)
                                    .arg(c.resistanceMohm)
                                    .arg(truth)));
            if (c.outlier)
                flagged << QStringLiteral("%1:%2").arg(c.bic).arg(c.cell);
        }
        QCOMPARE(flagged, QStringList({"1:6", "2:12"}));
        const auto worst =
            std::find_if(cells.begin(), cells.end(), [](auto &c) { return c.bic == 1 && c.cell == 6; });
        QVERIFY(std::abs(worst->factor - 2.5) < 0.2);
    }

    // What is not a step: a change smaller than the minimum, readings taken
    // while the current moved, readings too far apart.
    void rejects_data() {
        QTest::addColumn<double>("stepAmps");
        QTest::addColumn<double>("readGap");
        QTest::addColumn<double>("stepMin");
        QTest::newRow("below the minimum") << 15.0 << 0.05 << 20.0;
        QTest::newRow("readings too far apart") << 100.0 << 1.5 << 20.0;
    }
    void rejects() {
        QFETCH(double, stepAmps);
        QFETCH(double, readGap);
        QFETCH(double, stepMin);
        Pack p;
        p.boards = 1;
        p.stepAmps = stepAmps;
        p.readGap = readGap;
        p.mohm.assign(16, 1.0);
        core::ResistanceOptions o;
        o.stepMinAmps = stepMin;
        const core::ResistanceSurvey s = run(p, o);
        QCOMPARE(s.totalSteps(), 0);
        QVERIFY(s.cells().empty());
    }

    // The current changes between the reading before a step and the current
    // sample after it: that reading is not taken for either level.
    void readingDuringStep() {
        core::ResistanceSurvey s;
        const std::vector<int> rest(16, 3300), load(16, 3400), half(16, 3350);
        s.addCurrent(0.0, 0);
        s.addCells(0.1, 1, rest);
        s.addCurrent(0.2, 0);
        s.addCells(0.3, 1, half); // the step came while these were read
        s.addCurrent(0.4, 100);
        s.addCells(0.5, 1, load);
        s.addCurrent(0.6, 100);
        const auto cells = s.cells();
        QCOMPARE(cells.size(), std::size_t(16));
        QCOMPARE(cells[0].resistanceMohm, 1.0);
        QCOMPARE(cells[0].steps, 1);
    }

    void robustOutliers() {
        // Identical cells: their 1 mV jitter is no outlier.
        const core::RobustOutliers same = core::highOutliers({1.0, 1.0, 1.01, 1.0, 0.99}, 3.5, 0.02);
        QVERIFY(std::none_of(same.high.begin(), same.high.end(), [](bool b) { return b; }));
        // One low cell is not flagged (only the high side is a fault).
        const core::RobustOutliers low = core::highOutliers({1.0, 1.05, 0.95, 1.02, 0.3}, 3.5, 0.02);
        QVERIFY(std::none_of(low.high.begin(), low.high.end(), [](bool b) { return b; }));
        QCOMPARE(core::median({3, 1, 2, 4}), 2.5);
    }
};

QTEST_APPLESS_MAIN(TestAnalysisResistance)
#include "test_analysis_resistance.moc"
