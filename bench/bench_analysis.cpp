// The pack analyses' goals end to end: bms-sim's pack model as the BMC,
// bms-cli analyse over TCP (or, with --serial, a pseudo-terminal paced at
// 9600 baud for the resistance survey), the findings held against the cells
// the model drew. Prints figures; asserts nothing about time.
//   bms-bench-analysis [resistance] [capacity] [balance] [--serial]
#include "pack_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

namespace {

// An environment variable replaces the path built into the bench; one set to an empty text counts
// as unset, so the fallback is used then too.
QString program(const char *env, const char *fallback) {
    const QString v = qEnvironmentVariable(env);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

QStringList words(const char *text) {
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

struct Outcome {
    int status = -1;
    double seconds = 0;
    QJsonObject json;
};

// Starts the simulator, runs bms-cli against it while draining the
// simulator's log, and returns what bms-cli printed.
Outcome run(const QStringList &simArgs, const QStringList &cliArgs, bool serial) {
    // No event loop runs in this function, so the simulator's output moves only inside the waitFor
    // calls; both loops below have to keep making them.
    QProcess sim;
    sim.start(program("BMS_SIM", BMS_SIM_PATH),
              (serial ? words("--mode serial --pace-baud 9600") : words("--mode direct --port 0")) + simArgs);
    // A read can end in the middle of a line, so the text is gathered and searched again from its
    // start after each read.
    QByteArray log;
    QString where;
    // The captured part is what bms-cli needs to connect: the terminal's path, or the port number,
    // which is unknown beforehand because --port 0 leaves the choice to the system.
    const QRegularExpression ready(serial ? QStringLiteral("^pty (\\S+)")
                                          : QStringLiteral("^listening \\S+:(\\d+)"));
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
    QProcess cli;
    const QStringList link = serial
                                 ? QStringList{QStringLiteral("--serial"), where}
                                 : QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:") + where};
    // Restarted here so that the simulator's start-up does not count in the seconds reported.
    t.restart();
    cli.start(program("BMS_CLI", BMS_CLI_PATH), link + cliArgs);
    // waitForFinished returns false both on its 20 ms timeout and when the process is no longer
    // running. The state check at the loop's end tells the two apart; without it a bms-cli that
    // failed to start would keep the loop going for ever.
    while (!cli.waitForFinished(20)) {
        sim.waitForReadyRead(1);
        // What is read is thrown away: the log matters only until the address is known, and
        // leaving it unread would let it pile up during a long run.
        sim.readAllStandardOutput();
        if (cli.state() == QProcess::NotRunning)
            break;
    }
    Outcome o;
    o.seconds = static_cast<double>(t.elapsed()) / 1000;
    o.status = cli.exitCode();
    // Output that is not a JSON object gives an empty object. The callers then find no cells and
    // print zeros, so the exit status and the cell count have to be read together with the error
    // figures.
    o.json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    sim.terminate();
    sim.waitForFinished(3000);
    return o;
}

// Builds the same pack in this process to have the true values to compare with. Only the --cell
// overrides are taken from simArgs; nominal value, spread and seed must be set in o by the caller
// to match the text of simArgs, or the errors are measured against a different pack. The 8
// likewise repeats --bics 8.
sim::PackModel model(const QStringList &simArgs, sim::PackOptions o) {
    for (int i = 0; i + 1 < simArgs.size(); ++i)
        if (simArgs[i] == QStringLiteral("--cell")) {
            QByteArray why;
            o.cells.push_back(*sim::parseCellOverride(simArgs[i + 1].toLatin1(), &why));
        }
    return sim::PackModel(o, 8);
}

// Written as in the --cell overrides, for example 2:5, so that the findings can be held directly
// against the planted cells in the printed line.
QString spot(const QJsonObject &c) {
    return QStringLiteral("%1:%2")
        .arg(c.value(QStringLiteral("bic")).toInt())
        .arg(c.value(QStringLiteral("cell")).toInt());
}

void resistance(bool serial) {
    const QStringList simArgs =
        words("--pack-model --bics 8 --resistance 1.0 --spread 10 --seed 7 --cell 2:5:r=2.5 "
              "--cell 5:11:r=2.5 --cell 8:16:r=2.5 --current 0@0,100@10,0@20 --repeat 15");
    // Repeats --resistance 1.0, --spread 10 and --seed 7 from above; a change to one side needs
    // the same change to the other.
    sim::PackOptions po;
    po.resistanceMohm = 1;
    po.spreadPct = 10;
    po.seed = 7;
    const sim::PackModel pack = model(simArgs, po);
    const Outcome o = run(simArgs, words("analyse resistance --all --duration 300 --json"), serial);
    double worst = 0, sum = 0;
    QStringList flagged;
    const QJsonArray cells = o.json.value(QStringLiteral("cells")).toArray();
    for (const QJsonValue &v : cells) {
        const QJsonObject c = v.toObject();
        // The model counts cells from 0 through the whole pack, 16 to a BIC, while bms-cli counts
        // both from 1. Cell 2:5 becomes (2 - 1) * 16 + 5 - 1 = 20, and 8:16 the last, 127.
        const double truth = pack.resistanceMohm((c.value(QStringLiteral("bic")).toInt() - 1) * 16 +
                                                 c.value(QStringLiteral("cell")).toInt() - 1);
        // Relative to the true value, so that planted and ordinary cells weigh alike: 2.4 found
        // for a true 2.5 is 0.04, printed as 4 %.
        const double e = std::abs(c.value(QStringLiteral("resistance_mohm")).toDouble() - truth) / truth;
        worst = std::max(worst, e);
        sum += e;
        if (c.value(QStringLiteral("outlier")).toBool())
            flagged << spot(c);
    }
    std::printf(
        "resistance (%s): exit %d after %.1f s; %lld cells, error mean %.2f %% worst %.2f %% (goal 10 %%); "
        "flagged %s (planted 2:5 5:11 8:16)\n",
        serial ? "9600 baud" : "TCP", o.status, o.seconds, static_cast<long long>(cells.size()),
        cells.isEmpty() ? 0 : 100 * sum / static_cast<double>(cells.size()), 100 * worst,
        qPrintable(flagged.join(u' ')));
}

void capacity() {
    const QStringList simArgs =
        words("--pack-model --bics 8 --capacity 100 --spread 2 --cell 3:7:c=90 --cell 1:2:c=92 "
              "--cell 6:14:c=94 --cell 8:3:c=96 --cell 4:10:c=97 --soc 95 --current -100@0 "
              "--time-scale 60");
    // No seed is given here or in simArgs, so both sides draw with their defaults.
    sim::PackOptions po;
    po.capacityAh = 100;
    po.spreadPct = 2;
    const sim::PackModel pack = model(simArgs, po);
    // The time scale appears twice, for the simulator and for bms-cli, and the two must agree
    // because the analysis works on the simulator's accelerated time.
    const Outcome o = run(simArgs, words("analyse capacity --time-scale 60 --json"), false);
    double worst = 0, sum = 0;
    const QJsonArray cells = o.json.value(QStringLiteral("cells")).toArray();
    for (const QJsonValue &v : cells) {
        const QJsonObject c = v.toObject();
        const double truth = pack.capacityAh((c.value(QStringLiteral("bic")).toInt() - 1) * 16 +
                                             c.value(QStringLiteral("cell")).toInt() - 1);
        const double e = std::abs(c.value(QStringLiteral("capacity_ah")).toDouble() - truth) / truth;
        worst = std::max(worst, e);
        sum += e;
    }
    // Kept in the order bms-cli lists them. The planted cells are printed from 90 up to 97 Ah, so
    // a correct ranking gives the same sequence.
    QStringList weakest;
    for (const QJsonValue &v : o.json.value(QStringLiteral("weakest")).toArray())
        weakest << spot(v.toObject());
    std::printf("capacity (TCP, x60): exit %d after %.1f s; %lld cells, error mean %.2f %% worst %.2f %% "
                "(goal 2 %%); "
                "weakest %s (planted 3:7 1:2 6:14 8:3 4:10)\n",
                o.status, o.seconds, static_cast<long long>(cells.size()),
                cells.isEmpty() ? 0 : 100 * sum / static_cast<double>(cells.size()), 100 * worst,
                qPrintable(weakest.join(u' ')));
}

void balance() {
    const QStringList simArgs =
        words("--pack-model --chemistry nmc --bics 8 --time-scale 3600 --cell 1:3:leak=5 "
              "--cell 6:9:leak=5 --cell 4:2:balancer=stuck-on");
    // There is no model to compare with in this case: the result is judged by which cells are
    // flagged and by the leak current found for them.
    const Outcome o =
        run(simArgs, words("analyse balance --chemistry nmc --time-scale 3600 --duration 168 --json"), false);
    QStringList flagged;
    for (const QJsonValue &v : o.json.value(QStringLiteral("cells")).toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value(QStringLiteral("flag")).isNull())
            continue;
        QString f = spot(c) + u' ' + c.value(QStringLiteral("flag")).toString();
        // A flag can come without a leak current; the figure is then left out instead of being
        // printed as 0.00 mA.
        if (!c.value(QStringLiteral("leak_ma")).isNull())
            f += QStringLiteral(" %1 mA").arg(c.value(QStringLiteral("leak_ma")).toDouble(), 0, 'f', 2);
        flagged << f;
    }
    std::printf("balance (TCP, x3600, %.1f days): exit %d after %.1f s; resolution %.2f mA; flagged %s "
                "(planted 1:3 leak 5 mA, 6:9 leak 5 mA, 4:2 stuck on)\n",
                o.json.value(QStringLiteral("days")).toDouble(), o.status, o.seconds,
                o.json.value(QStringLiteral("resolution_ma")).toDouble(),
                qPrintable(flagged.join(QStringLiteral(", "))));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList which = app.arguments().mid(1);
    // removeAll also takes the option out of the list, so what remains is analysis names. With
    // --serial alone the list is empty and all three run, though only resistance uses the serial
    // line.
    const bool serial = which.removeAll(QStringLiteral("--serial")) > 0;
    if (which.isEmpty())
        which = words("resistance capacity balance");
    for (const QString &w : which) {
        if (w == QStringLiteral("resistance"))
            resistance(serial);
        else if (w == QStringLiteral("capacity"))
            capacity();
        else if (w == QStringLiteral("balance"))
            balance();
        // Shows each result when it is ready even if the output goes to a pipe or a file, where it
        // would otherwise stay buffered.
        std::fflush(stdout);
    }
    return 0;
}
