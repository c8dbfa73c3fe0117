// analyse: the pack analyses of the session room, measured over the link.
#include "cli.h"

#include "session/analysis_balance.h"
#include "session/analysis_capacity.h"
#include "session/analysis_report.h"
#include "session/analysis_resistance.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace cli {

namespace {

// Runs one of three pack analyses, resistance, capacity or balance, and prints the result as a
// table or as JSON. makeAnalyse checks the options and builds AnalyseJob, which settles on the
// boards to read and starts a session job on the link, or for balance works a recorded file
// through without a link. The session job's end and a lost link both lead to report(), which
// prints what was gathered so far and finishes with the exit status. The typed job pointer set in
// begin() decides which table that is.
QString indented(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed();
}

enum class Kind { Resistance, Capacity, Balance };

// The options analyse reads itself, checked before any link opens.
struct AnalyseOptions {
    Kind kind = Kind::Resistance;
    double stepMin = 20;
    double duration = 0; // s; 0: until done
    // A larger scale shortens the pause between balance requests, see begin().
    double timeScale = 1;
    double balanceMa = 50;
    // Read by balanceOptions() alone: the capacity analysis measures its own figure and does not
    // use this one.
    double capacityAh = 100;
    core::Chemistry chemistry = core::Chemistry::Lfp;
    QString from;
};

bool number(const Options &o, const char *name, double low, double high, double *value, QString *why) {
    const auto it = o.commandValues.constFind(QLatin1String(name));
    if (it == o.commandValues.constEnd())
        return true;
    bool ok = false;
    const double v = it->toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high) {
        *why = QStringLiteral("%1 %2: expected a number from %3 to %4")
                   .arg(QLatin1String(name), *it)
                   .arg(low)
                   .arg(high);
        return false;
    }
    *value = v;
    return true;
}

class AnalyseJob : public Job {
public:
    AnalyseJob(const Options &options, AnalyseOptions a) : Job(options), a_(std::move(a)) {}

    // makeAnalyse lets --from through for balance alone, so a job of another kind always needs the
    // link.
    bool offline() const override { return !a_.from.isEmpty(); }

    // Three ways to the board list: the one board of --bic, the count telemetry already holds, or
    // a count asked for here. The last returns before anything is measured; begin() then follows
    // from the asker's done signal.
    void start() override {
        if (offline()) {
            fromRecording();
            return;
        }
        if (options_.bic) {
            begin({options_.bic});
            return;
        }
        // Every installed board. The ordinary poll stays off: the analysis
        // keeps one request at a time on the line itself.
        if (const std::optional<int> n = device_->telemetry().installedBicCount()) {
            beginAll(*n);
            return;
        }
        session::Parameter *count = device_->bmc("bic.installed_count");
        auto *asker = new ParameterAsker(options_, {{count, QStringLiteral("BIC count")}}, this);
        connect(asker, &ParameterAsker::done, this, [this, asker, count] {
            // Without a count there is no board list, so the job ends with the asker's status and
            // job_ stays null.
            if (asker->status() != kDone) {
                note(QStringLiteral("no reply to the BIC count"));
                finish(asker->status());
                return;
            }
            beginAll(static_cast<int>(count->value().number));
        });
        asker->start();
    }

    // With an analysis running, its partial result is still printed, under kLink. The handler in
    // begin() does nothing for a Cancelled end, so the report after cancel() is the one that
    // counts. While the BIC count is still being asked job_ is null and there is nothing to show.
    void linkLost(const QString &reason) override {
        note(QStringLiteral("link lost: ") + reason);
        if (job_) {
            job_->cancel();
            report(kLink);
        } else {
            finish(kLink);
        }
    }

private:
    // Boards are numbered from 1: a count of 3 gives 1, 2, 3. A count of 0 gives an empty list.
    void beginAll(int count) {
        std::vector<int> boards;
        for (int bic = 1; bic <= count; ++bic)
            boards.push_back(bic);
        begin(boards);
    }

