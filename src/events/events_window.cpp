/*
 * Shows the stored events as a table with a filter, a freeze-frame pane and a CSV export. Events
 * come in through reload and through the store's eventAdded signal, and both paths end in append.
 * Row number i of the table belongs to events_[i], an agreement that writeRow, matches,
 * showFreezeFrame and exportCsv depend on; filtering therefore hides rows and never removes them.
 * Captions stay empty until applyLanguage is called, which has to happen before the window is
 * shown.
 */
#include "events/events_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace events {

namespace {

struct Caption {
    const char16_t *chinese;
    const char16_t *english;
};

constexpr Caption kTitle{u"事件记录", u"Events"};
constexpr Caption kFilterLabel{u"筛选", u"Filter"};
constexpr Caption kKindLabel{u"类别", u"Kind"};
constexpr Caption kExport{u"导出CSV...", u"Export CSV..."};
constexpr Caption kFrameLabel{u"故障快照", u"Freeze frame"};
constexpr Caption kAllKinds{u"全部类别", u"All kinds"};
constexpr Caption kSizeLimitLabel{u"大小上限", u"Size limit"};
constexpr Caption kNoSizeLimit{u"不限", u"none"};
constexpr Caption kSizeLimitTip{
    u"事件记录文件超过此大小时删除最早的事件；0：只限1,000,000条事件",
    u"Beyond this size of the event file the oldest events are dropped; 0: only the "
    u"1,000,000-event bound"};
constexpr Caption kNoFrame{u"所选事件没有快照", u"The selected event has no freeze frame"};

// The columns: time, pack / BMC number, kind, what, value.
constexpr Caption kColumns[] = {
    {u"时间", u"Time"}, {u"电池组 / BMC编号", u"Pack / BMC number"}, {u"类别", u"Kind"}, {u"内容", u"What"},
    {u"值", u"Value"},
};

// What each kind is called in the list.
struct KindCaption {
    // The key as an event carries it in its kind; the filter compares it and the export writes it,
    // whatever the language.
    const char *kind;
    Caption caption;
};
// The order here is the order in the kind box: entry i is item i + 1, after "All kinds". The
// constructor and applyLanguage both count on that.
constexpr KindCaption kKinds[] = {
    {session::event_kind::kFaultOn, {u"故障出现", u"Fault on"}},
    {session::event_kind::kFaultOff, {u"故障消失", u"Fault off"}},
    {session::event_kind::kWarningOn, {u"预警出现", u"Warning on"}},
    {session::event_kind::kWarningOff, {u"预警消失", u"Warning off"}},
    {session::event_kind::kLinkUp, {u"连接建立", u"Link up"}},
    {session::event_kind::kLinkDown, {u"连接断开", u"Link down"}},
    {session::event_kind::kReconnect, {u"重新连接", u"Reconnect"}},
    {session::event_kind::kParameter, {u"参数写入", u"Parameter written"}},
    {session::event_kind::kProfileRestore, {u"配置恢复", u"Profile restored"}},
    {session::event_kind::kFactoryRun, {u"出厂标定", u"Factory run"}},
    {session::event_kind::kRecordingStarted, {u"开始记录", u"Recording started"}},
    {session::event_kind::kRecordingStopped, {u"停止记录", u"Recording stopped"}},
    {session::event_kind::kCommand, {u"远程命令", u"Remote command"}},
};

QString pick(const Caption &c, bool chinese) {
    return QString::fromUtf16(chinese ? c.chinese : c.english);
}

// A kind that has no entry in the table is shown by its key, so such an event still has a readable
// row.
QString kindText(const QString &kind, bool chinese) {
    for (const KindCaption &k : kKinds)
        if (kind == QLatin1String(k.kind))
            return pick(k.caption, chinese);
    return kind;
}

// A comma, quote or line feed would break the row apart, so such a field is wrapped in quotes and
// its own quotes are doubled: a,"b" becomes "a,""b""".
QString csvField(const QString &text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

// Keeps a reference to the store, which must outlive the window. The widgets are created first,
// then connected, and the stored events are loaded last.
EventsWindow::EventsWindow(QWidget *main, session::EventStore &store)
    : QWidget(main, Qt::Window), store_(store) {
    setObjectName(QStringLiteral("eventsWindow"));
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    filterLabel_ = new QLabel(this);
    filterLabel_->setObjectName(QStringLiteral("eventsFilterLabel"));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("eventsFilterEdit"));
    filter_->setClearButtonEnabled(true);
    kindLabel_ = new QLabel(this);
    kindLabel_->setObjectName(QStringLiteral("eventsKindLabel"));
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("eventsKindCombo"));
    // The empty key stands for all kinds: matches skips the kind test when the current data is
    // empty.
    kind_->addItem(QString(), QString());
    for (const KindCaption &k : kKinds)
        kind_->addItem(QString(), QString::fromLatin1(k.kind));
    export_ = new QPushButton(this);
    export_->setObjectName(QStringLiteral("eventsExportButton"));
    bar->addWidget(filterLabel_);
    bar->addWidget(filter_, 1);
    bar->addWidget(kindLabel_);
    bar->addWidget(kind_);
    sizeLimitLabel_ = new QLabel(this);
    sizeLimitLabel_->setObjectName(QStringLiteral("eventsSizeLimitLabel"));
    sizeLimit_ = new QSpinBox(this);
    sizeLimit_->setObjectName(QStringLiteral("eventsSizeLimitSpin"));
    sizeLimit_->setRange(0, kMaxSizeLimitMb);
    sizeLimit_->setSuffix(QStringLiteral(" MB"));
    sizeLimitLabel_->setBuddy(sizeLimit_);
    bar->addWidget(export_);
    bar->addWidget(sizeLimitLabel_);
    bar->addWidget(sizeLimit_);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Vertical, this);
    // A widget created with the splitter as its parent is added to it at once, so the table comes
    // above the freeze-frame pane because it is created first.
    table_ = new QTableWidget(0, static_cast<int>(std::size(kColumns)), split);
    table_->setObjectName(QStringLiteral("eventsTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto *framePane = new QWidget(split);
    auto *frameLayout = new QVBoxLayout(framePane);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLabel_ = new QLabel(framePane);
    frameLabel_->setObjectName(QStringLiteral("eventsFreezeFrameLabel"));
    frame_ = new QPlainTextEdit(framePane);
    frame_->setObjectName(QStringLiteral("eventsFreezeFrame"));
    frame_->setReadOnly(true);
    frameLayout->addWidget(frameLabel_);
    frameLayout->addWidget(frame_);
    layout->addWidget(split, 1);

    connect(sizeLimit_, &QSpinBox::valueChanged, this, &EventsWindow::sizeLimitChanged);
    connect(filter_, &QLineEdit::textChanged, this, &EventsWindow::applyFilter);
    // Connected only after the box is filled: the first item added changes the current index, and
    // applyFilter would then run before the table exists.
    connect(kind_, &QComboBox::currentIndexChanged, this, &EventsWindow::applyFilter);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &EventsWindow::showFreezeFrame);
    connect(export_, &QPushButton::clicked, this, [this] {
        // The dialog is opened without waiting, so it has to outlive this handler. It deletes
        // itself on closing, and the chosen path arrives through fileSelected.
        auto *d = new QFileDialog(this, pick(kExport, chinese_));
        d->setObjectName(QStringLiteral("eventsExportDialog"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("csv"));
        d->setNameFilter(QStringLiteral("CSV (*.csv)"));
        d->selectFile(QStringLiteral("bms-events.csv"));
        connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) { exportCsv(path); });
        d->open();
    });
    // Replayed events belong to the capture, not the pack: the window shows
    // the history only.
    connect(&store_, &session::EventStore::eventAdded, this, [this](const session::Event &e) {
        if (!e.replay)
            append(e);
    });
    // Needs the table, the filter and the kind box, since append asks matches about every row it
    // adds.
    reload();
}

