/*
 * Paints a grid of battery boards and answers what lies under a point of it. The three rect
 * functions hold the geometry: paintEvent draws with them and hitAt tests points against them, so
 * painting, clicks and tooltips agree on where a cell is. toolTipAt and mousePressEvent both start
 * from hitAt. The grid reads a PackMap that the caller keeps, and paints just its column headings
 * until setMap has supplied one. The legend is a separate widget that shares the masked grey and
 * the balancing mark with the grid.
 */
#include "packmap/pack_map_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace packmap {

namespace {

const QColor kSensorColour(255, 205, 155);
const QColor kEmptyFrame(200, 200, 200);

QString pick(bool chinese, const QString &zh, const QString &en) {
    return chinese ? zh : en;
}

// The colour faded towards the background as the values age.
QColor faded(const QColor &c, const QColor &background, double fade) {
    // A fade of 1 keeps the colour and 0 gives the background. Half way from 160 to 255 is 255 +
    // (160 - 255) * 0.5 = 207.5, which lround takes to 208.
    auto mix = [fade](int from, int to) { return static_cast<int>(std::lround(to + (from - to) * fade)); };
    return QColor(mix(c.red(), background.red()), mix(c.green(), background.green()),
                  mix(c.blue(), background.blue()));
}

QString ageText(std::chrono::milliseconds age, bool chinese) {
    // The cast cuts off the fraction, so 1999 ms reads as 1 s.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
    return chinese ? QStringLiteral("%1 秒前").arg(s) : QStringLiteral("%1 s ago").arg(s);
}

QString channelWord(Channel c, bool chinese) {
    switch (c) {
    case Channel::NotFitted:
        return pick(chinese, QStringLiteral("未安装"), QStringLiteral("not fitted"));
    case Channel::Unknown:
        return pick(chinese, QStringLiteral("尚无数据"), QStringLiteral("no data yet"));
    case Channel::Masked:
        return pick(chinese, QStringLiteral("已屏蔽"), QStringLiteral("masked"));
    // Callers print the number of a channel with a value themselves, so it has no word here and
    // yields an empty string.
    case Channel::Value:
        break;
    }
    return {};
}

} // namespace

// Leaves the painter without a pen and with a black brush. Whoever draws text or an outline next
// must set the pen, and the brush too if the shape is not to be filled.
void paintBalanceMark(QPainter &p, const QRect &r) {
    const int s = r.width() / 2;
    // QRect's right edge is left + width - 1, so one pixel is added to reach the true corner. In a
    // 20 px cell the two legs of the triangle are 10 px long.
    const QPoint tr = r.topRight() + QPoint(1, 0);
    const QPoint pts[3] = {tr, tr - QPoint(s, 0), tr + QPoint(0, s)};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(pts, 3);
}

PackMapView::PackMapView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("packMapView"));
    setMouseTracking(false);
    // This tells Qt not to clear the widget before painting, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the pointer and copies nothing: the map must stay alive and in place until another one, or
// null, is set.
void PackMapView::setMap(const PackMap *map) {
    const bool resized = !map_ || !map || map_->rows.size() != map->rows.size();
    map_ = map;
    if (resized)
        updateGeometry();
    update();
}

// Needs no repaint, because the grid paints just numbers, "BIC" and "T" labels. The language shows
// in the tooltips, which are composed anew for each request.
void PackMapView::setChinese(bool chinese) {
    chinese_ = chinese;
}

QSize PackMapView::sizeHint() const {
    const int rows = map_ ? static_cast<int>(map_->rows.size()) : 0;
    // With 16 cells and 8 sensors this is 64 + 16 * 23 + 16 + 8 * 33 + 4 = 716 px. Ten boards make
    // the height 20 + 10 * 24 + 4 = 264 px.
    const int width =
        kLabelWidth + core::kCellsPerBic * kCellStep + kSensorGap + core::kSensorsPerBic * kSensorStep + 4;
    return {width, kHeaderHeight + rows * kRowStep + 4};
}

QRect PackMapView::labelRect(int row) const {
    return {0, kHeaderHeight + row * kRowStep, kLabelWidth - 4, kCell};
}

