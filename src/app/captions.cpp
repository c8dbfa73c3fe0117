/*
 * Builds one table of Chinese and English captions and writes either column of it into the
 * program's windows. The table is put together on first use from the fixed kRows, the captions
 * held by the parameter catalogue and the module windows' rows; after that it is only read. A
 * language switch takes the rows of one window and passes them, with the chosen column, to
 * ui::writeCaptions. The main window needs two steps more: its upgrade hint may have to be left
 * out, and its Start/Stop button is translated from the word it shows at that moment, not from a
 * row.
 */
#include "app/captions.h"

#include "core/param_catalogue.h"
#include "live/module_captions.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/pack.h"
#include "params/power_meter.h"
#include "params/temperature.h"

#include <QPushButton>
#include <algorithm>
#include <vector>

namespace app {

namespace {

// Rows of a window are contiguous; the main window's come first.
constexpr CaptionRow kRows[] = {
    // The main window: its title, then the tab pages.
    {Window::Main, kMainWindowName, 0,
     u"电池管理系统调试软件 - 适用于 KALDEN 系列部件 - 技术支持：" BMS_SUPPORT_SITE,
     u"Battery management system debugging software - For KALDEN series parts - technical "
     u"support: " BMS_SUPPORT_SITE},
    {Window::Main, u"总选择夹", 1, u"运行监视", u"Run Monitoring"},
    {Window::Main, u"总选择夹", 2, u"数据查询", u"Data Query"},
    {Window::Main, u"总选择夹", 3, u"参数标定", u"Parameter Calibration"},
    {Window::Main, u"总选择夹", 4, u"关于本软件", u"About this software"},
    {Window::Main, u"运行信息选择夹", 1, u"运行信息", u"Run Info"},
    {Window::Main, u"运行信息选择夹", 2, u"附加信息", u"Append Info"},
    {Window::Main, u"运行信息选择夹", 3, u"控制", u"Control"},
    {Window::Main, u"运行信息选择夹", 4, u"访问密码", u"Access password"},
    {Window::Main, u"数据查询分页选择夹", 1, u"数据记录", u"Data record"},
    {Window::Main, u"参数标定选择夹", 1, u"允许设定", u"Allow set"},
    {Window::Main, u"参数标定选择夹", 2, u"单体电压", u"Cell Voltage"},
    {Window::Main, u"参数标定选择夹", 3, u"温度", u"Temperature"},
    {Window::Main, u"参数标定选择夹", 4, u"BIC", u"BIC"},
    {Window::Main, u"参数标定选择夹", 5, u"功率表", u"Power meter"},
    {Window::Main, u"参数标定选择夹", 6, u"整组设置", u"Pack set"},
    {Window::Main, u"参数标定选择夹", 7, u"特性", u"Characteristic"},
    {Window::Main, u"参数标定选择夹", 8, u"信号", u"Signal"},
    {Window::Main, u"参数标定选择夹", 9, u"GB/T直流充电", u"GB/T DC Charge"},
    {Window::Main, u"BIC分项设置选择夹", 1, u"所有BIC", u"All BIC"},
    {Window::Main, u"BIC分项设置选择夹", 2, u"每个BIC", u"Each BIC"},
    {Window::Main, u"BIC传感器通道设置方法选择夹", 1, u"方法1", u"Method 1"},
    {Window::Main, u"BIC传感器通道设置方法选择夹", 2, u"方法2", u"Method 2"},
    // Language group: the upgrade hint, written only when a newer version was reported.
    {Window::Main, u"新版提示", 0, u"请升级新版本", u"Please upgrade to a new version"},
    // Connection group.
    {Window::Main, u"串口号标签", 0, u"串口号", u"Port ID"},
    {Window::Main, u"BMC编号标签", 0, u"BMC编号", u"BMC No."},
    {Window::Main, u"串口通信单选框", 0, u"串口/485/CAN", u"COM/485/CAN"},
    {Window::Main, u"网络通信单选框", 0, u"网络/IP", u"Network/IP"},
    {Window::Main, u"连接设置单选框", 0, u"连接设置", u"Setup connection"},
    {Window::Main, u"清零发送计数按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"清零接收计数按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"网络地址标签", 0, u"网络地址", u"Network address"},
    {Window::Main, u"服务器端口标签", 0, u"端口", u"Port"},
    {Window::Main, u"远程密码标签", 0, u"密码", u"Password"},
    // Running information page.
    {Window::Main, u"预计电量标记标签", 0, u"预计电量", u"Estimated Battery Level"},
    {Window::Main, u"电流标记标签", 0, u"电流", u"Current"},
    {Window::Main, u"管理器主机温度标记标签", 0, u"管理器主机温度", u"BMC Temperature"},
    {Window::Main, u"总电压标记标签", 0, u"总电压", u"Total Voltage"},
    {Window::Main, u"功率标记标签", 0, u"功率", u"Power"},
    {Window::Main, u"最高单体电压标记标签", 0, u"最高单体电压", u"Max Voltage Cell"},
    {Window::Main, u"最低单体电压标记标签", 0, u"最低单体电压", u"Min Voltage Cell"},
    {Window::Main, u"最高单体温度标记标签", 0, u"最高单体温度", u"Max Temperature Cell"},
    {Window::Main, u"最低单体温度标记标签", 0, u"最低单体温度", u"Min Temperature Cell"},
    {Window::Main, u"充电控制标记标签", 0, u"充电接受能力", u"Charge accept ability"},
    {Window::Main, u"放电控制标记标签", 0, u"放电输出能力", u"Discharge output ability"},
    {Window::Main, u"最高BIC温度标记标签", 0, u"最高BIC电路板温度", u"Max BIC PCB Temperature"},
    {Window::Main, u"最低BIC温度标记标签", 0, u"最低BIC电路板温度", u"Min BIC PCB temperature"},
    {Window::Main, u"主接触器标记标签", 0, u"主接触器", u"Main Relay"},
    {Window::Main, u"低压供电12V值标记标签", 0, u"12V供电电源", u"BMS 12V voltage"},
    // Cell group 分组框1.
    {Window::Main, u"单体电压标记标签", 0, u"电压", u"Voltage"},
    {Window::Main, u"单体序号标记标签", 0, u"单体", u"Cell"},
    {Window::Main, u"平衡状态标记标签", 0, u"平衡", u"Balance"},
    {Window::Main, u"温度传感器标记标签", 0, u"传感器", u"Sensor"},
    {Window::Main, u"温度值标记标签", 0, u"温度", u"TEMP"},
    {Window::Main, u"读取单体信息选择框", 0, u"读取单体信息", u"Read Cell Info"},
    {Window::Main, u"计划读取BIC编号标记标签1", 0, u"计划读取第", u"Plan to read No."},
    {Window::Main, u"计划读取BIC编号标记标签2", 0, u"号BIC单体信息", u"BIC cell Info"},
    {Window::Main, u"实时BIC编号标记标签1", 0, u"当前第", u"Now No."},
    {Window::Main, u"实时BIC编号标记标签2", 0, u"号BIC,电路板温度", u"BIC,PCB TEMP is"},
    {Window::Main, u"系统安装BIC数量标记标签1", 0, u"系统安装了", u"System have"},
    {Window::Main, u"系统安装BIC数量标记标签2", 0, u"个BIC", u"BICs"},
    // Additional-information page.
    {Window::Main, u"最高单体电压位置标题标签", 0, u"最高单体电压位置", u"Max voltage cell location"},
    {Window::Main, u"最低单体电压位置标题标签", 0, u"最低单体电压位置", u"Min voltage cell location"},
    {Window::Main, u"最高温度点位置标题标签", 0, u"最高温度点位置", u"Max temperature location"},
    {Window::Main, u"最低温度点位置标题标签", 0, u"最低温度点位置", u"Min temperature location"},
    {Window::Main, u"最高温度的BIC电路板标题标签", 0, u"最高温度的BIC电路板", u"Max temperature BIC"},
    {Window::Main, u"最低温度的BIC电路板标题标签", 0, u"最低温度的BIC电路板", u"Min temperature BIC"},
    {Window::Main, u"BMC固件版本标题", 0, u"BMC固件版本", u"BMC firmware version"},
    {Window::Main, u"读BMC主机版本按钮", 0, u"读取", u"Read"},
    {Window::Main, u"剩余电量标记标签", 0, u"剩余电量", u"Remaining kWh"},
    {Window::Main, u"读剩余KWH按钮", 0, u"读取", u"Read"},
    {Window::Main, u"打开环境温湿度窗口按钮", 0, u"环境温湿度", u"Temp and Hum"},
    {Window::Main, u"打开定位信息窗口按钮", 0, u"定位信息", u"GPS position info"},
    // Control page.
    {Window::Main, u"控制退出故障状态分组框", 0, u"退出故障状态", u"Exit Fault state"},
    {Window::Main, u"重新尝试启动确认码提示标签", 0, u"输入019用于确认操作",
     u"Enter 019 to confirm the operation"},
    {Window::Main, u"重新尝试启动按钮", 0, u"尝试重新启动", u"Try restart"},
    {Window::Main, u"打开开关量控制窗口按钮", 0, u"开关量控制", u"Switch control"},
    // Access-password page.
    {Window::Main, u"新密码标签", 0, u"输入新密码", u"New password"},
    {Window::Main, u"重复输入密码标签", 0, u"重复输入", u"Repeat input"},
    {Window::Main, u"修改密码按钮", 0, u"保存", u"Save"},
    {Window::Main, u"恢复默认密码提示标签", 0,
     u"如果忘记了远程访问密码，请参阅手册并在BMS控制器端恢复默认密码。",
     u"If you forget the remote access password, please refer to the manual and restore the default password "
     u"on the BMS controller side."},
    // Data-record page.
    {Window::Main, u"本次运行时间标题", 0, u"本次运行时间（秒）", u"This time running sec"},
    {Window::Main, u"读本次运行时间按钮", 0, u"读取", u"Read"},
    {Window::Main, u"BMS累计运行时间标题", 0, u"BMS累计运行时间（秒）", u"Cumulative running sec"},
    {Window::Main, u"读BMS累计运行时间按钮", 0, u"读取", u"Read"},
    {Window::Main, u"运行时间小计1标题", 0, u"运行时间小计1（秒）", u"Subtotal 1 running sec"},
    {Window::Main, u"读运行时间小计1按钮", 0, u"读取", u"Read"},
    {Window::Main, u"输入123确认提示标签1", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"清时间小计1按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"运行时间小计2标题", 0, u"运行时间小计2（秒）", u"Subtotal 2 running sec"},
    {Window::Main, u"读运行时间小计2按钮", 0, u"读取", u"Read"},
    {Window::Main, u"输入123确认提示标签2", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"清时间小计2按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"总累计充电电量标题", 0, u"总累计充电电量（kWh）", u"Cumulative charge kWh"},
    {Window::Main, u"充电电量小计1标题", 0, u"充电电量小计1（kWh）", u"Subtotal 1 charge kWh"},
    {Window::Main, u"输入123确认提示标签3", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"充电电量小计2标题", 0, u"充电电量小计2（kWh）", u"Subtotal 2 charge kWh"},
    {Window::Main, u"输入123确认提示标签4", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"读总累计充电电量按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读充电电量小计1按钮", 0, u"读取", u"Read"},
    {Window::Main, u"清充电电量小计1按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"读充电电量小计2按钮", 0, u"读取", u"Read"},
    {Window::Main, u"清充电电量小计2按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"总累计放电电量标题", 0, u"总累计放电电量（kWh）", u"Cumulative discharge kWh"},
    {Window::Main, u"放电电量小计1标题", 0, u"放电电量小计1（kWh）", u"Subtotal 1 discharge kWh"},
    {Window::Main, u"输入123确认提示标签5", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"放电电量小计2标题", 0, u"放电电量小计2（kWh）", u"Subtotal 2 discharge kWh"},
    {Window::Main, u"输入123确认提示标签6", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm"},
    {Window::Main, u"读总累计放电电量按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读放电电量小计1按钮", 0, u"读取", u"Read"},
    {Window::Main, u"清放电电量小计1按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"读放电电量小计2按钮", 0, u"读取", u"Read"},
    {Window::Main, u"清放电电量小计2按钮", 0, u"清零", u"Zero"},
    // Calibration tab, above the pages.
    {Window::Main, u"设置提示信息标签", 0, u"保存设定后，请务必多次重新读取各个参数，仔细核对是否正确！",
     u"After saving the settings, be sure to re read each parameter several times and carefully check "
     u"whether it is correct!"},
    // Allow-set page.
    {Window::Main, u"发送进入设定模式的按钮", 0, u"发进入设定模式的指令",
     u"Send the instruction to enter the setting mode"},
    {Window::Main, u"方式1分组框", 0, u"方式1", u"Method 1"},
    {Window::Main, u"方式2分组框", 0, u"方式2", u"Method 2"},
    {Window::Main, u"快捷设定分组框", 0, u"快捷设定", u"Quick settings"},
    {Window::Main, u"方法2提示", 0,
     u"BMS的主机，有一个允许设定的小按钮。当按钮在按下保持期间，可以改动部分参数设定。具体细节请阅读说明文档"
     u"。",
     u"BMS Master, there is a small button to allow Settings. When the button is held down, you can change "
     u"some parameter Settings. Please read the documentation for details."},
    {Window::Main, u"CAN数据调试分组框", 0, u"CAN数据调试", u"CAN data debug"},
    {Window::Main, u"CAN数据接收标题标签", 0, u"CAN数据接收", u"CAN data received"},
    {Window::Main, u"前4字节标题标签", 0, u"前4字节", u"byte 1~4"},
    {Window::Main, u"后4字节标题标签", 0, u"后4字节", u"byte 5~8"},
    {Window::Main, u"CAN调试数据发送按钮", 0, u"发送", u"Send"},
    {Window::Main, u"磷酸铁锂按钮", 0, u"一键磷酸铁锂3.2V", u"Quick LiFePO4 3.2V"},
    {Window::Main, u"钛酸锂按钮", 0, u"一键钛酸锂2.3V", u"Quick LpTO 2.3V"},
    {Window::Main, u"三元按钮", 0, u"一键三元3.6V", u"Quick NCM 3.6V"},
    {Window::Main, u"聚合物按钮", 0, u"一键聚合物3.8V", u"Quick LIP 3.8V"},
    {Window::Main, u"超级电容按钮", 0, u"一键超级电容2.2V", u"Quick Supercapacitor 2.2V"},
    {Window::Main, u"钠离子按钮", 0, u"一键钠离子3.1V", u"Quick Sodium-ion 3.1V"},
    // Cell-voltage page.
    {Window::Main, u"单体电芯极限保护分组框", 0, u"单体电芯极限保护设定", u"Cell limit protection setting"},
    {Window::Main, u"读最高极限电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读最低极限电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存最高极限电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最低极限电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读降电流充电电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存降电流充电电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读降电流放电电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存降电流放电电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"单体电芯运行参数设定分组框", 0, u"单体电芯运行参数设定", u"Cell run parameter setting"},
    {Window::Main, u"读充电终止电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读恢复充电电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读开始均衡电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读恢复放电电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读放电终止电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读均衡开启压差按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存充电终止电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存恢复充电电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存开始均衡电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存恢复放电电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存放电终止电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存均衡开启压差按钮", 0, u"保存", u"Save"},
    // Temperature page.
    {Window::Main, u"充放电温度保护设定分组框", 0, u"充放电温度保护设定",
     u"Charging and discharging temperature protection setting"},
    {Window::Main, u"读充电高温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读充电低温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读放电高温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读放电低温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读温度恢复回差按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存充电高温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存充电低温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存放电高温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存放电低温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存温度恢复回差按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读允许均衡温差按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存允许均衡温差按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读极限高温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读极限低温保护按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读降电流充电高温值按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读降电流充电低温值按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读降电流放电高温值按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读降电流放电低温值按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存极限高温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存极限低温保护按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存降电流充电高温值按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存降电流充电低温值按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存降电流放电高温值按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存降电流放电低温值按钮", 0, u"保存", u"Save"},
    // BIC page.
    {Window::Main, u"BIC连接设定分组框", 0, u"BIC连接设定", u"BIC Connection setting"},
    {Window::Main, u"安装BIC数量标记标签", 0, u"安装BIC数量", u"Quantity of installed BICs"},
    {Window::Main, u"BIC检测周期标记标签", 0, u"BIC检测周期", u"BIC test cycle"},
    {Window::Main, u"读安装BIC数量按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读BIC检测周期按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存安装BIC数量按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存BIC检测周期按钮", 0, u"保存", u"Save"},
    {Window::Main, u"热敏电阻类型设定分组框", 0, u"热敏电阻类型设定", u"Thermistor type setting"},
    {Window::Main, u"热敏电阻类型标记标签", 0, u"热敏电阻类型", u"Thermistor type"},
    {Window::Main, u"读热敏电阻类型按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存热敏电阻类型按钮", 0, u"保存", u"Save"},
    {Window::Main, u"BIC地址设定分组框", 0, u"地址", u"Address"},
    {Window::Main, u"BIC传感器通道设置分组框", 0, u"传感器通道", u"Sensor channel"},
    {Window::Main, u"BIC地址标记标签", 0, u"BIC地址", u"BIC address"},
    {Window::Main, u"安装单体数量标记标签", 0, u"安装的单体数量", u"Quantity of installed cells"},
    {Window::Main, u"温度传感器数量标记标签", 0, u"安装的温度传感器数量",
     u"Quantity of installed temperature sensors"},
    {Window::Main, u"读取BIC地址按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存BIC地址按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读BIC单体数量按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存BIC单体数量按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读BIC温感数量按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存BIC温感数量按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读取BIC固件版本按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读取BIC电压通道屏蔽设置按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存BIC电压通道屏蔽设置按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读取BIC温感通道屏蔽设置按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存BIC温感通道屏蔽设置按钮", 0, u"保存", u"Save"},
    {Window::Main, u"电压通道标记标签", 0, u"电压通道", u"Voltage channel"},
    {Window::Main, u"温感通道标记标签", 0, u"温感通道", u"Temperature channel"},
    {Window::Main, u"BIC固件版本标记标签", 0, u"BIC固件版本", u"BIC firmware version"},
    {Window::Main, u"指定BIC地址选择框", 0, u"指定BIC地址", u"Specified BIC address"},
    {Window::Main, u"指定BIC地址标题标签", 0, u"地址：", u"Address:"},
    // Power-meter page.
    {Window::Main, u"电流检测标定分组框", 0, u"电流检测标定", u"Current detection and calibration"},
    {Window::Main, u"选择BMC型号标记", 0, u"选择BMC型号", u"Select BMC model"},
    {Window::Main, u"传感器输出值标记", 0, u"传感器输出值", u"Sensor output value"},
    {Window::Main, u"总电流检测标定方式1标记标签", 0, u"方式1：标定传感器",
     u"Method 1: calibrate the sensor"},
    {Window::Main, u"总电流检测标定方式2标记标签", 0, u"方式2：步进微调", u"Method 2: step fine adjustment"},
    {Window::Main, u"电流检测标定按钮", 0, u"标定", u"Calibration"},
    {Window::Main, u"总电流检测步进微调加大按钮", 0, u"加大", u"Increase"},
    {Window::Main, u"总电流检测步进微调减小按钮", 0, u"减小", u"Decrease"},
    {Window::Main, u"读总电流量程按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读电流传感器零位按钮", 0, u"读取", u"Read"},
    {Window::Main, u"自动设置电流传感器零位按钮", 0, u"自动", u"Auto"},
    {Window::Main, u"手动设置电流传感器零位按钮", 0, u"手动", u"Manual"},
    {Window::Main, u"总电压检测标定分组框", 0, u"总电压检测标定", u"Total voltage detection and calibration"},
    {Window::Main, u"扩展电阻标记", 0, u"扩展电阻", u"Res-extend"},
    {Window::Main, u"总电压检测标定方式1标签", 0, u"方式1：设置分压电阻比例",
     u"Method 1:Calibrate dividing V Res"},
    {Window::Main, u"总电压检测标定方式2标签", 0, u"方式2：步进微调", u"Method 2: step fine adjustment"},
    {Window::Main, u"总电压检测标定按钮", 0, u"标定", u"Calibration"},
    {Window::Main, u"总电压检测步进微调加大按钮", 0, u"加大", u"Increase"},
    {Window::Main, u"总电压检测步进微调减小按钮", 0, u"减小", u"Decrease"},
    {Window::Main, u"读总电压量程按钮", 0, u"读取", u"Read"},
    {Window::Main, u"修改内置分压电阻选择框", 0, u"更改内置电阻", u"Change built-in Res"},
    // Pack-set page.
    {Window::Main, u"容量参数分组框", 0, u"容量", u"Capacity"},
    {Window::Main, u"充电能力参数分组框", 0, u"充电接受能力", u"Charge accept ability"},
    {Window::Main, u"放电能力参数分组框", 0, u"放电输出能力", u"Discharge output ability"},
    {Window::Main, u"读取额定总电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读取最高充电总电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读取最大充电电流按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读取最小充电电流按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读最低放电总电压按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读最大放电电流按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读最小放电电流按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存额定总电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最高充电总电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最大充电电流按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最小充电电流按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最低放电总电压按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最大放电电流按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存最小放电电流按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存额定容量按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读取额定容量按钮", 0, u"读取", u"Read"},
    // Characteristic page.
    {Window::Main, u"读电池类型按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存电池类型按钮", 0, u"保存", u"Save"},
    // Signal page.
    {Window::Main, u"充放电唤醒设置分组框", 0, u"充放电唤醒设置", u"Charge and discharge wakeup settings"},
    {Window::Main, u"选装模块设置分组框", 0, u"选装模块", u"Optional module"},
    {Window::Main, u"读自动开启放电按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存自动开启放电按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读放电唤醒信号按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存放电唤醒信号按钮", 0, u"保存", u"Save"},
    {Window::Main, u"读取单信号充放电设置按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存单信号充放电设置按钮", 0, u"保存", u"Save"},
    {Window::Main, u"如果不使用单信号控制充放电程序分组框", 0, u"如果不使用单信号控制充放电程序时",
     u"If one-signal control charge-discharge procedure is not used"},
    {Window::Main, u"蜂鸣器分组框", 0, u"蜂鸣器", u"Buzzer"},
    {Window::Main, u"读是否打开蜂鸣器按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读是否安装PCC按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读是否安装漏电检测模块按钮", 0, u"读取", u"Read"},
    {Window::Main, u"读是否安装烧结检测模块按钮", 0, u"读取", u"Read"},
    {Window::Main, u"保存是否打开蜂鸣器按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存是否安装PCC按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存是否安装漏电检测模块按钮", 0, u"保存", u"Save"},
    {Window::Main, u"保存是否安装烧结检测模块按钮", 0, u"保存", u"Save"},
    // GB/T DC charging page.
    {Window::Main, u"国标充电设置页面标题标签", 0,
     u"需配套安装代号为ZR26的控制模块。该模块可兼容《GB/T "
     u"27930-2015》标准中的通信协议部分（中国的电动汽车充电技术标准）。",
     u"Need add-install CCM-ZR26 moudle.this module compatibility China electric vehicle charge standard "
     u"GB/T 27930-2015"},
};

// The table with the rows of captions the catalogue holds, after the main
// window's own.
std::span<const CaptionRow> allRows() {
    // Built on the first call and kept until the program ends, so spans handed out stay valid and
    // later calls only return the finished table. As long as no file-level initialiser asks for a
    // caption, the catalogue is not read before the constants of other source files are ready. The
    // language runs this initialiser once even if several threads arrive together, but it must not
    // be re-entered: nothing called from the lambda may ask for captionTable() or captionRows().
    static const std::vector<CaptionRow> rows = [] {
        // A copy that can grow, since kRows is constexpr and rows have to be added to it. The
        // Chinese and English texts are held by pointer and are not duplicated, so whatever a row
        // points to must live as long as the table, that is, to the end of the program.
        std::vector<CaptionRow> out(std::begin(kRows), std::end(kRows));
        // Catalogue captions are gathered apart from out because vector::insert may not take its
        // source range from the vector it is growing, and because they go in as one block. The
        // order of gathering is the order in the table: the page rows in the sequence listed
        // below, then those of the power meter.
        std::vector<CaptionRow> held;
        // Caption labels of the page rows: their texts are the entries' captions.
        for (const std::span<const params::ParamRow> rows :
             {params::cellVoltageLimitRows(), params::cellVoltageRunRows(), params::temperatureRows(),
              params::packRows(), params::batteryTypeRows(), params::signalRows()}) {
            // Inside this loop the name rows means the span of one parameter page. It hides the
            // static vector of the same name, which is still being initialised and must not be
            // touched from here.
            for (const params::ParamRow &r : rows) {
                // A row without a caption label has nothing to write to and is passed over. For
                // the others the label's control name comes from the row and both texts from its
                // catalogue entry, so a caption is reworded in the catalogue and not in kRows.
                // Page 0 marks the row as a plain control, as opposed to a tab page, which is
                // numbered from 1.
                if (r.captionLabel)
                    held.push_back({Window::Main, r.captionLabel, 0, r.entry().chinese, r.entry().english});
            }
        }
        // The power meter's captions come in a type of their own, which gives the control's name
        // and a catalogue key instead of a ready entry, so they need a loop separate from the
        // pages above.
        for (const params::PowerMeterCaption &c : params::powerMeterCaptions()) {
            // The key is tested before it is used for a lookup. A caption with a null key adds no
            // row at this point, so its control gets no text from this loop.
            if (c.key) {
                const core::ParamEntry &e = core::paramEntry(c.key);
                // Once the entry is found the row has the same form as those of the other pages:
                // main window, page 0, then Chinese before English. The two texts have the same
                // type, so the compiler would not notice if they were swapped; the windows would
                // then show the wrong language.
                held.push_back({Window::Main, c.control, 0, e.chinese, e.english});
            }
        }
        // Looks for the end of the main window's block, which is the first row of another window.
        // At present each row of kRows belongs to Window::Main, so the search runs through to
        // out.end() and the insert below is a plain append. If rows of another window are added to
        // kRows, they will end up behind the catalogue captions, and the main window's rows still
        // form one unbroken run.
        const auto end = std::find_if(out.begin(), out.end(),
                                      [](const CaptionRow &r) { return r.window != Window::Main; });
        // Placing the block here, and not after the module rows, keeps the main window's rows
        // contiguous. The insert may move the vector's storage, which makes the iterator end
        // invalid, so it must not be used again below this line.
        out.insert(end, held.begin(), held.end());
        // The rows of the module windows are kept with the live code and joined on last. Appending
        // them before the search above would still work only if none of them broke into the main
        // window's run, so the main block is completed first.
        const std::span<const CaptionRow> modules = live::moduleCaptionRows();
        out.insert(out.end(), modules.begin(), modules.end());
        // Returned by value into the static vector, so no reference to the local one is left
        // behind. From here on the table does not change; a row that depends on something learned
        // later in the run cannot be added and needs a rule in the apply functions, as the upgrade
        // hint has.
        return out;
    }();
    // The vector converts to a span over its own elements. Callers get a view without a copy, and
    // the const element type keeps them from altering the shared table.
    return rows;
}

// The words of the Start/Stop button double as its state: applyCaptions() compares the shown text
// with these constants to tell idle from running. Code that sets the text of 通信按钮 therefore has to
// use one of the four words exactly. With any other text, even one differing by a space, the
// language switch leaves the button as it is.
const QString kIdle = QStringLiteral("开始");
const QString kRunning = QStringLiteral("停止");
// The English halves of the pairs, kIdleEnglish with kIdle and kRunningEnglish with kRunning. The
// four words must stay different from one another, since the first match decides which pair is
// used.
const QString kIdleEnglish = QStringLiteral("Start");
const QString kRunningEnglish = QStringLiteral("Stop");

} // namespace

// Gives the rows of all windows in one view, for callers that need to go through the whole table;
// the first call from anywhere builds it.
std::span<const CaptionRow> captionTable() {
    return allRows();
}

// A span can cover only neighbouring rows, which is why the table keeps those of each window
// together. A row placed outside its window's run could not be part of the same span. Taking one
// window at a time also allows the same control name to be used in two windows without a clash.
std::span<const CaptionRow> captionRows(Window w) {
    return ui::rowsOf(allRows(), w);
}

// Reads a single caption from the table without touching a widget. For example, Window::Main with
// 修改密码按钮 gives 保存 when chinese is true and "Save" when it is false. The result is a new QString,
// so the caller may keep or change it freely.
QString captionText(Window w, QStringView control, bool chinese) {
    // A plain linear search, in which the first matching row wins. If a control were listed twice
    // in one window, the later row would never be found here.
    for (const CaptionRow &row : captionRows(w)) {
        // Tab pages are skipped because their rows carry the name of the tab control, which does
        // not identify one text: 总选择夹 has four rows, with pages 1 to 4. Asking for that name gives
        // an empty string. The window title has page 0 and can be found under kMainWindowName. The
        // comparison is exact, including upper and lower case.
        if (row.page == 0 && control == QStringView(row.control))
            return QString::fromUtf16(chinese ? row.chinese : row.english);
    }
    // An unknown control and a tab control both end here with a null QString. The caller has to
    // test for it if a blank caption would matter.
    return {};
}

// May be called again at any time, with the same language or the other one, since it works from
// the table and from the button's present word and keeps no state. The window passed in must not
// be null, as its children are searched directly.
void applyCaptions(QWidget *main, bool chinese, bool newVersionAvailable) {
    // The last argument names a row to leave out. Without a newer version it is 新版提示, so the
    // hint's control keeps the text it has; with one, a null view is passed and the hint is
    // written like the other rows. Calling this again with newVersionAvailable false does not
    // clear a hint already written.
    ui::writeCaptions(main, captionRows(Window::Main), chinese,
                      newVersionAvailable ? QStringView() : QStringView(kUpgradeHint));
    // The caption tells the link state, so only the word's language changes.
    if (auto *start = main->findChild<QPushButton *>(QStringLiteral("通信按钮"))) {
        // Both languages are tested because the button may be showing either. Suppose it shows 停止
        // and chinese is false: the first test fails, the second matches kRunning, and the text
        // becomes "Stop". Switching back matches kRunningEnglish and restores 停止. Writing a fixed
        // caption here would make a running link look idle after a change of language.
        if (start->text() == kIdle || start->text() == kIdleEnglish)
            start->setText(chinese ? kIdle : kIdleEnglish);
        else if (start->text() == kRunning || start->text() == kRunningEnglish)
            start->setText(chinese ? kRunning : kRunningEnglish);
    }
}

// Meant for the child windows. The main window should go through applyCaptions(), because this
// function neither holds back the upgrade hint nor translates the word on the Start/Stop button.
void applyWindowCaptions(QWidget *window, Window w, bool chinese) {
    // The window and w have to belong together: w selects the rows, while the controls are looked
    // up by name in the window that was passed.
    ui::writeCaptions(window, captionRows(w), chinese);
}

} // namespace app
