#include "core/factory_steps.h"

#include <array>

namespace core::factory {

namespace {

constexpr PreStep kSignalSaves[] = {
    {u"保存单信号充放电设置按钮", u"save single-signal charge and discharge", "signal.single_signal"},
    {u"保存自动开启放电按钮", u"save automatic discharge on", "signal.auto_discharge"},
    {u"保存放电唤醒信号按钮", u"save discharge wake-up signal", "signal.discharge_wakeup"},
    {u"保存是否打开蜂鸣器按钮", u"save buzzer on or off", "signal.buzzer"},
    {u"保存是否安装PCC按钮", u"save PCC installed", "signal.precharge_module"},
    {u"保存是否安装漏电检测模块按钮", u"save leakage detection module installed", "signal.leakage_module"},
    {u"保存是否安装烧结检测模块按钮", u"save contactor welding detection installed", "signal.welding_module"},
};
constexpr PreStep kCharacteristicSaves[] = {
    {u"保存电池类型按钮", u"save battery type", "characteristic.battery_type"}};
constexpr PreStep kPackSaves[] = {
    {u"保存额定容量按钮", u"save rated capacity", "pack.rated_capacity"},
    {u"保存额定总电压按钮", u"save rated total voltage", "pack.rated_voltage"},
    {u"保存最高充电总电压按钮", u"save highest charge total voltage", "pack.max_charge_voltage"},
    {u"保存最大充电电流按钮", u"save largest charge current", "pack.max_charge_current"},
    {u"保存最小充电电流按钮", u"save smallest charge current", "pack.min_charge_current"},
    {u"保存最低放电总电压按钮", u"save lowest discharge total voltage", "pack.min_discharge_voltage"},
    {u"保存最大放电电流按钮", u"save largest discharge current", "pack.max_discharge_current"},
    {u"保存最小放电电流按钮", u"save smallest discharge current", "pack.min_discharge_current"},
};
constexpr PreStep kPowerMeterSaves[] = {
    {u"电流检测标定按钮", u"calibrate current measurement", "power_meter.current_range",
     StepKind::SensorCalibration},
    {u"自动设置电流传感器零位按钮", u"set current sensor zero", "power_meter.current_zero",
     StepKind::AutomaticZero},
    {u"总电压检测标定按钮", u"calibrate total voltage measurement", "power_meter.voltage_range",
     StepKind::DividerCalibration},
};
constexpr PreStep kBicSaves[] = {{u"保存安装BIC数量按钮", u"save installed BIC count", "bic.installed_count"},
                                 {u"保存热敏电阻类型按钮", u"save thermistor type", "bic.thermistor_type"}};
constexpr PreStep kTemperatureSaves[] = {
    {u"保存极限高温保护按钮", u"save extreme high temperature protection",
     "temperature.extreme_high_protection"},
    {u"保存极限低温保护按钮", u"save extreme low temperature protection",
     "temperature.extreme_low_protection"},
    {u"保存充电高温保护按钮", u"save charge high temperature protection",
     "temperature.charge_high_protection"},
    {u"保存降电流充电高温值按钮", u"save reduced-current charge high temperature",
     "temperature.charge_reduce_high"},
    {u"保存降电流充电低温值按钮", u"save reduced-current charge low temperature",
     "temperature.charge_reduce_low"},
    {u"保存充电低温保护按钮", u"save charge low temperature protection", "temperature.charge_low_protection"},
    {u"保存放电高温保护按钮", u"save discharge high temperature protection",
     "temperature.discharge_high_protection"},
    {u"保存降电流放电高温值按钮", u"save reduced-current discharge high temperature",
     "temperature.discharge_reduce_high"},
    {u"保存降电流放电低温值按钮", u"save reduced-current discharge low temperature",
     "temperature.discharge_reduce_low"},
    {u"保存放电低温保护按钮", u"save discharge low temperature protection",
     "temperature.discharge_low_protection"},
    {u"保存温度恢复回差按钮", u"save temperature recovery hysteresis", "temperature.recovery_hysteresis"},
    {u"保存允许均衡温差按钮", u"save balancing temperature difference", "temperature.balance_difference"},
};
constexpr PreStep kCellVoltageSaves[] = {
    {u"保存最高极限电压按钮", u"save highest limit voltage", "cell.max_limit_voltage"},
    {u"保存最低极限电压按钮", u"save lowest limit voltage", "cell.min_limit_voltage"},
    {u"保存充电终止电压按钮", u"save charge end voltage", "cell.charge_end_voltage"},
    {u"保存恢复充电电压按钮", u"save charge resume voltage", "cell.charge_restore_voltage"},
    {u"保存降电流充电电压按钮", u"save reduced-current charge voltage", "cell.charge_reduce_voltage"},
    {u"保存降电流放电电压按钮", u"save reduced-current discharge voltage", "cell.discharge_reduce_voltage"},
    {u"保存恢复放电电压按钮", u"save discharge resume voltage", "cell.discharge_restore_voltage"},
    {u"保存放电终止电压按钮", u"save discharge end voltage", "cell.discharge_end_voltage"},
    {u"保存均衡开启压差按钮", u"save balancing start difference", "cell.balance_on_difference"},
    {u"保存开始均衡电压按钮", u"save balancing start voltage", "cell.balance_start_voltage"},
};

constexpr StepPage kBmcPages[] = {
    {u"信号页", "signal", kSignalSaves},
    {u"特性页", "characteristic", kCharacteristicSaves},
    {u"整组设置页", "pack", kPackSaves},
    {u"功率表页", "power_meter", kPowerMeterSaves},
    {u"BIC页", "bic", kBicSaves},
    {u"温度页", "temperature", kTemperatureSaves},
    {u"单体电压页", "cell_voltage", kCellVoltageSaves},
};

constexpr auto kBmcSteps = [] {
    std::array<PreStep, 43> all{};
    std::size_t n = 0;
    for (const StepPage &page : kBmcPages)
        for (const PreStep &step : page.steps)
            all[n++] = step;
    return all;
}();

constexpr PreStep kCcmSaves[] = {
    {u"保存测量电流值来源按钮", u"save current measurement source", "gbt.current_source"},
    {u"保存报告给充电机最高的SOC按钮", u"save highest SOC reported to the charger", "gbt.max_report_soc"},
    {u"保存充电插座温度保护值按钮", u"save charging socket temperature protection",
     "gbt.socket_temperature_protection"},
    {u"保存充电插座温度预警值按钮", u"save charging socket temperature warning",
     "gbt.socket_temperature_warning"},
    {u"保存充电插座温度传感器数量按钮", u"save charging socket sensor count", "gbt.socket_sensor_count"},
    {u"直流充电口电流检测标定按钮", u"calibrate DC port current measurement", "gbt.dc_port_current_range",
     StepKind::SensorCalibration},
    {u"直流充电口自动设置电流传感器零位按钮", u"set DC port current sensor zero", "gbt.dc_port_current_zero",
     StepKind::AutomaticZero},
};

constexpr StepPage kCcmPage = {u"GB/T直流充电页", "gbt", kCcmSaves};

constexpr PreStep kOneKeySteps[] = {
    {u"标定BMC编号按钮", u"calibrate the BMC number", nullptr, StepKind::Row},
    {u"标定累计工作时间按钮", u"calibrate the accumulated working time", nullptr, StepKind::Row},
    {u"标定累计充电电量按钮", u"calibrate the accumulated charge energy", nullptr, StepKind::Row},
    {u"标定累计放电电量按钮", u"calibrate the accumulated discharge energy", nullptr, StepKind::Row},
};

} // namespace

std::span<const StepPage> bmcPages() {
    return kBmcPages;
}
std::span<const PreStep> bmcSteps() {
    return kBmcSteps;
}
const StepPage &ccmPage() {
    return kCcmPage;
}
std::span<const PreStep> oneKeySteps() {
    return kOneKeySteps;
}

} // namespace core::factory
