// Many devices in one process: each on its own link to its own bms-sim,
// each reading its own profile, with nothing shared between them.
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/profile_jobs.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/sim_process.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

// Twenty sessions are enough for the board counts to repeat while each charge end voltage stays
// unique, so a value that strays between sessions shows up.
constexpr int kDevices = 20;

// What sim i holds: its own count of boards and its own charge end voltage.
int boardsOf(int i) {
    // Cycles through 1, 2 and 3, so neighbouring sessions differ in size: sim 0 has 1 board, sim 2
    // has 3, and sim 19 has 19 % 3 + 1 = 2.
    return i % 3 + 1;
}
int chargeEndOf(int i) {
    return 3400 + 10 * i;
}

// Member order matters: link takes the addresses of state, serial and tcp, and device and reader
// refer to link, so each is declared after what it uses and destroyed before it.
struct Session {
    explicit Session(int i)
        : sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
               QStringLiteral("0"), QStringLiteral("--bics"), QString::number(boardsOf(i)),
               QStringLiteral("--set"), QStringLiteral("cell.charge_end_voltage=%1").arg(chargeEndOf(i))}) {
        link.setChinese(false);
        // The lambda keeps this, so a Session must stay at one address; the vector therefore holds
        // pointers, and its growth moves those and not the sessions.
        QObject::connect(&link, &comm::Link::noReply, &link, [this](const QString &text) { notes << text; });
    }
    void start(quint16 port) {
        comm::LinkSettings s;
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        // The sim was given port 0, so the number to connect to is known only once sim.port() has
        // returned it.
        s.port = port;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.toggleLink();
    }

    test::SimProcess sim;
    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    session::Device device{link};
    std::unique_ptr<session::ProfileReader> reader;
    bool finished = false;
    bool complete = false;
    QStringList notes;
};

} // namespace

class TestManyDevices : public QObject {
    Q_OBJECT
private slots:
    void twentyDevicesReadTheirOwnProfiles() {
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < kDevices; ++i)
            sessions.push_back(std::make_unique<Session>(i));
        for (auto &s : sessions) {
            const quint16 port = s->sim.port();
            QVERIFY(port != 0);
            s->start(port);
        }
        // The wait runs the event loop for the whole process, so the other links go on connecting
        // while this one is checked.
        for (auto &s : sessions)
            QTRY_VERIFY_WITH_TIMEOUT(s->link.isLinkRunning(), 10000);
        for (auto &s : sessions) {
            s->reader = std::make_unique<session::ProfileReader>(s->link, s->device, session::JobOptions{});
            Session *raw = s.get();
            QObject::connect(s->reader.get(), &session::ProfileReader::finished, &s->link, [raw](bool done) {
                raw->finished = true;
                raw->complete = done;
            });
            // Starting every reader before waiting for one makes the twenty reads overlap; waiting
            // inside this loop would run them one after another and hide shared state.
            s->reader->start();
        }
        for (auto &s : sessions)
            QTRY_VERIFY_WITH_TIMEOUT(s->finished, 120000);
        for (int i = 0; i < kDevices; ++i) {
            Session &s = *sessions[static_cast<std::size_t>(i)];
            const session::Profile &p = s.reader->profile();
            QVERIFY2(s.complete, qPrintable(QString::number(i)));
            QCOMPARE(p.parameters.at("cell.charge_end_voltage").value.toInt(), chargeEndOf(i));
            QCOMPARE(static_cast<int>(p.boards.size()), boardsOf(i));
            // The value must also have reached this session's device object, not just the profile
            // its reader built.
            QCOMPARE(s.device.bmc("cell.charge_end_voltage")->value().number, double(chargeEndOf(i)));
            QVERIFY2(s.notes.isEmpty(), qPrintable(s.notes.join(u'\n')));
        }
    }
};

QTEST_GUILESS_MAIN(TestManyDevices)
#include "test_many_devices.moc"
