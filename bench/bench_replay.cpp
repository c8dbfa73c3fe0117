// Lines per second of a replay at speed 0 through the whole tool: reading
// the capture, pacing, framing, counting, dispatch and the shown main window
// (offscreen). Beside bms-bench-dispatch, the live receive path alone.
#include "core/capture_codec.h"
#include "session/capture_file.h"
#include "support/harness.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 1'000'000;

// A capture of kLines received lines, 1 ms apart, as the live dispatch bench feeds.
QString writeCapture(const QTemporaryDir &dir) {
    static const char *const kReplies[] = {
        "T,05F5E100,7,09A10001,41200000,3F800000,",
        "T,05F5E100,7,09A10003,C1200000,44200000,",
        "T,05F5E100,7,09A10005,00000000,00000000,",
        "T,05F5E100,7,09A11201,0CE40CE5,0CE60CE7,",
        "T,05F5E100,1,",
    };
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromStdString(
        core::formatCaptureHeader({core::kCaptureFormatVersion, "bench", "tcp", "100000000"}) + "\n"));
    const qint64 origin = 1'700'000'000'000LL;
    QByteArray chunk;
    for (int i = 0; i < kLines; ++i) {
        const QString t =
            QDateTime::fromMSecsSinceEpoch(origin + i, QTimeZone::utc()).toString(Qt::ISODateWithMs);
        chunk += QByteArray::fromStdString(
            core::formatCaptureRecord({t.toStdString(), core::CaptureDirection::Received, kReplies[i % 5]}));
        chunk += '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    return path;
}

void run(benchmark::State &state, bool monitorOpen) {
    QTemporaryDir dir;
    const QString path = writeCapture(dir);
    test::Harness h;
    h.window->show();
    if (monitorOpen)
        h.click(QStringLiteral("Debug按钮"));
    for (auto _ : state) {
        if (!h.window->startReplay(path, 0)) {
            state.SkipWithError("the capture was refused");
            return;
        }
        while (h.link().replaying())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (h.link().rxCount() != static_cast<quint64>(kLines)) {
            state.SkipWithError("not every line arrived");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The reading alone (one pass, as the check before a replay makes).
void BM_ReadCapture(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = writeCapture(dir);
    for (auto _ : state) {
        const comm::CaptureSummary s = comm::scanCapture(path);
        if (s.received != kLines) {
            state.SkipWithError("not every line was read");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ReplaySpeed0(benchmark::State &s) {
    run(s, false);
}
void BM_ReplaySpeed0MonitorOpen(benchmark::State &s) {
    run(s, true);
}

} // namespace

BENCHMARK(BM_ReadCapture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplaySpeed0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReplaySpeed0MonitorOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
