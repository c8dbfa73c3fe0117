// The session alone against bms-sim over TCP: no widgets, no Gui, only a settings value.
#include "core/param_catalogue.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/sim_process.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using comm::LinkPhase;
using comm::LinkSettings;

namespace {

// A link with its two transports and a record of what it signals, so that a test can start it,
// wait, and then compare whole histories instead of single moments.
struct Session {
    Session() {
        // Both lists grow in the same handler, so an index means the same change in each:
        // `reasons.last()` explains `phases.last()`.
        QObject::connect(&link, &comm::Link::phaseChanged, &link, [this](LinkPhase p, const QString &why) {
            phases << p;
            reasons << why;
        });
        QObject::connect(&link, &comm::Link::lineSent, &link,
                         [this](const std::string &l) { sent << QString::fromStdString(l); });
        QObject::connect(&link, &comm::Link::lineReceived, &link,
                         [this](const std::string &l) { received << QString::fromStdString(l); });
        QObject::connect(&link, &comm::Link::bmcNumberChanged, &link, [this](const QString &n) { bmc = n; });
        QObject::connect(&link, &comm::Link::stopped, &link, [this] { ++stops; });
        // The tests compare reasons with English texts, so the language is fixed before a start
        // can produce one.
        link.setChinese(false);
    }
    // The BMC number 100000000 is 05F5E100 in hex, which is the field the expected lines carry.
    static LinkSettings tcp(quint16 port, LinkSettings::NetworkMode mode, const QString &password = {}) {
        LinkSettings s;
        s.transport = LinkSettings::Transport::Tcp;
        s.networkMode = mode;
        s.address = QStringLiteral("127.0.0.1");
        s.port = port;
        s.password = password;
        s.bmcNumber = QStringLiteral("100000000");
        return s;
    }
    bool anySent(const QString &prefix) const {
        return std::any_of(sent.begin(), sent.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    bool anyReceived(const QString &prefix) const {
        return std::any_of(received.begin(), received.end(),
                           [&](const QString &l) { return l.startsWith(prefix); });
    }

    // The link gets this path, and the serial refusal test names a device in the same directory
    // that is not there.
    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcpTransport;
    // Members are built in declaration order, and the link takes the state, both transports and
    // the path. Moving it above them would hand it objects that do not exist yet.
    comm::Link link{state, nullptr, {&serial, &tcpTransport}, ports.path()};
    QList<LinkPhase> phases;
    QStringList reasons;
    QStringList sent;
    QStringList received;
    QString bmc;
    int stops = 0;
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    // Every parameter of the BMC, read as data from the simulator: each
    // answers with a value, and nothing is left waiting or refused.
    void readsEveryParameter() {
        // Port 0 leaves the choice of a free port open, so parallel runs do not collide;
        // `sim.port()` gives the one chosen.
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        Session s;
        std::vector<const char *> keys;
        for (const core::ParamEntry &e : core::paramCatalogue())
            if (e.scope == core::ParamScope::Bmc && e.readable())
                keys.push_back(e.key);
        // Guards the loop below: with an empty or badly filtered list it would check nothing and
        // still pass.
        QVERIFY(keys.size() > 50);
        session::Parameters set(s.link, keys);
        s.link.setSettings(Session::tcp(port, LinkSettings::NetworkMode::Direct));
        s.link.toggleLink();
        // On a timeout the message shows the reasons collected so far, joined by a bar.
        QTRY_VERIFY2_WITH_TIMEOUT(s.link.isLinkRunning(), qPrintable(s.reasons.join(u'|')), 5000);
        QStringList unanswered;
        for (const char *key : keys) {
            // One parameter at a time: the next read starts only when this one has left Waiting. A
            // timeout ends the test at that key, while an empty or refused answer is only noted.
            session::Parameter &p = set.at(key);
            p.read();
            QTRY_VERIFY_WITH_TIMEOUT(p.status() != session::ParamStatus::Waiting, 3000);
            // Leaving Waiting is not enough: the read may have been refused, or have ended without
            // a value. Collecting the keys lets one run name all of them.
            if (p.value().kind == session::ParamValue::Kind::None ||
                p.status() == session::ParamStatus::Refused)
                unanswered << QString::fromLatin1(key);
        }
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(u' ')));
    }

