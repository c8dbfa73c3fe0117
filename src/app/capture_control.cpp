/*
 * Connects the capture object to the main window's two capture actions. The constructor makes the
 * capture follow the link and installs a file dialog as the default chooser; buildControls() must
 * come later, when the actions exist. Saving reports failure in a box, while continuous capture
 * reports through tell().
 */
#include "app/capture_control.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStatusBar>

namespace app {

namespace {

QString proposedName() {
    // The quoted parts are literal text; unquoted, letters such as m and s would be read as time
    // fields. At 14:05:09 the name ends in "-140509.txt".
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(
            QDateTime::currentDateTime().toString(QStringLiteral("'bms-capture-'yyyyMMdd-HHmmss'.txt'")));
}

} // namespace

CaptureControl::CaptureControl(QWidget *main, comm::Link &link, monitor::Monitor &monitor,
                               const session::Language &language)
    : QObject(main), main_(main), language_(language), monitor_(monitor) {
    capture_.follow(link);
    choose_ = [this](QWidget *parent, bool continuous) {
        const bool chinese = language_.chinese();
        const QString title =
            continuous ? (chinese ? QStringLiteral("连续捕获到文件") : QStringLiteral("Capture to file"))
                       : (chinese ? QStringLiteral("保存通信捕获") : QStringLiteral("Save capture"));
        return QFileDialog::getSaveFileName(parent, title, proposedName(),
                                            chinese ? QStringLiteral("捕获文件 (*.txt)")
                                                    : QStringLiteral("Capture files (*.txt)"));
    };
    connect(&capture_, &session::Capture::fileFailed, this,
            [this](const QString &chinese, const QString &english) {
                // toFile_ is null until buildControls() has run.
                if (toFile_)
                    toFile_->setChecked(false);
                tell(chinese, english);
            });
}

void CaptureControl::buildControls() {
    connect(ui::child<QAction>(main_, QStringLiteral("saveCaptureAction")), &QAction::triggered, this,
            [this] { save(); });
    toFile_ = ui::child<QAction>(main_, QStringLiteral("captureToFileAction"));
    // triggered carries the new check state, because Qt flips a checkable action before emitting
    // it.
    connect(toFile_, &QAction::triggered, this, &CaptureControl::toggleFile);
}

// In the monitor and the status bar: a long field session may have no one
// watching for a box.
void CaptureControl::tell(const QString &chinese, const QString &english) {
    const QString text = language_.pick(chinese, english);
    monitor_.showMessage(text);
    ui::child<QStatusBar>(main_, QStringLiteral("mainStatusBar"))->showMessage(text);
}

bool CaptureControl::save() {
    const QString path = choose_(main_, false);
    // An empty path means the user gave no file: nothing is saved and no box appears.
    if (path.isEmpty())
        return false;
    QString chinese, english;
    if (capture_.save(path, &chinese, &english))
        return true;
    const bool zh = language_.chinese();
    ui::messageBox(main_, zh ? QStringLiteral("保存通信捕获") : QStringLiteral("Save capture"),
                   zh ? chinese : english);
    return false;
}

void CaptureControl::toggleFile(bool on) {
    if (!on) {
        capture_.stopFile();
        return;
    }
    // Checked only once the file is being written.
    toFile_->setChecked(false);
    const QString path = choose_(main_, true);
    if (path.isEmpty())
        return;
    QString chinese, english;
    if (!capture_.startFile(path, &chinese, &english)) {
        tell(chinese, english);
        return;
    }
    // The early returns above leave the action unchecked. setChecked() does not emit triggered, so
    // toggleFile() is not entered again.
    toFile_->setChecked(true);
}

} // namespace app
