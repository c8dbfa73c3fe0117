// What recording costs: a shown main window under a flood of running-
// information and cell frames, with and without a recorder on its telemetry
// (the share of one core the process uses), and the recorder's own cost per
// sample without widgets.
#include "core/running_info_decode.h"
#include "live_lines.h"
#include "session/recorder.h"
#include "support/harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <bit>
#include <ctime>

namespace {

using bench::hexWord;
using bench::processCpuSeconds;

// Line n of a round of twelve: the five running-information replies and the
// seven cell frames of BIC 1, new values every round.
QByteArray floodLine(int n) {
    const int round = n / 12;
    const auto r = static_cast<quint32>(round);
    QByteArray id, d1, d2;
    switch (n % 12) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return bench::runningInfoLine(n % 12, round);
    case 5: // 16 cells, 8 sensors, a moving balance, cell 7 masked
        id = "09A11101", d1 = hexWord(0x10080000u | (1u << (r % 16u))), d2 = hexWord(0x19008040u);
        break;
    default: {
        const int k = n % 12 - 4; // frames 2..7
        id = "09A11" + QByteArray::number(k) + "01";
        const quint32 base = k <= 5 ? 3200u + r % 100u : 20u + r % 10u;
        const auto v = [&](quint32 j) { return k <= 5 ? base + j : (base + j) << 8; };
        d1 = hexWord((v(0) << 16) | v(1));
        d2 = hexWord((v(2) << 16) | v(3));
        break;
    }
    }
    return "T,05F5E100,7," + id + "," + d1 + "," + d2 + ",\r\n";
}

// Arg 0: no recorder; 1: recording. Lines come in chunks every millisecond,
// as a socket delivers them; the cell page shows BIC 1.
void BM_FloodWindow(benchmark::State &state) {
    const bool recording = state.range(0) != 0;
    constexpr int kRate = 20000;
    constexpr int kSeconds = 3;
    test::Harness h;
    h.serial->afterInject = nullptr; // the frame timer writes the labels, as live
    h.window->show();
    h.startSerial();
    h.serial->inject("T,05F5E100,7,09A10101,01FFFFFF,FFFFFFFF,\r\n");
    h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->click();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    session::Recorder recorder(h.window->telemetry());
    if (recording && !recorder.start(dir.path()))
        state.SkipWithError("the recording did not start");
    int sent = 0;

    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const qint64 due = clock.elapsed() * kRate / 1000;
            QByteArray chunk;
            while (sent < due)
                chunk += floodLine(sent++);
            if (!chunk.isEmpty())
                h.serial->inject(chunk);
        });
        const double cpu0 = processCpuSeconds();
        clock.start();
        pace.start(1);
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        pace.stop();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
        state.counters["core_percent"] = 100.0 * cpu / wall;
        state.counters["lines"] = sent;
    }
    recorder.stop();
    state.counters["pack_rows"] = static_cast<double>(recorder.packRows());
    state.counters["cell_rows"] = static_cast<double>(recorder.cellRows());
    state.counters["temperature_rows"] = static_cast<double>(recorder.temperatureRows());
    if (recording) {
        qint64 bytes = 0;
        for (const QString &path : {recorder.packPath(), recorder.cellsPath(), recorder.temperaturesPath()})
            bytes += QFileInfo(path).size();
        state.counters["file_kB"] = static_cast<double>(bytes) / 1024.0;
    }
}

// The telemetry alone, one round of twelve samples per item, with and
// without a recorder: what recording adds per sample, flushes included (a
// channel's frames past the first of a second cost only the check).
void BM_TelemetryRound(benchmark::State &state) {
    const bool recording = state.range(0) != 0;
    session::Telemetry telemetry;
    session::Recorder recorder(telemetry);
    QTemporaryDir dir;
    if (recording && !recorder.start(dir.path()))
        state.SkipWithError("the recording did not start");
    const core::AbilityReading charge = core::decodeAbility("42C80000", "43C80000");
    const core::PackReading pack = core::decodePack("C1A00000", "43BE0000");
    const core::StateOfChargeReading soc = core::decodeStateOfCharge("81F40CE4", "0CE01405");
    const core::AlarmsReading alarms = core::decodeAlarms("0102191E", "14407B73");
    for (auto _ : state) {
        telemetry.publishChargeAbility(charge);
        telemetry.publishDischargeAbility(charge);
        telemetry.publishPack(pack);
        telemetry.publishStateOfCharge(soc);
        telemetry.publishAlarms(alarms);
        telemetry.publishCellFrame("09A11101", "10080005", "19008040");
        for (const char *id : {"09A11201", "09A11301", "09A11401", "09A11501"})
            telemetry.publishCellFrame(id, "0CE40CE5", "0CE60CE7");
        for (const char *id : {"09A11601", "09A11701"})
            telemetry.publishCellFrame(id, "19001A00", "1B001C00");
    }
    recorder.stop();
    state.SetItemsProcessed(state.iterations() * 12);
}

} // namespace

BENCHMARK(BM_FloodWindow)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TelemetryRound)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
