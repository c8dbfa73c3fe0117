#include "session/event_recorder.h"

#include "core/alarm_captions.h"
#include "session/link.h"
#include "session/reconnect.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace session {

namespace {

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

QJsonObject ability(const AbilitySample &s) {
    return {{QStringLiteral("current"), s.value.current},
            {QStringLiteral("voltage"), s.value.voltage},
            {QStringLiteral("power"), s.value.power}};
}

// Which board holds the extreme `of` picks (by the highest or lowest value
// it reported); none before a board reported that part.
template <class Pick> const BicCells *boardWith(const std::map<int, BicCells> &bics, bool highest, Pick of) {
    const BicCells *best = nullptr;
    int bestValue = 0;
    for (const auto &[number, b] : bics) {
        std::optional<int> v = of(b, highest);
        if (!v)
            continue;
        if (!best || (highest ? *v > bestValue : *v < bestValue)) {
            best = &b;
            bestValue = *v;
        }
    }
    return best;
}

std::optional<int> extremeCell(const BicCells &b, bool highest) {
    if (b.cellCount <= 0)
        return std::nullopt;
    const auto end = b.voltages.begin() + std::min<int>(b.cellCount, core::kCellsPerBic);
    return highest ? *std::max_element(b.voltages.begin(), end) : *std::min_element(b.voltages.begin(), end);
}

std::optional<int> extremeSensor(const BicCells &b, bool highest) {
    if (b.sensorCount <= 0)
        return std::nullopt;
    const auto end = b.temperatures.begin() + std::min<int>(b.sensorCount, core::kSensorsPerBic);
    return highest ? *std::max_element(b.temperatures.begin(), end)
                   : *std::min_element(b.temperatures.begin(), end);
}

} // namespace

EventRecorder::EventRecorder(EventStore &store, Telemetry &telemetry, comm::Link &link, QObject *parent)
    : QObject(parent), store_(store), telemetry_(telemetry), link_(link) {
    connect(&telemetry_, &Telemetry::alarmsChanged, this, &EventRecorder::onAlarms);
    connect(&link_, &comm::Link::phaseChanged, this, [this](comm::LinkPhase p, const QString &reason) {
        if (p == comm::LinkPhase::Running && !up_) {
            up_ = true;
            record(event_kind::kLinkUp, QStringLiteral("link up"), QStringLiteral("连接建立"), {});
        } else if (p == comm::LinkPhase::Idle && up_) {
            up_ = false;
            record(event_kind::kLinkDown, QStringLiteral("link down"), QStringLiteral("连接断开"), reason);
        } else if (p == comm::LinkPhase::Idle && !reason.isEmpty()) {
            // A start that failed: the link never came up, but the reason matters.
            record(event_kind::kLinkDown, QStringLiteral("link failed"), QStringLiteral("连接失败"), reason);
        }
    });
    // Parameter writes and the jobs' summaries, from whatever room did them.
    connect(&link_, &comm::Link::eventNoted, this,
            [this](const QString &kind, const QString &english, const QString &chinese, const QString &value,
                   const QString &detail, const QDateTime &at) {
                record(kind.toLatin1().constData(), english, chinese, value, detail, at);
            });
}

void EventRecorder::watchReconnect(comm::Reconnect &reconnect) {
    connect(&reconnect, &comm::Reconnect::phaseChanged, this,
            [this, r = &reconnect](comm::Reconnect::Phase p) {
                if (p == comm::Reconnect::Phase::Trying)
                    record(event_kind::kReconnect, QStringLiteral("reconnect attempt"),
                           QStringLiteral("重新连接尝试"), QString::number(r->attempt()));
            });
}

void EventRecorder::watchRecorder(Recorder &recorder) {
    connect(&recorder, &Recorder::started, this, [this, r = &recorder] {
        record(event_kind::kRecordingStarted, QStringLiteral("recording started"), QStringLiteral("开始记录"),
               r->packPath());
    });
    connect(&recorder, &Recorder::stopped, this, [this, r = &recorder] {
        record(event_kind::kRecordingStopped, QStringLiteral("recording stopped"), QStringLiteral("停止记录"),
               r->packPath());
    });
}

QString EventRecorder::bmc() const {
    return link_.settings().bmcNumber;
}

void EventRecorder::record(const char *kind, const QString &english, const QString &chinese,
                           const QString &value, const QString &detail, const QDateTime &at) {
    Event e;
    // A replayed event happened when the capture says, not now.
    const QDateTime recorded = link_.recordedTime();
    e.time = (at.isValid() ? at : recorded.isValid() ? recorded : telemetry_.now().wall).toUTC();
    e.kind = QString::fromLatin1(kind);
    e.what = english;
    e.whatChinese = chinese;
    e.value = value;
    e.detail = detail;
    e.bmc = bmc();
    e.pack = pack_;
    if (link_.replaying()) {
        e.source = QStringLiteral("replay");
        e.replay = true;
    }
    store_.add(std::move(e));
}

