// The command line: global options anywhere, then the command and its words.
#include "cli.h"

#include "core/factory_codec.h"
#include "session/host_port.h"
#include "session/password_file.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace cli {

namespace {

// Turns the argument list into an Options and composes the help text. parseOptions walks the words
// once, looks each option up in kOptions to learn whether it takes a value, and stores it in its
// own field or, when no branch claims it, in commandValues for the command to check. Rules that
// involve several options wait until the whole line is read, and the relay password is fetched
// last. The first mistake ends parsing with false and a message in *error. The command's name is
// not checked here; main does that against the table.
bool intIn(const QString &text, int low, int high, int *value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    // Both bounds are allowed values. Text that is not a number or does not fit an int leaves ok
    // false, and on any refusal *value keeps what it had: with the limits 1 to 64, "65" returns
    // false and the old window stays.
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

// A relay password file, read as the session room reads one; its warning said.
bool readPasswordFile(const QString &path, QString *password, QString *error) {
    QString warning;
    const bool ok = session::readPasswordFile(path, password, error, &warning);
    // The warning is separate from the error and is printed whether or not the read succeeded, so
    // it does not decide the result.
    if (!warning.isEmpty())
        note(QStringLiteral("bms-cli: warning: ") + warning);
    return ok;
}

namespace {

// Options that take a value, and the flags.
enum class Takes { Nothing, Value };
// One row of the option table: the exact spelling, dashes included, and whether a value belongs to
// it.
struct OptionSpec {
    const char *name;
    Takes takes;
};
// An option missing here is refused as unknown. One listed here without a branch of its own in
// parseOptions lands in commandValues, a flag with an empty value, which is why makeReport asks
// for --sweep with contains() and not by its value.
constexpr OptionSpec kOptions[] = {
    {"--tcp", Takes::Value},          {"--relay", Takes::Value},
    {"--serial", Takes::Value},       {"--password-file", Takes::Value},
    {"--bmc", Takes::Value},          {"--timeout", Takes::Value},
    {"--retries", Takes::Value},      {"--window", Takes::Value},
    {"--count", Takes::Value},        {"--bic", Takes::Value},
    {"--json", Takes::Nothing},       {"--strict", Takes::Nothing},
    {"--markdown", Takes::Nothing},   {"--with-calibration", Takes::Nothing},
    {"--dry-run", Takes::Nothing},    {"--yes", Takes::Nothing},
    {"--csv", Takes::Nothing},        {"--all", Takes::Nothing},
    {"--capture", Takes::Value},      {"--ccm", Takes::Nothing},
    {"--set", Takes::Value},          {"--delay", Takes::Value},
    {"--factory-file", Takes::Value}, {"--exit-code", Takes::Nothing},
    {"--data-dir", Takes::Value},     {"--since", Takes::Value},
    {"--until", Takes::Value},        {"--kind", Takes::Value},
    {"--events", Takes::Nothing},     {"--step-min", Takes::Value},
    {"--duration", Takes::Value},     {"--chemistry", Takes::Value},
    {"--time-scale", Takes::Value},   {"--from", Takes::Value},
    {"--balance-ma", Takes::Value},   {"--capacity", Takes::Value},
    {"--manifest", Takes::Value},     {"--parallel", Takes::Value},
    {"--golden", Takes::Value},       {"--out", Takes::Value},
    {"--limits", Takes::Value},       {"--analysis", Takes::Value},
    {"--sweep", Takes::Nothing},
};

} // namespace

// Copies just the settings a session job takes, so that the session code need not know the command
// line's Options.
session::JobOptions Options::jobOptions() const {
    session::JobOptions o;
    o.timeoutMs = timeoutMs;
    o.retries = retries;
    o.window = window;
    o.withCalibration = withCalibration;
    return o;
}

// On false, *o may be partly filled, since each option is stored as it is met; the caller should
// use it only after true. Options may stand before, between or after the command's words.
bool parseOptions(const QStringList &args, Options *o, QString *error) {
    QString passwordFile;
    // Counts link options and not kinds, so --tcp given twice is refused like --tcp together with
    // --serial.
    int vias = 0;
    bool bmcGiven = false;
    // A flag of its own is needed because parallel holds a usable number even when the option is
    // absent, so its value cannot tell whether the user gave it. bmcGiven does the same for the
    // BMC number.
    bool parallelGiven = false;
    QStringList words;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString value;
        bool inlineValue = false;
        // Only words starting with two dashes are split, so KEY=VALUE words of the set command
        // stay whole. The cut is at the first equals sign: "--set=a=5" gives the option --set and
        // the value "a=5".
        if (arg.startsWith(QStringLiteral("--")) && arg.contains(u'=')) {
            value = arg.section(u'=', 1);
            arg = arg.section(u'=', 0, 0);
            // Kept apart from the value because an inline value may be empty: "--json=" is still
            // refused as a flag with a value, and "--out=" does not swallow the next word.
            inlineValue = true;
        }
        // Tested after the split, so "--password=..." is caught as well as the two-word form. The
        // message does not repeat what was typed.
        if (arg == QStringLiteral("--password") || arg == QStringLiteral("-p")) {
            *error =
                QStringLiteral("a password is never taken from the command line: use --password-file FILE "
                               "or the environment variable BMS_PASSWORD");
            return false;
        }
        if (!arg.startsWith(QStringLiteral("--")) || arg == QStringLiteral("--")) {
            // The original word is stored, not arg, which the split may have shortened: "--=x" has
            // become "--" by now but is kept as "--=x". A bare "--" is an ordinary word too and
            // does not end the options.
            words << args[i];
            continue;
        }
        const OptionSpec *spec = nullptr;
        // Runs on after a match, which is harmless while each name is listed once; with a
        // duplicate the later row would win.
        for (const OptionSpec &s : kOptions)
            if (arg == QLatin1String(s.name))
                spec = &s;
        if (!spec) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        }
        if (spec->takes == Takes::Value && !inlineValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            // The next word is taken whatever it looks like, which lets a value begin with a dash.
            // Moving i forward keeps the loop from reading that word again as an option or a
            // command word.
            value = args[++i];
        } else if (spec->takes == Takes::Nothing && inlineValue) {
            *error = QStringLiteral("%1 takes no value").arg(arg);
            return false;
        }
        // Always returns false so that a branch can set the message and leave in one statement.
        // The text names option, value and rule: "--retries 200: expected 0 to 100".
        const auto bad = [&](const QString &what) {
            *error = QStringLiteral("%1 %2: %3").arg(arg, value, what);
            return false;
        };
        if (arg == QStringLiteral("--tcp") || arg == QStringLiteral("--relay")) {
            ++vias;
            o->via = arg == QStringLiteral("--tcp") ? Options::Via::Tcp : Options::Via::Relay;
            if (!session::parseHostPort(value, &o->host, &o->port))
                return bad(QStringLiteral("expected HOST:PORT"));
        } else if (arg == QStringLiteral("--serial")) {
            ++vias;
            o->via = Options::Via::Serial;
            o->device = value;
        } else if (arg == QStringLiteral("--password-file")) {
            passwordFile = value;
        } else if (arg == QStringLiteral("--capture")) {
            o->capture = value;
        } else if (arg == QStringLiteral("--bmc")) {
            // Read as a number and written back from it, so the stored text has one form:
            // "0100000017" becomes "100000017". The range check is what enforces nine digits.
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            if (!ok || n < 100000000 || n > 999999999)
                return bad(QStringLiteral("a BMC number has nine decimal digits (100000000 to 999999999)"));
            o->bmc = QString::number(n);
            bmcGiven = true;
        } else if (arg == QStringLiteral("--timeout")) {
            if (!intIn(value, 1, 600000, &o->timeoutMs))
                return bad(QStringLiteral("expected milliseconds from 1 to 600000"));
        } else if (arg == QStringLiteral("--retries")) {
            if (!intIn(value, 0, 100, &o->retries))
                return bad(QStringLiteral("expected 0 to 100"));
        } else if (arg == QStringLiteral("--window")) {
            if (!intIn(value, 1, 64, &o->window))
                return bad(QStringLiteral("expected 1 to 64"));
        } else if (arg == QStringLiteral("--count")) {
            if (!intIn(value, 1, 1000000000, &o->count))
                return bad(QStringLiteral("expected a count of at least 1"));
        } else if (arg == QStringLiteral("--bic")) {
            // Zero is outside the range on purpose of the later check against --all, which takes a
            // non-zero bic to mean that one was given.
            if (!intIn(value, 1, 253, &o->bic))
                return bad(QStringLiteral("a BIC number is 1 to 253"));
        } else if (arg == QStringLiteral("--json")) {
            o->json = true;
        } else if (arg == QStringLiteral("--strict")) {
            o->strict = true;
        } else if (arg == QStringLiteral("--markdown")) {
            o->markdown = true;
        } else if (arg == QStringLiteral("--with-calibration")) {
            o->withCalibration = true;
        } else if (arg == QStringLiteral("--dry-run")) {
            o->dryRun = true;
        } else if (arg == QStringLiteral("--yes")) {
            o->yes = true;
        } else if (arg == QStringLiteral("--csv")) {
            o->csv = true;
        } else if (arg == QStringLiteral("--all")) {
            o->all = true;
        } else if (arg == QStringLiteral("--ccm")) {
            o->ccm = true;
        } else if (arg == QStringLiteral("--set")) {
            // Appends, so repeated --set options add up in the order given, whereas a repeated
            // --count or --timeout keeps the last value.
            o->sets << value;
        } else if (arg == QStringLiteral("--factory-file")) {
            o->factoryFile = value;
        } else if (arg == QStringLiteral("--data-dir")) {
            o->dataDir = value;
        } else if (arg == QStringLiteral("--since")) {
            o->since = value;
        } else if (arg == QStringLiteral("--until")) {
            o->until = value;
        } else if (arg == QStringLiteral("--kind")) {
            o->kind = value;
        } else if (arg == QStringLiteral("--events")) {
            o->events = true;
        } else if (arg == QStringLiteral("--delay")) {
            bool ok = false;
            // The number itself is dropped; this call only tests that the text is an int. The
            // value comes from clampOperationDelay, so 50 is adjusted here and not refused, unlike
            // an out-of-range --timeout.
            value.toInt(&ok);
            if (!ok)
                return bad(QStringLiteral("expected milliseconds"));
            // Brought into the range as the factory window's delay box is.
            o->factoryDelayMs = core::factory::clampOperationDelay(value.toStdString()).ms;
        } else if (arg == QStringLiteral("--manifest")) {
            o->manifest = value;
        } else if (arg == QStringLiteral("--parallel")) {
            parallelGiven = true;
            if (!intIn(value, 1, 64, &o->parallel))
                return bad(QStringLiteral("expected 1 to 64 packs at once"));
        } else if (arg == QStringLiteral("--exit-code")) {
            o->exitCode = true;
        } else {
            // The rest are analyse's and report's own, checked there.
            o->commandValues.insert(arg, value);
        }
    }
    // Also guards words.first() and words.takeFirst() further down, which must not be called on an
    // empty list.
    if (words.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    if (vias > 1) {
        *error = QStringLiteral("give one of --tcp, --relay and --serial");
        return false;
    }
    if (o->all && o->bic) {
        *error = QStringLiteral("give --bic N or --all, not both");
        return false;
    }
    // With a manifest the link options have to be absent, so the capture and password checks come
    // before the command's own rules. --dry-run is refused before --yes is asked for, so giving
    // both still reports the dry run.
    if (!o->manifest.isEmpty()) {
        // Each pack's link, number and password come from its entry.
        if (vias || bmcGiven || !passwordFile.isEmpty() || !o->capture.isEmpty()) {
            *error = QStringLiteral("--manifest gives each pack's link: no --tcp, --relay, --serial, --bmc, "
                                    "--password-file or --capture with it");
            return false;
        }
        if (words.first() != QStringLiteral("restore")) {
            *error = QStringLiteral("--manifest belongs with restore");
            return false;
        }
        if (o->dryRun) {
            *error = QStringLiteral("restore --manifest writes; for a look first, diff each pack");
            return false;
        }
        if (!o->yes) {
            *error = QStringLiteral("restore --manifest writes to every pack only with --yes");
            return false;
        }
    } else if (parallelGiven) {
        *error = QStringLiteral("--parallel belongs with restore --manifest");
        return false;
    }
    // Left until the other rules have passed, so a mistaken command line never opens the password
    // file. Only a relay link uses a password, and BMS_PASSWORD is ignored for the other links.
    if (o->via == Options::Via::Relay) {
        if (!passwordFile.isEmpty()) {
            // A given file takes precedence over the environment: if it cannot be read, parsing
            // fails with the reader's message and BMS_PASSWORD is not tried instead.
            if (!readPasswordFile(passwordFile, &o->password, error))
                return false;
        } else if (qEnvironmentVariableIsSet("BMS_PASSWORD")) {
            o->password = qEnvironmentVariable("BMS_PASSWORD");
        } else {
            *error = QStringLiteral("--relay needs a password: --password-file FILE or BMS_PASSWORD");
            return false;
        }
    } else if (!passwordFile.isEmpty()) {
        *error = QStringLiteral("--password-file belongs with --relay");
        return false;
    }
    // The first word is the command and the rest are its arguments: "--tcp HOST:1 get a --bic 3 b"
    // gives the command get with the arguments a and b.
    o->command = words.takeFirst();
    o->args = words;
    return true;
}

// The command list comes from commands(), so a new table row shows up by itself. The options,
// defaults and exit codes below it are fixed text and have to be changed by hand together with
// kOptions and the code that sets them.
QString usageText() {
    QString text = QStringLiteral(
        "Usage: bms-cli (--tcp HOST:PORT | --relay HOST:PORT | --serial DEVICE) [--bmc N] COMMAND...\n"
        "\nCommands:\n");
    // Only the first line of a usage text is indented here; a row with several lines, such as
    // restore, carries the indent of its further lines itself.
    for (const Command &c : commands())
        text += QStringLiteral("  %1\n").arg(QLatin1String(c.usage));
    text += QStringLiteral(
        "\nOptions:\n"
        "  --tcp HOST:PORT        direct network link\n"
        "  --relay HOST:PORT      remote network link with login; the password comes from\n"
        "                         --password-file FILE or the environment variable BMS_PASSWORD\n"
        "  --serial DEVICE        serial line, 9600 baud 8N2\n"
        "  --bmc N                BMC number, decimal (default 100000000)\n"
        "  --timeout MS           wait per request (default 3000)\n"
        "  --retries N            further tries after the first (default 0)\n"
        "  --window N             requests outstanding at once (default 1)\n"
        "  --json                 machine-readable output (info, list, get, diff, watch, cells,\n"
        "                         factory, report: the report as JSON on stdout)\n"
        "  --strict               a consistency warning fails the command\n"
        "  --capture FILE         every line sent and received into a new capture file\n"
        "  --ccm                  factory: the CCM pre-calibration instead of the BMC's\n"
        "  --set KEY=VALUE        factory: an input the factory preset leaves empty\n"
        "  --delay MS             factory: pause between steps, 200 to 3000 (default 500)\n"
        "  --factory-file FILE    factory: the factory file (default: BMS_Factory.txt beside\n"
        "                         the program, then in ~/.config/bms-tool)\n"
        "  --data-dir DIR         the folder of the event history events.sqlite (default:\n"
        "                         ~/.config/bms-tool, written only when it exists)\n"
        "  --since, --until ISO   events: only those from or until this time (ISO 8601)\n"
        "  --kind K               events: only this kind (fault-on, link-down, ...); --all\n"
        "                         also the events of replays\n"
        "  --events               watch: each event of the history too, as it happens\n"
        "  --manifest PACKS.json  restore: to every pack of a bms-bridge configuration (or of\n"
        "                         {\"version\": 1, \"packs\": [...]}, or a bare list of packs),\n"
        "                         each over its own link; one JSON line per pack on stdout\n"
        "  --parallel N           restore --manifest: packs at once, 1 to 64 (default 4)\n"
        "  --help, --version      this text, or the program's version\n"
        "\nExit status: 0 done, 1 refused, mismatch, a file with problems or (with --strict)\n"
        "a warning, 2 usage error, 3 link failure or time-out. factory precalibrate: 0 every\n"
        "step acknowledged, 1 a step refused, unanswered or not sent, or a run already going\n"
        "on the same device, 2 also without the factory file, 3 no step answered at all.\n"
        "restore --manifest: the worst of the packs' (3 over 1 over 0); 2 for a manifest with\n"
        "a mistake, before anything is written.\n"
        "report: 0 PASS, 1 FAIL or a golden profile or limits file with problems, 3 nothing\n"
        "answered or the link lost.\n"
        "\nFiles:\n"
        "  FILE of backup, diff, restore\n"
        "                         a configuration as JSON (format bms-profile), written whole\n"
        "  --password-file FILE   the relay password: a regular file (not a link) the owner\n"
        "                         alone reads (mode 0600), its line end ignored\n"
        "  --capture FILE         a capture of the session, for bms-tool --replay or bms-sim --replay\n"
        "  --golden FILE          report: the golden profile (a bms-cli backup); --limits FILE the\n"
        "                         limits (JSON, format bms-report-limits); --out FILE the report\n"
        "                         (HTML), written whole\n"
        "  ~/.config/bms-tool     the settings, options, recording folder and password key of\n"
        "                         bms-tool: bms-cli reads none of them, but adds its events to\n"
        "                         the event history events.sqlite there\n"
        "\nExamples:\n"
        "  bms-cli --tcp 192.168.1.50:8000 backup pack-17.json\n"
        "                         keep a BMC's configuration\n"
        "  bms-cli --tcp 192.168.1.51:8000 restore pack-17.json --dry-run\n"
        "                         what a restore would write, and its warnings\n"
        "  bms-cli --tcp 192.168.1.51:8000 set cell.charge_end_voltage=3600\n"
        "                         write one value, acknowledged and read back\n"
        "  bms-cli --relay relay.example:9000 --password-file ~/.relay --bmc 100000017 watch --csv\n"
        "                         one row per running-information set, as a recording's pack file\n"
        "  bms-cli --serial /dev/ttyUSB0 cells --all --json\n"
        "                         the cells and sensors of every installed BIC\n");
    return text;
}

} // namespace cli
