// analyse: the pack analyses of the session room, measured over the link.
#include "cli.h"

#include "session/analysis_resistance.h"
#include "session/device.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace cli {

namespace {

double rounded(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

QString indented(const QJsonObject &o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed();
}

// The options analyse reads itself, checked before any link opens.
struct AnalyseOptions {
    QString kind;
    double stepMin = 20;
    double duration = 0; // s; 0: until done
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

    void start() override {
        if (options_.bic) {
            begin({options_.bic});
            return;
        }
        // Every installed board: the poll asks for the count once a second.
        session::Telemetry &t = device_->telemetry();
        if (const std::optional<int> n = t.installedBicCount()) {
            beginAll(*n);
            return;
        }
        countBound_ = new QTimer(this);
        countBound_->setSingleShot(true);
        connect(countBound_, &QTimer::timeout, this, [this] {
            note(QStringLiteral("no reply to the BIC count"));
            finish(kLink);
        });
        countBound_->start(std::max(options_.timeoutMs, 1000) * (options_.retries + 1) + 1000);
        connect(&t, &session::Telemetry::installedBicCountChanged, this, [this](int n) {
            if (!countBound_->isActive())
                return;
            countBound_->stop();
            beginAll(n);
        });
    }

    void linkLost(const QString &reason) override {
        note(QStringLiteral("link lost: ") + reason);
        if (resistance_) {
            resistance_->cancel();
            report(kLink);
        } else {
            finish(kLink);
        }
    }

private:
    void beginAll(int count) {
        std::vector<int> boards;
        for (int bic = 1; bic <= count; ++bic)
            boards.push_back(bic);
        begin(boards);
    }

    void begin(std::vector<int> boards) {
        session::ResistanceJobOptions o;
        o.survey.stepMinAmps = a_.stepMin;
        o.boards = std::move(boards);
        o.durationSeconds = a_.duration;
        o.sampler.timeoutMs = options_.timeoutMs;
        o.sampler.failAfter = options_.retries + 3;
        resistance_ = new session::ResistanceJob(*link_, *device_, o, this);
        connect(resistance_, &session::ResistanceJob::progress, this,
                [](int done, int total) { progress(done, total); });
        connect(resistance_, &session::ResistanceJob::finished, this,
                [this](session::AnalysisEnd end, const QString &reason) {
                    endProgress();
                    switch (end) {
                    case session::AnalysisEnd::Complete:
                        report(resistance_->everyCellEstimated() ? kDone : kFailed);
                        break;
                    case session::AnalysisEnd::OutOfTime:
                        note(QStringLiteral("the duration ran out before every board had its steps"));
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
        resistance_->start();
    }

    void report(int status) {
        if (isFinished())
            return;
        const core::ResistanceSurvey &s = resistance_->survey();
        const std::vector<core::CellResistance> cells = s.cells();
        if (options_.json) {
            QJsonArray list;
            for (const core::CellResistance &c : cells)
                list.append(QJsonObject{{QStringLiteral("bic"), c.bic},
                                        {QStringLiteral("cell"), c.cell},
                                        {QStringLiteral("resistance_mohm"), rounded(c.resistanceMohm, 3)},
                                        {QStringLiteral("spread_mohm"), rounded(c.spreadMohm, 3)},
                                        {QStringLiteral("steps"), c.steps},
                                        {QStringLiteral("outlier"), c.outlier},
                                        {QStringLiteral("factor"), rounded(c.factor, 2)}});
            out(indented(QJsonObject{{QStringLiteral("median_mohm"), rounded(s.medianMohm(), 3)},
                                     {QStringLiteral("cells"), list}}));
        } else {
            QStringList lines{QStringLiteral("median %1 mOhm over %2 cells, %3 steps")
                                  .arg(s.medianMohm(), 0, 'f', 3)
                                  .arg(cells.size())
                                  .arg(s.totalSteps()),
                              QStringLiteral("BIC  cell  mOhm     +/-    steps  flag")};
            for (const core::CellResistance &c : cells)
                lines << QStringLiteral("%1  %2  %3  %4  %5  %6")
                             .arg(c.bic, 3)
                             .arg(c.cell, 4)
                             .arg(c.resistanceMohm, 7, 'f', 3)
                             .arg(c.spreadMohm, 5, 'f', 3)
                             .arg(c.steps, 5)
                             .arg(c.outlier ? QStringLiteral("high x%1").arg(c.factor, 0, 'f', 2)
                                            : QString());
            out(lines.join(u'\n'));
        }
        finish(status);
    }

    AnalyseOptions a_;
    QTimer *countBound_ = nullptr;
    session::ResistanceJob *resistance_ = nullptr;
};

} // namespace

std::unique_ptr<Job> makeAnalyse(const Options &o, QString *why) {
    AnalyseOptions a;
    if (o.args.size() != 1 || o.args[0] != QStringLiteral("resistance")) {
        *why = QStringLiteral("analyse takes one of resistance, capacity, balance");
        return nullptr;
    }
    a.kind = o.args[0];
    if (!number(o, "--step-min", 0.1, 10000, &a.stepMin, why) ||
        !number(o, "--duration", 1, 1e7, &a.duration, why))
        return nullptr;
    return std::make_unique<AnalyseJob>(o, a);
}

} // namespace cli
