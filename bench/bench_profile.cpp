// Time to read every parameter of a BMC and its boards from bms-sim: over
// TCP with and without a reply delay, one request at a time and with a
// window, and over a pseudo-terminal paced as a 9600 baud 8N2 line, set
// beside that line's physical limit (bytes exchanged x 11 bits / 9600).
//   bms-bench-profile [path to bms-sim]   (default: $BMS_SIM)
#include "session/device.h"
#include "session/link.h"
#include "session/profile_jobs.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Run {
    const char *name;
    bool serial;
    int delayMs;
    int window;
};

constexpr Run kRuns[] = {
    {"tcp, no delay, window 1", false, 0, 1}, {"tcp, 20 ms, window 1", false, 20, 1},
    {"tcp, 20 ms, window 4", false, 20, 4},   {"tcp, 20 ms, window 8", false, 20, 8},
    {"pty 9600 8N2, window 1", true, 0, 1},   {"pty 9600 8N2, window 4", true, 0, 4},
};

void measure(const Run &run) {
    QStringList args{QStringLiteral("--bics"), QStringLiteral("2"), QStringLiteral("--reply-delay"),
                     QString::number(run.delayMs)};
    if (run.serial)
        args << QStringLiteral("--mode") << QStringLiteral("serial") << QStringLiteral("--pace-baud")
             << QStringLiteral("9600");
    else
        args << QStringLiteral("--mode") << QStringLiteral("direct") << QStringLiteral("--port")
             << QStringLiteral("0");
    test::SimProcess sim(args);
    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    session::Device device{link};
    comm::LinkSettings s;
    s.bmcNumber = QStringLiteral("100000000");
    if (run.serial) {
        s.transport = comm::LinkSettings::Transport::Serial;
        s.serialDevice = sim.pty();
    } else {
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = QString::number(sim.port());
    }
    link.setSettings(s);
    link.toggleLink();
    if (!QTest::qWaitFor([&] { return link.isLinkRunning(); }, 5000)) {
        std::printf("%-26s link did not start\n", run.name);
        return;
    }
    qint64 bytes = 0;
    QObject::connect(&link, &comm::Link::lineSent, &link,
                     [&bytes](const std::string &l) { bytes += static_cast<qint64>(l.size()); });
    QObject::connect(&link, &comm::Link::lineReceived, &link,
                     [&bytes](const std::string &l) { bytes += static_cast<qint64>(l.size()) + 2; });
    session::JobOptions options;
    options.window = run.window;
    session::ProfileReader reader(link, device, options);
    QSignalSpy done(&reader, &session::ProfileReader::finished);
    QElapsedTimer t;
    t.start();
    reader.start();
    if (!done.wait(600000)) {
        std::printf("%-26s did not finish\n", run.name);
        return;
    }
    const double seconds = static_cast<double>(t.elapsed()) / 1000.0;
    const int rows = reader.total();
    const double limit = static_cast<double>(bytes) * 11.0 / 9600.0;
    const double goal = run.serial ? 1.2 * limit : (rows / double(run.window) + 1) * run.delayMs / 1000.0;
    std::printf("%-26s rows %3d  unread %zu  %8.3f s  bytes %6lld  9600-baud limit %7.3f s  ratio %5.2f  "
                "goal %.3f s\n",
                run.name, rows, reader.profile().unread.size(), seconds, static_cast<long long>(bytes), limit,
                seconds / limit, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1)
        qputenv("BMS_SIM", argv[1]);
    if (qEnvironmentVariableIsEmpty("BMS_SIM")) {
        std::fprintf(stderr, "usage: bms-bench-profile PATH-TO-BMS-SIM (or set BMS_SIM)\n");
        return 2;
    }
    for (const Run &run : kRuns)
        measure(run);
    return 0;
}
