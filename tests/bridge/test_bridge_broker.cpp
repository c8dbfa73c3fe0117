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

// Listening on port 0 makes the system pick an unused port. The socket closes when the function
// returns, which is what lets the caller's program bind that number.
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
        // Waiting in this way keeps the event loop running, so output of the child processes can
        // be read between two checks.
        QTest::qWait(20);
    }
    // One last check after the time is up, so a condition that came true during the final pause
    // still counts.
    return done();
}

// Runs one mosquitto from a configuration file written in the constructor. Port and file stay the
// same for the life of the object, so stop() followed by start() looks to the clients like a
// broker that went away and came back at the same address.
class Broker {
public:
    // users: "name:password" lines; none: anonymous. persistent: sessions and
    // queued messages kept across a restart. extra: more configuration (a
    // second listener).
    Broker(const QString &dir, const QStringList &users = {}, bool persistent = false,
           const QString &extra = {})
        : dir_(dir), port_(freePort()) {
        // Run as root, mosquitto becomes another user unless told to stay: it must read our files.
        QString conf =
            QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        // With persistence the broker writes its state into the test's folder. The raised limit
        // matters for a subscriber that is away: if the broker itself dropped queued messages,
        // they would look like gaps caused by the bridge.
        conf += persistent ? QStringLiteral("persistence true\npersistence_location %1/\nmax_queued_messages "
                                            "1000000\n")
                                 .arg(dir)
                           : QStringLiteral("persistence false\n");
        conf += QStringLiteral("listener %1 127.0.0.1\n").arg(port_);
        if (users.isEmpty()) {
            conf += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString file = dir + QStringLiteral("/passwd");
            for (const QString &u : users) {
                // Splits at the first colon, so a password may contain colons itself: "site:a:b"
                // is the user "site" with the password "a:b".
                QStringList args{QStringLiteral("-b"), file, u.section(u':', 0, 0), u.section(u':', 1)};
                // The -c option creates the file anew and would wipe the users entered before, so
                // it is given for the first user only.
                if (!QFile::exists(file))
                    args.prepend(QStringLiteral("-c"));
                QProcess passwd;
                passwd.setProcessChannelMode(QProcess::ForwardedChannels);
                passwd.start(QStringLiteral("mosquitto_passwd"), args);
                passwd.waitForFinished();
            }
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(file);
        }
        // Goes last because mosquitto applies listener options such as the certificate files to
        // the listener named before them. Put earlier, they would not belong to the listener that
        // extra opens.
        conf += extra;
        QFile f(dir + QStringLiteral("/mosquitto.conf"));
        f.open(QIODevice::WriteOnly);
        f.write(conf.toUtf8());
        f.close();
        start();
    }
    ~Broker() { stop(); }
    // Returns once a TCP connection succeeds or after five seconds. The constructor ends with this
    // call, so a subscriber or a bridge made afterwards finds a broker that already listens.
    void start() {
        proc_.setProgram(QStringLiteral("mosquitto"));
        proc_.setArguments({QStringLiteral("-c"), dir_ + QStringLiteral("/mosquitto.conf")});
        proc_.start();
        QTcpSocket probe;
        waitUntil(
            [&] {
                // Drops the previous attempt: a socket that is still connecting cannot begin a new
                // connection.
                probe.abort();
                probe.connectToHost(QHostAddress::LocalHost, port_);
                return probe.waitForConnected(100);
            },
            5000);
    }
    // Asks for a regular end, at which a mosquitto with persistence saves its sessions and queued
    // messages. Killing it could lose what brokerAwayForAMinute() expects to find after the
    // restart.
    void stop() {
        proc_.terminate();
        proc_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QString dir_;
    quint16 port_;
    test::ChildProcess proc_;
};

struct Message {
    bool retained;
    QString topic;
    QByteArray payload;
    // A payload that is not a JSON object gives an empty object, so a lookup in it yields an
    // undefined value and the comparison fails instead of the test crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

// mosquitto_sub printing "RETAINED TOPIC PAYLOAD" lines. With a client id,
// a persistent session: what comes while it (or the broker) is away waits.
class Subscriber {
public:
    // Asks for QoS 1, so that messages are acknowledged and can be kept for a session that is
    // away. A message may then arrive twice, which gapIn() and missingIn() allow for by removing
    // duplicates.
    Subscriber(quint16 port, const QStringList &topics, const QString &persistentId = {}) {
        QStringList args{QStringLiteral("-h"),  QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(port), QStringLiteral("-q"),        QStringLiteral("1"),
                         QStringLiteral("-F"),  QStringLiteral("%r %t %p")};
        // The -c option keeps the session when the client disconnects. mosquitto_sub accepts it
        // only with a fixed client id, because the broker finds the session again by that id.
        if (!persistentId.isEmpty())
            args << QStringLiteral("-c") << QStringLiteral("-i") << persistentId;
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
    // Reads what has arrived since the last call and returns everything since the start. Output
    // can stop in the middle of a line, so the rest stays in buf_ until its newline comes.
    const std::vector<Message> &messages() {
        buf_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buf_.indexOf('\n')) >= 0) {
            const QByteArray line = buf_.left(nl);
            buf_.remove(0, nl + 1);
            // Only the first two blanks separate fields, because the payload has blanks of its
            // own. "1 bms/a/status {...}" gives a retained message, the topic bms/a/status and the
            // rest as payload.
            const qsizetype a = line.indexOf(' ');
            const qsizetype b = line.indexOf(' ', a + 1);
            messages_.push_back({line.left(a) == "1", QString::fromUtf8(line.mid(a + 1, b - a - 1)),
                                 b < 0 ? QByteArray() : line.mid(b + 1)});
        }
        return messages_;
    }
    // Picks out the messages of one exact topic, in the order they arrived. The result can be
    // empty, so callers that take front() or back() first wait for a message or test for none.
    std::vector<Message> on(const QString &topic) {
        std::vector<Message> out;
        for (const Message &m : messages())
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }

private:
    test::ChildProcess proc_;
    QByteArray buf_;
    std::vector<Message> messages_;
};

// One run of the bridge under test, whose program is named by the environment variable BMS_BRIDGE.
// Configuration and state folder both lie in the given directory: two bridges running at once need
// two directories, while a second run in the same one finds the state of the first.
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
        // Gives the bridge five seconds for its regular end and then kills it, so that a hanging
        // bridge cannot outlive its test.
        if (!proc_.waitForFinished(5000))
            proc_.kill();
        proc_.waitForFinished();
    }
    // Collects the error output since the start, not just the new part. Tests rely on this when
    // they count how often a reason was repeated.
    QString errors() {
        err_ += QString::fromUtf8(proc_.readAllStandardError());
        return err_;
    }
    QProcess &process() { return proc_; }

