#include "core/consistency.h"

#include "core/bic_codec.h"

#include <cmath>

namespace core {

namespace {

using Value = const std::function<double(std::string_view key)> &;

constexpr const char *kMaxAboveChargeEnd[] = {"cell.max_limit_voltage", "cell.charge_end_voltage", nullptr};
constexpr const char *kChargeEndAboveRestore[] = {"cell.charge_end_voltage", "cell.charge_restore_voltage",
                                                  nullptr};
constexpr const char *kDischargeEndBelowRestore[] = {"cell.discharge_end_voltage",
                                                     "cell.discharge_restore_voltage", nullptr};
constexpr const char *kDischargeEndAboveMin[] = {"cell.discharge_end_voltage", "cell.min_limit_voltage",
                                                 nullptr};
constexpr const char *kChargeHigh[] = {"temperature.charge_high_protection", "temperature.charge_reduce_high",
                                       nullptr};
constexpr const char *kChargeLow[] = {"temperature.charge_low_protection", "temperature.charge_reduce_low",
                                      nullptr};
constexpr const char *kDischargeHigh[] = {"temperature.discharge_high_protection",
                                          "temperature.discharge_reduce_high", nullptr};
constexpr const char *kDischargeLow[] = {"temperature.discharge_low_protection",
                                         "temperature.discharge_reduce_low", nullptr};
constexpr const char *kExtremeHigh[] = {"temperature.extreme_high_protection",
                                        "temperature.charge_high_protection",
                                        "temperature.discharge_high_protection", nullptr};
constexpr const char *kExtremeLow[] = {"temperature.extreme_low_protection",
                                       "temperature.charge_low_protection",
                                       "temperature.discharge_low_protection", nullptr};
constexpr const char *kChargeCurrents[] = {"pack.min_charge_current", "pack.max_charge_current", nullptr};
constexpr const char *kDischargeCurrents[] = {"pack.min_discharge_current", "pack.max_discharge_current",
                                              nullptr};
constexpr const char *kRatedVoltage[] = {"pack.rated_voltage", "pack.min_discharge_voltage",
                                         "pack.max_charge_voltage", nullptr};
constexpr const char *kSocketTemperature[] = {"gbt.socket_temperature_warning",
                                              "gbt.socket_temperature_protection", nullptr};
constexpr const char *kCellCount[] = {"bic.cell_count", nullptr};
constexpr const char *kSensorCount[] = {"bic.temperature_sensor_count", nullptr};

const ConsistencyRule kRules[] = {
    {.id = "cell.charge_end_below_max_limit",
     .chinese = u"单体最高极限电压应高于停止充电电压",
     .english = u"The maximum limit cell voltage should be above the stop charge voltage",
     .risk = u"Charging is never stopped before the cell reaches its absolute limit: the limit protection "
             u"trips in place of an orderly end of charge",
     .keys = kMaxAboveChargeEnd,
     .holds = [](Value v) { return v("cell.max_limit_voltage") > v("cell.charge_end_voltage"); }},
    {.id = "cell.charge_restore_below_charge_end",
     .chinese = u"恢复充电电压应低于停止充电电压",
     .english = u"The restore charge voltage should be below the stop charge voltage",
     .risk = u"Charging restarts at or above the voltage that stops it: the charge relay chatters on and off "
             u"at full cells",
     .keys = kChargeEndAboveRestore,
     .holds = [](Value v) { return v("cell.charge_end_voltage") > v("cell.charge_restore_voltage"); }},
    {.id = "cell.discharge_end_below_restore",
     .chinese = u"停止放电电压应低于恢复放电电压",
     .english = u"The stop discharge voltage should be below the restore discharge voltage",
     .risk = u"Discharging is allowed again at or below the voltage that stopped it: the discharge relay "
             u"chatters at empty cells",
     .keys = kDischargeEndBelowRestore,
     .holds = [](Value v) { return v("cell.discharge_end_voltage") < v("cell.discharge_restore_voltage"); }},
    {.id = "cell.discharge_end_above_min_limit",
     .chinese = u"停止放电电压应高于单体最低极限电压",
     .english = u"The stop discharge voltage should be above the minimum limit cell voltage",
     .risk = u"Discharging is not stopped before the cell reaches its absolute minimum: cells are "
             u"over-discharged before the ordinary cut-off",
     .keys = kDischargeEndAboveMin,
     .holds = [](Value v) { return v("cell.discharge_end_voltage") > v("cell.min_limit_voltage"); }},
    {.id = "temperature.charge_high_above_reduce",
     .chinese = u"充电高温保护应高于高温降充电电流温度",
     .english = u"The charge high temperature protection should be above the high temperature that decreases "
                u"the charge current",
     .risk = u"Charging is cut at a temperature below the one that derates it: the derating never acts",
     .keys = kChargeHigh,
     .holds =
         [](Value v) {
             // Strict, so a protection at 55 with the reduction also at 55 breaks the rule, while
             // 60 over 55 holds.
             return v("temperature.charge_high_protection") > v("temperature.charge_reduce_high");
         }},
    {.id = "temperature.charge_low_below_reduce",
     .chinese = u"充电低温保护应低于低温降充电电流温度",
     .english = u"The charge low temperature protection should be below the low temperature that decreases "
                u"the charge current",
     .risk = u"Charging is cut at a temperature above the one that derates it: the low-temperature derating "
             u"never acts",
     .keys = kChargeLow,
     .holds =
         [](Value v) { return v("temperature.charge_low_protection") < v("temperature.charge_reduce_low"); }},
    {.id = "temperature.discharge_high_above_reduce",
     .chinese = u"放电高温保护应高于高温降放电电流温度",
     .english = u"The discharge high temperature protection should be above the high temperature that "
                u"decreases the discharge current",
     .risk = u"Discharging is cut at a temperature below the one that derates it: the derating never acts",
     .keys = kDischargeHigh,
     .holds =
         [](Value v) {
             return v("temperature.discharge_high_protection") > v("temperature.discharge_reduce_high");
         }},
    {.id = "temperature.discharge_low_below_reduce",
     .chinese = u"放电低温保护应低于低温降放电电流温度",
     .english = u"The discharge low temperature protection should be below the low temperature that "
                u"decreases the discharge current",
     .risk = u"Discharging is cut at a temperature above the one that derates it: the low-temperature "
             u"derating never acts",
     .keys = kDischargeLow,
     .holds =
         [](Value v) {
             // On the cold side the order turns round: protection at -20 with the reduction at -10
             // holds, -10 with -10 breaks.
             return v("temperature.discharge_low_protection") < v("temperature.discharge_reduce_low");
         }},
    {.id = "temperature.extreme_high_above_protections",
     .chinese = u"最高温度极限保护应高于充电和放电高温保护",
     .english = u"The max-highest temperature protection should be above the charge and discharge high "
                u"temperature protections",
     .risk = u"The last-resort high-temperature cut acts before (or instead of) the charge or discharge "
             u"protection it should back up",
     .keys = kExtremeHigh,
     .holds =
         [](Value v) {
             const double extreme = v("temperature.extreme_high_protection");
             return extreme > v("temperature.charge_high_protection") &&
                    extreme > v("temperature.discharge_high_protection");
         }},
    {.id = "temperature.extreme_low_below_protections",
     .chinese = u"最低温度极限保护应低于充电和放电低温保护",
     .english = u"The min-lowest temperature protection should be below the charge and discharge low "
                u"temperature protections",
     .risk = u"The last-resort low-temperature cut acts before (or instead of) the charge or discharge "
             u"protection it should back up",
     .keys = kExtremeLow,
     .holds =
         [](Value v) {
             const double extreme = v("temperature.extreme_low_protection");
             return extreme < v("temperature.charge_low_protection") &&
                    extreme < v("temperature.discharge_low_protection");
         }},
    {.id = "pack.min_charge_current_not_above_max",
     .chinese = u"最小充电电流不应大于最大充电电流",
     .english = u"The minimum charge current should not be above the maximum charge current",
     .risk = u"No charge current satisfies both limits: a charger asked for current between them gets a "
             u"contradictory request",
     .keys = kChargeCurrents,
     .holds = [](Value v) { return v("pack.min_charge_current") <= v("pack.max_charge_current"); }},
    {.id = "pack.min_discharge_current_not_above_max",
     .chinese = u"最小放电电流不应大于最大放电电流",
     .english = u"The minimum discharge current should not be above the maximum discharge current",
     .risk =
         u"No discharge current satisfies both limits: the load limit reported to the load is contradictory",
     .keys = kDischargeCurrents,
     .holds = [](Value v) { return v("pack.min_discharge_current") <= v("pack.max_discharge_current"); }},
    {.id = "pack.rated_voltage_within_totals",
     .chinese = u"额定总电压应在最低放电总电压和最高充电总电压之间",
     .english = u"The rated total voltage should lie between the minimum discharge and the maximum charge "
                u"total voltages",
     .risk = u"The rated voltage lies outside the pack's own operating window: chargers and inverters that "
             u"take it as the nominal voltage set themselves wrongly",
     .keys = kRatedVoltage,
     .holds =
         [](Value v) {
             // Both ends are allowed, so a rated voltage equal to either total holds. If the
             // minimum total is above the maximum, no rated value can satisfy this, and the
             // conflict shows up as a break of this rule.
             const double rated = v("pack.rated_voltage");
             return v("pack.min_discharge_voltage") <= rated && rated <= v("pack.max_charge_voltage");
         }},
    {.id = "gbt.socket_warning_below_protection",
     .chinese = u"充电插座温度预警值应低于保护值",
     .english = u"The charging socket temperature warning should be below its protection",
     .risk = u"The socket warning comes with or after the protection: the charging socket overheats without "
             u"a warning first",
     .keys = kSocketTemperature,
     .holds =
         [](Value v) {
             return v("gbt.socket_temperature_warning") < v("gbt.socket_temperature_protection");
         }},
    {.id = "bic.cell_count_within_board",
     .chinese = u"每个BIC最多16个单体",
     .english = u"A BIC board has at most 16 cells",
     .perBoard = true,
     .risk = u"A board has 16 voltage channels: a larger count makes the BMC expect cells that cannot be "
             u"measured, so they read as missing or zero",
     .keys = kCellCount,
     .holds = [](Value v) { return v("bic.cell_count") <= kVoltageChannels; }},
    {.id = "bic.sensor_count_within_board",
     .chinese = u"每个BIC最多8个温度传感器",
     .english = u"A BIC board has at most 8 temperature sensors",
     .perBoard = true,
     .risk = u"A board has 8 temperature channels: a larger count makes the BMC expect sensors that cannot "
             u"be measured",
     .keys = kSensorCount,
     .holds = [](Value v) { return v("bic.temperature_sensor_count") <= kTemperatureChannels; }},
};

using Map = std::map<std::string, double, std::less<>>;

// The rule's keys when every one has a value in `values`, else nothing.
bool allKnown(const ConsistencyRule &rule, const Map &values, std::vector<std::string> &keys) {
    // Starts afresh so that the list holds this rule's keys only. After a false return it may
    // still hold the keys found before the gap, and is not to be used.
    keys.clear();
    for (const char *const *k = rule.keys; k && *k; ++k) {
        // The transparent std::less<> of Map lets find take the string_view without building a
        // std::string.
        if (values.find(std::string_view(*k)) == values.end())
            return false;
        keys.emplace_back(*k);
    }
    return true;
}

void check(const ConsistencyRule &rule, const Map &values, int bic, std::vector<RuleBreak> &out) {
    std::vector<std::string> keys;
    if (!allKnown(rule, values, keys))
        return;
    // Dereferences the result of find unchecked, which is valid only because allKnown has just
    // found every listed key in the same map.
    const auto value = [&values](std::string_view key) { return values.find(key)->second; };
    // The stored pointer stays valid after the call because rule refers to a row of the static
    // table; passing in a copy of a row would leave it dangling.
    if (!rule.holds(value))
        out.push_back({&rule, bic, std::move(keys)});
}

} // namespace

std::span<const ConsistencyRule> consistencyRules() {
    return kRules;
}

// Results follow the table first and the board number second, since the map iterates in ascending
// order: one rule broken on boards 1 and 3 gives two neighbouring entries. Rules skipped for
// unknown values leave no trace, so an empty result does not prove the configuration sound.
std::vector<RuleBreak> checkConsistency(const KnownValues &values) {
    std::vector<RuleBreak> out;
    for (const ConsistencyRule &rule : kRules) {
        if (!rule.perBoard) {
            // The number 0 stands for the BMC in the report, so boards need other numbers to be
            // told apart from it.
            check(rule, values.bmc, 0, out);
            continue;
        }
        for (const auto &[bic, board] : values.boards)
            check(rule, board, bic, out);
    }
    return out;
}

} // namespace core
