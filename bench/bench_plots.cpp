// A plot redraw with a long history: the reduction alone, and the reduction
// with the chart painted offscreen, for 24 h at 1 Hz and for 1 M points per
// series.
#include "core/minmax_reduce.h"
#include "plots/plot_window.h"

#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr double kStart = 1.7e12;

void fill(plots::History &h, int points) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 0; i < points; ++i) {
        const double t = kStart + 1000.0 * i;
        const double slow = std::sin(i / 3600.0);
        for (const plots::SeriesInfo &s : plots::seriesTable())
            h.append(s.series, t, 100.0 * slow + noise(rng) + static_cast<double>(plots::index(s.series)));
    }
}

// One series, its whole length in a plot's width of columns.
void BM_Reduce(benchmark::State &state) {
    const auto n = static_cast<int>(state.range(0));
    plots::History h(static_cast<std::size_t>(n));
    fill(h, n);
    std::vector<core::PlotPoint> out;
    const core::CompactSeries s = h.series(plots::Series::PackVoltage);
    for (auto _ : state) {
        core::reduceMinMax(s, h.blocks(plots::Series::PackVoltage), s.time(0), s.time(s.size() - 1),
                           static_cast<int>(state.range(1)), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points_out"] = static_cast<double>(out.size());
}

// What the live history holds when full: every series at its default
// capacity, one sample a second, and then an eighth more, so that trimming ran.
void BM_HistoryFull(benchmark::State &state) {
    for (auto _ : state) {
        plots::History h;
        fill(h, static_cast<int>(plots::History::kDefaultCapacity * 9 / 8));
        state.counters["history_MB"] = static_cast<double>(h.bytes()) / (1024.0 * 1024.0);
        state.counters["bytes_per_point"] =
            static_cast<double>(h.bytes()) / static_cast<double>(plots::kSeriesCount * h.capacity());
    }
}
BENCHMARK(BM_HistoryFull)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window over the whole history, following the present. Arguments:
// points per series; 0 redraw() and paint, 1 redraw() only, 2 paint only
// (of the chart view into an image of its size); 0 the five series shown at
// first, 1 all nine.
void BM_RedrawAndPaint(benchmark::State &state) {
    const auto n = static_cast<int>(state.range(0));
    plots::History h(static_cast<std::size_t>(n));
    fill(h, n);
    const double end = kStart + 1000.0 * (n - 1);
    auto *w =
        new plots::PlotWindow(nullptr, h, [end] { return QDateTime::fromMSecsSinceEpoch(qint64(end)); });
    if (state.range(2) != 0) {
        for (const plots::SeriesInfo &s : plots::seriesTable())
            w->setShown(s.series, true);
    }
    w->show();
    QApplication::processEvents();
    auto *view = w->findChild<QChartView *>(QStringLiteral("plotChartView"));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    const auto part = state.range(1);
    w->redraw();
    for (auto _ : state) {
        if (part != 2)
            w->redraw();
        if (part != 1) {
            QPainter p(&image);
            view->render(&p);
        }
    }
    state.counters["columns"] = w->columns();
    state.counters["points_drawn"] = static_cast<double>(w->drawnPoints(plots::Series::PackVoltage).size());
    delete w;
}

// Opening a day's recording at one row a second, in the recorder's columns.
void BM_OpenRecording(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day-pack.csv"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("# bms-tool recording format 1\n"
                "time (ISO 8601 local),seconds since start (s),BMC number,pack voltage (V),current (A),"
                "power (W),SOC (%),highest cell voltage (V),highest cell location,lowest cell voltage (V),"
                "lowest cell location,highest cell temperature (\xC2\xB0"
                "C),lowest cell temperature (\xC2\xB0"
                "C),charge ability current (A),charge ability voltage (V),charge ability power (W),"
                "discharge ability current (A),discharge ability voltage (V),discharge ability power (W),"
                "BMC temperature (\xC2\xB0"
                "C),main relay,fault byte (bit n = fault n),warning byte (bit n = warning n)\n");
        // With the offset, as the recorder writes the time.
        const QDateTime start(QDate(2026, 12, 21), QTime(9, 0), QTimeZone(3600));
        for (int i = 0; i < 86400; ++i) {
            f.write(start.addSecs(i).toString(Qt::ISODateWithMs).toLatin1() + "," + QByteArray::number(i) +
                    ".000,019,396.5,-12.500,-4956.25,48.5,3.312,BIC 3 cell 7,3.290,BIC 1 cell 2,31,18,"
                    "120.0,400.0,48000,150.0,380.0,57000,35,ON,0,0\n");
        }
    }
    for (auto _ : state) {
        plots::History h;
        const plots::ReadResult r = plots::readRecording(path, h);
        benchmark::DoNotOptimize(r.rows);
        state.counters["rows"] = r.rows;
    }
}

} // namespace

BENCHMARK(BM_OpenRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce)->ArgsProduct({{86400, 1'000'000}, {459, 1000, 1920}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAndPaint)
    ->ArgsProduct({{86400, 1'000'000}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
