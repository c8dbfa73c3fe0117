// The capture from the main window: saveCaptureAction (and the monitor's
// saveCaptureButton, which triggers it) writes the ring to a file the user
// picks; captureToFileAction writes every line to one as it comes, until it
// is unchecked or a write fails.
#pragma once

#include "monitor/monitor.h"
#include "session/capture.h"
#include "session/language.h"
#include "session/link.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace app {

class CaptureControl : public QObject {
    Q_OBJECT
public:
    CaptureControl(QWidget *main, comm::Link &link, monitor::Monitor &monitor,
                   const session::Language &language);

    // Connects the tools menu's actions, once the menu bar is built.
    void buildControls();

    // Asks for the file to write (continuous: for captureToFileAction); empty:
    // the user gave none. Tests put a chooser without a dialog here.
    using FileChooser = std::function<QString(QWidget *parent, bool continuous)>;
    void setFileChooser(FileChooser chooser) { choose_ = std::move(chooser); }

    session::Capture &capture() { return capture_; }

    // Asks for a file and saves the ring to it; false when nothing was saved.
    bool save();

private:
    void toggleFile(bool on);
    void tell(const QString &chinese, const QString &english);

    QWidget *main_;
    const session::Language &language_;
    monitor::Monitor &monitor_;
    session::Capture capture_;
    FileChooser choose_;
    QAction *toFile_ = nullptr;
};

} // namespace app
