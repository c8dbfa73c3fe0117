// Capacity per cell as a job: every board read in turn through a run, the
// boards of the cells furthest along read more often once the run nears its
// knee (where the cells separate), until each board is read at rest after
// the run.
#pragma once

#include "core/analysis_capacity.h"
#include "session/analysis_job.h"

namespace session {

class CapacityJob : public AnalysisJob {
    Q_OBJECT
public:
    CapacityJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job, core::CapacityOptions options,
                QObject *parent = nullptr);
    const core::CapacityCount &count() const { return count_; }

protected:
    void current(double seconds, double amps) override;
    void cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance) override;
    int chooseBoard() override;

private:
    core::CapacityCount count_;
    std::size_t turn_ = 0;
    std::size_t leadTurn_ = 0;
    bool leadNext_ = false;
};

} // namespace session