    // Sets what the three kinds share, then creates the one asked for. The object is kept twice,
    // as job_ for control and under its own type for the report, and as a child of this job it is
    // deleted with it.
    void begin(std::vector<int> boards) {
        session::AnalysisJobOptions o;
        o.boards = std::move(boards);
        o.durationSeconds = a_.duration;
        o.timeScale = a_.timeScale;
        o.sampler.timeoutMs = options_.timeoutMs;
        // Three failures are allowed on top of --retries: the default of 0 gives 3, --retries 2
        // gives 5.
        o.sampler.failAfter = options_.retries + 3;
        switch (a_.kind) {
        case Kind::Resistance: {
            session::ResistanceJobOptions r;
            r.survey.stepMinAmps = a_.stepMin;
            resistance_ = new session::ResistanceJob(*link_, device_->telemetry(), o, r, this);
            job_ = resistance_;
            break;
        }
        case Kind::Capacity: {
            core::CapacityOptions c;
            c.chemistry = a_.chemistry;
            capacity_ = new session::CapacityJob(*link_, device_->telemetry(), o, c, this);
            job_ = capacity_;
            break;
        }
        case Kind::Balance: {
            // Each board about once a second of the pack's clock, as fast as
            // the line goes when that runs faster: a balancer's share is
            // counted from these readings.
            const double boards = static_cast<double>(std::max<std::size_t>(1, o.boards.size()));
            // One board at scale 1 gives 500 ms, four boards 125 ms. Four boards at scale 100 work
            // out at 1.25, cut to 1 and raised to the floor of 10. Counting at least one board
            // keeps an empty list from dividing by zero.
            o.sampler.spacingMs = std::max(10, static_cast<int>(500 / (a_.timeScale * boards)));
            balance_ = new session::BalanceJob(*link_, device_->telemetry(), o, balanceOptions(), 1, this);
            job_ = balance_;
            break;
        }
        }
        connect(job_, &session::AnalysisJob::progress, this,
                [](int done, int total) { progress(done, total); });
        // Turns the way the analysis ended into the exit status. The progress line is closed first
        // so that the table does not run into it.
        connect(job_, &session::AnalysisJob::finished, this,
                [this](session::AnalysisEnd end, const QString &reason) {
                    endProgress();
                    switch (end) {
                    case session::AnalysisEnd::Complete:
                        // A resistance run that ended with a cell lacking an estimate still prints
                        // its table, but as kFailed.
                        report(complete() ? kDone : kFailed);
                        break;
                    case session::AnalysisEnd::OutOfTime:
                        // Balance reads until its time is up, so this is its normal end; it fails
                        // only if not one reading came in. For the other kinds the time was a
                        // limit, and reaching it means an unfinished result.
                        if (balance_) { // its duration is the plan
                            report(balance_->readings() > 0 ? kDone : kFailed);
                            break;
                        }
                        note(QStringLiteral("the duration ran out before the analysis was complete"));
                        report(kFailed);
                        break;
                    case session::AnalysisEnd::LinkFailed:
                        note(QStringLiteral("link failure: ") + reason);
                        report(kLink);
                        break;
                    case session::AnalysisEnd::Cancelled:
                        break;
                    }
                });
        // Started after both connects, so a signal sent from within start() is not missed.
        job_->start();
    }

    // Capacity and balance have no such test here and count as complete.
    bool complete() const { return !resistance_ || resistance_->everyCellEstimated(); }

    // The end of the analysis and the loss of the link can both arrive here. The first one prints
    // and sets the status; the guard keeps the second from printing the table again.
    void report(int status) {
        if (isFinished())
            return;
        if (resistance_)
            reportResistance();
        else if (capacity_)
            reportCapacity();
        else if (balance_)
            reportBalance(balance_->drift());
        finish(status);
    }

