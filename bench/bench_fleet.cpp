// A fleet restore against bms-sims: bms-cli restore --manifest to one pack,
// then to 20 packs with --parallel 20, each time into fresh simulators that
// hold other values. The restore's pacing is per link, so 20 at once should
// take little longer than one (goal: within 1.2 times). Without reply delay
// the figure is mostly the processes' CPU; with one (as a pack across a
// network answers) it is the round trips. Prints figures; asserts nothing.
// With --serial each pack is a pseudo-terminal paced as a 9600 baud line.
//   bms-bench-fleet [--rounds N] [--packs N] [--reply-delay MS]... [--serial]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString program(const char *env, const char *fallback) {
    const QString v = qEnvironmentVariable(env);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// Rows a fresh simulator holds otherwise: the restore writes them.
const QStringList kOtherValues{
    QStringLiteral("cell.charge_end_voltage=3500"),
    QStringLiteral("cell.charge_restore_voltage=3450"),
    QStringLiteral("cell.charge_reduce_voltage=3400"),
    QStringLiteral("cell.discharge_reduce_voltage=3000"),
    QStringLiteral("cell.discharge_restore_voltage=2950"),
    QStringLiteral("cell.discharge_end_voltage=2850"),
};

class Sim {
public:
    // extra starting with --mode serial: a pseudo-terminal instead of a port.
    explicit Sim(const QStringList &extra) {
        // Only the second element is looked at, so a caller that wants a pseudo-terminal must put
        // --mode serial first. A shorter list gives an empty text and means TCP.
        const bool serial = extra.value(1) == QStringLiteral("serial");
        const QStringList args = serial ? QStringList{}
                                        : QStringList{QStringLiteral("--mode"), QStringLiteral("direct"),
                                                      QStringLiteral("--port"), QStringLiteral("0")};
        proc_.start(program("BMS_SIM", BMS_SIM_PATH), args + extra);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 10000 && proc_.waitForReadyRead(100))
            out += proc_.readAllStandardOutput();
        const QString first = QString::fromUtf8(out.left(out.indexOf('\n')));
        if (first.startsWith(QStringLiteral("pty ")))
            pty_ = first.section(u' ', 1);
        else if (first.startsWith(QStringLiteral("listening ")))
            port_ = static_cast<quint16>(first.section(u':', -1).toUInt());
        else
            qFatal("bms-sim did not start: %s", qPrintable(first));
        // From here on the output is drained whenever events are handled, which cli() does while
        // it waits. The handler captures this, so a Sim must stay at its address.
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, &proc_,
                         [this] { proc_.readAllStandardOutput(); });
    }
    ~Sim() {
        proc_.terminate();
        // A simulator that ignores the request for 3 s is killed; the last wait lets the process
        // end before its QProcess object is destroyed.
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(3000);
    }
    // The manifest entry's link.
    std::pair<QString, QString> link() const {
        // The first part becomes the key in the pack's manifest entry and the second its value.
        return pty_.isEmpty() ? std::pair{QStringLiteral("tcp"), QStringLiteral("127.0.0.1:%1").arg(port_)}
                              : std::pair{QStringLiteral("serial"), pty_};
    }
    quint16 port() const { return port_; }

private:
    QProcess proc_;
    quint16 port_ = 0;
    QString pty_;
};

struct Run {
    double seconds = 0;
    int status = -1;
    int verified = 0; // summed over the packs' lines
    int lines = 0;
};

Run cli(const QStringList &args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program("BMS_CLI", BMS_CLI_PATH), args);
    // With its input closed, a bms-cli that tried to read an answer would get the end of the input
    // at once instead of waiting for ever.
    p.closeWriteChannel();
    // The event loop has to turn here rather than a blocking wait: it notices the end of bms-cli
    // and also empties the output of the simulators it talks to.
    while (p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Run r;
    r.seconds = static_cast<double>(t.elapsed()) / 1000;
    r.status = p.exitCode();
    if (r.status != 0)
        std::fprintf(stderr, "bms-cli exit %d:\n%s", r.status,
                     p.readAllStandardError().left(2000).constData());
    // Each non-empty line counts as one pack's result. A line that is not JSON still counts but
    // adds 0 to verified, so the completeness check in main catches it.
    for (const QByteArray &l : p.readAllStandardOutput().split('\n')) {
        if (l.isEmpty())
            continue;
        ++r.lines;
        r.verified += QJsonDocument::fromJson(l).object().value(QStringLiteral("verified")).toInt();
    }
    return r;
}

