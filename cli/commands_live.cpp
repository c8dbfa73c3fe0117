// The live commands: info, watch and cells.
#include "cli.h"

#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace cli {

namespace {

QString q(const std::string &s) {
    return QString::fromStdString(s);
}

QString compact(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Waits for the installed BIC count, which the link's poll asks for.
class CountedJob : public Job {
public:
    using Job::Job;

protected:
    void withCount(std::function<void(int)> then) {
        session::Telemetry &t = device_->telemetry();
        if (const std::optional<int> n = t.installedBicCount()) {
            then(*n);
            return;
        }
        auto *bound = new QTimer(this);
        bound->setSingleShot(true);
        // The poll asks once a second until the count is known.
        bound->start(std::max(options_.timeoutMs, 1000) * (options_.retries + 1) + 1000);
        connect(bound, &QTimer::timeout, this, [this] {
            note(QStringLiteral("no reply to the BIC count"));
            finish(kLink);
        });
        connect(&t, &session::Telemetry::installedBicCountChanged, this, [bound, then](int n) {
            if (!bound->isActive())
                return;
            bound->stop();
            then(n);
        });
    }
};

class InfoJob : public CountedJob {
public:
    using CountedJob::CountedJob;
    void start() override {
        session::Telemetry &t = device_->telemetry();
        connect(&t, &session::Telemetry::recordArrived, this, [this](const session::RecordSample &s) {
            if (s.value.reply == "09A10013" && !s.value.texts.empty() && firmware_.isNull()) {
                firmware_ = q(s.value.texts.front());
                firmwareTimer_->stop();
                withCount([this](int n) { readBoards(n); });
            }
        });
        firmwareTimer_ = new QTimer(this);
        firmwareTimer_->setSingleShot(true);
        connect(firmwareTimer_, &QTimer::timeout, this, [this] {
            if (++tries_ <= options_.retries) {
                askFirmware();
                return;
            }
            note(QStringLiteral("no reply to the BMC firmware version"));
            finish(kLink);
        });
        askFirmware();
    }

private:
    void askFirmware() {
        firmwareTimer_->start(options_.timeoutMs);
        device_->readFirmware();
    }
    void readBoards(int count) {
        count_ = count;
        std::vector<ParameterAsker::Item> items;
        for (int bic = 1; bic <= count; ++bic)
            items.push_back({device_->board(bic, "bic.firmware_version"), QString::number(bic)});
        asker_ = new ParameterAsker(options_, std::move(items), this);
        connect(asker_, &ParameterAsker::done, this, &InfoJob::report);
        asker_->start();
    }
    void report() {
        QJsonArray boards;
        QStringList lines{QStringLiteral("BMC %1").arg(options_.bmc),
                          QStringLiteral("BMC firmware: %1").arg(firmware_),
                          QStringLiteral("BICs installed: %1").arg(count_)};
        for (const ParameterAsker::Item &i : asker_->items()) {
            const bool answered = i.result == ParameterAsker::Item::Result::Answered;
            const QString version = answered ? i.parameter->value().text : QString();
            boards.append(QJsonObject{
                {QStringLiteral("bic"), i.label.toInt()},
                {QStringLiteral("firmware"), answered ? QJsonValue(version) : QJsonValue(QJsonValue::Null)}});
            lines << QStringLiteral("BIC %1 firmware: %2")
                         .arg(i.label, answered ? version : QStringLiteral("(no answer)"));
        }
        if (options_.json)
            out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("bmc"), options_.bmc},
                                                            {QStringLiteral("firmware"), firmware_},
                                                            {QStringLiteral("bics"), count_},
                                                            {QStringLiteral("boards"), boards}})
                                      .toJson(QJsonDocument::Indented))
                    .trimmed());
        else
            out(lines.join(u'\n'));
        finish(asker_->status());
    }
    QString firmware_;
    QTimer *firmwareTimer_ = nullptr;
    int tries_ = 0;
    int count_ = 0;
    ParameterAsker *asker_ = nullptr;
};

// One running-information sample as named fields, for every output form.
struct Fields {
    const char *kind;
    std::vector<std::pair<const char *, QString>> values;
};

