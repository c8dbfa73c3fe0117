// The analysis window in the real main window against bms-sim's pack model:
// opened from Tools, captions in both languages, a resistance survey run from
// its buttons with the poll of the window going on, the table sorted and
// exported in both forms.
#include "analysis/analysis_window.h"
#include "support/sim_process.h"
#include "support/tool.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

class TestAnalysisWindow : public QObject {
    Q_OBJECT
private slots:
    void captions() {
        // The tool is not started in this test, so the port number is never used and the window
        // sees a link that is down.
        test::Tool tool(test::tcpSettings(1, 1));
        // The window is opened through the menu action and then looked up by object name, which
        // checks the wiring of the menu along with the window.
        tool.get<QAction>(QStringLiteral("analysisAction"))->trigger();
        auto *w = tool.get<analysis::AnalysisWindow>(QStringLiteral("analysisWindow"));
        QVERIFY(w && w->isVisible());
        auto *start = ui::child<QPushButton>(w, QStringLiteral("analysisStartButton"));
        auto *kinds = ui::child<QComboBox>(w, QStringLiteral("analysisKindCombo"));
        QCOMPARE(kinds->count(), 3);
        // Both languages are set explicitly, so the result does not hang on the language the tool
        // starts in. The widgets fetched above are kept across the switch, which has to relabel
        // them in place. The second call leaves the window in Chinese for the status check below.
        w->applyLanguage(false);
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(kinds->itemText(2), QStringLiteral("Balancing and self-discharge"));
        w->applyLanguage(true);
        QCOMPARE(start->text(), QStringLiteral("开始"));
        QCOMPARE(w->windowTitle(), QStringLiteral("电池组分析"));
        // Not connected: says so and starts nothing.
        start->click();
        QCOMPARE(ui::child<QLabel>(w, QStringLiteral("analysisStatusLabel"))->text(),
                 QStringLiteral("未连接"));
        QVERIFY(!w->running());
    }

