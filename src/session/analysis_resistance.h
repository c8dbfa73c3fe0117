// The resistance survey as a job on a device: current and cells read in
// turn, the boards that still lack steps gone round as many at a time as the
// line's pace lets each be read close to a step, until every board has its
// steps or the time is up.
#pragma once

#include "core/analysis_resistance.h"
#include "session/analysis_job.h"

#include <map>
#include <vector>

namespace session {

struct ResistanceJobOptions {
    core::ResistanceOptions survey;
    int stepsWanted = 3; // per board
    // A board is read at least this often while it is gone round: more
    // boards at a time on a fast line, one at a time on a slow one.
    double roundSeconds = 0.5;
};

class ResistanceJob : public AnalysisJob {
    Q_OBJECT
public:
    ResistanceJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions job,
                  ResistanceJobOptions options, QObject *parent = nullptr);

    const core::ResistanceSurvey &survey() const { return survey_; }
    // Cells fitted and unmasked on the boards read so far, (bic, cell).
    std::vector<std::pair<int, int>> expectedCells() const;
    // Every expected cell of every board has an estimate.
    bool everyCellEstimated() const;

protected:
    void current(double seconds, double amps) override;
    void cells(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance) override;
    int chooseBoard() override;

private:
    ResistanceJobOptions options_;
    core::ResistanceSurvey survey_;
    std::map<int, std::vector<int>> shown_; // last reading per board: which cells count
    std::size_t turn_ = 0;
};

} // namespace session
