#include "params/cell_voltage.h"

#include "params/page.h"

namespace params {

namespace {

// Every widget of a row is named after its caption.
#define CELL_ROW(key, stem)                                                                                  \
    ParamRow {                                                                                               \
        key, stem u"标记标签", stem u"显示标签", u"读" stem u"按钮", stem u"设定编辑框",                     \
            u"保存" stem u"按钮"                                                                           \
    }

// The macro joins adjacent literals at compile time: the stem 最高极限电压 gives the display 最高极限电压显示标签
// and the button 读最高极限电压按钮. Changing a stem therefore renames all five widgets of its row.
constexpr ParamRow kLimits[] = {
    CELL_ROW("cell.max_limit_voltage", u"最高极限电压"),
    CELL_ROW("cell.min_limit_voltage", u"最低极限电压"),
};

// These rows use the edit box suffix of the macro too, so each value is typed in rather than
// chosen from a list.
constexpr ParamRow kRun[] = {
    CELL_ROW("cell.charge_end_voltage", u"充电终止电压"),
    CELL_ROW("cell.charge_restore_voltage", u"恢复充电电压"),
    CELL_ROW("cell.charge_reduce_voltage", u"降电流充电电压"),
    CELL_ROW("cell.discharge_reduce_voltage", u"降电流放电电压"),
    CELL_ROW("cell.discharge_restore_voltage", u"恢复放电电压"),
    CELL_ROW("cell.discharge_end_voltage", u"放电终止电压"),
    CELL_ROW("cell.balance_on_difference", u"均衡开启压差"),
    CELL_ROW("cell.balance_start_voltage", u"开始均衡电压"),
};

#undef CELL_ROW

} // namespace

// The table has static lifetime, so the span stays valid after the page is gone.
std::span<const ParamRow> cellVoltageLimitRows() {
    return kLimits;
}
std::span<const ParamRow> cellVoltageRunRows() {
    return kRun;
}

CellVoltagePage::CellVoltagePage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent) {
    QWidget *page = pageOf(main, QStringLiteral("单体电压页"));
    limits_ = std::make_unique<ParamRows>(
        main, link, index, ui::actionsOf(main), kLimits,
        groupGrid(page, QStringLiteral("单体电芯极限保护分组框"), QStringLiteral("单体电芯极限保护设定")));
    run_ = std::make_unique<ParamRows>(main, link, index, ui::actionsOf(main), kRun,
                                       groupGrid(page, QStringLiteral("单体电芯运行参数设定分组框"),
                                                 QStringLiteral("单体电芯运行参数设定")));
}

} // namespace params
