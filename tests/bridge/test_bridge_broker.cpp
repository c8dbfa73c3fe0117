// bms-bridge against Debian's mosquitto on a free loopback port and several
// simulators: what a subscriber sees.
#include "session/event_store.h"
#include "support/sim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace {

quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Waits (handling events) until done() holds.
template <class F> bool waitUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

class Broker {
public:
    // users: "name:password" lines; none: anonymous.
    Broker(const QString &dir, const QStringList &users = {}) : dir_(dir), port_(freePort()) {
        // Run as root, mosquitto becomes another user unless told to stay: it must read our files.
        QString conf = QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser %2\n")
                           .arg(port_)
                           .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        if (users.isEmpty()) {
            conf += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString file = dir + QStringLiteral("/passwd");
            for (const QString &u : users) {
                QStringList args{QStringLiteral("-b"), file, u.section(u':', 0, 0), u.section(u':', 1)};
                if (!QFile::exists(file))
                    args.prepend(QStringLiteral("-c"));
                QProcess passwd;
                passwd.setProcessChannelMode(QProcess::ForwardedChannels);
                passwd.start(QStringLiteral("mosquitto_passwd"), args);
                passwd.waitForFinished();
            }
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(file);
        }
        QFile f(dir + QStringLiteral("/mosquitto.conf"));
        f.open(QIODevice::WriteOnly);
        f.write(conf.toUtf8());
        f.close();
        start();
    }
    ~Broker() { stop(); }
    void start() {
        proc_.setProgram(QStringLiteral("mosquitto"));
        proc_.setArguments({QStringLiteral("-c"), dir_ + QStringLiteral("/mosquitto.conf")});
        proc_.start();
        QTcpSocket probe;
        waitUntil(
            [&] {
                probe.abort();
                probe.connectToHost(QHostAddress::LocalHost, port_);
                return probe.waitForConnected(100);
            },
            5000);
    }
    void stop() {
        proc_.terminate();
        proc_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QString dir_;
    quint16 port_;
    QProcess proc_;
};

struct Message {
    bool retained;
    QString topic;
    QByteArray payload;
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

// mosquitto_sub printing "RETAINED TOPIC PAYLOAD" lines.
class Subscriber {
public:
    Subscriber(quint16 port, const QStringList &topics) {
        QStringList args{QStringLiteral("-h"),  QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(port), QStringLiteral("-q"),        QStringLiteral("1"),
                         QStringLiteral("-F"),  QStringLiteral("%r %t %p")};
        for (const QString &t : topics)
            args << QStringLiteral("-t") << t;
        proc_.start(QStringLiteral("mosquitto_sub"), args);
        proc_.waitForStarted();
        QTest::qWait(300); // subscribed before anything is published
    }
    ~Subscriber() {
        proc_.kill();
        proc_.waitForFinished();
    }
    const std::vector<Message> &messages() {
        buf_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buf_.indexOf('\n')) >= 0) {
            const QByteArray line = buf_.left(nl);
            buf_.remove(0, nl + 1);
            const qsizetype a = line.indexOf(' ');
            const qsizetype b = line.indexOf(' ', a + 1);
            messages_.push_back({line.left(a) == "1", QString::fromUtf8(line.mid(a + 1, b - a - 1)),
                                 b < 0 ? QByteArray() : line.mid(b + 1)});
        }
        return messages_;
    }
    std::vector<Message> on(const QString &topic) {
        std::vector<Message> out;
        for (const Message &m : messages())
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }

private:
    QProcess proc_;
    QByteArray buf_;
    std::vector<Message> messages_;
};

class BridgeProcess {
public:
    BridgeProcess(const QString &dir, const QJsonObject &config) {
        QFile f(dir + QStringLiteral("/bridge.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(config).toJson());
        f.close();
        proc_.start(qEnvironmentVariable("BMS_BRIDGE"),
                    {QStringLiteral("--config"), f.fileName(), QStringLiteral("--state"),
                     dir + QStringLiteral("/state")});
        proc_.waitForStarted();
    }
    ~BridgeProcess() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000))
            proc_.kill();
        proc_.waitForFinished();
    }
    QString errors() {
        err_ += QString::fromUtf8(proc_.readAllStandardError());
        return err_;
    }
    QProcess &process() { return proc_; }

private:
    QProcess proc_;
    QString err_;
};

