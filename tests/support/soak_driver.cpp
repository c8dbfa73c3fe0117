// bms-soak: the real main window over the real transports for a long run
// against a misbehaving bms-sim. Presses Start, and Start again one second
// after the link goes idle; reports every few seconds and sums up at the end.
#include "live/status_refresh.h"
#include "support/tool.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Flushed line by line, so a report reaches a pipe or log at once, even if the run is later
// killed.
void say(const QString &line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Divides by 2^20 and keeps one decimal: 157286400 bytes print as "150.0MB".
QString megabytes(qint64 bytes) {
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

// The counters of one run, changed by callbacks on the main thread's event loop, so they need no
// lock. The object is declared before the window in main and so outlives the beep callback that
// refers to it.
struct Soak {
    QElapsedTimer clock;
    qint64 residentAtStart = 0;
    qint64 residentAfterWarmUp = 0;
    qint64 residentMax = 0;
    int errors = 0;          // error indications (one beep each)
    int starts = 0;          // Start presses
    int connections = 0;     // starts that opened the link
    int reconnects = 0;      // presses after the link had gone idle
    int bmcRetyped = 0;      // a damaged number field left a number Start refuses
    int boxesClosed = 0;     // modal message boxes answered
    qint64 worstPauseMs = 0; // longest wait between two 20 ms ticks
    qint64 lastTickMs = 0;
};

} // namespace

// Returns 2 for bad arguments, 1 when no link opened or no line arrived, otherwise 0. Errors and
// reconnects do not fail the run; they are only reported.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bms-soak"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Long run of the tool against bms-sim."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("bms-sim's TCP port."),
                                        QStringLiteral("port"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("direct or relay."),
                                        QStringLiteral("mode"), QStringLiteral("direct"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Relay password."),
                                            QStringLiteral("password"), QStringLiteral("888888"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of the run."),
                                           QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption everyOption(QStringLiteral("every"), QStringLiteral("Seconds between reports."),
                                         QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption noMonitor(QStringLiteral("no-monitor"),
                                       QStringLiteral("Leave the protocol monitor closed."));
    parser.addOptions({portOption, modeOption, passwordOption, secondsOption, everyOption, noMonitor});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    const int seconds = parser.value(secondsOption).toInt();
    const int every = parser.value(everyOption).toInt();
    const QString mode = parser.value(modeOption);
    // Text that is no number turns into 0 in toInt(), so "--seconds abc" is refused here as well.
    // A missing --port leaves ok false.
    if (!ok || port == 0 || port > 65535 || seconds <= 0 || every <= 0 ||
        (mode != QLatin1String("direct") && mode != QLatin1String("relay"))) {
        std::fprintf(stderr,
                     "bms-soak: give --port 1..65535, --mode direct|relay, --seconds and --every > 0\n");
        return 2;
    }

    Soak soak;
    soak.clock.start();
    // Measured before the window exists, so the growth shown in the summary includes building it.
    soak.residentAtStart = test::residentBytes();
    test::Tool tool(test::tcpSettings(static_cast<quint16>(port), mode == QLatin1String("relay") ? 0 : 1,
                                      parser.value(passwordOption).toUtf8()));
    tool.window->show();
    // Counts error indications in place of sounding them.
    tool.window->statusRefresh().setBeep([&soak] { ++soak.errors; });
    comm::Link &link = tool.link();
    auto *bmc = tool.get<QLineEdit>(QStringLiteral("BMC编号编辑框"));
    // Kept before the link starts, while the field still holds the number from the settings, so
    // that a damaged field can be restored from it.
    const QString bmcNumber = bmc->text();
    if (!parser.isSet(noMonitor))
        tool.get<QPushButton>(QStringLiteral("Debug按钮"))->click();

    // The user presses Start; a number the replies damaged is typed again.
    auto pressStart = [&] {
        // Presses only while the link is idle; the first press and the restart timer both come
        // through here.
        if (link.isLinkRunning() || link.isConnecting())
            return;
        // Text that is no number reads as 0 and falls below the range, so an empty field is
        // retyped just like 99999999, which is one digit short.
        const qlonglong value = bmc->text().toLongLong();
        if (value < 100000000 || value > 999999999) {
            bmc->setText(bmcNumber);
            ++soak.bmcRetyped;
        }
        // Counted before the outcome is known, so starts exceeds connections when an attempt
        // fails.
        ++soak.starts;
        tool.start();
    };
    QObject::connect(&link, &comm::Link::started, &app, [&soak] { ++soak.connections; });
    // Idle again (lost, refused, or a start that failed): Start after a second.
    QTimer restart;
    restart.setSingleShot(true);
    restart.setInterval(1000);
    QObject::connect(&restart, &QTimer::timeout, &app, [&] {
        // Checked again because the link may have changed state during the second of waiting.
        if (!link.isLinkRunning() && !link.isConnecting()) {
            ++soak.reconnects;
            pressStart();
        }
    });
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const qint64 now = soak.clock.elapsed();
        // A blocked event loop delays the tick, so the gap shows the stall: ticks at 1000 and 1350
        // ms give a pause of 350 ms.
        soak.worstPauseMs = std::max(soak.worstPauseMs, now - soak.lastTickMs);
        soak.lastTickMs = now;
        // Without the isActive() check each 20 ms tick would start the one-second timer afresh and
        // it would never run out.
        if (!link.isLinkRunning() && !link.isConnecting() && !restart.isActive())
            restart.start();
        // A modal box would stop the run; answer it as a user would.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // A box run with exec() has an event loop of its own, so this tick still comes while
            // the box is open.
            ++soak.boxesClosed;
            box->accept();
        }
    });

    // Prints one line of running totals and returns the memory figure it printed, so the caller
    // can keep the same sample. The maximum is taken from these samples alone; a peak between two
    // reports goes unseen.
    auto report = [&](const QString &prefix) {
        const qint64 resident = test::residentBytes();
        soak.residentMax = std::max(soak.residentMax, resident);
        say(prefix + QStringLiteral(" t=%1s lines=%2 sent=%3 errors=%4 connections=%5 reconnects=%6 rss=%7 "
                                    "pause=%8ms running=%9")
                         .arg(soak.clock.elapsed() / 1000)
                         .arg(tool.link().rxCount())
                         .arg(tool.link().txCount())
                         .arg(soak.errors)
                         .arg(soak.connections)
                         .arg(soak.reconnects)
                         .arg(megabytes(resident))
                         .arg(soak.worstPauseMs)
                         .arg(link.isLinkRunning() ? 1 : 0));
        return resident;
    };
    QTimer reports;
    reports.setInterval(every * 1000);
    QObject::connect(&reports, &QTimer::timeout, &app, [&] {
        const qint64 resident = report(QStringLiteral("soak"));
        // Only the first periodic report sets the warm-up figure; it stays 0 if the run ends
        // before that report.
        if (soak.residentAfterWarmUp == 0)
            soak.residentAfterWarmUp = resident;
    });
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &app, [&] { QCoreApplication::quit(); });

    // Queued so that the timers and the first press begin once the event loop is running.
    QTimer::singleShot(0, &app, [&] {
        // Starts the pause measurement here, or the time spent building the window would count as
        // the first pause.
        soak.lastTickMs = soak.clock.elapsed();
        // Running before the first press, so that a message box opened by that press gets answered
        // too.
        watch.start();
        reports.start();
        end.start(seconds * 1000);
        pressStart();
    });
    app.exec();

    // Must come before the summary, since this last sample may still raise the maximum printed
    // there.
    const qint64 residentAtEnd = report(QStringLiteral("soak"));
    say(QStringLiteral("soak summary: seconds=%1 lines=%2 sent=%3 errors=%4 starts=%5 connections=%6 "
                       "reconnects=%7 bmc_retyped=%8 boxes_closed=%9")
            .arg(seconds)
            .arg(tool.link().rxCount())
            .arg(tool.link().txCount())
            .arg(soak.errors)
            .arg(soak.starts)
            .arg(soak.connections)
            .arg(soak.reconnects)
            .arg(soak.bmcRetyped)
            .arg(soak.boxesClosed));
    // Growth from the warm-up figure to the end hints at a leak, while growth from the start also
    // holds the cost of the window.
    say(QStringLiteral(
            "soak summary: rss_start=%1 rss_after_warm_up=%2 rss_end=%3 rss_max=%4 longest_pause=%5ms")
            .arg(megabytes(soak.residentAtStart), megabytes(soak.residentAfterWarmUp),
                 megabytes(residentAtEnd), megabytes(soak.residentMax))
            .arg(soak.worstPauseMs));
    // Nothing ever arrived: the run proved nothing.
    return tool.link().rxCount() > 0 && soak.connections > 0 ? 0 : 1;
}
