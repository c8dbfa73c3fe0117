/*
 * Shows the live history, or an opened recording, as a chart with a movable time view. redraw() is
 * the hub: it updates the view, reduces each shown series to the plot's width, finds the gaps,
 * fits the value axes and asks PlotLines to repaint from the stored points. The wheel, drags,
 * check boxes and the timer all lead there. The pause button and the check boxes mirror the
 * window's state, so their setters must bear being called again by the widgets' own signals.
 */
#include "plots/plot_window.h"

#include "ui/captions.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace plots {

namespace {

using W = ui::CaptionWindow;

constexpr ui::CaptionRow kCaptions[] = {
    {W::Plots, u"plotWindow", 0, u"曲线图", u"Plots"},
    {W::Plots, u"plotPauseButton", 0, u"暂停", u"Pause"},
    {W::Plots, u"plotResetButton", 0, u"复位视图", u"Reset view"},
    {W::Plots, u"plotExportButton", 0, u"导出PNG", u"Export PNG"},
    {W::Plots, u"plotOpenButton", 0, u"打开记录文件", u"Open recording"},
    {W::Plots, u"plotLiveButton", 0, u"实时", u"Live"},
};

// Shown at first: the pack and its cell extremes.
constexpr std::array<bool, kSeriesCount> kShownAtFirst = {true, true,  false, true, true,
                                                          true, false, false, false};

// One colour per series, apart enough to tell the lines from each other.
constexpr QRgb kColours[kSeriesCount] = {0x1f77b4, 0xd62728, 0xff7f0e, 0x2ca02c, 0x9467bd,
                                         0x8c564b, 0xe377c2, 0x7f7f7f, 0x17becf};

// One wheel notch zooms by this factor.
constexpr double kWheelZoom = 0.8;

QString text(bool chinese, const char16_t *zh, const char16_t *en) {
    return QString::fromUtf16(chinese ? zh : en);
}

// Fine enough that labels a tick apart never read the same, no finer.
QString timeFormat(double span, int ticks) {
    // The distance between ticks picks the format, not the span alone: 4 s over 6 ticks puts them
    // 800 ms apart and needs milliseconds, 10 minutes puts them 2 minutes apart and gets HH:mm.
    // The divisor stays at 1 or more even for a single tick.
    const double spacing = span / std::max(1, ticks - 1);
    if (spacing < 1000.0)
        return QStringLiteral("HH:mm:ss.zzz");
    if (spacing < 60000.0)
        return QStringLiteral("HH:mm:ss");
    // From a span of one day on the date is added, since the same HH:mm could occur twice.
    if (spacing < 24 * 3600000.0)
        return span < 24 * 3600000.0 ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("yyyy-MM-dd");
}

// Where the reduced points (samples, in time order) step over a gap.
void findBreaks(const std::vector<core::PlotPoint> &points, std::span<const Gap> gaps,
                std::vector<qsizetype> &out) {
    if (points.empty() || gaps.empty())
        return;
    auto g = std::lower_bound(gaps.begin(), gaps.end(), points.front().t,
                              [](const Gap &gap, double t) { return gap.before < t; });
    for (std::size_t i = 1; i < points.size() && g != gaps.end(); ++i) {
        // A gap breaks the line only when it lies wholly between two neighbouring points, which
        // works even when the reduction dropped the samples at its ends. Points at 0, 1000 and
        // 9000 with a gap from 1000 to 9000 give the break index 2, the first point after the gap.
        while (g != gaps.end() && g->before < points[i - 1].t)
            ++g;
        if (g != gaps.end() && g->after <= points[i].t) {
            out.push_back(static_cast<qsizetype>(i));
            // Several gaps between the same two points make one break.
            while (g != gaps.end() && g->after <= points[i].t)
                ++g;
        }
    }
}

QString recordingsFolder() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/bms-tool/recordings");
    return QDir(dir).exists() ? dir : QDir::homePath();
}

} // namespace