QString manifest(const QTemporaryDir &dir, const QString &name,
                 const std::vector<std::unique_ptr<Sim>> &sims) {
    QJsonArray packs;
    for (std::size_t i = 0; i < sims.size(); ++i)
        packs.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("pack-%1").arg(i + 1)},
                                 {sims[i]->link().first, sims[i]->link().second}});
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(QJsonDocument(packs).toJson());
    // The file closes as the function returns, so its content is written out before bms-cli is
    // given the path. The same name in a later round overwrites the earlier manifest.
    return f.fileName();
}

std::vector<std::unique_ptr<Sim>> sims(int n, const QStringList &extra) {
    // extra stays in front because Sim looks for --mode serial there.
    QStringList args = extra;
    for (const QString &v : kOtherValues)
        args << QStringLiteral("--set") << v;
    std::vector<std::unique_ptr<Sim>> v;
    for (int i = 0; i < n; ++i)
        v.push_back(std::make_unique<Sim>(args));
    return v;
}

// Needs at least one value, which main ensures by raising rounds to 1 or more. For an even count
// it takes the upper of the middle two: index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3;
    int packs = 20;
    QList<int> delays;
    bool serial = false;
    const QStringList args = QCoreApplication::arguments();
    // The ++i below steps over an option's value. A missing value reads as an empty text and so as
    // 0, which becomes 1 for rounds and packs.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--serial"))
            serial = true;
        else if (args[i] == QStringLiteral("--rounds"))
            rounds = std::max(1, args.value(++i).toInt());
        else if (args[i] == QStringLiteral("--packs"))
            packs = std::max(1, args.value(++i).toInt());
        else if (args[i] == QStringLiteral("--reply-delay"))
            delays << args.value(++i).toInt();
    }
    if (delays.isEmpty())
        delays = serial ? QList<int>{0} : QList<int>{0, 20};

    QTemporaryDir dir;
    QString golden;
    {
        // Started without other values, this simulator supplies the backup that all later restores
        // write. The block ends it before any measuring starts.
        Sim fresh({});
        golden = dir.filePath(QStringLiteral("golden.json"));
        const Run r = cli({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(fresh.port()),
                           QStringLiteral("backup"), golden});
        if (r.status != 0)
            qFatal("the backup failed (%d)", r.status);
    }
    for (const int delay : delays) {
        QStringList extra =
            delay ? QStringList{QStringLiteral("--reply-delay"), QString::number(delay)} : QStringList{};
        // Put in front of the reply delay, not after it, because Sim decides by the second
        // element.
        if (serial)
            extra = QStringList{QStringLiteral("--mode"), QStringLiteral("serial"),
                                QStringLiteral("--pace-baud"), QStringLiteral("9600")} +
                    extra;
        std::vector<double> one, many;
        int worst = 0;
        bool complete = true;
        for (int round = 0; round < rounds; ++round) {
            const QStringList common{QStringLiteral("--data-dir"), dir.path(),
                                     QStringLiteral("restore"),    golden,
                                     QStringLiteral("--yes"),      QStringLiteral("--manifest")};
            // New simulators in every round, since a restored pack already holds the backup's
            // values and a second restore would have nothing left to change.
            const auto single = sims(1, extra);
            Run r = cli(common + QStringList{manifest(dir, QStringLiteral("one.json"), single)});
            one.push_back(r.seconds);
            worst = std::max(worst, r.status);
            // A run counts as complete only if each pack reported and all six changed rows were
            // verified: 1 line and 6 rows here, 20 lines and 120 rows for the default fleet below.
            // This guards against a short time that comes from work not done.
            complete = complete && r.lines == 1 && r.verified == int(kOtherValues.size());
            const auto fleet = sims(packs, extra);
            r = cli(common + QStringList{manifest(dir, QStringLiteral("fleet.json"), fleet),
                                         QStringLiteral("--parallel"), QString::number(packs)});
            many.push_back(r.seconds);
            worst = std::max(worst, r.status);
            complete = complete && r.lines == packs && r.verified == packs * int(kOtherValues.size());
        }
        // The medians keep one slow round from deciding the ratio. With 0.50 s for one pack and
        // 0.58 s for the fleet, b / a is printed as 1.16.
        const double a = median(one), b = median(many);
        std::printf(
            "%s, reply delay %d ms: one pack %.3f s, %d packs --parallel %d %.3f s: %.2f times (goal 1.2); "
            "worst exit %d%s (median of %d)\n",
            serial ? "serial 9600 baud" : "TCP", delay, a, packs, packs, b, b / a, worst,
            complete ? "" : ", LINES MISSING", rounds);
        std::fflush(stdout);
    }
    return 0;
}
