/*
 * Holds the table of every parameter the pages can read or save, and the functions that look up a
 * row and interpret input and replies by it. Small constexpr builders fill in what the rows of a
 * page share, so a table line names only the differences. Callers find a row by key, encode the
 * user's text with encodeEntryInput, match replies through readReplyKey and saveReplyKey, and test
 * an acknowledgement with isSaveAccepted. The table is constant; the only other lasting data is
 * the sorted index findParam builds on its first call.
 */
#include "core/param_catalogue.h"

#include "core/bic_codec.h"
#include "core/calibration.h"
#include "core/codecs.h"
#include "core/gbt_calibration.h"
#include "core/line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace core {

namespace {

using C = ParamCodec;
using R = ParamRule;

// A slot is the data word, the first character counted from 1, and the number of characters. The
// last figure is a length, not an end: {1, 3, 4} covers characters 3 to 6. Where a row has a
// sub-code, it takes d1[1..2], so a value in d1 must start at character 3 or later.
constexpr WordSlot kOwnId{1, 1, 4};  // d1[1..4]
constexpr WordSlot kD1Code{1, 1, 2}; // d1[1..2], no sub-code
constexpr WordSlot kByte{1, 3, 2};   // d1[3..4], after the sub-code
constexpr WordSlot kU16Sub{1, 3, 4}; // d1[3..6], after the sub-code
constexpr WordSlot kWordD1{1, 1, 8}; // d1[1..8]
constexpr WordSlot kWordD2{2, 1, 8}; // d2[1..8]

// Items are separated by "|" and counted from 0, so a preset of 1 selects YES.
constexpr const char16_t *kNoYes = u"NO|YES";

// Rows that follow the pattern of their page: only what differs is given.
constexpr ParamEntry cellLimit(const char *key, const char16_t *tag, const char16_t *zh, const char16_t *en,
                               const char *readId, const char *saveId, const char16_t *preset) {
    // Each limit has a read and a save identifier of its own, so no sub-code is needed and the
    // value starts at the first character of d1.
    return {.key = key,
            .page = "cell_voltage",
            .group = "limits",
            .tag = tag,
            .chinese = zh,
            .english = en,
            .unit = u"mV",
            .readId = readId,
            .saveId = saveId,
            .codec = C::U16,
            .slot = kOwnId,
            .rule = R::IntAtLeast1,
            .preset = {.text = preset}};
}

// These rows share one pair of identifiers, and only the sub-code tells them apart. For V4 the
// "01" stands in d1[1..2] and the voltage in d1[3..6]. Two rows with the same sub-code would read
// and write the same setting.
constexpr ParamEntry cellRun(const char *key, const char16_t *tag, const char16_t *zh, const char16_t *en,
                             const char *sub, const char16_t *preset) {
    return {.key = key,
            .page = "cell_voltage",
            .group = "run",
            .tag = tag,
            .chinese = zh,
            .english = en,
            .unit = u"mV",
            .readId = "09A00180",
            .saveId = "09A00182",
            .subCode = sub,
            .codec = C::U16,
            .slot = kU16Sub,
            .rule = R::IntAtLeast1,
            .preset = {.text = preset}};
}

// The unit is a degree-Celsius picture the page draws.
constexpr ParamEntry temperature(const char *key, const char16_t *tag, const char16_t *zh, const char16_t *en,
                                 const char *sub, R rule, const char16_t *preset) {
    // The rule is a parameter because the page mixes two kinds of value: P1 to P10 are
    // temperatures that may be negative, such as the -10 preset of P2, while P11 and P12 are
    // differences and must not be. Both kinds travel as one signed byte after the sub-code.
    return {.key = key,
            .page = "temperature",
            .group = "protection",
            .tag = tag,
            .chinese = zh,
            .english = en,
            .readId = "09A00190",
            .saveId = "09A00192",
            .subCode = sub,
            .codec = C::S8,
            .slot = kByte,
            .rule = rule,
            .preset = {.text = preset}};
}

// The float needs all eight characters of d2, which leaves d1 to the sub-code. decimals varies by
// row: 3 for the capacity and the currents, 1 for the voltages.
constexpr ParamEntry pack(const char *key, const char *group, const char16_t *tag, const char16_t *zh,
                          const char16_t *en, const char16_t *unit, int decimals, const char *sub,
                          const char16_t *preset) {
    return {.key = key,
            .page = "pack",
            .group = group,
            .tag = tag,
            .chinese = zh,
            .english = en,
            .unit = unit,
            .readId = "09A00130",
            .saveId = "09A00132",
            .subCode = sub,
            .codec = C::Float,
            .slot = kWordD2,
            .decimals = decimals,
            .rule = R::PositiveDecimal,
            .preset = {.text = preset}};
}

// What is sent is the position of the chosen item, not its text, so the order of the items is part
// of the protocol: reordering them would change the meaning of saved settings. The preset is such
// a position too, unlike the text presets of the numeric pages.
constexpr ParamEntry signal(const char *key, const char *group, const char16_t *tag, const char16_t *zh,
                            const char16_t *en, const char *sub, const char16_t *items, int preset) {
    return {.key = key,
            .page = "signal",
            .group = group,
            .tag = tag,
            .chinese = zh,
            .english = en,
            .readId = "09A00160",
            .saveId = "09A00162",
            .subCode = sub,
            .codec = C::Index,
            .slot = kByte,
            .items = items,
            .preset = {.item = preset}};
}

// GB/T captions read the same in both languages.
constexpr ParamEntry gbtBasic(const char *key, const char16_t *zh, const char16_t *unit, const char *sub,
                              C codec, R rule, const char16_t *items, ParamPreset preset) {
    // The preset is passed whole because the rows differ: the percentage and the temperatures
    // start from a text, the sensor count from an item. The values share the single byte after the
    // sub-code, whichever way they are entered.
    return {.key = key,
            .page = "gbt",
            .group = "basic",
            .chinese = zh,
            .english = zh,
            .unit = unit,
            .readId = "09A0FA10",
            .saveId = "09A0FA12",
            .subCode = sub,
            .codec = codec,
            .slot = kByte,
            .rule = rule,
            .items = items,
            .preset = preset};
}

// These rows are read only, so no save identifier, rule or preset is given. chargerValueReading
// looks at the flag in d1 before it takes the float from d2, so a value the module does not have
// yet appears as "Not read" rather than as a number.
constexpr ParamEntry charger(const char *key, const char16_t *zh, const char16_t *unit, const char *sub) {
    return {.key = key,
            .page = "gbt",
            .group = "charger",
            .chinese = zh,
            .english = zh,
            .unit = unit,
            .readId = "09A0FA20",
            .subCode = sub,
            .codec = C::Float,
            .slot = kWordD2,
            .decimals = 1,
            .replyRead = chargerValueReading,
            .states = u"Not read"};
}

// The codec is Raw because the given read function interprets the whole reply. The acknowledgement
// is tested by the calibration rule, which needs no sub-code. The last two arguments are optional:
// the zero-position rows pass an empty preset and a form for manual entry, the range rows no form.
constexpr ParamEntry calibrationEntry(const char *key, const char *page, const char16_t *zh,
                                      const char16_t *en, const char16_t *unit, const char *readId,
                                      const char *saveId, ReplyRead read, int decimals,
                                      ParamPreset preset = {}, InputForm (*manualForm)() = nullptr) {
    return {.key = key,
            .page = page,
            .group = "calibration",
            .chinese = zh,
            .english = en,
            .unit = unit,
            .readId = readId,
            .saveId = saveId,
            .codec = C::Raw,
            .decimals = decimals,
            .replyRead = read,
            .ack = ParamAck::Calibration,
            .calibration = true,
            .preset = preset,
            .manualForm = manualForm};
}

// BMC-side BIC settings: the byte at d1[1..2] both ways.
constexpr ParamEntry bicBmc(const char *key, const char16_t *tag, const char16_t *zh, const char16_t *en,
                            const char *readId, const char *saveId, BicField field, const char16_t *preset) {
    // Setting field matters more than the rule: encodeEntryInput and describeEntryInput go to the
    // BIC functions whenever a row has a field, and do not look at rule then.
    return {.key = key,
            .page = "bic",
            .group = "all",
            .tag = tag,
            .chinese = zh,
            .english = en,
            .readId = readId,
            .saveId = saveId,
            .codec = C::U8,
            .slot = kD1Code,
            .rule = R::IntAtLeast0,
            .replyRead = leadingByteReading,
            .ack = ParamAck::Leading,
            .preset = {.text = preset},
            .field = field};
}

// One board's settings: requests go to "09A024" + the board's address.
constexpr ParamEntry bicBoard(const char *key, const char *group, const char16_t *zh, const char16_t *en,
                              BicItem item, bool savable, std::optional<BicField> field = {}) {
    // The reply identifiers are given because they cannot be derived: replyIdOf would turn
    // "09A02400" into "09A12401", whereas these replies begin with "09A125". Only six digits are
    // given, as the last two of the identifier vary with the board. boardItem tells apart the rows
    // that share these identifiers. Rows without a field, such as the two channel masks, are
    // encoded by their rule and codec.
    return {.key = key,
            .page = "bic",
            .group = group,
            .chinese = zh,
            .english = en,
            .readId = "09A02400",
            .saveId = savable ? "09A02400" : "",
            .readReply = "09A125",
            .saveReply = savable ? "09A125" : nullptr,
            .codec = C::U8,
            .slot = kD1Code,
            .rule = R::IntAtLeast0,
            .ack = ParamAck::Leading,
            .scope = ParamScope::Bic,
            .field = field,
            .boardItem = item};
}

// Keys must be unique, since findParam returns a single row for a key. The order of the rows does
// not matter for lookups, but paramCatalogue hands them out in this order. The battery type
// differs from the other item rows: its codec is Raw and the item texts are themselves the digits
// sent, so the ninth item sends "FF" and not its position. Its preset of 2 is the third item,
// "03".
constexpr ParamEntry kCatalogue[] = {
    cellLimit("cell.max_limit_voltage", u"V1", u"最高极限电压", u"Maximum Limit Cell Voltage", "09A00174",
              "09A00176", u"3700"),
    cellLimit("cell.min_limit_voltage", u"V2", u"最低极限电压", u"Minimum Limit Cell Voltage", "09A00178",
              "09A0017A", u"2400"),
    cellRun("cell.charge_end_voltage", u"V3", u"充电终止电压", u"Stop charge voltage", "00", u"3600"),
    cellRun("cell.charge_restore_voltage", u"V4", u"恢复充电电压", u"Restore charge voltage", "01", u"3550"),
    cellRun("cell.charge_reduce_voltage", u"V5", u"降电流充电电压", u"Decrease charge-current voltage", "02",
            u"3500"),
    cellRun("cell.discharge_reduce_voltage", u"V6", u"降电流放电电压", u"Decrease discharge-current voltage",
            "03", u"3050"),
    cellRun("cell.discharge_restore_voltage", u"V7", u"恢复放电电压", u"Restore discharge voltage", "04",
            u"2900"),
    cellRun("cell.discharge_end_voltage", u"V8", u"放电终止电压", u"Stop discharge voltage", "05", u"2700"),
    cellRun("cell.balance_on_difference", u"V9", u"均衡开启压差", u"Balance ON voltage diff", "06", u"5"),
    cellRun("cell.balance_start_voltage", u"V10", u"开始均衡电压", u"Start Balance voltage", "07", u"3200"),

    temperature("temperature.extreme_high_protection", u"P1", u"极限高温保护",
                u"Max-highest temperature protection", "00", R::IntMinus100To120, u"55"),
    temperature("temperature.extreme_low_protection", u"P2", u"极限低温保护",
                u"Min-lowest temperature protection", "01", R::IntMinus100To120, u"-10"),
    temperature("temperature.charge_high_protection", u"P3", u"充电高温保护",
                u"Charge high temperature protection", "02", R::IntMinus100To120, u"45"),
    temperature("temperature.charge_reduce_high", u"P4", u"降电流充电高温值",
                u"High temperature decrease charge-current", "03", R::IntMinus100To120, u"35"),
    temperature("temperature.charge_reduce_low", u"P5", u"降电流充电低温值",
                u"Low temperature decrease charge-current", "04", R::IntMinus100To120, u"18"),
    temperature("temperature.charge_low_protection", u"P6", u"充电低温保护",
                u"Charge low temperature protection", "05", R::IntMinus100To120, u"0"),
    temperature("temperature.discharge_high_protection", u"P7", u"放电高温保护",
                u"Discharge high temperature protection", "06", R::IntMinus100To120, u"50"),
    temperature("temperature.discharge_reduce_high", u"P8", u"降电流放电高温值",
                u"High temperature decrease discharge-current", "07", R::IntMinus100To120, u"35"),
    temperature("temperature.discharge_reduce_low", u"P9", u"降电流放电低温值",
                u"Low temperature decrease discharge-current", "08", R::IntMinus100To120, u"15"),
    temperature("temperature.discharge_low_protection", u"P10", u"放电低温保护",
                u"Discharge low temperature protection", "09", R::IntMinus100To120, u"0"),
    // A spread: at least 0, and a signed byte (checked when encoding).
    temperature("temperature.recovery_hysteresis", u"P11", u"温度恢复回差",
                u"Temperature recovery return-difference", "0A", R::IntAtLeast0, u"1"),
    temperature("temperature.balance_difference", u"P12", u"允许均衡温差",
                u"Allowable balance temperature-gap", "0B", R::IntAtLeast0, u"10"),

    pack("pack.rated_capacity", "capacity", u"P1", u"额定Ah容量", u"Rated Ah capacity", u"Ah", 3, "00",
         u"135"),
    pack("pack.rated_voltage", "capacity", u"P2", u"额定总电压", u"Rated Total voltage", u"V", 1, "01",
         u"320"),
    pack("pack.max_charge_voltage", "charge", u"P3", u"最高充电总电压", u"Maximum charge total voltage", u"V",
         1, "02", u"380"),
    pack("pack.max_charge_current", "charge", u"P4", u"最大充电电流", u"Maximum charge current", u"A", 3,
         "03", u"8"),
    pack("pack.min_charge_current", "charge", u"P5", u"最小充电电流", u"Minimum charge current", u"A", 3,
         "04", u"1"),
    pack("pack.min_discharge_voltage", "discharge", u"P6", u"最低放电总电压",
         u"Minimum discharge total voltage", u"V", 1, "05", u"275"),
    pack("pack.max_discharge_current", "discharge", u"P7", u"最大放电电流", u"Maximum discharge current",
         u"A", 3, "06", u"8"),
    pack("pack.min_discharge_current", "discharge", u"P8", u"最小放电电流", u"Minimum discharge current",
         u"A", 3, "07", u"1"),

    {.key = "characteristic.battery_type",
     .page = "characteristic",
     .group = "type",
     .tag = u"P1",
     .chinese = u"电池类型代码",
     .english = u"Battery type code",
     .readId = "09A0012C",
     .saveId = "09A0012E",
     .codec = C::Raw,
     .slot = kD1Code,
     .items = u"01|02|03|04|05|06|07|08|FF",
     .preset = {.item = 2}},

    signal("signal.single_signal", "wakeup", u"P1", u"单信号控制充电和放电程序",
           u"One-signal control charge-discharge procedures", "06", kNoYes, 1),
    signal("signal.auto_discharge", "two_signal", u"P2", u"自动开启放电", u"Automatic start discharge", "00",
           kNoYes, 1),
    signal("signal.discharge_wakeup", "two_signal", u"P3", u"放电唤醒信号", u"Wakeup signal for discharge",
           "01", u"Turn ON/OFF|Only Turn ON", 1),
    signal("signal.buzzer", "buzzer", u"P4", u"是否打开蜂鸣器", u"Whether to turn-ON buzzer", "05", kNoYes,
           1),
    signal("signal.precharge_module", "modules", u"P5", u"是否安装预充电控制模块",
           u"Whether to install pre-charge controller", "02", kNoYes, 1),
    signal("signal.leakage_module", "modules", u"P6", u"是否安装漏电检测模块",
           u"Whether to install Leakage detection module", "03", kNoYes, 0),
    signal("signal.welding_module", "modules", u"P7", u"是否安装接触器烧结检测模块",
           u"Whether to install Contactor sintering detection module", "04", kNoYes, 0),

    {.key = "gbt.current_source",
     .page = "gbt",
     .group = "basic",
     .chinese = u"测量电流值来源",
     .english = u"测量电流值来源",
     .readId = "09A0FA10",
     .saveId = "09A0FA12",
     .subCode = "00",
     .codec = C::Index,
     .slot = kByte,
     .items = u"00-充电机测量值|01-独立的电流检测|02-BMC测量值",
     .replyRead = currentSourceReading,
     .states = u"未设置",
     .shownItems = u"充电机测量值|独立的电流检测|BMC测量值",
     .preset = {.item = 1}},
    gbtBasic("gbt.max_report_soc", u"报告给充电机最高的SOC", u"%", "01", C::S8, R::DigitsMax100, nullptr,
             {.text = u"100"}),
    gbtBasic("gbt.socket_temperature_protection", u"充电插座温度保护值", u"℃", "02", C::S8, R::DigitsMax95,
             nullptr, {.text = u"60"}),
    gbtBasic("gbt.socket_temperature_warning", u"充电插座温度预警值", u"℃", "03", C::S8, R::DigitsMax95,
             nullptr, {.text = u"50"}),
    // Saved as the item's index, read back as the number of sensors.
    gbtBasic("gbt.socket_sensor_count", u"充电插座温度传感器数量", nullptr, "04", C::S8, R::ItemSelected,
             u"不使用温感|1个温感|2个温感", {.item = 2}),
    {.key = "gbt.socket_current_limit",
     .page = "gbt",
     .group = "basic",
     .chinese = u"充电插座电流限制值",
     .english = u"充电插座电流限制值",
     .unit = u"A",
     .readId = "09A0FA14",
     .saveId = "09A0FA16",
     .subCode = "00",
     .codec = C::Float,
     .slot = kWordD2,
     .decimals = 1,
     .rule = R::Decimal01To400},
    {.key = "gbt.charge_current_adjust",
     .page = "gbt",
     .group = "run",
     .chinese = u"调节充电电流（本次有效）",
     .english = u"调节充电电流（本次有效）",
     .unit = u"A",
     .readId = "09A0FA34",
     .saveId = "09A0FA36",
     .subCode = "00",
     .codec = C::Float,
     .slot = kWordD2,
     .decimals = 1,
     .rule = R::Decimal01To400},
    {.key = "gbt.socket_temperature",
     .page = "gbt",
     .group = "run",
     .chinese = u"直流充电插座温度值",
     .english = u"直流充电插座温度值",
     .unit = u"℃",
     .readId = "09A0FA30",
     .codec = C::Raw,
     .slot = kWordD1,
     .replyRead = socketTemperatureReading,
     .states = u"No Sensor"},
    {.key = "gbt.ccm_version",
     .page = "gbt",
     .group = "run",
     .chinese = u"CCM模块版本",
     .english = u"CCM模块版本",
     .readId = "09A0FA38",
     .subCode = "00",
     .codec = C::U16,
     .slot = kWordD2},
    charger("gbt.charger_max_voltage", u"充电机最高输出电压", u"V", "00"),
    charger("gbt.charger_min_voltage", u"充电机最低输出电压", u"V", "01"),
    charger("gbt.charger_max_current", u"充电机最大输出电流", u"A", "02"),
    charger("gbt.charger_min_current", u"充电机最小输出电流", u"A", "03"),
    {.key = "gbt.charger_supply_voltage",
     .page = "gbt",
     .group = "charger",
     .chinese = u"充电机12V供电电压",
     .english = u"充电机12V供电电压",
     .unit = u"V",
     .readId = "09A0FA26",
     .codec = C::Float,
     .slot = kWordD1,
     .decimals = 2},
    charger("gbt.charger_output_voltage", u"充电机报告当前输出电压", u"V", "04"),
    charger("gbt.charger_output_current", u"充电机报告当前输出电流", u"A", "05"),
    {.key = "gbt.charger_pause_state",
     .page = "gbt",
     .group = "charger",
     .chinese = u"充电机报告当前暂停状态",
     .english = u"充电机报告当前暂停状态",
     .readId = "09A0FA22",
     .codec = C::Raw,
     .slot = kWordD1,
     .replyRead = pauseStateReading,
     .states = u"Not read|Continue|Pause"},
    calibrationEntry("gbt.dc_port_current_range", "gbt", u"核对电流量程", u"核对电流量程", u"A", "09A0FA18",
                     "09A0FA1A", rangeReading, 3, {.item = 1, .text = u"0.6666666"}),
    calibrationEntry("gbt.dc_port_current_zero", "gbt", u"电流传感器零位", u"电流传感器零位", nullptr,
                     "09A0FA1C", "09A0FA1E", zeroReading, 0, {}, manualZeroForm),

    calibrationEntry("power_meter.voltage_range", "power_meter", u"核对总电压量程",
                     u"Check total voltage range", u"V", "09A00118", "09A0011A", rangeReading, 3),
    calibrationEntry("power_meter.current_range", "power_meter", u"核对电流量程", u"Check current range",
                     u"A", "09A0011C", "09A0011E", rangeReading, 3, {.item = 1, .text = u"0.2666666"}),
    calibrationEntry("power_meter.current_zero", "power_meter", u"电流传感器零位",
                     u"Current sensor zero position", nullptr, "09A00120", "09A00122", zeroReading, 0, {},
                     manualZeroForm),

    bicBmc("bic.installed_count", u"P1", u"安装BIC数量", u"Quantity of installed BICs", "09A00100",
           "09A00102", BicField::InstalledBicCount, u"1"),
    bicBmc("bic.thermistor_type", u"P5", u"热敏电阻类型", u"Thermistor type", "09A00104", "09A00106",
           BicField::ThermistorType, u"1"),
    // The board's address is written to the BMC's own identifiers for one board at a time.
    {.key = "bic.address",
     .page = "bic",
     .group = "each",
     .tag = u"Q1",
     .chinese = u"BIC地址",
     .english = u"BIC address",
     .readId = "09A02000",
     .saveId = "09A02200",
     .readReply = "09A121",
     .saveReply = "09A123",
     .codec = C::U8,
     .slot = kD1Code,
     .rule = R::IntAtLeast1,
     .replyRead = leadingByteReading,
     .ack = ParamAck::Leading,
     .scope = ParamScope::Bic,
     .field = BicField::Address},
    bicBoard("bic.firmware_version", "each", u"BIC固件版本", u"BIC firmware version",
             BicItem::FirmwareVersion, false),
    bicBoard("bic.cell_count", "channels", u"安装的单体数量", u"Quantity of installed cells",
             BicItem::CellCount, true, BicField::CellCount),
    bicBoard("bic.temperature_sensor_count", "channels", u"安装的温度传感器数量",
             u"Quantity of installed temperature sensors", BicItem::TemperatureCount, true,
             BicField::TemperatureCount),
    bicBoard("bic.voltage_channel_mask", "channels", u"电压通道", u"Voltage channel", BicItem::VoltageMask,
             true),
    bicBoard("bic.temperature_channel_mask", "channels", u"温感通道", u"Temperature channel",
             BicItem::TemperatureMask, true),
};

} // namespace

