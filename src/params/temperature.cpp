/*
 * Lays out the temperature thresholds from one table of rows and marks each with a drawn unit. The
 * table gives every row its parameter key and widget names; the constructor hands it to ParamRows,
 * then looks up each display label by name to place a picture on the same grid line. That lookup
 * works only once the rows exist.
 */
#include "params/temperature.h"

#include "params/page.h"
#include "ui/controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace params {

namespace {

// Every widget of a row is named after its caption; the unit is a
// degree-Celsius picture, added beside the row by the page.
#define TEMP_ROW(key, stem)                                                                                  \
    ParamRow {                                                                                               \
        key, stem u"标记标签", stem u"显示标签", u"读" stem u"按钮", stem u"设定编辑框",                     \
            u"保存" stem u"按钮"                                                                           \
    }

// The macro joins adjacent literals, so the stem u"温度恢复回差" names its read button u"读温度恢复回差按钮".
constexpr ParamRow kRows[] = {
    TEMP_ROW("temperature.extreme_high_protection", u"极限高温保护"),
    TEMP_ROW("temperature.extreme_low_protection", u"极限低温保护"),
    TEMP_ROW("temperature.charge_high_protection", u"充电高温保护"),
    TEMP_ROW("temperature.charge_reduce_high", u"降电流充电高温值"),
    TEMP_ROW("temperature.charge_reduce_low", u"降电流充电低温值"),
    TEMP_ROW("temperature.charge_low_protection", u"充电低温保护"),
    TEMP_ROW("temperature.discharge_high_protection", u"放电高温保护"),
    TEMP_ROW("temperature.discharge_reduce_high", u"降电流放电高温值"),
    TEMP_ROW("temperature.discharge_reduce_low", u"降电流放电低温值"),
    TEMP_ROW("temperature.discharge_low_protection", u"放电低温保护"),
    TEMP_ROW("temperature.recovery_hysteresis", u"温度恢复回差"),
    TEMP_ROW("temperature.balance_difference", u"允许均衡温差"),
};

#undef TEMP_ROW

// A small ring and a "C", drawn rather than typed so no font is needed.
QPixmap degreeCelsius() {
    QPixmap pixmap(16, 16);
    // Filled first because a new QPixmap holds undefined pixels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.3));
    p.drawEllipse(QRectF(1.0, 1.5, 3.5, 3.5));
    // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock: the arc
    // runs from 40 to 320 degrees and leaves the opening of the C on the right.
    p.drawArc(QRectF(6.0, 2.5, 9.0, 11.0), 40 * 16, 280 * 16);
    return pixmap;
}

} // namespace

std::span<const ParamRow> temperatureRows() {
    return kRows;
}

TemperaturePage::TemperaturePage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent) {
    QWidget *page = pageOf(main, QStringLiteral("温度页"));
    QGridLayout *grid =
        groupGrid(page, QStringLiteral("充放电温度保护设定分组框"), QStringLiteral("充放电温度保护设定"));
    rows_ = std::make_unique<ParamRows>(main, link, index, ui::actionsOf(main), kRows, grid);

    // A QPixmap needs a running QGuiApplication, so it is drawn here, once for all rows, and not
    // kept as a constant beside the table.
    const QPixmap unit = degreeCelsius();
    for (const ParamRow &row : kRows) {
        int line = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // The line is read back from the grid rather than counted, so the picture follows the
        // label wherever ParamRows put it.
        grid->getItemPosition(grid->indexOf(ui::child<QLabel>(main, QString::fromUtf16(row.display))), &line,
                              &column, &rowSpan, &columnSpan);
        auto *picture = new QLabel(grid->parentWidget());
        picture->setPixmap(unit);
        picture->setFixedSize(16, 16);
        grid->addWidget(picture, line, 2);
    }
}

} // namespace params
