// The pack map: which cells it points out, how it shows masked, stale and
// balancing channels, its list, the click that shows a board on the cell
// page, and the sweep seen from the cell page.
#include "core/codecs.h"
#include "packmap/pack_map_model.h"
#include "packmap/pack_map_window.h"
#include "support/harness.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using packmap::Channel;
using test::Harness;

namespace {

std::string hex2(int v) {
    return core::toHex2(v);
}
std::string hex4(int v) {
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().toStdString();
}

// One board as its seven frames tell it.
struct Board {
    int bic = 1;
    std::vector<int> millivolts; // fitted cells
    int sensors = 8;
    int temperature = 25;
    std::uint16_t balance = 0;
    std::uint16_t voltageMask = 0;     // bit i: cell i+1
    std::uint16_t temperatureMask = 0; // bit i: sensor i+1
};

std::vector<std::array<std::string, 3>> framesOf(const Board &b) {
    std::vector<std::array<std::string, 3>> out;
    const std::string tail = hex2(b.bic);
    const std::string counts = hex2(static_cast<int>(b.millivolts.size())) + hex2(b.sensors);
    // Each summary renews one mask: the voltage mask first, then the temperature mask.
    out.push_back({"09A111" + tail, counts + hex4(b.balance), "1900" + hex4(0x8000 | b.voltageMask)});
    out.push_back({"09A111" + tail, counts + hex4(b.balance), "1900" + hex4(b.temperatureMask)});
    for (int g = 0; g < 4; ++g) {
        std::string words;
        for (int j = 0; j < 4; ++j) {
            const auto i = static_cast<std::size_t>(4 * g + j);
            words += hex4(i < b.millivolts.size() ? b.millivolts[i] : 0);
        }
        out.push_back({"09A11" + std::to_string(g + 2) + tail, words.substr(0, 8), words.substr(8)});
    }
    const std::string t = hex2(b.temperature) + "00" + hex2(b.temperature) + "00";
    out.push_back({"09A116" + tail, t, t});
    out.push_back({"09A117" + tail, t, t});
    return out;
}

void publish(session::Telemetry &t, const Board &b) {
    for (const auto &f : framesOf(b))
        t.publishCellFrame(f[0], f[1], f[2]);
}

QByteArray lines(const Board &b) {
    QByteArray out;
    for (const auto &f : framesOf(b))
        out += QByteArray::fromStdString("T,05F5E100,7," + f[0] + "," + f[1] + "," + f[2] + ",\r\n");
    return out;
}

// Mean 3300 mV over the unmasked cells; board 1's masked cell 5 reads far
// off and must count for nothing.
const Board kBoard1{.bic = 1, .millivolts = {3300, 3310, 3290, 3300, 4200}, .voltageMask = 0x0010};
const Board kBoard2{
    .bic = 2, .millivolts = {3300, 3340, 3300, 3260}, .balance = 0x0002, .temperatureMask = 0x02};

using Cells = QList<QPair<int, int>>; // (BIC, cell)

packmap::PackMap twoBoards(int threshold) {
    session::Telemetry t;
    publish(t, kBoard1);
    publish(t, kBoard2);
    return packmap::buildPackMap(t.bics(), 2, threshold, t.now().steady);
}

} // namespace

