/*
 * Runs a commissioning report against a chosen golden profile, shows the verdict and writes the
 * report to disk. The path is golden profile first, then run, then the job's finished signal,
 * which stores the result that the verdict panel and saving both read. The job is created afresh
 * for each run and held by a guarded pointer, while the result is kept by value and so outlives
 * it. Status texts are kept in both languages, so a language change can redraw them without
 * repeating any work.
 */
#include "report/report_window.h"

#include "session/event_store.h"
#include "session/link.h"
#include "ui/colours.h"

#include <QBuffer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace report {

namespace {

using W = ui::CaptionWindow;
// The second field repeats the object name the constructor sets on the window or button, so
// renaming one means renaming the other.
constexpr ui::CaptionRow kRows[] = {
    {W::Report, u"reportWindow", 0, u"调试报告", u"Commissioning report"},
    {W::Report, u"reportGoldenButton", 0, u"标准配置文件...", u"Golden profile..."},
    {W::Report, u"reportRunButton", 0, u"生成报告", u"Run report"},
    {W::Report, u"reportCancelButton", 0, u"取消", u"Cancel"},
    {W::Report, u"reportSaveButton", 0, u"保存报告...", u"Save report..."},
};

} // namespace

std::span<const ui::CaptionRow> reportCaptionRows() {
    return kRows;
}

// The run button stays off until a golden profile loads, and the save button until a report
// exists. The captions are written last, by applyLanguage, because it touches the labels and
// buttons made before it.
ReportWindow::ReportWindow(QWidget *main, comm::Link &link, session::Device &device,
                           session::EventStore *store)
    : QWidget(main, Qt::Window), link_(link), device_(device), store_(store) {
    setObjectName(QStringLiteral("reportWindow"));
    resize(640, 420);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    goldenButton_ = new QPushButton(this);
    goldenButton_->setObjectName(QStringLiteral("reportGoldenButton"));
    golden_ = new QLabel(this);
    golden_->setObjectName(QStringLiteral("reportGoldenLabel"));
    row->addWidget(goldenButton_);
    row->addWidget(golden_, 1);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    runButton_ = new QPushButton(this);
    runButton_->setObjectName(QStringLiteral("reportRunButton"));
    runButton_->setEnabled(false);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("reportCancelButton"));
    cancelButton_->setEnabled(false);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("reportProgress"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    saveButton_ = new QPushButton(this);
    saveButton_->setObjectName(QStringLiteral("reportSaveButton"));
    saveButton_->setEnabled(false);
    buttons->addWidget(runButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("reportStatusLabel"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("reportVerdictLabel"));
    verdict_->setWordWrap(true);
    // Plain text keeps markup characters in a failure reason from being read as rich text.
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Without this a label does not paint its own Window colour, and the green or red of the
    // verdict would not show.
    verdict_->setAutoFillBackground(true);
    layout->addWidget(verdict_, 1);

    connect(goldenButton_, &QPushButton::clicked, this, &ReportWindow::chooseGolden);
    connect(runButton_, &QPushButton::clicked, this, &ReportWindow::run);
    connect(cancelButton_, &QPushButton::clicked, this, &ReportWindow::cancel);
    connect(saveButton_, &QPushButton::clicked, this, &ReportWindow::chooseSave);
    applyLanguage(true);
}

// Redraws from the kept state: the placeholder is written only while no profile is chosen, since a
// chosen path reads the same in both languages.
void ReportWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    ui::writeCaptions(this, kRows, chinese);
    if (goldenPath_.isEmpty())
        golden_->setText(chinese ? QStringLiteral("未选择标准配置文件")
                                 : QStringLiteral("No golden profile chosen"));
    status_->setText(chinese ? statusChinese_ : statusEnglish_);
    showVerdict();
}

void ReportWindow::setStatus(const QString &chinese, const QString &english) {
    statusChinese_ = chinese;
    statusEnglish_ = english;
    status_->setText(chinese_ ? chinese : english);
}

// Takes the profile only if it loads with nothing to report. On a refusal the path, the profile
// and the run button stay as they were, so an earlier good choice still holds.
bool ReportWindow::setGoldenPath(const QString &path) {
    const session::ProfileLoad load = session::loadProfile(path);
    if (!load.clean()) {
        // A failed load starts the text with its own reason; one that loaded but has problems
        // starts empty, so the first problem gets no line break before it.
        QString chinese = load.ok ? QString() : load.chinese;
        QString english = load.ok ? QString() : load.english;
        for (const session::ProfileProblem &p : load.problems) {
            const QString row =
                p.key.empty() ? QString() : session::printableText(p.key) + QStringLiteral(": ");
            chinese += (chinese.isEmpty() ? QString() : QStringLiteral("\n")) + row + p.chinese;
            english += (english.isEmpty() ? QString() : QStringLiteral("\n")) + row + p.english;
        }
        setStatus(QStringLiteral("标准配置文件不能使用：") + chinese,
                  QStringLiteral("The golden profile cannot be used: ") + english);
        return false;
    }
    goldenPath_ = path;
    // The parsed profile is kept, so a run uses the content as it was when chosen, even if the
    // file on disk changes afterwards.
    goldenProfile_ = load.profile;
    golden_->setText(path);
    // A profile may be set while a job runs; the button then stays off until finished turns it on.
    runButton_->setEnabled(!running());
    setStatus({}, {});
    return true;
}

