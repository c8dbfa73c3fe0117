// A capture is checked whole before it plays (damage is told first), in
// slices on the GUI thread: a file of a gigabyte, or of one line that long,
// never holds the window.
#pragma once

#include "session/capture_file.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace app {

class ReplayCheck : public QObject {
    Q_OBJECT
public:
    explicit ReplayCheck(QObject *parent = nullptr);

    // Opens the file and its header; false: summary().error says why.
    bool start(const QString &path);
    // Nothing more is read or signalled.
    void cancel();
    bool busy() const { return timer_.isActive(); }
    const comm::CaptureSummary &summary() const { return scan_.summary(); }

signals:
    // How far the check got, 0 to 100, whenever that changes.
    void progress(int percent);
    void finished();

private:
    void slice();

    comm::CaptureScan scan_;
    QTimer timer_;
    int percent_ = -1;
};

} // namespace app
