// Automatic reconnect: after a connection the user did not end goes away
// (the far end closed it, the adapter was unplugged, the peer stopped
// reading), the link is started again after 1, 2, 4, 8, 16 and then every
// 30 seconds until a start succeeds. Each attempt runs Link::toggleLink as
// the Start button does, so a relay login is done again.
//
// Anything else that starts or stops the link ends the attempts: the user's
// Start/Stop (also while waiting), a refused login and a changed password
// (both stop the link through toggleLink, never through a loss), and a start
// refused for its settings. A refused password change leaves the link
// running, so there is nothing to resume.
#pragma once

#include "session/link.h"

#include <QObject>
#include <functional>
#include <memory>

namespace comm {

// What waits for the next attempt: a single-shot timer unless a test puts in its own.
class AttemptTimer {
public:
    virtual ~AttemptTimer() = default;
    // Calls due once after ms, unless stopped or started again first.
    virtual void start(int ms, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

class Reconnect : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Off,     // nothing to resume
        Waiting, // lost; the next attempt is due after waitMs()
        Trying,  // an attempt is opening the link
    };

    // The wait before attempt n (1 for the first after a loss).
    static constexpr int waitMs(int attempt) {
        return attempt >= 1 && attempt <= 5 ? 1000 << (attempt - 1) : 30000;
    }

    explicit Reconnect(Link &link, QObject *parent = nullptr);
    ~Reconnect() override;

    // Null: a timer of its own again. The timer is not owned.
    void setTimer(AttemptTimer *timer);

    // Off by default; turning it off ends attempts under way.
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }

    Phase phase() const { return phase_; }
    bool waiting() const { return phase_ == Phase::Waiting; }
    // The attempt waited for or opening; 0 while off.
    int attempt() const { return attempt_; }
    // Serial (else TCP) for the connection being resumed.
    bool serial() const { return serial_; }

signals:
    void phaseChanged(comm::Reconnect::Phase phase);

private:
    void onLost();
    void onLinkPhase(LinkPhase p);
    void wait(int attempt);
    void due();
    // Ends the attempts, saying so when there were any.
    void giveUp();
    void end();
    void setPhase(Phase p);

    Link &link_;
    std::unique_ptr<AttemptTimer> ownTimer_;
    AttemptTimer *timer_;
    bool enabled_ = false;
    Phase phase_ = Phase::Off;
    int attempt_ = 0;
    bool serial_ = false;
    // Set while an attempt runs toggleLink: that toggle is ours, not the user's.
    bool toggling_ = false;
    bool failedInToggle_ = false;
};

} // namespace comm