// The lines, drawn as plain polylines over the chart's plot area. The
// chart's own line series lay every point out again on every change and
// stroke an outline of the whole line for hit tests, which costs more than
// the drawing itself; the series stay, empty, for the legend and the axes.
class PlotLines : public QGraphicsItem {
public:
    // As a child item of the chart, it uses the chart's coordinates and is deleted with it. The
    // chart is also the connection's context, since this class is not a QObject.
    PlotLines(QChart *chart, const PlotWindow &window)
        : QGraphicsItem(chart), chart_(chart), window_(window) {
        setZValue(1000); // over the grid and the axes' lines
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [this](const QRectF &) { changed(); });
    }
    void changed() {
        // Qt requires this call before boundingRect() changes; without it the scene could keep
        // stale bounds.
        prepareGeometryChange();
        area_ = chart_->plotArea();
        update();
    }
    QRectF boundingRect() const override { return area_; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override {
        const TimeView &v = window_.view();
        if (area_.isEmpty() || v.span() <= 0)
            return;
        // The points can include neighbours just outside the view, whose lines must be cut at the
        // plot's edge.
        painter->setClipRect(area_);
        painter->setRenderHint(QPainter::Antialiasing, false);
        const double xScale = area_.width() / v.span();
        for (const SeriesInfo &s : seriesTable()) {
            const QList<QPointF> &points = window_.drawnPoints(s.series);
            const QValueAxis *axis = window_.valueAxis(s.axis);
            // An axis without a range would mean a division by zero below.
            if (points.isEmpty() || !window_.isShown(s.series) || axis->max() <= axis->min())
                continue;
            const double yScale = area_.height() / (axis->max() - axis->min());
            // A member rather than a local, so its storage is reused from series to series and
            // from paint to paint.
            polyline_.resize(points.size());
            for (qsizetype k = 0; k < points.size(); ++k) {
                // Scene y grows downwards, so values are measured up from the bottom: on an axis
                // from 0 to 100 and 200 pixels high, 25 is drawn 50 pixels above it.
                polyline_[k] = QPointF(area_.left() + (points[k].x() - v.t0) * xScale,
                                       area_.bottom() - (points[k].y() - axis->min()) * yScale);
            }
            painter->setPen(QPen(QColor(kColours[index(s.series)]), 1));
            // One polyline per stretch between gaps; a lone point is a dot.
            qsizetype from = 0;
            const std::vector<qsizetype> &breaks = window_.drawnBreaks(s.series);
            // Runs once more than there are breaks, to draw the last stretch: 5 points with a
            // break at 2 give points 0 to 1, then 2 to 4.
            for (std::size_t b = 0; b <= breaks.size(); ++b) {
                const qsizetype to = b < breaks.size() ? breaks[b] : polyline_.size();
                if (to - from == 1)
                    painter->drawPoint(polyline_[from]);
                else if (to > from)
                    painter->drawPolyline(polyline_.constData() + from, static_cast<int>(to - from));
                from = to;
            }
        }
    }

private:
    QChart *chart_;
    const PlotWindow &window_;
    QRectF area_;
    QPolygonF polyline_;
};

// The chart, with the wheel zooming the time axis about the pointer and a
// drag moving it.
class PlotChartView : public QChartView {
public:
    PlotChartView(QChart *chart, PlotWindow *window) : QChartView(chart, window), window_(window) {
        setObjectName(QStringLiteral("plotChartView"));
        setRenderHint(QPainter::Antialiasing, false);
        setDragMode(QGraphicsView::NoDrag);
    }

protected:
    void wheelEvent(QWheelEvent *e) override {
        // Qt reports 120 for one notch of a common wheel. Two notches up give the factor 0.8 * 0.8
        // = 0.64, one down gives 1.25.
        const int notches = e->angleDelta().y() / 120;
        if (notches != 0)
            window_->zoom(std::pow(kWheelZoom, notches), anchor(e->position()));
        e->accept();
    }
    void mousePressEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) {
            dragFrom_ = e->position().x();
            dragging_ = true;
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (dragging_) {
            const double width = std::max(1.0, chart()->plotArea().width());
            const double dx = e->position().x() - dragFrom_;
            // Moved along with the pointer, so each event pans only by the distance since the last
            // one: 50 pixels to the right on a plot 500 wide is pan(-0.1).
            dragFrom_ = e->position().x();
            if (dx != 0)
                window_->pan(-dx / width);
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton)
            dragging_ = false;
        e->accept();
    }

private:
    // The pointer's place across the plot as a fraction: 0 at the left edge, 1 at the right, and
    // below 0 or above 1 beyond them. While the plot has no width, the right edge is taken.
    double anchor(QPointF viewPos) const {
        const QRectF area = chart()->plotArea();
        const QPointF p = mapToScene(viewPos.toPoint());
        return area.width() > 0 ? (p.x() - area.left()) / area.width() : 1.0;
    }

    PlotWindow *window_;
    double dragFrom_ = 0;
    bool dragging_ = false;
};

