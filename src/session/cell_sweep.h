// The cell sweep: cell requests go round every installed BIC in turn, each
// board asked once the one before has sent its seven frames (or after a
// time-out when it stays silent), and never sooner than periodMs after the
// board before was asked: a fast link must not be flooded. No widgets.
#pragma once

#include "session/link.h"

#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <cstdint>
#include <vector>

class QTimer;

namespace comm {

// One pass over the installed boards, in the order they were asked.
struct SweepRound {
    int number = 0; // from 1
    std::vector<int> answered;
    std::vector<int> skipped; // silent until the time-out
    qint64 elapsedMs = 0;
};

class CellSweep : public QObject {
    Q_OBJECT
public:
    // Time a board may stay silent, after its request or its last frame.
    static constexpr int kDefaultTimeoutMs = 1000;
    // While the sweep is on but cannot ask (link idle, count unknown), how
    // often it looks again.
    static constexpr int kWaitPeriodMs = 200;
    // A board's seven frames take about 337 ms at 9600 baud 8N2: by default
    // the sweep asks no faster than such a line carries the answers.
    static constexpr int kDefaultPeriodMs = 400;
    static constexpr int kMaxPeriodMs = 5000;

    explicit CellSweep(Link &link, QObject *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }
    // The least time from one board's request to the next (0: no pacing).
    void setPeriodMs(int ms) { periodMs_ = std::clamp(ms, 0, kMaxPeriodMs); }
    int periodMs() const { return periodMs_; }
    // Requests sent since the sweep was made.
    quint64 requestsSent() const { return requests_; }
    // The board asked now; 0 while none is awaited.
    int askedBic() const { return asked_; }
    const SweepRound &round() const { return round_; }

signals:
    void onChanged(bool on);
    void boardAsked(int bic);
    // All seven frames arrived (answered), or the time-out came first.
    void boardDone(int bic, bool answered);
    void roundFinished(const comm::SweepRound &round);

private:
    void onReply(const std::string &id);
    void onTimeout();
    void askNext();
    void ask(int bic);
    // The link cannot carry requests now: wait, and start the board over.
    void pause();
    bool canAsk() const;

    Link &link_;
    QTimer *timer_;
    bool on_ = false;
    int timeoutMs_ = kDefaultTimeoutMs;
    int periodMs_ = kDefaultPeriodMs;
    QTimer *paceTimer_;
    QElapsedTimer sinceAsk_; // since the last request
    quint64 requests_ = 0;
    int asked_ = 0;
    int last_ = 0;                // the board asked last in this round
    std::uint8_t framesSeen_ = 0; // bit k-1: frame k of the asked board
    int rounds_ = 0;
    SweepRound round_;
    QElapsedTimer roundClock_;
};

} // namespace comm
