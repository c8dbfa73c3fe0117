// report: the commissioning report of the session room, over the link.
#include "cli.h"

#include "session/event_store.h"
#include "session/report_job.h"

#include <QJsonDocument>

namespace cli {

namespace {

// Builds and runs the report command: makeReport checks the command line and loads the golden
// profile and the optional limits, and the command object then drives a session::ReportJob with
// them. Misuse of the options gives a null pointer with *why set, while problems inside the files
// travel in problems_ until preflight prints them and ends with kFailed. Once started, the job's
// finished signal leads to done, which saves the HTML file, records an event, prints the verdict
// or the JSON and picks the exit code.
class ReportCommand : public Job {
public:
    ReportCommand(const Options &options, session::ReportOptions r, QString out, QStringList problems)
        : Job(options), report_(std::move(r)), out_(std::move(out)), problems_(std::move(problems)) {}

    // A golden profile or limits file with problems ends the command before the link opens.
    int preflight() override {
        for (const QString &p : problems_)
            note(QStringLiteral("bms-cli report: ") + p);
        return problems_.isEmpty() ? kDone : kFailed;
    }

    void start() override {
        job_ = new session::ReportJob(*link_, *device_, report_, this);
        connect(job_, &session::ReportJob::progress, this,
                [](int done, int total) { progress(done, total); });
        connect(job_, &session::ReportJob::finished, this,
                [this](session::ReportEnd end, const QString &) { done(end); });
        job_->start();
    }

    void linkLost(const QString &reason) override {
        // job_ is null until start has run, so a loss before that, or while the job is not
        // running, goes to the base class.
        if (job_ && job_->running())
            return; // the job sees the loss itself
        Job::linkLost(reason);
    }

private:
    void done(session::ReportEnd end) {
        endProgress();
        const session::ReportResult &r = job_->result();
        // A job that reached Complete without one answer counts as a link failure too. The report
        // is still written and printed then; only the exit code differs.
        const bool linkFailed = end != session::ReportEnd::Complete || job_->nothingAnswered();
        QString why;
        // The file comes first: if it cannot be saved, the command ends with kFailed before an
        // event is recorded or a result printed.
        if (!session::saveReportFile(out_, session::reportHtml(r), &why)) {
            note(QStringLiteral("bms-cli report: ") + why);
            finish(kFailed);
            return;
        }
        recordEvent(options_, session::reportEvent(r, out_));
        if (options_.json) {
            out(QString::fromUtf8(QJsonDocument(session::reportJson(r)).toJson(QJsonDocument::Indented))
                    .trimmed());
        } else {
            QStringList lines{r.verdict()};
            for (const session::ReportFailure &f : r.failures)
                lines << QStringLiteral("  %1: %2").arg(f.check, f.reason);
            out(lines.join(u'\n'));
        }
        // A link failure outranks the verdict, so even a passing result ends with kLink when the
        // job did not complete.
        finish(linkFailed ? kLink : r.passed() ? kDone : kFailed);
    }

    session::ReportOptions report_;
    QString out_;
    QStringList problems_;
    session::ReportJob *job_ = nullptr;
};

} // namespace

std::unique_ptr<Job> makeReport(const Options &o, QString *why) {
    const QString golden = o.commandValues.value(QStringLiteral("--golden"));
    const QString out = o.commandValues.value(QStringLiteral("--out"));
    if (!o.args.isEmpty()) {
        *why = QStringLiteral("unexpected %1").arg(o.args.first());
        return nullptr;
    }
    if (golden.isEmpty() || out.isEmpty()) {
        *why = QStringLiteral("report needs --golden FILE and --out REPORT.html");
        return nullptr;
    }
    session::ReportOptions r;
    r.goldenPath = golden;
    r.job = o.jobOptions();
    if (const auto a = o.commandValues.constFind(QStringLiteral("--analysis"));
        a != o.commandValues.constEnd()) {
        if (*a != QLatin1String("resistance")) {
            *why = QStringLiteral("--analysis %1: the report runs the resistance survey only").arg(*a);
            return nullptr;
        }
        r.resistance = true;
    }
    const session::ProfileLoad load = session::loadProfile(golden);
    QStringList problems;
    if (!load.ok)
        problems << QStringLiteral("%1: %2").arg(golden, load.english);
    // A problem with bic 0 gets no BIC prefix, and one with an empty key reads "(file)" in its
    // place.
    for (const session::ProfileProblem &p : load.problems)
        problems << QStringLiteral("%1: %2%3: %4")
                        .arg(golden, p.bic ? QStringLiteral("BIC %1 ").arg(p.bic) : QString(),
                             p.key.empty() ? QStringLiteral("(file)") : session::printableText(p.key),
                             p.english);
    r.golden = load.profile;
    if (const auto l = o.commandValues.constFind(QStringLiteral("--limits"));
        l != o.commandValues.constEnd()) {
        const session::LimitsLoad limits = session::loadLimits(*l);
        for (const QString &e : limits.errors)
            problems << QStringLiteral("%1: %2").arg(*l, e);
        r.limits = limits.limits;
    }
    // Has to follow the limits load, which replaces r.limits whole: a limits file asking for 5
    // sweeps still ends at 0 unless --sweep is given.
    if (!o.commandValues.contains(QStringLiteral("--sweep")))
        r.limits.sweeps = 0;
    return std::make_unique<ReportCommand>(o, std::move(r), out, problems);
}

} // namespace cli