class WatchJob : public Job {
public:
    using Job::Job;
    void start() override {
        session::Telemetry &t = device_->telemetry();
        if (options_.csv)
            out(QStringLiteral("time,kind,field,value"));
        connect(&t, &session::Telemetry::packChanged, this, [this](const session::PackSample &s) {
            show(s.at, {"pack",
                        {{"voltage", q(s.value.voltageText)},
                         {"current", q(s.value.currentText)},
                         {"power", q(s.value.powerText)}}});
        });
        connect(&t, &session::Telemetry::stateOfChargeChanged, this,
                [this](const session::StateOfChargeSample &s) {
                    const core::StateOfChargeReading &r = s.value;
                    show(s.at, {"soc",
                                {{"soc", q(r.stateOfChargeText)},
                                 {"relay", r.relayClosed ? QStringLiteral("closed") : QStringLiteral("open")},
                                 {"cell_v_max", q(r.highestCellVoltageText)},
                                 {"cell_v_min", q(r.lowestCellVoltageText)},
                                 {"cell_t_max", q(r.highestCellTemperatureText)},
                                 {"cell_t_min", q(r.lowestCellTemperatureText)}}});
                });
        connect(&t, &session::Telemetry::alarmsChanged, this, [this](const session::AlarmsSample &s) {
            const auto bits = [](const std::array<bool, 8> &flags) {
                QString b;
                for (bool f : flags)
                    b += f ? u'1' : u'0';
                return b;
            };
            show(s.at, {"alarms",
                        {{"faults", bits(s.value.faults)},
                         {"warnings", bits(s.value.warnings)},
                         {"bmc_temperature", q(s.value.bmcTemperatureText)},
                         {"time_estimate", q(s.value.timeEstimateText)},
                         {"supply", q(s.value.supplyText)}}});
        });
        const auto ability = [this](const char *kind) {
            return [this, kind](const session::AbilitySample &s) {
                show(s.at, {kind, {{"current", q(s.value.currentText)}, {"power", q(s.value.powerText)}}});
            };
        };
        connect(&t, &session::Telemetry::chargeAbilityChanged, this, ability("charge_ability"));
        connect(&t, &session::Telemetry::dischargeAbilityChanged, this, ability("discharge_ability"));
        // Silence is a time-out, as for any request.
        silence_ = new QTimer(this);
        silence_->setSingleShot(true);
        connect(silence_, &QTimer::timeout, this, [this] {
            note(QStringLiteral("no running information within %1 ms").arg(limitMs()));
            finish(kLink);
        });
        silence_->start(limitMs());
    }

private:
    // The poll asks every few seconds once the count is known.
    int limitMs() const { return std::max(options_.timeoutMs, 5000) * (options_.retries + 1); }
    void show(const session::SampleTime &at, const Fields &f) {
        if (isFinished())
            return;
        silence_->start(limitMs());
        const QString time = at.wall.toUTC().toString(Qt::ISODateWithMs);
        if (options_.json) {
            QJsonObject o{{QStringLiteral("time"), time}, {QStringLiteral("kind"), QLatin1String(f.kind)}};
            for (const auto &[name, value] : f.values)
                o.insert(QLatin1String(name), value);
            out(compact(o));
        } else if (options_.csv) {
            for (const auto &[name, value] : f.values)
                out(QStringLiteral("%1,%2,%3,%4")
                        .arg(time, QLatin1String(f.kind), QLatin1String(name), value));
        } else {
            QStringList parts;
            for (const auto &[name, value] : f.values)
                parts << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
            out(QStringLiteral("%1 %2 %3").arg(time, QLatin1String(f.kind), parts.join(u' ')));
        }
        if (options_.count && ++shown_ >= options_.count)
            finish(kDone);
    }
    QTimer *silence_ = nullptr;
    int shown_ = 0;
};