QJsonObject config(quint16 broker, const QJsonArray &packs, QJsonObject more = {}) {
    more.insert(QStringLiteral("version"), 1);
    QJsonObject b = more.value(QStringLiteral("broker")).toObject();
    b.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    b.insert(QStringLiteral("port"), broker);
    b.insert(QStringLiteral("keepalive"), 5);
    more.insert(QStringLiteral("broker"), b);
    more.insert(QStringLiteral("packs"), packs);
    return more;
}

QJsonObject tcpPack(const QString &name, quint16 port) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("tcp"), QStringLiteral("127.0.0.1:%1").arg(port)}};
}

// The seq numbers of a pack's messages, duplicates removed, have no gap.
QString gapIn(const std::vector<Message> &messages) {
    std::set<qint64> seqs;
    for (const Message &m : messages)
        if (m.json().contains(QStringLiteral("seq")))
            seqs.insert(m.json().value(QStringLiteral("seq")).toInteger());
    qint64 before = -1;
    for (qint64 s : seqs) {
        if (before >= 0 && s != before + 1)
            return QStringLiteral("seq %1 follows %2").arg(s).arg(before);
        before = s;
    }
    return seqs.size() < 2 ? QStringLiteral("fewer than two messages") : QString();
}

std::vector<Message> under(Subscriber &sub, const QString &prefix) {
    std::vector<Message> out;
    for (const Message &m : sub.messages())
        if (m.topic.startsWith(prefix))
            out.push_back(m);
    return out;
}

// The bridge's history, read back once it stopped.
std::vector<session::Event> history(const QString &dir) {
    session::EventStore store(dir + QStringLiteral("/state/events.sqlite"));
    if (!store.open())
        return {};
    session::EventQuery all;
    all.withReplay = true;
    return store.query(all);
}

void stopBridge(QProcess &p) {
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

} // namespace

class TestBridgeBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")})
                .isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty())
            QSKIP("mosquitto is not installed (scripts/install-deps.sh)");
    }

    // Several packs: discovery retained, every running-information set with
    // its seq, the pack's values as numbers; then the broker goes away and
    // comes back, and what waited arrives in order without a gap.
    void packsDiscoveryAndQueue() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess simA({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                               QStringLiteral("0")});
        test::SimProcess simB({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--bics"), QStringLiteral("3")});
        QJsonObject b = tcpPack(QStringLiteral("b"), simB.port());
        b.insert(QStringLiteral("sweep"), true);
        auto sub = std::make_unique<Subscriber>(broker.port(), QStringList{QStringLiteral("bms/#")});
        BridgeProcess bridge(dir.path(),
                             config(broker.port(), {tcpPack(QStringLiteral("a"), simA.port()), b}));

        QVERIFY2(waitUntil(
                     [&] {
                         return sub->on(QStringLiteral("bms/a/pack")).size() >= 3 &&
                                sub->on(QStringLiteral("bms/b/pack")).size() >= 3 &&
                                sub->on(QStringLiteral("bms/b/bic/3")).size() >= 1;
                     },
                     20000),
                 qPrintable(bridge.errors()));
        const QJsonObject pack = sub->on(QStringLiteral("bms/a/pack")).back().json();
        for (const char *key : {"pack_voltage_v", "current_a", "soc_percent", "cell_spread_mv", "seq"})
            QVERIFY2(pack.value(QLatin1String(key)).isDouble(), key);
        const QJsonObject board = sub->on(QStringLiteral("bms/b/bic/3")).back().json();
        QCOMPARE(board.value(QStringLiteral("cells_mv")).toArray().size(), 16);
        QCOMPARE(board.value(QStringLiteral("temperatures_c")).toArray().size(), 8);

        // Discovery and status, as a newcomer sees them: retained.
        {
            Subscriber late(broker.port(),
                            {QStringLiteral("homeassistant/#"), QStringLiteral("bms/+/status")});
            QVERIFY(waitUntil([&] { return late.messages().size() >= 2 * 26 + 2; }, 5000));
            QSet<QString> nodes;
            for (const Message &m : late.messages()) {
                QVERIFY2(m.retained, qPrintable(m.topic));
                if (m.topic.startsWith(QStringLiteral("homeassistant/")))
                    nodes.insert(m.topic.section(u'/', 2, 2));
            }
            QCOMPARE(nodes, (QSet<QString>{QStringLiteral("bms_bridge_a"), QStringLiteral("bms_bridge_b")}));
            QCOMPARE(late.on(QStringLiteral("bms/a/status")).back().json().value(QStringLiteral("state")),
                     QStringLiteral("online"));
        }

        // Away for a few seconds: the bridge queues, then sends in order.
        broker.stop();
        sub.reset();
        QTest::qWait(3000);
        broker.start();
        Subscriber after(broker.port(), {QStringLiteral("bms/#")});
        QVERIFY(waitUntil([&] { return after.on(QStringLiteral("bms/a/pack")).size() >= 6; }, 30000));
        QVERIFY(bridge.errors().contains(QStringLiteral("broker 127.0.0.1:%1").arg(broker.port())));
        // The first seq after the return follows the last one before, across both subscribers.
        std::vector<Message> all = under(after, QStringLiteral("bms/a/"));
        QVERIFY2(gapIn(all).isEmpty(), qPrintable(gapIn(all)));
    }

    // A pack that leaves the configuration leaves Home Assistant too: the
    // bridge remembers in its state folder what it announced.
    void discoveryRemovedWithPack() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        const auto retainedNodes = [&] {
            Subscriber late(broker.port(), {QStringLiteral("homeassistant/#")});
            QTest::qWait(1000);
            QMap<QString, int> nodes;
            for (const Message &m : late.messages())
                if (m.retained && !m.payload.isEmpty())
                    ++nodes[m.topic.section(u'/', 2, 2)];
            return nodes;
        };
        {
            BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), 1),
                                                                    tcpPack(QStringLiteral("b"), 1)}));
            QTest::qWait(1500);
            const QMap<QString, int> both = retainedNodes();
            QCOMPARE(both.value(QStringLiteral("bms_bridge_a")), 26);
            QCOMPARE(both.value(QStringLiteral("bms_bridge_b")), 26);
        }
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), 1)}));
        QTest::qWait(1500);
        const QMap<QString, int> left = retainedNodes();
        QCOMPARE(left.keys(), QStringList{QStringLiteral("bms_bridge_a")});
    }

    // Stopped by a signal, the bridge says each pack offline itself.
    void offlineOnStop() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        Subscriber sub(broker.port(), {QStringLiteral("bms/a/status")});
        auto bridge = std::make_unique<BridgeProcess>(
            dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), sim.port())}));
        QVERIFY(waitUntil(
            [&] {
                return !sub.messages().empty() && sub.messages().back().json().value(
                                                      QStringLiteral("state")) == QStringLiteral("online");
            },
            10000));
        bridge->process().terminate();
        QVERIFY(bridge->process().waitForFinished(5000));
        QCOMPARE(bridge->process().exitCode(), 0);
        QVERIFY(waitUntil(
            [&] {
                return sub.messages().back().json().value(QStringLiteral("state")) ==
                       QStringLiteral("offline");
            },
            5000));
        QVERIFY(sub.messages().back().json().contains(QStringLiteral("seq")));
    }

    // What the queue bound dropped while the broker was away is counted and published.
    void droppedCounted() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), sim.port())},
                                                {{QStringLiteral("queue"),
                                                  QJsonObject{{QStringLiteral("max_messages"), 1}}}}));
        {
            Subscriber sub(broker.port(), {QStringLiteral("bms/a/pack")});
            QVERIFY(waitUntil([&] { return !sub.messages().empty(); }, 10000));
        }
        broker.stop();
        QTest::qWait(3500); // three sets or more, for a queue of one
        broker.start();
        Subscriber sub(broker.port(), {QStringLiteral("bms/bridge/dropped")});
        QVERIFY2(waitUntil(
                     [&] {
                         return !sub.messages().empty() &&
                                sub.messages().back().json().value(QStringLiteral("dropped")).toInteger() >=
                                    2;
                     },
                     20000),
                 qPrintable(bridge.errors()));
    }

    void lastWillOnKilledBridge() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        Subscriber sub(broker.port(), {QStringLiteral("bms/+/status")});
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), sim.port())}));
        const auto last = [&] {
            const auto m = sub.on(QStringLiteral("bms/a/status"));
            return m.empty() ? QString() : m.back().json().value(QStringLiteral("state")).toString();
        };
        QVERIFY(waitUntil([&] { return last() == QStringLiteral("online"); }, 10000));
        bridge.process().kill();
        QVERIFY(waitUntil([&] { return last() == QStringLiteral("offline"); }, 10000));
        // The will: no seq of the bridge's own.
        QVERIFY(!sub.on(QStringLiteral("bms/a/status")).back().json().contains(QStringLiteral("seq")));
    }

    void refusedLogin_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << QStringLiteral("site") << QStringLiteral("wrong")
                                        << QStringLiteral("refused: Connection Refused: not authorised");
        QTest::newRow("no login") << QString() << QString()
                                  << QStringLiteral("refused: Connection Refused: not authorised");
    }
    void refusedLogin() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Broker broker(dir.path(), {QStringLiteral("site:secret")});
        QJsonObject more;
        if (!username.isEmpty()) {
            QFile f(dir.path() + QStringLiteral("/broker-password"));
            f.open(QIODevice::WriteOnly);
            f.write(password.toUtf8() + '\n');
            f.close();
            more.insert(QStringLiteral("broker"),
                        QJsonObject{{QStringLiteral("username"), username},
                                    {QStringLiteral("password_file"), f.fileName()}});
        }
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), 1)}, more));
        QVERIFY2(waitUntil([&] { return bridge.errors().contains(reason); }, 10000),
                 qPrintable(bridge.errors()));
        // Retried on the schedule: said again.
        QVERIFY2(waitUntil([&] { return bridge.errors().count(reason) >= 4; }, 10000),
                 qPrintable(bridge.errors()));
    }

    // Each command answered on cmd/result; an accepted one is also an event,
    // published and kept in the history, a refused one is neither.
    void commands_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("reason"); // empty: no answer at all
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("kind"); // of its event; empty: none
        QTest::newRow("not enabled") << false
                                     << QByteArray("{\"id\": 7, \"command\": \"sweep\", \"on\": true}")
                                     << QString() << false << QString();
        QTest::newRow("sweep") << true << QByteArray("{\"id\": 7, \"command\": \"sweep\", \"on\": true}")
                               << QStringLiteral("sweep on") << true << QStringLiteral("command");
        QTest::newRow("write not allowed")
            << true
            << QByteArray(
                   "{\"id\": 7, \"command\": \"write\", \"key\": \"pack.rated_capacity\", \"value\": 100}")
            << QStringLiteral("pack.rated_capacity is not a key commands.allow_write lists") << false
            << QString();
        QTest::newRow("unknown") << true << QByteArray("{\"id\": 7, \"command\": \"reboot\"}")
                                 << QStringLiteral("unknown command \"reboot\" (read, sweep or write)")
                                 << false << QString();
        QTest::newRow("write allowed") << true
                                       << QByteArray("{\"id\": 7, \"command\": \"write\", \"key\": "
                                                     "\"cell.charge_end_voltage\", \"value\": 3500}")
                                       << QStringLiteral("verified") << true << QStringLiteral("parameter");
        QTest::newRow("read") << true << QByteArray("{\"id\": 7, \"command\": \"read\"}")
                              << QStringLiteral("reading; the profile follows on parameters") << true
                              << QStringLiteral("command");
    }
    void commands() {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, command);
        QFETCH(QString, reason);
        QFETCH(bool, ok);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        Subscriber sub(broker.port(), {QStringLiteral("bms/a/#")});
        BridgeProcess bridge(
            dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), sim.port())},
                               {{QStringLiteral("commands"),
                                 QJsonObject{{QStringLiteral("enabled"), enabled},
                                             {QStringLiteral("allow_write"),
                                              QJsonArray{QStringLiteral("cell.charge_end_voltage")}}}}}));
        QVERIFY(waitUntil([&] { return !sub.on(QStringLiteral("bms/a/pack")).empty(); }, 10000));
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                           QStringLiteral("-t"), QStringLiteral("bms/a/cmd"), QStringLiteral("-m"),
                           QString::fromUtf8(command)});
        const bool answered = waitUntil([&] { return !sub.on(QStringLiteral("bms/a/cmd/result")).empty(); },
                                        reason.isEmpty() ? 2000 : 10000);
        QCOMPARE(answered, !reason.isEmpty());
        if (!answered)
            return;
        const QJsonObject r = sub.on(QStringLiteral("bms/a/cmd/result")).front().json();
        QCOMPARE(r.value(QStringLiteral("id")).toInt(), 7);
        QVERIFY2(r.value(QStringLiteral("ok")).toBool() == ok,
                 r.value(QStringLiteral("reason")).toString().toUtf8());
        QCOMPARE(r.value(QStringLiteral("reason")).toString(), reason);

        const QSet<QString> commandKinds{QStringLiteral("command"), QStringLiteral("parameter")};
        const auto published = [&] {
            std::vector<QJsonObject> out;
            for (const Message &m : sub.on(QStringLiteral("bms/a/events")))
                if (commandKinds.contains(m.json().value(QStringLiteral("kind")).toString()))
                    out.push_back(m.json());
            return out;
        };
        waitUntil([&] { return !published().empty(); }, kind.isEmpty() ? 500 : 5000);
        QCOMPARE(published().size(), std::size_t(kind.isEmpty() ? 0 : 1));
        stopBridge(bridge.process());
        std::vector<session::Event> kept;
        for (const session::Event &e : history(dir.path()))
            if (commandKinds.contains(e.kind))
                kept.push_back(e);
        QCOMPARE(kept.size(), std::size_t(kind.isEmpty() ? 0 : 1));
        if (kind.isEmpty())
            return;
        const QJsonObject event = published().front();
        QCOMPARE(event.value(QStringLiteral("kind")).toString(), kind);
        QVERIFY(event.value(QStringLiteral("seq")).isDouble());
        QCOMPARE(
            event.value(QStringLiteral("detail"))[QStringLiteral("command")][QStringLiteral("id")].toInt(),
            7);
        QCOMPARE(kept.front().kind, kind);
        QCOMPARE(kept.front().source, QStringLiteral("bridge"));
        QCOMPARE(kept.front().pack, QStringLiteral("a"));
        QCOMPARE(kept.front().what, event.value(QStringLiteral("what")).toString());
    }

    // What happens to each pack is an event of that pack: published on its
    // own events topic (a fault with its freeze frame) and kept in the
    // bridge's history, the link going down at the stop included.
    void eventsOfEachPack() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess faulty({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                                 QStringLiteral("0"), QStringLiteral("--faults"), QStringLiteral("01")});
        test::SimProcess sound({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                                QStringLiteral("0")});
        Subscriber sub(broker.port(), {QStringLiteral("bms/+/events")});
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), faulty.port()),
                                                                tcpPack(QStringLiteral("b"), sound.port())}));
        const auto kinds = [&](const QString &pack) {
            QStringList out;
            for (const Message &m : sub.on(QStringLiteral("bms/%1/events").arg(pack)))
                out << m.json().value(QStringLiteral("kind")).toString();
            return out;
        };
        QVERIFY2(
            waitUntil([&] { return kinds(QStringLiteral("a")).contains(QStringLiteral("fault-on")); }, 10000),
            qPrintable(bridge.errors()));
        QVERIFY(
            waitUntil([&] { return kinds(QStringLiteral("b")).contains(QStringLiteral("link-up")); }, 5000));
        QTest::qWait(1500);
        QCOMPARE(kinds(QStringLiteral("a")),
                 (QStringList{QStringLiteral("link-up"), QStringLiteral("fault-on")}));
        QCOMPARE(kinds(QStringLiteral("b")), QStringList{QStringLiteral("link-up")});
        const QJsonObject fault = sub.on(QStringLiteral("bms/a/events")).back().json();
        for (const char *key : {"time", "bmc_number", "what", "what_chinese", "value"})
            QVERIFY2(!fault.value(QLatin1String(key)).toString().isEmpty(), key);
        QVERIFY(fault.value(QStringLiteral("seq")).isDouble());
        QCOMPARE(fault.value(QStringLiteral("source")).toString(), QStringLiteral("bridge"));
        QVERIFY(fault.value(QStringLiteral("detail"))[QStringLiteral("runningInformation")].isObject());

        stopBridge(bridge.process());
        QVERIFY(waitUntil([&] { return kinds(QStringLiteral("b")).size() == 2; }, 5000));
        QCOMPARE(kinds(QStringLiteral("b")).back(), QStringLiteral("link-down"));
        QMap<QString, QStringList> kept;
        for (const session::Event &e : history(dir.path())) {
            QCOMPARE(e.source, QStringLiteral("bridge"));
            kept[e.pack] << e.kind;
        }
        QCOMPARE(kept.value(QStringLiteral("a")),
                 (QStringList{QStringLiteral("link-up"), QStringLiteral("fault-on"),
                              QStringLiteral("link-down")}));
        QCOMPARE(kept.value(QStringLiteral("b")),
                 (QStringList{QStringLiteral("link-up"), QStringLiteral("link-down")}));
    }

    // Nothing starts from a file with a mistake; the mistake is named by its path.
    void configurationRefused() {
        QTemporaryDir dir;
        QFile f(dir.path() + QStringLiteral("/bad.json"));
        f.open(QIODevice::WriteOnly);
        f.write("{\"version\": 1, \"packs\": [{\"name\": \"a\", \"tcp\": \"nowhere\"}]}");
        f.close();
        QProcess p;
        p.start(qEnvironmentVariable("BMS_BRIDGE"), {QStringLiteral("--config"), f.fileName()});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(p.readAllStandardError().contains("packs[0].tcp: not HOST:PORT"), "no path named");
    }
};

QTEST_GUILESS_MAIN(TestBridgeBroker)
#include "test_bridge_broker.moc"