std::span<const ui::CaptionRow> plotCaptionRows() {
    return kCaptions;
}

PlotWindow::PlotWindow(QWidget *main, const History &live, std::function<QDateTime()> now,
                       const session::Language *language)
    : QWidget(main, Qt::Window), live_(live), now_(std::move(now)), shown_(kShownAtFirst),
      chinese_(language && language->chinese()), chart_(new QChart),
      chartView_(new PlotChartView(chart_, this)), timeAxis_(new QDateTimeAxis), pause_(nullptr),
      status_(nullptr), timer_(ui::timer(this, QStringLiteral("plotRedrawTimer"))) {
    // Calling an empty std::function would throw, so the system clock takes its place.
    if (!now_)
        now_ = [] { return QDateTime::currentDateTime(); };
    setObjectName(QStringLiteral("plotWindow"));
    // Closing deletes the window, so it must be created with new, and pointers to it are dead
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);

    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    pause_ = ui::button(this, QStringLiteral("plotPauseButton"), {});
    pause_->setCheckable(true);
    bar->addWidget(pause_);
    auto *reset = ui::button(this, QStringLiteral("plotResetButton"), {});
    bar->addWidget(reset);
    auto *exportButton = ui::button(this, QStringLiteral("plotExportButton"), {});
    bar->addWidget(exportButton);
    auto *open = ui::button(this, QStringLiteral("plotOpenButton"), {});
    bar->addWidget(open);
    auto *liveButton = ui::button(this, QStringLiteral("plotLiveButton"), {});
    bar->addWidget(liveButton);
    status_ = ui::label(this, QStringLiteral("plotStatusLabel"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Takes the room left: a new text never lays the window out again.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(status_, 1);

    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);
    body->addWidget(chartView_, 1);
    auto *checks = new QVBoxLayout;
    checks->setAlignment(Qt::AlignTop);
    body->addLayout(checks);

    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    timeAxis_->setTickCount(6);
    for (const AxisInfo &a : axisTable()) {
        auto *axis = new QValueAxis;
        axis->setObjectName(QStringLiteral("plotAxis_%1").arg(index(a.axis)));
        // Even axes go left and odd ones right: pack voltage (0) left, current (1) right, power
        // (2) left.
        chart_->addAxis(axis, index(a.axis) % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        axes_[index(a.axis)] = axis;
    }
    for (const SeriesInfo &s : seriesTable()) {
        auto *line = new QLineSeries;
        line->setObjectName(QStringLiteral("plotLine_%1").arg(QLatin1String(s.key)));
        line->setPen(QPen(QColor(kColours[index(s.series)]), 1));
        chart_->addSeries(line);
        // An axis can be attached only after both it and the series have been added to the same
        // chart.
        line->attachAxis(timeAxis_);
        line->attachAxis(axes_[index(s.axis)]);
        lines_[index(s.series)] = line;

        QCheckBox *c = ui::check(this, QStringLiteral("plotSeries_%1").arg(QLatin1String(s.key)), {});
        c->setChecked(shown_[index(s.series)]);
        checks->addWidget(c);
        checks_[index(s.series)] = c;
        connect(c, &QCheckBox::toggled, this, [this, series = s.series](bool on) { setShown(series, on); });
    }

    connect(pause_, &QPushButton::toggled, this, &PlotWindow::setPaused);
    connect(reset, &QPushButton::clicked, this, &PlotWindow::resetView);
    connect(exportButton, &QPushButton::clicked, this, &PlotWindow::chooseExportFile);
    connect(open, &QPushButton::clicked, this, &PlotWindow::chooseRecording);
    connect(liveButton, &QPushButton::clicked, this, &PlotWindow::showLive);
    connect(timer_, &QTimer::timeout, this, &PlotWindow::tick);
    ui::setTimerPeriod(timer_, kRedrawMs);

    plotLines_ = new PlotLines(chart_, *this);
    // A new width needs a new reduction (after the layout settles).
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        if (columns() != drawnColumns_)
            QTimer::singleShot(0, this, [this] {
                // Tested again because several changes may queue up before the first redraw; the
                // later ones then find nothing to do.
                if (columns() != drawnColumns_)
                    redraw();
            });
    });
    applyShown();
    applyLanguage(chinese_);
    redraw();
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    ui::writeCaptions(this, kCaptions, chinese);
    for (const SeriesInfo &s : seriesTable()) {
        const QString name = text(chinese, s.chinese, s.english);
        checks_[index(s.series)]->setText(name);
        lines_[index(s.series)]->setName(name);
    }
    for (const AxisInfo &a : axisTable())
        axes_[index(a.axis)]->setTitleText(text(chinese, a.chinese, a.english));
    writeStatus();
}

