// Balancing and self-discharge as a job: every board read in turn at a slow
// pace while the pack rests, for as long as the job is given.
#pragma once

#include "core/analysis_balance.h"
#include "session/analysis_job.h"

namespace session {

class BalanceJob : public AnalysisJob {
    Q_OBJECT
public:
    // restAmps: readings count while the pack current is at most this.
    BalanceJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job, core::BalanceOptions options,
               double restAmps = 1, QObject *parent = nullptr);
    const core::BalanceDrift &drift() const { return drift_; }
    int readings() const { return readings_; }

protected:
    void current(double seconds, double amps) override;
    void cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance) override;
    int chooseBoard() override;

private:
    core::BalanceDrift drift_;
    double restAmps_;
    bool atRest_ = false;
    std::size_t turn_ = 0;
    int readings_ = 0;
};

} // namespace session
