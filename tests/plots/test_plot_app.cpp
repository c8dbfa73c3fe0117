// The plot window in the tool: opened from the tools menu, in the language
// of the moment, over a history of what the link received since start-up
// (before the window was opened too).
#include "plots/plot_window.h"
#include "support/harness.h"
#include "support/wire.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

const test::Replies line{test::kBmcDefault};

} // namespace

class TestPlotApp : public QObject {
    Q_OBJECT
private slots:
    // Pack replies (10 A at 400 V, then at 500 V) and a state of charge of
    // 50 % with cells 3.300/3.296 V, before and after the window opens.
    void repliesReachTheWindow() {
        Harness h;
        QDateTime wall(QDate(2026, 12, 22), QTime(9, 0, 0));
        h.window->telemetry().setClocks([] { return std::chrono::steady_clock::time_point{}; },
                                        [&wall] { return wall; });
        h.startSerial();
        h.serial->inject(line("09A10003", "41200000", "43C80000"));
        h.serial->inject(line("09A10004", "81F40CE4", "0CE01405"));

        QVERIFY(!h.window->plotWindow());
        ui::child<QAction>(h.window.get(), QStringLiteral("plotAction"))->trigger();
        plots::PlotWindow *w = h.window->plotWindow();
        QVERIFY(w);
        QCOMPARE(w, ui::child<plots::PlotWindow>(w, QStringLiteral("plotWindow")));
        QVERIFY(w->isVisible());

        wall = wall.addSecs(1);
        h.serial->inject(line("09A10003", "41200000", "43FA0000"));
        w->redraw();
        const QList<QPointF> voltage = w->drawnPoints(plots::Series::PackVoltage);
        QCOMPARE(voltage.size(), 2);
        QCOMPARE(voltage[0].y(), 400.0);
        QCOMPARE(voltage[1].y(), 500.0);
        QCOMPARE(voltage[1].x(), double(wall.toMSecsSinceEpoch()));
        QCOMPARE(w->drawnPoints(plots::Series::Current).constLast().y(), 10.0);
        QCOMPARE(w->drawnPoints(plots::Series::StateOfCharge).constLast().y(), 50.0);
        w->setShown(plots::Series::CellSpread, true);
        QCOMPARE(w->drawnPoints(plots::Series::CellSpread).constLast().y(), 4.0);

        // Closed, it is gone; opened again, it shows the same history.
        w->close();
        QTRY_VERIFY(!h.window->plotWindow());
        h.window->openPlotWindow().redraw();
        QCOMPARE(h.window->plotWindow()->drawnPoints(plots::Series::PackVoltage), voltage);
    }

    // The menu entry and the window switch with the language buttons.
    void captionsInBothLanguages() {
        Harness h;
        auto *action = ui::child<QAction>(h.window.get(), QStringLiteral("plotAction"));
        auto *tools = ui::child<QMenu>(h.window.get(), QStringLiteral("toolsMenu"));
        QVERIFY(tools->actions().contains(action));
        action->trigger();
        plots::PlotWindow *w = h.window->plotWindow();
        const auto pause = [w] {
            return ui::child<QPushButton>(w, QStringLiteral("plotPauseButton"))->text();
        };
        const auto box = [w] {
            return ui::child<QCheckBox>(w, QStringLiteral("plotSeries_temp_max"))->text();
        };
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(action->text(), QStringLiteral("Plots..."));
        QCOMPARE(w->windowTitle(), QStringLiteral("Plots"));
        QCOMPARE(pause(), QStringLiteral("Pause"));
        QCOMPARE(box(), QStringLiteral("Highest temperature"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(action->text(), QStringLiteral("曲线图..."));
        QCOMPARE(w->windowTitle(), QStringLiteral("曲线图"));
        QCOMPARE(pause(), QStringLiteral("暂停"));
        QCOMPARE(box(), QStringLiteral("最高温度"));
        // A window opened now starts in the language selected.
        w->close();
        QTRY_VERIFY(!h.window->plotWindow());
        QCOMPARE(h.window->openPlotWindow().windowTitle(), QStringLiteral("曲线图"));
    }

    // The file dialogs the window opens speak the main window's language; the
    // open dialog offers first what the window reads: pack files and descriptions.
    void dialogsInTheLanguage_data() {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("filters");
        const QStringList png{u"PNG (*.png)"_qs};
        QTest::newRow("export, Chinese") << u"简体中文单选框"_qs << u"plotExportButton"_qs
                                         << u"plotExportDialog"_qs << u"导出PNG"_qs << png;
        QTest::newRow("export, English") << u"英文单选框"_qs << u"plotExportButton"_qs
                                         << u"plotExportDialog"_qs << u"Export PNG"_qs << png;
        QTest::newRow("open, Chinese")
            << u"简体中文单选框"_qs << u"plotOpenButton"_qs << u"plotOpenDialog"_qs << u"打开记录文件"_qs
            << QStringList{u"记录文件 (*.csv *.json)"_qs, u"CSV (*.csv)"_qs, u"记录说明 (*.json)"_qs,
                           u"* (*)"_qs};
        QTest::newRow("open, English")
            << u"英文单选框"_qs << u"plotOpenButton"_qs << u"plotOpenDialog"_qs << u"Open recording"_qs
            << QStringList{u"Recordings (*.csv *.json)"_qs, u"CSV (*.csv)"_qs,
                           u"Recording descriptions (*.json)"_qs, u"* (*)"_qs};
    }
    void dialogsInTheLanguage() {
        QFETCH(QString, radio);
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QStringList, filters);
        Harness h;
        h.get<QRadioButton>(radio)->click();
        plots::PlotWindow &w = h.window->openPlotWindow();
        ui::child<QPushButton>(&w, button)->click();
        auto *d = w.findChild<QFileDialog *>(dialog);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), title);
        QCOMPARE(d->nameFilters(), filters);
        QCOMPARE(d->selectedNameFilter(), filters.first());
        d->close();
    }
};

QTEST_MAIN(TestPlotApp)
#include "test_plot_app.moc"
