// Leak and balancer findings on synthetic days at rest: cells on the
// analysis's own curve, quantised to 1 mV, with leaks and balancers that
// follow the usual rule (on at 30 mV above the lowest cell), read hourly.
#include "core/analysis_balance.h"

#include <QTest>

#include <cmath>

namespace {

// Ok switches by the voltage rule in run(), Stuck is on all the time, Dead never comes on.
enum class Bal { Ok, Stuck, Dead };

// One scenario for 32 cells on two boards. Cell c of board b sits at index (b - 1) * 16 + c - 1 in
// each vector. Left as it is, the pack is healthy: equal charge, no leaks, working balancers.
struct Days {
    core::Chemistry chemistry = core::Chemistry::Nmc;
    double startSoc = 0.6;
    double days = 7;
    std::vector<double> leakMa = std::vector<double>(32, 0);
    std::vector<Bal> balancer = std::vector<Bal>(32, Bal::Ok);
    std::vector<double> socOffset = std::vector<double>(32, 0);
};

// Steps the cells' charge minute by minute and hands the analysis only what a pack would report:
// whole millivolts and balancing bits. The true leaks stay with the caller for comparison.
core::BalanceDrift run(const Days &d) {
    core::BalanceOptions o;
    o.chemistry = d.chemistry;
    core::BalanceDrift drift(o);
    std::vector<double> soc(32);
    for (std::size_t i = 0; i < 32; ++i)
        soc[i] = d.startSoc + d.socOffset[i];
    const double step = 60; // s
    // Reads soc by reference, so it gives the voltage at the moment of the call. The balancer rule
    // sees the same rounded values as the analysis.
    const auto mv = [&](std::size_t i) {
        return static_cast<int>(std::lround(core::restMillivolts(d.chemistry, soc[i])));
    };
    std::vector<bool> on(32);
    for (double t = 0; t <= d.days * 86400; t += step) {
        int lowest = 1 << 30;
        // Taken over both boards and before any charge changes in this step, so every cell is
        // judged against the same lowest voltage.
        for (std::size_t i = 0; i < 32; ++i)
            lowest = std::min(lowest, mv(i));
        for (std::size_t i = 0; i < 32; ++i) {
            on[i] = d.balancer[i] == Bal::Stuck ||
                    (d.balancer[i] == Bal::Ok && mv(i) >= lowest + 30 && mv(i) >= 3400);
            // From mA to A, times hours, over a capacity of 100 Ah. A 5 mA leak takes 0.84 Ah in a
            // week, a fraction of 0.0084; a balancer left on takes 50 mA, ten times as much.
            soc[i] -= (d.leakMa[i] + (on[i] ? 50 : 0)) / 1000 * step / 3600 / 100;
        }
        // The time moves in steps of 60 s, so this holds once an hour; half a step of tolerance
        // replaces an exact comparison of doubles. Seven days give 169 readings, both ends
        // included.
        if (std::fmod(t, 3600) < step / 2)
            for (int b = 0; b < 2; ++b) {
                std::vector<int> v(16);
                std::uint16_t bits = 0;
                for (int c = 0; c < 16; ++c) {
                    v[static_cast<std::size_t>(c)] = mv(static_cast<std::size_t>(b * 16 + c));
                    bits |= on[static_cast<std::size_t>(b * 16 + c)] ? std::uint16_t(1u << c) : 0;
                }
                // Bit 0 is cell 1, so cell 2 balancing alone gives 0x0002. The second board is
                // stamped one second after the first.
                drift.addBoard(t + b, b + 1, v, bits);
            }
    }
    return drift;
}

// Cells for which the name is null are left out. The order is that of the cells, so expected lists
// go by board and cell, not by the order in the setup text.
QStringList flags(const std::vector<core::CellBalance> &cells) {
    QStringList out;
    for (const core::CellBalance &c : cells)
        if (const char *name = core::balanceFlagName(c.flag))
            out << QStringLiteral("%1:%2 %3").arg(c.bic).arg(c.cell).arg(QLatin1String(name));
    return out;
}

// The cell must be present, since the result of the search is dereferenced unchecked. The
// reference points into the caller's vector and lives no longer than it.
const core::CellBalance &at(const std::vector<core::CellBalance> &cells, int bic, int cell) {
    return *std::find_if(cells.begin(), cells.end(), [&](auto &c) { return c.bic == bic && c.cell == cell; });
}

} // namespace

