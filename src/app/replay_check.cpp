#include "app/replay_check.h"

#include <QElapsedTimer>

namespace app {

namespace {
// A slice reads this much at a time until its time is spent; both keep a
// turn of the event loop well under what a person notices.
constexpr qint64 kSliceBytes = qint64{1} << 18;
constexpr qint64 kSliceMs = 8;
} // namespace

ReplayCheck::ReplayCheck(QObject *parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ReplayCheck::slice);
}

bool ReplayCheck::start(const QString &path) {
    cancel();
    if (!scan_.start(path))
        return false;
    percent_ = -1;
    timer_.start(0);
    return true;
}

void ReplayCheck::cancel() {
    timer_.stop();
}

void ReplayCheck::slice() {
    QElapsedTimer clock;
    clock.start();
    while (!scan_.step(kSliceBytes) && clock.elapsed() < kSliceMs) {
    }
    if (const int p = scan_.percent(); p != percent_) {
        percent_ = p;
        emit progress(p);
    }
    if (scan_.done())
        emit finished();
    else
        timer_.start(0);
}

} // namespace app
