/*
 * Asks for the pack current and for one board's cells in alternate turns, with one request open at
 * a time. sendNext() sends and arms the timeout; telemetry signals bring the answer, and
 * answered() then arms the spacing timer that leads back to sendNext(). If the timeout comes
 * first, timedOut() counts the miss and either goes on to the next turn or stops and reports
 * failure. asked_ and askedBic_ say what is awaited, so that unrelated samples do not end a turn.
 */
#include "session/analysis_sampler.h"

#include "core/cell_decode.h"
#include "session/link.h"

#include <algorithm>

namespace session {

namespace {

double secondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

PackSampler::PackSampler(comm::Link &link, Telemetry &telemetry, SamplerOptions options, QObject *parent)
    : QObject(parent), link_(link), telemetry_(telemetry), options_(options) {
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, &PackSampler::sendNext);
    connect(&timeout_, &QTimer::timeout, this, &PackSampler::timedOut);
    Telemetry &t = telemetry_;
    // Samples the ordinary poll brings count as well as the analysis's own.
    connect(&t, &Telemetry::packChanged, this, [this](const PackSample &s) {
        if (!running_)
            return;
        emit currentRead(seconds(s.at), s.value.current);
        // Tested after the emit: a listener may call stop() there, which clears asked_, and then
        // no further turn is started.
        if (asked_ == Asked::Current)
            answered();
    });
    connect(&t, &Telemetry::cellFrameArrived, this, [this](const CellFrameSample &s) {
        if (!running_ || asked_ != Asked::Cells || s.value.bic != askedBic_)
            return;
        // Frames 2 to 5 map to groups_ 0 to 3. If frame 5 comes while another group is still
        // missing, no reading is emitted and the turn stays open.
        const int f = s.value.frame;
        if (f >= 2 && f <= 5)
            groups_[static_cast<std::size_t>(f - 2)] = true;
        // Frame 5 ends the voltages; the temperatures after it are not needed.
        if (f != 5 || !std::all_of(groups_.begin(), groups_.end(), [](bool b) { return b; }))
            return;
        if (const BicCells *c = telemetry_.bic(askedBic_))
            emit cellsRead(seconds(s.at), askedBic_, shownVoltages(*c), c->balance);
        answered();
    });
}

// Index i holds cell i + 1. Channels that do not count stay 0, so the positions do not shift.
std::vector<int> PackSampler::shownVoltages(const BicCells &c) {
    std::vector<int> mv(core::kCellsPerBic, 0);
    for (int i = 0; i < core::kCellsPerBic; ++i)
        if (core::cellShown(i + 1, c.cellCount, c.masks.voltage))
            mv[static_cast<std::size_t>(i)] = c.voltages[static_cast<std::size_t>(i)];
    return mv;
}

void PackSampler::start() {
    running_ = true;
    // Must be saved before sendNext() plans a board of its own, since stop() puts this value back.
    plannedBefore_ = link_.plannedBic();
    start_ = telemetry_.now().steady;
    misses_.clear();
    currentTurn_ = true;
    sendNext();
}

void PackSampler::stop() {
    // A second stop() finds running_ false and leaves alone whatever board has been planned since.
    if (running_ && !link_.sweepingCells())
        link_.setPlannedBic(plannedBefore_);
    running_ = false;
    asked_ = Asked::Nothing;
    next_.stop();
    timeout_.stop();
}

double PackSampler::seconds(const SampleTime &at) const {
    return secondsBetween(start_, at.steady);
}

double PackSampler::elapsedSeconds() const {
    return secondsBetween(start_, telemetry_.now().steady);
}

void PackSampler::sendNext() {
    // A listener to cellsRead may stop the sampler just before answered() arms next_ again; that
    // shot ends here.
    if (!running_)
        return;
    // The chooser is called on cell turns only, so boards 7 and 9 give the order current, 7,
    // current, 9. A 0 or no chooser makes it another current request.
    const int bic = currentTurn_ ? 0 : (chooser_ ? chooser_() : 0);
    currentTurn_ = !currentTurn_;
    sentAt_ = telemetry_.now().steady;
    if (bic == 0) {
        asked_ = Asked::Current;
        link_.transmitLine("T," + link_.bmcField() + ",5,\r\n");
    } else {
        asked_ = Asked::Cells;
        askedBic_ = bic;
        // Cleared before the request so that frames of an earlier reading cannot complete this
        // one.
        groups_ = {};
        // The link routes cell frames of the planned board only (any board while the sweep runs).
        if (!link_.sweepingCells()) {
            link_.setPlannedBic(bic);
            link_.setReadCells(true);
        }
        link_.requestCellInfo(bic);
    }
    timeout_.start(options_.timeoutMs);
}

void PackSampler::answered() {
    misses_[asked_ == Asked::Cells ? askedBic_ : 0] = 0;
    asked_ = Asked::Nothing;
    timeout_.stop();
    const double took = secondsBetween(sentAt_, telemetry_.now().steady);
    // A running mean that leans on the past: at 0.10 s, an answer after 0.20 s moves it to 0.12 s.
    // The first answer is taken whole, and timeouts do not enter.
    roundTrip_ = roundTrip_ == 0 ? took : 0.8 * roundTrip_ + 0.2 * took;
    next_.start(options_.spacingMs);
}

void PackSampler::timedOut() {
    const int key = asked_ == Asked::Cells ? askedBic_ : 0;
    asked_ = Asked::Nothing;
    // Misses are counted per board, with key 0 for the current, so answered current requests do
    // not hide a silent board.
    if (const int n = ++misses_[key]; n >= options_.failAfter) {
        // Stopped before the signal, so a listener sees running() as false and may start again.
        stop();
        emit failed(key ? QStringLiteral("BIC %1 left %2 cell requests in a row unanswered").arg(key).arg(n)
                        : QStringLiteral("%1 running-information requests in a row unanswered").arg(n));
        return;
    }
    sendNext();
}

} // namespace session
