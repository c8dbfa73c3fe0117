// What each bit of the fault and warning bytes of reply 09A10005 reports,
// left to right, in both languages: the lamps' tooltips and the event history.
#pragma once

#include <array>

namespace core {

struct AlarmBitCaption {
    const char16_t *name; // the column's short header, the same in both languages
    const char16_t *chinese;
    const char16_t *english;
};

inline constexpr std::array<AlarmBitCaption, 8> kAlarmBitCaptions{{
    {u"BIC", u"BMC与BIC采集板之间的通信", u"communication between the BMC and its BIC boards"},
    {u"Cell-V", u"单体电池电压", u"cell voltage"},
    {u"Cell-T", u"单体电池温度", u"cell temperature"},
    {u"PCC", u"预充电控制模块（PCC）", u"the pre-charge controller (PCC)"},
    {u"INSUL", u"绝缘（漏电检测）", u"insulation (leakage detection)"},
    {u"Contact", u"接触器触点", u"the contactors' contacts"},
    {u"Set", u"BMC的参数设定", u"the BMC's parameter settings"},
    {u"Other", u"其他项目", u"anything else"},
}};

} // namespace core
