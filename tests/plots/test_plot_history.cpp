// The reduction behind every redraw and the history it reads: each pixel
// column keeps its extremes, the output is bounded by the width, and the
// history stays bounded however long the tool runs.
#include "core/minmax_reduce.h"
#include "plots/history.h"

#include <QTest>
#include <algorithm>
#include <limits>
#include <random>

namespace {

// Parallel arrays: t[i] and v[i] are one point, and t never decreases, which the binary searches
// below depend on.
struct Series {
    std::vector<double> t;
    std::vector<double> v;
};

// A series of the history as plain doubles.
std::vector<double> timesOf(const plots::History &h, plots::Series s) {
    std::vector<double> out;
    for (std::size_t k = 0; k < h.size(s); ++k)
        out.push_back(h.time(s, k));
    return out;
}
std::vector<double> valuesOf(const plots::History &h, plots::Series s) {
    std::vector<double> out;
    for (std::size_t k = 0; k < h.size(s); ++k)
        out.push_back(h.value(s, k));
    return out;
}

// Times with gaps of 0 to 3 ms (repeated times included), values random.
Series randomSeries(std::size_t n, std::mt19937 &rng) {
    Series s;
    std::uniform_int_distribution<int> gap(0, 3);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    // Large like milliseconds since 1970, yet far below 2^53, so a double still holds every whole
    // step exactly.
    double t = 1.0e12;
    for (std::size_t i = 0; i < n; ++i) {
        t += gap(rng);
        s.t.push_back(t);
        s.v.push_back(value(rng));
    }
    return s;
}

// Needs t within t0 to t1 and t1 above t0. With a view of 0 to 100 in 10 columns, 25 falls in
// column 2, while 100 computes as 10 and is clamped to 9. A point on a column edge must round here
// as it does in the reduction, or its value is compared with the wrong column.
int columnOf(double t, double t0, double t1, int columns) {
    return std::min(columns - 1, static_cast<int>((t - t0) * (static_cast<double>(columns) / (t1 - t0))));
}

} // namespace

