// Live values as data: every decoded live reply becomes a typed sample with
// the time it arrived. Decoders publish here; labels, lamps, recorders and
// plots subscribe. No widgets.
#pragma once

#include "core/cell_decode.h"
#include "core/modules_decode.h"
#include "core/records_decode.h"
#include "core/running_info_decode.h"
#include "session/clock.h"

#include <QDateTime>
#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace session {

// When a sample arrived: the steady clock for intervals and rates, the wall
// clock for what a person reads.
struct SampleTime {
    std::chrono::steady_clock::time_point steady;
    QDateTime wall;
};

template <class Reading> struct Sample {
    SampleTime at;
    Reading value;
};

using AbilitySample = Sample<core::AbilityReading>;             // 09A10001, 09A10002
using PackSample = Sample<core::PackReading>;                   // 09A10003
using StateOfChargeSample = Sample<core::StateOfChargeReading>; // 09A10004
using AlarmsSample = Sample<core::AlarmsReading>;               // 09A10005

// What one BIC reported of its cells; kept for every board seen.
struct BicCells {
    int bic = 0;
    int cellCount = 0;
    int sensorCount = 0;
    std::uint16_t balance = 0;
    std::optional<int> boardTemperature; // degrees; nothing before a summary
    // The masks the board's summaries announced so far.
    core::ChannelMasks masks;
    std::array<int, core::kCellsPerBic> voltages{}; // mV
    std::array<int, core::kSensorsPerBic> temperatures{};
    // Which parts have arrived: the summary, the four voltage groups and the
    // two temperature groups.
    bool summarySeen = false;
    std::array<bool, 6> groupSeen{};
    SampleTime at; // of the latest frame
};

// Cell frame k (1..7) of one BIC, decoded.
struct CellFrame {
    int bic = 0;
    int frame = 0;
    std::optional<core::BicSummary> summary;  // frame 1
    std::optional<std::array<int, 4>> values; // frames 2..7: mV or degrees
};
using CellFrameSample = Sample<CellFrame>;

// An on-demand record: the reply it came in and the texts it carries (one
// for most; four for the extreme positions, two for the extreme boards).
struct Record {
    std::string reply;
    std::vector<std::string> texts;
};
using RecordSample = Sample<Record>;

// The module replies, as numbers: the windows word them.
using EnvironmentSample = Sample<core::EnvironmentReading>; // 09A20015
using SwitchAckSample = Sample<int>;                        // 09A20011: the switch accepted, 1..8
using PositionSample = Sample<core::PositionReading>;       // 09A20017

class Telemetry : public QObject {
    Q_OBJECT
public:
    explicit Telemetry(QObject *parent = nullptr);

    // The clocks samples are stamped with (tests set fixed ones).
    void setClocks(std::function<std::chrono::steady_clock::time_point()> steady,
                   std::function<QDateTime()> wall);
    SampleTime now() const;

    void publishChargeAbility(const core::AbilityReading &r);
    void publishDischargeAbility(const core::AbilityReading &r);
    void publishPack(const core::PackReading &r);
    void publishStateOfCharge(const core::StateOfChargeReading &r);
    void publishAlarms(const core::AlarmsReading &r);
    // d1, d2: the reply's words, kept for whoever takes the count as a value.
    void publishInstalledBicCount(int count, const std::string &d1 = {}, const std::string &d2 = {});
    // A cell frame "09A11" k BB of any BIC; returns what the board holds now.
    const BicCells &publishCellFrame(const std::string &id, const std::string &d1, const std::string &d2);
    void publishRecord(const std::string &reply, std::vector<std::string> texts);
    void publishEnvironment(const core::EnvironmentReading &r);
    void publishSwitchAck(int row);
    void publishPosition(const core::PositionReading &r);
    // The link started or stopped: live values are unknown again (cell data
    // of the boards is kept).
    void clearLive();

    // The latest of each; empty before the first.
    const std::optional<AbilitySample> &chargeAbility() const { return chargeAbility_; }
    const std::optional<AbilitySample> &dischargeAbility() const { return dischargeAbility_; }
    const std::optional<PackSample> &pack() const { return pack_; }
    const std::optional<StateOfChargeSample> &stateOfCharge() const { return stateOfCharge_; }
    const std::optional<AlarmsSample> &alarms() const { return alarms_; }
    std::optional<int> installedBicCount() const { return installedBicCount_; }
    const std::pair<std::string, std::string> &installedBicCountWords() const {
        return installedBicCountWords_;
    }
    // Every BIC seen, by number.
    const std::map<int, BicCells> &bics() const { return bics_; }
    const BicCells *bic(int number) const;
    // Sensor 1..8, switch 1..8: the latest, empty before the first and for another number.
    const std::optional<EnvironmentSample> &environment(int sensor) const;
    const std::optional<SwitchAckSample> &switchAck(int row) const;
    // The latest time, latitude and longitude.
    const std::optional<PositionSample> &position(core::PositionKind kind) const;

signals:
    void chargeAbilityChanged(const session::AbilitySample &s);
    void dischargeAbilityChanged(const session::AbilitySample &s);
    void packChanged(const session::PackSample &s);
    void stateOfChargeChanged(const session::StateOfChargeSample &s);
    void alarmsChanged(const session::AlarmsSample &s);
    void installedBicCountChanged(int count);
    void cellFrameArrived(const session::CellFrameSample &s);
    void recordArrived(const session::RecordSample &s);
    void environmentArrived(const session::EnvironmentSample &s);
    void switchAcknowledged(const session::SwitchAckSample &s);
    void positionArrived(const session::PositionSample &s);
    void liveCleared();

private:
    std::function<std::chrono::steady_clock::time_point()> steady_;
    std::function<QDateTime()> wall_; // none: clock_
    mutable Clock clock_;
    std::optional<AbilitySample> chargeAbility_;
    std::optional<AbilitySample> dischargeAbility_;
    std::optional<PackSample> pack_;
    std::optional<StateOfChargeSample> stateOfCharge_;
    std::optional<AlarmsSample> alarms_;
    std::optional<int> installedBicCount_;
    std::pair<std::string, std::string> installedBicCountWords_;
    std::map<int, BicCells> bics_;
    std::array<std::optional<EnvironmentSample>, core::kSensorCount> environment_;
    std::array<std::optional<SwitchAckSample>, core::kSwitchCount> switchAcks_;
    // By kind: time, latitude, longitude.
    std::array<std::optional<PositionSample>, 3> position_;
};

} // namespace session
