// A link over test-double transports with a clock the test moves: the
// session without a window.
#pragma once

#include "session/link.h"
#include "support/fake_transport.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace test {

struct SessionFixture {
    SessionFixture() {
        link.setChinese(false);
        link.setClock([this] { return at; });
        QObject::connect(&link, &comm::Link::noReply, &link,
                         [this](const QString &text, const std::string &id, const std::string &) {
                             notes << text;
                             unanswered.push_back(id);
                         });
        QObject::connect(&link, &comm::Link::failureReported, &link,
                         [this](const QString &text) { failures << text; });
    }
    // A direct TCP link to BMC 100000000 ("05F5E100"), open at once.
    void start() {
        comm::LinkSettings s;
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = 5000;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.toggleLink();
        tcp.take();
    }
    void reply(const std::string &id, const std::string &d1, const std::string &d2 = "FFFFFFFF") {
        tcp.inject(QByteArray::fromStdString("T,05F5E100,7," + id + "," + d1 + "," + d2 + ",\r\n"));
    }
    // Moves the clock on and lets the watch look.
    void pass(int ms) {
        at = at.addMSecs(ms);
        link.watchTick();
    }

    QTemporaryDir ports;
    comm::LinkState state;
    FakeSerial serial;
    FakeTcp tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QStringList notes;
    std::vector<std::string> unanswered;
    QStringList failures;
};

} // namespace test
