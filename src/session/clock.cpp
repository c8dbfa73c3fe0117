#include "session/clock.h"

namespace session {

namespace {
constexpr qint64 kRefreshMs = 1000;
}

Clock::Clock() {
    elapsed_.start();
    refresh();
}

void Clock::refresh() {
    refreshedAt_ = elapsed_.elapsed();
    const QDateTime local = QDateTime::currentDateTime();
    wallAtStart_ = local.toMSecsSinceEpoch() - refreshedAt_;
    utcOffset_ = local.offsetFromUtc();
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
