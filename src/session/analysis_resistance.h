// The resistance survey as a job on a device: current and cells read in
// turn, the boards that still lack steps gone round as many at a time as the
// line's pace lets each be read close to a step, until every board has its
// steps or the time is up.
#pragma once

#include "core/analysis_resistance.h"
#include "session/analysis_sampler.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <vector>

namespace comm {
class Link;
}

namespace session {

class Device;

enum class AnalysisEnd { Complete, OutOfTime, LinkFailed, Cancelled };

struct ResistanceJobOptions {
    core::ResistanceOptions survey;
    std::vector<int> boards;    // the BICs to survey
    int stepsWanted = 3;        // per board
    double durationSeconds = 0; // 0: until done
    // A board is read at least this often while it is gone round: more
    // boards at a time on a fast line, one at a time on a slow one.
    double roundSeconds = 0.5;
    SamplerOptions sampler;
};

class ResistanceJob : public QObject {
    Q_OBJECT
public:
    ResistanceJob(comm::Link &link, Device &device, ResistanceJobOptions options, QObject *parent = nullptr);
    void start();
    void cancel();
    bool running() const { return sampler_.running(); }

    const core::ResistanceSurvey &survey() const { return survey_; }
    // Cells fitted and unmasked on the boards read so far, (bic, cell).
    std::vector<std::pair<int, int>> expectedCells() const;
    // Every expected cell of every board has an estimate.
    bool everyCellEstimated() const;

signals:
    void progress(int stepsDone, int stepsWanted);
    void finished(session::AnalysisEnd end, const QString &reason);

private:
    int chooseBoard();
    void check();
    void end(AnalysisEnd how, const QString &reason);

    ResistanceJobOptions options_;
    PackSampler sampler_;
    core::ResistanceSurvey survey_;
    QTimer deadline_;
    std::map<int, std::vector<int>> shown_; // last reading per board: which cells count
    std::size_t turn_ = 0;
};

} // namespace session
