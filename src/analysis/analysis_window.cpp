/*
 * Runs one pack analysis at a time on the shared link and shows its result in a table. start()
 * checks the link, the board count and the duration, then builds the job for the chosen kind and
 * keeps it in job_. The job's signals move the bar and end in finished(), which reads the result
 * out of the job and schedules its deletion. showResult() stores rows and JSON as the last result,
 * and exportTo() writes from those, not from the table. Texts come in two languages; the
 * constructor calls applyLanguage() last, because it writes to the widgets made before it.
 */
#include "analysis/analysis_window.h"

#include "session/analysis_balance.h"
#include "session/analysis_capacity.h"
#include "session/analysis_resistance.h"
#include "session/link.h"
#include "ui/window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace analysis {

namespace {

using W = ui::CaptionWindow;
constexpr ui::CaptionRow kRows[] = {
    {W::Analysis, u"analysisWindow", 0, u"电池组分析", u"Pack analysis"},
    {W::Analysis, u"analysisKindLabel", 0, u"分析", u"Analysis"},
    {W::Analysis, u"analysisChemistryLabel", 0, u"电池类型", u"Chemistry"},
    {W::Analysis, u"analysisDurationLabel", 0, u"时长 (分钟，0为直到完成)", u"Duration (min, 0: until done)"},
    {W::Analysis, u"analysisStartButton", 0, u"开始", u"Start"},
    {W::Analysis, u"analysisCancelButton", 0, u"取消", u"Cancel"},
    {W::Analysis, u"analysisExportButton", 0, u"导出...", u"Export..."},
};

struct Text {
    const char16_t *chinese;
    const char16_t *english;
};
// Same order as enum Kind: start() casts the combo's index to Kind, so index 1 has to be the
// capacity entry.
constexpr Text kKinds[] = {
    {u"内阻", u"Internal resistance"},
    {u"容量", u"Capacity"},
    {u"均衡与自放电", u"Balancing and self-discharge"},
};
// The position here is the column number that showResult() fills, 0 to 4, and the array's size
// sets the table's column count.
constexpr Text kColumns[] = {
    {u"BIC", u"BIC"}, {u"单体", u"Cell"}, {u"数值", u"Value"}, {u"单位", u"Unit"}, {u"标记", u"Flag"},
};

QString s(const char16_t *t) {
    return QString::fromUtf16(t);
}

// Numbers sort as numbers.
QTableWidgetItem *numberItem(double v) {
    auto *item = new QTableWidgetItem;
    // Stored as a double, 9 sorts before 10; stored as text, "10" would come before "9".
    item->setData(Qt::DisplayRole, v);
    return item;
}

} // namespace

std::span<const ui::CaptionRow> analysisCaptionRows() {
    return kRows;
}

AnalysisWindow::AnalysisWindow(QWidget *main, comm::Link &link, session::Telemetry &telemetry)
    : QWidget(main, Qt::Window), link_(link), telemetry_(telemetry) {
    setObjectName(QStringLiteral("analysisWindow"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    const auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    row->addWidget(label("analysisKindLabel"));
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("analysisKindCombo"));
    // The items start without text. applyLanguage() fills them in, going by the combo's item
    // count.
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        kind_->addItem(QString());
    row->addWidget(kind_);
    row->addWidget(label("analysisChemistryLabel"));
    chemistry_ = new QComboBox(this);
    chemistry_->setObjectName(QStringLiteral("analysisChemistryCombo"));
    // The second argument is the key start() hands to core::chemistryNamed(). It has to be a name
    // that function knows, because start() dereferences the result.
    chemistry_->addItem(QStringLiteral("LFP"), QStringLiteral("lfp"));
    chemistry_->addItem(QStringLiteral("NMC"), QStringLiteral("nmc"));
    row->addWidget(chemistry_);
    row->addWidget(label("analysisDurationLabel"));
    minutes_ = new QSpinBox(this);
    minutes_->setObjectName(QStringLiteral("analysisDurationSpin"));
    // The upper end is 86400 minutes, or 60 days. As seconds that is 5184000, which still fits the
    // int range of the progress bar.
    minutes_->setRange(0, 60 * 24 * 60);
    row->addWidget(minutes_);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    startButton_ = new QPushButton(this);
    startButton_->setObjectName(QStringLiteral("analysisStartButton"));
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("analysisCancelButton"));
    cancelButton_->setEnabled(false);
    exportButton_ = new QPushButton(this);
    exportButton_->setObjectName(QStringLiteral("analysisExportButton"));
    exportButton_->setEnabled(false);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("analysisProgress"));
    // An idle bar needs a range that is not 0 to 0, which Qt draws as a busy indicator.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    buttons->addWidget(startButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(exportButton_);
    layout->addLayout(buttons);
    status_ = label("analysisStatusLabel");
    status_->setWordWrap(true);
    layout->addWidget(status_);

    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    table_->setObjectName(QStringLiteral("analysisTable"));
    table_->setSortingEnabled(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    // The balance run goes by its duration: the bar follows the clock.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    // elapsed_ counts ticks, one a second. The clamp keeps the bar full when the job outlasts its
    // duration, since QProgressBar ignores a value beyond its maximum.
    connect(clock_, &QTimer::timeout, this,
            [this] { progress_->setValue(std::min(++elapsed_, progress_->maximum())); });
    connect(startButton_, &QPushButton::clicked, this, &AnalysisWindow::start);
    connect(cancelButton_, &QPushButton::clicked, this, &AnalysisWindow::cancel);
    connect(exportButton_, &QPushButton::clicked, this, &AnalysisWindow::chooseExport);
    applyLanguage(true);
}

void AnalysisWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    ui::writeCaptions(this, kRows, chinese);
    for (int i = 0; i < kind_->count(); ++i)
        kind_->setItemText(i, s(chinese ? kKinds[i].chinese : kKinds[i].english));
    QStringList headers;
    for (const Text &c : kColumns)
        headers << s(chinese ? c.chinese : c.english);
    table_->setHorizontalHeaderLabels(headers);
    // setStatus() keeps both wordings, so a message already on display changes language too.
    status_->setText(chinese ? statusChinese_ : statusEnglish_);
}

void AnalysisWindow::setStatus(const QString &chinese, const QString &english) {
    statusChinese_ = chinese;
    statusEnglish_ = english;
    status_->setText(chinese_ ? chinese : english);
}

// job_ is a QPointer and turns null once the job is deleted. Between the job's end and that
// deletion it still points to the job, so the job itself is asked as well.
bool AnalysisWindow::running() const {
    return job_ && job_->running();
}

void AnalysisWindow::start() {
    if (running())
        return;
    if (!link_.isLinkRunning()) {
        setStatus(QStringLiteral("未连接"), QStringLiteral("Not connected"));
        return;
    }
    // Boards are addressed from 1 up to this count, and the balance spacing below divides by it,
    // so an unknown count or one below 1 stops here.
    const std::optional<int> count = telemetry_.installedBicCount();
    if (!count || *count < 1) {
        setStatus(QStringLiteral("BIC数量未知，请稍候"), QStringLiteral("The BIC count is not known yet"));
        return;
    }
    const auto kind = static_cast<Kind>(kind_->currentIndex());
    const int minutes = minutes_->value();
    // Zero means "until done" for the other two kinds. A balance run is bounded by its duration,
    // so zero is refused before a job is made.
    if (kind == Kind::Balance && minutes == 0) {
        setStatus(QStringLiteral("均衡与自放电分析需要时长"),
                  QStringLiteral("Balancing and self-discharge read for a duration: give one"));
        return;
    }
    session::AnalysisJobOptions o;
    for (int bic = 1; bic <= *count; ++bic)
        o.boards.push_back(bic);
    o.durationSeconds = 60.0 * minutes;
    const core::Chemistry chemistry =
        *core::chemistryNamed(chemistry_->currentData().toString().toStdString());
    session::AnalysisJob *job = nullptr;
    switch (kind) {
    case Kind::Resistance:
        job = new session::ResistanceJob(link_, telemetry_, o, {}, this);
        break;
    case Kind::Capacity: {
        core::CapacityOptions c;
        c.chemistry = chemistry;
        job = new session::CapacityJob(link_, telemetry_, o, c, this);
        break;
    }
    case Kind::Balance: {
        // Shares 500 ms among the boards, but never less than 10 ms each: 4 boards give 125 ms,
        // while 60 give 8 by integer division, raised to 10.
        o.sampler.spacingMs = std::max(10, 500 / *count);
        core::BalanceOptions b;
        b.chemistry = chemistry;
        job = new session::BalanceJob(link_, telemetry_, o, b, 1, this);
        break;
    }
    }
    job_ = job;
    runningKind_ = kind;
    // A balance run counts seconds, so 5 minutes give a range of 300. The other kinds keep an
    // empty 0 to 1 bar until the job first reports progress.
    progress_->setRange(0, kind == Kind::Balance ? 60 * minutes : 1);
    progress_->setValue(0);
    elapsed_ = 0;
    if (kind == Kind::Balance)
        clock_->start();
    connect(job, &session::AnalysisJob::progress, this, [this](int done, int total) {
        // The range goes first because a value outside it would be ignored. At least 1 keeps a
        // total of 0 from turning the bar into a busy indicator.
        progress_->setRange(0, std::max(1, total));
        progress_->setValue(done);
    });
    connect(job, &session::AnalysisJob::finished, this, &AnalysisWindow::finished);
    startButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    setStatus(QStringLiteral("分析中..."), QStringLiteral("Analysing..."));
    // Started last: a signal sent from within start() then finds its connection, job_ and the
    // buttons ready, and the "Analysing..." text cannot overwrite a final status.
    job->start();
}

