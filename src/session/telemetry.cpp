/*
 * Keeps the latest decoded readings and announces each new one by signal. A publish method stamps
 * the reading, stores it and then emits, so a directly connected slot that asks an accessor
 * already sees the new value. Cell frames are merged into one entry per board, while records are
 * passed on without being kept. Numbered readings share a bounds-checked lookup for both writing
 * and reading.
 */
#include "session/telemetry.h"

namespace session {

namespace {

// Slot `number` (1..size) of a per-number array; nullptr for another number.
template <class Table> auto *slotOf(Table &table, int number) {
    // Numbers start at 1, indexes at 0: in a table of 8, number 8 is index 7, and 0 or 9 gives
    // nullptr. A const table yields a pointer to const, so the const accessors can use this too.
    return number >= 1 && static_cast<std::size_t>(number) <= table.size()
               ? &table[static_cast<std::size_t>(number - 1)]
               : nullptr;
}

} // namespace

Telemetry::Telemetry(QObject *parent)
    : QObject(parent), steady_([] { return std::chrono::steady_clock::now(); }) {}

// An empty wall function falls back to the session clock. The steady function has no such fallback
// and must be callable, as now() invokes it unchecked.
void Telemetry::setClocks(std::function<std::chrono::steady_clock::time_point()> steady,
                          std::function<QDateTime()> wall) {
    steady_ = std::move(steady);
    wall_ = std::move(wall);
}

SampleTime Telemetry::now() const {
    // Stamped once per sample: the session's clock asks the time zone once a second only.
    return {steady_(), wall_ ? wall_() : clock_.now()};
}

void Telemetry::publishChargeAbility(const core::AbilityReading &r) {
    chargeAbility_ = AbilitySample{now(), r};
    emit chargeAbilityChanged(*chargeAbility_);
}

void Telemetry::publishDischargeAbility(const core::AbilityReading &r) {
    dischargeAbility_ = AbilitySample{now(), r};
    emit dischargeAbilityChanged(*dischargeAbility_);
}

void Telemetry::publishPack(const core::PackReading &r) {
    pack_ = PackSample{now(), r};
    emit packChanged(*pack_);
}

void Telemetry::publishStateOfCharge(const core::StateOfChargeReading &r) {
    stateOfCharge_ = StateOfChargeSample{now(), r};
    emit stateOfChargeChanged(*stateOfCharge_);
}

void Telemetry::publishAlarms(const core::AlarmsReading &r) {
    alarms_ = AlarmsSample{now(), r};
    emit alarmsChanged(*alarms_);
}

// Count and words are both stored before the signal, so a slot can read the matching words.
void Telemetry::publishInstalledBicCount(int count, const std::string &d1, const std::string &d2) {
    installedBicCount_ = count;
    installedBicCountWords_ = {d1, d2};
    emit installedBicCountChanged(count);
}

// The first frame of a board creates its entry. A frame number outside 1..7 still updates the time
// and is announced, but carries no summary or values. The returned reference stays valid when
// other boards are added, since map entries don't move.
const BicCells &Telemetry::publishCellFrame(const std::string &id, const std::string &d1,
                                            const std::string &d2) {
    CellFrameSample s{now(), {}};
    s.value.bic = core::cellFrameBic(id);
    s.value.frame = core::cellFrameNumber(id);
    BicCells &b = bics_[s.value.bic];
    b.bic = s.value.bic;
    b.at = s.at;
    const int k = s.value.frame;
    if (k == 1) {
        const core::BicSummary summary = core::parseBicSummary(d1, d2);
        b.cellCount = summary.cellCount;
        b.sensorCount = summary.sensorCount;
        b.balance = summary.balance;
        b.boardTemperature = summary.boardTemperature;
        // Starts from the masks gathered so far, so earlier summaries still count.
        b.masks = core::applyMaskWord(b.masks, summary.maskWord);
        b.summarySeen = true;
        s.value.summary = summary;
    } else if (k >= 2 && k <= 5) {
        const std::array<int, 4> v = core::parseCellVoltages(d1, d2);
        const auto g = static_cast<std::size_t>(k - 2);
        // Four cells per frame: frame 3 gives g = 1 and fills voltages 4..7, frame 5 fills 12..15.
        // The array must therefore hold at least 16.
        for (std::size_t j = 0; j < 4; ++j)
            b.voltages[4 * g + j] = v[j];
        b.groupSeen[g] = true;
        s.value.values = v;
    } else if (k == 6 || k == 7) {
        const std::array<int, 4> t = core::parseTemperatures(d1, d2);
        const auto h = static_cast<std::size_t>(k - 6);
        // Frame 7 gives h = 1, filling temperatures 4..7 and setting groupSeen[5], after the four
        // voltage flags.
        for (std::size_t j = 0; j < 4; ++j)
            b.temperatures[4 * h + j] = t[j];
        b.groupSeen[4 + h] = true;
        s.value.values = t;
    }
    emit cellFrameArrived(s);
    return b;
}

// Nothing is stored, so a subscriber that connects later can't fetch this record.
void Telemetry::publishRecord(const std::string &reply, std::vector<std::string> texts) {
    emit recordArrived(RecordSample{now(), Record{reply, std::move(texts)}});
}

void Telemetry::publishEnvironment(const core::EnvironmentReading &r) {
    // A sensor number outside the table is dropped without a signal.
    auto *slot = slotOf(environment_, r.sensor);
    if (!slot)
        return;
    *slot = EnvironmentSample{now(), r};
    emit environmentArrived(**slot);
}

void Telemetry::publishSwitchAck(int row) {
    auto *slot = slotOf(switchAcks_, row);
    if (!slot)
        return;
    *slot = SwitchAckSample{now(), row};
    emit switchAcknowledged(**slot);
}

void Telemetry::publishPosition(const core::PositionReading &r) {
    // The kind counts from 0 and slotOf from 1, hence the added one.
    auto *slot = slotOf(position_, static_cast<int>(r.kind) + 1);
    if (!slot)
        return;
    *slot = PositionSample{now(), r};
    emit positionArrived(**slot);
}

// The individual change signals stay silent; subscribers learn of the reset through liveCleared,
// sent once all the values are empty.
void Telemetry::clearLive() {
    chargeAbility_.reset();
    dischargeAbility_.reset();
    pack_.reset();
    stateOfCharge_.reset();
    alarms_.reset();
    installedBicCount_.reset();
    environment_ = {};
    switchAcks_ = {};
    position_ = {};
    emit liveCleared();
}

const BicCells *Telemetry::bic(int number) const {
    // Uses find because operator[] would add an empty entry for a board that was never seen.
    const auto it = bics_.find(number);
    return it == bics_.end() ? nullptr : &it->second;
}

namespace {

// The accessors return references, so an invalid number needs an empty optional that outlives the
// call. The static one serves that purpose, one for each sample type.
template <class T> const std::optional<T> &latest(const auto &table, int number) {
    static const std::optional<T> none;
    const auto *slot = slotOf(table, number);
    return slot ? *slot : none;
}

} // namespace

const std::optional<EnvironmentSample> &Telemetry::environment(int sensor) const {
    return latest<EnvironmentSample>(environment_, sensor);
}

const std::optional<SwitchAckSample> &Telemetry::switchAck(int row) const {
    return latest<SwitchAckSample>(switchAcks_, row);
}

const std::optional<PositionSample> &Telemetry::position(core::PositionKind kind) const {
    return latest<PositionSample>(position_, static_cast<int>(kind) + 1);
}

} // namespace session
