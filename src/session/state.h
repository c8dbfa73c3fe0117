// Flags and counters shared by the link and the status displays. All live
// on the UI thread for the whole run; no locking.
#pragma once

#include <QtGlobal>
#include <array>

namespace comm {

struct LinkState {
    bool errorFlag = false;


    int plannedBic = 1;
    // The cell sweep is on: cell frames of every board are taken, and the
    // poll leaves the cell requests to the sweep.
    bool sweepingCells = false;


};

} // namespace comm
