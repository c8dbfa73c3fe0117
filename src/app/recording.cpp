/*
 * Runs a recorder from a menu action and shows its state in the status bar. A click goes to
 * toggle(), which gets a folder and starts the recorder; the recorder's started and stopped
 * signals, not the click, then set the check mark and the indicator. While it records, alarm
 * samples pace an extra request for the positions record. buildControls() must come before
 * applyLanguage(), which finds the controls by name, but a recording can run without them.
 */
#include "app/recording.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

namespace app {

namespace {

struct Caption {
    const char16_t *name;
    const char16_t *chinese;
    const char16_t *english;
};

// buildControls() takes the indicator's texts by index, so recordIndicator must stay second.
constexpr Caption kCaptions[] = {
    {u"recordAction", u"记录数据", u"Record data"},
    {u"recordIndicator", u"● 记录中", u"● Recording"},
};

// noReply is matched against the request's id and canReplyReceived against the reply's. Mixing
// them up would leave the backoff never set or never lifted.
constexpr char kPositionsRequest[] = "09A00042";
constexpr char kPositionsReply[] = "09A10043";

constexpr char16_t kFolderTitleChinese[] = u"选择记录文件夹";
constexpr char16_t kFolderTitleEnglish[] = u"Choose the recordings folder";
constexpr char16_t kFailureTitleChinese[] = u"记录";
constexpr char16_t kFailureTitleEnglish[] = u"Recording";

QString text(const char16_t *s) {
    return QString::fromUtf16(s);
}

} // namespace

// The value is all that follows the first "=", so a folder name may hold "=" itself. When a key
// comes twice the last line wins, and only "1" turns the byte-order mark on.
RecordingSettings parseRecordingSettings(const QByteArray &bytes) {
    RecordingSettings s;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "folder")
            s.folder = QString::fromUtf8(value);
        else if (key == "byteOrderMark")
            s.byteOrderMark = value == "1";
    }
    return s;
}

QByteArray formatRecordingSettings(const RecordingSettings &s) {
    QString folder = s.folder;
    // A line end in the name would split it over two lines on the next read: "/tmp/a\nb" is
    // written as "/tmp/ab".
    folder.remove(u'\r').remove(u'\n');
    return "folder=" + folder.toUtf8() + "\nbyteOrderMark=" + (s.byteOrderMark ? "1" : "0") + "\n";
}

QString recordingSettingsPath(const QString &dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("bms_recording.txt"));
}

QString defaultRecordingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recordings");
}

Recording::Recording(QWidget *main, comm::Link &link, session::Telemetry &telemetry,
                     const session::Language &language, const QString &settingsPath)
    : QObject(main), main_(main), language_(language), link_(link),
      settingsFile_(settingsPath, QStringLiteral("记录设置文件"), QStringLiteral("recording settings file")),
      recorder_(telemetry) {
    // The load also leaves its outcome in settingsFile_, which a later save needs to leave a
    // refused file alone.
    settings_ = parseRecordingSettings(settingsFile_.load());
    // The title is picked at each call, so it follows the language of that moment.
    pick_ = [this](const QString &proposed) {
        return QFileDialog::getExistingDirectory(
            main_, language_.pick(text(kFolderTitleChinese), text(kFolderTitleEnglish)), proposed);
    };

    // The settings load after this and change the link's number without a signal, and a
    // Start with the same number announces nothing: the rows ask the link each time.
    recorder_.setBmcNumberSource([&link] { return link.settings().bmcNumber; });
    connect(&telemetry, &session::Telemetry::alarmsChanged, this, &Recording::readPositions);
    connect(&link, &comm::Link::noReply, this, [this](const QString &, const std::string &id) {
        if (id == kPositionsRequest)
            positionsUnanswered_ = true;
    });
    connect(&link, &comm::Link::canReplyReceived, this, [this](const std::string &id) {
        if (id == kPositionsReply)
            positionsUnanswered_ = false;
    });
    // recorder() is open to callers, so a recording may start before buildControls() has set
    // action_.
    connect(&recorder_, &session::Recorder::started, this, [this] {
        if (!action_)
            return;
        action_->setChecked(true);
        const session::RecordingPaths &p = recorder_.paths();
        QStringList files;
        for (const QString &path : {p.pack, p.cells, p.temperatures, p.description})
            files << QDir::toNativeSeparators(path);
        indicator_->setToolTip(files.join(u'\n'));
        indicator_->show();
    });
    // Forgetting the last request lets the next recording ask at its first alarm sample, without a
    // wait left over from this one.
    connect(&recorder_, &session::Recorder::stopped, this, [this] {
        positionsAsked_.reset();
        positionsUnanswered_ = false;
        if (!action_)
            return;
        action_->setChecked(false);
        indicator_->hide();
    });
    connect(&recorder_, &session::Recorder::failed, this, &Recording::showFailure);
}

Recording::~Recording() = default;

