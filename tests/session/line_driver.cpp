// Feeds a session (a link and a device over a test-double transport) the
// number of received lines given: running information, cell frames and
// parameter replies, as a busy link brings them. The clock test counts what
// the system is asked meanwhile.
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"
#include "support/fake_transport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 0;
    QTemporaryDir ports;
    comm::LinkState state;
    test::FakeSerial serial;
    test::FakeTcp tcp;
    comm::Link link(state, nullptr, {&serial, &tcp}, ports.path());
    session::Device device(link);
    device.feedRunningInformation();
    comm::LinkSettings s;
    s.transport = comm::LinkSettings::Transport::Tcp;
    s.networkMode = comm::LinkSettings::NetworkMode::Direct;
    s.bmcNumber = QStringLiteral("100000000");
    link.setSettings(s);
    link.toggleLink();
    device.readCells(1);
    session::Parameter &limit = *device.bmc("cell.max_limit_voltage");
    const QByteArray kinds[] = {"T,05F5E100,7,09A10003,41200000,43C80000,\r\n",
                                "T,05F5E100,7,09A10004,81F40CE4,0CE01405,\r\n",
                                "T,05F5E100,7,09A11201,0CE40CE5,0CE60CE7,\r\n",
                                "T,05F5E100,7,09A10175,0E74FFFF,FFFFFFFF,\r\n", "T,05F5E100,2,1,\r\n"};
    // Marks where the lines begin and end for whoever watches the system calls.
    std::fprintf(stderr, "lines begin\n");
    for (int i = 0; i < lines; ++i) {
        if (i % 5 == 3)
            limit.read();
        tcp.inject(kinds[i % 5]);
    }
    std::fprintf(stderr, "lines end\n");
    return limit.status() == session::ParamStatus::Done && device.telemetry().pack().has_value() ? 0 : 1;
}
