// The time range a plot shows and how it moves: it follows the present
// while live and not paused; zoom and pan change it; reset shows it all.
// Times in milliseconds since the epoch.
#pragma once

#include <optional>
#include <utility>

namespace plots {

struct TimeView {
    static constexpr double kMinSpan = 1000.0;                 // one second
    static constexpr double kMaxSpan = 400.0 * 24 * 3600000.0; // longer than any recording kept
    static constexpr double kStartSpan = 60000.0;              // before there is a minute of history

    double t0 = 0;
    double t1 = kStartSpan;
    bool whole = true;   // covers all of the history, from its first point
    bool paused = false; // stays where it is while new points arrive
    bool live = true;    // a live history (else a recording, which never follows)

    bool following() const { return live && !paused; }
    double span() const { return t1 - t0; }

    // Brings the range up to date: while following, its right edge is now;
    // while whole, it starts at the first point.
    void update(std::optional<std::pair<double, double>> history, double now);
    // factor < 1 zooms in. anchor: where the pointer is, 0 (left) to 1
    // (right); that time stays put, except while following, when the right
    // edge does.
    void zoom(double factor, double anchor);
    // Moves by a fraction of the span (positive: later). A live view stops
    // following, to stay where the user moved it.
    void pan(double fraction);
    void reset();
};

} // namespace plots