int PlotWindow::columns() const {
    const double w = chart_->plotArea().width();
    // One column per pixel of the plot. Before the first layout the plot area may be empty, and
    // the chart view's width stands in.
    return std::max(1, static_cast<int>(w > 1 ? w : chartView_->width()));
}

double PlotWindow::now() const {
    return static_cast<double>(now_().toMSecsSinceEpoch());
}

void PlotWindow::redraw() {
    const History &h = history();
    drawnRevision_ = h.revision();
    // The view is brought up to date before anything is reduced, as t0 and t1 select the points of
    // every series.
    view_.update(h.timeRange(), now());
    const int cols = columns();
    drawnColumns_ = cols;
    std::array<double, kAxisCount> lo, hi;
    // Starting from reversed infinities, an axis whose series have no point in view keeps lo above
    // hi and is skipped below, so its old range stays.
    lo.fill(std::numeric_limits<double>::infinity());
    hi.fill(-std::numeric_limits<double>::infinity());
    for (const SeriesInfo &s : seriesTable()) {
        const std::size_t k = index(s.series);
        QList<QPointF> &points = points_[k];
        // Cleared before the test for hidden series, so that those keep no stale points either.
        points.clear();
        breaks_[k].clear();
        if (!shown_[k])
            continue;
        core::reduceMinMax(h.series(s.series), h.blocks(s.series), view_.t0, view_.t1, cols, reduced_);
        findBreaks(reduced_, h.gaps(s.series), breaks_[k]);
        points.reserve(static_cast<qsizetype>(reduced_.size()));
        const std::size_t a = index(s.axis);
        for (const core::PlotPoint &p : reduced_) {
            points.append(QPointF(p.t, p.v));
            // The scale fits what lies in view (the neighbours outside do not count).
            if (p.t >= view_.t0 && p.t <= view_.t1) {
                lo[a] = std::min(lo[a], p.v);
                hi[a] = std::max(hi[a], p.v);
            }
        }
    }
    for (std::size_t a = 0; a < kAxisCount; ++a) {
        if (!(lo[a] <= hi[a]))
            continue;
        // Five per cent on each side: 3.2 to 3.4 becomes 3.19 to 3.41. A flat line would give an
        // empty range, so it gets 1 % of its value but at least 1: a steady 52 becomes 51 to 53.
        const double margin = hi[a] > lo[a] ? 0.05 * (hi[a] - lo[a]) : std::max(1.0, std::abs(lo[a]) * 0.01);
        axes_[a]->setRange(lo[a] - margin, hi[a] + margin);
    }
    timeAxis_->setFormat(timeFormat(view_.span(), timeAxis_->tickCount()));
    // QDateTime holds whole milliseconds; rounding outwards keeps both ends of the view on the
    // axis.
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(view_.t0))),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(view_.t1))));
    // The points live outside the chart's own series, so the chart does not notice when they
    // change and the repaint has to be asked for.
    plotLines_->update();
}

void PlotWindow::tick() {
    // The revision changes when a point is stored and on clear, so an unchanged history costs no
    // redraw unless the view is following.
    if (history().revision() != drawnRevision_ || view_.following())
        redraw();
}

void PlotWindow::setPaused(bool paused) {
    // A recording's view is not live and cannot be paused, whatever the button asks for.
    if (!view_.live)
        paused = false;
    view_.paused = paused;
    // setChecked() emits toggled, which calls this method again; the nested call finds the button
    // already right, so the recursion ends there.
    if (pause_->isChecked() != paused)
        pause_->setChecked(paused);
    redraw();
}

void PlotWindow::zoom(double factor, double anchor) {
    view_.zoom(factor, anchor);
    redraw();
}

void PlotWindow::pan(double fraction) {
    view_.pan(fraction);
    // Passes on the pause state as pan() leaves it, so that the button agrees with it, and
    // redraws.
    setPaused(view_.paused);
}

void PlotWindow::resetView() {
    view_.reset();
    setPaused(false);
}

void PlotWindow::setShown(Series s, bool shown) {
    shown_[index(s)] = shown;
    // As in setPaused(), the nested call through toggled finds the box already set and goes no
    // deeper.
    if (checks_[index(s)]->isChecked() != shown)
        checks_[index(s)]->setChecked(shown);
    applyShown();
    redraw();
}

