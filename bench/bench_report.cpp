// The commissioning report of a 253-BIC pack end to end: bms-sim as the BMC,
// bms-cli report --sweep over TCP and over a pseudo-terminal paced at 9600
// baud (8N2), against a golden profile bms-cli backup took over TCP. Prints
// the time of each and the line's own limit for what the report carries;
// asserts nothing about time.
//   bms-bench-report [--tcp-only]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBics = 253;

QString program(const char *env, const char *fallback) {
    const QString v = qEnvironmentVariable(env);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

struct Outcome {
    int status = -1;
    double seconds = 0;
    QByteArray out;
    qint64 received = 0, sent = 0; // the simulator's lines each way, with their line ends
};

Outcome run(bool serial, const QStringList &cliArgs) {
    QProcess sim;
    QStringList args{QStringLiteral("--bics"), QString::number(kBics), QStringLiteral("--pack-model")};
    args << (serial ? QStringList{QStringLiteral("--mode"), QStringLiteral("serial"),
                                  QStringLiteral("--pace-baud"), QStringLiteral("9600")}
                    : QStringList{QStringLiteral("--mode"), QStringLiteral("direct"),
                                  QStringLiteral("--port"), QStringLiteral("0")});
    sim.start(program("BMS_SIM", BMS_SIM_PATH), args);
    const QRegularExpression ready(serial ? QStringLiteral("^pty (\\S+)")
                                          : QStringLiteral("^listening \\S+:(\\d+)"));
    QByteArray log;
    QString where;
    QElapsedTimer t;
    t.start();
    while (where.isEmpty() && t.elapsed() < 10000 && sim.waitForReadyRead(100)) {
        log += sim.readAllStandardOutput();
        for (const QByteArray &line : log.split('\n'))
            if (const auto m = ready.match(QString::fromUtf8(line)); m.hasMatch())
                where = m.captured(1);
    }
    if (where.isEmpty())
        qFatal("bms-sim did not start");
    Outcome o;
    const auto count = [&o](const QByteArray &bytes) {
        for (const QByteArray &line : bytes.split('\n'))
            if (line.startsWith("< ") || line.startsWith("> "))
                (line.startsWith("< ") ? o.received : o.sent) += line.size(); // the marker's two for CR LF
    };
    QProcess cli;
    cli.start(program("BMS_CLI", BMS_CLI_PATH),
              (serial ? QStringList{QStringLiteral("--serial"), where}
                      : QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:") + where}) +
                  cliArgs);
    t.restart();
    while (!cli.waitForFinished(20)) {
        sim.waitForReadyRead(1);
        count(sim.readAllStandardOutput());
        if (cli.state() == QProcess::NotRunning)
            break;
    }
    o.seconds = static_cast<double>(t.elapsed()) / 1000;
    o.status = cli.exitCode();
    o.out = cli.readAllStandardOutput();
    sim.terminate();
    sim.waitForFinished(3000);
    return o;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const bool tcpOnly = app.arguments().contains(QStringLiteral("--tcp-only"));
    QTemporaryDir dir;
    const QString golden = dir.filePath(QStringLiteral("golden.json"));
    if (run(false, {QStringLiteral("backup"), golden}).status != 0)
        qFatal("the golden profile could not be taken");
    const QStringList report{QStringLiteral("--data-dir"),
                             dir.path(),
                             QStringLiteral("report"),
                             QStringLiteral("--golden"),
                             golden,
                             QStringLiteral("--out"),
                             dir.filePath(QStringLiteral("r.html")),
                             QStringLiteral("--sweep")};
    for (const bool serial : {false, true}) {
        if (serial && tcpOnly)
            continue;
        const Outcome o = run(serial, report);
        // Both ways at once on a full-duplex line: the busier way sets the limit.
        const double limit = static_cast<double>(std::max(o.received, o.sent)) * 11 / 9600;
        std::printf("%s: %.1f s, exit %d, %s; bytes to the BMC %lld, from it %lld (at 9600 baud at least "
                    "%.0f s)\n",
                    serial ? "pty 9600" : "tcp", o.seconds, o.status, o.out.trimmed().left(40).constData(),
                    static_cast<long long>(o.received), static_cast<long long>(o.sent), limit);
    }
    return 0;
}