// Converts a table text to UTF-8, one 16-bit unit at a time. A null pointer, as in a row without
// that text, gives an empty string. Surrogate pairs are not joined, so a character beyond U+FFFF
// must not be put in the tables.
std::string utf8Of(const char16_t *text) {
    std::string out;
    for (const char16_t *p = text; p && *p; ++p) {
        const unsigned c = *p; // the tables hold no characters outside the basic plane
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00B0 becomes C2 B0.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4 + 6 + 6 bits: the degree sign U+2103 becomes E2 84 83. The
            // Chinese captions take this branch as well.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A reply identifier given in the row wins; otherwise it follows from the request, so "09A00180"
// is answered by "09A10181". For rows of a single board the result is a six-digit prefix, not a
// full identifier, and has to be compared as such.
std::string ParamEntry::readReplyKey() const {
    return readReply ? std::string(readReply) : replyIdOf(readId);
}
// Works like readReplyKey but from the save request, so "09A00176" gives "09A10177". It has a
// meaning only for rows that can be saved.
std::string ParamEntry::saveReplyKey() const {
    return saveReply ? std::string(saveReply) : replyIdOf(saveId);
}

// The span covers static storage, so it and the pointers taken from it stay valid for the whole
// run of the program.
std::span<const ParamEntry> paramCatalogue() {
    return kCatalogue;
}

// Finds a row by binary search and returns null for an unknown key, which makes it the choice for
// keys that come from outside the code. The index holds pointers into the constant table, so the
// rows are not copied and the result never dangles. C++ initialises a local static once, even when
// several threads make the first call together.
const ParamEntry *findParam(std::string_view key) {
    // Sorted once: a profile read of a full pack looks up every board key of 253 boards.
    static const std::vector<const ParamEntry *> byKey = [] {
        std::vector<const ParamEntry *> v;
        for (const ParamEntry &e : kCatalogue)
            v.push_back(&e);
        // string_view compares the characters of the keys. The search below must use the same
        // order, or it would miss rows that exist.
        std::sort(v.begin(), v.end(),
                  [](const ParamEntry *a, const ParamEntry *b) { return std::string_view(a->key) < b->key; });
        return v;
    }();
    const auto it = std::lower_bound(byKey.begin(), byKey.end(), key,
                                     [](const ParamEntry *e, std::string_view k) { return e->key < k; });
    // lower_bound stops at the first key that is not smaller, which for an unknown key is a
    // neighbour or the end, so both have to be ruled out.
    return it != byKey.end() && (*it)->key == key ? *it : nullptr;
}

// Picks out the two channel masks of a BIC board by their boardItem; for every other row the
// result is empty.
std::optional<MaskKind> maskKindOf(const ParamEntry &e) {
    if (e.boardItem == BicItem::VoltageMask)
        return MaskKind::Voltage;
    if (e.boardItem == BicItem::TemperatureMask)
        return MaskKind::Temperature;
    return std::nullopt;
}

// For keys written in the code itself: a miss is a programming error and ends the program, so the
// returned reference always names a row. Use findParam where a key may legitimately be unknown.
const ParamEntry &paramEntry(std::string_view key) {
    if (const ParamEntry *e = findParam(key))
        return *e;
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    std::fprintf(stderr, "no parameter %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
}

std::optional<std::string> encodeEntryInput(const ParamEntry &e, std::string_view text) {
    // The BIC field goes before the generic rule: bic.cell_count carries the rule IntAtLeast0, yet
    // its input is handled by encodeBicField. Rows without a field use their rule and codec.
    return e.field ? encodeBicField(*e.field, text) : encodeInput(e.rule, e.codec, text);
}

InputForm describeEntryInput(const ParamEntry &e) {
    // The field has the same priority here as in encodeEntryInput, so that the described form
    // belongs to the encoder that will receive the text. A row with items is described as a
    // selection whatever its rule says, because rows such as those of the signal page list items
    // without setting a rule.
    return e.field ? describeBicField(*e.field)
                   : describeInput(e.items ? ParamRule::ItemSelected : e.rule, e.codec);
}

// Finds the position, counted from 0, of the item that a displayed text stands for. The text is
// first compared with the item texts themselves, then with what each item would look like after
// being saved and read back. The result is empty when the row has no items or neither pass
// matches.
std::optional<int> itemOfShown(const ParamEntry &e, std::string_view shown) {
    if (!e.items)
        return std::nullopt;
    std::vector<std::string> items;
    const std::string all = utf8Of(e.items);
    for (std::size_t from = 0;;) {
        // Splits at each bar: "NO|YES" finds the bar at 2, stores "NO", continues from 3, finds no
        // further bar, stores "YES" and stops. A text without a bar gives one item.
        const std::size_t bar = all.find('|', from);
        items.push_back(all.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    // The direct comparison comes first because it needs no decoding; if two items had the same
    // text, the lower position would be returned.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == shown)
            return static_cast<int>(i);
    }
    // A reply carries the item where the save put it.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Raw rows send the item text as it stands, so the last battery type gives "FF"; the
        // others send the position, so item 2 gives "02".
        const std::string digits = e.codec == ParamCodec::Raw ? items[i] : toHex2(static_cast<int>(i));
        // Builds the words a save of this item would send and decodes them as though they were the
        // reply. The text "2" of gbt.socket_sensor_count equals none of its item texts, but item 2
        // is sent as "02" and reads back as 2, so position 2 is returned. An item that cannot be
        // read back is passed over.
        const Words w = requestWords(e.subCode, e.slot, digits);
        if (const auto r = readReply(e, w.d1, w.d2); r && formatReading(e, *r) == shown)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// Decides from d1 of the reply whether a save was taken. The row chooses the test, because the
// replies do not all mark success in the same way.
bool isSaveAccepted(const ParamEntry &e, std::string_view d1) {
    switch (e.ack) {
    case ParamAck::SubCode:
        // The sub-code is part of the test because rows may share a reply identifier: all saves on
        // 09A00182 are answered by 09A10183, and without it one row could take another's
        // acknowledgement as its own.
        return isAcknowledged(d1, e.subCode);
    case ParamAck::Calibration:
        // Calibration rows have a save identifier each and no sub-code, so d1 alone settles it.
        return isCalibrationAcknowledged(d1);
    case ParamAck::Leading:
        return leadingAck(d1);
    }
    // Reached only if ack holds none of the listed values; the save then counts as not accepted.
    return false;
}

} // namespace core
