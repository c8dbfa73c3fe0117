// Lines per second through the session alone: framing, counting, the
// routing table and dispatch with every decoder attached as a no-op, over
// test-double transports and without widgets.
#include "core/routing.h"
#include "session/capture.h"
#include "session/link.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// A transport without a device, for either base class. The signals belong to Base, which depends
// on the template parameter, so they are reached through this->.
template <class Base, class Settings> class Fake : public Base {
public:
    using Base::Base;
    void configure(const Settings &) override {}
    void open() override {
        // Set before the signal, so that a slot asking isOpen() already gets true.
        open_ = true;
        emit this->opened();
    }
    void close() override { open_ = false; }
    // Discards the bytes, so nothing has to be cleared between iterations.
    void write(const QByteArray &) override {}
    bool isOpen() const override { return open_; }
    void inject(const QByteArray &bytes) { emit this->dataReceived(bytes); }

private:
    bool open_ = false;
};
using FakeSerial = Fake<comm::SerialTransportBase, comm::SerialSettings>;
using FakeTcp = Fake<comm::TcpTransportBase, comm::TcpSettings>;

// The mix of the whole-window dispatch bench, so that the two compare.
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

// A link ready to receive, with a counting handler on every route. The handlers capture this, so a
// Setup must stay where it was built.
struct Setup {
    explicit Setup(bool serial) {
        for (const core::Route &r : core::routingTable())
            link.attach(r.key,
                        [this](const std::string &, const std::string &, const std::string &) { ++hits; });
        // No windows exist here, so these conditions are answered with true; otherwise the routes
        // that depend on them could be passed over.
        for (auto c : {core::RouteCondition::EnvWindowOpen, core::RouteCondition::SwitchWindowOpen,
                       core::RouteCondition::PositionWindowOpen, core::RouteCondition::FactoryWindowOpen})
            link.setCondition(c, [] { return true; });
        link.setReadCells(true);
        comm::LinkSettings s;
        s.transport = serial ? comm::LinkSettings::Transport::Serial : comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        // Only a name: the fake ignores its settings and opens nothing.
        s.serialDevice = QStringLiteral("/dev/null");
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        // Comes after the settings and handlers. The fake reports itself opened within open(),
        // with no event loop needed.
        link.toggleLink();
        // Keeps periodic polling out of the figures, which should show the receive path alone.
        link.pollTimer()->stop();
    }
    comm::LinkState state;
    FakeSerial serialT;
    FakeTcp tcpT;
    // Declared after the state and the transports, whose addresses it takes: members are built in
    // this order and destroyed in reverse.
    comm::Link link{state, nullptr, {&serialT, &tcpT}, QString()};
    std::uint64_t hits = 0;
};

void run(benchmark::State &state, bool serial, bool subscribed) {
    Setup s(serial);
    std::uint64_t seen = 0;
    // One listener on lineReceived shows what handing each line to a subscriber adds to the plain
    // TCP figure.
    if (subscribed)
        QObject::connect(&s.link, &comm::Link::lineReceived, &s.link,
                         [&seen](const std::string &) { ++seen; });
    const QByteArray stream = replies(1000);
    for (auto _ : state) {
        if (serial) {
            s.serialT.inject(stream);
        } else {
            // Cuts the 36,600 bytes into 36 chunks without regard to line ends, so lines are also
            // joined across chunks.
            for (qsizetype at = 0; at < stream.size(); at += 1024)
                s.tcpT.inject(stream.mid(at, 1024));
        }
    }
    // Both counters are used here so that the compiler keeps the handlers' work.
    benchmark::DoNotOptimize(s.hits);
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_SessionTcpChunks(benchmark::State &s) {
    run(s, false, false);
}
void BM_SessionSerialBytes(benchmark::State &s) {
    run(s, true, false);
}
void BM_SessionTcpLinesSubscribed(benchmark::State &s) {
    run(s, false, true);
}

} // namespace

// Lines into a full capture ring: each one pushes the oldest out.
void BM_CaptureAddFullRing(benchmark::State &state) {
    session::Capture c;
    const std::string line = "T,05F5E100,7,09A10001,00010203,04050607,\r";
    // Fills the ring before timing starts, so that the first timed add already finds it full.
    for (std::size_t i = 0; i < session::Capture::kMaxLines; ++i)
        c.add(core::CaptureDirection::Received, line, 0);
    qint64 ms = 0;
    for (auto _ : state)
        c.add(core::CaptureDirection::Received, line, ++ms);
    state.SetItemsProcessed(state.iterations());
}

// Saving a full ring (262,144 lines).
void BM_CaptureSaveFullRing(benchmark::State &state) {
    session::Capture c;
    const std::string line = "T,05F5E100,7,09A10001,00010203,04050607,\r";
    // Each line gets its own time, 0 ms upwards, so the saved records differ in their times.
    for (std::size_t i = 0; i < session::Capture::kMaxLines; ++i)
        c.add(core::CaptureDirection::Received, line, qint64(i));
    // Every iteration saves to this one path, and the file is removed after the last.
    const QString path = QDir::temp().filePath(QStringLiteral("bms-bench-capture.txt"));
    for (auto _ : state)
        benchmark::DoNotOptimize(c.save(path));
    QFile::remove(path);
    // Counts lines, not saves: each iteration adds the number of lines held, so the rate reads as
    // lines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.size()));
}

BENCHMARK(BM_SessionTcpChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSerialBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionTcpLinesSubscribed)->Unit(benchmark::kMillisecond);
// Without a unit the time is shown in nanoseconds, which suits the cost of adding a single line.
BENCHMARK(BM_CaptureAddFullRing);
BENCHMARK(BM_CaptureSaveFullRing)->Unit(benchmark::kMillisecond);
