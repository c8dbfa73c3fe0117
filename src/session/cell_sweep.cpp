#include "session/cell_sweep.h"

#include "core/cell_decode.h"

#include <QTimer>

namespace comm {

namespace {
constexpr std::uint8_t kAllFrames = 0x7F; // frames 1 to 7
} // namespace

CellSweep::CellSweep(Link &link, QObject *parent)
    : QObject(parent), link_(link), timer_(new QTimer(this)), paceTimer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &CellSweep::onTimeout);
    paceTimer_->setSingleShot(true);
    connect(paceTimer_, &QTimer::timeout, this, &CellSweep::askNext);
    connect(&link_, &Link::canReplyReceived, this,
            [this](const std::string &id, const std::string &, const std::string &) { onReply(id); });
    // Start/Stop and a lost link: the round starts over once the link can carry requests.
    connect(&link_, &Link::resetBicSelection, this, [this] {
        if (on_)
            pause();
    });
}

void CellSweep::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    link_.setSweepingCells(on);
    asked_ = 0;
    last_ = 0;
    timer_->stop();
    paceTimer_->stop();
    emit onChanged(on);
    if (on)
        askNext();
}

bool CellSweep::canAsk() const {
    return link_.isLinkRunning() && link_.bicCountKnown() && link_.installedBicCount() >= 1;
}

void CellSweep::pause() {
    asked_ = 0;
    last_ = 0;
    paceTimer_->stop();
    timer_->start(kWaitPeriodMs);
}

void CellSweep::askNext() {
    if (!on_)
        return;
    if (!canAsk()) {
        pause();
        return;
    }
    // Too soon after the last request: the next board waits for the period.
    if (periodMs_ > 0 && sinceAsk_.isValid() && sinceAsk_.elapsed() < periodMs_) {
        paceTimer_->start(static_cast<int>(periodMs_ - sinceAsk_.elapsed()));
        return;
    }
    int next = last_ + 1;
    if (next > link_.installedBicCount()) {
        if (last_ > 0) {
            round_.elapsedMs = roundClock_.elapsed();
            emit roundFinished(round_);
            // A receiver may have ended the sweep or the link.
            if (!on_ || !canAsk())
                return;
        }
        next = 1;
    }
    if (next == 1) {
        round_ = {};
        round_.number = ++rounds_;
        roundClock_.start();
    }
    ask(next);
}

void CellSweep::ask(int bic) {
    sinceAsk_.start();
    ++requests_;
    last_ = bic;
    asked_ = bic;
    framesSeen_ = 0;
    link_.requestCellInfo(bic);
    timer_->start(timeoutMs_);
    emit boardAsked(bic);
}

void CellSweep::onReply(const std::string &id) {
    if (!on_)
        return;
    if (asked_ == 0) {
        // Waiting for the link: the first reply after the count may be the count.
        if (timer_->isActive() && !paceTimer_->isActive() && canAsk()) {
            timer_->stop();
            askNext();
        }
        return;
    }
    const int k = core::cellFrameNumber(id);
    if (k == 0 || !core::isCellFrameFor(id, asked_))
        return;
    framesSeen_ |= static_cast<std::uint8_t>(1u << (k - 1));
    if (framesSeen_ != kAllFrames) {
        // A slow line is not a silent board: the wait runs from the last frame.
        timer_->start(timeoutMs_);
        return;
    }
    const int bic = asked_;
    asked_ = 0;
    timer_->stop();
    round_.answered.push_back(bic);
    emit boardDone(bic, true);
    askNext();
}

void CellSweep::onTimeout() {
    if (asked_ == 0) {
        askNext();
        return;
    }
    const int bic = asked_;
    asked_ = 0;
    round_.skipped.push_back(bic);
    emit boardDone(bic, false);
    askNext();
}

} // namespace comm
