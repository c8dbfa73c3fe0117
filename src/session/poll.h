// The poll of a running link: a keep-alive for the relay, the BIC count
// until it is known, then the running information or the planned board's
// cells, every 1 or 3 s. Part of the link; the link's timer ticks it.
#pragma once

#include <QtGlobal>

class QTimer;

namespace comm {

class Link;

class Poll {
public:
    explicit Poll(Link &link) : link_(link) {}

    // The poll reads the planned board's cells (the cell page's box) while
    // the first tab is shown.
    void setReadCells(bool on) { readCells_ = on; }
    bool readCells() const { return readCells_; }
    void setOnFirstTab(bool on) { onFirstTab_ = on; }
    // Off: only the relay's keep-alive, nothing asked of the device.
    void setPollsDevice(bool on) { pollsDevice_ = on; }
    bool pollsDevice() const { return pollsDevice_; }

    // One tick; it sets the timer's next period.
    void tick(QTimer *timer);
    // The first tick comes this soon after a start.
    static constexpr int kFirstTickMs = 300;

private:
    Link &link_;
    bool readCells_ = false;
    bool onFirstTab_ = true;
    bool pollsDevice_ = true;
};

} // namespace comm
