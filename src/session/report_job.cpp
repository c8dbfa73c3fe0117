/*
 * Runs a commissioning check of one device over the link and leaves the outcome as a ReportResult.
 * The steps follow one another through signals and zero-delay timers: alarms, parameters, rounds
 * over the boards, alarms again, then the optional resistance survey. What each step gathers goes
 * into the shared State's input, which end() hands to buildReport. Every way a started run
 * finishes goes through end(), which also puts back the link's settings and emits finished. The
 * parameters must come before the sweep and the survey, since the board count is taken from them.
 */
#include "session/report_job.h"

#include "core/cell_decode.h"
#include "session/analysis_resistance.h"
#include "session/device.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

namespace session {

// Everything a run needs between callbacks. start() clears the gathered input, the mask sets and
// the counters; the result stays until the next end().
struct ReportJob::State {
    State(comm::Link &l, Device &k, ReportOptions o) : link(l), device(k), options(std::move(o)) {}
    comm::Link &link;
    Device &device;
    ReportOptions options;
    bool running = false;
    // The link's poll setting as start() found it, put back when the run ends.
    bool pollWas = true;
    bool sweepingWas = false; // another sweep (the pack map's) was on
    ReportInput input;
    ReportResult result;
    // Becomes null by itself once the reader is deleted, so end() can test it at any stage of the
    // run.
    QPointer<ProfileReader> reader;
    // The sweep's boards asked and not yet answered, oldest first.
    struct Asked {
        int bic = 0;
        std::uint8_t frames = 0; // bit k-1: frame k seen
        QElapsedTimer asked;
    };
    std::deque<Asked> outstanding;
    int nextBoard = 1;
    QElapsedTimer sinceFrame; // any board's last cell frame
    QElapsedTimer sweepClock; // since the round began
    QTimer boardTimer;
    QPointer<ResistanceJob> resistance;
    QTimer infoTimer;
    int infoTries = 0;
    int infoNext = 0; // what follows the running information: 1 the profile, 2 the survey or the end
    QMetaObject::Connection infoWatch, phase, frames, replies;
    // Boards whose summaries have announced each kind of mask during this run. Without an entry
    // the mask is left unset in the report, even though telemetry holds a value for it.
    std::set<int> voltageMaskSeen, temperatureMaskSeen;
    int readDone = 0, readTotal = 0, boardsDone = 0;
    bool anyAnswer = false;
};

ReportJob::ReportJob(comm::Link &link, Device &device, ReportOptions options, QObject *parent)
    : QObject(parent), d_(std::make_unique<State>(link, device, std::move(options))) {
    d_->infoTimer.setSingleShot(true);
    d_->infoTimer.setTimerType(Qt::PreciseTimer);
    connect(&d_->infoTimer, &QTimer::timeout, this, [this] {
        State &s = *d_;
        // The first request counts as a try, so retries = 2 gives three requests: the time-outs at
        // tries 1 and 2 send again, the one at try 3 moves on.
        if (s.infoTries <= s.options.job.retries) {
            readRunningInformation(s.infoNext);
            return;
        }
        // The alarms stay unknown: a failure of their own, the run goes on.
        disconnect(s.infoWatch);
        s.infoNext == 1 ? readProfile() : survey();
    });
    // A silent board is noticed at the first 50 ms tick after its time-out.
    d_->boardTimer.setInterval(50);
    connect(&d_->boardTimer, &QTimer::timeout, this, [this] { checkSilentBoard(); });
}

// Restores the poll only while a run is on: after end() it is already back, and its setting may
// have been changed since. No result is built and no signal is sent.
ReportJob::~ReportJob() {
    if (d_->running)
        d_->link.setPollsDevice(d_->pollWas);
}

bool ReportJob::running() const {
    return d_->running;
}
// The last ended run's result. start() leaves it alone, so during a new run it is still the
// previous one; before the first end it is empty.
const ReportResult &ReportJob::result() const {
    return d_->result;
}
// Becomes false with an alarm reading, an answered parameter row, a firmware text in the profile
// or a board that sent all its frames. A board that sent only some of them does not count.
bool ReportJob::nothingAnswered() const {
    return !d_->anyAnswer;
}

void ReportJob::start() {
    if (d_->running)
        return;
    State &s = *d_;
    s.input = ReportInput{};
    s.input.golden = s.options.golden;
    s.input.goldenPath = s.options.goldenPath;
    s.input.limits = s.options.limits;
    s.input.tool = QCoreApplication::applicationVersion();
    s.input.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    s.voltageMaskSeen.clear();
    s.temperatureMaskSeen.clear();
    s.readDone = s.readTotal = s.boardsDone = 0;
    s.anyAnswer = false;
    // Set before the link is checked, because end() does nothing unless a run is on. A link that
    // is down thus still yields a result and a finished signal.
    s.running = true;
    if (!s.link.isLinkRunning()) {
        end(ReportEnd::LinkFailed, QStringLiteral("the link is not running"));
        return;
    }
    // The report's own requests fill the line; the poll would only slow them.
    s.pollWas = s.link.pollsDevice();
    s.link.setPollsDevice(false);
    s.phase =
        connect(&s.link, &comm::Link::phaseChanged, this, [this](comm::LinkPhase p, const QString &why) {
            if (p != comm::LinkPhase::Running)
                end(ReportEnd::LinkFailed, why.isEmpty() ? QStringLiteral("the link ended") : why);
        });
    s.infoTries = 0;
    readRunningInformation(1);
}

// Parameter reads and board visits share one scale: 200 reads, 2 rounds and 10 boards make a total
// of 220. Silent boards count as done too, so the sweep reaches its end. The total is at least 1,
// and a negative board count is taken as none.
void ReportJob::emitProgress() {
    const State &s = *d_;
    const int sweeps = s.options.limits.sweeps;
    const int bics = std::max(s.input.device.bics, 0);
    emit progress(s.readDone + s.boardsDone, std::max(1, s.readTotal + sweeps * bics));
}

// Asks for the alarms and waits for telemetry to report them; next says which step follows,
// whether the answer comes or the tries run out. It runs before the parameters and after the
// sweep, so alarms from both moments are merged.
void ReportJob::readRunningInformation(int next) {
    State &s = *d_;
    if (!s.running)
        return;
    // The count restarts only when the purpose changes. A retry passes the same next and keeps
    // counting, otherwise it would never give up.
    if (s.infoNext != next)
        s.infoTries = 0;
    s.infoNext = next;
    ++s.infoTries;
    emit phaseChanged(QStringLiteral("Reading the alarms"), QStringLiteral("读取报警"));
    // A retry would otherwise leave the earlier watch connected, and one answer would be handled
    // twice.
    disconnect(s.infoWatch);
    s.infoWatch =
        connect(&s.device.telemetry(), &Telemetry::alarmsChanged, this, [this](const AlarmsSample &a) {
            State &st = *d_;
            // One answer is enough: later alarm updates must not start the next step a second
            // time.
            disconnect(st.infoWatch);
            st.infoTimer.stop();
            st.anyAnswer = true;
            // A bit on at any read counts: an alarm that comes and goes is still one.
            for (auto [bits, now] : {std::pair{&st.input.faults, &a.value.faults},
                                     std::pair{&st.input.warnings, &a.value.warnings}}) {
                if (!*bits)
                    *bits = *now;
                else
                    for (std::size_t i = 0; i < now->size(); ++i)
                        (**bits)[i] = (**bits)[i] || (*now)[i];
            }
            // The pack current is noted with each alarm answer, for the limit that decides whether
            // the pack was at rest.
            if (const auto &p = st.device.telemetry().pack())
                st.input.currents.push_back(p->value.current);
            // From the event loop: the set's other replies may still be in the caller.
            QTimer::singleShot(0, this, [this] { d_->infoNext == 1 ? readProfile() : survey(); });
        });
    s.link.transmitLine("T," + s.link.bmcField() + ",5,\r\n");
    s.infoTimer.start(std::max(1, s.options.job.timeoutMs));
}

void ReportJob::readProfile() {
    State &s = *d_;
    if (!s.running)
        return;
    emit phaseChanged(QStringLiteral("Reading the parameters"), QStringLiteral("读取参数"));
    JobOptions o = s.options.job;
    // The caller's window is used only if it is larger than the report's own.
    o.window = std::max(o.window, ReportOptions::kReadWindow);
    o.withCalibration = false;
    s.reader = new ProfileReader(s.link, s.device, o, this);
    connect(s.reader, &ProfileReader::progress, this, [this](int done, int total) {
        d_->readDone = done;
        d_->readTotal = total;
        emitProgress();
    });
    connect(s.reader, &ProfileReader::rowRead, this, [this](const ProfileRow &, bool answered) {
        if (answered)
            d_->anyAnswer = true;
    });
    connect(s.reader, &ProfileReader::finished, this, [this](bool complete) {
        State &st = *d_;
        if (!st.running)
            return;
        // Stored before completeness is checked, so a partial profile still reaches the report
        // when the run ends here.
        st.input.device = st.reader->profile();
        st.input.deviceComplete = complete;
        if (!st.input.device.firmware.isEmpty())
            st.anyAnswer = true;
        st.reader->deleteLater();
        if (!complete) {
            end(ReportEnd::LinkFailed, QStringLiteral("the parameters were not all read"));
            return;
        }
        QTimer::singleShot(0, this, [this] { sweep(); });
    });
    s.reader->start();
}

// Starts the rounds over the boards. From here cellReply() and checkSilentBoard() drive the sweep,
// each calling askBoards() when a board is done or given up.
void ReportJob::sweep() {
    State &s = *d_;
    if (!s.running)
        return;
    const int bics = s.input.device.bics;
    // With no rounds or no boards there is nothing to sweep; the list of sweeps stays empty and
    // the run goes on.
    if (s.options.limits.sweeps < 1 || bics < 1) {
        readRunningInformation(2);
        return;
    }
    emit phaseChanged(QStringLiteral("Sweeping the boards"), QStringLiteral("巡检采集板"));
    // The first round exists from the start, since cellReply() writes into the last one.
    s.input.sweeps.assign(1, Sweep{});
    // Every board's cell frames reach telemetry while this runs; the poll
    // leaves the cells alone meanwhile.
    s.sweepingWas = s.link.sweepingCells();
    s.link.setSweepingCells(true);
    s.nextBoard = 1;
    s.outstanding.clear();
    s.sinceFrame.start();
    s.sweepClock.start();
    // Which masks each board's summaries announced (each summary renews one).
    s.frames =
        connect(&s.device.telemetry(), &Telemetry::cellFrameArrived, this, [this](const CellFrameSample &f) {
            if (f.value.summary)
                (f.value.summary->maskWord & 0x8000 ? d_->voltageMaskSeen : d_->temperatureMaskSeen)
                    .insert(f.value.bic);
        });
    s.replies =
        connect(&s.link, &comm::Link::canReplyReceived, this,
                [this](const std::string &id, const std::string &, const std::string &) { cellReply(id); });
    s.boardTimer.start();
    askBoards();
}

// The next boards' requests go out while the one before still answers: its
// frames name their board, and the line back never waits for a request.
void ReportJob::askBoards() {
    State &s = *d_;
    while (s.running && static_cast<int>(s.outstanding.size()) < ReportOptions::kSweepDepth &&
           s.nextBoard <= s.input.device.bics) {
        // Queued before the request goes out, so that a reply always finds its entry.
        s.outstanding.push_back({s.nextBoard, 0, {}});
        s.outstanding.back().asked.start();
        s.link.requestCellInfo(s.nextBoard++);
    }
    // A round ends only when every board asked has answered or been dropped, so no two rounds
    // overlap.
    if (!s.outstanding.empty())
        return;
    if (static_cast<int>(s.input.sweeps.size()) < s.options.limits.sweeps) {
        // The next round waits for the interval: temperatures need time to move.
        const auto next = [this] {
            State &st = *d_;
            // The run may have ended during the wait; endSweep() stops this timer, which marks the
            // pending round as void.
            if (!st.running || !st.boardTimer.isActive())
                return;
            st.input.sweeps.emplace_back();
            st.nextBoard = 1;
            st.sweepClock.start();
            askBoards();
        };
        // The interval counts from the round's start: 2.5 s with 1800 ms already used leaves 700
        // ms to wait. A round that took longer is followed at once.
        const qint64 wait = std::llround(s.options.limits.sweepIntervalS * 1000) - s.sweepClock.elapsed();
        if (wait > 0)
            QTimer::singleShot(static_cast<int>(wait), this, next);
        else
            next();
        return;
    }
    endSweep();
    QTimer::singleShot(0, this, [this] { readRunningInformation(2); });
}

void ReportJob::endSweep() {
    State &s = *d_;
    s.boardTimer.stop();
    disconnect(s.frames);
    disconnect(s.replies);
    s.outstanding.clear();
    // Another user's sweep stays on if it was on before.
    s.link.setSweepingCells(s.sweepingWas);
}

// Collects a board's frames until all seven are in, then copies its values from telemetry into the
// current round. Frames of boards not in the queue, such as one already dropped as silent, are
// ignored.
void ReportJob::cellReply(const std::string &id) {
    State &s = *d_;
    const int k = core::cellFrameNumber(id);
    if (k == 0)
        return;
    const int bic = core::cellFrameBic(id);
    const auto it = std::find_if(s.outstanding.begin(), s.outstanding.end(),
                                 [bic](const State::Asked &a) { return a.bic == bic; });
    if (it == s.outstanding.end())
        return;
    s.sinceFrame.start();
    // Frame 1 sets bit 0 and frame 7 bit 6, so 0x7F means all seven came, in whatever order; a
    // repeated frame changes nothing.
    it->frames |= static_cast<std::uint8_t>(1u << (k - 1));
    if (it->frames != 0x7F)
        return;
    s.outstanding.erase(it);
    ++s.boardsDone;
    s.anyAnswer = true;
    if (const BicCells *c = s.device.telemetry().bic(bic)) {
        SweepBoard b;
        b.cellCount = c->cellCount;
        b.sensorCount = c->sensorCount;
        if (s.voltageMaskSeen.contains(bic))
            b.voltageMask = c->masks.voltage;
        if (s.temperatureMaskSeen.contains(bic))
            b.temperatureMask = c->masks.temperature;
        std::copy(c->voltages.begin(), c->voltages.end(), b.millivolts.begin());
        std::copy(c->temperatures.begin(), c->temperatures.end(), b.temperatures.begin());
        // A board without an entry in a round did not answer in full then.
        s.input.sweeps.back()[bic] = b;
    }
    emitProgress();
    askBoards();
}

// Boards answer in the order asked: the oldest is silent once neither its
// request nor any frame came within the time-out.
void ReportJob::checkSilentBoard() {
    State &s = *d_;
    // Also covers the wait between rounds: going on to askBoards() here would schedule the next
    // round again at every tick.
    if (s.outstanding.empty())
        return;
    // The shorter of the two times counts: a board asked 900 ms ago with a frame seen 40 ms ago
    // has been quiet for 40 ms.
    const qint64 quiet = std::min(s.outstanding.front().asked.elapsed(), s.sinceFrame.elapsed());
    if (quiet < s.options.boardTimeoutMs)
        return;
    s.outstanding.pop_front();
    // The next board in the queue gets a full time-out from now, instead of being dropped at the
    // following tick for the same silence.
    s.sinceFrame.start();
    ++s.boardsDone;
    emitProgress();
    askBoards();
}

void ReportJob::survey() {
    State &s = *d_;
    if (!s.running)
        return;
    if (!s.options.resistance || s.input.device.bics < 1) {
        end(ReportEnd::Complete);
        return;
    }
    emit phaseChanged(QStringLiteral("Resistance survey"), QStringLiteral("内阻测量"));
    s.input.resistanceRun = true;
    AnalysisJobOptions o;
    // Board numbers run from 1 to the count without gaps; boards silent in the sweep are included.
    for (int bic = 1; bic <= s.input.device.bics; ++bic)
        o.boards.push_back(bic);
    o.durationSeconds = s.options.resistanceSeconds;
    o.sampler.timeoutMs = s.options.job.timeoutMs;
    o.sampler.failAfter = s.options.job.retries + 3;
    ResistanceJobOptions r;
    r.survey.stepMinAmps = s.options.resistanceStepMinA;
    s.resistance = new ResistanceJob(s.link, s.device.telemetry(), o, r, this);
    connect(s.resistance, &AnalysisJob::progress, this,
            [this](int done, int total) { emit progress(done, total); });
    connect(s.resistance, &AnalysisJob::finished, this, [this](AnalysisEnd how, const QString &why) {
        State &st = *d_;
        // The estimates are taken over however the survey ended, so a broken link keeps those made
        // so far.
        const core::ResistanceSurvey &survey = st.resistance->survey();
        st.input.resistance = survey.cells();
        st.input.medianMohm = survey.medianMohm();
        st.input.resistanceExpected = st.resistance->expectedCells().size();
        st.resistance->deleteLater();
        // A cancelled survey needs no step here: end() is what cancels it, and completes the run
        // itself.
        if (how == AnalysisEnd::LinkFailed)
            end(ReportEnd::LinkFailed, why);
        else if (how != AnalysisEnd::Cancelled)
            end(ReportEnd::Complete);
    });
    s.resistance->start();
}

// Stops whatever step is active, restores the link and evaluates what was gathered, however
// little. Calls after the first do nothing.
void ReportJob::end(ReportEnd how, const QString &reason) {
    State &s = *d_;
    if (!s.running)
        return;
    // Cleared first, so that signals set off by the cancelling below find no run to continue.
    s.running = false;
    disconnect(s.phase);
    disconnect(s.infoWatch);
    disconnect(s.frames);
    s.infoTimer.stop();
    if (s.reader) {
        if (s.reader->running()) {
            // The reader's finished handler ignores an ended run, so the rows read so far are
            // taken here.
            s.input.device = s.reader->profile();
            s.reader->cancel();
        }
        s.reader->deleteLater();
    }
    // The board timer runs exactly while a sweep is on, so the link's sweep setting is restored
    // only if it was changed.
    if (s.boardTimer.isActive())
        endSweep();
    if (s.resistance) {
        if (s.resistance->running())
            s.resistance->cancel();
        s.resistance->deleteLater();
    }
    s.link.setPollsDevice(s.pollWas);
    s.result = buildReport(s.input);
    // Placed first among the failures, and enough by itself to make the verdict FAIL.
    if (how == ReportEnd::LinkFailed)
        s.result.failures.insert(s.result.failures.begin(),
                                 {QStringLiteral("link"), 0, reason, QStringLiteral("通信失败：") + reason});
    // Comes last, so a receiver finds running() false and result() filled.
    emit finished(how, reason);
}

void ReportJob::cancel() {
    end(ReportEnd::Cancelled, QStringLiteral("cancelled"));
}

} // namespace session
