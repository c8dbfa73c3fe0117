// What the pack analyses share as jobs on a device: the sampler, the boards,
// a time limit and one end. Each analysis says which board to read next and
// takes the readings.
#pragma once

#include "session/analysis_sampler.h"

#include <QObject>
#include <QTimer>
#include <vector>

namespace comm {
class Link;
}

namespace session {

enum class AnalysisEnd { Complete, OutOfTime, LinkFailed, Cancelled };

struct AnalysisJobOptions {
    std::vector<int> boards;    // the BICs to read
    double durationSeconds = 0; // 0: until done
    // Seconds of the pack's clock per second read here: a simulator running
    // faster than real time (1 on a real pack).
    double timeScale = 1;
    SamplerOptions sampler;
};

class AnalysisJob : public QObject {
    Q_OBJECT
public:
    AnalysisJob(comm::Link &link, Telemetry &telemetry, AnalysisJobOptions options,
                QObject *parent = nullptr);
    void start();
    void cancel();
    bool running() const { return sampler_.running(); }
    const std::vector<int> &boards() const { return options_.boards; }

signals:
    void progress(int done, int total);
    void finished(session::AnalysisEnd end, const QString &reason);

protected:
    // Seconds on the pack's clock.
    virtual void current(double seconds, double amps) = 0;
    virtual void cells(double seconds, int bic, const std::vector<int> &millivolts,
                       std::uint16_t balance) = 0;
    // 0: the current only this turn.
    virtual int chooseBoard() = 0;
    void end(AnalysisEnd how, const QString &reason = {});
    double roundTripSeconds() const { return sampler_.roundTripSeconds(); }
    const AnalysisJobOptions &jobOptions() const { return options_; }
    bool watched(int bic) const;

private:
    AnalysisJobOptions options_;
    PackSampler sampler_;
    QTimer deadline_;
};

} // namespace session
