/*
 * Counts capacity through a run and decides which board is read next. Current and cell readings
 * both go into the count, and the board choice is steered by what the count says of the run's
 * progress.
 */
#include "session/analysis_capacity.h"

#include <algorithm>

namespace session {

namespace {
constexpr std::size_t kLeading = 5;
}

CapacityJob::CapacityJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job,
                         core::CapacityOptions options, QObject *parent)
    : AnalysisJob(link, telemetry, std::move(job), parent), count_(options) {}

void CapacityJob::current(double seconds, double amps) {
    count_.addCurrent(seconds, amps);
    // Completion is tested on current readings, so the job ends at the first one after the last
    // board is done.
    if (!count_.runEnded())
        return;
    int done = 0;
    for (int bic : boards())
        done += count_.boardDone(bic) ? 1 : 0;
    emit progress(done, static_cast<int>(boards().size()));
    if (done == static_cast<int>(boards().size()))
        end(AnalysisEnd::Complete);
}

void CapacityJob::cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t) {
    count_.addCells(seconds, bic, millivolts);
}

int CapacityJob::chooseBoard() {
    const std::vector<int> &all = boards();
    if (all.empty())
        return 0;
    // Near the knee every other turn goes to a board of the leading cells.
    leadNext_ = !leadNext_;
    if (count_.nearEnd() && !count_.runEnded() && leadNext_) {
        // Several leading cells may share a board: cells on boards 2, 2, 3, 2, 5 give the turn
        // order 2, 3, 5.
        std::vector<int> lead;
        for (const auto &[bic, cell] : count_.leading(kLeading))
            if (std::find(lead.begin(), lead.end(), bic) == lead.end())
                lead.push_back(bic);
        if (!lead.empty())
            return lead[leadTurn_++ % lead.size()];
    }
    // After the run, only the boards not yet read at rest.
    for (std::size_t i = 0; i < all.size(); ++i) {
        // One full round at most: with boards 1, 2, 3 and only 2 outstanding, 2 is returned; with
        // none outstanding, 0.
        const int bic = all[turn_++ % all.size()];
        if (!count_.runEnded() || !count_.boardDone(bic))
            return bic;
    }
    return 0;
}

} // namespace session
