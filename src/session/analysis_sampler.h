// What the pack analyses read: the pack current (running information) and
// one board's cells, asked for in turn as fast as the line answers, with one
// request outstanding, since the ordinary poll sends only one of them per
// tick. Timer-driven; the analysis chooses the board of each turn.
#pragma once

#include "session/telemetry.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace comm {
class Link;
}

namespace session {

struct SamplerOptions {
    int spacingMs = 10;   // at least this between two requests (a fast line is not flooded)
    int timeoutMs = 3000; // per request
    int failAfter = 3;    // requests in a row without an answer: the link failed
};

class PackSampler : public QObject {
    Q_OBJECT
public:
    // Cell frames of a board reach telemetry while it is the planned board
    // (or while the sweep runs): the sampler plans each board it asks and
    // gives the planned board back when it stops.
    PackSampler(comm::Link &link, Telemetry &telemetry, SamplerOptions options, QObject *parent = nullptr);

    // The board to read on the next turn; 0 reads the current only.
    void setChooser(std::function<int()> next) { chooser_ = std::move(next); }
    void start();
    void stop();
    bool running() const { return running_; }
    // Seconds since start() on the samples' steady clock.
    double seconds(const SampleTime &at) const;
    double elapsedSeconds() const;
    // The mean time from a request to its answer, s (0 before the first).
    double roundTripSeconds() const { return roundTrip_; }
    // Which cells of a board count: fitted and not masked (as last announced).
    static std::vector<int> shownVoltages(const BicCells &c);

signals:
    void currentRead(double seconds, double amps);
    // Voltages of cells 1..16 in mV, 0 for a channel not fitted or masked.
    void cellsRead(double seconds, int bic, const std::vector<int> &millivolts, std::uint16_t balance);
    void failed(const QString &reason);

private:
    enum class Asked { Nothing, Current, Cells };
    void sendNext();
    void answered();
    void timedOut();

    comm::Link &link_;
    Telemetry &telemetry_;
    int plannedBefore_ = 0;
    SamplerOptions options_;
    std::function<int()> chooser_;
    QTimer next_;
    QTimer timeout_;
    bool running_ = false;
    bool currentTurn_ = true;
    Asked asked_ = Asked::Nothing;
    int askedBic_ = 0;
    std::array<bool, 4> groups_{};
    std::map<int, int> misses_; // by board, 0 for the current
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point sentAt_;
    double roundTrip_ = 0;
};

} // namespace session
