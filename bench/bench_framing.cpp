// Receive path throughput: framing, field splitting and routing per line.
#include "core/framing.h"
#include "core/line.h"
#include "core/routing.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A realistic mix: running information, cell frames, settings replies and
// identifiers that match nothing.
std::string replyStream(std::size_t minBytes) {
    static const char *const kLines[] = {
        "T,05F5E100,7,09A10001,41200000,3F800000,\r\n",
        "T,05F5E100,7,09A10002,41200000,3F800000,\r\n",
        "T,05F5E100,7,09A10003,00C80BB8,0001F400,\r\n",
        "T,05F5E100,7,09A10004,5A0CE40C,1E1F0102,\r\n",
        "T,05F5E100,7,09A10005,00000000,00000000,\r\n",
        "T,05F5E100,7,09A11101,10060000,19000000,\r\n",
        "T,05F5E100,7,09A11201,0CE40CE5,0CE60CE7,\r\n",
        "T,05F5E100,7,09A1FA39,AA000000,00000000,\r\n",
        "T,05F5E100,7,09A20017,01020304,05060708,\r\n",
        "T,05F5E100,7,09A1FFFF,00000000,00000000,\r\n",
        "T,05F5E100,1,\r\n",
    };
    std::string out;
    // Adds whole rounds of 435 bytes, so the stream may pass minBytes but ends on a complete line
    // and can be fed again and again. For 64 KiB that is 151 rounds: 65,685 bytes, 1661 lines.
    while (out.size() < minBytes) {
        for (const char *l : kLines) {
            out += l;
        }
    }
    return out;
}

// Fields count from 1: in "T,05F5E100,7,09A10001,..." f[3] is "7" and f[4] the identifier. The
// loop does not stop at a match, so a line costs the whole table and may score several hits;
// "T,05F5E100,1," skips the table and scores none.
std::size_t route(const std::string &line) {
    const core::Fields f(line);
    std::size_t hits = 0;
    if (f[1] == "T" && f[3] == "7") {
        for (const core::Route &r : core::routingTable()) {
            hits += core::routeMatches(r, f[4]) ? 1u : 0u;
        }
    }
    return hits;
}

void BM_TcpChunks(benchmark::State &state) {
    const std::string stream = replyStream(64 * 1024);
    constexpr std::size_t kChunk = 1024;
    std::size_t lines = 0;
    std::size_t hits = 0;
    const core::FramerEvents ev{[&](std::string line) {
                                    ++lines;
                                    hits += route(line);
                                },
                                {}};
    // Lives outside the timed loop, because a line cut by a chunk end is finished by the next
    // feed.
    core::TcpFramer framer;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kChunk) {
            // A view, so cutting the chunk copies nothing; substr shortens the last one to what is
            // left.
            framer.feed(std::string_view(stream).substr(at, kChunk), ev);
        }
    }
    // Uses the result, so that the compiler cannot drop the routing work.
    benchmark::DoNotOptimize(hits);
    // Lines the framer really delivered over all iterations, not a figure worked out from the
    // stream.
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_TcpChunks);

void BM_SerialBytes(benchmark::State &state) {
    const std::string stream = replyStream(64 * 1024);
    std::size_t lines = 0;
    std::size_t hits = 0;
    const core::FramerEvents ev{[&](std::string line) {
                                    ++lines;
                                    hits += route(line);
                                },
                                {}};
    core::SerialFramer framer;
    for (auto _ : state) {
        for (char c : stream) {
            // The cast gives 0 to 255 whether or not plain char is signed.
            framer.feedByte(static_cast<unsigned char>(c), ev);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SerialBytes);

} // namespace

BENCHMARK_MAIN();