// Rows and events are emptied together to keep their numbering equal. The query is limited to
// kLoaded events, but events arriving later are added on top of that.
void EventsWindow::reload() {
    session::EventQuery q;
    q.limit = kLoaded;
    table_->setRowCount(0);
    events_.clear();
    for (const session::Event &e : store_.query(q))
        append(e);
}

// The order matters: writeRow reads the event from events_, so it is stored first, and matches
// reads the cells, so they are written before the row is tested.
void EventsWindow::append(const session::Event &e) {
    const int row = table_->rowCount();
    events_.push_back(e);
    table_->insertRow(row);
    writeRow(row);
    table_->setRowHidden(row, !matches(row));
    // Follows new events only while nothing is selected, so that a row being read does not scroll
    // away.
    if (!table_->isRowHidden(row) && table_->selectedItems().isEmpty())
        table_->scrollToBottom();
}

// Fills a new row and also rewrites an old one after a language change. The cells must stay in the
// order of kColumns.
void EventsWindow::writeRow(int row) {
    const session::Event &e = events_[static_cast<std::size_t>(row)];
    // Pack "A" with BMC number "3" gives "A / 3"; if one of them is missing, the other stands
    // without the separator.
    QString where = e.pack;
    if (!e.bmc.isEmpty())
        where = where.isEmpty() ? e.bmc : where + QStringLiteral(" / ") + e.bmc;
    const QString cells[] = {e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), where,
                             kindText(e.kind, chinese_),
                             chinese_ && !e.whatChinese.isEmpty() ? e.whatChinese : e.what, e.value};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
        // Items already there are kept and only get new text; only a fresh row needs new ones,
        // which the table then owns.
        if (auto *item = table_->item(row, c))
            item->setText(cells[c]);
        else
            table_->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

