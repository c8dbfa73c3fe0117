#include "app/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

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
    parser.addOptions({dataDir, updateServer, start});
    parser.process(app);

    app::Options options;
    options.dataDir = parser.isSet(dataDir) ? parser.value(dataDir) : QCoreApplication::applicationDirPath();
    options.keyDir = app::PasswordVault::defaultKeyDir();
    options.updateServer = parser.value(updateServer);

    app::MainWindow window(options);
    window.show();
    if (parser.isSet(start))
        QTimer::singleShot(0, &window, [&window] { window.link().toggleLink(); });
    return app.exec();
}
