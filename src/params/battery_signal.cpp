/*
 * Places the battery type and signal settings on two existing pages of the main window. Each table
 * lists parameters with the names of their controls, and the constructor hands the tables, with
 * the grids to fill, to one ParamRows per page, which this object owns.
 */
#include "params/battery_signal.h"

#include "params/page.h"

#include <QGridLayout>

namespace params {

namespace {

// After the parameter's key come the names of its title label, value label, read button, choice
// box and save button, in that order.
constexpr ParamRow kBatteryType[] = {
    {"characteristic.battery_type", u"电池类型标记标签", u"电池类型显示标签", u"读电池类型按钮",
     u"电池类型选择组合框", u"保存电池类型按钮"},
};

// The order matters: the constructor splits these rows into groups by count.
constexpr ParamRow kSignal[] = {
    {"signal.single_signal", u"单信号控制充放电标题标签", u"是否单信号充放电参数显示标签",
     u"读取单信号充放电设置按钮", u"单信号充放电设置选择组合框", u"保存单信号充放电设置按钮"},
    {"signal.auto_discharge", u"自动开启放电标记标签", u"自动开启放电显示标签", u"读自动开启放电按钮",
     u"自动开放电选择组合框", u"保存自动开启放电按钮"},
    {"signal.discharge_wakeup", u"放电唤醒信号标记标签", u"放电唤醒信号显示标签", u"读放电唤醒信号按钮",
     u"放电唤醒信号选择组合框", u"保存放电唤醒信号按钮"},
    {"signal.buzzer", u"是否打开蜂鸣器标记标签", u"是否打开蜂鸣器显示标签", u"读是否打开蜂鸣器按钮",
     u"是否打开蜂鸣器选择组合框", u"保存是否打开蜂鸣器按钮"},
    {"signal.precharge_module", u"是否安装预充电模块标题标签", u"是否安装PCC显示标签", u"读是否安装PCC按钮",
     u"是否安装PCC选择组合框", u"保存是否安装PCC按钮"},
    {"signal.leakage_module", u"是否安装漏电检测模块标题标签", u"是否安装漏电检测模块显示标签",
     u"读是否安装漏电检测模块按钮", u"是否安装漏电检测模块选择组合框", u"保存是否安装漏电检测模块按钮"},
    {"signal.welding_module", u"是否安装接触器烧结检测模块标题标签", u"是否安装烧结检测模块显示标签",
     u"读是否安装烧结检测模块按钮", u"是否安装烧结检测模块选择组合框", u"保存是否安装烧结检测模块按钮"},
};

} // namespace

// The table is constant, so the span can be used without the pages being built.
std::span<const ParamRow> batteryTypeRows() {
    return kBatteryType;
}
std::span<const ParamRow> signalRows() {
    return kSignal;
}

BatterySignalPages::BatterySignalPages(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent) {
    QWidget *characteristic = pageOf(main, QStringLiteral("特性页"));
    batteryType_ = std::make_unique<ParamRows>(
        main, link, index, ui::actionsOf(main), kBatteryType,
        groupGrid(characteristic, QStringLiteral("分组框9"), QStringLiteral("Type")));

    QWidget *signal = pageOf(main, QStringLiteral("信号页"));
    // The counts 1 + 2 + 1 + 3 cover the seven rows of kSignal in order, the last three being the
    // optional modules. Adding or moving a row there means adjusting the counts here.
    const ParamRows::Section sections[] = {
        {1, groupGrid(signal, QStringLiteral("充放电唤醒设置分组框"), QStringLiteral("充放电唤醒设置"))},
        {2, groupGrid(signal, QStringLiteral("如果不使用单信号控制充放电程序分组框"),
                      QStringLiteral("如果不使用单信号控制充放电程序时"))},
        {1, groupGrid(signal, QStringLiteral("蜂鸣器分组框"), QStringLiteral("蜂鸣器"))},
        {3, groupGrid(signal, QStringLiteral("选装模块设置分组框"), QStringLiteral("选装模块"))},
    };
    signal_ = std::make_unique<ParamRows>(main, link, index, ui::actionsOf(main), kSignal, sections);
}

} // namespace params
