// The plot window over a live history fed by the telemetry: samples appear,
// the view follows the present until paused or moved, the check boxes choose
// the series, a PNG of the window can be exported and a recording opened.
#include "plots/live_feed.h"
#include "plots/plot_window.h"
#include "ui/controls.h"

#include <QAbstractScrollArea>
#include <QChart>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QImage>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

namespace {

using plots::Series;

const QDateTime kStart(QDate(2026, 12, 22), QTime(14, 30, 5), QTimeZone(3600));

double ms(const QDateTime &t) {
    return static_cast<double>(t.toMSecsSinceEpoch());
}

// One live history, a window over it and a wall clock the test moves.
struct Fixture {
    QDateTime now = kStart;
    plots::History history;
    session::Telemetry telemetry;
    plots::LiveFeed feed{telemetry, history};
    QPointer<plots::PlotWindow> window;

    Fixture() {
        telemetry.setClocks([] { return std::chrono::steady_clock::time_point{}; }, [this] { return now; });
        window = new plots::PlotWindow(nullptr, history, [this] { return now; });
        window->show();
    }
    ~Fixture() { delete window; }

    // Sample k of a run: pack and state of charge, one second apart.
    void sample(int k) {
        core::PackReading p;
        p.voltage = 400.0 + k;
        p.current = -20.0 + 0.5 * k;
        p.power = p.voltage * p.current;
        telemetry.publishPack(p);
        core::StateOfChargeReading s;
        s.stateOfCharge = 50.0 + 0.1 * k;
        s.highestCellVoltage = 3.300 + 0.001 * (k % 7);
        s.lowestCellVoltage = 3.250 - 0.001 * (k % 5);
        s.highestCellTemperature = 25 + k % 3;
        s.lowestCellTemperature = 20 - k % 4;
        telemetry.publishStateOfCharge(s);
    }
    void run(int from, int count) {
        for (int k = from; k < from + count; ++k) {
            now = kStart.addSecs(k);
            sample(k);
        }
    }
    QPushButton *button(const char *name) const {
        return ui::child<QPushButton>(window, QLatin1String(name));
    }
    QCheckBox *check(Series s) const {
        return ui::child<QCheckBox>(window,
                                    QStringLiteral("plotSeries_%1").arg(QLatin1String(plots::info(s).key)));
    }
    double right() const { return ms(window->timeAxis()->max()); }
    double left() const { return ms(window->timeAxis()->min()); }
    // A file dialog the button opened, answered with path.
    void answerDialog(const char *name, const QString &path) const {
        auto *d = window->findChild<QFileDialog *>(QLatin1String(name));
        QVERIFY(d);
        QVERIFY(d->isVisible());
        d->selectFile(path);
        static_cast<QDialog *>(d)->accept(); // QFileDialog::accept, protected there
    }
};

// What sample k put into series s.
double expected(Series s, int k) {
    switch (s) {
    case Series::PackVoltage:
        return 400.0 + k;
    case Series::Current:
        return -20.0 + 0.5 * k;
    case Series::Power:
        return (400.0 + k) * (-20.0 + 0.5 * k);
    case Series::StateOfCharge:
        return 50.0 + 0.1 * k;
    case Series::HighestCell:
        return 3.300 + 0.001 * (k % 7);
    case Series::LowestCell:
        return 3.250 - 0.001 * (k % 5);
    case Series::CellSpread:
        return std::round(((3.300 + 0.001 * (k % 7)) - (3.250 - 0.001 * (k % 5))) * 1000.0);
    case Series::HighestTemperature:
        return 25 + k % 3;
    case Series::LowestTemperature:
        return 20 - k % 4;
    }
    return 0;
}

// The chart's plot area in the view's own pixels.
QRect plotArea(plots::PlotWindow *window, QGraphicsView *view) {
    const QRectF area = window->chart()->plotArea();
    return QRect(view->mapFromScene(area.topLeft()), view->mapFromScene(area.bottomRight()));
}

} // namespace