class TestPackMap : public QObject {
    Q_OBJECT

private slots:
    // The threshold selects the cells strictly beyond it; the highest and the
    // lowest are outlined whatever it is; the list holds exactly the outlined
    // cells, extremes first, then by falling deviation.
    void thresholdSelectsCells_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<Cells>("beyond");
        QTest::addColumn<Cells>("listed");
        const Cells extremes{{2, 2}, {2, 4}};
        QTest::newRow("below every deviation")
            << 5 << Cells{{1, 2}, {1, 3}, {2, 2}, {2, 4}} << extremes + Cells{{1, 2}, {1, 3}};
        QTest::newRow("just below 10 mV")
            << 9 << Cells{{1, 2}, {1, 3}, {2, 2}, {2, 4}} << extremes + Cells{{1, 2}, {1, 3}};
        QTest::newRow("equal to 10 mV is not beyond") << 10 << Cells{{2, 2}, {2, 4}} << extremes;
        QTest::newRow("equal to the largest") << 40 << Cells{} << extremes;
        QTest::newRow("above all") << 100 << Cells{} << extremes;
    }
    void thresholdSelectsCells() {
        QFETCH(int, threshold);
        QFETCH(Cells, beyond);
        QFETCH(Cells, listed);
        const packmap::PackMap map = twoBoards(threshold);
        QVERIFY(map.meanMillivolts);
        QCOMPARE(*map.meanMillivolts, 3300.0);
        Cells outlined;
        for (const packmap::BoardRow &r : map.rows)
            for (int i = 0; i < core::kCellsPerBic; ++i)
                if (r.cells[static_cast<std::size_t>(i)].outlined)
                    outlined << qMakePair(r.bic, i + 1);
        Cells expectedOutlined = listed;
        std::sort(expectedOutlined.begin(), expectedOutlined.end());
        QCOMPARE(outlined, expectedOutlined);
        Cells inList, beyondInList;
        for (const packmap::Outlier &o : map.outliers) {
            inList << qMakePair(o.bic, o.cell);
            if (o.beyond)
                beyondInList << qMakePair(o.bic, o.cell);
        }
        QCOMPARE(inList, listed);
        std::sort(beyondInList.begin(), beyondInList.end());
        QCOMPARE(beyondInList, beyond);
        QVERIFY(map.outliers[0].highest && !map.outliers[0].lowest);
        QCOMPARE(map.outliers[0].deviation, 40.0);
        QVERIFY(map.outliers[1].lowest && !map.outliers[1].highest);
        QCOMPARE(map.outliers[1].millivolts, 3260);
    }

    // Masked channels are grey and take no part; unfitted ones are not
    // drawn; balancing is marked; the scale runs blue below the mean and red
    // above, and stops at its span.
    void channelsAndScale() {
        const packmap::PackMap map = twoBoards(20);
        const packmap::BoardRow *b1 = map.row(1);
        const packmap::BoardRow *b2 = map.row(2);
        QVERIFY(b1 && b2);
        QCOMPARE(b1->cells[4].channel, Channel::Masked);
        QCOMPARE(packmap::cellColour(b1->cells[4], 20), packmap::kMaskedGrey);
        QVERIFY(!b1->cells[4].outlined);
        QCOMPARE(b1->cells[5].channel, Channel::NotFitted);
        QCOMPARE(b2->cells[4].channel, Channel::NotFitted);
        QCOMPARE(b2->sensors[1].channel, Channel::Masked);
        QCOMPARE(b2->sensors[0].channel, Channel::Value);
        QCOMPARE(b2->sensors[0].celsius, 25);
        QVERIFY(b2->cells[1].balancing);
        QVERIFY(!b2->cells[0].balancing && !b1->cells[1].balancing);

        const QColor above = packmap::cellColour(b2->cells[1], 20); // +40 mV: the full span
        const QColor below = packmap::cellColour(b2->cells[3], 20); // -40 mV
        const QColor mean = packmap::cellColour(b1->cells[0], 20);
        QVERIFY(above.red() > above.blue());
        QVERIFY(below.blue() > below.red());
        QCOMPARE(mean, packmap::deviationColour(0, 40));
        QCOMPARE(packmap::deviationColour(400, 40), above);
        QCOMPARE(packmap::deviationColour(-400, 40), below);
    }

    // A board not heard from is shown with no data; a board's age is the
    // time since its last frame, and its colours fade as it grows.
    void staleBoardsFade() {
        session::Telemetry t;
        auto clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        t.setClocks([&] { return clock; }, [] { return QDateTime::currentDateTime(); });
        publish(t, kBoard1);
        clock += std::chrono::seconds(40);
        publish(t, kBoard2);
        const packmap::PackMap map = packmap::buildPackMap(t.bics(), 3, 20, t.now().steady);
        QCOMPARE(map.rows.size(), std::size_t{3});
        QCOMPARE(map.rows[0].age, std::chrono::milliseconds(40000));
        QCOMPARE(map.rows[1].age, std::chrono::milliseconds(0));
        QVERIFY(packmap::fadeFor(map.rows[0].age) < packmap::fadeFor(map.rows[1].age));
        QCOMPARE(packmap::fadeFor(map.rows[1].age), 1.0);
        QCOMPARE(packmap::fadeFor(std::chrono::hours(1)), packmap::kMinFade);
        QVERIFY(!map.rows[2].seen);
        QCOMPARE(map.rows[2].cells[0].channel, Channel::Unknown);
    }

    // The window's list shows the model's cells to note, and the threshold box
    // selects them.
    void listFollowsTheThreshold() {
        Harness h;
        packmap::PackMapWindow *w = h.window->openPackMap();
        publish(h.window->telemetry(), kBoard1);
        publish(h.window->telemetry(), kBoard2);
        auto *threshold = ui::child<QSpinBox>(w, QStringLiteral("packMapThreshold"));
        threshold->setValue(5); // rebuilds at once
        auto *list = ui::child<QTreeWidget>(w, QStringLiteral("packMapList"));
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(u' ');
        }
        QCOMPARE(rows, (QStringList{QStringLiteral("2 2 3.340 +40.0"), QStringLiteral("2 4 3.260 -40.0"),
                                    QStringLiteral("1 2 3.310 +10.0"), QStringLiteral("1 3 3.290 -10.0")}));
        threshold->setValue(10);
        QCOMPARE(list->topLevelItemCount(), 2);
        // Hovering a cell tells its values and its age.
        const QString tip = w->view()->toolTipAt(w->view()->cellRect(1, 2).center());
        QVERIFY2(tip.contains(QStringLiteral("3.340 V")) && tip.contains(QStringLiteral("+40.0")),
                 qPrintable(tip));
        QVERIFY(w->view()->toolTipAt(w->view()->cellRect(0, 5).center()).contains(QStringLiteral("masked")));
    }

    // Clicking a board's row, on its label or on any of its squares, shows it
    // on the cell page: planned there, the reading on, the page in front.
    void clickShowsTheBoardOnTheCellPage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("cell"); // 0: the label
        QTest::newRow("label of BIC 3") << 2 << 0;
        QTest::newRow("cell 7 of BIC 4") << 3 << 7;
        QTest::newRow("cell 16 of BIC 5") << 4 << 16;
    }
    void clickShowsTheBoardOnTheCellPage() {
        QFETCH(int, row);
        QFETCH(int, cell);
        Harness h;
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,7,09A10101,05FFFFFF,FFFFFFFF,\r\n");
        h.get<QTabWidget>(QStringLiteral("总选择夹"))->setCurrentIndex(2);
        packmap::PackMapWindow *w = h.window->openPackMap();
        w->refresh();
        QCOMPARE(w->map().rows.size(), std::size_t{5});
        packmap::PackMapView *view = w->view();
        const QPoint at = cell == 0 ? view->labelRect(row).center() : view->cellRect(row, cell).center();
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QCOMPARE(h.link().plannedBic(), row + 1);
        QCOMPARE(h.get<QLabel>(QStringLiteral("计划读取的BIC编号标签"))->text(), QString::number(row + 1));
        QVERIFY(h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->isChecked());
        QCOMPARE(h.get<QTabWidget>(QStringLiteral("总选择夹"))->currentIndex(), 0);
        // The poll now asks for that board.
        h.tcp->take();
        h.link().pollTick();
        QVERIFY(h.tcp->take().contains("09A010" + QByteArray::fromStdString(hex2(row + 1))));
    }

    // With the sweep on (from its button), the cell page shows whatever
    // board's frames arrive, each with its own counts and masks; off, it
    // shows the planned board only, as before.
    void sweepShowsEveryBoardOnTheCellPage() {
        Harness h;
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,7,09A10101,02FFFFFF,FFFFFFFF,\r\n");
        packmap::PackMapWindow *w = h.window->openPackMap();
        auto *button = ui::child<QPushButton>(w, QStringLiteral("packMapSweepButton"));
        button->click();
        QVERIFY(h.window->cellSweep().isOn());
        QVERIFY(h.link().sweepingCells());
        auto *current = h.get<QLabel>(QStringLiteral("实时返回的BIC编号标签"));
        auto *cell2 = h.get<QLabel>(QStringLiteral("单体2电压标签"));
        auto *cell5 = h.get<QLabel>(QStringLiteral("单体5电压标签"));
        h.tcp->inject(lines(kBoard2));
        QCOMPARE(current->text(), QStringLiteral("2"));
        QCOMPARE(cell2->text(), QStringLiteral("3.340V"));
        QCOMPARE(cell5->text(), QStringLiteral("*")); // board 2 has four cells
        h.tcp->inject(lines(kBoard1));
        QCOMPARE(current->text(), QStringLiteral("1"));
        QCOMPARE(cell2->text(), QStringLiteral("3.310V"));
        QCOMPARE(cell5->text(), QStringLiteral("*")); // board 1 masks its cell 5
        QCOMPARE(w->map().rows.size(), std::size_t{2});

        button->click();
        QVERIFY(!h.window->cellSweep().isOn());
        QVERIFY(!h.link().sweepingCells());
        h.tcp->inject(lines(kBoard2));
        QCOMPARE(current->text(), QStringLiteral("1"));
        QCOMPARE(cell2->text(), QStringLiteral("3.310V"));
    }

    // While the sweep runs the status bar names the board it asks; its pace
    // is set in the window and remembered; closing the window ends it.
    void sweepSaysWhereItIsAndEndsWithTheWindow() {
        Harness h;
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,7,09A10101,02FFFFFF,FFFFFFFF,\r\n");
        packmap::PackMapWindow *w = h.window->openPackMap();
        auto *period = ui::child<QSpinBox>(w, QStringLiteral("sweepPeriodSpin"));
        QCOMPARE(period->value(), 400);
        QCOMPARE(period->minimum(), 0);
        QCOMPARE(period->maximum(), 5000);
        period->setValue(250);
        QCOMPARE(h.window->cellSweep().periodMs(), 250);
        QVERIFY(h.readFile(QStringLiteral("bms_options.txt")).contains("packmap.sweep_period_ms=250"));
        ui::child<QPushButton>(w, QStringLiteral("packMapSweepButton"))->click();
        QVERIFY(h.window->cellSweep().isOn());
        auto *bar = h.get<QStatusBar>(QStringLiteral("mainStatusBar"));
        QCOMPARE(bar->currentMessage(), QStringLiteral("Sweeping BIC 1 of 2"));
        QVERIFY(h.tcp->take().contains(",09A01001,"));
        w->close();
        QVERIFY(!h.window->cellSweep().isOn());
        QVERIFY(!h.link().sweepingCells());
        QVERIFY(bar->currentMessage().isEmpty());
    }

    // The tools menu opens the window, in the language selected; both follow the switch.
    void captionsFollowTheLanguage() {
        Harness h;
        auto *action = h.get<QAction>(QStringLiteral("packMapAction"));
        QVERIFY(h.get<QMenu>(QStringLiteral("toolsMenu"))->actions().contains(action));
        QCOMPARE(action->text(), QStringLiteral("Pack map..."));
        action->trigger();
        packmap::PackMapWindow *w = h.window->packMap();
        QVERIFY(w && w->isVisible());
        action->trigger();
        QCOMPARE(h.window->packMap(), w); // one window, brought forward
        auto shows = [&](bool chinese) {
            for (const ui::CaptionRow &r : packmap::packMapCaptionRows()) {
                const QString want = QString::fromUtf16(chinese ? r.chinese : r.english);
                const QString name = QString::fromUtf16(r.control);
                const QString text = name == w->objectName()
                                         ? w->windowTitle()
                                         : ui::child<QWidget>(w, name)->property("text").toString();
                if (text != want)
                    return false;
            }
            return true;
        };
        QVERIFY(shows(false)); // the harness starts in English
        QCOMPARE(w->windowTitle(), QStringLiteral("Pack map"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QVERIFY(shows(true));
        QCOMPARE(action->text(), QStringLiteral("电池组单体分布图..."));
        h.window->telemetry().publishInstalledBicCount(2);
        w->refresh();
        QVERIFY(w->view()->toolTipAt(w->view()->labelRect(0).center()).contains(QStringLiteral("尚无数据")));
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QVERIFY(shows(false));
    }
};

QTEST_MAIN(TestPackMap)
#include "test_pack_map.moc"
