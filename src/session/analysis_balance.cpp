/*
 * Feeds cell readings into a drift count, but only those that arrive while the latest current
 * reading says the pack is at rest.
 */
#include "session/analysis_balance.h"

#include <cmath>

namespace session {

BalanceJob::BalanceJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job,
                       core::BalanceOptions options, double restAmps, QObject *parent)
    : AnalysisJob(link, telemetry, std::move(job), parent), drift_(options), restAmps_(restAmps) {}

void BalanceJob::current(double, double amps) {
    // The limit is inclusive and ignores direction: with 1 A, -1.0 counts as rest and 1.2 does
    // not.
    atRest_ = std::abs(amps) <= restAmps_;
}

void BalanceJob::cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance) {
    // Under load a cell's voltage carries its resistance, not its charge.
    if (!atRest_)
        return;
    drift_.addBoard(seconds, bic, millivolts, balance);
    ++readings_;
}

int BalanceJob::chooseBoard() {
    // An empty list gives 0 and avoids a modulo by zero.
    const std::vector<int> &all = boards();
    return all.empty() ? 0 : all[turn_++ % all.size()];
}

} // namespace session
