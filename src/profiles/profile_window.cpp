#include "profiles/profile_window.h"

#include "core/param_catalogue.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"
#include "ui/captions.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace profiles {

namespace {

using ui::CaptionRow;
constexpr auto W = ui::CaptionWindow::Profiles;

// The second column repeats the object names the constructor gives the widgets. Buttons and the
// check box are built with empty text and get their captions from here through applyLanguage, so a
// renamed widget needs its row renamed too.
constexpr CaptionRow kRows[] = {
    {W, u"profileWindow", 0, u"参数配置文件", u"Parameter profiles"},
    {W, u"profileReadAllButton", 0, u"读取全部参数", u"Read all"},
    {W, u"profileCancelButton", 0, u"取消", u"Cancel"},
    {W, u"profileWindowLabel", 0, u"同时请求数", u"Requests outstanding"},
    {W, u"profileCalibrationCheck", 0, u"包括标定值", u"Include calibration values"},
    {W, u"profileSaveButton", 0, u"保存到文件", u"Save to file"},
    {W, u"profileOpenButton", 0, u"打开文件", u"Open file"},
    {W, u"profileWriteButton", 0, u"写入选中的不同项", u"Write checked rows that differ"},
};

// No length is passed, so the text must end in a zero character.
QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}

// A key from a file may hold anything: control characters show escaped.
QString rowName(const session::ProfileRow &r) {
    const QString key = session::printableText(r.key);
    return r.bic ? QStringLiteral("BIC%1 %2").arg(r.bic).arg(key) : key;
}

QString defaultChooser(QWidget *parent, bool save, const QString &proposed) {
    const QString filter = QStringLiteral("bms-profile (*.json);;* (*)");
    return save ? QFileDialog::getSaveFileName(parent, QString(), proposed, filter)
                : QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

} // namespace

std::span<const ui::CaptionRow> profileCaptionRows() {
    return kRows;
}

ProfileWindow::ProfileWindow(QWidget *main, comm::Link &link, session::Device &device,
                             const session::Language &language, QString toolVersion)
    : QWidget(main, Qt::Window), main_(main), link_(link), device_(device),
      toolVersion_(std::move(toolVersion)), model_(this), chooseFile_(defaultChooser) {
    setObjectName(QStringLiteral("profileWindow"));
    resize(900, 600);
    auto *outer = new QVBoxLayout(this);

    auto *readRow = new QHBoxLayout;
    readAll_ = ui::button(this, QStringLiteral("profileReadAllButton"), QString());
    cancel_ = ui::button(this, QStringLiteral("profileCancelButton"), QString());
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("profileProgress"));
    progress_->setFormat(QStringLiteral("%v/%m"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    window_ = new QSpinBox(this);
    window_->setObjectName(QStringLiteral("profileWindowSpin"));
    window_->setRange(1, 8);
    window_->setValue(1);
    calibration_ = ui::check(this, QStringLiteral("profileCalibrationCheck"), QString());
    readRow->addWidget(readAll_);
    readRow->addWidget(cancel_);
    readRow->addWidget(progress_, 1);
    readRow->addWidget(ui::label(this, QStringLiteral("profileWindowLabel")));
    readRow->addWidget(window_);
    readRow->addWidget(calibration_);
    outer->addLayout(readRow);

    auto *fileRow = new QHBoxLayout;
    save_ = ui::button(this, QStringLiteral("profileSaveButton"), QString());
    open_ = ui::button(this, QStringLiteral("profileOpenButton"), QString());
    write_ = ui::button(this, QStringLiteral("profileWriteButton"), QString());
    fileRow->addWidget(save_);
    fileRow->addWidget(open_);
    fileRow->addStretch(1);
    fileRow->addWidget(write_);
    outer->addLayout(fileRow);

    // A restarted link may reach another pack: what was read is old then,
    // and boards no longer installed have nothing to show.
    connect(&link_, &comm::Link::started, this, [this] {
        if (readAt_.isValid())
            model_.markDeviceStale(readAt_);
    });
    connect(&device_.telemetry(), &session::Telemetry::installedBicCountChanged, this,
            [this](int count) { model_.dropBoardsAbove(count); });

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("profileTable"));
    table_->setModel(&model_);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(ProfileModel::Key, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ProfileModel::Caption, QHeaderView::ResizeToContents);
    table_->verticalHeader()->hide();
    outer->addWidget(table_, 1);

    summary_ = ui::label(this, QStringLiteral("profileSummaryLabel"));
    summary_->setWordWrap(true);
    outer->addWidget(summary_);
    problemList_ = ui::textBox(this, QStringLiteral("profileProblemList"), true);
    problemList_->setMaximumHeight(120);
    outer->addWidget(problemList_);

    connect(readAll_, &QPushButton::clicked, this, &ProfileWindow::readAll);
    connect(cancel_, &QPushButton::clicked, this, &ProfileWindow::cancel);
    connect(save_, &QPushButton::clicked, this, &ProfileWindow::save);
    connect(open_, &QPushButton::clicked, this, &ProfileWindow::open);
    connect(write_, &QPushButton::clicked, this, &ProfileWindow::write);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &ProfileWindow::updateSummary);
    connect(table_, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
        pressedRow_ = index.row();
        pressedChecked_ = index.isValid() && model_.rows()[static_cast<std::size_t>(index.row())].checked;
    });
    connect(table_, &QAbstractItemView::clicked, this, &ProfileWindow::toggleOnClick);

    applyLanguage(language.chinese());
}

