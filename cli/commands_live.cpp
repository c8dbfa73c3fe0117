// The live commands: info, watch and cells.
#include "cli.h"

#include "core/line.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace cli {

namespace {

QString q(const std::string &s) {
    return QString::fromStdString(s);
}

// A value that is a number goes out as one; nothing is null.
QJsonValue numberOrText(const QString &text) {
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Null);
    bool number = false;
    const double v = text.toDouble(&number);
    return number ? QJsonValue(v) : QJsonValue(text);
}

// A board without a reading gives an empty text, in the JSON as well as in the printed line.
QString boardTemperatureOf(const session::BicCells &c) {
    return c.boardTemperature ? QString::number(*c.boardTemperature) : QString();
}

// Compact form holds no line breaks, so each object stays on one line of the output.
QString compact(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The installed BIC count: the link's poll asks for it where the poll runs,
// otherwise the job asks once, in turn with its other requests.
class CountedJob : public Job {
public:
    using Job::Job;

protected:
    // Calls then with the count by one of three ways: at once when telemetry already knows it,
    // through an own request when the job does not poll, or on the poll's answer within a time
    // limit. In the first case then runs before withCount() returns. If no count comes, the job
    // finishes and then is not called.
    void withCount(std::function<void(int)> then) {
        session::Telemetry &t = device_->telemetry();
        if (const std::optional<int> n = t.installedBicCount()) {
            then(*n);
            return;
        }
        if (!pollsDevice()) {
            session::Parameter *count = device_->bmc("bic.installed_count");
            auto *asker = new ParameterAsker(options_, {{count, QStringLiteral("BIC count")}}, this);
            connect(asker, &ParameterAsker::done, this, [this, asker, count, then] {
                // The asker's own status becomes the job's, so the reason for the failure reaches
                // the exit status.
                if (asker->status() != kDone) {
                    note(QStringLiteral("no reply to the BIC count"));
                    finish(asker->status());
                    return;
                }
                then(static_cast<int>(count->value().number));
            });
            asker->start();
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
        // The signal can come again later in the run. A stopped timer means the count was already
        // delivered or given up, so then runs once at most.
        connect(&t, &session::Telemetry::installedBicCountChanged, this, [bound, then](int n) {
            if (!bound->isActive())
                return;
            bound->stop();
            then(n);
        });
    }
};

// Works in stages, each started by the answer to the one before: the BMC firmware version, the
// number of BICs, the firmware of each board, then the report. A stage without an answer ends the
// job, except that single boards may stay silent and are reported as such.
class InfoJob : public CountedJob {
public:
    using CountedJob::CountedJob;
    void start() override {
        session::Telemetry &t = device_->telemetry();
        connect(&t, &session::Telemetry::recordArrived, this, [this](const session::RecordSample &s) {
            // The null test lets only the first version reply through; a late answer to a repeated
            // request would otherwise start the count and the boards a second time.
            if (s.value.reply == "09A10013" && !s.value.texts.empty() && firmware_.isNull()) {
                firmware_ = q(s.value.texts.front());
                firmwareTimer_->stop();
                withCount([this](int n) { readBoards(n); });
            }
        });
        firmwareTimer_ = new QTimer(this);
        firmwareTimer_->setSingleShot(true);
        connect(firmwareTimer_, &QTimer::timeout, this, [this] {
            // tries_ counts timeouts. With 2 retries the first two ask again and the third gives
            // up, so three requests go out in all.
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
        // Starting the timer again gives each request the full timeout.
        firmwareTimer_->start(options_.timeoutMs);
        device_->readFirmware();
    }
    void readBoards(int count) {
        count_ = count;
        std::vector<ParameterAsker::Item> items;
        // Boards are numbered from 1. The number travels as the item's label, and report() turns
        // it back into an integer for the JSON.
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
            // A silent board stays in the output, as null in the JSON and "(no answer)" in the
            // text, so the list still has an entry for each installed board. The JSON carries the
            // raw number where the text shows the formatted value.
            const bool answered = i.result == ParameterAsker::Item::Result::Answered;
            const QString version = answered ? i.parameter->valueText() : QString();
            boards.append(
                QJsonObject{{QStringLiteral("bic"), i.label.toInt()},
                            {QStringLiteral("firmware"), answered ? QJsonValue(i.parameter->value().number)
                                                                  : QJsonValue(QJsonValue::Null)}});
            lines << QStringLiteral("BIC %1 firmware: %2")
                         .arg(i.label, answered ? version : QStringLiteral("(no answer)"));
        }
        // The indented form ends with a line break, which trimmed() takes off.
        if (options_.json)
            out(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("bmc"), options_.bmc},
                                              {QStringLiteral("firmware"), numberOrText(firmware_)},
                                              {QStringLiteral("bics"), count_},
                                              {QStringLiteral("boards"), boards}})
                        .toJson(QJsonDocument::Indented))
                    .trimmed());
        else
            out(lines.join(u'\n'));
        // The report is printed even when boards did not answer; the asker's status then tells the
        // caller.
        finish(asker_->status());
    }
    QString firmware_;
    QTimer *firmwareTimer_ = nullptr;
    int tries_ = 0;
    int count_ = 0;
    ParameterAsker *asker_ = nullptr;
};

