// One round of the cell sweep over 253 boards against bms-sim: over TCP, and
// over a pseudo-terminal paced at 9600 baud. Each is set beside the line's
// physical limit: every byte that crossed the line during the round (both
// ways, the running-information poll included) at 11 bits a byte.
#include "core/cell_decode.h"
#include "session/cell_sweep.h"
#include "session/link.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBics = 253;
constexpr double kBaud = 9600;
constexpr double kBitsPerByte = 11;

QString simPath() {
    const QString env = qEnvironmentVariable("BMS_SIM");
    return env.isEmpty() ? QStringLiteral(BMS_SIM_PATH) : env;
}

// bms-sim as a child: the first stdout line matching pattern.
class Sim {
public:
    explicit Sim(const QStringList &args) {
        proc_.setProgram(simPath());
        proc_.setArguments(args);
        proc_.start();
    }
    ~Sim() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(3000);
    }
    QString waitFor(const QString &pattern) {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            proc_.waitForReadyRead(50);
            buf_ += proc_.readAllStandardOutput();
            qsizetype nl;
            while ((nl = buf_.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(buf_.left(nl));
                buf_.remove(0, nl + 1);
                if (re.match(line).hasMatch())
                    return line;
            }
        }
        return {};
    }

private:
    QProcess proc_;
    QByteArray buf_;
};

struct Figures {
    double seconds = 0;
    std::uint64_t lineBytes = 0;  // both ways, during the round
    std::uint64_t sweepBytes = 0; // the cell requests and cell frames alone
    int answered = 0;
};

// Waits for round 1 of the sweep to finish, counting the bytes on the line meanwhile.
Figures sweepOnce(bool serial) {
    QStringList args{QStringLiteral("--bics"), QString::number(kBics)};
    if (serial)
        args << QStringLiteral("--mode") << QStringLiteral("serial") << QStringLiteral("--pace-baud")
             << QString::number(static_cast<int>(kBaud));
    else
        args << QStringLiteral("--mode") << QStringLiteral("direct") << QStringLiteral("--port")
             << QStringLiteral("0");
    Sim sim(args);
    const QString ready = sim.waitFor(serial ? QStringLiteral("^pty ") : QStringLiteral("^listening "));
    if (ready.isEmpty())
        qFatal("bms-sim did not start");

    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serialT;
    comm::TcpTransport tcpT;
    comm::Link link(state, nullptr, {&serialT, &tcpT}, ports.path());
    link.attach("09A10101", [&](const std::string &, const std::string &d1, const std::string &) {
        link.learnBicCount(core::parseInstalledBicCount(d1));
    });
    comm::CellSweep sweep(link);
    // The round as fast as the line carries it: the figure is the line's, not the pace's.
    sweep.setPeriodMs(0);

    Figures f;
    bool done = false;
    auto isSweepLine = [](const std::string &l) {
        return l.find(",09A010") != std::string::npos || l.find(",09A11") != std::string::npos;
    };
    // Running totals of the line's bytes, as written and as received (a
    // received line comes without its line end); the round's share is the
    // difference between its start, just before board 1's request, and its end.
    std::uint64_t line = 0, swept = 0, lastSent = 0, lastSwept = 0, lineAtStart = 0, sweptAtStart = 0;
    QObject::connect(&link, &comm::Link::lineSent, &link, [&](const std::string &l) {
        lastSent = l.size();
        lastSwept = isSweepLine(l) ? l.size() : 0;
        line += lastSent;
        swept += lastSwept;
    });
    QObject::connect(&link, &comm::Link::lineReceived, &link, [&](const std::string &l) {
        line += l.size() + 2;
        if (isSweepLine(l))
            swept += l.size() + 2;
    });
    QObject::connect(&sweep, &comm::CellSweep::boardAsked, &sweep, [&](int bic) {
        if (bic == 1 && sweep.round().number == 1) {
            lineAtStart = line - lastSent;
            sweptAtStart = swept - lastSwept;
        }
    });
    QObject::connect(&sweep, &comm::CellSweep::roundFinished, &sweep, [&](const comm::SweepRound &r) {
        if (done)
            return;
        done = true;
        f.lineBytes = line - lineAtStart;
        f.sweepBytes = swept - sweptAtStart;
        f.seconds = static_cast<double>(r.elapsedMs) / 1000.0;
        f.answered = static_cast<int>(r.answered.size());
    });

    comm::LinkSettings s;
    s.bmcNumber = QStringLiteral("100000000");
    if (serial) {
        s.transport = comm::LinkSettings::Transport::Serial;
        s.serialDevice = ready.section(u' ', 1);
    } else {
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = comm::LinkSettings::portNumber(ready.section(u':', -1));
    }
    link.setSettings(s);
    sweep.setOn(true);
    link.toggleLink();
    QEventLoop wait;
    QObject::connect(&sweep, &comm::CellSweep::roundFinished, &wait, &QEventLoop::quit);
    QTimer::singleShot(600000, &wait, &QEventLoop::quit);
    wait.exec();
    sweep.setOn(false);
    if (link.isLinkRunning())
        link.toggleLink();
    if (!done)
        qFatal("the sweep did not finish a round");
    return f;
}

void report(benchmark::State &state, const Figures &f) {
    state.SetIterationTime(f.seconds);
    const double limit = static_cast<double>(f.lineBytes) * kBitsPerByte / kBaud;
    state.counters["answered"] = f.answered;
    state.counters["line_bytes"] = static_cast<double>(f.lineBytes);
    state.counters["sweep_bytes"] = static_cast<double>(f.sweepBytes);
    state.counters["limit_9600_s"] = limit;
    state.counters["x_limit"] = f.seconds / limit;
    // The sweep's own requests and frames alone: the poll's traffic shares
    // the line, and a full-duplex line carries the two ways at once.
    const double sweepLimit = static_cast<double>(f.sweepBytes) * kBitsPerByte / kBaud;
    state.counters["sweep_limit_9600_s"] = sweepLimit;
    state.counters["x_sweep_limit"] = f.seconds / sweepLimit;
    state.counters["ms_per_board"] = 1000 * f.seconds / kBics;
}

void BM_SweepTcp(benchmark::State &state) {
    for (auto _ : state)
        report(state, sweepOnce(false));
}

void BM_SweepPty9600(benchmark::State &state) {
    for (auto _ : state)
        report(state, sweepOnce(true));
}

} // namespace

BENCHMARK(BM_SweepTcp)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_SweepPty9600)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