// Both conditions must hold: the kind by its exact key, the text anywhere in the row without
// regard to case. Spaces around the text do not count, and a blank text lets every row of the
// chosen kind through. The row's cells must exist, as they are read without a check.
bool EventsWindow::matches(int row) const {
    const session::Event &e = events_[static_cast<std::size_t>(row)];
    const QString kind = kind_->currentData().toString();
    if (!kind.isEmpty() && e.kind != kind)
        return false;
    const QString text = filter_->text().trimmed();
    if (text.isEmpty())
        return true;
    for (int c = 0; c < table_->columnCount(); ++c)
        if (table_->item(row, c)->text().contains(text, Qt::CaseInsensitive))
            return true;
    // The other language's words and the kind's key find it too.
    return e.what.contains(text, Qt::CaseInsensitive) || e.whatChinese.contains(text, Qt::CaseInsensitive) ||
           e.kind.contains(text, Qt::CaseInsensitive);
}

void EventsWindow::applyFilter() {
    for (int row = 0; row < table_->rowCount(); ++row)
        table_->setRowHidden(row, !matches(row));
    // The selected row may just have been hidden or shown again, so the pane has to follow.
    showFreezeFrame();
}

void EventsWindow::showFreezeFrame() {
    const QList<QTableWidgetItem *> selected = table_->selectedItems();
    // A selected row hidden by the filter counts as no selection; otherwise the pane would show a
    // frame whose event is not in view.
    if (selected.isEmpty() || table_->isRowHidden(selected.front()->row())) {
        frame_->clear();
        return;
    }
    const session::Event &e = events_[static_cast<std::size_t>(selected.front()->row())];
    if (e.detail.isEmpty()) {
        frame_->setPlainText(pick(kNoFrame, chinese_));
        return;
    }
    // Detail that parses as JSON is indented for reading; anything else yields a null document and
    // is shown as it came.
    const QJsonDocument doc = QJsonDocument::fromJson(e.detail.toUtf8());
    frame_->setPlainText(doc.isNull() ? e.detail : QString::fromUtf8(doc.toJson(QJsonDocument::Indented)));
}

// Writes the rows that pass the filter, with the cell texts in the language shown. The last four
// columns have fixed English headings and raw values, so the kind key can be evaluated in either
// language. The error text is optional and is set only on failure.
bool EventsWindow::exportCsv(const QString &path, QString *error) const {
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QStringList header;
    for (const Caption &c : kColumns)
        header << csvField(pick(c, chinese_));
    header << QStringLiteral("source") << QStringLiteral("user") << QStringLiteral("host")
           << QStringLiteral("kind key");
    f.write(header.join(u',').toUtf8() + "\n");
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->isRowHidden(row))
            continue;
        const session::Event &e = events_[static_cast<std::size_t>(row)];
        QStringList fields;
        for (int c = 0; c < table_->columnCount(); ++c)
            fields << csvField(table_->item(row, c)->text());
        fields << csvField(e.source) << csvField(e.user) << csvField(e.host) << csvField(e.kind);
        f.write(fields.join(u',').toUtf8() + "\n");
    }
    // The writes above are not checked one by one: an error in any of them makes commit fail, and
    // it is reported here.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// For a limit set from outside. Without the blocker the spin box would send sizeLimitChanged back
// to the code that is just setting it.
void EventsWindow::setSizeLimitMb(int mb) {
    const QSignalBlocker quiet(sizeLimit_);
    sizeLimit_->setValue(mb);
}

void EventsWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    setWindowTitle(pick(kTitle, chinese));
    filterLabel_->setText(pick(kFilterLabel, chinese));
    kindLabel_->setText(pick(kKindLabel, chinese));
    export_->setText(pick(kExport, chinese));
    frameLabel_->setText(pick(kFrameLabel, chinese));
    sizeLimitLabel_->setText(pick(kSizeLimitLabel, chinese));
    // Qt shows this text in place of the number at the box's minimum, which is 0, the value for no
    // limit.
    sizeLimit_->setSpecialValueText(pick(kNoSizeLimit, chinese));
    sizeLimit_->setToolTip(pick(kSizeLimitTip, chinese));
    sizeLimitLabel_->setToolTip(sizeLimit_->toolTip());
    kind_->setItemText(0, pick(kAllKinds, chinese));
    // Only the texts change; the keys and the current choice stay, so the filter keeps its kind.
    for (int i = 0; i < static_cast<int>(std::size(kKinds)); ++i)
        kind_->setItemText(i + 1, pick(kKinds[i].caption, chinese));
    QStringList headers;
    for (const Caption &c : kColumns)
        headers << pick(c, chinese);
    table_->setHorizontalHeaderLabels(headers);
    // Kind and content depend on the language, so the rows are written again from their events, in
    // place and without a new query.
    for (int row = 0; row < table_->rowCount(); ++row)
        writeRow(row);
    // The notice for an event without a frame is worded in the current language, so the pane is
    // refreshed too.
    showFreezeFrame();
}

} // namespace events
