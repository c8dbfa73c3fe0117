// The "Plots" window: the running information over time, live from a
// history kept by the main window or from a recording file.
#pragma once

#include "core/minmax_reduce.h"
#include "plots/history.h"
#include "plots/recording_reader.h"
#include "plots/time_view.h"
#include "session/language.h"
#include "ui/captions.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace plots {

class PlotChartView;
class PlotLines;

// The window's switched captions (title and buttons).
std::span<const ui::CaptionRow> plotCaptionRows();

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 640;
    static constexpr int kRedrawMs = 250;

    // A separate window owned by main, showing `live`, in the language
    // selected now. now: the wall clock (tests fix it). Deletes itself when
    // closed.
    // Without a language, English.
    PlotWindow(QWidget *main, const History &live, std::function<QDateTime()> now = {},
               const session::Language *language = nullptr);
    ~PlotWindow() override;

    void applyLanguage(bool chinese);

    // Reduces what is in view to the plot's width and hands it to the chart;
    // the redraw timer calls it when something changed or while following.
    void redraw();

    // The same paths as the buttons and the mouse.
    void setPaused(bool paused);
    void zoom(double factor, double anchor);
    void pan(double fraction);
    void resetView();
    void setShown(Series s, bool shown);
    bool exportPng(const QString &path);
    ReadResult openRecording(const QString &path);
    void showLive();

    const TimeView &view() const { return view_; }
    bool isShown(Series s) const { return shown_[index(s)]; }
    bool showingRecording() const { return recording_ != nullptr; }
    const History &history() const { return recording_ ? *recording_ : live_; }
    // The points drawn now (time in ms since the epoch, value), reduced.
    const QList<QPointF> &drawnPoints(Series s) const { return points_[index(s)]; }
    // Indices of the drawn points that start a new stretch of line: no line
    // joins them to the point before, across a gap in the samples.
    const std::vector<qsizetype> &drawnBreaks(Series s) const { return breaks_[index(s)]; }
    // The chart's series of s: its legend entry and its axes.
    QLineSeries *line(Series s) const { return lines_[index(s)]; }
    QValueAxis *valueAxis(Axis a) const { return axes_[index(a)]; }
    QDateTimeAxis *timeAxis() const { return timeAxis_; }
    QChart *chart() const { return chart_; }
    // Pixel columns the reduction works to.
    int columns() const;

private:
    void chooseExportFile();
    void chooseRecording();
    void applyShown();
    void writeStatus();
    void tick();
    double now() const;

    const History &live_;
    std::function<QDateTime()> now_;
    std::unique_ptr<History> recording_;
    QString recordingName_;
    ReadResult lastRead_;
    QString lastExportError_;
    TimeView view_;
    std::array<bool, kSeriesCount> shown_{};
    bool chinese_ = false;
    std::uint64_t drawnRevision_ = ~std::uint64_t{0};
    int drawnColumns_ = 0;

    QChart *chart_;
    PlotChartView *chartView_;
    QDateTimeAxis *timeAxis_;
    std::array<QLineSeries *, kSeriesCount> lines_{};
    PlotLines *plotLines_ = nullptr;
    std::array<QValueAxis *, kAxisCount> axes_{};
    std::array<QCheckBox *, kSeriesCount> checks_{};
    QPushButton *pause_;
    QLabel *status_;
    QTimer *timer_;
    std::vector<core::PlotPoint> reduced_;
    std::array<QList<QPointF>, kSeriesCount> points_;
    std::array<std::vector<qsizetype>, kSeriesCount> breaks_;
};

} // namespace plots
