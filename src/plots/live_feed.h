// Keeps a history of the running information as it arrives, whether or not
// a plot is open.
#pragma once

#include "plots/history.h"
#include "session/telemetry.h"

#include <QObject>

namespace plots {

class LiveFeed : public QObject {
    Q_OBJECT
public:
    LiveFeed(session::Telemetry &telemetry, History &history, QObject *parent = nullptr);

    void addPack(const session::PackSample &s);
    void addStateOfCharge(const session::StateOfChargeSample &s);

private:
    History &history_;
};

} // namespace plots
