// The report window in the real main window against bms-sim: opened from
// Tools, captions in both languages, a report run from its buttons with the
// window's poll going on, its verdict and colour, saved as HTML and PDF, and
// its event in the tool's history.
#include "report/report_window.h"
#include "support/cli_run.h"
#include "support/tool.h"
#include "ui/colours.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A golden profile: bms-cli's backup of a simulator started with these options.
QString backup(const QString &path, const QStringList &simExtra) {
    // Two boards, like the simulator in passAndFail(); another number would make the profile
    // differ from the device in more than the chosen parameter.
    test::SimProcess sim(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bics"),
                                     QStringLiteral("2"), QStringLiteral("--pack-model")} +
                         simExtra);
    const test::CliRun r = test::runCli(sim, sim.port(), {QStringLiteral("backup"), path}, 20000);
    // An empty path means that the backup failed. Callers must check for it, since QVERIFY cannot
    // be used in a function that returns a value.
    return r.status == 0 ? path : QString();
}

} // namespace

// Drives the window through its named controls, as a user would. captions() needs no device.
// passAndFail() is one long sequence on a live link: a pass, a failure, saving, then a cancelled
// run. Its order matters, because the later steps read the verdict, the language and the event
// count left by the earlier ones.
class TestReportWindow : public QObject {
    Q_OBJECT
private slots:
    void captions() {
        // The tool is never started here, so no simulator is needed behind these settings.
        test::Tool tool(test::tcpSettings(1, 1));
        tool.get<QAction>(QStringLiteral("reportAction"))->trigger();
        auto *w = tool.get<report::ReportWindow>(QStringLiteral("reportWindow"));
        QVERIFY(w && w->isVisible());
        auto *run = ui::child<QPushButton>(w, QStringLiteral("reportRunButton"));
        // The window is already open, so its captions must change in place. Switching to Chinese
        // and then to English tests both directions and leaves English for the checks below.
        tool.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(tool.get<QAction>(QStringLiteral("reportAction"))->text(), QStringLiteral("调试报告..."));
        QCOMPARE(run->text(), QStringLiteral("生成报告"));
        QCOMPARE(w->windowTitle(), QStringLiteral("调试报告"));
        tool.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(tool.get<QAction>(QStringLiteral("reportAction"))->text(),
                 QStringLiteral("Commissioning report..."));
        QCOMPARE(run->text(), QStringLiteral("Run report"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Commissioning report"));
        QCOMPARE(ui::child<QPushButton>(w, QStringLiteral("reportGoldenButton"))->text(),
                 QStringLiteral("Golden profile..."));
        QCOMPARE(ui::child<QPushButton>(w, QStringLiteral("reportSaveButton"))->text(),
                 QStringLiteral("Save report..."));
        // Nothing to run against until a golden profile is chosen, nothing to save before a run.
        QVERIFY(!run->isEnabled());
        QVERIFY(!ui::child<QPushButton>(w, QStringLiteral("reportSaveButton"))->isEnabled());
        QTemporaryDir dir;
        // A lone brace is JSON cut short, so the profile is refused on reading, before any device
        // is involved.
        QFile bad(dir.filePath(QStringLiteral("bad.json")));
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("{") == 1);
        // Closing writes out the buffered text, so setGoldenPath() finds the brace and not an
        // empty file.
        bad.close();
        // A refused file must leave the run button disabled and say why in the status line.
        QVERIFY(!w->setGoldenPath(bad.fileName()));
        QVERIFY(!run->isEnabled());
        QVERIFY(ui::child<QLabel>(w, QStringLiteral("reportStatusLabel"))
                    ->text()
                    .startsWith(QStringLiteral("The golden profile cannot be used")));
    }

    void passAndFail() {
        QTemporaryDir dir;
        const QString golden = backup(dir.filePath(QStringLiteral("golden.json")), {});
        // Differs from the first profile in one parameter, so the second report has exactly one
        // failure to show.
        const QString other =
            backup(dir.filePath(QStringLiteral("other.json")),
                   {QStringLiteral("--set"), QStringLiteral("cell.charge_end_voltage=3500")});
        QVERIFY(!golden.isEmpty() && !other.isEmpty());

        test::SimProcess sim(QString::fromLatin1("--port 0 --bics 2 --pack-model").split(u' '));
        const quint16 port = sim.port();
        test::Tool tool(test::tcpSettings(port, 1));
        tool.start();
        // The report goes over the tool's own link, so that has to be up first.
        QTRY_VERIFY_WITH_TIMEOUT(tool.link().isLinkRunning(), 10000);
        report::ReportWindow *w = tool.window->openReport();
        // Sets the language outright, because the verdict texts below are compared in English.
        tool.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        auto *run = ui::child<QPushButton>(w, QStringLiteral("reportRunButton"));
        auto *verdict = ui::child<QLabel>(w, QStringLiteral("reportVerdictLabel"));
        auto *bar = ui::child<QProgressBar>(w, QStringLiteral("reportProgress"));
        // Connected before the first click, so that no finish can be missed.
        QSignalSpy done(w, &report::ReportWindow::reportFinished);

        QVERIFY(w->setGoldenPath(golden));
        run->click();
        // The click returns while the report is still going on; its end comes later through
        // reportFinished. The disabled button keeps a second run from being started meanwhile.
        QVERIFY(w->running());
        QVERIFY(!run->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
        // Taking the signal out empties the spy again. If it stayed, the wait after the second run
        // would end at once on the old result.
        QCOMPARE(done.takeFirst().at(0).toBool(), true);
        QCOMPARE(verdict->text(), QStringLiteral("PASS"));
        QCOMPARE(verdict->palette().color(QPalette::Window), ui::colours::kGreen);
        QCOMPARE(bar->value(), bar->maximum());
        // The poll the report paused goes on again.
        QVERIFY(tool.link().pollsDevice());

        // The device is unchanged and the profile is now the odd one, so the text reads 3650 on
        // the device against 3500 in the golden.
        QVERIFY(w->setGoldenPath(other));
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
        QCOMPARE(done.takeFirst().at(0).toBool(), false);
        QCOMPARE(verdict->text(),
                 QStringLiteral("FAIL\nparameters: cell.charge_end_voltage is 3650 on the device, "
                                "3500 in the golden profile"));
        QCOMPARE(verdict->palette().color(QPalette::Window), ui::colours::kRed);
        // The finished verdict is translated in place, without another run. The window stays in
        // Chinese from here on, which the texts after the cancel rely on.
        tool.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(verdict->text(),
                 QStringLiteral("不通过 FAIL\nparameters：cell.charge_end_voltage：设备上为 3650，"
                                "标准配置文件中为 3500"));

        QString why;
        QVERIFY2(w->saveTo(dir.filePath(QStringLiteral("r.html")), &why), qPrintable(why));
        // The same call with another file ending; the contents checked below show that the ending
        // decides the format.
        QVERIFY2(w->saveTo(dir.filePath(QStringLiteral("r.pdf")), &why), qPrintable(why));
        QFile html(dir.filePath(QStringLiteral("r.html")));
        QVERIFY(html.open(QIODevice::ReadOnly));
        // The English reason is in the saved file even though the window is showing Chinese.
        QVERIFY(html.readAll().contains("cell.charge_end_voltage is 3650 on the device"));
        QFile pdf(dir.filePath(QStringLiteral("r.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // PDF files begin with this signature, so a page of HTML under the wrong name would fail
        // here.
        QVERIFY(pdf.readAll().startsWith("%PDF-"));

        // Cancelled at once: the last report stays, the poll goes on, and no event is written.
        run->click();
        QVERIFY(w->running());
        ui::child<QPushButton>(w, QStringLiteral("reportCancelButton"))->click();
        // Checked straight after the click, with no event loop in between, so cancelling has to
        // take effect within the click itself.
        QVERIFY(!w->running());
        QVERIFY(run->isEnabled());
        QVERIFY(tool.link().pollsDevice());
        QCOMPARE(ui::child<QLabel>(w, QStringLiteral("reportStatusLabel"))->text(), QStringLiteral("已取消"));
        // Still the failure of the second run, in Chinese: cancelling did not clear it.
        QVERIFY(verdict->text().startsWith(QStringLiteral("不通过 FAIL\n")));

        session::EventQuery q;
        q.kind = QStringLiteral("report");
        const std::vector<session::Event> events = tool.window->eventHistory().store().query(q);
        // Two finished runs give two events, the older first; an event from the cancelled run
        // would make it three.
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(events[0].value, QStringLiteral("PASS"));
        QCOMPARE(events[1].value, QStringLiteral("FAIL"));
        // Reports run from the window are marked "tool", those of the command line "cli".
        QCOMPARE(events[1].source, QStringLiteral("tool"));
    }
};

QTEST_MAIN(TestReportWindow)
#include "test_report_window.moc"