    // The field widths match the header line, so change them together. An outlier with factor 1.5
    // is flagged "high x1.50"; the flag of other cells stays blank.
    void reportResistance() {
        const core::ResistanceSurvey &s = resistance_->survey();
        if (options_.json) {
            out(indented(session::resistanceJson(s)));
            return;
        }
        const std::vector<core::CellResistance> cells = s.cells();
        QStringList lines{QStringLiteral("median %1 mOhm over %2 cells, %3 steps")
                              .arg(s.medianMohm(), 0, 'f', 3)
                              .arg(cells.size())
                              .arg(s.totalSteps()),
                          QStringLiteral("BIC  cell     mOhm    +/-  steps  flag")};
        for (const core::CellResistance &c : cells)
            lines << QStringLiteral("%1  %2  %3  %4  %5  %6")
                         .arg(c.bic, 3)
                         .arg(c.cell, 4)
                         .arg(c.resistanceMohm, 7, 'f', 3)
                         .arg(c.spreadMohm, 5, 'f', 3)
                         .arg(c.steps, 5)
                         .arg(c.outlier ? QStringLiteral("high x%1").arg(c.factor, 0, 'f', 2) : QString());
        out(lines.join(u'\n'));
    }

    // The counted charge can be negative, so the heading shows its size: -12.5 becomes "12.50 Ah".
    // In the last line cell 7 of BIC 2 at 93.4 Ah reads "2:7 (93.40 Ah)".
    void reportCapacity() {
        const core::CapacityCount &count = capacity_->count();
        if (options_.json) {
            out(indented(session::capacityJson(count)));
            return;
        }
        const std::vector<core::CellCapacity> cells = count.cells();
        QStringList lines{QStringLiteral("%1 cells over %2 Ah counted")
                              .arg(cells.size())
                              .arg(std::abs(count.chargeAh()), 0, 'f', 2),
                          QStringLiteral("BIC  cell       Ah  confidence")};
        for (const core::CellCapacity &c : cells)
            lines << QStringLiteral("%1  %2  %3  %4")
                         .arg(c.bic, 3)
                         .arg(c.cell, 4)
                         .arg(c.capacityAh, 7, 'f', 2)
                         .arg(c.confidence, 10, 'f', 2);
        QStringList weak;
        for (const core::CellCapacity &c : count.weakest(5))
            weak << QStringLiteral("%1:%2 (%3 Ah)").arg(c.bic).arg(c.cell).arg(c.capacityAh, 0, 'f', 2);
        lines << QStringLiteral("weakest: ") + weak.join(QStringLiteral(", "));
        out(lines.join(u'\n'));
    }

    // Used for the live job and for a recording alike, so both are worked out from the same
    // chemistry, capacity and balance current.
    core::BalanceOptions balanceOptions() const {
        core::BalanceOptions b;
        b.chemistry = a_.chemistry;
        b.capacityAh = a_.capacityAh;
        b.balanceMa = a_.balanceMa;
        return b;
    }

    // Reads the whole file into memory and finishes within start(); link_ and device_ are not
    // touched.
    void fromRecording() {
        QFile file(a_.from);
        if (!file.open(QIODevice::ReadOnly)) {
            note(QStringLiteral("cannot read %1: %2").arg(a_.from, file.errorString()));
            finish(kFailed);
            return;
        }
        core::BalanceDrift drift(balanceOptions());
        std::string why;
        if (!drift.addRecording(file.readAll().toStdString(), &why)) {
            note(QStringLiteral("%1: %2").arg(a_.from, QString::fromStdString(why)));
            finish(kFailed);
            return;
        }
        reportBalance(drift);
        // Readings that span no time show no drift: the table is printed all the same, but the
        // status is kFailed.
        finish(drift.spanSeconds() > 0 ? kDone : kFailed);
    }

