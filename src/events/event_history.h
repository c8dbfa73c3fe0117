// The tool's event history: the store in the data folder, the recorder of
// the window's link and telemetry, and the "Events" window on demand.
#pragma once

#include "events/events_window.h"
#include "session/event_recorder.h"
#include "session/event_store.h"

#include <QObject>
#include <QPointer>

namespace comm {
class Link;
class Reconnect;
} // namespace comm

namespace session {
class Recorder;
class Telemetry;
} // namespace session

namespace events {

class EventHistory : public QObject {
    Q_OBJECT
public:
    EventHistory(QWidget *main, const QString &dataDir, session::Telemetry &telemetry, comm::Link &link,
                 comm::Reconnect &reconnect, session::Recorder &recorder);
    ~EventHistory() override;

    // Once the menus exist: toolsMenu > eventsAction opens the window.
    void buildControls();
    void applyLanguage(bool chinese);

    EventsWindow *open();
    EventsWindow *window() const { return window_; }
    session::EventStore &store() { return store_; }
    session::EventRecorder &recorder() { return recorder_; }

    // The store's size bound in MB of 1,000,000 bytes; 0: none beyond the
    // event count. Kept by whoever listens to sizeLimitChanged.
    static constexpr qint64 kBytesPerMb = 1'000'000;
    void setSizeLimitMb(int mb);
    int sizeLimitMb() const { return sizeLimitMb_; }

signals:
    void sizeLimitChanged(int mb);

private:
    QWidget *main_;
    session::EventStore store_;
    session::EventRecorder recorder_;
    QPointer<EventsWindow> window_;
    bool chinese_ = true;
    int sizeLimitMb_ = 0;
};

} // namespace events