private:
    test::ChildProcess proc_;
    QString err_;
};

// Builds a complete configuration around the extras in more. A broker object given there is kept
// and extended, so client_id or a login survive, but host, port and keepalive are overwritten. A
// different port has to be put in afterwards, as tlsCaFile() does.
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

// Tests that look just at the broker side pass port 1, with no simulator behind it.
QJsonObject tcpPack(const QString &name, quint16 port) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("tcp"), QStringLiteral("127.0.0.1:%1").arg(port)}};
}

// The seq numbers of a pack's messages, duplicates removed, have no gap.
QString gapIn(const std::vector<Message> &messages) {
    // The set sorts the numbers and removes repeats. From 4, 5, 5, 7 the result is "seq 7 follows
    // 5". Messages without a seq, such as the last will, are left out.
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
    // With fewer than two numbers no gap could show, so that case is reported as a failure of its
    // own and does not pass as an unbroken run.
    return seqs.size() < 2 ? QStringLiteral("fewer than two messages") : QString();
}

// How many seq numbers are missing between a pack's first and last.
qint64 missingIn(const std::vector<Message> &messages) {
    std::set<qint64> seqs;
    for (const Message &m : messages)
        if (m.json().contains(QStringLiteral("seq")))
            seqs.insert(m.json().value(QStringLiteral("seq")).toInteger());
    // The size of the whole range less the numbers present: 4, 5 and 8 give 8 - 4 + 1 - 3 = 2
    // missing. Losses before the first or after the last number received do not show in it.
    return seqs.empty() ? 0 : *seqs.rbegin() - *seqs.begin() + 1 - static_cast<qint64>(seqs.size());
}

// Gathers the messages of a whole pack. The seq numbers run across the pack's topics, so a single
// topic taken with on() would show gaps where nothing is lost. The prefix should end in a slash,
// or "bms/a" would also match a pack called "ab".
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
    // A history that cannot be opened gives an empty list, which the callers notice because they
    // compare the number or the kinds of the events.
    if (!store.open())
        return {};
    session::EventQuery all;
    all.withReplay = true;
    return store.query(all);
}

// Stops the bridge before its history is read and demands a regular end with code 0. A failed
// check leaves just this helper: the calling test goes on, but is still counted as failed.
void stopBridge(QProcess &p) {
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

} // namespace