void EventRecorder::onAlarms() {
    const auto &sample = telemetry_.alarms();
    if (!sample)
        return;
    const core::AlarmsReading &r = sample->value;
    // The frame is taken once per sample, only when some bit comes on.
    QString frame;
    auto frameText = [&] {
        if (frame.isEmpty())
            frame = QString::fromUtf8(QJsonDocument(freezeFrame()).toJson(QJsonDocument::Compact));
        return frame;
    };
    struct Row {
        const std::array<bool, 8> &now;
        std::array<bool, 8> &was;
        const char *on;
        const char *off;
        const char16_t *english;
        const char16_t *chinese;
    };
    const Row rows[] = {
        {r.faults, faults_, event_kind::kFaultOn, event_kind::kFaultOff, u"fault", u"故障"},
        {r.warnings, warnings_, event_kind::kWarningOn, event_kind::kWarningOff, u"warning", u"预警"},
    };
    for (const Row &row : rows)
        for (std::size_t n = 0; n < row.now.size(); ++n) {
            const bool on = row.now[n];
            // The first sample: only bits already on are news.
            if (known_ ? on == row.was[n] : !on)
                continue;
            row.was[n] = on;
            const core::AlarmBitCaption &c = core::kAlarmBitCaptions[n];
            record(
                on ? row.on : row.off,
                QStringLiteral("%1: %2").arg(QString::fromUtf16(row.english), QString::fromUtf16(c.english)),
                QStringLiteral("%1：%2").arg(QString::fromUtf16(row.chinese), QString::fromUtf16(c.chinese)),
                QString::fromUtf16(c.name), on ? frameText() : QString());
        }
    known_ = true;
}

QJsonObject EventRecorder::freezeFrame() const {
    const SampleTime now = telemetry_.now();
    auto age = [&](const SampleTime &at) {
        return static_cast<qint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.steady - at.steady).count());
    };
    QJsonObject running;
    const Telemetry &t = telemetry_;
    if (t.chargeAbility())
        running.insert(QStringLiteral("chargeAbility"), ability(*t.chargeAbility()));
    if (t.dischargeAbility())
        running.insert(QStringLiteral("dischargeAbility"), ability(*t.dischargeAbility()));
    if (t.pack())
        running.insert(QStringLiteral("pack"),
                       QJsonObject{{QStringLiteral("current"), t.pack()->value.current},
                                   {QStringLiteral("voltage"), t.pack()->value.voltage},
                                   {QStringLiteral("power"), t.pack()->value.power}});
    if (t.stateOfCharge()) {
        const core::StateOfChargeReading &s = t.stateOfCharge()->value;
        running.insert(QStringLiteral("stateOfCharge"),
                       QJsonObject{{QStringLiteral("percent"), s.stateOfCharge},
                                   {QStringLiteral("relayClosed"), s.relayClosed},
                                   {QStringLiteral("highestCellVoltage"), s.highestCellVoltage},
                                   {QStringLiteral("lowestCellVoltage"), s.lowestCellVoltage},
                                   {QStringLiteral("highestCellTemperature"), s.highestCellTemperature},
                                   {QStringLiteral("lowestCellTemperature"), s.lowestCellTemperature}});
    }
    if (t.alarms()) {
        const core::AlarmsReading &a = t.alarms()->value;
        running.insert(
            QStringLiteral("alarms"),
            QJsonObject{
                {QStringLiteral("faultByte"), a.faultByte},
                {QStringLiteral("warningByte"), a.warningByte},
                {QStringLiteral("bmcTemperature"), QString::number(a.bmcTemperature)},
                {QStringLiteral("highestBicTemperature"), QString::number(a.highestBicTemperature)},
                {QStringLiteral("lowestBicTemperature"), QString::number(a.lowestBicTemperature)},
                {QStringLiteral("supply"), text(core::supplyVoltageText(a.supplyCode))},
                {QStringLiteral("timeEstimate"), text(core::timeEstimateText(a.timeEstimateWord, false))}});
    }
    QJsonObject frame{{QStringLiteral("runningInformation"), running}};

    QJsonObject boards;
    auto board = [&](const char *name, const BicCells *b) {
        if (!b)
            return;
        QJsonArray cells;
        for (int i = 0; i < std::min<int>(b->cellCount, core::kCellsPerBic); ++i)
            cells.append(b->voltages[static_cast<std::size_t>(i)]);
        QJsonArray temps;
        for (int i = 0; i < std::min<int>(b->sensorCount, core::kSensorsPerBic); ++i)
            temps.append(b->temperatures[static_cast<std::size_t>(i)]);
        boards.insert(QString::fromLatin1(name), QJsonObject{{QStringLiteral("bic"), b->bic},
                                                             {QStringLiteral("cellsMv"), cells},
                                                             {QStringLiteral("temperatures"), temps},
                                                             {QStringLiteral("ageMs"), age(b->at)}});
    };
    board("highestCellVoltage", boardWith(t.bics(), true, extremeCell));
    board("lowestCellVoltage", boardWith(t.bics(), false, extremeCell));
    board("highestTemperature", boardWith(t.bics(), true, extremeSensor));
    board("lowestTemperature", boardWith(t.bics(), false, extremeSensor));
    frame.insert(QStringLiteral("boards"), boards);
    return frame;
}

} // namespace session