void PlotWindow::applyShown() {
    std::array<bool, kAxisCount> used{};
    for (const SeriesInfo &s : seriesTable()) {
        lines_[index(s.series)]->setVisible(shown_[index(s.series)]);
        // An axis stays while any of its series is shown: hiding the highest cell voltage leaves
        // the axis for the lowest.
        used[index(s.axis)] = used[index(s.axis)] || shown_[index(s.series)];
    }
    for (std::size_t a = 0; a < kAxisCount; ++a)
        axes_[a]->setVisible(used[a]);
    // A hidden series keeps no entry in the legend.
    for (QLegendMarker *m : chart_->legend()->markers())
        m->setVisible(m->series()->isVisible());
}

bool PlotWindow::exportPng(const QString &path) {
    // Redrawn first, so the picture holds samples that came since the last tick.
    redraw();
    // The chart alone: the buttons and check boxes are not the picture.
    const bool ok = chartView_->grab().save(path, "PNG");
    lastExportError_ = ok ? QString() : path;
    writeStatus();
    return ok;
}

void PlotWindow::chooseExportFile() {
    auto *d = new QFileDialog(this, chinese_ ? QStringLiteral("导出PNG") : QStringLiteral("Export PNG"));
    d->setObjectName(QStringLiteral("plotExportDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setDefaultSuffix(QStringLiteral("png"));
    d->setNameFilter(QStringLiteral("PNG (*.png)"));
    d->selectFile(QStringLiteral("bms-plot-%1.png").arg(now_().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) { exportPng(path); });
    // open() returns at once, so the timer goes on redrawing behind the dialog; the choice arrives
    // later through fileSelected.
    d->open();
}

ReadResult PlotWindow::openRecording(const QString &path) {
    // Read into a separate history, so a failed read leaves the present data and view as they are
    // and only sets the error for the status line.
    auto h = std::make_unique<History>(std::size_t{8});
    lastRead_ = readRecording(path, *h);
    if (lastRead_.error == ReadError::None) {
        recording_ = std::move(h);
        recordingName_ = QFileInfo(path).fileName();
        // Set before the button is unchecked, because its toggled handler reads view_.live and
        // writes view_.paused.
        view_ = TimeView{.whole = true, .paused = false, .live = false};
        pause_->setChecked(false);
    }
    // After a failed read this depends on what was shown before: live data keeps the button
    // enabled, an earlier recording keeps it disabled.
    pause_->setEnabled(!recording_);
    writeStatus();
    redraw();
    return lastRead_;
}

void PlotWindow::chooseRecording() {
    auto *d =
        new QFileDialog(this, chinese_ ? QStringLiteral("打开记录文件") : QStringLiteral("Open recording"),
                        recordingsFolder());
    d->setObjectName(QStringLiteral("plotOpenDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    // What readRecording takes: a pack file (or another tool's CSV) and a description.
    d->setNameFilters({text(chinese_, u"记录文件 (*.csv *.json)", u"Recordings (*.csv *.json)"),
                       QStringLiteral("CSV (*.csv)"),
                       text(chinese_, u"记录说明 (*.json)", u"Recording descriptions (*.json)"),
                       QStringLiteral("* (*)")});
    connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) { openRecording(path); });
    d->open();
}

void PlotWindow::showLive() {
    // Frees the recording's points; a null recording_ is also how writeStatus() tells live data
    // from a recording.
    recording_.reset();
    recordingName_.clear();
    lastRead_ = {};
    view_ = TimeView{};
    pause_->setEnabled(true);
    pause_->setChecked(false);
    writeStatus();
    redraw();
}

void PlotWindow::writeStatus() {
    QString s;
    // The first case that applies wins: a failed export, a failed read, the recording, then live
    // data.
    if (!lastExportError_.isEmpty()) {
        s = chinese_ ? QStringLiteral("无法写入 %1").arg(lastExportError_)
                     : QStringLiteral("Cannot write %1").arg(lastExportError_);
    } else if (lastRead_.error != ReadError::None) {
        s = readErrorText(lastRead_.error, chinese_);
    } else if (recording_) {
        s = chinese_ ? QStringLiteral("记录文件 %1：%2 行").arg(recordingName_).arg(lastRead_.rows)
                     : QStringLiteral("Recording %1: %2 rows").arg(recordingName_).arg(lastRead_.rows);
    } else {
        s = text(chinese_, u"实时数据", u"Live data");
    }
    status_->setText(s);
}

} // namespace plots
