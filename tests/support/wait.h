// A pause with events running, for tests that stand in for the tool's timers
// (the program itself never nests an event loop). With until, the pause also
// ends when that object is destroyed (its window went away).
#pragma once

class QObject;

namespace ui {
void waitWithEvents(int ms, const QObject *until = nullptr);
}
