/*
 * Feeds the current and cell readings of the base job into a resistance survey and steers which
 * board is read next. Steps are counted as currents arrive, so progress and completion are judged
 * in current(), while cells() stores and passes on voltages. chooseBoard() goes by the same step
 * counts and drops a board once it has enough.
 */
#include "session/analysis_resistance.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace session {

ResistanceJob::ResistanceJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job,
                             ResistanceJobOptions options, QObject *parent)
    : AnalysisJob(link, telemetry, std::move(job), parent), options_(options), survey_(options_.survey) {}

void ResistanceJob::current(double seconds, double amps) {
    const int before = survey_.totalSteps();
    survey_.addCurrent(seconds, amps);
    if (survey_.totalSteps() == before)
        return;
    int done = 0;
    // Capped per board so that a surplus on one cannot stand in for another: with 3 wanted, boards
    // at 5 and 1 count as 3 + 1 = 4 of 6.
    for (int bic : boards())
        done += std::min(survey_.steps(bic), options_.stepsWanted);
    const int wanted = options_.stepsWanted * static_cast<int>(boards().size());
    emit progress(done, wanted);
    if (done >= wanted)
        end(AnalysisEnd::Complete);
}

void ResistanceJob::cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t) {
    shown_[bic] = millivolts;
    survey_.addCells(seconds, bic, millivolts);
}

int ResistanceJob::chooseBoard() {
    std::vector<int> lacking;
    for (int bic : boards())
        if (survey_.steps(bic) < options_.stepsWanted)
            lacking.push_back(bic);
    if (lacking.empty())
        return 0;
    // Each board's turn comes round every (current + cells) round trips times
    // the boards in the group: keep that under the round time.
    const double perBoard = 2 * std::max(roundTripSeconds(), jobOptions().sampler.spacingMs / 1000.0);
    // With 0.5 s per round and 0.06 s per round trip, perBoard is 0.12 and the group is 4 boards;
    // at 0.4 s the quotient falls below 1 and is raised to one board. The upper bound is at least
    // 1 because an empty list has returned above.
    const auto group = static_cast<std::size_t>(
        std::clamp(std::floor(options_.roundSeconds / perBoard), 1.0, static_cast<double>(lacking.size())));
    // The group is the front of the list, so when a board has its steps and leaves, the next one
    // moves in.
    return lacking[turn_++ % group];
}

std::vector<std::pair<int, int>> ResistanceJob::expectedCells() const {
    std::vector<std::pair<int, int>> out;
    for (const auto &[bic, mv] : shown_)
        for (std::size_t i = 0; i < mv.size(); ++i)
            if (mv[i] > 0)
                out.emplace_back(bic, static_cast<int>(i) + 1);
    return out;
}

bool ResistanceJob::everyCellEstimated() const {
    std::set<std::pair<int, int>> have;
    for (const core::CellResistance &c : survey_.cells())
        have.emplace(c.bic, c.cell);
    // A board not yet read adds nothing to expectedCells(), so without this test its cells would
    // go unnoticed.
    if (shown_.size() < boards().size())
        return false;
    const auto expected = expectedCells();
    return std::all_of(expected.begin(), expected.end(), [&](const auto &k) { return have.count(k) > 0; });
}

} // namespace session