void ReportWindow::chooseGolden() {
    const QString path = QFileDialog::getOpenFileName(
        this, chinese_ ? QStringLiteral("标准配置文件") : QStringLiteral("Golden profile"), QString(),
        QStringLiteral("JSON (*.json)"));
    if (!path.isEmpty())
        setGoldenPath(path);
}

bool ReportWindow::running() const {
    return job_ && job_->running();
}

// Does nothing while a job runs or before a golden profile is set, so at most one job is running
// and finished can rely on a profile being there when it enables the run button again.
void ReportWindow::run() {
    if (running() || goldenPath_.isEmpty())
        return;
    if (!link_.isLinkRunning()) {
        setStatus(QStringLiteral("未连接"), QStringLiteral("Not connected"));
        return;
    }
    session::ReportOptions o;
    o.golden = goldenProfile_;
    o.goldenPath = goldenPath_;
    job_ = new session::ReportJob(link_, device_, o, this);
    connect(job_, &session::ReportJob::progress, this, [this](int done, int total) {
        // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 gives the
        // range 0 to 1 with the value at 0.
        progress_->setRange(0, std::max(1, total));
        progress_->setValue(std::min(done, total));
    });
    // The signal carries English first and setStatus takes Chinese first, hence the swap.
    connect(job_, &session::ReportJob::phaseChanged, this,
            [this](const QString &english, const QString &chinese) { setStatus(chinese, english); });
    connect(job_, &session::ReportJob::finished, this, &ReportWindow::finished);
    runButton_->setEnabled(false);
    goldenButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    progress_->setValue(0);
    job_->start();
}

// Only asks the job to stop; the buttons change back when its finished signal arrives.
void ReportWindow::cancel() {
    if (job_)
        job_->cancel();
}

void ReportWindow::finished(session::ReportEnd end, const QString &reason) {
    runButton_->setEnabled(true);
    goldenButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    session::ReportJob *job = job_;
    if (!job)
        return;
    // Deleted later, not here, because the job is still emitting the signal that led to this call.
    job->deleteLater();
    // Leaves before the result is touched, so the verdict of an earlier run stays on show and can
    // still be saved.
    if (end == session::ReportEnd::Cancelled) {
        setStatus(QStringLiteral("已取消"), QStringLiteral("Cancelled"));
        return;
    }
    // Copied out before the job goes. A link failure comes this way too: its result is stored,
    // shown and can be saved like a complete one.
    result_ = job->result();
    if (store_)
        store_->add(session::reportEvent(*result_, {}));
    if (end == session::ReportEnd::LinkFailed)
        setStatus(QStringLiteral("通信失败：") + reason, QStringLiteral("Link failure: ") + reason);
    else
        setStatus(QStringLiteral("完成"), QStringLiteral("Done"));
    saveButton_->setEnabled(true);
    showVerdict();
    // Emitted last, so a receiver finds the result, the verdict and the buttons already up to
    // date.
    emit reportFinished(result_->passed());
}

void ReportWindow::showVerdict() {
    QPalette p = verdict_->palette();
    if (!result_) {
        verdict_->clear();
        verdict_->setPalette(palette());
        return;
    }
    const bool pass = result_->passed();
    QStringList lines{pass ? (chinese_ ? QStringLiteral("通过 PASS") : QStringLiteral("PASS"))
                           : (chinese_ ? QStringLiteral("不通过 FAIL") : QStringLiteral("FAIL"))};
    // The two-argument form of arg fills both places in one pass, so a "%1" or "%2" inside a
    // check's name is not replaced in turn.
    for (const session::ReportFailure &f : result_->failures)
        lines << (chinese_ ? QStringLiteral("%1：%2").arg(f.check, f.reasonChinese)
                           : QStringLiteral("%1: %2").arg(f.check, f.reason));
    verdict_->setText(lines.join(u'\n'));
    p.setColor(QPalette::Window, pass ? ui::colours::kGreen : ui::colours::kRed);
    p.setColor(QPalette::WindowText, pass ? ui::colours::kBlack : ui::colours::kWhite);
    verdict_->setPalette(p);
}

// Needs a finished report and a valid why, which is written directly when there is none. The
// ending alone picks the format, in any letter case: "a.PDF" is printed, "a.txt" gets HTML.
bool ReportWindow::saveTo(const QString &path, QString *why) const {
    if (!result_) {
        *why = QStringLiteral("no report yet");
        return false;
    }
    const QByteArray html = session::reportHtml(*result_);
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return session::saveReportFile(path, html, why);
    // Printed to memory first, so that the file on disk is written whole or not at all.
    QByteArray pdf;
    {
        // The inner block ends the writer and then the buffer before the bytes are handed on, so
        // the PDF is complete by then.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Commissioning report %1").arg(result_->input.device.bmc));
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(html));
        doc.print(&writer);
    }
    return session::saveReportFile(path, pdf, why);
}

void ReportWindow::chooseSave() {
    QString path = QFileDialog::getSaveFileName(
        this, chinese_ ? QStringLiteral("保存报告") : QStringLiteral("Save report"),
        QStringLiteral("report-%1.html").arg(result_ ? result_->input.device.bmc : QString()),
        QStringLiteral("HTML (*.html);;PDF (*.pdf)"));
    // An empty path means the dialog was dismissed, and the status is left alone.
    if (path.isEmpty())
        return;
    QString why;
    if (saveTo(path, &why))
        setStatus(QStringLiteral("已保存到 %1").arg(path), QStringLiteral("Saved to %1").arg(path));
    else
        setStatus(QStringLiteral("保存失败：") + why, QStringLiteral("Not saved: ") + why);
}

} // namespace report
