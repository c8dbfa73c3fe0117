// The error flag the link raises and the status refresh takes down. It lives
// on the UI thread for the whole run; no locking.
#pragma once

#include <QtGlobal>

namespace comm {

struct LinkState {
    bool errorFlag = false;
};

} // namespace comm
