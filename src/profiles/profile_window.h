// The "Parameter profiles" window: reads a BMC's whole configuration, keeps
// it in a file, compares it with a file and writes back what differs, each
// row proved by reading it back.
#pragma once

#include "profiles/profile_model.h"
#include "session/language.h"
#include "session/profile.h"
#include "session/profile_jobs.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace comm {
class Link;
}
namespace session {
class Device;
}
namespace ui {
struct CaptionRow;
}

namespace profiles {

// The window's caption rows (title first).
std::span<const ui::CaptionRow> profileCaptionRows();

class ProfileWindow : public QWidget {
    Q_OBJECT
public:
    // main: the main window (its language, its place); toolVersion goes into
    // the files written.
    ProfileWindow(QWidget *main, comm::Link &link, session::Device &device, const session::Language &language,
                  QString toolVersion);
    ~ProfileWindow() override;

    // Asks for the file to save to (save, proposing a name) or open; empty:
    // the user gave none.
    using FileChooser = std::function<QString(QWidget *parent, bool save, const QString &proposed)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    const ProfileModel &model() const { return model_; }
    void applyLanguage(bool chinese);

    void readAll();
    void cancel();
    void save();
    void open();
    void write();
    // A name without a suffix gets ".json".
    bool saveTo(const QString &path);
    // "bms-<BMC number>-<date>.json".
    QString proposedName() const;
    void openFrom(const QString &path);

private:
    bool chinese() const { return chinese_; }
    QString pick(const QString &chinese, const QString &english) const {
        return chinese_ ? chinese : english;
    }
    session::JobOptions options() const;
    void onRowRead(const session::ProfileRow &row, bool answered);
    void onReadFinished(bool complete);
    void onWriteFinished(bool linkLost);
    void showProblems();
    void updateSummary();
    void updateButtons();
    void message(const QString &chinese, const QString &english);
    void toggleOnClick(const QModelIndex &index);

    QWidget *main_;
    comm::Link &link_;
    session::Device &device_;
    QString toolVersion_;
    ProfileModel model_;
    std::unique_ptr<session::ProfileReader> reader_;
    std::unique_ptr<session::ProfileWriter> writer_;
    bool readDone_ = false;
    QDateTime readAt_; // when the device's values were last read
    bool readIncomplete_ = false;
    bool fileLoaded_ = false;
    QString fileName_; // of the file loaded, for the event history
    bool fileClean_ = true;
    QString fileError_, fileErrorEnglish_;
    std::vector<session::ProfileProblem> problems_;
    // What the last write left to say (rows written, not written, unknown).
    QString reportChinese_, reportEnglish_;
    bool chinese_ = true;
    FileChooser chooseFile_;
    // The row pressed and its check then: a click that left it alone toggles it.
    int pressedRow_ = -1;
    bool pressedChecked_ = false;

    QPushButton *readAll_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QSpinBox *window_ = nullptr;
    QCheckBox *calibration_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *open_ = nullptr;
    QPushButton *write_ = nullptr;
    QTableView *table_ = nullptr;
    QLabel *summary_ = nullptr;
    QPlainTextEdit *problemList_ = nullptr;
};

} // namespace profiles