ProfileWindow::~ProfileWindow() = default;

// chinese_ is set before anything else because pick() reads it in the calls that follow. The
// problem list and the summary are composed anew from stored values rather than translated.
void ProfileWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    ui::writeCaptions(this, kRows, chinese);
    problemList_->setPlaceholderText(pick(QStringLiteral("打开的文件中的问题和写入报告显示在这里"),
                                          QStringLiteral("Problems of the file opened and the report of a "
                                                         "write show here")));
    model_.setChinese(chinese);
    showProblems();
    updateSummary();
    updateButtons();
}

// A snapshot taken when a job is made. Changing the widgets later would not reach that job, and
// updateButtons disables them while one runs.
session::JobOptions ProfileWindow::options() const {
    session::JobOptions o;
    o.window = window_->value();
    o.withCalibration = calibration_->isChecked();
    return o;
}

void ProfileWindow::readAll() {
    if ((reader_ && reader_->running()) || (writer_ && writer_->running()))
        return;
    model_.clearDevice();
    readAt_ = {};
    readDone_ = false;
    readIncomplete_ = false;
    reportChinese_.clear();
    reportEnglish_.clear();
    reader_ = std::make_unique<session::ProfileReader>(link_, device_, options());
    connect(reader_.get(), &session::ProfileReader::progress, this, [this](int done, int total) {
        progress_->setRange(0, std::max(total, 1));
        progress_->setValue(done);
    });
    connect(reader_.get(), &session::ProfileReader::rowRead, this, &ProfileWindow::onRowRead);
    connect(reader_.get(), &session::ProfileReader::finished, this, &ProfileWindow::onReadFinished);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    reader_->start();
    showProblems();
    updateButtons();
}

// Only passes the request on. The buttons change back when the job's finished signal arrives, not
// here.
void ProfileWindow::cancel() {
    if (reader_ && reader_->running())
        reader_->cancel();
    if (writer_ && writer_->running())
        writer_->cancel();
}

void ProfileWindow::onRowRead(const session::ProfileRow &row, bool answered) {
    if (answered) {
        model_.setDevice(reader_->profile());
        return;
    }
    session::Parameter *p = row.bic ? device_.board(row.bic, row.key) : device_.bmc(row.key);
    // The job gave up on its own time-out unless the BMC (or the row's rule) refused.
    const session::RefusalReason why =
        p && p->status() == session::ParamStatus::Refused ? p->reason() : session::RefusalReason::NoReply;
    model_.markUnreadable(row, session::reasonText(why, true), session::reasonText(why, false));
}

void ProfileWindow::onReadFinished(bool complete) {
    model_.setDevice(reader_->profile());
    readAt_ = link_.now();
    readDone_ = complete;
    readIncomplete_ = !complete;
    updateButtons();
    updateSummary();
}

void ProfileWindow::save() {
    const QString path = chooseFile_(this, true, proposedName());
    if (!path.isEmpty())
        saveTo(path);
}

QString ProfileWindow::proposedName() const {
    QString bmc = reader_ ? reader_->profile().bmc : model_.device().bmc;
    if (bmc.isEmpty())
        bmc = link_.settings().bmcNumber.trimmed();
    return QStringLiteral("bms-%1-%2.json").arg(bmc, QDate::currentDate().toString(Qt::ISODate));
}

bool ProfileWindow::saveTo(const QString &given) {
    const QString path = QFileInfo(given).suffix().isEmpty() ? given + QStringLiteral(".json") : given;
    // What bms-cli backup writes of the same read.
    const session::Profile p = session::profileToSave(reader_ ? reader_->profile() : model_.device(),
                                                      toolVersion_, link_.settings().bmcNumber.trimmed());
    QString error;
    if (!session::saveProfile(path, p, &error)) {
        message(QStringLiteral("无法保存文件：") + error,
                QStringLiteral("Could not save the file: ") + error);
        return false;
    }
    // Where it went, in the main window's status bar.
    if (auto *bar = main_ ? main_->findChild<QStatusBar *>(QStringLiteral("mainStatusBar")) : nullptr)
        bar->showMessage(pick(QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(path)),
                              QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(path))));
    return true;
}

