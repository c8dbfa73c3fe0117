// Captures a short session with a BMC over TCP, as the tool's capture
// records one: the poll, a firmware read, a few parameters and the cells of
// BIC 1. Saves the capture and exits. For making capture files (the fuzz
// seeds); not part of ctest.
//   bms-capture-driver HOST:PORT FILE [MS] [PASSWORD]
// With a password the link logs in through a relay.
#include "core/param_catalogue.h"
#include "session/capture.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOST:PORT FILE [MS] [PASSWORD]\n", argv[0]);
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const int ms = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1500;
    const QString password = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link(state, nullptr, {&serial, &tcp}, QString());
    comm::LinkSettings s;
    s.transport = comm::LinkSettings::Transport::Tcp;
    s.networkMode = password.isEmpty() ? comm::LinkSettings::NetworkMode::Direct
                                       : comm::LinkSettings::NetworkMode::Remote;
    s.address = address.section(u':', 0, -2);
    s.port = comm::LinkSettings::portNumber(address.section(u':', -1));
    s.password = password;
    s.bmcNumber = QStringLiteral("100000000");
    link.setSettings(s);
    link.setReadCells(true);
    session::Device device(link);
    session::Capture capture;
    capture.follow(link);

    int status = 1;
    QObject::connect(&link, &comm::Link::started, &link, [&] {
        device.readFirmware();
        device.readCells(1);
        for (const char *key : {"cell.charge_end_voltage", "pack.rated_voltage", "signal.buzzer",
                                "temperature.charge_high_protection", "bic.installed_count"})
            device.bmc(key)->read();
        QTimer::singleShot(ms, &app, [&] {
            QString english;
            status = capture.save(file, nullptr, &english) ? 0 : 1;
            if (status)
                std::fprintf(stderr, "%s\n", qPrintable(english));
            app.quit();
        });
    });
    QObject::connect(&link, &comm::Link::phaseChanged, &link, [&](comm::LinkPhase p, const QString &why) {
        if (p == comm::LinkPhase::Idle && !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            app.exit(1);
        }
    });
    link.setChinese(false);
    link.toggleLink();
    QTimer::singleShot(ms + 10000, &app, [&app] { app.exit(1); });
    const int code = app.exec();
    return code ? code : status;
}
