/*
 * Drives a sampler for the analysis jobs built on it, passing its readings to their virtual
 * handlers and ending once by completion, cancel, deadline or link failure.
 */
#include "session/analysis_job.h"

#include <algorithm>
#include <cmath>

namespace session {

AnalysisJob::AnalysisJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options)), sampler_(link, telemetry, options_.sampler, this) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { end(AnalysisEnd::OutOfTime); });
    // The lambda puts off the virtual call until the sampler asks, when the derived class exists.
    sampler_.setChooser([this] { return chooseBoard(); });
    connect(&sampler_, &PackSampler::currentRead, this,
            [this](double s, double amps) { current(s * options_.timeScale, amps); });
    connect(&sampler_, &PackSampler::cellsRead, this,
            [this](double s, int bic, const std::vector<int> &mv, std::uint16_t balance) {
                if (watched(bic))
                    cells(s * options_.timeScale, bic, mv, balance);
            });
    connect(&sampler_, &PackSampler::failed, this,
            [this](const QString &why) { end(AnalysisEnd::LinkFailed, why); });
}

bool AnalysisJob::watched(int bic) const {
    return std::find(options_.boards.begin(), options_.boards.end(), bic) != options_.boards.end();
}

void AnalysisJob::start() {
    // A duration of 0 or less sets no deadline.
    if (options_.durationSeconds > 0)
        deadline_.start(static_cast<int>(std::lround(options_.durationSeconds * 1000)));
    sampler_.start();
}

void AnalysisJob::cancel() {
    end(AnalysisEnd::Cancelled);
}

void AnalysisJob::end(AnalysisEnd how, const QString &reason) {
    // A stopped sampler means the job has ended, so a repeated end is ignored; a link failure is
    // still reported.
    if (!sampler_.running() && how != AnalysisEnd::LinkFailed)
        return;
    sampler_.stop();
    deadline_.stop();
    emit finished(how, reason);
}

} // namespace session