void ProfileWindow::toggleOnClick(const QModelIndex &index) {
    // The check box itself toggled the row already when its state changed since the press.
    if (!index.isValid() || index.row() != pressedRow_ || !model_.checkable(index.row()))
        return;
    const ProfileTableRow &row = model_.rows()[static_cast<std::size_t>(index.row())];
    if (row.checked == pressedChecked_)
        model_.setChecked(row.id, !row.checked);
}

void ProfileWindow::open() {
    const QString path = chooseFile_(this, false, QString());
    if (!path.isEmpty())
        openFrom(path);
}

void ProfileWindow::openFrom(const QString &path) {
    const session::ProfileLoad load = session::loadProfile(path);
    if (!load.ok) {
        // A damaged file changes nothing: the table keeps what it showed.
        fileError_ = load.chinese;
        fileErrorEnglish_ = load.english;
        showProblems();
        message(QStringLiteral("无法读取文件：") + load.chinese,
                QStringLiteral("Could not read the file: ") + load.english);
        return;
    }
    fileError_.clear();
    fileErrorEnglish_.clear();
    fileName_ = QFileInfo(path).fileName();
    problems_ = load.problems;
    fileClean_ = load.clean();
    fileLoaded_ = true;
    reportChinese_.clear();
    reportEnglish_.clear();
    model_.setFile(load.profile);
    showProblems();
    updateButtons();
    updateSummary();
}

void ProfileWindow::write() {
    if (writer_ && writer_->running())
        return;
    if (fileLoaded_ && !fileClean_) {
        message(QStringLiteral("文件有问题（见下方列表），不写入任何参数。"),
                QStringLiteral("The file has problems (listed below); nothing is written from it."));
        return;
    }
    const std::vector<std::pair<session::ProfileRow, QString>> rows = model_.rowsToWrite();
    if (rows.empty()) {
        message(QStringLiteral("没有选中的不同项可写入。"),
                QStringLiteral("No checked row differs; nothing to write."));
        return;
    }
    const QString bmc = link_.settings().bmcNumber;
    const QString n = QString::number(rows.size());
    if (!ui::confirm(
            this, windowTitle(),
            pick(QStringLiteral("将 %1 项参数写入编号为 %2 的BMC？").arg(n, bmc),
                 QStringLiteral("Write %1 to BMC number %2?").arg(session::rowsText(rows.size()), bmc))))
        return;
    reportChinese_.clear();
    reportEnglish_.clear();
    writer_ = std::make_unique<session::ProfileWriter>(link_, device_, options());
    writer_->setRestoreOf(fileName_);
    connect(writer_.get(), &session::ProfileWriter::progress, this, [this](int done, int total) {
        progress_->setRange(0, std::max(total, 1));
        progress_->setValue(done);
    });
    connect(writer_.get(), &session::ProfileWriter::rowWritten, this,
            [this](const session::WriteOutcome &o) { model_.setWriteOutcome(o); });
    connect(writer_.get(), &session::ProfileWriter::finished, this, &ProfileWindow::onWriteFinished);
    writer_->start(rows);
    updateButtons();
}

void ProfileWindow::onWriteFinished(bool linkLost) {
    QStringList written, notWritten, unknown, refused;
    for (const session::WriteOutcome &o : writer_->outcomes()) {
        model_.setWriteOutcome(o);
        switch (o.result) {
        // A mismatch counts as written here; the summary line tells it apart from a verified row.
        case session::WriteResult::Verified:
        case session::WriteResult::Mismatch:
            written << rowName(o.row);
            break;
        case session::WriteResult::Pending:
            notWritten << rowName(o.row);
            break;
        // Entered twice on purpose: notWritten feeds the report, refused the message box.
        case session::WriteResult::Refused:
        case session::WriteResult::NoReply:
            refused << rowName(o.row);
            notWritten << rowName(o.row);
            break;
        case session::WriteResult::Unknown:
            unknown << rowName(o.row);
            break;
        }
    }
    // The three lists go into one arg() call, which replaces all places at once; chained calls
    // would also replace a "%2" found inside a row name.
    const auto list = [](const QStringList &l) { return l.isEmpty() ? QStringLiteral("—") : l.join(u", "); };
    reportChinese_ = QStringLiteral("已写入：%1\n未写入：%2\n结果未知：%3")
                         .arg(list(written), list(notWritten), list(unknown));
    reportEnglish_ = QStringLiteral("Written: %1\nNot written: %2\nUnknown: %3")
                         .arg(list(written), list(notWritten), list(unknown));
    showProblems();
    updateButtons();
    updateSummary();
    if (linkLost)
        message(QStringLiteral("连接中断，写入停止。\n") + reportChinese_,
                QStringLiteral("The link was lost; the write stopped.\n") + reportEnglish_);
    else if (!refused.isEmpty())
        message(QStringLiteral("BMC未接受：") + refused.join(u", ") + u'\n' + reportChinese_,
                QStringLiteral("Not accepted by the BMC: ") + refused.join(u", ") + u'\n' + reportEnglish_);
}