class TestPlotHistory : public QObject {
    Q_OBJECT
private slots:
    // Over random series and views partly outside them: every output point
    // is an input point, in time order; each column holds its true lowest
    // and highest value; at most four points per column and the two
    // neighbours outside the view.
    void reductionKeepsEachColumnsExtremes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("blocks"); // read through the block extremes
        const int sizes[] = {0, 1, 2, 7, 1000, 200000};
        const int widths[] = {1, 3, 640, 1920};
        // Six sizes by four widths, each with and without blocks, make 48 rows.
        for (int n : sizes) {
            for (int w : widths) {
                QTest::addRow("%d points, %d columns", n, w) << n << w << false;
                QTest::addRow("%d points, %d columns, blocks", n, w) << n << w << true;
            }
        }
    }
    void reductionKeepsEachColumnsExtremes() {
        QFETCH(int, size);
        QFETCH(int, columns);
        QFETCH(bool, blocks);
        // Seeding from the row's own numbers makes a failure repeatable, and gives the plain and
        // the block variant the same series.
        std::mt19937 rng(static_cast<unsigned>(size * 7919 + columns));
        const Series s = randomSeries(static_cast<std::size_t>(size), rng);
        // Built as a history builds them: a few values at a time.
        std::vector<core::BlockExtremes> extremes;
        if (blocks) {
            // At least 1, so the loop always advances. Uneven pieces leave blocks partly filled
            // between calls.
            std::uniform_int_distribution<std::size_t> chunk(1, 200);
            for (std::size_t from = 0; from < s.v.size();) {
                const std::size_t to = std::min(s.v.size(), from + chunk(rng));
                // Passes the whole prefix up to the new end, with from telling how many values
                // earlier calls have covered. At from 900 of 1000 and a draw of 150, to is cut to
                // 1000.
                core::extendBlocks(std::span(s.t).first(to), std::span(s.v).first(to), from, extremes);
                from = to;
            }
        }
        // An empty series has no ends, so an arbitrary range stands in and the views can still be
        // drawn.
        const double first = s.t.empty() ? 1.0e12 : s.t.front();
        const double last = s.t.empty() ? 1.0e12 + 100 : s.t.back();
        // A single point or equal times would give a length of 0 and squeeze every view onto one
        // spot.
        const double length = std::max(1.0, last - first);
        // Edges fall up to a fifth of the length outside the series, so some views miss part or
        // all of it.
        std::uniform_real_distribution<double> edge(-0.2, 1.2);
        // Reused for every round, so the reduction has to replace the old contents rather than
        // append to them.
        std::vector<core::PlotPoint> out;
        for (int round = 0; round < 20; ++round) {
            double t0 = first + edge(rng) * length;
            double t1 = first + edge(rng) * length;
            if (t1 < t0)
                std::swap(t0, t1);
            // Keeps the width that columnOf divides by away from zero.
            if (t1 - t0 < 1)
                t1 = t0 + 1;
            core::reduceMinMax(s.t, s.v, extremes, t0, t1, columns, out);

            // Columns without points keep these infinities in the expected and the found extremes
            // alike, so an empty column compares equal and a dropped one does not.
            std::vector<double> lo(static_cast<std::size_t>(columns),
                                   std::numeric_limits<double>::infinity());
            std::vector<double> hi(static_cast<std::size_t>(columns),
                                   -std::numeric_limits<double>::infinity());
            std::size_t inside = 0;
            std::vector<int> inputPerColumn(lo.size(), 0);
            for (std::size_t i = 0; i < s.t.size(); ++i) {
                // Both ends of the view count as inside; the sorting of output points below uses
                // the same limits.
                if (s.t[i] < t0 || s.t[i] > t1)
                    continue;
                const auto c = static_cast<std::size_t>(columnOf(s.t[i], t0, t1, columns));
                lo[c] = std::min(lo[c], s.v[i]);
                hi[c] = std::max(hi[c], s.v[i]);
                ++inputPerColumn[c];
                ++inside;
            }
            std::vector<double> gotLo(lo.size(), std::numeric_limits<double>::infinity());
            std::vector<double> gotHi(hi.size(), -std::numeric_limits<double>::infinity());
            std::vector<int> perColumn(lo.size(), 0);
            int before = 0, after = 0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                const core::PlotPoint p = out[k];
                if (k > 0)
                    QVERIFY(out[k - 1].t <= p.t);
                bool found = false;
                // Several points may share a time, so all of them are searched for the value.
                // Neither time nor value may be interpolated, hence the exact comparison.
                for (auto it = std::lower_bound(s.t.begin(), s.t.end(), p.t); it != s.t.end() && *it == p.t;
                     ++it)
                    found = found || s.v[static_cast<std::size_t>(it - s.t.begin())] == p.v;
                QVERIFY2(found, "an output point is not an input point");
                // Points outside the view are counted apart, as they belong to no column and
                // columnOf is not meant for them.
                if (p.t < t0) {
                    ++before;
                    continue;
                }
                if (p.t > t1) {
                    ++after;
                    continue;
                }
                const auto c = static_cast<std::size_t>(columnOf(p.t, t0, t1, columns));
                gotLo[c] = std::min(gotLo[c], p.v);
                gotHi[c] = std::max(gotHi[c], p.v);
                ++perColumn[c];
            }
            QCOMPARE(gotLo, lo);
            QCOMPARE(gotHi, hi);
            QVERIFY(*std::max_element(perColumn.begin(), perColumn.end()) <=
                    static_cast<int>(core::kPointsPerColumn));
            // The 2 allows for one neighbour on each side, which lets a line run on to the edges
            // of the view.
            QVERIFY(out.size() <= core::kPointsPerColumn * static_cast<std::size_t>(columns) + 2);
            // The neighbours: the last point before the view and the first after it.
            const bool anyBefore = !s.t.empty() && s.t.front() < t0;
            const bool anyAfter = !s.t.empty() && s.t.back() > t1;
            QCOMPARE(before, anyBefore ? 1 : 0);
            QCOMPARE(after, anyAfter ? 1 : 0);
            if (anyBefore) {
                // lower_bound finds the first point at or after t0, so the one before it is the
                // last point outside. anyBefore guarantees that it exists.
                const auto it = std::lower_bound(s.t.begin(), s.t.end(), t0) - 1;
                QCOMPARE(out.front().t, *it);
            }
            // Columns of one or two points lose nothing.
            if (std::all_of(inputPerColumn.begin(), inputPerColumn.end(), [](int n) { return n <= 2; }))
                QCOMPARE(out.size(), inside + static_cast<std::size_t>(before + after));
        }
    }

    // The output depends on the width, not on the length of the history.
    void reductionIsBoundedByTheColumns_data() {
        QTest::addColumn<int>("columns");
        QTest::newRow("one") << 1;
        QTest::newRow("narrow") << 50;
        QTest::newRow("full HD") << 1920;
    }
    // The view is exactly the series, so there are no neighbours and the limit has no 2 added.
    void reductionIsBoundedByTheColumns() {
        QFETCH(int, columns);
        std::mt19937 rng(1);
        const Series s = randomSeries(1'000'000, rng);
        std::vector<core::PlotPoint> out;
        std::vector<core::BlockExtremes> blocks;
        core::extendBlocks(s.t, s.v, 0, blocks);
        core::reduceMinMax(s.t, s.v, blocks, s.t.front(), s.t.back(), columns, out);
        QVERIFY(out.size() <= core::kPointsPerColumn * static_cast<std::size_t>(columns));
        // A million steps averaging 1.5 ms span about 1.5 million ms, some 780 ms for each of 1920
        // columns, while no gap exceeds 3 ms.
        QVERIFY(out.size() >= static_cast<std::size_t>(columns)); // every column has points
    }

    void reductionOfNothingVisible_data() {
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("t1");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<double>>("times"); // of the points kept
        // With nothing inside, the neighbours remain: only 10 follows the view 0 to 5, and the
        // view 21 to 29 keeps 20 and 30.
        QTest::newRow("view before the series") << 0.0 << 5.0 << 10 << QList<double>{10};
        QTest::newRow("view after the series") << 100.0 << 200.0 << 10 << QList<double>{40};
        QTest::newRow("view in a gap") << 21.0 << 29.0 << 10 << QList<double>{20, 30};
        // All four points lie in this view, yet without columns there is nothing to put them in.
        QTest::newRow("no columns") << 0.0 << 100.0 << 0 << QList<double>{};
        // A range of zero width must not be divided by; it still yields the points on either side
        // of 25.
        QTest::newRow("empty range") << 25.0 << 25.0 << 10 << QList<double>{20, 30};
    }
    void reductionOfNothingVisible() {
        QFETCH(double, t0);
        QFETCH(double, t1);
        QFETCH(int, columns);
        QFETCH(QList<double>, times);
        const std::vector<double> t = {10, 20, 30, 40};
        const std::vector<double> v = {1, 2, 3, 4};
        std::vector<core::PlotPoint> out;
        // Empty block extremes are allowed, and the values are then read directly.
        core::reduceMinMax(t, v, {}, t0, t1, columns, out);
        QList<double> got;
        for (const core::PlotPoint &p : out)
            got.append(p.t);
        QCOMPARE(got, times);
    }

    // 18 hours at one update a second are kept whole by default; a long run
    // is held at the capacity and keeps its newest points.
    void historyIsBounded_data() {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("allKept");
        QTest::newRow("18 hours, default capacity")
            << qsizetype(plots::History::kDefaultCapacity) << 18 * 3600 << true;
        QTest::newRow("a week, default capacity")
            << qsizetype(plots::History::kDefaultCapacity) << 7 * 86400 << false;
        QTest::newRow("small capacity, overrun") << qsizetype(64) << 1000 << false;
        QTest::newRow("small capacity, just full") << qsizetype(64) << 64 << true;
    }
    void historyIsBounded() {
        QFETCH(qsizetype, capacity);
        QFETCH(int, appended);
        QFETCH(bool, allKept);
        plots::History h(static_cast<std::size_t>(capacity));
        const auto value = [](int i) { return static_cast<double>((i * 7919LL) % 100003); };
        const double start = 1.7e12;
        for (int i = 0; i < appended; ++i) {
            for (const plots::SeriesInfo &s : plots::seriesTable())
                h.append(s.series, start + 1000.0 * i, value(i));
        }
        for (const plots::SeriesInfo &s : plots::seriesTable()) {
            const auto t = timesOf(h, s.series);
            const auto v = valuesOf(h, s.series);
            QCOMPARE(t.size(), v.size());
            QVERIFY(t.size() <= static_cast<std::size_t>(capacity));
            if (allKept)
                QCOMPARE(t.size(), static_cast<std::size_t>(appended));
            else
                QVERIFY(t.size() >= static_cast<std::size_t>(capacity) * 7 / 8);
            QCOMPARE(v.back(), value(appended - 1));
            QCOMPARE(t.back(), start + 1000.0 * (appended - 1));
            QVERIFY(std::is_sorted(t.begin(), t.end()));
        }
        QCOMPARE(h.timeRange()->second, start + 1000.0 * (appended - 1));
        // The block extremes survive the dropping: reading through them
        // gives what reading every value gives.
        const auto t = timesOf(h, plots::Series::Power);
        const auto v = valuesOf(h, plots::Series::Power);
        std::vector<core::PlotPoint> viaBlocks, direct;
        core::reduceMinMax(t, v, h.blocks(plots::Series::Power), t.front(), t.back(), 7, viaBlocks);
        core::reduceMinMax(t, v, {}, t.front(), t.back(), 7, direct);
        QCOMPARE(viaBlocks.size(), direct.size());
        for (std::size_t k = 0; k < direct.size(); ++k)
            QVERIFY(viaBlocks[k].t == direct[k].t && viaBlocks[k].v == direct[k].v);
    }

    // A step longer than three times the median of the recent steps is a gap;
    // a slower pace becomes the usual one after a few steps; trimming drops
    // the gaps that went with the oldest points.
    void gapsInTheSamples_data() {
        QTest::addColumn<std::vector<double>>("steps");     // seconds
        QTest::addColumn<std::vector<double>>("gapsAfter"); // seconds, the sample after each gap
        QTest::newRow("steady") << std::vector<double>(20, 1.0) << std::vector<double>{};
        std::vector<double> one(20, 1.0);
        one[10] = 10;
        QTest::newRow("one gap") << one << std::vector<double>{20};
        std::vector<double> three(20, 1.0);
        three[10] = 3;
        QTest::newRow("three periods") << three << std::vector<double>{};
        std::vector<double> early(20, 1.0);
        early[1] = 10;
        QTest::newRow("too early to tell") << early << std::vector<double>{};
        std::vector<double> slower(8, 1.0);
        slower.insert(slower.end(), 12, 5.0);
        QTest::newRow("slower pace") << slower << std::vector<double>{13, 18, 23, 28};
        // Four samples a millisecond, the clock's ticks and a late event loop
        // in between: no gap until the flood pauses for seconds.
        std::vector<double> flood;
        for (int k = 0; k < 64; ++k)
            flood.push_back(k % 4 == 3 ? 0.001 : 0.0);
        flood[40] = 0.009;
        flood.push_back(5.0);
        flood.insert(flood.end(), 8, 0.0);
        QTest::newRow("flood") << flood << std::vector<double>{5.025};
    }
    void gapsInTheSamples() {
        QFETCH(std::vector<double>, steps);
        QFETCH(std::vector<double>, gapsAfter);
        plots::History h;
        double t = 0;
        h.append(plots::Series::Current, 0, 0);
        for (double step : steps) {
            t += step * 1000;
            h.append(plots::Series::Current, t, 1);
        }
        std::vector<double> found;
        for (const plots::Gap &g : h.gaps(plots::Series::Current)) {
            QVERIFY(g.after - g.before > 3000);
            found.push_back(g.after / 1000);
        }
        QCOMPARE(found, gapsAfter);
        QVERIFY(h.gaps(plots::Series::PackVoltage).empty());
    }
    void gapsTrimmedWithTheirPoints() {
        plots::History h(64);
        for (int k = 0; k < 64; ++k)
            h.append(plots::Series::Current, k < 10 ? k * 1000.0 : 60000.0 + k * 1000.0, k);
        QCOMPARE(h.gaps(plots::Series::Current).size(), std::size_t{1});
        for (int k = 64; k < 80; ++k)
            h.append(plots::Series::Current, 60000.0 + k * 1000.0, k);
        QVERIFY(timesOf(h, plots::Series::Current).front() > 9000);
        QVERIFY(h.gaps(plots::Series::Current).empty());
        h.clear();
        QVERIFY(h.gaps(plots::Series::Current).empty());
    }

    // Full at its default capacity, the live history holds a point in a
    // 32-bit time offset and a float, with its share of the blocks.
    void fullHistoryIsCompact() {
        plots::History h;
        const auto n = plots::History::kDefaultCapacity + plots::History::kDefaultCapacity / 4;
        for (std::size_t i = 0; i < n; ++i)
            for (const plots::SeriesInfo &s : plots::seriesTable())
                h.append(s.series, 1.7e12 + 1000.0 * double(i), double(i % 1000) / 10.0);
        const std::size_t points = plots::kSeriesCount * h.capacity();
        QVERIFY2(h.bytes() <= points * 9, qPrintable(QString::number(h.bytes())));
        QCOMPARE(h.time(plots::Series::Power, h.size(plots::Series::Power) - 1),
                 1.7e12 + 1000.0 * double(n - 1));
        QCOMPARE(h.value(plots::Series::Power, h.size(plots::Series::Power) - 1),
                 double(float((n - 1) % 1000 / 10.0)));
    }

    // Times stay to the millisecond over weeks and lose no point over a year
    // (coarser by a factor of two each time the span doubles past 49 days).
    void longSpansKeepEveryPoint_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("tolerance"); // ms
        QTest::newRow("one hour") << 1.0 / 24 << 0.0;
        QTest::newRow("40 days") << 40.0 << 0.0;
        QTest::newRow("60 days") << 60.0 << 1.0;
        QTest::newRow("400 days") << 400.0 << 16.0;
    }
    void longSpansKeepEveryPoint() {
        QFETCH(double, days);
        QFETCH(double, tolerance);
        plots::History h(1 << 12);
        const double start = 1.7e12 + 0.5, span = days * 86400000.0;
        const int n = 1000;
        for (int i = 0; i < n; ++i)
            h.append(plots::Series::Current, std::round(start + span * i / (n - 1)), i);
        QCOMPARE(h.size(plots::Series::Current), std::size_t(n));
        const auto t = timesOf(h, plots::Series::Current);
        QVERIFY(std::is_sorted(t.begin(), t.end()));
        for (int i = 0; i < n; ++i)
            QVERIFY2(std::abs(t[std::size_t(i)] - std::round(start + span * i / (n - 1))) <= tolerance,
                     qPrintable(QString::number(i)));
    }

    // The reduction needs sorted times and finite values, whatever arrives.
    void historyKeepsTimesInOrder() {
        plots::History h;
        using plots::Series;
        h.append(Series::Current, 5000, 1);
        h.append(Series::Current, 3000, 2); // the clock was set back
        h.append(Series::Current, 6000, std::numeric_limits<double>::quiet_NaN());
        h.append(Series::Current, 7000, std::numeric_limits<double>::infinity());
        h.append(Series::Current, 8000, 3);
        QCOMPARE(timesOf(h, Series::Current), (std::vector<double>{5000, 5000, 8000}));
        QCOMPARE(valuesOf(h, Series::Current), (std::vector<double>{1, 2, 3}));
        QVERIFY(timesOf(h, Series::PackVoltage).empty());
        const auto before = h.revision();
        h.clear();
        QVERIFY(h.revision() != before);
        QVERIFY(!h.timeRange());
    }
};

// Nothing here touches a widget, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestPlotHistory)
#include "test_plot_history.moc"