class CellsJob : public CountedJob {
public:
    using CountedJob::CountedJob;
    void start() override {
        if (!options_.all) {
            boards_ = {options_.bic ? options_.bic : 1};
            begin();
            return;
        }
        withCount([this](int n) {
            for (int bic = 1; bic <= n; ++bic)
                boards_.push_back(bic);
            begin();
        });
    }

private:
    void begin() {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] {
            if (++tries_ <= options_.retries) {
                ask();
                return;
            }
            note(QStringLiteral("BIC %1: no complete cell information").arg(boards_[next_]));
            finish(kLink);
        });
        connect(&device_->telemetry(), &session::Telemetry::cellFrameArrived, this,
                [this](const session::CellFrameSample &s) {
                    if (isFinished() || next_ >= boards_.size() || s.value.bic != boards_[next_])
                        return;
                    const session::BicCells *c = device_->telemetry().bic(s.value.bic);
                    if (!c || !c->summarySeen ||
                        !std::all_of(c->groupSeen.begin(), c->groupSeen.end(), [](bool b) { return b; }))
                        return;
                    timer_->stop();
                    show(*c);
                    if (++next_ < boards_.size()) {
                        tries_ = 0;
                        QTimer::singleShot(0, this, &CellsJob::ask);
                    } else {
                        if (options_.json)
                            out(QString::fromUtf8(QJsonDocument(json_).toJson(QJsonDocument::Indented))
                                    .trimmed());
                        finish(kDone);
                    }
                });
        if (options_.csv)
            out(QStringLiteral("bic,kind,channel,value"));
        ask();
    }
    void ask() {
        timer_->start(options_.timeoutMs);
        device_->readCells(boards_[next_]);
    }
    void show(const session::BicCells &c) {
        const int cells = std::min<int>(c.cellCount, core::kCellsPerBic);
        const int sensors = std::min<int>(c.sensorCount, core::kSensorsPerBic);
        if (options_.json) {
            QJsonArray v, t;
            for (int i = 0; i < cells; ++i)
                v.append(c.voltages[static_cast<std::size_t>(i)]);
            for (int i = 0; i < sensors; ++i)
                t.append(c.temperatures[static_cast<std::size_t>(i)]);
            json_.append(QJsonObject{{QStringLiteral("bic"), c.bic},
                                     {QStringLiteral("cells"), c.cellCount},
                                     {QStringLiteral("sensors"), c.sensorCount},
                                     {QStringLiteral("voltages_mv"), v},
                                     {QStringLiteral("temperatures"), t},
                                     {QStringLiteral("balance"),
                                      QStringLiteral("%1").arg(c.balance, 4, 16, QLatin1Char('0')).toUpper()},
                                     {QStringLiteral("board_temperature"), q(c.boardTemperatureText)}});
            return;
        }
        if (options_.csv) {
            for (int i = 0; i < cells; ++i)
                out(QStringLiteral("%1,voltage_mv,%2,%3")
                        .arg(c.bic)
                        .arg(i + 1)
                        .arg(c.voltages[static_cast<std::size_t>(i)]));
            for (int i = 0; i < sensors; ++i)
                out(QStringLiteral("%1,temperature,%2,%3")
                        .arg(c.bic)
                        .arg(i + 1)
                        .arg(c.temperatures[static_cast<std::size_t>(i)]));
            return;
        }
        QStringList v, t;
        for (int i = 0; i < cells; ++i)
            v << QString::number(c.voltages[static_cast<std::size_t>(i)]);
        for (int i = 0; i < sensors; ++i)
            t << QString::number(c.temperatures[static_cast<std::size_t>(i)]);
        out(QStringLiteral("BIC %1: %2 cells, %3 sensors, board %4")
                .arg(c.bic)
                .arg(c.cellCount)
                .arg(c.sensorCount)
                .arg(q(c.boardTemperatureText)));
        out(QStringLiteral("  cells (mV): ") + v.join(u' '));
        out(QStringLiteral("  temperatures: ") + t.join(u' '));
    }
    std::vector<int> boards_;
    std::size_t next_ = 0;
    int tries_ = 0;
    QTimer *timer_ = nullptr;
    QJsonArray json_;
};

bool noArguments(const Options &o, const char *name, QString *why) {
    if (o.args.isEmpty())
        return true;
    *why = QStringLiteral("%1 takes no arguments").arg(QLatin1String(name));
    return false;
}

} // namespace

std::unique_ptr<Job> makeInfo(const Options &o, QString *why) {
    return noArguments(o, "info", why) ? std::make_unique<InfoJob>(o) : nullptr;
}

std::unique_ptr<Job> makeWatch(const Options &o, QString *why) {
    return noArguments(o, "watch", why) ? std::make_unique<WatchJob>(o) : nullptr;
}

std::unique_ptr<Job> makeCells(const Options &o, QString *why) {
    return noArguments(o, "cells", why) ? std::make_unique<CellsJob>(o) : nullptr;
}

} // namespace cli
