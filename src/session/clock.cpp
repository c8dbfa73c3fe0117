#include "session/clock.h"

namespace session {

namespace {
constexpr qint64 kRefreshMs = 1000;
// The zone's offset changes twice a year; the wall clock can jump any time.
constexpr qint64 kOffsetRefreshMs = 60 * 1000;
} // namespace

Clock::Clock() {
    elapsed_.start();
    refresh();
}

void Clock::refresh() {
    refreshedAt_ = elapsed_.elapsed();
    // UTC needs no look at the zone file; only the offset does.
    wallAtStart_ = QDateTime::currentMSecsSinceEpoch() - refreshedAt_;
    if (offsetAt_ < 0 || refreshedAt_ - offsetAt_ >= kOffsetRefreshMs) {
        offsetAt_ = refreshedAt_;
        utcOffset_ = QDateTime::currentDateTime().offsetFromUtc();
    }
}

qint64 Clock::msecsSinceEpoch() {
    if (manual_)
        return manualMs_;
    const qint64 e = elapsed_.elapsed();
    // A wall clock set back or forth shows within a second.
    if (e - refreshedAt_ >= kRefreshMs)
        refresh();
    return wallAtStart_ + e;
}

QDateTime Clock::now() {
    const qint64 ms = msecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffset_);
}

void Clock::setManual(qint64 msecsSinceEpoch, int utcOffsetSeconds) {
    manual_ = true;
    manualMs_ = msecsSinceEpoch;
    utcOffset_ = utcOffsetSeconds;
}

} // namespace session