class TestPlotWindow : public QObject {
    Q_OBJECT
private slots:
    // Every series shows exactly what the telemetry published, at the time
    // it arrived, and its axis spans it.
    void liveSamplesAppear() {
        Fixture f;
        for (const plots::SeriesInfo &s : plots::seriesTable())
            f.window->setShown(s.series, true);
        f.run(0, 30);
        f.window->redraw();
        QCOMPARE(f.right(), ms(f.now));
        for (const plots::SeriesInfo &s : plots::seriesTable()) {
            const QList<QPointF> points = f.window->drawnPoints(s.series);
            QCOMPARE(points.size(), 30);
            for (int k = 0; k < 30; ++k) {
                QCOMPARE(points[k].x(), ms(kStart.addSecs(k)));
                // Kept as float.
                QVERIFY2(qFuzzyCompare(points[k].y(), double(float(expected(s.series, k)))), s.key);
            }
            const QValueAxis *axis = f.window->valueAxis(s.axis);
            QVERIFY(axis->isVisible());
            for (const QPointF &p : points)
                QVERIFY2(axis->min() <= p.y() && p.y() <= axis->max(), s.key);
        }
    }

    // The redraw timer moves the view with the present; a pause holds it
    // while samples keep coming; un-pausing catches up.
    void pauseStopsFollowing() {
        Fixture f;
        f.run(0, 10);
        f.window->redraw();
        QCOMPARE(f.right(), ms(f.now));
        f.run(10, 50);
        QTRY_COMPARE(f.right(), ms(f.now));

        QTest::mouseClick(f.button("plotPauseButton"), Qt::LeftButton);
        QVERIFY(f.window->view().paused);
        const double left = f.left(), right = f.right();
        f.run(60, 600);
        QTest::qWait(3 * plots::PlotWindow::kRedrawMs);
        f.window->redraw();
        QCOMPARE(f.left(), left);
        QCOMPARE(f.right(), right);
        // The history kept growing behind the pause.
        QCOMPARE(f.history.size(Series::PackVoltage), std::size_t{660});

        QTest::mouseClick(f.button("plotPauseButton"), Qt::LeftButton);
        QTRY_COMPARE(f.right(), ms(f.now));
    }

    // The wheel zooms about the present while following; a drag moves into
    // the past and stops following; reset shows it all and follows again.
    void zoomPanAndReset() {
        Fixture f;
        f.run(0, 3600);
        f.window->redraw();
        QCOMPARE(f.left(), ms(kStart));
        QWidget *view = f.window->findChild<QWidget *>(QStringLiteral("plotChartView"));
        QVERIFY(view);
        QWidget *viewport = qobject_cast<QAbstractScrollArea *>(view)->viewport();
        const QPointF middle(viewport->width() / 2.0, viewport->height() / 2.0);
        const double span = f.right() - f.left();

        QWheelEvent in(middle, viewport->mapToGlobal(middle), {}, QPoint(0, 240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &in);
        QCOMPARE(f.right(), ms(f.now));
        QVERIFY(std::abs((f.right() - f.left()) - span * 0.64) < 2);
        QVERIFY(f.window->view().following());

        const double zoomedLeft = f.left();
        QTest::mousePress(viewport, Qt::LeftButton, {}, middle.toPoint());
        QTest::mouseMove(viewport, (middle + QPointF(100, 0)).toPoint());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, (middle + QPointF(100, 0)).toPoint());
        QVERIFY(f.left() < zoomedLeft);
        QVERIFY(f.button("plotPauseButton")->isChecked());
        const double pannedRight = f.right();
        f.run(3600, 60);
        f.window->redraw();
        QCOMPARE(f.right(), pannedRight);

        QTest::mouseClick(f.button("plotResetButton"), Qt::LeftButton);
        QVERIFY(!f.button("plotPauseButton")->isChecked());
        QCOMPARE(f.left(), ms(kStart));
        QCOMPARE(f.right(), ms(f.now));
    }

    // What is drawn is bounded by the plot's width and follows it when the
    // window is resized, without waiting for new samples.
    void drawnPointsFollowTheWidth() {
        Fixture f;
        f.run(0, 20000);
        f.window->redraw();
        f.window->setPaused(true); // no redraw for new samples from here
        const auto bounded = [&f] {
            const qsizetype n = f.window->drawnPoints(Series::PackVoltage).size();
            return n > f.window->columns() && n <= 4 * f.window->columns() + 2;
        };
        QVERIFY(bounded());
        const int wide = f.window->columns();
        f.window->resize(600, plots::PlotWindow::kHeight);
        QTRY_VERIFY(f.window->columns() < wide);
        QTRY_VERIFY(bounded());
    }

