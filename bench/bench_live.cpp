// Changing live data into a shown main window: the five running-information
// replies with new values every round, over a test-double transport, with
// the window shown on the offscreen platform so that painting is included.
#include "live_lines.h"
#include "monitor/monitor.h"
#include "support/harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <bit>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using bench::hexWord;
using bench::processCpuSeconds;

// Line n of a BMC's running-information cycle; every round of five changes
// every value.
QByteArray liveLine(int n) {
    return bench::runningInfoLine(n % 5, n / 5);
}

struct ShownWindow {
    ShownWindow() {
        // Lines arrive as from a device: the frame timer writes the labels.
        h.tcp->afterInject = nullptr;
        h.window->show();
        h.startTcp(1);
        QCoreApplication::processEvents();
        h.window->repaint();
    }
    test::Harness h;
    int sent = 0;
};

// Lines at a steady rate for a while, in real time; reports the share of one
// core the whole process used and its CPU time per line.
void BM_LiveLinesAtRate(benchmark::State &state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = rate < 100 ? 6 : 3;
    ShownWindow w;
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        const int start = w.sent;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const qint64 due = clock.elapsed() * rate / 1000;
            while (w.sent - start < due)
                w.h.tcp->inject(liveLine(w.sent++));
        });
        const double cpu0 = processCpuSeconds();
        clock.start();
        // One wake-up per line at a serial line's pace, as a device causes;
        // a faster poll would measure this driver more than the tool.
        if (rate > 0)
            pace.start(rate < 100 ? 1000 / rate : 1);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        pace.stop();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
        const int lines = w.sent - start;
        state.counters["core_percent"] = 100.0 * cpu / wall;
        if (lines > 0)
            state.counters["cpu_us_per_line"] = 1e6 * cpu / lines;
        state.counters["lines"] = lines;
    }
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kb;
            break;
        }
    }
    return kb;
}

// A flood of identical running-information lines with the protocol monitor
// shown: lines come in chunks, as a socket delivers them, every millisecond;
// a 5 ms timer measures its own lateness, the event loop's answer time.
long residentKb();

void BM_FloodWithMonitor(benchmark::State &state) {
    const int rate = static_cast<int>(state.range(0));
    constexpr int kSeconds = 3;
    constexpr int kProbeMs = 5;
    ShownWindow w;
    w.h.window->monitor().open();
    w.h.window->openPlotWindow();
    QCoreApplication::processEvents();
    const QByteArray line = liveLine(0);
    const quint64 rx0 = w.h.link().rxCount();
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        int sent = 0;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const qint64 due = clock.elapsed() * rate / 1000;
            if (sent >= due)
                return;
            QByteArray chunk;
            chunk.reserve(static_cast<qsizetype>(due - sent) * line.size());
            while (sent < due) {
                chunk += line;
                ++sent;
            }
            w.h.tcp->inject(chunk);
        });
        std::vector<qint64> late;
        QElapsedTimer probeClock;
        qint64 last = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = probeClock.nsecsElapsed();
            late.push_back(std::max<qint64>(0, now - last - kProbeMs * 1000000LL));
            last = now;
        });
        const double cpu0 = processCpuSeconds();
        clock.start();
        probeClock.start();
        pace.start(1);
        probe.start(kProbeMs);
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        pace.stop();
        probe.stop();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
        QCoreApplication::processEvents();
        std::sort(late.begin(), late.end());
        const auto at = [&](double q) {
            return late.empty()
                       ? 0.0
                       : static_cast<double>(late[static_cast<std::size_t>(q * (late.size() - 1))]) / 1e6;
        };
        state.counters["core_percent"] = 100.0 * cpu / wall;
        state.counters["lines"] = sent;
        // Every ring of the window as the flood left it (the capture's included).
        state.counters["resident_kb"] = static_cast<double>(residentKb());
        state.counters["counted"] = static_cast<double>(w.h.link().rxCount() - rx0);
        state.counters["late_p99_ms"] = at(0.99);
        state.counters["late_max_ms"] = at(1.0);
        state.counters["plot_history_MB"] =
            static_cast<double>(w.h.window->plotHistory().bytes()) / (1024.0 * 1024.0);
        state.counters["resident_MB"] = static_cast<double>(residentKb()) / 1024.0;
    }
}

// A long flood of complete running-information sets with the monitor and the
// plot window open (BMS_BENCH_SOAK_SECONDS, 0: skipped): the resident size
// each minute, to show every ring stays within its bound.
void BM_SoakWithPlots(benchmark::State &state) {
    const int rate = static_cast<int>(state.range(0));
    const int seconds = qEnvironmentVariableIntValue("BMS_BENCH_SOAK_SECONDS");
    if (seconds <= 0) {
        state.SkipWithError("set BMS_BENCH_SOAK_SECONDS to run it");
        return;
    }
    ShownWindow w;
    w.h.window->monitor().open();
    w.h.window->openPlotWindow();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        qint64 sent = 0;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const qint64 due = clock.elapsed() * rate / 1000;
            QByteArray chunk;
            while (sent < due) {
                chunk += bench::runningInfoLine(static_cast<int>(sent % 5), static_cast<int>(sent / 5));
                ++sent;
            }
            if (!chunk.isEmpty())
                w.h.tcp->inject(chunk);
        });
        QTimer minute;
        int minutes = 0;
        QObject::connect(&minute, &QTimer::timeout, [&] {
            std::printf("soak %d lines/s, minute %d: resident %.1f MB, heap in use %.1f MB, plot history "
                        "%.2f MB, events queued %zu\n",
                        rate, ++minutes, static_cast<double>(residentKb()) / 1024.0,
                        static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0),
                        static_cast<double>(w.h.window->plotHistory().bytes()) / (1024.0 * 1024.0),
                        w.h.window->eventHistory().store().queued());
            std::fflush(stdout);
        });
        clock.start();
        pace.start(1);
        minute.start(60000);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["lines"] = static_cast<double>(sent);
        state.counters["resident_MB"] = static_cast<double>(residentKb()) / 1024.0;
    }
}

// From nothing to a painted main window.
void BM_StartupToShownWindow(benchmark::State &state) {
    for (auto _ : state) {
        test::Harness h;
        h.window->show();
        h.window->repaint();
        QCoreApplication::processEvents();
    }
}

// A switch of the whole shown main window's language, English and back,
// through its radio buttons; each switch is painted before the next.
void BM_LanguageSwitch(benchmark::State &state) {
    ShownWindow w;
    auto *chinese = ui::child<QRadioButton>(w.h.window.get(), QStringLiteral("简体中文单选框"));
    auto *english = ui::child<QRadioButton>(w.h.window.get(), QStringLiteral("英文单选框"));
    for (auto _ : state) {
        english->click();
        w.h.window->repaint();
        chinese->click();
        w.h.window->repaint();
    }
    state.counters["switches"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
}

} // namespace

// 0: the cost of a running link with nothing arriving (timers, lamps).
BENCHMARK(BM_LiveLinesAtRate)->Arg(0)->Arg(17)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodWithMonitor)->Arg(20000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoakWithPlots)->Arg(200)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond);
// Two switches per iteration.
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    {
        ShownWindow w;
        std::printf("resident size with one shown main window: %ld kB (heap in use %.1f MB)\n", residentKb(),
                    static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
