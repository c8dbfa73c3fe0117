/*
 * Ties the event store to its recorder and to a window that is created on first use. The
 * constructor opens the store and attaches the recorder's sources; the menu action leads to open.
 * Size limit and language are kept here too, so that they can be set before the window exists.
 */
#include "events/event_history.h"

#include "session/link.h"
#include "session/reconnect.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QAction>
#include <QDir>

#include <algorithm>

namespace events {

EventHistory::EventHistory(QWidget *main, const QString &dataDir, session::Telemetry &telemetry,
                           comm::Link &link, comm::Reconnect &reconnect, session::Recorder &recorder)
    : QObject(main), main_(main), store_(QDir(dataDir).filePath(session::EventStore::fileName())),
      recorder_(store_, telemetry, link) {
    store_.setOrigin(QStringLiteral("tool"), session::EventStore::currentUser(),
                     session::EventStore::currentHost());
    // A folder that cannot hold the file leaves the history empty; the tool works on.
    store_.open();
    recorder_.watchReconnect(reconnect);
    recorder_.watchRecorder(recorder);
}

// The window refers to the store, which goes with this object.
EventHistory::~EventHistory() {
    // The main window is the parent and may have deleted it already; the QPointer is then null and
    // the delete does nothing.
    delete window_;
}

void EventHistory::buildControls() {
    connect(ui::child<QAction>(main_, QStringLiteral("eventsAction")), &QAction::triggered, this,
            [this] { open(); });
}

void EventHistory::applyLanguage(bool chinese) {
    chinese_ = chinese;
    if (window_)
        window_->applyLanguage(chinese);
}

void EventHistory::setSizeLimitMb(int mb) {
    mb = std::clamp(mb, 0, EventsWindow::kMaxSizeLimitMb);
    store_.setMaxBytes(mb * kBytesPerMb);
    if (window_)
        window_->setSizeLimitMb(mb);
    // The bound has reached the store and window by now; only a real change is announced.
    if (mb == sizeLimitMb_)
        return;
    sizeLimitMb_ = mb;
    emit sizeLimitChanged(mb);
}

EventsWindow *EventHistory::open() {
    if (!window_) {
        window_ = new EventsWindow(main_, store_);
        window_->setSizeLimitMb(sizeLimitMb_);
        connect(window_, &EventsWindow::sizeLimitChanged, this, &EventHistory::setSizeLimitMb);
        // The window's constructor leaves its captions empty, so this must come before showing.
        window_->applyLanguage(chinese_);
        ui::centreOnMainWindow(window_, main_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

} // namespace events
