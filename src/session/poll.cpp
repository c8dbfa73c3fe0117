#include "session/poll.h"

#include "session/link.h"

#include <QTimer>

namespace comm {

namespace {
constexpr int kFastMs = 1000;
constexpr int kSlowMs = 3000;

void setPeriod(QTimer *t, int ms) {
    if (t->isActive() && t->interval() == ms)
        return;
    t->start(ms);
}
} // namespace

void Poll::tick(QTimer *timer) {
    const std::string bmc = link_.bmcField();
    if (link_.keepAliveEnabled())
        link_.transmitLine("T," + bmc + ",1,\r\n");
    if (!pollsDevice_) {
        setPeriod(timer, link_.isLoggedIn() ? kSlowMs : kFastMs);
        return;
    }
    // The sweep asks for the cells itself; the running information keeps its ticks.
    const bool readingCells = readCells_ && onFirstTab_ && !link_.sweepingCells();
    if (link_.bicCountKnown()) {
        if (readingCells)
            link_.requestCellInfo(link_.plannedBic());
        else
            link_.transmitLine("T," + bmc + ",5,\r\n");
    } else {
        link_.sendRequest("09A00100", "FFFFFFFF", "FFFFFFFF", true);
    }
    setPeriod(timer, !readingCells && link_.bicCountKnown() && link_.isLoggedIn() ? kSlowMs : kFastMs);
}

} // namespace comm
