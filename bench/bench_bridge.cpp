// One bms-bridge for many packs, end to end: N bms-sims (direct TCP), a
// mosquitto on a free loopback port, the bridge as its own process and a
// subscriber here with a persistent session. Prints figures; asserts nothing.
//   bms-bench-bridge [--packs N] [--steady S] [--outage S]
// - latency: a pack message's "time" (when the set's last reply arrived at
//   the bridge, to the millisecond) to its arrival here, through the broker:
//   an upper bound of arrival to publish;
// - CPU of the bridge per pack over the steady stretch, and its resident size;
// - a broker outage: what the subscriber misses afterwards (gaps in each
//   pack's seq) and the bridge's dropped count, with the default queue bound.
#include "bridge/mqtt.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

QString program(const char *env, const char *fallback) {
    const QString v = qEnvironmentVariable(env);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// Binding to port 0 makes the system pick a port. The socket closes on return, which is what lets
// the child process bind the same number; the caller should therefore start that process straight
// away.
quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Handles events as they come (no polling pause that would add to the
// latency seen) until done() holds; a timer wakes it to look.
template <class F> bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    // WaitForMoreEvents blocks until something happens. Without this tick a condition that raises
    // no event here, such as another process starting to listen, would not be looked at again, and
    // the timeout would not be noticed. The wait can overrun ms by about one tick.
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool listening(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A completed connection is the proof that the other process is ready. The probe is closed on
    // return, so the server sees a short connection that sends nothing.
    return probe.waitForConnected(100);
}

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // Fields after the command's closing parenthesis: state is field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // The kernel counts in clock ticks: at 100 a second, 250 ticks are 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(qint64 pid, const char *key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(static_cast<qsizetype>(qstrlen(key)) + 1)
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    return 0;
}

// Takes a copy because it sorts, so the caller's samples keep their order. The index is p times
// the size, held to the last element: with 200 samples 0.5 gives index 100 and 0.99 gives 198. An
// empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Runs mosquitto so that it can be stopped and started again as the same broker: the configuration
// is written once, and port and persistence directory stay unchanged, so clients reconnect to the
// same address and stored sessions are found again. start() uses waitFor and so needs the
// application object to exist already.
class Broker {
public:
    explicit Broker(const QString &dir) : dir_(dir), port_(freePort()) {
        QFile f(dir + QStringLiteral("/mosquitto.conf"));
        f.open(QIODevice::WriteOnly);
        // The user line matters when run as root, where mosquitto would otherwise switch to its
        // own account and might not be able to write into the temporary directory.
        // max_queued_messages 0 lifts the limit on queued messages, so that gaps seen later do not
        // come from the broker's own queue bound.
        f.write(QStringLiteral("user %1\npersistence true\npersistence_location %2/\nmax_queued_messages 0\n"
                               "listener %3 127.0.0.1\nallow_anonymous true\n")
                    .arg(qEnvironmentVariable("USER", QStringLiteral("root")), dir)
                    .arg(port_)
                    .toUtf8());
        // Closing writes the buffered text out; mosquitto reads the file as soon as it starts.
        f.close();
        start();
    }
    ~Broker() { stop(); }
    void start() {
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.setStandardErrorFile(QProcess::nullDevice());
        proc_.start(QStringLiteral("mosquitto"),
                    {QStringLiteral("-c"), dir_ + QStringLiteral("/mosquitto.conf")});
        if (!waitFor([&] { return listening(port_); }, 5000))
            qFatal("mosquitto did not start");
    }
    void stop() {
        // A polite end lets mosquitto save its sessions to disk, and waiting for it frees the port
        // before start() binds it again.
        proc_.terminate();
        proc_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QString dir_;
    quint16 port_;
    QProcess proc_;
};

struct PackSeen {
    // A set, so that a message delivered twice counts once and the first and last number are at
    // hand for the gap count.
    std::set<qint64> seqs;
    qint64 packMessages = 0;
    QString lastTime; // of the newest pack message
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int packs = 20, steadyS = 60, outageS = 60;
    const QStringList args = QCoreApplication::arguments();
    // Options are read in pairs, so a last option without a value is ignored. A value that is no
    // number reads as 0 and is then raised to the lower limit: 1 pack, 5 s steady, or no outage at
    // all.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (args[i] == QStringLiteral("--packs"))
            packs = std::clamp(v, 1, 200);
        else if (args[i] == QStringLiteral("--steady"))
            steadyS = std::max(5, v);
        else if (args[i] == QStringLiteral("--outage"))
            outageS = std::max(0, v);
        else
            qFatal("usage: bms-bench-bridge [--packs N] [--steady S] [--outage S]");
    }
    // Declared before the broker so that it is destroyed after it: the directory must not vanish
    // while mosquitto still writes there.
    QTemporaryDir dir;
    Broker broker(dir.path());

    std::vector<std::unique_ptr<QProcess>> sims;
    QJsonArray packList;
    for (int i = 0; i < packs; ++i) {
        const quint16 port = freePort();
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        sim->setStandardErrorFile(QProcess::nullDevice());
        sim->start(program("BMS_SIM", BMS_SIM_PATH),
                   {QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                    QString::number(port), QStringLiteral("--bics"), QStringLiteral("4")});
        // Waiting before the next round also keeps the ports apart: this one is taken by the time
        // freePort() is called again, so the system cannot hand it out twice.
        if (!waitFor([&] { return listening(port); }, 10000))
            qFatal("bms-sim did not start");
        packList.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("p%1").arg(i + 1)},
                                    {QStringLiteral("tcp"), QStringLiteral("127.0.0.1:%1").arg(port)}});
        sims.push_back(std::move(sim));
    }

    // The subscriber first, so that it sees every seq from the start.
    QHash<QString, PackSeen> seen;
    std::vector<double> latencyMs;
    bool measuring = false;
    // Stays at -1 until a message on the dropped topic arrives, which tells "never reported" from
    // a reported count of 0.
    qint64 dropped = -1;
    bridge::MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.clientId = QStringLiteral("bench-keeper");
    // With a fixed client id and no clean session the broker keeps the subscription and queues
    // messages while this client is away; a clean session would show gaps that are not the
    // bridge's.
    s.cleanSession = false;
    s.keepaliveS = 5;
    bridge::MqttClient sub(s);
    sub.subscribe(QStringLiteral("bms/#"));
    // With app as the context the handler runs in this thread, from the events that waitFor
    // handles. The variables it shares with main therefore need no lock, but nothing is recorded
    // while main is not inside waitFor.
    QObject::connect(&sub, &bridge::MqttClient::messageArrived, &app,
                     [&](const QString &topic, const QByteArray &payload) {
                         // Taken before the payload is parsed, so that the parsing does not count
                         // as latency.
                         const QDateTime now = QDateTime::currentDateTimeUtc();
                         const QJsonObject o = QJsonDocument::fromJson(payload).object();
                         const QStringList levels = topic.split(u'/');
                         // The second topic level is either "bridge" or a pack's name. Returning
                         // here keeps the bridge's own topics out of seen, whose size is later
                         // compared with the number of packs.
                         if (levels.value(1) == u"bridge") {
                             if (levels.value(2) == u"dropped")
                                 dropped = o.value(QStringLiteral("dropped")).toInteger();
                             return;
                         }
                         PackSeen &p = seen[levels.value(1)];
                         // The seq is collected from all of a pack's topics, not just from "pack";
                         // otherwise numbers used on the others would look like losses.
                         if (o.contains(QStringLiteral("seq")))
                             p.seqs.insert(o.value(QStringLiteral("seq")).toInteger());
                         if (levels.value(2) != u"pack")
                             return;
                         ++p.packMessages;
                         p.lastTime = o.value(QStringLiteral("time")).toString();
                         if (measuring)
                             latencyMs.push_back(static_cast<double>(
                                 QDateTime::fromString(p.lastTime, Qt::ISODateWithMs).msecsTo(now)));
                     });
    sub.start();
    if (!waitFor([&] { return sub.connected(); }, 5000))
        qFatal("the subscriber did not connect");

    QFile cfg(dir.filePath(QStringLiteral("bridge.json")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write(QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                        {QStringLiteral("broker"),
                                         QJsonObject{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                                     {QStringLiteral("port"), broker.port()},
                                                     {QStringLiteral("keepalive"), 5}}},
                                        {QStringLiteral("packs"), packList}})
                  .toJson());
    // The bridge reads the file at its start, so the buffered text has to be on disk by then.
    cfg.close();
    QProcess bridgeProc;
    bridgeProc.setStandardOutputFile(QProcess::nullDevice());
    bridgeProc.setStandardErrorFile(dir.filePath(QStringLiteral("bridge.log")));
    bridgeProc.start(program("BMS_BRIDGE", BMS_BRIDGE_PATH),
                     {QStringLiteral("--config"), cfg.fileName(), QStringLiteral("--state"),
                      dir.filePath(QStringLiteral("state"))});
    const qint64 pid = bridgeProc.processId();
    const auto allPublishing = [&] {
        if (seen.size() < packs)
            return false;
        // Three messages from each pack show that its polling is running, which keeps connecting
        // and first reads out of the steady figures.
        for (const PackSeen &p : std::as_const(seen))
            if (p.packMessages < 3)
                return false;
        return true;
    };
    if (!waitFor(allPublishing, 30000))
        qFatal("not every pack published within 30 s");

    std::printf("bms-bench-bridge: %d packs, one bridge, mosquitto on 127.0.0.1:%u\n", packs, broker.port());
    measuring = true;
    // The bridge has already used CPU time for starting up; only the difference from here on
    // belongs to the steady stretch.
    const double cpu0 = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    // A condition that never holds makes waitFor a pause that still handles events, so the
    // subscriber goes on recording; a plain sleep would stop it.
    waitFor([] { return false; }, steadyS * 1000);
    const double cpu = cpuSeconds(pid) - cpu0;
    // Measured instead of taken from steadyS, because the pause ends a little late. With 20 packs,
    // 1200 messages in 60 s are printed as 1.00 a second per pack.
    const double seconds = static_cast<double>(wall.elapsed()) / 1000;
    measuring = false;
    std::printf("steady %.0f s: %zu pack messages (%.2f a second per pack)\n", seconds, latencyMs.size(),
                static_cast<double>(latencyMs.size()) / seconds / packs);
    std::printf("  set arrival at the bridge to a subscriber (upper bound of arrival to publish, 1 ms "
                "resolution): p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                percentile(latencyMs, 0.5), percentile(latencyMs, 0.99),
                latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end()));
    // CPU seconds over wall seconds: 6 s in 60 s are 10 % of a core, or 0.5 % for each of 20
    // packs.
    std::printf("  bridge CPU: %.2f %% of a core in all, %.3f %% per pack (goal < 2 %%)\n",
                100 * cpu / seconds, 100 * cpu / seconds / packs);
    std::printf("  bridge resident: %.1f MB now, %.1f MB at most (goal < 100 MB)\n",
                static_cast<double>(statusKb(pid, "VmRSS")) / 1024,
                static_cast<double>(statusKb(pid, "VmHWM")) / 1024);

    if (outageS > 0) {
        broker.stop();
        waitFor([] { return false; }, outageS * 1000);
        broker.start();
        // Messages kept back during the outage carry older times. A pack counts as live only with
        // a message timed more than 2 s after the broker's return. The stamps are compared as
        // text, which follows time order as long as both are UTC in the same ISO form.
        const QString back = QDateTime::currentDateTimeUtc().addSecs(2).toString(Qt::ISODateWithMs);
        QElapsedTimer t;
        t.start();
        const bool live = waitFor(
            [&] {
                for (const PackSeen &p : std::as_const(seen))
                    if (p.lastTime <= back)
                        return false;
                return true;
            },
            90000);
        waitFor([] { return false; }, 3000); // what is still on its way
        qint64 missing = 0, received = 0;
        for (const PackSeen &p : std::as_const(seen)) {
            // The first and last number below cannot be taken from an empty set.
            if (p.seqs.empty())
                continue;
            received += static_cast<qint64>(p.seqs.size());
            // The span from first to last, less what arrived: 5, 6 and 9 give 9 - 5 + 1 - 3 = 2
            // missing. Numbers lost before the first or after the last one received do not show
            // here.
            missing += *p.seqs.rbegin() - *p.seqs.begin() + 1 - static_cast<qint64>(p.seqs.size());
        }
        // The timer also ran through the 3 s pause above, hence the 3 taken off: 12 s on the timer
        // is printed as 9 s.
        std::printf(
            "outage %d s: every pack live again %s %.0f s after the broker came back; %lld seq numbers "
            "received, %lld missing; dropped count %lld (default bound)\n",
            outageS, live ? "within" : "NOT within", static_cast<double>(t.elapsed()) / 1000 - 3,
            static_cast<long long>(received), static_cast<long long>(missing),
            static_cast<long long>(dropped));
        std::printf("  bridge resident after the outage: %.1f MB, at most %.1f MB\n",
                    static_cast<double>(statusKb(pid, "VmRSS")) / 1024,
                    static_cast<double>(statusKb(pid, "VmHWM")) / 1024);
    }
    // The bridge ends before the simulators, so it does not meet packs that vanish.
    bridgeProc.terminate();
    bridgeProc.waitForFinished(5000);
    for (auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished(3000);
    }
    return 0;
}