    // Each check box shows and hides its own series (and its axis with the
    // last series on it); a hidden series draws nothing.
    void seriesCheckBoxes_data() {
        QTest::addColumn<int>("series");
        for (const plots::SeriesInfo &s : plots::seriesTable())
            QTest::newRow(s.key) << static_cast<int>(s.series);
    }
    void seriesCheckBoxes() {
        QFETCH(int, series);
        const auto s = static_cast<Series>(series);
        Fixture f;
        f.run(0, 20);
        for (int round = 0; round < 2; ++round) {
            const bool before = f.window->isShown(s);
            QCOMPARE(f.check(s)->isChecked(), before);
            // On its box: the check box may be wider than its text.
            QTest::mouseClick(f.check(s), Qt::LeftButton, {}, QPoint(6, f.check(s)->height() / 2));
            const bool shown = !before;
            QCOMPARE(f.window->isShown(s), shown);
            QCOMPARE(f.window->line(s)->isVisible(), shown);
            QCOMPARE(f.window->drawnPoints(s).size(), shown ? 20 : 0);
            bool axisUsed = false;
            for (const plots::SeriesInfo &other : plots::seriesTable()) {
                if (other.axis == plots::info(s).axis)
                    axisUsed = axisUsed || f.window->isShown(other.series);
                if (other.series != s)
                    QCOMPARE(f.window->line(other.series)->isVisible(), f.window->isShown(other.series));
            }
            QCOMPARE(f.window->valueAxis(plots::info(s).axis)->isVisible(), axisUsed);
        }
    }

