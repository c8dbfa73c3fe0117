// bms-sim: a stand-in for the BMC, the relay server and their line protocol.

#include "modules.h"
#include "server.h"
#include "update_server.h"
#include "wire.h"

#include "core/param_catalogue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringEncoder>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair: onSignal writes to end 1 and main's notifier watches end 0. It is a
// global because a signal handler receives nothing but the signal number. Both entries are -1
// until installSignalHandlers has made the pair.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are permitted, so it neither prints nor touches Qt. It
// turns the signal into a readable byte, and the event loop does the real work later. The byte's
// value and the signal number carry no meaning for the reader.
void onSignal(int) {
    const char byte = 1;
    // A handler has no way to report a failed write. The result is still taken into a variable
    // because some C libraries make the compiler warn when write() is called and its result
    // dropped.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Prepares the way a SIGTERM or SIGINT takes into the event loop. On failure it returns false
// straight after the failing call, so errno still describes the cause when main prints it.
bool installSignalHandlers() {
    // The pair has to exist before a handler is installed, or a signal in between would write to
    // descriptor -1 and be lost. SOCK_CLOEXEC keeps both ends out of programs started by exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals are resumed where the system allows it,
    // instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // A write to a peer that has already gone then fails with EPIPE. With the default action the
    // whole process would end because one client disconnected.
    std::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Returns the exit status so that main can print and leave in one statement. 2 stands for wrong
// options; 1 is what main returns when start-up itself fails.
int usageError(const QString &message) {
    std::fprintf(stderr, "bms-sim: %s\n", qPrintable(message));
    return 2;
}

// Reads an option as a decimal integer within low to high, both included. Text that is empty, not
// a number or too big for an int clears ok and gives nullopt, and the caller words the message.
// When the option wasn't given, its default text goes through the same check. If low is above
// high, no value passes; the --env-silent check relies on that.
std::optional<int> intOption(const QCommandLineParser &parser, const QString &name, int low, int high) {
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// A number option within [low, high] (a bound left out when NaN).
std::optional<double> doubleOption(const QCommandLineParser &parser, const QString &name, double low,
                                   double high) {
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return std::nullopt;
    return v;
}

// The pack model's options; an error text when one is wrong or given without --pack-model.
QString packOptions(const QCommandLineParser &parser, quint32 seed, sim::PackOptions &pack) {
    pack.enabled = parser.isSet(QStringLiteral("pack-model"));
    // The options that mean nothing without the pack model. A new pack option has to be added here
    // as well, or giving it without --pack-model would pass silently.
    const QStringList names{QStringLiteral("chemistry"),  QStringLiteral("capacity"),
                            QStringLiteral("resistance"), QStringLiteral("spread"),
                            QStringLiteral("soc"),        QStringLiteral("cell"),
                            QStringLiteral("current"),    QStringLiteral("repeat"),
                            QStringLiteral("time-scale"), QStringLiteral("balance-ma")};
    // Asks isSet and not value, because most of these options have a default: value("capacity") is
    // "100" even when the user typed nothing.
    if (!pack.enabled) {
        for (const QString &name : names)
            if (parser.isSet(name))
                return QStringLiteral("--%1 needs --pack-model").arg(name);
        // An empty text means success, here and at the end; main tests the result with isEmpty().
        return {};
    }
    // The same seed that drives the line faults, so one --seed repeats the whole run's random
    // choices.
    pack.seed = seed;
    // Matched exactly and in lower case: "LFP" is refused. Without the option the default "lfp"
    // arrives here.
    const QString chemistry = parser.value(QStringLiteral("chemistry"));
    if (chemistry == u"lfp")
        pack.chemistry = sim::Chemistry::Lfp;
    else if (chemistry == u"nmc")
        pack.chemistry = sim::Chemistry::Nmc;
    else
        return QStringLiteral("--chemistry must be lfp or nmc");
    // One row per plain number option: its name without dashes, the inclusive range and the field
    // that receives the value. The pointers lead into the caller's pack.
    struct Number {
        const char *name;
        double low, high;
        double *into;
    };
    // The refusal message takes its limits from the same row as the check, so the two can't drift
    // apart. For example, --spread 60 fails against 0 to 50 and prints "--spread must be a number
    // from 0 to 50".
    const Number numbers[] = {
        {"capacity", 0.001, 100000, &pack.capacityAh},
        {"resistance", 0, 1000, &pack.resistanceMohm},
        {"spread", 0, 50, &pack.spreadPct},
        {"soc", 0, 100, &pack.socPct},
        {"time-scale", 0.001, 1e6, &pack.timeScale},
        {"balance-ma", 0, 10000, &pack.balanceMa},
    };
    for (const Number &n : numbers) {
        // Options that weren't given deliver their default text, so after the loop all six fields
        // hold what the command line's defaults say, whatever PackOptions started with.
        const auto v = doubleOption(parser, QLatin1String(n.name), n.low, n.high);
        if (!v)
            return QStringLiteral("--%1 must be a number from %2 to %3")
                .arg(QLatin1String(n.name))
                .arg(n.low)
                .arg(n.high);
        *n.into = *v;
    }
    const auto repeat = intOption(parser, QStringLiteral("repeat"), 1, 1000000);
    if (!repeat)
        return QStringLiteral("--repeat must be 1 to 1000000");
    pack.repeat = *repeat;
    // This option has no default, so without it pack.current stays as PackOptions initialises it.
    // The isSet test keeps an empty text away from the profile parser.
    if (parser.isSet(QStringLiteral("current"))) {
        QByteArray why;
        const auto profile =
            sim::parseCurrentProfile(parser.value(QStringLiteral("current")).toLatin1(), &why);
        if (!profile)
            return QStringLiteral("--current: %1").arg(QString::fromLatin1(why));
        pack.current = *profile;
    }
    // Each --cell adds one entry, in command-line order. The first wrong one ends the function
    // with its own text in the message; entries already added stay in pack, which doesn't matter
    // because main then exits.
    for (const QString &text : parser.values(QStringLiteral("cell"))) {
        QByteArray why;
        const auto cell = sim::parseCellOverride(text.toLatin1(), &why);
        if (!cell)
            return QStringLiteral("--cell %1: %2").arg(text, QString::fromLatin1(why));
        pack.cells.push_back(*cell);
    }
    return {};
}

} // namespace

// Checks the whole command line before it opens a port or starts anything, so a wrong option
// leaves nothing behind. The order of the checks counts: --bics comes before --board and --sensor,
// the seed before the pack model, and --set after everything else that fills sim.model. Then it
// installs the signal handlers, starts the simulator and the update server as asked, and runs the
// event loop until a signal ends it.
int main(int argc, char *argv[]) {
    // Comes first because the parser takes its arguments from it and the sockets, timers and
    // notifier below need it. Being declared first, it is also destroyed last.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bms-sim"));
    // QStringLiteral accepts nothing but a string literal, so the build has to define BMS_VERSION
    // with its quotes. --version prints it.
    QCoreApplication::setApplicationVersion(QStringLiteral(BMS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated BMC and relay server for the BMS tool."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry holds a name, a description and, if it takes a value, the value's placeholder and
    // perhaps a default. Without a placeholder it is a switch, read with isSet. An option with a
    // value but no default reads as an empty text when absent, which is why the code below mostly
    // asks isSet first. Defaults are texts that pass the same checks as typed values, so a default
    // has to lie within its option's range.
    const QList<QCommandLineOption> options{
        {QStringLiteral("mode"), QStringLiteral("direct, relay, serial, or none (the update server alone)."),
         QStringLiteral("mode"), QStringLiteral("direct")},
        {QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1, 0 picks a free one."),
         QStringLiteral("port"), QStringLiteral("8000")},
        {QStringLiteral("link"), QStringLiteral("Serial mode: symlink to the pty slave."),
         QStringLiteral("path")},
        {QStringLiteral("pace-baud"),
         QStringLiteral("Serial mode: send and take bytes no faster than a line of this many baud, 8N2 "
                        "(11 bits a byte)."),
         QStringLiteral("baud")},
        {QStringLiteral("password"), QStringLiteral("Relay access password."), QStringLiteral("password"),
         QStringLiteral("888888")},
        {QStringLiteral("refuse-change"), QStringLiteral("Relay refuses password changes.")},
        {QStringLiteral("bics"), QStringLiteral("Installed BICs, 1 to 253."), QStringLiteral("count"),
         QStringLiteral("2")},
        {QStringLiteral("silent-bic"),
         QStringLiteral("A BIC, 1 to 253, that never answers its cell request; repeatable."),
         QStringLiteral("N")},
        {QStringLiteral("faults"), QStringLiteral("Fault byte, hex."), QStringLiteral("hex"),
         QStringLiteral("00")},
        {QStringLiteral("warnings"), QStringLiteral("Warning byte, hex."), QStringLiteral("hex"),
         QStringLiteral("00")},
        {QStringLiteral("fault-flap"),
         QStringLiteral("Turn these bits on for SECONDS, off for as long, and so on, repeatable: FFWW is "
                        "four hex digits, the fault byte then the warning byte."),
         QStringLiteral("FFWW:SECONDS")},
        {QStringLiteral("sensor"),
         QStringLiteral("Hold temperature sensor S (1 to 8) of a BIC at C degrees (-128 to 127), or at -128 "
                        "as an open input reads, repeatable."),
         QStringLiteral("BIC:S:t=C|BIC:S:open")},
        {QStringLiteral("board"),
         QStringLiteral("One BIC's fitting, repeatable: N:cells=0..16,sensors=0..8,vmask=HEX,tmask=HEX,"
                        "firmware=N,ref=MV (any of the keys; masks up to 7FFF and 7F)."),
         QStringLiteral("N:key=value,...")},
        {QStringLiteral("firmware"), QStringLiteral("BMC firmware version number, decimal."),
         QStringLiteral("number"), QStringLiteral("230")},
        {QStringLiteral("nak"), QStringLiteral("Answer every save and calibration without \"AA\".")},
        {QStringLiteral("refuse-setting-mode"),
         QStringLiteral("Answer the setting-mode command without \"AA\".")},
        {QStringLiteral("charger"),
         QStringLiteral("What the charger reports, repeatable: KEY=VALUE with vmax, vmin, imax, imin, vout, "
                        "iout (V or A, or none), supply (V), state (continue, pause or none), socket1, "
                        "socket2 (degrees C), ccm-version."),
         QStringLiteral("KEY=VALUE")},
        {QStringLiteral("factory-prefix"),
         QStringLiteral("Answer the factory commands: six upper-case hex digits, followed by 00, 02, 04 "
                        "and 06."),
         QStringLiteral("hex")},
        {QStringLiteral("ping-ms"), QStringLiteral("Keep-alive period towards the tool, 0 = off."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("reply-delay"), QStringLiteral("Every reply leaves this many milliseconds later."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("refuse"),
         QStringLiteral("Answer reads and saves of this parameter (a bms-tool key) with \"55\" instead of "
                        "\"AA\" or a value, repeatable."),
         QStringLiteral("key")},
        {QStringLiteral("ignore"),
         QStringLiteral("Never answer this parameter (a bms-tool key), repeatable."), QStringLiteral("key")},
        {QStringLiteral("set"),
         QStringLiteral("Start with this value of a parameter (a bms-tool key), as its row takes it; N: sets "
                        "a board setting on board N only (without it, on every board). Masks are decimal or "
                        "0x and hex, calibration ranges in their unit. Repeatable."),
         QStringLiteral("[N:]KEY=VALUE")},
        {QStringLiteral("seed"), QStringLiteral("Seed of every random choice below, 0 to 4294967295."),
         QStringLiteral("seed"), QStringLiteral("1")},
        {QStringLiteral("drop"), QStringLiteral("Share of lines not sent, 0 to 1."), QStringLiteral("share"),
         QStringLiteral("0")},
        {QStringLiteral("garble"),
         QStringLiteral("Share of lines damaged (a character changed, hex digits in lower case, or cut "
                        "short), 0 to 1."),
         QStringLiteral("share"), QStringLiteral("0")},
        {QStringLiteral("split"),
         QStringLiteral("Send in random pieces down to single bytes (serial: byte by byte).")},
        {QStringLiteral("disconnect-after"),
         QStringLiteral("After N reply lines, send half of the next and close the connection (serial: "
                        "close the pty and exit)."),
         QStringLiteral("N")},
        {QStringLiteral("flood"),
         QStringLiteral("Unsolicited running-information and keep-alive lines per second to each peer."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("silent"), QStringLiteral("Print what arrives, answer nothing.")},
        {QStringLiteral("env-sensors"),
         QStringLiteral("Temperature and humidity sensors that report once a second, 0 to 8."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("env-silent"),
         QStringLiteral("The sensor, 1 to N, that falls silent after its first frame."), QStringLiteral("K")},
        {QStringLiteral("update-port"),
         QStringLiteral("Also run the update server on this port of 127.0.0.1, 0 picks a free one."),
         QStringLiteral("port")},
        {QStringLiteral("update-answer"),
         QStringLiteral("What the update server answers to a query (empty: nothing)."),
         QStringLiteral("text"), QStringLiteral("1")},
        {QStringLiteral("pack-model"),
         QStringLiteral("Cells with physics: charge, capacity, resistance, self-discharge and a balancer "
                        "each, on an open-circuit curve.")},
        {QStringLiteral("chemistry"), QStringLiteral("Pack model: the cells' curve, lfp or nmc."),
         QStringLiteral("lfp|nmc"), QStringLiteral("lfp")},
        {QStringLiteral("capacity"), QStringLiteral("Pack model: each cell's capacity."),
         QStringLiteral("Ah"), QStringLiteral("100")},
        {QStringLiteral("resistance"), QStringLiteral("Pack model: each cell's internal resistance."),
         QStringLiteral("mOhm"), QStringLiteral("1.0")},
        {QStringLiteral("spread"),
         QStringLiteral("Pack model: capacities and resistances drawn within this many per cent (--seed)."),
         QStringLiteral("pct"), QStringLiteral("0")},
        {QStringLiteral("soc"), QStringLiteral("Pack model: state of charge at the start."),
         QStringLiteral("pct"), QStringLiteral("60")},
        {QStringLiteral("cell"),
         QStringLiteral("Pack model: one cell, repeatable: BIC:CELL:r=MOHM,c=AH,leak=MA,soc=PCT,"
                        "balancer=ok|stuck-on|dead,v=MV (v: a fixed voltage, 0 for an open sense wire)."),
         QStringLiteral("BIC:CELL:KEY=VALUE")},
        {QStringLiteral("current"),
         QStringLiteral("Pack model: the pack current over simulated time, A@S,A@S,... (positive while "
                        "charging; the last point's time is the period)."),
         QStringLiteral("profile")},
        {QStringLiteral("repeat"),
         QStringLiteral("Pack model: runs of the current profile before its last "
                        "value holds."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("time-scale"),
         QStringLiteral("Pack model: simulated seconds per real second (the line's pace stays)."),
         QStringLiteral("X"), QStringLiteral("1")},
        {QStringLiteral("balance-ma"), QStringLiteral("Pack model: what a balancer bleeds while on."),
         QStringLiteral("mA"), QStringLiteral("50")},
        {QStringLiteral("replay"),
         QStringLiteral("Answer each request with the reply a saved capture holds for it (same identifier "
                        "and sub-code, nearest in time) and send its unsolicited lines at their pace."),
         QStringLiteral("file")},
    };
    parser.addOptions(options);
    // Prints the help or version text, or an error for an unknown option, and exits by itself in
    // those cases. Past this line the options are known ones, but their values are still
    // unchecked.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    SimOptions sim;
    sim.replayPath = parser.value(QStringLiteral("replay"));
    const QString mode = parser.value(QStringLiteral("mode"));
    // "none": no BMC, the update server alone.
    const bool bmc = mode != QLatin1String("none");
    // With "none" no branch matches and sim.mode keeps its initial value, which does no harm
    // because no Simulator is made. The last branch is reached with an unknown word alone. The
    // option checks further down run in every mode, "none" included.
    if (mode == QLatin1String("direct"))
        sim.mode = SimOptions::Mode::Direct;
    else if (mode == QLatin1String("relay"))
        sim.mode = SimOptions::Mode::Relay;
    else if (mode == QLatin1String("serial"))
        sim.mode = SimOptions::Mode::Serial;
    else if (bmc)
        return usageError(QStringLiteral("--mode must be direct, relay, serial or none"));

    // The range matches quint16, so the cast below loses nothing.
    const auto port = intOption(parser, QStringLiteral("port"), 0, 65535);
    if (!port)
        return usageError(QStringLiteral("--port must be 0 to 65535"));
    sim.port = static_cast<quint16>(*port);
    const auto bics = intOption(parser, QStringLiteral("bics"), 1, 253);
    if (!bics)
        return usageError(QStringLiteral("--bics must be 1 to 253"));
    // Has to be set before the --board and --sensor checks, which compare their board numbers with
    // it.
    sim.model.bics = *bics;
    // values() returns every occurrence of a repeatable option in order and an empty list when
    // there is none, so the loop needs no isSet test.
    for (const QString &text : parser.values(QStringLiteral("silent-bic"))) {
        bool ok = false;
        const int bic = text.toInt(&ok);
        if (!ok || bic < 1 || bic > 253)
            return usageError(QStringLiteral("--silent-bic must be 1 to 253"));
        sim.model.silentBics.append(bic);
    }
    // The upper limit is one hour, 3600 * 1000 ms; --reply-delay has the same.
    const auto pingMs = intOption(parser, QStringLiteral("ping-ms"), 0, 3600 * 1000);
    if (!pingMs)
        return usageError(QStringLiteral("--ping-ms must be 0 or a positive number of milliseconds"));
    sim.pingMs = *pingMs;

    const auto replyDelay = intOption(parser, QStringLiteral("reply-delay"), 0, 3600 * 1000);
    if (!replyDelay)
        return usageError(QStringLiteral("--reply-delay must be 0 or a positive number of milliseconds"));
    sim.replyDelayMs = *replyDelay;

    // Both options share one check; the first letter of the name then selects the list, 'r' for
    // refuse and the other for ignore.
    for (const char *name : {"refuse", "ignore"}) {
        for (const QString &key : parser.values(QLatin1String(name))) {
            // Looking the key up in the shared parameter catalogue turns a misspelt key into an
            // error at once, instead of an option that has no effect.
            if (!core::findParam(key.toStdString()))
                return usageError(QStringLiteral("--%1 %2: no such parameter").arg(QLatin1String(name), key));
            (name[0] == 'r' ? sim.model.refuse : sim.model.ignore).append(key.toLatin1());
        }
    }
    // A parameter can't be answered with "55" and left unanswered at the same time. The test waits
    // until both lists are full, so the order on the command line makes no difference. as_const
    // keeps the loop from detaching the Qt list, that is, from copying it when it is shared.
    for (const QByteArray &key : std::as_const(sim.model.refuse))
        if (sim.model.ignore.contains(key))
            return usageError(
                QStringLiteral("--refuse and --ignore both name %1").arg(QString::fromLatin1(key)));

    // A reference into sim, so the values set through it are the ones the Simulator receives.
    Faults &faults = sim.faults;
    const QString seed = parser.value(QStringLiteral("seed"));
    // toUInt alone is more lenient than the message promises; it takes a leading plus sign, for
    // instance. The digit test rules that out, and toUInt then catches overflow: 4294967296 is all
    // digits but clears seedOk.
    const bool seedDigits = !seed.isEmpty() && std::all_of(seed.cbegin(), seed.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool seedOk = false;
    faults.seed = seed.toUInt(&seedOk);
    if (!seedDigits || !seedOk)
        return usageError(QStringLiteral("--seed must be 0 to 4294967295"));
    // As with refuse and ignore, one check serves two options and the first letter picks the
    // field, 'd' for drop.
    for (const char *name : {"drop", "garble"}) {
        bool ok = false;
        const double share = parser.value(QLatin1String(name)).toDouble(&ok);
        // Written so that NaN fails too.
        if (!ok || !(share >= 0 && share <= 1))
            return usageError(QStringLiteral("--%1 must be a share from 0 to 1").arg(QLatin1String(name)));
        (name[0] == 'd' ? faults.drop : faults.garble) = share;
    }
    faults.split = parser.isSet(QStringLiteral("split"));
    faults.silent = parser.isSet(QStringLiteral("silent"));
    // There is no default because 0 is a meaningful count: it cuts the very first reply. Without
    // the option, disconnectAfter keeps the value Faults gives it.
    if (parser.isSet(QStringLiteral("disconnect-after"))) {
        const auto after = intOption(parser, QStringLiteral("disconnect-after"), 0, INT_MAX);
        if (!after)
            return usageError(QStringLiteral("--disconnect-after must be 0 or a number of lines"));
        faults.disconnectAfter = *after;
    }
    const auto flood = intOption(parser, QStringLiteral("flood"), 0, 100000);
    if (!flood)
        return usageError(QStringLiteral("--flood must be 0 to 100000 lines per second"));
    faults.flood = *flood;

    // parseBoard returns the board number and its fitting as a pair, or fills why with the reason
    // for refusing.
    for (const QString &text : parser.values(QStringLiteral("board"))) {
        QByteArray why;
        const auto board = BmcModel::parseBoard(text.toLatin1(), &why);
        if (!board)
            return usageError(QStringLiteral("--board %1: %2").arg(text, QString::fromLatin1(why)));
        // With --bics 2, a text starting "3:" is refused here even if the rest of it is well
        // formed.
        if (board->first > sim.model.bics)
            return usageError(
                QStringLiteral("--board %1: only %2 BICs installed").arg(text).arg(sim.model.bics));
        // Each board has one entry in the map, so a second --board for the same number is refused
        // rather than merged. Several keys for one board go into one option, separated by commas.
        if (sim.model.boards.contains(board->first))
            return usageError(QStringLiteral("--board %1: board given twice").arg(board->first));
        sim.model.boards.insert(board->first, board->second);
    }

    // Needs faults.seed, so it has to stay below the --seed check.
    if (const QString error = packOptions(parser, faults.seed, sim.model.pack); !error.isEmpty())
        return usageError(error);

    QByteArray why;
    const QStringList chargerItems = parser.values(QStringLiteral("charger"));
    if (!chargerItems.isEmpty()) {
        // All --charger items are joined by commas and parsed as one text, so the parser sees
        // every key together: vmax=80 and imax=10 given separately arrive as "vmax=80,imax=10". An
        // error therefore concerns the joined text, and the message names no single item.
        const auto charger = parseCharger(chargerItems.join(u',').toLatin1(), &why);
        if (!charger)
            return usageError(QStringLiteral("--charger: %1").arg(QString::fromLatin1(why)));
        sim.model.charger = *charger;
    }
    sim.model.nak = parser.isSet(QStringLiteral("nak"));
    sim.model.refuseSettingMode = parser.isSet(QStringLiteral("refuse-setting-mode"));

    const QString firmware = parser.value(QStringLiteral("firmware"));
    // 4294967295 has ten digits, so longer texts can be refused unread. Ten digits reach at most
    // 9999999999, which fits 64 bits, so toULongLong can't overflow and the comparison with
    // 0xFFFFFFFF below decides the rest.
    const bool digits = !firmware.isEmpty() && firmware.size() <= 10 &&
                        std::all_of(firmware.cbegin(), firmware.cend(),
                                    [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    const qulonglong firmwareValue = digits ? firmware.toULongLong() : 0;
    if (!digits || firmwareValue > 0xFFFFFFFFu)
        return usageError(QStringLiteral("--firmware must be 0 to 4294967295"));
    sim.model.firmware = static_cast<quint32>(firmwareValue);

    // At most two hex digits means at most FF, so the cast to quint8 keeps the whole value. "100"
    // is valid hex but fails on its length.
    for (const char *name : {"faults", "warnings"}) {
        const QByteArray text = parser.value(QLatin1String(name)).toLatin1();
        const std::optional<quint32> value = wire::parseHex(text);
        if (!value || text.size() > 2)
            return usageError(QStringLiteral("--%1 must be one byte in hex").arg(QLatin1String(name)));
        (name[0] == 'f' ? sim.model.faults : sim.model.warnings) = static_cast<quint8>(*value);
    }
    // The bits claimed by the flaps so far, fault byte high and warning byte low, the same layout
    // as FFWW. After 0100:5 it holds 0x0100; 0180:3 then overlaps in 0x0100 and is refused, while
    // 0080:3 shares no bit and is added, giving 0x0180.
    quint16 flapped = 0;
    for (const QString &text : parser.values(QStringLiteral("fault-flap"))) {
        QByteArray why;
        const auto flap = BmcModel::parseFlap(text.toLatin1(), &why);
        if (!flap)
            return usageError(QStringLiteral("--fault-flap %1: %2").arg(text, QString::fromLatin1(why)));
        // One period per bit, or the bit's state would be two flaps' mix.
        const quint16 bits = static_cast<quint16>(flap->faults << 8 | flap->warnings);
        if (flapped & bits)
            return usageError(QStringLiteral("--fault-flap %1: a bit already flaps").arg(text));
        flapped |= bits;
        sim.model.flaps.append(*flap);
    }
    for (const QString &text : parser.values(QStringLiteral("sensor"))) {
        QByteArray why;
        const auto stuck = BmcModel::parseSensor(text.toLatin1(), &why);
        if (!stuck)
            return usageError(QStringLiteral("--sensor %1: %2").arg(text, QString::fromLatin1(why)));
        if (stuck->bic > sim.model.bics)
            return usageError(
                QStringLiteral("--sensor %1: only %2 BICs installed").arg(text).arg(sim.model.bics));
        // A sensor is identified by board and number together: 1:3 and 2:3 may both be given, a
        // second 1:3 may not, even with the same temperature.
        for (const auto &other : std::as_const(sim.model.stuckSensors))
            if (other.bic == stuck->bic && other.sensor == stuck->sensor)
                return usageError(QStringLiteral("--sensor %1: sensor given twice").arg(text));
        sim.model.stuckSensors.append(*stuck);
    }

    if (parser.isSet(QStringLiteral("factory-prefix"))) {
        const QByteArray prefix = parser.value(QStringLiteral("factory-prefix")).toLatin1();
        // isHex8 checks eight digits, so the prefix is filled up with "00", which is valid hex
        // itself; a failure can then come from the prefix alone.
        if (prefix.size() != 6 || !wire::isHex8(prefix + "00"))
            return usageError(QStringLiteral("--factory-prefix must be six upper-case hex digits"));
        // A factory command must not take the place of a request the BMC
        // already answers.
        const BmcModel plain{BmcModel::Options{}};
        // Each prefix stands for four complete requests: 12AB34 gives 12AB3400, 12AB3402, 12AB3404
        // and 12AB3406. One that the plain model already answers is enough to refuse the prefix.
        // The plain model has default options and so knows no factory prefix of its own.
        for (const char *suffix : {"00", "02", "04", "06"})
            if (plain.answers(prefix + suffix))
                return usageError(QStringLiteral("--factory-prefix %1: %1%2 is already a BMC request")
                                      .arg(QString::fromLatin1(prefix), QLatin1String(suffix)));
        sim.model.factoryPrefix = prefix;
    }

    for (const QString &text : parser.values(QStringLiteral("set"))) {
        QByteArray why;
        // Takes the text as it is, not as Latin-1 like the other parsers, and its reason comes
        // back as UTF-8.
        const auto preset = BmcModel::parsePreset(text, &why);
        if (!preset)
            return usageError(QStringLiteral("--set %1: %2").arg(text, QString::fromUtf8(why)));
        sim.model.presets.append(*preset);
    }
    // parsePreset sees one text at a time; whether a value is accepted also depends on the model
    // it goes into. So a trial model is built from all the options gathered so far, asked for its
    // errors and dropped. Options that fill sim.model have to be read above this block, or the
    // trial would test a different model from the one that runs.
    if (!sim.model.presets.isEmpty()) {
        // The values must go in as they would from the tool.
        const BmcModel trial(sim.model);
        if (!trial.presetErrors().isEmpty())
            return usageError(
                QStringLiteral("--set %1").arg(QString::fromUtf8(trial.presetErrors().first())));
    }

    // The relay compares the bytes the tool sends, which are the GB18030 form.
    QStringEncoder toWire("GB18030");
    // encode() returns a proxy that converts when it is assigned, so hasError() is meaningful only
    // after this line. The limit of 11 counts bytes, not characters: five common Chinese
    // characters take 10 bytes and fit, six take 12 and are refused.
    sim.password = toWire.encode(parser.value(QStringLiteral("password")));
    if (toWire.hasError() || sim.password.size() > 11)
        return usageError(QStringLiteral("--password must be at most 11 bytes in GB18030"));
    sim.refuseChange = parser.isSet(QStringLiteral("refuse-change"));

    // The symlink points to a pseudo-terminal, which exists in serial mode alone, so elsewhere the
    // option is an error instead of being ignored.
    if (parser.isSet(QStringLiteral("link"))) {
        if (sim.mode != SimOptions::Mode::Serial)
            return usageError(QStringLiteral("--link needs --mode serial"));
        sim.linkPath = parser.value(QStringLiteral("link"));
    }

    if (parser.isSet(QStringLiteral("pace-baud"))) {
        // At 11 bits a byte, 9600 baud comes to about 872 bytes a second. Without the option,
        // paceBaud keeps its initial value.
        const auto baud = intOption(parser, QStringLiteral("pace-baud"), 50, 4'000'000);
        if (!baud)
            return usageError(QStringLiteral("--pace-baud must be 50 to 4000000"));
        if (sim.mode != SimOptions::Mode::Serial)
            return usageError(QStringLiteral("--pace-baud needs --mode serial"));
        sim.paceBaud = *baud;
    }

    // The limit comes from kMaxSensors, but the message below and the option's help text spell out
    // 8, so a change to the constant has to be carried over to both.
    const auto sensors = intOption(parser, QStringLiteral("env-sensors"), 0, modules::kMaxSensors);
    if (!sensors)
        return usageError(QStringLiteral("--env-sensors must be 0 to 8"));
    sim.envSensors = *sensors;
    if (parser.isSet(QStringLiteral("env-silent"))) {
        // The number of sensors is the upper bound: with --env-sensors 3 it accepts 1 to 3. With
        // none, the range 1 to 0 is empty and every value is refused.
        const auto silent = intOption(parser, QStringLiteral("env-silent"), 1, sim.envSensors);
        if (!silent)
            return usageError(
                QStringLiteral("--env-silent must be one of the %1 sensors").arg(sim.envSensors));
        sim.envSilent = *silent;
    }

    // Empty means no update server was asked for. That can't be expressed by 0, which asks for a
    // free port.
    std::optional<int> updatePort;
    if (parser.isSet(QStringLiteral("update-port"))) {
        updatePort = intOption(parser, QStringLiteral("update-port"), 0, 65535);
        if (!updatePort)
            return usageError(QStringLiteral("--update-port must be 0 to 65535"));
    }
    if (!bmc && !updatePort)
        return usageError(QStringLiteral("--mode none needs --update-port"));

    // Installed before the servers start, so a signal during start-up doesn't kill the process.
    // Its byte waits in the socket pair until the notifier below sees it.
    if (!installSignalHandlers()) {
        std::perror("bms-sim: signal handlers");
        return 1;
    }
    // Declared outside the block so that it outlives it: the simulator and the update server are
    // destroyed at the closing brace, while app still exists, and then the status is returned.
    int status = 0;
    {
        // Stays null with --mode none. It is declared before the notifier, whose handler refers to
        // it, and is therefore destroyed after it.
        std::unique_ptr<Simulator> simulator;
        std::unique_ptr<UpdateServer> update;
        QString error;
        if (bmc) {
            simulator = std::make_unique<Simulator>(sim);
            if (!simulator->start(&error)) {
                std::fprintf(stderr, "bms-sim: %s\n", qPrintable(error));
                return 1;
            }
        }
        if (updatePort) {
            update = std::make_unique<UpdateServer>(parser.value(QStringLiteral("update-answer")).toUtf8());
            // If the port can't be had, returning from here also destroys a simulator that has
            // already started, without printing its summary.
            if (!update->listen(static_cast<quint16>(*updatePort), &error)) {
                std::fprintf(stderr, "bms-sim: %s\n", qPrintable(error));
                return 1;
            }
        }
        // Turns the byte from onSignal into an ordinary Qt event. Its handler runs in the event
        // loop, outside signal context, and may print and call Qt freely.
        QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&simulator, &signalNotifier] {
            // Once only, however many signals came.
            signalNotifier.setEnabled(false);
            if (simulator)
                printLine(simulator->summary());
            // Makes exec() return 0, so ending by SIGTERM or SIGINT counts as a normal exit.
            QCoreApplication::quit();
        });
        status = app.exec();
    }
    return status;
}