// Rebuilds the box from stored state in a fixed order: the error of a file that could not be read,
// the problems of the last file loaded, then the write report. Empty parts add no line.
void ProfileWindow::showProblems() {
    QStringList lines;
    if (!fileError_.isEmpty() || !fileErrorEnglish_.isEmpty())
        lines << pick(QStringLiteral("文件无法读取：") + fileError_,
                      QStringLiteral("The file could not be read: ") + fileErrorEnglish_);
    for (const session::ProfileProblem &p : problems_) {
        // A problem without a key concerns the file as a whole and is labelled so instead of by
        // row.
        const QString where =
            p.key.empty() ? pick(QStringLiteral("文件"), QStringLiteral("file")) : rowName({p.key, p.bic});
        lines << where + QStringLiteral(": ") + pick(p.chinese, p.english);
    }
    const QString report = pick(reportChinese_, reportEnglish_);
    if (!report.isEmpty())
        lines << report;
    problemList_->setPlainText(lines.join(u'\n'));
}

void ProfileWindow::updateSummary() {
    using S = RowStatus;
    QStringList parts;
    const int rows = model_.rowCount();
    parts << pick(QStringLiteral("共 %1 项").arg(rows), session::rowsText(static_cast<std::size_t>(rows)));
    for (S s : {S::Equal, S::Differs, S::OnlyInFile, S::Unreadable, S::Written, S::Verified, S::Mismatch}) {
        if (const int n = model_.count(s))
            parts << QStringLiteral("%1 %2").arg(ProfileModel::statusText(s, chinese_)).arg(n);
    }
    QString text = parts.join(QStringLiteral("，"));
    if (!chinese_)
        text = parts.join(QStringLiteral(", "));
    QStringList rules;
    for (const core::RuleBreak &b : model_.deviceBreaks())
        rules << pick(QStringLiteral("设备："), QStringLiteral("Device: ")) +
                     name(chinese_ ? b.rule->chinese : b.rule->english);
    for (const core::RuleBreak &b : model_.fileBreaks())
        rules << pick(QStringLiteral("文件："), QStringLiteral("File: ")) +
                     name(chinese_ ? b.rule->chinese : b.rule->english);
    if (!rules.isEmpty())
        text += u'\n' +
                pick(QStringLiteral("一致性警告 %1 条：").arg(rules.size()),
                     QStringLiteral("%1 consistency warnings: ").arg(rules.size())) +
                rules.join(QStringLiteral("; "));
    if (readIncomplete_)
        text += u'\n' + pick(QStringLiteral("读取未完成（已取消或连接中断），表中只有已收到的值。"),
                             QStringLiteral("The read did not finish (cancelled or the link was lost); the "
                                            "table holds what arrived."));
    if (fileLoaded_ && !fileClean_)
        text += u'\n' + pick(QStringLiteral("文件有问题，不会写入。"),
                             QStringLiteral("The file has problems; nothing will be written from it."));
    summary_->setText(text);
}

// Must run after each start() and in each finished handler, since it derives everything from
// running() at that moment. It counts on running() being false by the time finished is emitted.
void ProfileWindow::updateButtons() {
    const bool busy = (reader_ && reader_->running()) || (writer_ && writer_->running());
    readAll_->setEnabled(!busy);
    cancel_->setEnabled(busy);
    // A reader exists from the first read on, so a cancelled read can be saved as well.
    save_->setEnabled(!busy && reader_ != nullptr);
    open_->setEnabled(!busy);
    write_->setEnabled(!busy && fileLoaded_ && fileClean_);
    window_->setEnabled(!busy);
    calibration_->setEnabled(!busy);
}

void ProfileWindow::message(const QString &chinese, const QString &english) {
    ui::messageBox(this, windowTitle(), pick(chinese, english));
}

} // namespace profiles
