// Recording from the main window: recordAction in the tools menu starts and
// stops a session::Recorder on the window's telemetry, recordIndicator in the
// status bar shows while it runs, and a failure is told in a message box.
// The rows carry the link's BMC number as it is at each row, and while the
// link runs the extreme-positions record is read with each pack row (at most
// once a second) so that the location columns are filled. A BMC that leaves
// it unanswered is noted once and asked only every kPositionsBackoff until it
// answers again; the location columns stay empty meanwhile.
//
// The folder is asked for once and kept, with the byte-order-mark setting,
// in "bms_recording.txt" beside the settings file (whose one line of eight
// fields has no room for it):
//
//   folder=/home/me/.local/share/bms-tool/recordings
//   byteOrderMark=0
//
// Lines in another form are ignored; a missing file means no folder yet and
// no byte-order mark. The file follows the rules of the other data files
// (settings_file.h): a refused one reads as missing and is never replaced.
#pragma once

#include "app/settings_file.h"
#include "session/language.h"
#include "session/link.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QWidget;

namespace app {

struct RecordingSettings {
    QString folder;
    bool byteOrderMark = false;
    bool operator==(const RecordingSettings &) const = default;
};
RecordingSettings parseRecordingSettings(const QByteArray &bytes);
QByteArray formatRecordingSettings(const RecordingSettings &s);

// bms_recording.txt in the data folder.
QString recordingSettingsPath(const QString &dataDir);
// The folder proposed the first time: the user's data folder of the tool.
QString defaultRecordingFolder();

class Recording : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPositionsEvery{1};
    static constexpr std::chrono::seconds kPositionsBackoff{30};

    // settingsPath: where bms_recording.txt lives.
    Recording(QWidget *main, comm::Link &link, session::Telemetry &telemetry,
              const session::Language &language, const QString &settingsPath);
    ~Recording() override;

    // The action in main's toolsMenu and the indicator in its mainStatusBar,
    // once the menu bar is built.
    void buildControls();

    // Asks for the folder once (proposed: the default); empty: cancelled.
    // Tests put a picker without a dialog here.
    void setFolderPicker(std::function<QString(const QString &proposed)> pick) { pick_ = std::move(pick); }

    session::Recorder &recorder() { return recorder_; }
    const RecordingSettings &settings() const { return settings_; }

    void applyLanguage(bool chinese);

private:
    void toggle(bool on);
    bool ensureFolder();
    // Asks with the proposed folder made, so that the dialog can choose it; made
    // folders the answer does not keep are removed again.
    QString askFolder(const QString &proposed);
    void saveSettings();
    void readPositions(const session::AlarmsSample &s);
    void showFailure(const session::RecorderFailure &f);

    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    DataFileStore settingsFile_;
    session::Recorder recorder_;
    RecordingSettings settings_;
    std::function<QString(const QString &)> pick_;
    QString refused_; // the last folder that could not be made
    std::optional<std::chrono::steady_clock::time_point> positionsAsked_;
    bool positionsUnanswered_ = false;
    QAction *action_ = nullptr;
    QLabel *indicator_ = nullptr;
};

} // namespace app