// Data runs from a simulator through the bridge and the broker to a mosquitto_sub, whose output
// the tests examine. The tests create their own folder, broker and simulators and share none of
// them. Order of declaration matters: the folder comes first and so is removed last, and a bridge
// declared after the broker and the subscriber is stopped while both still run. As everything
// happens in other processes, results are awaited with waitUntil() and a time limit.
class TestBridgeBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Looks in /usr/sbin first, since that folder is often not on the PATH of an ordinary
        // user, and then on the PATH. Skipping here skips the tests of the whole class.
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
        // Only pack b sweeps, and only b is asked for its boards below: the simulator was started
        // with three of them, so bic/3 is the last.
        b.insert(QStringLiteral("sweep"), true);
        // Held by a pointer so that it can be ended while the broker is down, in the middle of the
        // test.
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
        // The newest set is examined. A value sent as text would fail isDouble(), even if it
        // looked like a number.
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
            // The limit is 54: 26 discovery messages for each of the two packs and one status for
            // each. It is a minimum, because the pattern bms/+/status also matches the bridge's
            // own status topic.
            QVERIFY(waitUntil([&] { return late.messages().size() >= 2 * 26 + 2; }, 5000));
            QSet<QString> nodes;
            for (const Message &m : late.messages()) {
                // A broker sets the retained flag when it hands a stored message to a new
                // subscriber and normally clears it on live ones. That is why a second, late
                // subscriber is needed here.
                QVERIFY2(m.retained, qPrintable(m.topic));
                // Takes the third part of the topic, counted from 0, which names the node. The
                // many topics of a pack fall together into one entry of the set.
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
        // A fresh subscriber, since the first was ended with the old broker. It begins right after
        // the restart, to be there when the bridge reconnects and sends what it queued.
        Subscriber after(broker.port(), {QStringLiteral("bms/#")});
        QVERIFY(waitUntil([&] { return after.on(QStringLiteral("bms/a/pack")).size() >= 6; }, 30000));
        QVERIFY(bridge.errors().contains(QStringLiteral("broker 127.0.0.1:%1").arg(broker.port())));
        // The first seq after the return follows the last one before, across both subscribers.
        std::vector<Message> all = under(after, QStringLiteral("bms/a/"));
        QVERIFY2(gapIn(all).isEmpty(), qPrintable(gapIn(all)));
    }

    // A broker with persistence away for a minute while two bridges run two
    // packs each, seen by a subscriber with a persistent session: with the
    // default bound nothing is lost (no gap in any pack's seq); with a small
    // one, shared by both packs, the dropped count is exactly what is missing.
    void brokerAwayForAMinute() {
        QTemporaryDir dir;
        // Persistence is needed here because the subscriber's session has to survive the restart
        // as well. Otherwise messages sent before the subscriber reconnects would be lost, and the
        // gaps would not be the bridge's.
        Broker broker(dir.path(), {}, true);
        std::vector<std::unique_ptr<test::SimProcess>> sims;
        QJsonArray large, small;
        // Packs a and b go to the bridge with the default queue, c and d to the one with the small
        // queue. Sweeping adds board messages and so fills the queues faster.
        for (const char *name : {"a", "b", "c", "d"}) {
            sims.push_back(std::make_unique<test::SimProcess>(
                QStringList{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                            QStringLiteral("0")}));
            QJsonObject pack = tcpPack(QLatin1String(name), sims.back()->port());
            pack.insert(QStringLiteral("sweep"), true);
            (name[0] < 'c' ? large : small).append(pack);
        }
        // Subscribes before either bridge starts, so that the session exists when the first
        // message is published. One subscriber covers both topic prefixes.
        Subscriber sub(broker.port(), {QStringLiteral("bms/#"), QStringLiteral("small/#")},
                       QStringLiteral("keeper"));
        // BridgeProcess writes its configuration into the folder, so the folder must exist first.
        // With one shared folder the second bridge would overwrite the configuration of the first
        // and use the same state.
        QDir().mkpath(dir.path() + QStringLiteral("/large"));
        QDir().mkpath(dir.path() + QStringLiteral("/small"));
        // The two client ids must differ: a broker closes an existing connection when another
        // client connects with the same id, and the bridges would keep throwing each other out.
        BridgeProcess bridgeL(
            dir.path() + QStringLiteral("/large"),
            config(broker.port(), large,
                   {{QStringLiteral("broker"), QJsonObject{{QStringLiteral("client_id"), "large"}}}}));
        BridgeProcess bridgeS(
            dir.path() + QStringLiteral("/small"),
            config(broker.port(), small,
                   {{QStringLiteral("broker"), QJsonObject{{QStringLiteral("client_id"), "small"}}},
                    {QStringLiteral("topic_prefix"), QStringLiteral("small")},
                    {QStringLiteral("queue"), QJsonObject{{QStringLiteral("max_messages"), 20}}}}));
        const auto packs = [&](const QString &topic) { return sub.on(topic).size(); };
        QVERIFY2(waitUntil(
                     [&] {
                         return packs(QStringLiteral("bms/a/pack")) >= 3 &&
                                packs(QStringLiteral("bms/b/pack")) >= 3 &&
                                packs(QStringLiteral("small/c/pack")) >= 3 &&
                                packs(QStringLiteral("small/d/pack")) >= 3;
                     },
                     20000),
                 qPrintable(bridgeL.errors() + bridgeS.errors()));

        broker.stop();
        QTest::qWait(60000);
        broker.start();
        // Set two seconds ahead, so that a message with a later time was made after the broker's
        // return and did not come from the queue. The times are compared as text, which works
        // because ISO times of the same format and zone sort in order of time.
        const QString back = QDateTime::currentDateTimeUtc().addSecs(2).toString(Qt::ISODateWithMs);
        // Both bridges are back (the schedule waits up to 30 s) and have sent what waited.
        const auto liveAgain = [&](const QString &topic) {
            // Looks at the newest message of the topic. As the queue is sent in order, a live
            // message at the end means that the queued ones have already been through.
            const auto m = sub.on(topic);
            return !m.empty() && m.back().json().value(QStringLiteral("time")).toString() > back;
        };
        QVERIFY2(waitUntil(
                     [&] {
                         return liveAgain(QStringLiteral("bms/a/pack")) &&
                                liveAgain(QStringLiteral("bms/b/pack")) &&
                                liveAgain(QStringLiteral("small/c/pack")) &&
                                liveAgain(QStringLiteral("small/d/pack"));
                     },
                     60000),
                 qPrintable(bridgeL.errors() + bridgeS.errors()));

        for (const char *prefix : {"bms/a/", "bms/b/"}) {
            const std::vector<Message> all = under(sub, QLatin1String(prefix));
            QVERIFY2(gapIn(all).isEmpty(), qPrintable(QLatin1String(prefix) + gapIn(all)));
        }
        // The last published count, or -1 if there is none. The comparison with 0 below therefore
        // demands a published 0 and does not accept silence.
        const auto dropped = [&](const QString &topic) {
            const auto m = sub.on(topic);
            return m.empty() ? qint64(-1) : m.back().json().value(QStringLiteral("dropped")).toInteger();
        };
        QCOMPARE(dropped(QStringLiteral("bms/bridge/dropped")), qint64(0));
        // Both packs share the queue of one bridge and its single count, so their gaps have to be
        // added up before comparing.
        const auto missing = [&] {
            return missingIn(under(sub, QStringLiteral("small/c/"))) +
                   missingIn(under(sub, QStringLiteral("small/d/")));
        };
        // The count follows within a second of the last drop.
        waitUntil([&] { return dropped(QStringLiteral("small/bridge/dropped")) == missing(); }, 5000);
        // Makes sure that something was in fact dropped. Otherwise 0 on both sides would satisfy
        // the comparison below without testing the count.
        QVERIFY2(missing() > 0, "a minute of two packs fits a bound of 20");
        QCOMPARE(dropped(QStringLiteral("small/bridge/dropped")), missing());
    }

    // A TLS listener with a certificate of a test CA: the bridge connects with
    // that CA, and with any other CA file it says why the handshake failed.
    void tlsCaFile_data() {
        QTest::addColumn<QString>("ca");   // right, other, junk
        QTest::addColumn<QString>("says"); // empty: connects
        QTest::newRow("right CA") << QStringLiteral("right") << QString();
        QTest::newRow("another CA") << QStringLiteral("other") << QStringLiteral("certificate verify failed");
        QTest::newRow("not a certificate")
            << QStringLiteral("junk") << QStringLiteral("TLS: Error: Unable to load CA certificates");
    }
    void tlsCaFile() {
        QFETCH(QString, ca);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // Runs openssl in the test's folder, so the bare file names below refer to files there.
        // True means that it finished in time with exit code 0.
        const auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        // Makes name.key and name.pem, a certificate signed by its own key. -nodes leaves the key
        // without a passphrase, so that no program stops to ask for one. The pair "right" signs
        // the server's certificate further down; "other" is equally well formed but has signed
        // nothing the server shows.
        const auto selfSigned = [&](const QString &name) {
            return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                            name + QStringLiteral(".key"), QStringLiteral("-out"),
                            name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
        };
        QVERIFY(selfSigned(QStringLiteral("right")));
        QVERIFY(selfSigned(QStringLiteral("other")));
        QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                         QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=127.0.0.1")}));
        // The bridge connects to an IP address, and a TLS client looks for that in the
        // subjectAltName. It is passed as an extension file because signing a request does not by
        // default take over extensions from it.
        QFile san(dir.filePath(QStringLiteral("san.cnf")));
        QVERIFY(san.open(QIODevice::WriteOnly));
        san.write("subjectAltName=IP:127.0.0.1\n");
        san.close();
        QVERIFY(
            openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("right.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("right.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("san.cnf")}));
        // A file that exists and can be read but holds no certificate, so the error has to come
        // from loading it and not from a missing file.
        QFile junk(dir.filePath(QStringLiteral("junk.pem")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a certificate\n");
        junk.close();

        // The broker gets two listeners: a plain one for the subscriber, which needs no
        // certificates to watch the status, and a TLS one for the bridge.
        const quint16 tlsPort = freePort();
        Broker broker(dir.path(), {}, false,
                      QStringLiteral("listener %1 127.0.0.1\ncafile %2/right.pem\ncertfile %2/server.pem\n"
                                     "keyfile %2/server.key\n")
                          .arg(tlsPort)
                          .arg(dir.path()));
        Subscriber sub(broker.port(), {QStringLiteral("bms/bridge/status")});
        QJsonObject cfg = config(broker.port(), {tcpPack(QStringLiteral("a"), 1)});
        QJsonObject b = cfg.value(QStringLiteral("broker")).toObject();
        // Replaced after config() has run, because config() writes the plain port into the broker
        // object whatever it was given.
        b.insert(QStringLiteral("port"), tlsPort);
        b.insert(QStringLiteral("tls"),
                 QJsonObject{{QStringLiteral("ca_file"), dir.filePath(ca + QStringLiteral(".pem"))}});
        cfg.insert(QStringLiteral("broker"), b);
        BridgeProcess bridge(dir.path(), cfg);
        // Judges by the newest status. The test for an empty list has to come first, as back()
        // needs an element.
        const auto online = [&] {
            return !sub.messages().empty() &&
                   sub.messages().back().json().value(QStringLiteral("state")) == QStringLiteral("online");
        };
        // An empty reason is the case that has to connect. Besides coming online, the bridge must
        // not have mentioned TLS in its error output.
        if (says.isEmpty()) {
            QVERIFY2(waitUntil(online, 10000), qPrintable(bridge.errors()));
            QVERIFY2(!bridge.errors().contains(QStringLiteral("TLS")), qPrintable(bridge.errors()));
            return;
        }
        const QString line = QStringLiteral("bridge: broker 127.0.0.1:%1: ").arg(tlsPort);
        QVERIFY2(waitUntil([&] { return bridge.errors().contains(line + QStringLiteral("TLS: ")); }, 10000),
                 qPrintable(bridge.errors()));
        QVERIFY2(bridge.errors().contains(says), qPrintable(bridge.errors()));
        // Said again with its reason on the next attempts, not as a bare "TLS error".
        QVERIFY2(waitUntil([&] { return bridge.errors().count(says) >= 3; }, 10000),
                 qPrintable(bridge.errors()));
        // The refused bridge must not have reported itself online at any point up to here, as this
        // looks at what the subscriber has received after several attempts.
        QVERIFY(!online());
    }

    // Every kind of link through one bridge: a relay with its login (the
    // password from a file) and a serial pack on a pseudo-terminal, beside TCP.
    void relayAndSerialPacks() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess relay({QStringLiteral("--mode"), QStringLiteral("relay"), QStringLiteral("--port"),
                                QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("123456")});
        test::SimProcess serial({QStringLiteral("--mode"), QStringLiteral("serial")});
        test::SimProcess direct({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                                 QStringLiteral("0")});
        // The password reaches the bridge as the name of a file and does not stand in the
        // configuration itself.
        const QString password = dir.filePath(QStringLiteral("relay-password"));
        QFile f(password);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file ends with a newline, while the relay was started with the bare 123456, so the
        // login succeeds only if the bridge removes the line end.
        f.write("123456\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // The simulator opens the pseudo-terminal itself and reports its path, which the bridge
        // then uses like a serial device. It has to be known before the configuration is built.
        const QString pty = serial.pty();
        QVERIFY(!pty.isEmpty());
        Subscriber sub(broker.port(), {QStringLiteral("bms/#")});
        BridgeProcess bridge(
            dir.path(),
            config(
                broker.port(),
                {QJsonObject{{QStringLiteral("name"), QStringLiteral("r")},
                             {QStringLiteral("relay"), QStringLiteral("127.0.0.1:%1").arg(relay.port())},
                             {QStringLiteral("bmc"), QStringLiteral("100000004")},
                             {QStringLiteral("password_file"), password}},
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("s")}, {QStringLiteral("serial"), pty}},
                 tcpPack(QStringLiteral("t"), direct.port())}));
        QVERIFY2(waitUntil(
                     [&] {
                         // Done when the slowest of the three has two sets; a pack with fewer ends
                         // the check for this round.
                         for (const char *p : {"r", "s", "t"})
                             if (sub.on(QStringLiteral("bms/%1/pack").arg(QLatin1String(p))).size() < 2)
                                 return false;
                         return true;
                     },
                     20000),
                 qPrintable(bridge.errors()));
        for (const char *p : {"r", "s", "t"}) {
            const QString pack = QLatin1String(p);
            const QJsonObject last = sub.on(QStringLiteral("bms/%1/pack").arg(pack)).back().json();
            QVERIFY2(last.value(QStringLiteral("pack_voltage_v")).isDouble(), p);
            QCOMPARE(sub.on(QStringLiteral("bms/%1/status").arg(pack))
                         .back()
                         .json()
                         .value(QStringLiteral("state")),
                     QStringLiteral("online"));
            // Takes the first event, not the last: the link coming up has to precede whatever else
            // the pack reports.
            QCOMPARE(sub.on(QStringLiteral("bms/%1/events").arg(pack))
                         .front()
                         .json()
                         .value(QStringLiteral("kind")),
                     QStringLiteral("link-up"));
        }
        QCOMPARE(sub.on(QStringLiteral("bms/r/pack")).back().json().value(QStringLiteral("bmc_number")),
                 QStringLiteral("100000004"));
    }

    // A pack that leaves the configuration leaves Home Assistant too: the
    // bridge remembers in its state folder what it announced.
    void discoveryRemovedWithPack() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        // Counts the stored discovery messages of each node as a newcomer receives them, so every
        // call needs a new subscriber. Nothing marks the end of the stored messages, hence the
        // fixed second of waiting. Messages with an empty payload are left out, since publishing
        // one with the retained flag is how a stored message is deleted.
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
            // This bridge ends with the block, before the next one starts. What it announced stays
            // stored in the broker, and its notes stay in the state folder.
            BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), 1),
                                                                    tcpPack(QStringLiteral("b"), 1)}));
            QTest::qWait(1500);
            const QMap<QString, int> both = retainedNodes();
            QCOMPARE(both.value(QStringLiteral("bms_bridge_a")), 26);
            QCOMPARE(both.value(QStringLiteral("bms_bridge_b")), 26);
        }
        // Runs in the same directory, so it finds the state of the first bridge and can tell that
        // b was announced earlier and is missing now.
        BridgeProcess bridge(dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), 1)}));
        QTest::qWait(1500);
        const QMap<QString, int> left = retainedNodes();
        // The map holds nodes with at least one message left, so the absence of b means that all
        // 26 of its messages were removed.
        QCOMPARE(left.keys(), QStringList{QStringLiteral("bms_bridge_a")});
    }

    // Stopped by a signal, the bridge says each pack offline itself.
    void offlineOnStop() {
        QTemporaryDir dir;
        Broker broker(dir.path());
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0")});
        // Subscribed before the bridge starts, so that it sees the change from online to offline
        // live and in order.
        Subscriber sub(broker.port(), {QStringLiteral("bms/a/status")});
        auto bridge = std::make_unique<BridgeProcess>(
            dir.path(), config(broker.port(), {tcpPack(QStringLiteral("a"), sim.port())}));
        QVERIFY(waitUntil(
            [&] {
                return !sub.messages().empty() && sub.messages().back().json().value(
                                                      QStringLiteral("state")) == QStringLiteral("online");
            },
            10000));
        // This is the signal the bridge can handle. lastWillOnKilledBridge() covers the end it
        // cannot.
        bridge->process().terminate();
        QVERIFY(bridge->process().waitForFinished(5000));
        QCOMPARE(bridge->process().exitCode(), 0);
        QVERIFY(waitUntil(
            [&] {
                return sub.messages().back().json().value(QStringLiteral("state")) ==
                       QStringLiteral("offline");
            },
            5000));
        // A seq shows that the bridge wrote this message itself. The will that the broker
        // publishes in its place has none, so the two ways of going offline can be told apart.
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
            // Waits for a first set, so that the bridge is known to be connected before the broker
            // is taken away.
            Subscriber sub(broker.port(), {QStringLiteral("bms/a/pack")});
            QVERIFY(waitUntil([&] { return !sub.messages().empty(); }, 10000));
        }
        broker.stop();
        QTest::qWait(3500); // three sets or more, for a queue of one
        broker.start();
        // The arithmetic behind the limit: of three or more sets a queue of one keeps one, which
        // leaves two or more dropped. The subscriber is made after the restart, so it sees the
        // count as it stands after the gap.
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
        // The newest state of the pack, or an empty string before the first message, which equals
        // neither "online" nor "offline".
        const auto last = [&] {
            const auto m = sub.on(QStringLiteral("bms/a/status"));
            return m.empty() ? QString() : m.back().json().value(QStringLiteral("state")).toString();
        };
        QVERIFY(waitUntil([&] { return last() == QStringLiteral("online"); }, 10000));
        // A killed process cannot send anything more. The broker sees the connection end without a
        // proper goodbye and publishes the message the bridge had left with it for this case.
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
        // A broker with one user and no anonymous access, so both a wrong password and a missing
        // login are turned away.
        Broker broker(dir.path(), {QStringLiteral("site:secret")});
        QJsonObject more;
        // Without a user name the configuration has no login at all, which is the second row.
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
    // published and kept in the history, a refused one is neither. A write
    // carried out is a parameter event besides, as the tool's writes are.
    void commands_data() {
        // The expected reason doubles as a switch: if it is empty, no answer may come. An accepted
        // command has ok set and a kind; a refused one has an answer but no kind, because it
        // leaves no event.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("reason"); // empty: no answer at all
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("kind"); // of its event; empty: none
        // With commands disabled the bridge says nothing, not even that it refuses, although the
        // command itself is well formed.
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
                                       << QStringLiteral("verified") << true << QStringLiteral("command");
        QTest::newRow("read") << true << QByteArray("{\"id\": 7, \"command\": \"read\"}")
                              << QStringLiteral("reading; the profile follows on parameters") << true
                              << QStringLiteral("command");
    }
    // Sends one command through mosquitto_pub and follows it to three places: the answer on
    // cmd/result, the pack's events topic and the history in the state folder. The allow_write
    // list has a single key, which is what separates the two write rows.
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
        // Waits until the bridge is up and sending. A broker discards an ordinary message that
        // nobody has subscribed to, so a command published too early would simply vanish.
        QVERIFY(waitUntil([&] { return !sub.on(QStringLiteral("bms/a/pack")).empty(); }, 10000));
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                           QStringLiteral("-t"), QStringLiteral("bms/a/cmd"), QStringLiteral("-m"),
                           QString::fromUtf8(command)});
        // An expected silence has to be waited out in full, so it gets two seconds; an expected
        // answer ends the wait as soon as it arrives.
        const bool answered = waitUntil([&] { return !sub.on(QStringLiteral("bms/a/cmd/result")).empty(); },
                                        reason.isEmpty() ? 2000 : 10000);
        QCOMPARE(answered, !reason.isEmpty());
        if (!answered)
            return;
        const QJsonObject r = sub.on(QStringLiteral("bms/a/cmd/result")).front().json();
        // The id is handed back unchanged, which lets a sender match answers to its commands.
        QCOMPARE(r.value(QStringLiteral("id")).toInt(), 7);
        QVERIFY2(r.value(QStringLiteral("ok")).toBool() == ok,
                 r.value(QStringLiteral("reason")).toString().toUtf8());
        QCOMPARE(r.value(QStringLiteral("reason")).toString(), reason);

        const auto publishedOf = [&](const QString &of) {
            std::vector<QJsonObject> out;
            for (const Message &m : sub.on(QStringLiteral("bms/a/events")))
                if (m.json().value(QStringLiteral("kind")).toString() == of)
                    out.push_back(m.json());
            return out;
        };
        const auto published = [&] { return publishedOf(QStringLiteral("command")); };
        // True for the accepted write alone. Used as a number it gives the expected count of
        // parameter events, 1 or 0.
        const bool writes = ok && command.contains("\"write\"");
        // The outcome is not checked here because the counts below do that. If no event is
        // expected, the condition stays false and the wait merely gives a wrong event half a
        // second to show up.
        waitUntil(
            [&] {
                return !published().empty() &&
                       publishedOf(QStringLiteral("parameter")).size() == std::size_t(writes);
            },
            kind.isEmpty() ? 500 : 5000);
        QCOMPARE(published().size(), std::size_t(kind.isEmpty() ? 0 : 1));
        QCOMPARE(publishedOf(QStringLiteral("parameter")).size(), std::size_t(writes));
        // The bridge has to end before its history is opened, see history().
        stopBridge(bridge.process());
        std::vector<session::Event> kept, written;
        for (const session::Event &e : history(dir.path())) {
            if (e.kind == u"command")
                kept.push_back(e);
            if (e.kind == u"parameter")
                written.push_back(e);
        }
        QCOMPARE(kept.size(), std::size_t(kind.isEmpty() ? 0 : 1));
        QCOMPARE(written.size(), std::size_t(writes));
        if (writes) {
            // The detail is stored as JSON text. The new value is text as well, so the number 3500
            // from the command is compared as "3500".
            const QJsonObject d = QJsonDocument::fromJson(written.front().detail.toUtf8()).object();
            QCOMPARE(d.value(u"key").toString(), QStringLiteral("cell.charge_end_voltage"));
            QCOMPARE(d.value(u"new").toString(), QStringLiteral("3500"));
            QCOMPARE(d.value(u"result").toString(), QStringLiteral("acknowledged"));
            QCOMPARE(d.value(u"read_back").toString(), QStringLiteral("equal"));
            QCOMPARE(written.front().source, QStringLiteral("bridge"));
        }
        if (kind.isEmpty())
            return;
        const QJsonObject event = published().front();
        QCOMPARE(event.value(QStringLiteral("kind")).toString(), kind);
        QVERIFY(event.value(QStringLiteral("seq")).isDouble());
        // The event carries the command as it was sent, so its id can be found again under detail.
        QCOMPARE(
            event.value(QStringLiteral("detail"))[QStringLiteral("command")][QStringLiteral("id")].toInt(),
            7);
        QCOMPARE(kept.front().kind, kind);
        QCOMPARE(kept.front().source, QStringLiteral("bridge"));
        QCOMPARE(kept.front().pack, QStringLiteral("a"));
        // The published event and the stored one must use the same wording.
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
        // The kinds of a pack's events in the order they arrived, so that comparing with a list
        // checks order and number at once.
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
        // Leaves time for further sets to arrive. A bridge that reported the standing fault with
        // each of them would show more than one fault-on in the comparison below.
        QTest::qWait(1500);
        QCOMPARE(kinds(QStringLiteral("a")),
                 (QStringList{QStringLiteral("link-up"), QStringLiteral("fault-on")}));
        QCOMPARE(kinds(QStringLiteral("b")), QStringList{QStringLiteral("link-up")});
        const QJsonObject fault = sub.on(QStringLiteral("bms/a/events")).back().json();
        for (const char *key : {"time", "bmc_number", "what", "what_chinese", "value"})
            QVERIFY2(!fault.value(QLatin1String(key)).toString().isEmpty(), key);
        QVERIFY(fault.value(QStringLiteral("seq")).isDouble());
        QCOMPARE(fault.value(QStringLiteral("source")).toString(), QStringLiteral("bridge"));
        // The freeze frame: the running information belonging to the fault is part of the event
        // itself.
        QVERIFY(fault.value(QStringLiteral("detail"))[QStringLiteral("runningInformation")].isObject());

        stopBridge(bridge.process());
        // Still received after the bridge has ended, since the subscriber and the broker are
        // running on. The two events are the link coming up and going down.
        QVERIFY(waitUntil([&] { return kinds(QStringLiteral("b")).size() == 2; }, 5000));
        QCOMPARE(kinds(QStringLiteral("b")).back(), QStringLiteral("link-down"));
        // Sorts the stored events by pack, keeping the order in which the query returns them, so
        // that the whole life of each link can be compared as one list.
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
        test::ChildProcess p;
        p.start(qEnvironmentVariable("BMS_BRIDGE"), {QStringLiteral("--config"), f.fileName()});
        // The program has to end by itself. No broker is running here, so the mistake must be
        // found while reading the file and not while connecting.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        // The path counts from 0, so packs[0].tcp is the address of the first and only pack.
        QVERIFY2(p.readAllStandardError().contains("packs[0].tcp: not HOST:PORT"), "no path named");
    }
};

// Starts without a graphical application, so no display is needed. There is still an event loop,
// which qWait() and the output of the child processes depend on.
QTEST_GUILESS_MAIN(TestBridgeBroker)
#include "test_bridge_broker.moc"
