// bms-bridge: publishes the packs of a rack or a room to an MQTT broker.
#include "bridge/bridge.h"
#include "session/bridge_config.h"
#include "session/password_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kDefaultConfig[] = "/etc/bms-bridge.json";
constexpr char kMoreHelp[] =
    "\n"
    "Files:\n"
    "  /etc/bms-bridge.json\n"
    "      The configuration the service reads; an example is in\n"
    "      /usr/share/doc/bms-tool/examples/bms-bridge.json.\n"
    "  /var/lib/bms-bridge/discovery.json\n"
    "      The discovery topics published, so those of a pack that left the\n"
    "      configuration are removed again.\n"
    "  /var/lib/bms-bridge/events.sqlite\n"
    "      The event history of every pack (bms-cli events --data-dir /var/lib/bms-bridge).\n"
    "\n"
    "Examples:\n"
    "  bms-bridge --config site.json --check\n"
    "      Names every mistake of site.json by its path and exits (status 2 on a mistake).\n"
    "  systemctl enable --now bms-bridge\n"
    "      Runs the bridge as a service with /etc/bms-bridge.json.\n"
    "  mosquitto_sub -h mqtt.site -t 'bms/+/events' -v\n"
    "      Follows the events of every pack as the bridge records them.\n"
    "\n"
    "Exit status:\n"
    "  0   stopped by a signal after saying every pack offline, or --check passed\n"
    "  2   a usage error or a configuration with a mistake\n";
// onSignal() writes to end 1, and the notifier in main() watches end 0.
int signalPipe[2] = {-1, -1};

// A signal handler may call few functions; write() is one of them, Qt's are not. So it leaves a
// byte, and the event loop does the stopping.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void say(const QString &text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// The password of a password_file, checked as bms-cli checks its own.
bool readSecret(const QString &path, QString *secret, QString *why) {
    QString warning;
    const bool ok = session::readPasswordFile(path, secret, why, &warning);
    // A warning is shown even when the password was read; the reason for a failure goes back
    // through why.
    if (!warning.isEmpty())
        say(QStringLiteral("bms-bridge: warning: ") + warning);
    return ok;
}

// systemd may list several folders divided by colons, of which the first is taken as it stands.
// Without one, XDG_STATE_HOME decides, then the home folder: XDG_STATE_HOME=/srv/state gives
// /srv/state/bms-bridge.
QString defaultStateDir() {
    // systemd's StateDirectory= says where.
    const QString fromUnit = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (!fromUnit.isEmpty())
        return fromUnit;
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    return (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : xdg) +
           QStringLiteral("/bms-bridge");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bms-bridge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BMS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Publishes the live values, cells and parameters of battery packs to an MQTT broker,\n"
        "one link per pack, reconnecting each on its own schedule. The configuration is JSON;\n"
        "a file with any mistake is refused whole, each mistake named by its path.\n"
        "Topics: PREFIX/PACK/status, PREFIX/PACK/pack, PREFIX/PACK/bic/N, PREFIX/PACK/parameters,\n"
        "PREFIX/PACK/cmd/result, PREFIX/PACK/events and PREFIX/bridge/dropped."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("The configuration file (default %1).").arg(QLatin1String(kDefaultConfig)),
        QStringLiteral("FILE"), QLatin1String(kDefaultConfig));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Where the bridge keeps its event history and remembers what it published "
                       "(default $STATE_DIRECTORY, else ~/.local/state/bms-bridge)."),
        QStringLiteral("DIR"));
    const QCommandLineOption checkOption(
        QStringLiteral("check"), QStringLiteral("Check the configuration, say what is wrong and exit."));
    parser.addOption(configOption);
    parser.addOption(stateOption);
    parser.addOption(checkOption);
    // parse() leaves errors to this code, where process() would end the program itself, with
    // status 1 instead of 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        say(QStringLiteral("bms-bridge: %1 (see --help)").arg(parser.errorText()));
        return 2;
    }
    // Answered before process(), which would print the help without kMoreHelp and exit.
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText() + QLatin1String(kMoreHelp)), stdout);
        return 0;
    }
    parser.process(app); // --version
    if (!parser.positionalArguments().isEmpty()) {
        say(QStringLiteral("bms-bridge: unexpected argument %1 (see --help)")
                .arg(parser.positionalArguments().first()));
        return 2;
    }

    const QString path = parser.value(configOption);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("bms-bridge: cannot read %1: %2").arg(path, file.errorString()));
        return 2;
    }
    // Mistakes found by the parser, in the password files and with the CA file gather in one list,
    // so a single run names them together. The last two can be looked at only once parsing gave a
    // config.
    QStringList errors;
    std::optional<bridge::Config> config = bridge::parseConfig(file.readAll(), &errors);
    QString brokerPassword;
    QStringList packPasswords;
    if (config) {
        QString why;
        if (!config->broker.passwordFile.isEmpty() &&
            !readSecret(config->broker.passwordFile, &brokerPassword, &why))
            errors << QStringLiteral("broker.password_file: ") + why;
        for (std::size_t i = 0; i < config->packs.size(); ++i) {
            QString secret;
            const QString &f = config->packs[i].passwordFile;
            if (!f.isEmpty() && !readSecret(f, &secret, &why))
                errors << QStringLiteral("packs[%1].password_file: ").arg(i) + why;
            // One entry a pack, empty where it has no file, because Bridge looks passwords up by
            // the pack's index. Leaving one out would shift the later passwords to the wrong
            // packs.
            packPasswords << secret;
        }
        // Looks just at whether the file exists; its content is not read here.
        if (config->broker.tls && !QFile::exists(config->broker.caFile))
            errors << QStringLiteral("broker.tls.ca_file: no such file %1").arg(config->broker.caFile);
    }
    if (!errors.isEmpty()) {
        for (const QString &e : errors)
            say(QStringLiteral("bms-bridge: %1: %2").arg(path, e));
        return 2;
    }
    // Comes after the password and CA checks, so --check covers them, and before the Bridge is
    // made, so it creates no state folder and opens no connection.
    if (parser.isSet(checkOption)) {
        std::printf("%s: %zu packs, broker %s:%u\n", qPrintable(path), config->packs.size(),
                    qPrintable(config->broker.host), config->broker.port);
        return 0;
    }

    // SIGTERM and SIGINT end the run through the event loop: every pack says offline first.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        say(QStringLiteral("bms-bridge: cannot watch for signals"));
        return 1;
    }
    // Set once the socket pair exists, so the handler has a valid end to write to.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a connection the other side closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    const QString stateDir = parser.isSet(stateOption) ? parser.value(stateOption) : defaultStateDir();
    // config is moved from here and must not be used below. Being made after app, the bridge is
    // destroyed before it, while Qt's application object still exists.
    bridge::Bridge b(std::move(*config), stateDir, brokerPassword, packPasswords);
    QSocketNotifier signalWatch(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, &b, [&] {
        // The byte is not read, so the socket stays readable and the notifier would fire again and
        // again while the stop runs. A second signal therefore changes nothing.
        signalWatch.setEnabled(false);
        b.stop();
    });
    // stopped() comes once the clients have finished or the time bound ran out; quit() then ends
    // exec() with 0, which becomes the exit status.
    QObject::connect(&b, &bridge::Bridge::stopped, &app, &QCoreApplication::quit);
    b.start();
    return QCoreApplication::exec();
}
