// The grid of the pack map, painted as one widget: a row per board, its 16
// cells coloured by deviation and its 8 sensors, with the legend of the
// scale drawn by PackMapLegend.
#pragma once

#include "packmap/pack_map_model.h"

#include <QWidget>
#include <optional>

namespace packmap {

// What lies under a point of the grid.
struct Hit {
    enum class Kind { Board, Cell, Sensor };
    Kind kind = Kind::Board;
    int bic = 0;
    int index = 0; // cell or sensor from 1; 0 for the board's label
};

class PackMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 64;
    static constexpr int kHeaderHeight = 20;
    static constexpr int kCell = 20;
    static constexpr int kCellStep = 23;
    static constexpr int kRowStep = 24;
    static constexpr int kSensorGap = 16;
    static constexpr int kSensorWidth = 30;
    static constexpr int kSensorStep = 33;

    explicit PackMapView(QWidget *parent);

    void setMap(const PackMap *map);
    void setChinese(bool chinese);

    // Geometry, for painting, hit tests and tests that click.
    QRect cellRect(int row, int cell) const;     // row from 0, cell from 1
    QRect sensorRect(int row, int sensor) const; // sensor from 1
    QRect labelRect(int row) const;
    std::optional<Hit> hitAt(const QPoint &p) const;
    // The text shown when hovering p; empty where nothing is.
    QString toolTipAt(const QPoint &p) const;

    QSize sizeHint() const override;

signals:
    void bicClicked(int bic);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    const PackMap *map_ = nullptr;
    bool chinese_ = true;
};

// The scale beside the grid: the colours from -span to +span mV, the grey of
// a masked channel, the balancing mark and the outline.
class PackMapLegend : public QWidget {
    Q_OBJECT
public:
    explicit PackMapLegend(QWidget *parent);
    void setThreshold(int millivolts);
    void setChinese(bool chinese);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int threshold_ = 0;
    bool chinese_ = true;
};

// Draws the balancing mark into r: a small black triangle in its top-right corner.
void paintBalanceMark(class QPainter &p, const QRect &r);

} // namespace packmap