// Cells count from 1 and rows from 0. Cell 2 of row 1 starts at x = 64 + 23 = 87 and y = 20 + 24 =
// 44.
QRect PackMapView::cellRect(int row, int cell) const {
    return {kLabelWidth + (cell - 1) * kCellStep, kHeaderHeight + row * kRowStep, kCell, kCell};
}

QRect PackMapView::sensorRect(int row, int sensor) const {
    const int left = kLabelWidth + core::kCellsPerBic * kCellStep + kSensorGap;
    return {left + (sensor - 1) * kSensorStep, kHeaderHeight + row * kRowStep, kSensorWidth, kCell};
}

// Finds the row by division, then tries the label, the cells and the sensors of that row. The gaps
// between them belong to nothing, so a point there gives no hit.
std::optional<Hit> PackMapView::hitAt(const QPoint &p) const {
    // Turning away points above the first row also keeps the row index from going negative before
    // it is used on the vector.
    if (!map_ || p.y() < kHeaderHeight)
        return std::nullopt;
    // For the point (90, 50) this is (50 - 20) / 24 = 1, and cell 2 of that row, which spans x 87
    // to 106 and y 44 to 63, contains it.
    const int row = (p.y() - kHeaderHeight) / kRowStep;
    if (row >= static_cast<int>(map_->rows.size()))
        return std::nullopt;
    const int bic = map_->rows[static_cast<std::size_t>(row)].bic;
    if (labelRect(row).contains(p))
        return Hit{Hit::Kind::Board, bic, 0};
    for (int i = 1; i <= core::kCellsPerBic; ++i)
        if (cellRect(row, i).contains(p))
            return Hit{Hit::Kind::Cell, bic, i};
    for (int i = 1; i <= core::kSensorsPerBic; ++i)
        if (sensorRect(row, i).contains(p))
            return Hit{Hit::Kind::Sensor, bic, i};
    return std::nullopt;
}

QString PackMapView::toolTipAt(const QPoint &p) const {
    const std::optional<Hit> hit = hitAt(p);
    if (!hit)
        return {};
    // The bic was read from a row of this same map, and hitAt gives no hit without a map, so the
    // pointer is used unchecked.
    const BoardRow *row = map_->row(hit->bic);
    const bool zh = chinese_;
    if (hit->kind == Hit::Kind::Board) {
        if (!row->seen)
            return pick(zh, QStringLiteral("BIC %1：尚无数据").arg(hit->bic),
                        QStringLiteral("BIC %1: no data yet").arg(hit->bic));
        return pick(zh,
                    QStringLiteral("BIC %1，%2；单击在单体页显示").arg(hit->bic).arg(ageText(row->age, zh)),
                    QStringLiteral("BIC %1, %2; click to show it on the cell page")
                        .arg(hit->bic)
                        .arg(ageText(row->age, zh)));
    }
    if (hit->kind == Hit::Kind::Cell) {
        // Hit indexes count from 1, the arrays from 0.
        const CellView &c = row->cells[static_cast<std::size_t>(hit->index - 1)];
        const QString where = pick(zh, QStringLiteral("BIC %1 单体 %2").arg(hit->bic).arg(hit->index),
                                   QStringLiteral("BIC %1 cell %2").arg(hit->bic).arg(hit->index));
        // Without a value there is no voltage or deviation to show, so the state's word stands in
        // for them and the age is left out.
        if (c.channel != Channel::Value)
            return where + QStringLiteral(": ") + channelWord(c.channel, zh);
        // 3312 mV at a deviation of -4.5, read 2 s ago, gives "BIC 3 cell 7: 3.312 V, -4.5 mV from
        // the mean, 2 s ago". The deviation carries its sign even when positive.
        QString text = where + QStringLiteral(": %1 V, ").arg(c.millivolts / 1000.0, 0, 'f', 3) +
                       pick(zh, QStringLiteral("偏离均值 %1 mV"), QStringLiteral("%1 mV from the mean"))
                           .arg(QString::asprintf("%+.1f", c.deviation));
        if (c.balancing)
            text += pick(zh, QStringLiteral("，均衡中"), QStringLiteral(", balancing"));
        return text + QStringLiteral(", ") + ageText(row->age, zh);
    }
    const SensorView &s = row->sensors[static_cast<std::size_t>(hit->index - 1)];
    const QString where = pick(zh, QStringLiteral("BIC %1 传感器 %2").arg(hit->bic).arg(hit->index),
                               QStringLiteral("BIC %1 sensor %2").arg(hit->bic).arg(hit->index));
    if (s.channel != Channel::Value)
        return where + QStringLiteral(": ") + channelWord(s.channel, zh);
    return where + QStringLiteral(": %1 °C, ").arg(s.celsius) + ageText(row->age, zh);
}

