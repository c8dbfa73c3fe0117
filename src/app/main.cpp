/*
 * Reads the command line, picks the folders for settings and keys, and runs the main window. The
 * checks go from cheap to costly: help and version text first, then the test for a display, then
 * the QApplication and the full parse. Failures end with an exit code, 1 without a display and 2
 * for a bad speed. A replay or an automatic start is queued for the event loop, so that it runs
 * once the window is up.
 */
#include "app/data_dir.h"
#include "app/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// After the options in --help, and so in the man page.
constexpr char kHelpMore[] =
    "\nFiles:\n"
    "  DIR/bms_user.txt       the link settings; DIR is --data-dir, else the program's folder\n"
    "                         when it is writable, else $XDG_CONFIG_HOME/bms-tool or\n"
    "                         ~/.config/bms-tool (made with mode 0700)\n"
    "  DIR/bms_options.txt    the options (automatic reconnection and others)\n"
    "  DIR/bms_recording.txt  the recording folder and whether files get a byte-order mark\n"
    "  DIR/ports/COMn         a link naming the serial device behind item COMn\n"
    "  BMS_Factory.txt        the factory prefix: beside the program, then in DIR\n"
    "  ~/.config/bms-tool/password.key\n"
    "                         the key that seals the stored access password (mode 0600)\n"
    "  ~/.local/share/bms-tool/recordings\n"
    "                         the folder Tools > Record data proposes for recordings\n"
    "\nExamples:\n"
    "  bms-tool --start\n"
    "                         open the window and press Start with the saved settings\n"
    "  bms-tool --data-dir ~/pack-17\n"
    "                         keep this pack's settings apart from the others\n"
    "  bms-tool --replay session.cap --speed 0\n"
    "                         play a capture back as fast as possible\n";

// Asked for text only: answered before anything needs a display.
bool wantsText(int argc, char *argv[]) {
    // Scans the raw arguments because no application object exists yet, and stops at "--", after
    // which words are not options. It can match too much: in "--data-dir --help" the second word
    // is a value, which main sorts out with the parser.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char *word : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], word) == 0)
                return true;
    return false;
}

// The window systems that need a display server; other platforms (offscreen, vnc, eglfs) do not.
bool noDisplayFor(int argc, char *argv[]) {
    // The -platform argument overrides the environment variable, and the last one given wins. The
    // loop ends one short of argc so that argv[i + 1] is a real argument.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    // Drops the plugin's parameters: "vnc:size=800x600" becomes "vnc". An empty name still gives a
    // list of one empty item, so first() is valid.
    platform = platform.split(':').first();
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // With no platform named, either display server will do.
    if (platform.isEmpty())
        return !x && !wayland;
    if (platform == "xcb")
        return !x;
    // The prefix also covers variants such as "wayland-egl".
    if (platform.startsWith("wayland"))
        return !wayland;
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("bms-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BMS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Battery management system debugging tool"));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep the settings and factory files in DIR."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption updateServer(QStringLiteral("update-server"),
                                          QStringLiteral("Ask HOST[:PORT] for a newer version (port 3050)."),
                                          QStringLiteral("HOST[:PORT]"), QStringLiteral(BMS_UPDATE_SERVER));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Press Start once the window is up."));
    const QCommandLineOption replay(QStringLiteral("replay"),
                                    QStringLiteral("Play the capture FILE back through the tool at once."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption speed(
        QStringLiteral("speed"),
        QStringLiteral("Replay at X times the recorded pace (0: as fast as possible)."), QStringLiteral("X"),
        QStringLiteral("1"));
    parser.addOptions({dataDir, updateServer, start, replay, speed});
    if (wantsText(argc, argv)) {
        // process() prints the help or the version and ends here; otherwise "--help" was the
        // value of an option and the window comes up after all.
        QCoreApplication text(argc, argv);
        // parse() is used before process() so that the help can be printed with kHelpMore added.
        // If process() returns, the block ends and destroys this application object before the
        // QApplication is made, as only one may exist at a time.
        if (parser.parse(QCoreApplication::arguments()) && parser.isSet(help)) {
            std::fputs(qPrintable(parser.helpText() + QLatin1String(kHelpMore)), stdout);
            return 0;
        }
        parser.process(text);
    }
    // This must come before the QApplication, whose constructor ends the program when it cannot
    // reach a display.
    if (noDisplayFor(argc, argv)) {
        // Qt would abort with advice to reinstall; the terminal front end needs no display.
        std::fprintf(stderr, "bms-tool: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                             "unset); without one, use bms-cli (bms-cli --help)\n");
        return 1;
    }
    QApplication app(argc, argv);
    parser.process(app);
    bool speedOk = false;
    const double replaySpeed = parser.value(speed).toDouble(&speedOk);
    if (!speedOk || replaySpeed < 0 || !std::isfinite(replaySpeed)) {
        std::fprintf(stderr, "bms-tool: --speed wants a number of 0 or more, not \"%s\"\n",
                     qPrintable(parser.value(speed)));
        return 2;
    }

    app::Options options;
    // --data-dir holds everything; otherwise an unpacked build keeps its files beside it and an
    // installed one in the user's configuration folder, the factory file beside it still first.
    if (parser.isSet(dataDir)) {
        // programDir stays empty here, so MainWindow::startup looks for the factory file in this
        // folder alone.
        options.dataDir = parser.value(dataDir);
    } else {
        options.programDir = QCoreApplication::applicationDirPath();
        options.dataDir = app::defaultDataDir(options.programDir);
        // Only the user's configuration folder may be created by a save; the program's own folder
        // exists already.
        if (options.dataDir != options.programDir)
            app::setCreatableDataDir(options.dataDir);
    }
    // The key's folder does not depend on --data-dir, so settings kept in several folders share
    // one key folder.
    options.keyDir = app::PasswordVault::defaultKeyDir();
    options.updateServer = parser.value(updateServer);

    // Declared after app and therefore destroyed before it, as widgets need the application object
    // to the end.
    app::MainWindow window(options);
    window.show();
    // --replay takes precedence: when both are given, --start is not acted on. The zero timers
    // fire only once exec() runs the event loop, and the window as context drops the call if it is
    // gone.
    if (parser.isSet(replay)) {
        const QString file = parser.value(replay);
        QTimer::singleShot(0, &window,
                           [&window, file, replaySpeed] { window.startReplay(file, replaySpeed); });
    } else if (parser.isSet(start))
        QTimer::singleShot(0, &window, [&window] { window.link().toggleLink(); });
    return app.exec();
}