    void resistanceRun() {
        test::SimProcess sim(
            QString::fromLatin1("--mode direct --port 0 --pack-model --bics 2 --cell 2:7:r=3 "
                                "--current 0@0,100@2,0@4 --repeat 100")
                .split(u' '));
        const quint16 port = sim.port();
        QVERIFY(port);
        test::Tool tool(test::tcpSettings(port, 1));
        tool.start();
        // The link comes up before the board count has been read, so each is awaited in turn. Only
        // then is the analysis started, with the boards to survey known.
        QTRY_VERIFY_WITH_TIMEOUT(tool.link().isLinkRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(tool.window->telemetry().installedBicCount().has_value(), 10000);
        analysis::AnalysisWindow *w = tool.window->openAnalysis();
        w->applyLanguage(false);
        // The spy has to be connected before the click, or an early result would go unseen.
        QSignalSpy shown(w, &analysis::AnalysisWindow::resultShown);
        ui::child<QPushButton>(w, QStringLiteral("analysisStartButton"))->click();
        // The run begins within the click itself, so no waiting is needed here. The start button
        // is disabled for its length, which keeps a second run from being started over the first.
        QVERIFY(w->running());
        QVERIFY(!ui::child<QPushButton>(w, QStringLiteral("analysisStartButton"))->isEnabled());
        // The wait keeps the event loop turning, so the survey and the window's own poll share the
        // link meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
        QCOMPARE(ui::child<QLabel>(w, QStringLiteral("analysisStatusLabel"))->text(), QStringLiteral("Done"));
        auto *bar = ui::child<QProgressBar>(w, QStringLiteral("analysisProgress"));
        QCOMPARE(bar->value(), bar->maximum());
        auto *table = ui::child<QTableWidget>(w, QStringLiteral("analysisTable"));
        // One row a cell: 2 boards of 16.
        QCOMPARE(table->rowCount(), 32);
        // Sorted by value, highest first: the planted cell leads, flagged.
        table->sortItems(2, Qt::DescendingOrder);
        // Columns 0 and 1 hold board and cell, 2 the value and 4 the flag. Rows must be read after
        // the sort, as it moves the items.
        QCOMPARE(table->item(0, 0)->data(Qt::DisplayRole).toInt(), 2);
        QCOMPARE(table->item(0, 1)->data(Qt::DisplayRole).toInt(), 7);
        QVERIFY(std::abs(table->item(0, 2)->data(Qt::DisplayRole).toDouble() - 3) < 0.1);
        QVERIFY(table->item(0, 4)->text().startsWith(QStringLiteral("high")));
        // The runner-up has no flag, so the planted cell is the only one marked high at the top of
        // the table.
        QVERIFY(table->item(1, 4)->text().isEmpty());

        QTemporaryDir dir;
        QString why;
        // The two calls differ in the file name alone: its suffix decides between CSV and JSON.
        QVERIFY(w->exportTo(dir.filePath(QStringLiteral("r.csv")), &why));
        QVERIFY(w->exportTo(dir.filePath(QStringLiteral("r.json")), &why));
        QFile csv(dir.filePath(QStringLiteral("r.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines[0], QByteArray("bic,cell,value,unit,flag"));
        // The text ends in a line end, so split() yields one empty piece after the last row: 1 +
        // 32 + 1.
        QCOMPARE(lines.size(), 34); // header, 32 rows, the last line end
        QFile json(dir.filePath(QStringLiteral("r.json")));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        QCOMPARE(o.value(QStringLiteral("cells")).toArray().size(), 32);
        QVERIFY(o.contains(QStringLiteral("median_mohm")));
        // The cell page's board is its own again.
        QCOMPARE(tool.link().plannedBic(), 1);

        // The pack map colours the cells by the result when asked to.
        packmap::PackMapWindow *map = tool.window->openPackMap();
        // A finished survey does not colour the map by itself; the overlay stays empty until a
        // colouring is chosen.
        QVERIFY(map->map().overlay.empty());
        ui::child<QComboBox>(map, QStringLiteral("packMapColourCombo"))->setCurrentIndex(1);
        const auto &overlay = map->map().overlay;
        QCOMPARE(overlay.size(), std::size_t(32));
        // The overlay is keyed by board and cell and holds the distance from the median, with the
        // span as the end of the scale. Equality means that no other cell lies further out.
        QCOMPARE(overlay.at({2, 7}), map->map().overlaySpan); // the worst, at the red end
        ui::child<QComboBox>(map, QStringLiteral("packMapColourCombo"))
            ->setCurrentIndex(2); // no capacity yet
        // Choosing a quantity without a result has to clear the resistance overlay, not leave it
        // standing under the wrong heading.
        QVERIFY(map->map().overlay.empty());
    }

    // Worse is above the median: more resistance or leak, less capacity.
    void overlayDirection_data() {
        // The enum travels as an int and is cast back in the test. The second column is the
        // overlay value expected for cell 1:1, the lowest of the three.
        QTest::addColumn<int>("by");
        QTest::addColumn<double>("low");
        QTest::newRow("resistance") << int(packmap::ColourBy::Resistance) << -1.0;
        QTest::newRow("capacity") << int(packmap::ColourBy::Capacity) << 1.0;
        QTest::newRow("leak") << int(packmap::ColourBy::Leak) << -1.0;
    }
    void overlayDirection() {
        QFETCH(int, by);
        QFETCH(double, low);
        packmap::PackMap m;
        // The median of 1, 2 and 3 is 2, so cell 1:1 lies at 1 - 2 = -1. For capacity the sign is
        // turned, as less is worse, and the same cell gives +1. The furthest distance is 1 both
        // ways, hence one span for the three rows.
        packmap::setOverlay(m, static_cast<packmap::ColourBy>(by),
                            {{{1, 1}, 1.0}, {{1, 2}, 2.0}, {{1, 3}, 3.0}});
        QCOMPARE(m.overlay.at({1, 1}), low);
        QCOMPARE(m.overlaySpan, 1.0);
        // The map still holds the overlay set above, so this shows that Deviation empties it even
        // when values are passed in.
        packmap::setOverlay(m, packmap::ColourBy::Deviation, {{{1, 1}, 1.0}});
        QVERIFY(m.overlay.empty());
    }
};

// QTEST_MAIN sets up a QApplication, which the widgets here need; the guiless variant would not
// do.
QTEST_MAIN(TestAnalysisWindow)
#include "test_analysis_window.moc"