void Recording::buildControls() {
    action_ = ui::child<QMenu>(main_, QStringLiteral("toolsMenu"))->addAction(QString());
    action_->setObjectName(QStringLiteral("recordAction"));
    action_->setCheckable(true);
    // triggered, not toggled: the setChecked() calls in this class do not emit it, so they cannot
    // start or stop a recording.
    connect(action_, &QAction::triggered, this, &Recording::toggle);

    indicator_ = ui::label(main_, QStringLiteral("recordIndicator"));
    QPalette p = indicator_->palette();
    p.setColor(QPalette::WindowText, QColor(200, 0, 0));
    indicator_->setPalette(p);
    ui::reserveSize(indicator_, {kCaptions[1].chinese, kCaptions[1].english});
    ui::child<QStatusBar>(main_, QStringLiteral("mainStatusBar"))->addPermanentWidget(indicator_);
    indicator_->hide();
}

void Recording::applyLanguage(bool chinese) {
    for (const Caption &c : kCaptions) {
        const QString caption = text(chinese ? c.chinese : c.english);
        if (auto *a = main_->findChild<QAction *>(text(c.name)))
            a->setText(caption);
        else
            ui::child<QLabel>(main_, text(c.name))->setText(caption);
    }
}

// False means the user cancelled; the settings are then unchanged and the next start asks again.
bool Recording::ensureFolder() {
    if (!settings_.folder.isEmpty())
        return true;
    const QString folder = askFolder(refused_.isEmpty() ? defaultRecordingFolder() : refused_);
    if (folder.isEmpty())
        return false;
    settings_.folder = folder;
    // Kept for the next start; a file that cannot be written only means
    // asking again next time.
    saveSettings();
    return true;
}

QString Recording::askFolder(const QString &proposed) {
    // A folder that does not exist cannot be chosen in the dialog.
    QStringList made;
    // Collects the missing folders, parents first. With only /home/me present, "/home/me/a/b"
    // gives "/home/me/a", then "/home/me/a/b".
    for (QString dir = QDir::cleanPath(proposed); !dir.isEmpty() && !QFileInfo::exists(dir);) {
        made.prepend(dir);
        const QString up = QFileInfo(dir).path();
        // A path that is its own parent, such as "/", would loop for ever.
        if (up == dir)
            break;
        dir = up;
    }
    if (!made.isEmpty())
        QDir().mkpath(proposed); // a failure leaves the dialog as it was before
    const QString answer = pick_(proposed);
    // Canonical paths are compared, so the same folder reached through a link or spelled otherwise
    // counts as kept.
    const bool kept =
        !answer.isEmpty() && QFileInfo(answer).canonicalFilePath() == QFileInfo(proposed).canonicalFilePath();
    if (!kept) {
        // Deepest first: rmdir takes only an empty folder, so a parent has to wait for its child.
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            QDir().rmdir(*it); // only while empty: never what the user put there meanwhile
    }
    return answer;
}

void Recording::saveSettings() {
    // The store returns a notice for its first failure only, so repeated saves do not repeat the
    // message.
    for (const Notice &n : settingsFile_.save(formatRecordingSettings(settings_))) {
        link_.showMessage(n.chinese, n.english);
        link_.reportFailure(n.chinese, n.english);
    }
}

void Recording::readPositions(const session::AlarmsSample &s) {
    if (!recorder_.recording() || !link_.isLinkRunning() || link_.replaying())
        return;
    // With samples at 0, 0.4, 0.8 and 1.2 s, requests go out at 0 and 1.2 s. If the second stays
    // unanswered, the next goes out no earlier than 31.2 s.
    const auto every = positionsUnanswered_ ? kPositionsBackoff : kPositionsEvery;
    if (positionsAsked_ && s.at.steady - *positionsAsked_ < every)
        return;
    positionsAsked_ = s.at.steady;
    // Asked as a repeated request: a BMC without the record gets one note, not one a second.
    link_.sendRepeatedRequest(kPositionsRequest, "FFFFFFFF", "FFFFFFFF");
}

void Recording::toggle(bool on) {
    if (!on) {
        recorder_.stop();
        return;
    }
    // Checked only once the recording runs.
    action_->setChecked(false);
    if (!ensureFolder())
        return;
    recorder_.setByteOrderMark(settings_.byteOrderMark);
    // A start that fails although the folder exists has another cause, so the folder is kept. Only
    // one that is not there as a directory is given up below.
    if (recorder_.start(settings_.folder) || QFileInfo(settings_.folder).isDir())
        return;
    // A folder that cannot be made is asked for again next time, itself proposed.
    refused_ = settings_.folder;
    // An empty folder is what makes ensureFolder() ask. It is saved, so the next run asks too, but
    // refused_ lasts for this run only.
    settings_.folder.clear();
    saveSettings();
}

// The failure is captured by value because the reference may be gone when the timer fires. With
// this as context, the call is dropped if the object is destroyed first.
void Recording::showFailure(const session::RecorderFailure &f) {
    // After the write that failed has unwound, not inside it.
    QTimer::singleShot(0, this, [this, f] {
        const bool chinese = language_.chinese();
        ui::messageBox(main_, text(chinese ? kFailureTitleChinese : kFailureTitleEnglish),
                       chinese ? f.chinese : f.english);
    });
}

} // namespace app
