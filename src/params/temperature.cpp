#include "params/temperature.h"

#include "params/page.h"
#include "ui/controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace params {

namespace {

using core::ParamCodec;
using core::ParamRule;

constexpr core::WordSlot kAfterSubCode{1, 3, 2}; // d1[3..4]

// The unit is a degree-Celsius picture, added beside the row by the page.
#define TEMP_ROW(tag, stem, sub, rule)                                                                       \
    ParamRow {                                                                                               \
        tag, stem u"标记标签", stem, nullptr, stem u"显示标签", u"读" stem u"按钮", stem u"设定编辑框",      \
            u"保存" stem u"按钮", "09A00190", "09A00192", sub, ParamCodec::S8, kAfterSubCode, 0, rule        \
    }

constexpr ParamRule kRange = ParamRule::IntMinus100To120;
constexpr ParamRule kSpread = ParamRule::IntAtLeast0; // and a signed byte, checked when encoding

constexpr ParamRow kRows[] = {
    TEMP_ROW(u"P1", u"极限高温保护", "00", kRange),     TEMP_ROW(u"P2", u"极限低温保护", "01", kRange),
    TEMP_ROW(u"P3", u"充电高温保护", "02", kRange),     TEMP_ROW(u"P4", u"降电流充电高温值", "03", kRange),
    TEMP_ROW(u"P5", u"降电流充电低温值", "04", kRange), TEMP_ROW(u"P6", u"充电低温保护", "05", kRange),
    TEMP_ROW(u"P7", u"放电高温保护", "06", kRange),     TEMP_ROW(u"P8", u"降电流放电高温值", "07", kRange),
    TEMP_ROW(u"P9", u"降电流放电低温值", "08", kRange), TEMP_ROW(u"P10", u"放电低温保护", "09", kRange),
    TEMP_ROW(u"P11", u"温度恢复回差", "0A", kSpread),   TEMP_ROW(u"P12", u"允许均衡温差", "0B", kSpread),
};

#undef TEMP_ROW

// A small ring and a "C", drawn rather than typed so no font is needed.
QPixmap degreeCelsius() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.3));
    p.drawEllipse(QRectF(1.0, 1.5, 3.5, 3.5));
    p.drawArc(QRectF(6.0, 2.5, 9.0, 11.0), 40 * 16, 280 * 16);
    return pixmap;
}

} // namespace

std::span<const ParamRow> temperatureRows() {
    return kRows;
}

TemperaturePage::TemperaturePage(QWidget *main, comm::Link &link, QObject *parent) : QObject(parent) {
    QWidget *page = pageOf(main, QStringLiteral("温度页"));
    QGridLayout *grid =
        groupGrid(page, QStringLiteral("充放电温度保护设定分组框"), QStringLiteral("充放电温度保护设定"));
    rows_ = std::make_unique<ParamRows>(main, link, ui::actionsOf(main), kRows, grid);

    const QPixmap unit = degreeCelsius();
    for (const ParamRow &row : kRows) {
        int line = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(ui::child<QLabel>(main, QString::fromUtf16(row.display))), &line,
                              &column, &rowSpan, &columnSpan);
        auto *picture = new QLabel(grid->parentWidget());
        picture->setPixmap(unit);
        picture->setFixedSize(16, 16);
        grid->addWidget(picture, line, 2);
    }
}

} // namespace params
