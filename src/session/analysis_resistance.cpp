#include "session/analysis_resistance.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace session {

ResistanceJob::ResistanceJob(comm::Link &link, Device &device, ResistanceJobOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options)), sampler_(link, device, options_.sampler, this),
      survey_(options_.survey) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { end(AnalysisEnd::OutOfTime, QString()); });
    sampler_.setChooser([this] { return chooseBoard(); });
    connect(&sampler_, &PackSampler::currentRead, this, [this](double s, double amps) {
        const int before = survey_.totalSteps();
        survey_.addCurrent(s, amps);
        if (survey_.totalSteps() != before)
            check();
    });
    connect(&sampler_, &PackSampler::cellsRead, this,
            [this](double s, int bic, const std::vector<int> &mv, std::uint16_t) {
                if (std::find(options_.boards.begin(), options_.boards.end(), bic) == options_.boards.end())
                    return;
                shown_[bic] = mv;
                survey_.addCells(s, bic, mv);
            });
    connect(&sampler_, &PackSampler::failed, this,
            [this](const QString &why) { end(AnalysisEnd::LinkFailed, why); });
}

void ResistanceJob::start() {
    turn_ = 0;
    if (options_.durationSeconds > 0)
        deadline_.start(static_cast<int>(std::lround(options_.durationSeconds * 1000)));
    sampler_.start();
}

void ResistanceJob::cancel() {
    end(AnalysisEnd::Cancelled, QString());
}

void ResistanceJob::end(AnalysisEnd how, const QString &reason) {
    if (!sampler_.running())
        return;
    sampler_.stop();
    deadline_.stop();
    emit finished(how, reason);
}

int ResistanceJob::chooseBoard() {
    std::vector<int> lacking;
    for (int bic : options_.boards)
        if (survey_.steps(bic) < options_.stepsWanted)
            lacking.push_back(bic);
    if (lacking.empty())
        return 0;
    // Each board's turn comes round every (current + cells) round trips times
    // the boards in the group: keep that under the round time.
    const double perBoard = 2 * std::max(sampler_.roundTripSeconds(), options_.sampler.spacingMs / 1000.0);
    const auto group = static_cast<std::size_t>(
        std::clamp(std::floor(options_.roundSeconds / perBoard), 1.0, static_cast<double>(lacking.size())));
    return lacking[turn_++ % group];
}

std::vector<std::pair<int, int>> ResistanceJob::expectedCells() const {
    std::vector<std::pair<int, int>> out;
    for (int bic : options_.boards) {
        const auto it = shown_.find(bic);
        if (it == shown_.end())
            continue;
        for (std::size_t i = 0; i < it->second.size(); ++i)
            if (it->second[i] > 0)
                out.emplace_back(bic, static_cast<int>(i) + 1);
    }
    return out;
}

bool ResistanceJob::everyCellEstimated() const {
    std::set<std::pair<int, int>> have;
    for (const core::CellResistance &c : survey_.cells())
        have.emplace(c.bic, c.cell);
    for (int bic : options_.boards)
        if (!shown_.count(bic))
            return false;
    const auto expected = expectedCells();
    return std::all_of(expected.begin(), expected.end(), [&](const auto &k) { return have.count(k) > 0; });
}

void ResistanceJob::check() {
    int done = 0;
    for (int bic : options_.boards)
        done += std::min(survey_.steps(bic), options_.stepsWanted);
    const int wanted = options_.stepsWanted * static_cast<int>(options_.boards.size());
    emit progress(done, wanted);
    if (done >= wanted)
        end(AnalysisEnd::Complete, QString());
}

} // namespace session