    void reportBalance(const core::BalanceDrift &drift) {
        if (options_.json) {
            out(indented(session::balanceJson(drift)));
            return;
        }
        // The table is filled from the same JSON that --json prints, so the two cannot disagree on
        // a leak or a flag. A key renamed in balanceJson has to be renamed here too. A span of
        // 129600 s shows as 1.50 days, a balancing share of 0.125 as 12.5 %.
        const QJsonObject j = session::balanceJson(drift);
        QStringList lines{QStringLiteral("%1 cells over %2 days; a leak below %3 mA is within 1 mV")
                              .arg(j.value(QStringLiteral("cells")).toArray().size())
                              .arg(drift.spanSeconds() / 86400, 0, 'f', 2)
                              .arg(j.value(QStringLiteral("resolution_ma")).toDouble(), 0, 'f', 2),
                          QStringLiteral("BIC  cell   leak mA  balancing  flag")};
        for (const QJsonValue &v : j.value(QStringLiteral("cells")).toArray()) {
            const QJsonObject c = v.toObject();
            // A null leak means no figure for this cell; it shows as "-", since 0.00 would read as
            // a measured zero.
            const QJsonValue leak = c.value(QStringLiteral("leak_ma"));
            lines << QStringLiteral("%1  %2  %3  %4  %5")
                         .arg(c.value(QStringLiteral("bic")).toInt(), 3)
                         .arg(c.value(QStringLiteral("cell")).toInt(), 4)
                         .arg(leak.isNull() ? QStringLiteral("-") : QString::number(leak.toDouble(), 'f', 2),
                              8)
                         .arg(QStringLiteral("%1 %").arg(
                                  100 * c.value(QStringLiteral("balancing_share")).toDouble(), 0, 'f', 1),
                              9)
                         .arg(c.value(QStringLiteral("flag")).toString());
        }
        out(lines.join(u'\n'));
    }

    AnalyseOptions a_;
    // Null until begin() has created the analysis, which is how linkLost tells the two phases
    // apart. One of the three pointers below then refers to the same object.
    session::AnalysisJob *job_ = nullptr;
    session::ResistanceJob *resistance_ = nullptr;
    session::CapacityJob *capacity_ = nullptr;
    session::BalanceJob *balance_ = nullptr;
};

} // namespace

// Returns null with the reason in *why when the call is wrong. Any number of arguments other than
// one leaves kind empty and so ends in the same message as an unknown name.
std::unique_ptr<Job> makeAnalyse(const Options &o, QString *why) {
    AnalyseOptions a;
    const QString kind = o.args.size() == 1 ? o.args[0] : QString();
    if (kind == QStringLiteral("resistance"))
        a.kind = Kind::Resistance;
    else if (kind == QStringLiteral("capacity"))
        a.kind = Kind::Capacity;
    else if (kind == QStringLiteral("balance"))
        a.kind = Kind::Balance;
    else {
        *why = QStringLiteral("analyse takes one of resistance, capacity, balance");
        return nullptr;
    }
    if (const auto it = o.commandValues.constFind(QStringLiteral("--chemistry"));
        it != o.commandValues.constEnd()) {
        const auto c = core::chemistryNamed(it->toStdString());
        if (!c) {
            *why = QStringLiteral("--chemistry %1: expected lfp or nmc").arg(*it);
            return nullptr;
        }
        a.chemistry = *c;
    }
    a.from = o.commandValues.value(QStringLiteral("--from"));
    // The chain stops at the first bad option, so *why names that one. A given duration is at
    // least 1, which leaves 0 to mean that --duration was absent.
    if (!number(o, "--step-min", 0.1, 10000, &a.stepMin, why) ||
        !number(o, "--duration", 1, 1e7, &a.duration, why) ||
        !number(o, "--time-scale", 0.001, 1e6, &a.timeScale, why) ||
        !number(o, "--balance-ma", 0, 10000, &a.balanceMa, why) ||
        !number(o, "--capacity", 0.001, 1e6, &a.capacityAh, why))
        return nullptr;
    if (!a.from.isEmpty() && a.kind != Kind::Balance) {
        *why = QStringLiteral("--from belongs with analyse balance");
        return nullptr;
    }
    // Relies on that 0: a live balance run has no other end than its duration, while a recording
    // brings its own span.
    if (a.kind == Kind::Balance && a.from.isEmpty() && a.duration <= 0) {
        *why =
            QStringLiteral("analyse balance reads for --duration S (or from a recording, --from CELLS.csv)");
        return nullptr;
    }
    // The job copies a but keeps a reference to o, so the options must outlive it.
    return std::make_unique<AnalyseJob>(o, a);
}

} // namespace cli