// Only asks the job to stop. The buttons and the status change in finished(), once the job reports
// its end.
void AnalysisWindow::cancel() {
    if (job_)
        job_->cancel();
}

// Ends a run, whatever the reason. The result is read after the switch, so a cancelled or failed
// run also replaces the last result with what its job holds.
void AnalysisWindow::finished(session::AnalysisEnd end, const QString &reason) {
    clock_->stop();
    startButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    session::AnalysisJob *job = job_;
    if (!job)
        return;
    switch (end) {
    case session::AnalysisEnd::Complete:
        setStatus(QStringLiteral("完成"), QStringLiteral("Done"));
        break;
    case session::AnalysisEnd::OutOfTime:
        // Running out of time is the normal end of a balance run. runningKind_ is used because the
        // combo stays enabled and may show another kind by now.
        if (runningKind_ == Kind::Balance)
            setStatus(QStringLiteral("完成"), QStringLiteral("Done"));
        else
            setStatus(QStringLiteral("时长已到，结果不完整"),
                      QStringLiteral("The duration ran out: the result is partial"));
        break;
    case session::AnalysisEnd::LinkFailed:
        setStatus(QStringLiteral("通信失败：") + reason, QStringLiteral("Link failure: ") + reason);
        break;
    case session::AnalysisEnd::Cancelled:
        setStatus(QStringLiteral("已取消"), QStringLiteral("Cancelled"));
        break;
    }
    if (auto *r = qobject_cast<session::ResistanceJob *>(job))
        showResult(Kind::Resistance, session::resistanceRows(r->survey()),
                   session::resistanceJson(r->survey()));
    else if (auto *c = qobject_cast<session::CapacityJob *>(job))
        showResult(Kind::Capacity, session::capacityRows(c->count()), session::capacityJson(c->count()));
    else if (auto *b = qobject_cast<session::BalanceJob *>(job))
        showResult(Kind::Balance, session::balanceRows(b->drift()), session::balanceJson(b->drift()));
    // Deferred because this slot runs inside the job's own finished signal; deleting the job at
    // once would destroy the sender while it is still emitting.
    job->deleteLater();
}

void AnalysisWindow::showResult(Kind kind, std::vector<session::AnalysisRow> rows, QJsonObject json) {
    rows_ = std::move(rows);
    json_ = std::move(json);
    // With sorting on, setting an item in the sort column would move its row at once, and the
    // later cells of row i would land in another row.
    table_->setSortingEnabled(false);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const session::AnalysisRow &r = rows_[static_cast<std::size_t>(i)];
        table_->setItem(i, 0, numberItem(r.bic));
        table_->setItem(i, 1, numberItem(r.cell));
        // A row without a value shows "-", kept as text so that it is not taken for a zero.
        table_->setItem(i, 2, r.value ? numberItem(*r.value) : new QTableWidgetItem(QStringLiteral("-")));
        table_->setItem(i, 3, new QTableWidgetItem(r.unit));
        table_->setItem(i, 4, new QTableWidgetItem(r.flag));
    }
    table_->setSortingEnabled(true);
    exportButton_->setEnabled(!rows_.empty());
    emit resultShown(kind, rows_);
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
// export leaves an existing file as it was. A write error makes commit() fail, which is why the
// result of write() is not tested. The reason is set only on failure, and the pointer must not be
// null.
bool AnalysisWindow::exportTo(const QString &path, QString *why) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    file.write(json ? QJsonDocument(json_).toJson(QJsonDocument::Indented) : session::rowsCsv(rows_));
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

void AnalysisWindow::chooseExport() {
    auto *d = new QFileDialog(this, chinese_ ? QStringLiteral("导出分析结果")
                                             : QStringLiteral("Export the result"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setNameFilters({QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON (*.json)")});
    connect(d, &QFileDialog::fileSelected, this, [this, d](const QString &chosen) {
        QString path = chosen;
        if (!path.contains(u'.'))
            path += d->selectedNameFilter().startsWith(QStringLiteral("JSON")) ? QStringLiteral(".json")
                                                                               : QStringLiteral(".csv");
        QString why;
        if (exportTo(path, &why))
            setStatus(QStringLiteral("已导出 ") + path, QStringLiteral("Exported to ") + path);
        else
            setStatus(QStringLiteral("导出失败：") + why, QStringLiteral("Export failed: ") + why);
    });
    // Returns at once. The chosen path arrives in the lambda above, and a dismissed dialog changes
    // nothing.
    d->open();
}

} // namespace analysis