class TestAnalysisBalance : public QObject {
    Q_OBJECT
private slots:
    void findings_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two leaks") << QStringLiteral("leak 1:3=5 leak 2:9=8")
                                   << QStringList{"1:3 leak", "2:9 leak"};
        QTest::newRow("stuck on, leak")
            << QStringLiteral("stuck 2:2 leak 1:3=5") << QStringList{"1:3 leak", "2:2 balancer-stuck-on"};
        // Cell 1:5 starts highest: the others' balancers come on, its own never.
        QTest::newRow("dead") << QStringLiteral("dead 1:5 high 1:5 high 1:6 high 2:1")
                              << QStringList{"1:5 balancer-dead"};
        QTest::newRow("a healthy pack") << QString() << QStringList();
    }
    // The setup is pairs of a word and a cell: "leak 2:9=8" puts 8 mA on board 2, cell 9, which is
    // index 24. "high" starts a cell 0.08 above the others, at 0.68 instead of 0.6.
    void findings() {
        QFETCH(QString, setup);
        QFETCH(QStringList, expected);
        Days d;
        const QStringList w = setup.split(u' ', Qt::SkipEmptyParts);
        for (int i = 0; i + 1 < w.size(); i += 2) {
            const QStringList spot = w[i + 1].section(u'=', 0, 0).split(u':');
            const auto k = static_cast<std::size_t>((spot[0].toInt() - 1) * 16 + spot[1].toInt() - 1);
            if (w[i] == QStringLiteral("leak"))
                d.leakMa[k] = w[i + 1].section(u'=', 1).toDouble();
            else if (w[i] == QStringLiteral("stuck"))
                d.balancer[k] = Bal::Stuck;
            else if (w[i] == QStringLiteral("dead"))
                d.balancer[k] = Bal::Dead;
            else if (w[i] == QStringLiteral("high"))
                d.socOffset[k] = 0.08;
        }
        const auto cells = run(d).cells();
        // Healthy cells are reported too, only without a flag.
        QCOMPARE(cells.size(), std::size_t(32));
        QCOMPARE(flags(cells), expected);
        for (std::size_t i = 0; i < 32; ++i)
            if (d.leakMa[i] > 0) {
                const double found =
                    at(cells, static_cast<int>(i / 16) + 1, static_cast<int>(i % 16) + 1).leakMa;
                // Within 15 per cent: a leak of 8 mA may be found as 6.8 to 9.2 mA.
                QVERIFY2(std::abs(found - d.leakMa[i]) <= 0.15 * d.leakMa[i],
                         qPrintable(QString::number(found)));
            }
    }

    // On LFP's flat middle 5 mA over a week moves a cell less than 1 mV:
    // the resolution says so and nothing is flagged.
    void flatMiddleIsBelowResolution() {
        Days d;
        d.chemistry = core::Chemistry::Lfp;
        d.startSoc = 0.55;
        // Index 3 is board 1, cell 4, the cell asked for below.
        d.leakMa[3] = 5;
        const auto cells = run(d).cells();
        QVERIFY(flags(cells).isEmpty());
        // The smallest leak that could be told apart is larger than the one present, which is why
        // an empty list of flags is the right answer here.
        QVERIFY(at(cells, 1, 4).resolutionMa > 5);
    }

    void recording_data() {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("format 2") << QString();
        QTest::newRow("format 1") << QStringLiteral("# bms-tool recording format 1\n");
    }
    // A recording's cells file: a header, one row per cell, a field still empty.
    void recording() {
        QFETCH(QString, prefix);
        std::string text = prefix.toStdString() +
                           "time (ISO 8601 local),seconds since start (s),BIC,cell,voltage (V),balancing\n";
        // Hours 0 to 48 inclusive, so the last full row is at 172800 s, the span expected below.
        for (int h = 0; h <= 48; ++h)
            for (int c = 1; c <= 4; ++c) {
                // Cell 2 loses 1 mV every four hours, 6 mV a day, and ends at 3.788 V. The others
                // stay at 3.800 V.
                const double volts = 3.800 - (c == 2 ? 0.001 * h / 4 : 0);
                char row[160];
                // The clock time is the same in every row, so the span and the drift can come only
                // from the seconds column.
                std::snprintf(row, sizeof row, "2027-01-01T00:00:00.000+01:00,%d.000,1,%d,%.3f,%s\n",
                              h * 3600, c, volts, c == 4 ? "ON" : "OFF");
                text += row;
            }
        text += "2027-01-01T00:00:00.000+01:00,172801.000,1,1,,OFF\n";
        core::BalanceOptions o;
        o.chemistry = core::Chemistry::Nmc;
        core::BalanceDrift drift(o);
        std::string why;
        QVERIFY2(drift.addRecording(text, &why), why.c_str());
        // The row with the empty voltage, one second later, is accepted but does not lengthen the
        // span.
        QCOMPARE(drift.spanSeconds(), 48 * 3600.0);
        const auto cells = drift.cells();
        QCOMPARE(cells.size(), std::size_t(4));
        QVERIFY(std::abs(at(cells, 1, 2).driftMvPerDay - -6) < 0.8);
        QCOMPARE(at(cells, 1, 4).balancingShare, 1.0);
        // A voltage that is not a number is refused, unlike an empty one, and the reason counts
        // lines within the text just given.
        QVERIFY(!drift.addRecording("2027,1.0,1,x,3.3,OFF\n", &why));
        QVERIFY(QString::fromStdString(why).startsWith(QStringLiteral("line 1")));
    }
};

QTEST_APPLESS_MAIN(TestAnalysisBalance)
#include "test_analysis_balance.moc"
