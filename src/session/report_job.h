// The commissioning report as a job on a device: the alarms, every
// parameter (several reads outstanding where replies can be told apart),
// sweeps over every installed board, the alarms again and, when asked, the
// resistance survey; then the checks. Timer-driven, with progress and
// cancel; the ordinary poll is paused while it runs. Shared by bms-cli and
// the window.
#pragma once

#include "session/profile_jobs.h"
#include "session/report.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

namespace comm {
class Link;
}

namespace session {

class Device;

enum class ReportEnd { Complete, LinkFailed, Cancelled };

struct ReportOptions {
    Profile golden;
    QString goldenPath;
    ReportLimits limits;
    JobOptions job; // time-out and retries per request; the window at least kReadWindow
    static constexpr int kReadWindow = 8;
    // Boards asked for their cells at once in a sweep (their frames name them).
    static constexpr int kSweepDepth = 2;
    // A board silent this long after its request (or its last frame) is skipped.
    int boardTimeoutMs = 1000;
    bool resistance = false;
    double resistanceSeconds = 600; // the survey's time limit
    double resistanceStepMinA = 20;
};

class ReportJob : public QObject {
    Q_OBJECT
public:
    ReportJob(comm::Link &link, Device &device, ReportOptions options, QObject *parent = nullptr);
    ~ReportJob() override;

    void start();
    void cancel();
    bool running() const;
    // Built when the job ends (also after a link failure: what was read).
    const ReportResult &result() const;
    // Nothing at all answered: the link, not the device, is at fault.
    bool nothingAnswered() const;

signals:
    void progress(int done, int total);
    void phaseChanged(const QString &english, const QString &chinese);
    void finished(session::ReportEnd end, const QString &reason);

private:
    void readRunningInformation(int next);
    void readProfile();
    void sweep();
    void askBoards();
    void cellReply(const std::string &id);
    void checkSilentBoard();
    void endSweep();
    void survey();
    void end(ReportEnd how, const QString &reason = {});
    void emitProgress();

    struct State;
    std::unique_ptr<State> d_;
};

} // namespace session
