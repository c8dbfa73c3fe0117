// Reading every parameter of a BMC and its boards with the profile reader,
// against bms-sim: over TCP with and without reply latency, one request at a
// time and with a window, and over a pseudo-terminal paced as a 9600 baud
// line. Each figure stands beside what the line allows: the bytes exchanged
// both ways at 11 bits each (8N2 with its start bit) over 9600 baud, and over
// TCP (rows ÷ window + 1) × the reply delay.
#include "session/device.h"
#include "session/link.h"
#include "session/profile_jobs.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

constexpr double kBitsPerByte = 11;
// At 11 bits a byte this line carries about 873 bytes a second in total.
constexpr double kBaud = 9600;

// Handles events until `done` holds or `ms` pass.
bool waitUntil(const std::function<bool()> &done, int ms) {
    // An already true condition returns without handling any event. After the loop `done` is
    // called once more, so it must bear being called again after it held; it also lets a condition
    // met in the last pass count although the time is up.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// Owns one simulator process for as long as the object lives. At most one of port() and pty() is
// filled, from the first line printed; with neither announcement both stay empty.
class Sim {
public:
    explicit Sim(const QStringList &args) {
        proc_.setProgram(QStringLiteral(BMS_SIM_PATH));
        proc_.setArguments(args);
        proc_.start();
        waitUntil(
            [this] {
                buffer_ += proc_.readAllStandardOutput();
                return buffer_.contains('\n');
            },
            10000);
        const QString first = QString::fromUtf8(buffer_.left(buffer_.indexOf('\n')));
        if (first.startsWith(QStringLiteral("listening ")))
            port_ = first.section(u':', -1);
        else if (first.startsWith(QStringLiteral("pty ")))
            pty_ = first.section(u' ', 1);
        // The simulator prints every line: keep its pipe drained.
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, &proc_,
                         [this] { proc_.readAllStandardOutput(); });
    }
    ~Sim() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        // After a kill this waits for the process to end, before proc_ is destroyed; if it had
        // already ended, this returns at once.
        proc_.waitForFinished(3000);
    }
    const QString &port() const { return port_; }
    const QString &pty() const { return pty_; }

private:
    QProcess proc_;
    QByteArray buffer_;
    QString port_, pty_;
};

// `ok` stays false when the link does not open, the reader reports an incomplete read or the wait
// runs out.
struct ReadAll {
    bool ok = false;
    double seconds = 0;
    int rows = 0;
    double bytes = 0; // both ways, line ends included
};

ReadAll readAll(const comm::LinkSettings &settings, int window) {
    // The link is given the state and both transports, so they are declared first and destroyed
    // after it.
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link(state, nullptr, {&serial, &tcp}, QString());
    link.setChinese(false);
    session::Device device(link);
    link.setSettings(settings);
    ReadAll r;
    bool counting = false;
    // Lines count only while `counting` is set, so traffic from opening and closing the link stays
    // out of the total. A sent line is counted as it stands.
    QObject::connect(&link, &comm::Link::lineSent, &link, [&](const std::string &line) {
        if (counting)
            r.bytes += static_cast<double>(line.size());
    });
    QObject::connect(&link, &comm::Link::lineReceived, &link, [&](const std::string &line) {
        if (counting)
            r.bytes += static_cast<double>(line.size()) + 2; // CR LF
    });
    link.toggleLink();
    if (!waitUntil([&] { return link.isLinkRunning(); }, 10000))
        return r;
    session::JobOptions options;
    options.window = window;
    options.timeoutMs = 5000;
    session::ProfileReader reader(link, device, options);
    // Connected before start(), so that a finish signalled from within start() is not missed.
    bool finished = false;
    bool complete = false;
    QObject::connect(&reader, &session::ProfileReader::finished, &reader, [&](bool c) {
        finished = true;
        complete = c;
    });
    QElapsedTimer t;
    counting = true;
    t.start();
    reader.start();
    waitUntil([&] { return finished; }, 600000);
    // Taken before the link is closed: the time covers the read alone.
    r.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    counting = false;
    r.ok = complete;
    r.rows = reader.total();
    link.toggleLink();
    return r;
}

// 96000 bytes give a limit of 110 s, and a read of 121 s then shows x_line_limit 1.1. A bound of 0
// leaves the delay counters out, which also avoids dividing by zero.
void report(benchmark::State &state, const ReadAll &r, double boundSeconds) {
    const double limit = r.bytes * kBitsPerByte / kBaud;
    state.counters["rows"] = r.rows;
    state.counters["bytes"] = r.bytes;
    state.counters["line_limit_ms"] = limit * 1000;
    state.counters["x_line_limit"] = r.seconds / limit;
    if (boundSeconds > 0) {
        state.counters["delay_bound_ms"] = boundSeconds * 1000;
        state.counters["x_delay_bound"] = r.seconds / boundSeconds;
    }
}

// Arguments: reply delay (ms), window.
void BM_ReadAllTcp(benchmark::State &state) {
    const int delay = static_cast<int>(state.range(0));
    const int window = static_cast<int>(state.range(1));
    // One simulator serves all iterations; the port to connect to is the one it printed.
    Sim sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
             QStringLiteral("0"), QStringLiteral("--reply-delay"), QString::number(delay)});
    comm::LinkSettings s;
    s.transport = comm::LinkSettings::Transport::Tcp;
    s.networkMode = comm::LinkSettings::NetworkMode::Direct;
    s.address = QStringLiteral("127.0.0.1");
    s.port = comm::LinkSettings::portNumber(sim.port());
    s.bmcNumber = QStringLiteral("100000000");
    ReadAll r;
    for (auto _ : state) {
        r = readAll(s, window);
        if (!r.ok) {
            state.SkipWithError("the read did not complete");
            return;
        }
        // UseManualTime() takes the figure given here, so opening and closing the link are not
        // measured.
        state.SetIterationTime(r.seconds);
    }
    // With 400 rows and a 20 ms delay the bound is 8.02 s at window 1 and 1.02 s at window 8. The
    // counters describe the last iteration only.
    report(state, r, (static_cast<double>(r.rows) / window + 1) * delay / 1000.0);
}

void BM_ReadAllSerial9600(benchmark::State &state) {
    Sim sim({QStringLiteral("--mode"), QStringLiteral("serial"), QStringLiteral("--pace-baud"),
             QStringLiteral("9600")});
    comm::LinkSettings s;
    s.transport = comm::LinkSettings::Transport::Serial;
    s.serialDevice = sim.pty();
    s.bmcNumber = QStringLiteral("100000000");
    ReadAll r;
    for (auto _ : state) {
        r = readAll(s, 1);
        if (!r.ok) {
            state.SkipWithError("the read did not complete");
            return;
        }
        state.SetIterationTime(r.seconds);
    }
    // No reply delay is set here, so there is no delay bound to report.
    report(state, r, 0);
}

} // namespace

BENCHMARK(BM_ReadAllTcp)
    ->ArgNames({"delay_ms", "window"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({20, 1})
    ->Args({20, 8})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// A fixed iteration count keeps the library from choosing its own number of these long reads.
BENCHMARK(BM_ReadAllSerial9600)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
