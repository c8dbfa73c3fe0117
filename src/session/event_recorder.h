// Writes what a device and its link go through into an event store: fault
// and warning bits coming on and going off (a freeze frame with each that
// comes on), the link coming up and going down, reconnect attempts, and
// what the link's users note (parameter writes, job summaries).
#pragma once

#include "session/event_store.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <array>

namespace comm {
class Link;
class Reconnect;
} // namespace comm

namespace session {

class Recorder;
class Telemetry;

class EventRecorder : public QObject {
    Q_OBJECT
public:
    EventRecorder(EventStore &store, Telemetry &telemetry, comm::Link &link, QObject *parent = nullptr);

    // Reconnect attempts, when the link has a reconnect.
    void watchReconnect(comm::Reconnect &reconnect);
    // Recordings started and stopped (the pack file named).
    void watchRecorder(Recorder &recorder);
    void setPackName(const QString &name) { pack_ = name; }

    // The freeze frame of now: the last complete running-information set and
    // the boards holding the extreme cells, with the age of what they hold.
    QJsonObject freezeFrame() const;

private:
    void onAlarms();
    // at: when it happened, if not now.
    void record(const char *kind, const QString &english, const QString &chinese, const QString &value,
                const QString &detail = {}, const QDateTime &at = {});
    QString bmc() const;

    EventStore &store_;
    Telemetry &telemetry_;
    comm::Link &link_;
    QString pack_;
    bool known_ = false; // the bits below were seen since the link started
    std::array<bool, 8> faults_{};
    std::array<bool, 8> warnings_{};
    bool up_ = false;
};

} // namespace session