    // Start, the poll's BIC count, a parameter read through its decoder, Stop.
    void runsAgainstTheSimulator_data() {
        QTest::addColumn<QString>("simMode");
        // The mode travels as an int and is cast back to the enum when the settings are made.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");
        // The expected poll request differs by mode only in its type field: 6 when direct, S6
        // through the relay.
        QTest::addColumn<QString>("countRequest");
        QTest::newRow("direct") << QStringLiteral("direct") << int(LinkSettings::NetworkMode::Direct)
                                << QString() << QStringLiteral("T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,");
        QTest::newRow("relay, logged in")
            << QStringLiteral("relay") << int(LinkSettings::NetworkMode::Remote) << QStringLiteral("888888")
            << QStringLiteral("T,05F5E100,S6,09A00100,FFFFFFFF,FFFFFFFF,");
    }
    void runsAgainstTheSimulator() {
        QFETCH(QString, simMode);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, countRequest);
        // The simulator is given the password in both rows, but only the relay row puts one in the
        // settings. Three BICs are what the count reply must show later.
        test::SimProcess sim({QStringLiteral("--mode"), simMode, QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("888888"),
                              QStringLiteral("--bics"), QStringLiteral("3")});
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        Session s;
        QStringList counts;
        // Handlers are attached by reply identifier and before the start, so the first answer to
        // the poll is not missed.
        s.link.attach("09A10101", [&](const std::string &, const std::string &d1, const std::string &) {
            counts << QString::fromStdString(d1);
        });
        QStringList replies;
        s.link.attach("09A10175", [&](const std::string &id, const std::string &d1, const std::string &d2) {
            replies << QString::fromStdString(id + "," + d1 + "," + d2);
        });
        LinkSettings settings = Session::tcp(port, LinkSettings::NetworkMode(mode), password);
        settings.bmcNumber = QStringLiteral("0100000000"); // a start writes it as the number it is
        s.link.setSettings(settings);
        s.link.toggleLink();
        // The toggle returns while the connection is still being made; Running comes only once the
        // wait below lets events through.
        QCOMPARE(s.link.phase(), LinkPhase::Connecting);
        QTRY_VERIFY_WITH_TIMEOUT(s.link.isLinkRunning(), 5000);
        // The whole list is compared, so a repeated or extra phase change fails too.
        QCOMPARE(s.phases, (QList<LinkPhase>{LinkPhase::Connecting, LinkPhase::Running}));
        QVERIFY(s.link.pollTimer()->isActive());

        // The test never asks for the count itself, so an answer here shows that the running link
        // polls.
        QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty(), 5000);
        // The first byte of the data word is the count: 03 for `--bics 3`.
        QVERIFY(counts[0].startsWith(QStringLiteral("03")));
        QVERIFY(s.anySent(countRequest));
        QVERIFY(s.anyReceived(QStringLiteral("T,05F5E100,7,09A10101,03")));
        // The settings held 0100000000, so this also shows that the leading zero is gone from the
        // announced number.
        QCOMPARE(s.bmc, QStringLiteral("100000000"));
        QCOMPARE(s.link.bmcField(), std::string("05F5E100"));
        // Only a lower bound, since polling goes on and the exact count depends on timing.
        QVERIFY(s.link.rxCount() >= 1);
        // Running does not wait for the login, so the relay row waits for it separately.
        if (!password.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(s.link.isLoggedIn(), 5000);

        // The request goes out under 09A00174 and its answer comes back under 09A10175, where the
        // second handler listens.
        s.link.sendCanRequest("09A00174", "FFFFFFFF", "FFFFFFFF");
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 5000);
        QVERIFY2(replies[0].startsWith(QStringLiteral("09A10175,")), qPrintable(replies[0]));
        // Three words of 8 digits and the two commas the handler puts between them: 8 + 1 + 8 + 1
        // + 8 = 26.
        QCOMPARE(replies[0].size(), 26);