    // Through the button and its file dialog: a PNG of the chart alone, as
    // large as it is shown, without the window's buttons.
    void exportWritesPngOfTheChart_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as opened") << QSize(plots::PlotWindow::kWidth, plots::PlotWindow::kHeight);
        QTest::newRow("resized") << QSize(820, 510);
    }
    void exportWritesPngOfTheChart() {
        QFETCH(QSize, size);
        Fixture f;
        f.run(0, 120);
        for (const plots::SeriesInfo &s : plots::seriesTable())
            f.window->setShown(s.series, s.series == Series::PackVoltage);
        f.window->resize(size);
        QTRY_COMPARE(f.window->size(), size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plot.png"));
        QTest::mouseClick(f.button("plotExportButton"), Qt::LeftButton);
        f.answerDialog("plotExportDialog", path);
        QImage image(path, "PNG");
        QVERIFY(!image.isNull());
        auto *view = f.window->findChild<QGraphicsView *>(QStringLiteral("plotChartView"));
        QCOMPARE(image.size(), view->size() * f.window->devicePixelRatio());
        QVERIFY(view->width() < size.width() && view->height() < size.height());
        // The line is in it, inside the plot area: pixels of the pack
        // voltage's colour (the legend's are outside; the other series,
        // which this run draws on top of it, are hidden).
        const QRect area = plotArea(f.window, view);
        const QRgb colour = f.window->line(Series::PackVoltage)->pen().color().rgb();
        int hits = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                hits += image.pixel(x, y) == colour;
        }
        QVERIFY2(hits >= area.width() / 2, qPrintable(QString::number(hits)));
    }

    // Samples a second apart with half a minute missing: the line stops at
    // the last sample before and starts again at the first after.
    void gapInTheSamplesIsDrawnAsGap() {
        Fixture f;
        f.run(0, 60);
        f.run(90, 60);
        for (const plots::SeriesInfo &s : plots::seriesTable())
            f.window->setShown(s.series, s.series == Series::PackVoltage);
        f.window->resetView();
        QCOMPARE(f.window->drawnBreaks(Series::PackVoltage).size(), std::size_t{1});
        const QList<QPointF> &points = f.window->drawnPoints(Series::PackVoltage);
        const qsizetype at = f.window->drawnBreaks(Series::PackVoltage).front();
        QCOMPARE(points[at - 1].x(), ms(kStart.addSecs(59)));
        QCOMPARE(points[at].x(), ms(kStart.addSecs(90)));

        auto *view = f.window->findChild<QGraphicsView *>(QStringLiteral("plotChartView"));
        const QImage image = view->grab().toImage();
        const QRect area = plotArea(f.window, view);
        const QRgb colour = f.window->line(Series::PackVoltage)->pen().color().rgb();
        const auto columnOf = [&](double t) {
            return area.left() + int((t - f.left()) / (f.right() - f.left()) * area.width());
        };
        const auto hitsIn = [&](int x0, int x1) {
            int hits = 0;
            for (int x = x0; x <= x1; ++x)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    hits += image.pixel(x, y) == colour;
            return hits;
        };
        const int gapFrom = columnOf(ms(kStart.addSecs(59))) + 3,
                  gapTo = columnOf(ms(kStart.addSecs(90))) - 3;
        QVERIFY(gapTo - gapFrom > 20);
        QCOMPARE(hitsIn(gapFrom, gapTo), 0);
        QVERIFY(hitsIn(area.left(), gapFrom - 4) > 0);
        QVERIFY(hitsIn(gapTo + 4, area.right()) > 0);
    }

    // The time axis' labels, a tick apart, never read the same at any zoom,
    // and carry no more than the zoom needs.
    void timeLabelsDistinct_data() {
        QTest::addColumn<double>("span"); // seconds
        QTest::addColumn<int>("longest");
        QTest::newRow("1 s") << 1.0 << 12;
        QTest::newRow("20 s") << 20.0 << 8;
        QTest::newRow("4 min") << 240.0 << 8;
        QTest::newRow("20 min") << 1200.0 << 5;
        QTest::newRow("5 h") << 18000.0 << 5;
        QTest::newRow("2 days") << 172800.0 << 11;
        QTest::newRow("30 days") << 2592000.0 << 10;
        QTest::newRow("400 days") << 400 * 86400.0 << 10;
    }
    void timeLabelsDistinct() {
        QFETCH(double, span);
        QFETCH(int, longest);
        Fixture f;
        f.run(0, 10);
        f.window->redraw();
        f.window->zoom(span * 1000 / (f.right() - f.left()), 1.0);
        QDateTimeAxis *axis = f.window->timeAxis();
        const double t0 = f.left(), t1 = f.right();
        QVERIFY(std::abs((t1 - t0) - span * 1000) <= 2);
        QStringList labels;
        for (int i = 0; i < axis->tickCount(); ++i) {
            const double t = t0 + i * (t1 - t0) / (axis->tickCount() - 1);
            labels << QDateTime::fromMSecsSinceEpoch(qint64(t), kStart.timeZone()).toString(axis->format());
        }
        QVERIFY2(labels.removeDuplicates() == 0, qPrintable(labels.join(u", ")));
        for (const QString &l : labels)
            QVERIFY2(l.size() <= longest, qPrintable(l));
    }

    // A recording as the recorder writes it (byte-order mark, format line,
    // header with units, empty fields where a value had not come yet, a
    // second BMC's row) opens through the button; Live goes back.
    void oldRecordingOpens() {
        Fixture f;
        f.run(0, 5);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bms-20261222-143005-pack.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "\xEF\xBB\xBF# bms-tool recording format 1\n"
            "time (ISO 8601 local),seconds since start (s),BMC number,pack voltage (V),current (A),"
            "power (W),SOC (%),highest cell voltage (V),highest cell location,lowest cell voltage (V),"
            "lowest cell location,highest cell temperature (\xC2\xB0"
            "C),lowest cell temperature (\xC2\xB0"
            "C),charge ability current (A),main relay\n"
            "2026-12-21T09:00:00.000+01:00,0.000,019,,,,,,,,,,,120.0,OFF\n"
            "2026-12-21T09:00:01.250+01:00,1.250,019,396.5,-12.500,-4956.25,48.5,3.312,\"BIC 3, cell 7\","
            "3.290,BIC 1 cell 2,31,18,120.0,ON\n"
            "2026-12-21T09:00:01.500+01:00,1.500,020,999.9,999,999,99,9.999,,0.001,,99,-99,0,ON\n"
            "2026-12-21T09:00:02.250+01:00,2.250,019,397.0,-10.000,-3970,48.6,3.315,,3.287,,32,17,120.0,"
            "ON\n");
        file.close();

        QTest::mouseClick(f.button("plotOpenButton"), Qt::LeftButton);
        f.answerDialog("plotOpenDialog", path);
        QVERIFY(f.window->showingRecording());
        QVERIFY(!f.window->view().following());
        QVERIFY(!f.button("plotPauseButton")->isEnabled());
        const QDateTime first(QDate(2026, 12, 21), QTime(9, 0, 1, 250), QTimeZone(3600));
        const QDateTime last = first.addSecs(1);
        QVERIFY(f.left() <= ms(first));
        QCOMPARE(f.right(), ms(last));
        struct Expect {
            Series series;
            double first, last;
        };
        const Expect rows[] = {
            {Series::PackVoltage, 396.5, 397.0}, {Series::Current, -12.5, -10.0},
            {Series::Power, -4956.25, -3970},    {Series::StateOfCharge, 48.5, 48.6},
            {Series::HighestCell, 3.312, 3.315}, {Series::LowestCell, 3.290, 3.287},
            {Series::CellSpread, 22, 28},        {Series::HighestTemperature, 31, 32},
            {Series::LowestTemperature, 18, 17},
        };
        for (const Expect &e : rows) {
            f.window->setShown(e.series, true);
            const QList<QPointF> points = f.window->drawnPoints(e.series);
            QCOMPARE(points.size(), 2);
            // Values are kept as float.
            QCOMPARE(points[0], QPointF(ms(first), double(float(e.first))));
            QCOMPARE(points[1], QPointF(ms(last), double(float(e.last))));
        }
        // The live history is untouched and comes back.
        QTest::mouseClick(f.button("plotLiveButton"), Qt::LeftButton);
        QVERIFY(!f.window->showingRecording());
        QCOMPARE(f.window->drawnPoints(Series::PackVoltage).size(), 5);
        QCOMPARE(f.right(), ms(f.now));
    }

    // The times a recording's rows may carry, read as the general ISO 8601
    // parser reads them; a time that is no time skips its row.
    void recordingTimes_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("valid");
        const auto row = [](const char *name, const char *time, bool valid) {
            QTest::newRow(name) << QString::fromLatin1(time) << valid;
        };
        row("offset east, milliseconds", "2026-12-21T09:00:01.250+01:00", true);
        row("offset west, half hour", "2026-12-21T23:59:59.999-05:30", true);
        row("UTC", "2026-12-21T09:00:01Z", true);
        row("no milliseconds", "2026-12-21T09:00:01+08:00", true);
        row("local time", "2026-12-21T09:00:01.500", true);
        row("leap day", "2028-02-29T12:00:00+00:00", true);
        row("no such month", "2026-13-01T00:00:00+00:00", false);
        row("no such day", "2026-02-30T00:00:00+00:00", false);
        row("no such hour", "2026-12-21T24:00:01+00:00", false);
        row("text after it", "2026-12-21T09:00:01+01:00x", false);
        row("cut short", "2026-12-21T09:0", false);
        row("not a time", "yesterday", false);
    }
    void recordingTimes() {
        QFETCH(QString, time);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("time,pack voltage (V)\n" + time.toLatin1() + ",396.5\n");
        file.close();
        plots::History h;
        const plots::ReadResult r = plots::readRecording(path, h);
        QCOMPARE(r.rows, valid ? 1 : 0);
        if (valid) {
            QDateTime expected = QDateTime::fromString(time, Qt::ISODateWithMs);
            QVERIFY(expected.isValid());
            QCOMPARE(h.time(Series::PackVoltage, 0), ms(expected));
        }
    }

    // The header cells of recordings: the recorder's, and a script's
    // "name_unit" style, with the units scaled to the series' own.
    void recordingHeaders_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("series"); // -1: not plotted
        QTest::addColumn<double>("scale");
        const auto row = [](const char *name, const QString &h, int s, double scale) {
            QTest::newRow(name) << h << s << scale;
        };
        const auto S = [](Series s) { return static_cast<int>(s); };
        row("pack voltage", QStringLiteral("pack voltage (V)"), S(Series::PackVoltage), 1);
        row("current", QStringLiteral("current (A)"), S(Series::Current), 1);
        row("SOC", QStringLiteral("SOC (%)"), S(Series::StateOfCharge), 1);
        row("cell in V", QStringLiteral("highest cell voltage (V)"), S(Series::HighestCell), 1);
        row("cell in mV", QStringLiteral("lowest_cell_voltage_mV"), S(Series::LowestCell), 0.001);
        row("power in kW", QStringLiteral("pack_power_kW"), S(Series::Power), 1000);
        row("spread in V", QStringLiteral("cell spread [V]"), S(Series::CellSpread), 1000);
        row("temperature", QStringLiteral("highest cell temperature (°C)"), S(Series::HighestTemperature), 1);
        row("Chinese", QStringLiteral("最低温度(℃)"), S(Series::LowestTemperature), 1);
        row("location", QStringLiteral("highest cell location"), -1, 0);
        row("ability voltage", QStringLiteral("charge ability voltage (V)"), -1, 0);
        row("board temperature", QStringLiteral("highest BIC board temperature (°C)"), -1, 0);
        row("supply", QStringLiteral("12 V supply (V)"), -1, 0);
    }
    void recordingHeaders() {
        QFETCH(QString, header);
        QFETCH(int, series);
        QFETCH(double, scale);
        const auto m = plots::seriesColumn(header);
        QCOMPARE(m.has_value(), series >= 0);
        if (m) {
            QCOMPARE(static_cast<int>(m->series), series);
            QCOMPARE(m->scale, scale);
        }
    }
};

QTEST_MAIN(TestPlotWindow)
#include "test_plot_window.moc"
