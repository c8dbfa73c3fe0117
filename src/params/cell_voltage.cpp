#include "params/cell_voltage.h"

#include "params/page.h"

namespace params {

namespace {

using core::ParamCodec;
using core::ParamRule;

constexpr core::WordSlot kOwnId{1, 1, 4};   // d1[1..4]
constexpr core::WordSlot kSubCode{1, 3, 4}; // d1[3..6], after the sub-code

#define CELL_ROW(tag, stem, readId, saveId, sub, slot)                                                       \
    ParamRow {                                                                                               \
        tag, stem u"标记标签", stem, u"mV", stem u"显示标签", u"读" stem u"按钮", stem u"设定编辑框",        \
            u"保存" stem u"按钮", readId, saveId, sub, ParamCodec::U16, slot, 0, ParamRule::IntAtLeast1      \
    }

constexpr ParamRow kLimits[] = {
    CELL_ROW(u"V1", u"最高极限电压", "09A00174", "09A00176", "", kOwnId),
    CELL_ROW(u"V2", u"最低极限电压", "09A00178", "09A0017A", "", kOwnId),
};

constexpr ParamRow kRun[] = {
    CELL_ROW(u"V3", u"充电终止电压", "09A00180", "09A00182", "00", kSubCode),
    CELL_ROW(u"V4", u"恢复充电电压", "09A00180", "09A00182", "01", kSubCode),
    CELL_ROW(u"V5", u"降电流充电电压", "09A00180", "09A00182", "02", kSubCode),
    CELL_ROW(u"V6", u"降电流放电电压", "09A00180", "09A00182", "03", kSubCode),
    CELL_ROW(u"V7", u"恢复放电电压", "09A00180", "09A00182", "04", kSubCode),
    CELL_ROW(u"V8", u"放电终止电压", "09A00180", "09A00182", "05", kSubCode),
    CELL_ROW(u"V9", u"均衡开启压差", "09A00180", "09A00182", "06", kSubCode),
    CELL_ROW(u"V10", u"开始均衡电压", "09A00180", "09A00182", "07", kSubCode),
};

#undef CELL_ROW

} // namespace

std::span<const ParamRow> cellVoltageLimitRows() {
    return kLimits;
}
std::span<const ParamRow> cellVoltageRunRows() {
    return kRun;
}

CellVoltagePage::CellVoltagePage(QWidget *main, comm::Link &link, QObject *parent) : QObject(parent) {
    QWidget *page = pageOf(main, QStringLiteral("单体电压页"));
    limits_ = std::make_unique<ParamRows>(
        main, link, ui::actionsOf(main), kLimits,
        groupGrid(page, QStringLiteral("单体电芯极限保护分组框"), QStringLiteral("单体电芯极限保护设定")));
    run_ = std::make_unique<ParamRows>(main, link, ui::actionsOf(main), kRun,
                                       groupGrid(page, QStringLiteral("单体电芯运行参数设定分组框"),
                                                 QStringLiteral("单体电芯运行参数设定")));
}

} // namespace params
