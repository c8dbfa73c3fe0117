/*
 * Turns a control's object name into its tooltip in Chinese or English. tooltipText tries the
 * exact rows of a constant table, then the numbered rows with the name's trailing digits cut off,
 * and last the lamps of live::kAlarmColumns, for which lampText composes a sentence. The first
 * match wins, so a special text for one channel overrides the general one. Nothing is stored
 * between calls.
 */
#include "app/tooltips.h"

#include "live/alarms.h"

namespace app {

namespace {

constexpr char16_t kQuickZh[] = u"一键设定在本版本中不可用：此按钮没有功能。请在各参数页逐项设定。";
constexpr char16_t kQuickEn[] =
    u"Quick setting is not available in this version: the button does nothing. Set the parameters one "
    u"by one on their pages.";

constexpr char16_t kInertZh[] = u"本版本不提供此设定：按钮不起作用，输入的内容不会发送。";
constexpr char16_t kInertEn[] =
    u"This setting is not available in this version: the button does nothing and what is typed is not sent.";

// The detection-period names stand here twice because a numbered row does not cover the bare name:
// 读BIC检测周期按钮 needs the exact row, 读BIC检测周期按钮1 the numbered one. Exact rows win wherever they
// stand; among rows of one kind the first match counts, so a later duplicate would not be reached.
constexpr TooltipRow kRows[] = {
    // Rows that are there but have no request behind them.
    {u"修改额定容量编辑框1", false, kInertZh, kInertEn},
    {u"保存额定容量按钮1", false, kInertZh, kInertEn},
    {u"BIC检测周期设定编辑框", false, kInertZh, kInertEn},
    {u"读BIC检测周期按钮", false, kInertZh, kInertEn},
    {u"保存BIC检测周期按钮", false, kInertZh, kInertEn},
    {u"BIC检测周期设定编辑框", true, kInertZh, kInertEn},
    {u"读BIC检测周期按钮", true, kInertZh, kInertEn},
    {u"保存BIC检测周期按钮", true, kInertZh, kInertEn},
    // Quick settings: disabled for good.
    {u"磷酸铁锂按钮", false, kQuickZh, kQuickEn},
    {u"钛酸锂按钮", false, kQuickZh, kQuickEn},
    {u"三元按钮", false, kQuickZh, kQuickEn},
    {u"聚合物按钮", false, kQuickZh, kQuickEn},
    {u"超级电容按钮", false, kQuickZh, kQuickEn},
    {u"钠离子按钮", false, kQuickZh, kQuickEn},
    // Picture buttons without captions.
    {u"读最高最低电压温度所在位置按钮", false, u"读取最高、最低单体电压和最高、最低温度点所在的位置",
     u"Read where the highest and lowest cell voltage and temperature are"},
    {u"读最高最低BIC温度位置按钮", false, u"读取电路板温度最高和最低的BIC",
     u"Read which BIC boards have the highest and lowest board temperature"},
    {u"窗口最高按钮", false, u"把本窗口调到屏幕允许的最大高度",
     u"Make this window as tall as the screen allows"},
    // Controls that are disabled until something happens.
    {u"读取单体信息选择框", false, u"读取一块BIC的单体信息；BMC报告BIC数量后才可使用",
     u"Read the cell information of one BIC; available once the BMC has reported how many BICs there are"},
    {u"上一个BIC按钮", false, u"显示上一块BIC的单体信息；勾选“读取单体信息”后可用",
     u"Show the previous BIC's cells; available while \"Read Cell Info\" is ticked"},
    {u"下一个BIC按钮", false, u"显示下一块BIC的单体信息；勾选“读取单体信息”后可用",
     u"Show the next BIC's cells; available while \"Read Cell Info\" is ticked"},
    {u"内置电阻RA编辑框", false, u"内置分压电阻Ra（kΩ）；勾选“更改内置电阻”后才可修改",
     u"Built-in divider resistor Ra (kΩ); tick \"Change built-in Res\" to change it"},
    {u"内置电阻RB编辑框", false, u"内置分压电阻Rb（kΩ）；勾选“更改内置电阻”后才可修改",
     u"Built-in divider resistor Rb (kΩ); tick \"Change built-in Res\" to change it"},
    // The two unlabelled rows of channel boxes.
    {u"电压通道设置状态选择框", true,
     u"上排：BIC最近报告的此电压通道状态（勾选＝使用，不勾＝屏蔽），仅供查看",
     u"Upper row: what the BIC last reported for this voltage channel (ticked = in use, clear = masked); "
     u"display only"},
    {u"电压通道写入选择框", true, u"下排：保存时发送的此电压通道设定（勾选＝使用，不勾＝屏蔽）",
     u"Lower row: what Save sends for this voltage channel (ticked = in use, clear = masked)"},
    {u"温感通道设置状态选择框", true,
     u"上排：BIC最近报告的此温感通道状态（勾选＝使用，不勾＝屏蔽），仅供查看",
     u"Upper row: what the BIC last reported for this temperature channel (ticked = in use, clear = "
     u"masked); display only"},
    {u"温感通道写入选择框", true, u"下排：保存时发送的此温感通道设定（勾选＝使用，不勾＝屏蔽）",
     u"Lower row: what Save sends for this temperature channel (ticked = in use, clear = masked)"},
    {u"电压通道写入选择框16", false, u"最后一个电压通道没有屏蔽位，始终使用",
     u"The last voltage channel has no mask bit: it is always in use"},
    {u"温感通道写入选择框8", false, u"最后一个温感通道没有屏蔽位，始终使用",
     u"The last temperature channel has no mask bit: it is always in use"},
};

QString pick(const char16_t *chinese, const char16_t *english, bool inChinese) {
    return QString::fromUtf16(inChinese ? chinese : english);
}

// The alarm's name comes from the column and fills %1; fault only picks the sentence, and with it
// the colour named there. The colours are plain words here, so a change to how the lamps blink has
// to be repeated in these four texts.
QString lampText(const live::AlarmColumn &c, bool fault, bool chinese) {
    const QString what = pick(c.chinese, c.english, chinese);
    if (chinese)
        return fault ? QStringLiteral("故障：%1。BMC报告此故障时闪烁红色。").arg(what)
                     : QStringLiteral("预警：%1。BMC报告此预警时闪烁橙色。").arg(what);
    return fault ? QStringLiteral("Fault: %1. Blinks red while the BMC reports it.").arg(what)
                 : QStringLiteral("Warning: %1. Blinks orange while the BMC reports it.").arg(what);
}

} // namespace

// The view points into the constant table and stays valid for the whole run. Lamp texts are not in
// it, since they are composed on demand.
std::span<const TooltipRow> tooltipRows() {
    return kRows;
}

QString tooltipText(QStringView control, bool chinese) {
    for (const TooltipRow &r : kRows) {
        if (!r.numbered && control == QStringView(r.control))
            return pick(r.chinese, r.english, chinese);
    }
    // For 电压通道写入选择框3 the stem is 电压通道写入选择框, which finds the numbered row; 电压通道写入选择框16 has already
    // been answered by its exact row above.
    QStringView stem = control;
    while (!stem.isEmpty() && stem.back().isDigit())
        stem.chop(1);
    // Equal sizes mean the name had no trailing digit, and then a numbered row must not answer for
    // it.
    if (stem.size() < control.size()) {
        for (const TooltipRow &r : kRows) {
            if (r.numbered && stem == QStringView(r.control))
                return pick(r.chinese, r.english, chinese);
        }
    }
    // Only names that no row claimed get here. Lamp names are compared whole, digits included.
    for (const live::AlarmColumn &c : live::kAlarmColumns) {
        if (control == QStringView(c.faultLamp))
            return lampText(c, true, chinese);
        if (control == QStringView(c.warningLamp))
            return lampText(c, false, chinese);
    }
    return {};
}

} // namespace app