        // The same call now stops the link. Idle is checked without a wait, so the stop must be
        // complete when the call returns.
        s.link.toggleLink();
        QCOMPARE(s.link.phase(), LinkPhase::Idle);
        // An empty reason marks a stop that was asked for; a start that fails leaves a text here.
        QCOMPARE(s.reasons.last(), QString());
        QCOMPARE(s.stops, 1);
        QVERIFY(!s.link.pollTimer()->isActive());
        QVERIFY(!s.link.isLoggedIn());
        // Idle: a request is refused, not sent.
        const qsizetype before = s.sent.size();
        s.link.sendCanRequest("09A00174", "FFFFFFFF", "FFFFFFFF");
        // No events run between the two readings, so a late timer cannot blur the comparison.
        QCOMPARE(s.sent.size(), before);
    }

    // Starts that cannot open end idle, with the reason.
    void refusedStartsEndIdleWithAReason_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QString>("bmc");
        // Tells a start that gets as far as opening a transport from one turned down before that.
        // The expected phases, the refusal signal and the error flag all follow from it.
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");
        QTest::newRow("connection refused") << false << QStringLiteral("100000000") << true
                                            << QStringLiteral("Failed to connect to the remote server");
        QTest::newRow("no such serial device")
            << true << QStringLiteral("100000000") << true << QStringLiteral("Failed to open serial port");
        QTest::newRow("BMC number too short") << false << QStringLiteral("12345678") << false
                                              << QStringLiteral("Please enter the correct BMC number!");
        // Read as a floating-point number, 1e8 would be the valid 100000000, so this row shows
        // that such notation is not taken.
        QTest::newRow("BMC number not a number") << false << QStringLiteral("1e8") << false
                                                 << QStringLiteral("Please enter the correct BMC number!");
    }
    // A number that comes with the settings (typed, or loaded at the start of
    // the tool) is announced as a reply's is, once; an unchanged one is not.
    void bmcNumberAnnouncedOnceKnown() {
        Session s;
        QStringList seen;
        QObject::connect(&s.link, &comm::Link::bmcNumberChanged, &s.link,
                         [&seen](const QString &n) { seen << n; });
        // The link is never started here, so the port is not used.
        LinkSettings settings = Session::tcp(1, LinkSettings::NetworkMode::Direct);
        settings.bmcNumber = QStringLiteral("100000007");
        s.link.setSettings(settings);
        s.link.setSettings(settings);
        // Other settings change while the number stays, which must not announce it again.
        settings.address = QStringLiteral("elsewhere");
        s.link.setSettings(settings);
        settings.bmcNumber = QStringLiteral("100000008");
        s.link.setSettings(settings);
        // Four calls, two signals: the repeat and the change of address add nothing.
        QCOMPARE(seen, (QStringList{QStringLiteral("100000007"), QStringLiteral("100000008")}));
        QCOMPARE(s.link.settings().bmcNumber, QStringLiteral("100000008"));
    }

    void refusedStartsEndIdleWithAReason() {
        QFETCH(bool, serial);
        QFETCH(QString, bmc);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        quint16 closedPort = 0;
        {
            // Listening makes the system assign a free port. The server is gone at the closing
            // brace, so the later connection finds nobody there and is refused.
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost));
            closedPort = server.serverPort();
        }
        Session s;
        QString refusal;
        QObject::connect(&s.link, &comm::Link::startRefused, &s.link,
                         [&](const QString &, const QString &text) { refusal = text; });
        LinkSettings settings = Session::tcp(closedPort, LinkSettings::NetworkMode::Direct);
        settings.bmcNumber = bmc;
        if (serial) {
            settings.transport = LinkSettings::Transport::Serial;
            // The directory was made for this test and is empty of such a name, so the open must
            // fail on any machine.
            settings.serialDevice = s.ports.filePath(QStringLiteral("missing-tty"));
        }
        s.link.setSettings(settings);
        s.link.toggleLink();
        // The list is empty until the first change, hence the check before `last()`.
        QTRY_VERIFY_WITH_TIMEOUT(!s.phases.isEmpty() && s.phases.last() == LinkPhase::Idle, 8000);
        // A failed open gives Connecting, then Idle; a bad number gives a single Idle without
        // Connecting.
        QCOMPARE(s.phases.size(), opens ? 2 : 1);
        QCOMPARE(s.phases.first(), opens ? LinkPhase::Connecting : LinkPhase::Idle);
        // Only the beginning is compared, which leaves room for details after it.
        QVERIFY2(s.reasons.last().startsWith(reason), qPrintable(s.reasons.last()));
        // `startRefused` speaks only for starts turned down before opening, and the error flag is
        // set only for those that failed while opening.
        QCOMPARE(refusal.isEmpty(), opens);
        QCOMPARE(s.state.errorFlag, opens);
        QVERIFY(!s.link.pollTimer()->isActive());
        QVERIFY(s.sent.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
