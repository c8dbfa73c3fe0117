// Time stamps for what arrives and is sent: a monotonic clock plus the UTC
// wall clock, refreshed at most once a second, and the zone's offset,
// refreshed once a minute. Asking the local time zone per line costs a look
// at the zone file each time (the C library re-checks it when TZ is unset).
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace session {

class Clock {
public:
    Clock();

    // Milliseconds since the epoch (UTC).
    qint64 msecsSinceEpoch();
    // The same moment as local time (a fixed offset from UTC, the zone's offset of the last refresh).
    QDateTime now();
    // Milliseconds since the clock was made, never going back.
    qint64 elapsedMs() const { return elapsed_.elapsed(); }

    // A clock that stands still at `msecsSinceEpoch` (UTC) until set or advanced; for tests.
    void setManual(qint64 msecsSinceEpoch, int utcOffsetSeconds = 0);
    void advance(qint64 ms) { manualMs_ += ms; }
    bool manual() const { return manual_; }

private:
    void refresh();

    QElapsedTimer elapsed_;
    qint64 wallAtStart_ = 0; // wall clock minus elapsed time at the last refresh
    qint64 refreshedAt_ = -1;
    qint64 offsetAt_ = -1; // elapsed time of the last look at the zone's offset
    int utcOffset_ = 0;
    bool manual_ = false;
    qint64 manualMs_ = 0;
};

} // namespace session
