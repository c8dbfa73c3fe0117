// bms-cli: read, keep, compare and write back a BMC's configuration, and
// watch its live values, from a command line.
#include "cli.h"

#include <QCoreApplication>
#include <cstdio>

namespace cli {

// Holds the table of commands and the program's entry point, which turns the arguments into
// Options and hands them to the table entry whose name matches. usageText reads the same table, so
// a command's name, help text and maker function stay together in one row. Requests for help or
// the version are answered before parsing; a parse error or an unknown command prints a hint and
// ends with kUsage, and otherwise runCommand's result is the exit status.
std::span<const Command> commands() {
    static constexpr Command kCommands[] = {
        {"info", "info", true, makeInfo},
        {"list", "list [--markdown]", false, makeList},
        {"rules", "rules [--markdown]", false, makeRules},
        {"get", "get KEY... [--bic N]", true, makeGet},
        {"set", "set KEY=VALUE... [--bic N]", true, makeSet},
        {"backup", "backup FILE [--with-calibration]", true, makeBackup},
        {"diff", "diff FILE [--all] [--exit-code]", true, makeDiff},
        {"restore",
         "restore FILE [--dry-run] [--yes] [--with-calibration]\n"
         "  restore FILE --manifest PACKS.json --yes [--parallel N] [--with-calibration]",
         true, makeRestore},
        {"watch", "watch [--count N] [--csv] [--events]", true, makeWatch},
        {"cells", "cells [--bic N | --all] [--csv]", true, makeCells},
        {"factory",
         "factory precalibrate [--ccm] [--set KEY=VALUE]... [--delay MS] [--factory-file FILE] --yes", true,
         makeFactory},
        {"events", "events [--since ISO] [--until ISO] [--kind K] [--all] [--json]", false, makeEvents},
        {"analyse",
         "analyse resistance [--bic N | --all] [--step-min A] [--duration S] [--json]\n"
         "  analyse capacity [--chemistry lfp|nmc] [--time-scale X] [--duration S] [--json]\n"
         "  analyse balance [--chemistry lfp|nmc] [--time-scale X] [--duration S] [--from CELLS.csv]\n"
         "                  [--balance-ma MA] [--capacity AH] [--json]",
         true, makeAnalyse},
        {"report",
         "report --golden FILE --out REPORT.html [--json] [--sweep] [--analysis resistance] [--limits FILE]",
         true, makeReport},
    };
    // The span points into the static array, which lives as long as the program, so a caller may
    // keep it.
    return kCommands;
}

} // namespace cli

int main(int argc, char *argv[]) {
    // Has to exist before arguments() is called, which takes its list from the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bms-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BMS_VERSION));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Looked for anywhere in the list, before parsing, so help also works beside an incomplete
    // command line such as "report --help".
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(cli::usageText()), stdout);
        return cli::kDone;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("bms-cli %s\n", BMS_VERSION);
        return cli::kDone;
    }
    cli::Options options;
    QString error;
    if (!cli::parseOptions(args, &options, &error)) {
        cli::note(QStringLiteral("bms-cli: ") + error);
        cli::note(QStringLiteral("Try 'bms-cli --help'."));
        return cli::kUsage;
    }
    // Names compare exactly, case included: "Info" matches no row and falls through to the
    // unknown-command message.
    for (const cli::Command &c : cli::commands())
        if (options.command == QLatin1String(c.name))
            return cli::runCommand(options, c);
    cli::note(QStringLiteral("bms-cli: unknown command '%1'").arg(options.command));
    cli::note(QStringLiteral("Try 'bms-cli --help'."));
    return cli::kUsage;
}