bool PackMapView::event(QEvent *e) {
    // The text depends on the position, so the widget's single fixed tooltip would not do. Over a
    // gap the text is empty and a tip still on screen is hidden.
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

// A left click on a label, a cell or a sensor reports the board alike; the index within the board
// is dropped.
void PackMapView::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton)
        if (const std::optional<Hit> hit = hitAt(e->position().toPoint()))
            emit bicClicked(hit->bic);
    QWidget::mousePressEvent(e);
}

void PackMapView::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    const QColor background = palette().color(QPalette::Base);
    p.fillRect(e->rect(), background);
    p.setPen(palette().color(QPalette::Text));
    QFont small = font();
    // A 10 pt font becomes 8 pt. The floor of 6 also covers a font sized in pixels, whose point
    // size is -1 and would give a negative size here.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    p.setFont(small);
    // The headings reuse the rectangles of row 0, moved up by the header's height, so they stay
    // centred over their columns.
    for (int i = 1; i <= core::kCellsPerBic; ++i)
        p.drawText(cellRect(0, i).translated(0, -kHeaderHeight), Qt::AlignCenter, QString::number(i));
    for (int i = 1; i <= core::kSensorsPerBic; ++i)
        p.drawText(sensorRect(0, i).translated(0, -kHeaderHeight), Qt::AlignCenter,
                   QStringLiteral("T%1").arg(i));
    if (!map_)
        return;

    // Only the rows the exposed area touches: 253 boards are over 6,000 squares.
    const int rows = static_cast<int>(map_->rows.size());
    // The subtraction is negative when the header is exposed, hence the clamp to row 0. With no
    // rows, last is -1 and the loop does not run.
    const int first = std::max(0, (e->rect().top() - kHeaderHeight) / kRowStep);
    const int last = std::min(rows - 1, (e->rect().bottom() - kHeaderHeight) / kRowStep);
    for (int r = first; r <= last; ++r) {
        const BoardRow &row = map_->rows[static_cast<std::size_t>(r)];
        // A board that has sent nothing has no age to fade by.
        const double fade = row.seen ? fadeFor(row.age) : 1.0;
        // The pen is set again for each row, since the squares of the row before have changed it.
        p.setPen(palette().color(QPalette::Text));
        p.drawText(labelRect(r), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("BIC %1").arg(row.bic));
        for (int i = 1; i <= core::kCellsPerBic; ++i) {
            const CellView &c = row.cells[static_cast<std::size_t>(i - 1)];
            const QRect box = cellRect(r, i);
            if (c.channel == Channel::NotFitted)
                continue;
            if (c.channel == Channel::Unknown) {
                p.setPen(kEmptyFrame);
                p.setBrush(Qt::NoBrush);
                // A 1 px outline covers one pixel more than the rectangle's size, so the rectangle
                // is shrunk to stay within the 20 px square.
                p.drawRect(box.adjusted(0, 0, -1, -1));
                continue;
            }
            p.fillRect(box, faded(cellColourIn(*map_, row.bic, i, c), background, fade));
            if (c.balancing)
                paintBalanceMark(p, box);
            // Drawn after the fill and the mark so that neither covers it. Clearing the brush
            // matters: the black one left by paintBalanceMark would fill the cell. The inset keeps
            // the 2 px pen inside the square.
            if (c.outlined) {
                p.setPen(QPen(Qt::black, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(box.adjusted(1, 1, -1, -1));
            }
        }
        for (int i = 1; i <= core::kSensorsPerBic; ++i) {
            const SensorView &s = row.sensors[static_cast<std::size_t>(i - 1)];
            const QRect box = sensorRect(r, i);
            if (s.channel == Channel::NotFitted)
                continue;
            if (s.channel == Channel::Unknown) {
                p.setPen(kEmptyFrame);
                p.setBrush(Qt::NoBrush);
                p.drawRect(box.adjusted(0, 0, -1, -1));
                continue;
            }
            const bool masked = s.channel == Channel::Masked;
            p.fillRect(box, faded(masked ? kMaskedGrey : kSensorColour, background, fade));
            // A masked sensor shows its grey without a temperature.
            if (!masked) {
                p.setPen(Qt::black);
                p.drawText(box, Qt::AlignCenter, QString::number(s.celsius));
            }
        }
    }
}

PackMapLegend::PackMapLegend(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("packMapLegend"));
}

