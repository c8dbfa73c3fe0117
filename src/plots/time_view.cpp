/*
 * Computes the visible time range from the history's extent, the present and the user's zooming
 * and panning; `whole` decides whether update() refits the range or, while live, only slides it.
 */
#include "plots/time_view.h"

#include <algorithm>

namespace plots {

void TimeView::update(std::optional<std::pair<double, double>> history, double now) {
    if (live && paused)
        return;
    if (whole) {
        const double end = live ? now : (history ? history->second : t1);
        const double start = history ? history->first : end;
        t1 = end;
        // A short history is shown in a minute's width, so it grows from the left.
        t0 = std::min(start, end - (live ? kStartSpan : kMinSpan));
    } else if (live) {
        const double s = span();
        t1 = now;
        t0 = now - s;
    }
}

void TimeView::zoom(double factor, double anchor) {
    const double s = std::clamp(span() * factor, kMinSpan, kMaxSpan);
    const double a = following() ? 1.0 : std::clamp(anchor, 0.0, 1.0);
    // Taken from the old span, before t0 moves. Not following, a range of 0 to 10000 with factor
    // 0.5 and anchor 0.2 holds 2000 in place and becomes 1000 to 6000.
    const double at = t0 + a * span();
    t0 = at - a * s;
    t1 = t0 + s;
    whole = false;
}

void TimeView::pan(double fraction) {
    const double shift = fraction * span();
    t0 += shift;
    t1 += shift;
    whole = false;
    if (live)
        paused = true;
}

void TimeView::reset() {
    whole = true;
    paused = false;
}

} // namespace plots
