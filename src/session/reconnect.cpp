#include "session/reconnect.h"

#include <QTimer>

namespace comm {

namespace {

class SingleShot : public AttemptTimer {
public:
    SingleShot() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (due_)
                due_();
        });
    }
    void start(int ms, std::function<void()> due) override {
        due_ = std::move(due);
        timer_.start(ms);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> due_;
};

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

Reconnect::Reconnect(Link &link, QObject *parent)
    : QObject(parent), link_(link), ownTimer_(std::make_unique<SingleShot>()), timer_(ownTimer_.get()) {
    connect(&link_, &Link::connectionLost, this, &Reconnect::onLost);
    connect(&link_, &Link::phaseChanged, this, [this](LinkPhase p) { onLinkPhase(p); });
    // Settings a start refuses stay refused: no point in asking again.
    connect(&link_, &Link::startRefused, this, [this] { giveUp(); });
    connect(&link_, &Link::toggled, this, [this] {
        if (!toggling_)
            giveUp();
    });
}

Reconnect::~Reconnect() = default;

void Reconnect::setTimer(AttemptTimer *timer) {
    timer_->stop();
    timer_ = timer ? timer : ownTimer_.get();
    // A wait in progress starts over in full on the new timer, with the same attempt number and
    // its message shown again.
    if (phase_ == Phase::Waiting)
        wait(attempt_);
}

void Reconnect::setEnabled(bool on) {
    enabled_ = on;
    if (!on)
        giveUp();
}

void Reconnect::onLost() {
    if (!enabled_)
        return;
    serial_ = link_.openedSerial();
    wait(1);
}

void Reconnect::onLinkPhase(LinkPhase p) {
    if (phase_ != Phase::Trying)
        return;
    if (p == LinkPhase::Running) {
        link_.showMessage(QStringLiteral("已重新连接（第%1次尝试）").arg(attempt_) + kLineEnd,
                          QStringLiteral("Reconnected (attempt %1)").arg(attempt_) + kLineEnd);
        link_.reportSuccess(Link::kWhatLink, QStringLiteral("第%1次尝试后已重新连接").arg(attempt_),
                            attempt_ == 1 ? QStringLiteral("Reconnected after 1 attempt")
                                          : QStringLiteral("Reconnected after %1 attempts").arg(attempt_));
        end();
    } else if (p == LinkPhase::Idle) {
        // The open failed (or was refused): the next one waits longer. A
        // failure inside toggleLink waits until it returns, so a refusal's
        // message box never sees an attempt come due behind it.
        if (toggling_)
            failedInToggle_ = true;
        else
            wait(attempt_ + 1);
    }
}

void Reconnect::wait(int attempt) {
    attempt_ = attempt;
    // Attempt 3 waits 1000 << 2 = 4000 ms, shown as 4 s; attempt 6 is past the doubling and waits
    // 30 s.
    const int ms = waitMs(attempt);
    const int seconds = ms / 1000;
    link_.showMessage(QStringLiteral("第%1次重新连接将在%2秒后开始").arg(attempt).arg(seconds) + kLineEnd,
                      QStringLiteral("Reconnect attempt %1 in %2 s").arg(attempt).arg(seconds) + kLineEnd);
    setPhase(Phase::Waiting);
    timer_->start(ms, [this] { due(); });
}

void Reconnect::due() {
    if (phase_ != Phase::Waiting || link_.phase() != LinkPhase::Idle)
        return;
    // Set before the toggle, because onLinkPhase() ignores what the link reports in any other
    // phase.
    setPhase(Phase::Trying);
    toggling_ = true;
    failedInToggle_ = false;
    link_.toggleLink();
    toggling_ = false;
    // The phase is checked again because the toggle may also have ended the series: that leaves
    // Off, and no further wait may follow.
    if (failedInToggle_ && phase_ == Phase::Trying)
        wait(attempt_ + 1);
}

void Reconnect::giveUp() {
    if (phase_ == Phase::Off)
        return;
    link_.showMessage(QStringLiteral("自动重新连接已结束") + kLineEnd,
                      QStringLiteral("Automatic reconnect ended") + kLineEnd);
    end();
}

void Reconnect::end() {
    timer_->stop();
    attempt_ = 0;
    setPhase(Phase::Off);
}

void Reconnect::setPhase(Phase p) {
    if (p == phase_)
        return;
    phase_ = p;
    emit phaseChanged(p);
}

} // namespace comm