// The local time with milliseconds and the UTC offset, as a recording writes it.
QString localTime(const QDateTime &t) {
    const int offset = t.offsetFromUtc();
    // Qt gives the offset in seconds. For -12600 the magnitude is 210 minutes, which splits into 3
    // and 30 and prints as "-03:30". The sign comes from the offset itself, since the hours of
    // "-00:30" would be 0 and lose it.
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Text with a comma, quote or line break is put in quotes and its own quotes are doubled: a"b
// becomes "a""b". Other text is returned unchanged.
QString csvField(const QString &text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// One row per complete running-information set (09A10001 to 09A10005, the
// last completing it), with the columns of a recording's pack file.
class WatchJob : public Job {
public:
    using Job::Job;
    // This job sends no requests of its own: its rows, and the timer that guards them, depend on
    // the link's poll.
    bool pollsDevice() const override { return true; }
    void start() override {
        started_ = std::chrono::steady_clock::now();
        session::Telemetry &t = device_->telemetry();
        // Makes a handler that marks one part of the set as seen. The four parts take bits 0 to 3,
        // so all of them together give 0xF.
        const auto seen = [this](int bit) { return [this, bit] { seen_ |= 1u << bit; }; };
        connect(&t, &session::Telemetry::chargeAbilityChanged, this, seen(0));
        connect(&t, &session::Telemetry::dischargeAbilityChanged, this, seen(1));
        connect(&t, &session::Telemetry::packChanged, this, seen(2));
        connect(&t, &session::Telemetry::stateOfChargeChanged, this, seen(3));
        // The alarms close a set whether or not it is whole. If watching began after the first
        // part had passed, seen_ is 0xE and no row is printed; clearing it either way keeps parts
        // of two sets from being mixed.
        connect(&t, &session::Telemetry::alarmsChanged, this, [this](const session::AlarmsSample &s) {
            const bool complete = seen_ == 0xF;
            seen_ = 0;
            if (complete)
                show(s);
        });
        connect(&t, &session::Telemetry::installedBicCountChanged, this, [this] { answered(); });
        // Each of the poll's requests (the count, then the running information)
        // waits --timeout for its answer, --retries more of them after the first.
        wait_ = new QTimer(this);
        wait_->setSingleShot(true);
        // The timer is not restarted here: the next poll request that goes out does that. With 2
        // retries, the third miss in a row ends the job.
        connect(wait_, &QTimer::timeout, this, [this] {
            if (++misses_ <= options_.retries)
                return;
            note(QStringLiteral("no running information within %1 ms").arg(options_.timeoutMs));
            finish(kLink);
        });
        // The poll belongs to the link, so the lines it sends are the only sign here of when an
        // answer is due.
        connect(link_, &comm::Link::lineSent, this, [this](const std::string &line) {
            const core::Fields f(line);
            std::string_view type = f[3];
            if (type.starts_with('S')) // the relay's form of the types
                type.remove_prefix(1);
            // Other requests on the link do not start the wait. A running timer is left alone, so
            // a repeated request cannot push the deadline back.
            const bool poll = type == "5" || (type == "6" && f[4] == "09A00100");
            if (poll && !wait_->isActive() && !isFinished())
                wait_->start(options_.timeoutMs);
        });
        // The poll runs from the link's start: one of its requests may be out already.
        wait_->start(options_.timeoutMs);
        if (options_.csv) {
            QStringList header{QStringLiteral("time (ISO 8601 local)"),
                               QStringLiteral("seconds since start (s)"), QStringLiteral("BMC number")};
            // Called before any data is there, only for the headers. The rows come from the same
            // function, which keeps columns and headers in step.
            for (const session::PackField &f : session::packFields(t, {}, std::nullopt))
                header << csvField(QString::fromUtf8(f.header));
            out(header.join(u','));
        }
    }

private:
    // Clearing the misses makes them count consecutive silences, not all those of a long run.
    void answered() {
        wait_->stop();
        misses_ = 0;
    }
    void show(const session::AlarmsSample &s) {
        // Further samples can still arrive after the last wanted row or after a timeout, and must
        // not print.
        if (isFinished())
            return;
        answered();
        const std::vector<session::PackField> fields =
            session::packFields(device_->telemetry(), s, std::nullopt);
        const QString time = localTime(s.at.wall);
        // Elapsed time comes from the steady clock, so a change of the system time shows in the
        // time column but does not bend this one.
        const double seconds = std::chrono::duration<double>(s.at.steady - started_).count();
        // Rounded to milliseconds: 1.23456 s becomes 1235 / 1000 and prints as "1.235".
        const QString since = QString::number(std::round(seconds * 1000) / 1000, 'f', 3);
        const QString bmc = link_->settings().bmcNumber;
        if (options_.json) {
            QJsonObject o{{QStringLiteral("time"), time},
                          {QStringLiteral("seconds_since_start_s"), std::round(seconds * 1000) / 1000},
                          {QStringLiteral("bmc_number"), bmc}};
            for (const session::PackField &f : fields)
                o.insert(session::packFieldKey(f.header), numberOrText(QString::fromStdString(f.value)));
            out(compact(o));
        } else if (options_.csv) {
            QStringList row{time, since, csvField(bmc)};
            // Empty values keep their place here, or later columns would shift. The plain text
            // names each value and can leave empty ones out.
            for (const session::PackField &f : fields)
                row << csvField(QString::fromStdString(f.value));
            out(row.join(u','));
        } else {
            QStringList parts{time};
            for (const session::PackField &f : fields)
                if (!f.value.empty())
                    parts << session::packFieldKey(f.header) + u'=' + QString::fromStdString(f.value);
            out(parts.join(u' '));
        }
        // A count of 0 means no limit, and the rows are then not counted.
        if (options_.count && ++shown_ >= options_.count)
            finish(kDone);
    }
    std::chrono::steady_clock::time_point started_;
    unsigned seen_ = 0;
    QTimer *wait_ = nullptr;
    int misses_ = 0;
    int shown_ = 0;
};

// Learns the number of BICs from the poll, settles which boards to read, then reads them one after
// another. A board is printed once its set of frames is complete, and only then is the next one
// asked for.
class CellsJob : public CountedJob {
public:
    using CountedJob::CountedJob;
    bool pollsDevice() const override { return true; }
    void start() override {
        withCount([this](int n) {
            if (options_.all) {
                for (int bic = 1; bic <= n; ++bic)
                    boards_.push_back(bic);
            } else {
                // 0 stands for no board given, and the first one is read.
                const int bic = options_.bic ? options_.bic : 1;
                // A fact of the device, as a refusal is.
                if (bic > n) {
                    note(QStringLiteral("BIC %1 is not installed (%2 installed)").arg(bic).arg(n));
                    finish(kFailed);
                    return;
                }
                boards_ = {bic};
            }
            begin();
        });
    }

private:
    void begin() {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] {
            // A retry asks for the whole board again. The tries are counted per board, and running
            // out of them on one board ends the job.
            if (++tries_ <= options_.retries) {
                ask();
                return;
            }
            note(QStringLiteral("BIC %1: no complete cell information").arg(boards_[next_]));
            finish(kLink);
        });
        connect(&device_->telemetry(), &session::Telemetry::cellFrameArrived, this,
                [this](const session::CellFrameSample &s) {
                    // Frames of other boards and late ones after the end are passed over. The
                    // range test must come before boards_[next_] is read.
                    if (isFinished() || next_ >= boards_.size() || s.value.bic != boards_[next_])
                        return;
                    const session::BicCells *c = device_->telemetry().bic(s.value.bic);
                    // A board's data comes in several frames that telemetry gathers. Nothing is
                    // shown until the summary and every group are in; until then the timer runs
                    // on, so a part of the answer does not extend the deadline.
                    if (!c || !c->summarySeen ||
                        !std::all_of(c->groupSeen.begin(), c->groupSeen.end(), [](bool b) { return b; }))
                        return;
                    timer_->stop();
                    show(*c);
                    if (++next_ < boards_.size()) {
                        tries_ = 0;
                        // Goes through the event loop so that the next request is sent after this
                        // signal handler has returned, not from inside it.
                        QTimer::singleShot(0, this, &CellsJob::ask);
                    } else {
                        // The JSON is one array and can only be written once the last board is in.
                        // CSV and text have gone out board by board.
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
        // The counts come from the device. Capping them at the array sizes keeps the loops below
        // inside the arrays, while the printed counts stay as reported.
        const int cells = std::min<int>(c.cellCount, core::kCellsPerBic);
        const int sensors = std::min<int>(c.sensorCount, core::kSensorsPerBic);
        if (options_.json) {
            QJsonArray v, t;
            for (int i = 0; i < cells; ++i)
                v.append(c.voltages[static_cast<std::size_t>(i)]);
            for (int i = 0; i < sensors; ++i)
                t.append(c.temperatures[static_cast<std::size_t>(i)]);
            // The balance value is written as four upper-case hex digits, padded with zeros: 26
            // becomes "001A".
            json_.append(QJsonObject{{QStringLiteral("bic"), c.bic},
                                     {QStringLiteral("cells"), c.cellCount},
                                     {QStringLiteral("sensors"), c.sensorCount},
                                     {QStringLiteral("voltages_mv"), v},
                                     {QStringLiteral("temperatures"), t},
                                     {QStringLiteral("balance"),
                                      QStringLiteral("%1").arg(c.balance, 4, 16, QLatin1Char('0')).toUpper()},
                                     {QStringLiteral("board_temperature"), boardTemperatureOf(c)}});
            return;
        }
        if (options_.csv) {
            // Channels are numbered from 1 in the output and from 0 in the arrays.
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
                .arg(boardTemperatureOf(c)));
        out(QStringLiteral("  cells (mV): ") + v.join(u' '));
        out(QStringLiteral("  temperatures: ") + t.join(u' '));
    }
    std::vector<int> boards_;
    // Index into boards_ of the board being read, not a BIC number.
    std::size_t next_ = 0;
    int tries_ = 0;
    QTimer *timer_ = nullptr;
    QJsonArray json_;
};

// The three commands share this check; on a refusal the reason is in why and the maker returns
// null.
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