// Only the number is kept; paintEvent derives the span, the bar and its captions from it.
void PackMapLegend::setThreshold(int millivolts) {
    threshold_ = millivolts;
    update();
}

void PackMapLegend::setChinese(bool chinese) {
    chinese_ = chinese;
    update();
}

QSize PackMapLegend::sizeHint() const {
    return {640, 44};
}

void PackMapLegend::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const double span = scaleSpan(threshold_);
    const int barWidth = 200;
    const int left = 8;
    const int top = 4;
    const int h = 14;
    for (int x = 0; x < barWidth; ++x) {
        // Dividing by barWidth - 1 puts both ends on the bar: x = 0 gives -span and x = 199 gives
        // +span.
        const double dev = (2.0 * x / (barWidth - 1) - 1.0) * span;
        p.fillRect(left + x, top, 1, h, deviationColour(dev, span));
    }
    p.setPen(palette().color(QPalette::WindowText));
    // drawText takes a baseline here, so the font's ascent is added below the bar.
    const int textTop = top + h + fm.ascent() + 2;
    const auto spanText = QString::number(static_cast<int>(span));
    p.drawText(left, textTop, QStringLiteral("−%1 mV").arg(spanText));
    const QString zero = QStringLiteral("0");
    p.drawText(left + barWidth / 2 - fm.horizontalAdvance(zero) / 2, textTop, zero);
    const QString plus = QStringLiteral("+%1 mV").arg(spanText);
    p.drawText(left + barWidth - fm.horizontalAdvance(plus), textTop, plus);

    // From here x runs along the samples: each step adds the square, 4 px before its word, the
    // word's width and 8 px after it.
    int x = left + barWidth + 16;
    const QRect masked(x, top, h, h);
    p.fillRect(masked, kMaskedGrey);
    const QString maskedWord = chinese_ ? QStringLiteral("屏蔽") : QStringLiteral("masked");
    p.drawText(x + h + 4, top + fm.ascent(), maskedWord);
    x += h + 12 + fm.horizontalAdvance(maskedWord);
    const QRect balancing(x, top, h, h);
    p.fillRect(balancing, deviationColour(0, span));
    paintBalanceMark(p, balancing);
    const QString balancingWord = chinese_ ? QStringLiteral("均衡") : QStringLiteral("balancing");
    // The balancing mark has switched the pen off, and without a new one the word would not
    // appear.
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(x + h + 4, top + fm.ascent(), balancingWord);
    x += h + 12 + fm.horizontalAdvance(balancingWord);
    const QRect outlined(x, top, h, h);
    p.fillRect(outlined, deviationColour(0, span));
    p.setPen(QPen(Qt::black, 2));
    // Removes the mark's black brush, which would otherwise fill the sample.
    p.setBrush(Qt::NoBrush);
    p.drawRect(outlined.adjusted(1, 1, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(x + h + 4, top + fm.ascent(),
               chinese_ ? QStringLiteral("最高、最低或超出阈值")
                        : QStringLiteral("highest, lowest or beyond the threshold"));
}

} // namespace packmap
