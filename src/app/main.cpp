#include "app/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bms-tool"));
    QApplication::setApplicationVersion(QStringLiteral(BMS_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Battery management system debugging tool"));
    parser.addHelpOption();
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
    parser.process(app);
    bool speedOk = false;
    const double replaySpeed = parser.value(speed).toDouble(&speedOk);
    if (!speedOk || replaySpeed < 0 || !std::isfinite(replaySpeed)) {
        std::fprintf(stderr, "bms-tool: --speed wants a number of 0 or more, not \"%s\"\n",
                     qPrintable(parser.value(speed)));
        return 2;
    }

    app::Options options;
    options.dataDir = parser.isSet(dataDir) ? parser.value(dataDir) : QCoreApplication::applicationDirPath();
    options.keyDir = app::PasswordVault::defaultKeyDir();
    options.updateServer = parser.value(updateServer);

    app::MainWindow window(options);
    window.show();
    if (parser.isSet(replay)) {
        const QString file = parser.value(replay);
        QTimer::singleShot(0, &window,
                           [&window, file, replaySpeed] { window.startReplay(file, replaySpeed); });
    } else if (parser.isSet(start))
        QTimer::singleShot(0, &window, [&window] { window.link().toggleLink(); });
    return app.exec();
}
