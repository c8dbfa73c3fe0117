/*
 * Keeps the Chinese and English captions of the environment, switch-control and positioning
 * windows in one constant table and writes them into an open window. Each row carries the tag of
 * its window, so applyModuleCaptions can pick that window's rows and hand them to the shared
 * caption writer with the language flag. The rows refer to widgets by name and not by pointer, so
 * a window creates its widgets first and applies its captions afterwards, as PositionWindow does
 * at the end of its constructor.
 */
#include "live/module_captions.h"

namespace live {

namespace {

using W = ui::CaptionWindow;

// A row holds the window's tag, the widget's name, a number that is 0 throughout this table, the
// Chinese text and the English text. The name has to match the object name given where the widget
// is made, so renaming one side means renaming the other. For example, 读取5秒GPS信息按钮 is the name
// PositionWindow gives its second button, which then reads 读取5秒 or "Read 5 second".
constexpr ui::CaptionRow kRows[] = {
    {W::Environment, u"BMS系统环境湿度监测数据", 0, u"BMS系统环境湿度监测数据",
     u"BMS Environmental humidity monitoring data"},
    {W::Environment, u"温湿度传感器编号标签", 0, u"传感器", u"Sensor"},
    {W::Environment, u"温湿度传感器温度值标签", 0, u"温度值", u"Temperature"},
    {W::Environment, u"温湿度传感器相对湿度标签", 0, u"相对湿度", u"Humidity"},
    {W::Environment, u"温湿度传感器更新计时标签", 0, u"最近更新到现在", u"Last update to now"},
    {W::Environment, u"温湿度传感器计时秒单位标签1", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签2", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签3", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签4", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签5", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签6", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签7", 0, u"秒", u"Seconds"},
    {W::Environment, u"温湿度传感器计时秒单位标签8", 0, u"秒", u"Seconds"},
    // The switch-control window.
    {W::SwitchControl, u"开关量控制", 0, u"开关量控制", u"Switch control"},
    {W::SwitchControl, u"开关1标记标签", 0, u"开关1", u"SW1"},
    {W::SwitchControl, u"开关2标记标签", 0, u"开关2", u"SW2"},
    {W::SwitchControl, u"开关3标记标签", 0, u"开关3", u"SW3"},
    {W::SwitchControl, u"开关4标记标签", 0, u"开关4", u"SW4"},
    {W::SwitchControl, u"开关5标记标签", 0, u"开关5", u"SW5"},
    {W::SwitchControl, u"开关6标记标签", 0, u"开关6", u"SW6"},
    {W::SwitchControl, u"开关7标记标签", 0, u"开关7", u"SW7"},
    {W::SwitchControl, u"开关8标记标签", 0, u"开关8", u"SW8"},
    {W::SwitchControl, u"开关1时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关2时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关3时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关4时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关5时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关6时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关7时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关8时间单位标签", 0, u"秒", u"Seconds"},
    {W::SwitchControl, u"开关1按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关2按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关3按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关4按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关5按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关6按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关7按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关8按时间开_按钮", 0, u"按时间开", u"ON of time"},
    {W::SwitchControl, u"开关1持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关2持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关3持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关4持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关5持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关6持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关7持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关8持续开_按钮被单击", 0, u"开", u"ON"},
    {W::SwitchControl, u"开关1关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关2关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关3关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关4关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关5关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关6关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关7关闭_按钮", 0, u"关", u"OFF"},
    {W::SwitchControl, u"开关8关闭_按钮", 0, u"关", u"OFF"},
    // The positioning window.
    {W::Positioning, u"定位信息", 0, u"定位信息", u"GPS position info"},
    {W::Positioning, u"持续读取GPS信息按钮", 0, u"持续读取", u"Continuous reading"},
    {W::Positioning, u"读取5秒GPS信息按钮", 0, u"读取5秒", u"Read 5 second"},
    {W::Positioning, u"停止读取GPS信息按钮", 0, u"停止读取", u"Stop reading"},
};

} // namespace

// The span looks into the table and copies nothing. The table has static storage, so the span
// stays valid for the whole run.
std::span<const ui::CaptionRow> moduleCaptionRows() {
    return kRows;
}

// The tag alone chooses the rows and is not compared with the widget, so the caller must pass a
// window and a tag that belong together. With Positioning, the four rows at the end of the table
// apply.
void applyModuleCaptions(QWidget *window, ui::CaptionWindow w, bool chinese) {
    ui::writeCaptions(window, ui::rowsOf(kRows, w), chinese);
}

} // namespace live
