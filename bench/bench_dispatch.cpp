// Lines per second through the whole receive path of the tool: framing,
// counting, the protocol monitor, dispatchLine and the routing table, on a
// main window over test-double transports.
#include "support/harness.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// Repeats the five lines in turn, so replies(1000) holds 200 of each: four of 42 bytes and one of
// 15, 36,600 bytes in all.
QByteArray replies(int lines) {
    static const char *const kLines[] = {
        "T,05F5E100,7,09A10001,41200000,3F800000,\r\n",
        "T,05F5E100,7,09A10003,C1200000,44200000,\r\n",
        "T,05F5E100,7,09A10005,00000000,00000000,\r\n",
        "T,05F5E100,7,09A11201,0CE40CE5,0CE60CE7,\r\n",
        "T,05F5E100,1,\r\n",
    };
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += kLines[i % 5];
    return out;
}

void run(benchmark::State &state, bool serial, bool monitorOpen) {
    test::Harness h;
    if (monitorOpen)
        h.click(QStringLiteral("Debug按钮"));
    serial ? h.startSerial() : h.startTcp(1);
    const QByteArray stream = replies(1000);
    for (auto _ : state) {
        if (serial) {
            h.serial->inject(stream);
            // Drops what the tool wrote during this pass, so that the double's buffer does not
            // grow from one iteration to the next.
            h.serial->written.clear();
        } else {
            // Chunks ignore line ends: the first 1024 bytes hold 27 whole lines and 25 bytes of
            // the next, which must be joined with the following chunk. The last chunk is the
            // remaining 760 bytes.
            for (qsizetype at = 0; at < stream.size(); at += 1024)
                h.tcp->inject(stream.mid(at, 1024));
            h.tcp->written.clear();
        }
    }
    // The 1000 must stay equal to the argument of replies() above.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_DispatchTcpChunks(benchmark::State &s) {
    run(s, false, false);
}
void BM_DispatchSerialBytes(benchmark::State &s) {
    run(s, true, false);
}
void BM_DispatchTcpMonitorOpen(benchmark::State &s) {
    run(s, false, true);
}

} // namespace

BENCHMARK(BM_DispatchTcpChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchSerialBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchTcpMonitorOpen)->Unit(benchmark::kMillisecond);
