/*
 * Shows traffic text in an RX and a TX pane, and sends a hand-typed CAN request from a group of
 * boxes on the main window. Text reaches the window through showMessage and logSent, which drop it
 * while no window exists; add then keeps it in the pane's history and, if it matches the filter,
 * in a pending queue that a timer flushes to the text box. A change of options redraws both panes
 * from history and is signalled back to the Monitor, so that the next window opens with it. The
 * main window's buttons and boxes are found by object name, so they must be built before the
 * Monitor and bind look for them.
 */
#include "monitor/monitor.h"

#include "core/codecs.h"
#include "session/link.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringMatcher>
#include <QStyle>
#include <QTabWidget>
#include <limits>
#include <utility>

namespace monitor {

namespace {
// The caption names what the next click does, not the present state.
const QString kPause = QStringLiteral("Pause display");
const QString kContinue = QStringLiteral("Continue display");
const QString kCrLf = QStringLiteral("\r\n");
// Limits the text lines of a box and also the entries in a pending queue or a rebuild. An entry
// with inner line breaks takes several lines, so a full box may hold fewer than 70 entries.
constexpr int kPaneLines = 70;
} // namespace

// One pane entry as shown: "n: text", without its line end.
QString paneEntry(quint64 counter, const QString &text) {
    QString entry = QString::number(counter) + QStringLiteral(": ") + text;
    // The final line end must go before the replacement below, which would hide it from this test.
    // Counter 7 with "AB\r\nCD\r\n" gives "7: AB", a line break and "CD"; of two line ends at the
    // end only the last is cut.
    if (entry.endsWith(kCrLf))
        entry.chop(2);
    entry.replace(kCrLf, QStringLiteral("\n"));
    entry.remove(u'\r');
    return entry;
}

namespace {

// One widget's object name and its caption in both languages; applyLanguage finds the widget by
// that name, so it must equal the name given in the constructor.
struct Caption {
    const char16_t *name;
    const char16_t *chinese;
    const char16_t *english;
};
// The window's switched captions (the filter's is its placeholder).
constexpr Caption kCaptions[] = {
    {u"monitorTimestampsCheck", u"显示时间", u"Timestamps"},
    {u"monitorFilterEdit", u"筛选：文字或标识符", u"Filter: text or identifier"},
    {u"saveCaptureButton", u"保存捕获...", u"Save capture..."},
};

} // namespace

QString paneEntry(const PaneEntry &e, const MonitorOptions &options) {
    if (!options.timestamps)
        return paneEntry(e.counter, e.text);
    // Local time costs a zone lookup: made once per second.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    // Thread-local, so a call from another thread has its own cache and needs no lock.
    thread_local QString cachedPrefix;
    qint64 second = e.msecsSinceEpoch / 1000;
    int ms = static_cast<int>(e.msecsSinceEpoch % 1000);
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder: -1 ms gives
    // second 0 and ms -1, corrected here to second -1 and ms 999.
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    // The starting value cannot equal a second made by dividing by 1000, so the first call fills
    // the prefix.
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("hh:mm:ss."));
        cachedSecond = second;
    }
    // The milliseconds are padded to three digits: 7 becomes "007".
    return cachedPrefix + QStringLiteral("%1 ").arg(ms, 3, 10, QLatin1Char('0')) +
           paneEntry(e.counter, e.text);
}

// History goes along with the visible text, otherwise the next rebuild would bring the cleared
// lines back, and pending entries would appear at the next flush. The character count must return
// to zero with it, as add subtracts from it when trimming.
void MonitorWindow::Pane::clear() {
    history.clear();
    historyChars = 0;
    pending.clear();
    box->clear();
}

// The matcher reads the member options_, not the parameter, which has been moved from by then;
// this relies on options_ being declared before filterMatcher_.
MonitorWindow::MonitorWindow(QWidget *main, MonitorOptions options, bool chinese)
    : QWidget(main, Qt::Window), main_(main), options_(std::move(options)),
      filterMatcher_(options_.filter, Qt::CaseInsensitive),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("Debug message"));
    setWindowTitle(QStringLiteral("Debug message"));
    // Closing destroys the window, which clears the Monitor's QPointer: from then on text is
    // dropped and open builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 500);

    frame_ = ui::tabs(this, QStringLiteral("选择夹1"));
    frame_->setGeometry(2, 8, 1011, 440);
    QWidget *page = ui::page(frame_, QStringLiteral("Debug message页"), QStringLiteral("Debug message"));
    page_ = page;
    ui::label(page, QStringLiteral("标签4"), QStringLiteral("RX:"))->setGeometry(20, 24, 40, 20);
    rx_.box = ui::textBox(page, QStringLiteral("接收数据编辑框"), true);
    rx_.box->setGeometry(62, 24, 320, 408);
    txLabel_ = ui::label(page, QStringLiteral("标签5"), QStringLiteral("TX:"));
    txLabel_->setGeometry(412, 24, 40, 20);
    tx_.box = ui::textBox(page, QStringLiteral("发送数据编辑框"), true);
    tx_.box->setGeometry(454, 24, 320, 408);
    for (QPlainTextEdit *box : {rx_.box, tx_.box}) {
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The document drops the oldest lines itself: cheap under a flood.
        box->setMaximumBlockCount(kPaneLines);
    }

    pause_ = ui::button(page, QStringLiteral("通信协议暂停显示按钮"), kPause);
    pause_->setGeometry(790, 24, 200, 30);
    auto *clearRx = ui::button(page, QStringLiteral("清除接收显示区按钮"), QStringLiteral("Clear>"));
    clearRx->setGeometry(790, 64, 200, 30);
    auto *clearTx = ui::button(page, QStringLiteral("清除发送显示区按钮"), QStringLiteral("Clear>"));
    clearTx->setGeometry(790, 104, 200, 30);
    auto *clearBoth =
        ui::button(page, QStringLiteral("清除接收和发送显示区按钮"), QStringLiteral("< Clear >"));
    clearBoth->setGeometry(790, 144, 200, 30);
    auto *tallest = ui::button(page, QStringLiteral("窗口最高按钮"), QString());
    tallest->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    tallest->setGeometry(790, 184, 32, 32);
    timestamps_ = ui::check(page, QStringLiteral("monitorTimestampsCheck"), QString());
    timestamps_->setGeometry(830, 184, 160, 32);
    // Set before the toggled signal is connected below, so restoring the stored state does not
    // count as a change by the user.
    timestamps_->setChecked(options_.timestamps);
    filter_ = ui::edit(page, QStringLiteral("monitorFilterEdit"), options_.filter);
    filter_->setClearButtonEnabled(true);
    filter_->setGeometry(790, 224, 200, 26);
    auto *save = ui::button(page, QStringLiteral("saveCaptureButton"), QString());
    save->setGeometry(790, 258, 200, 30);
    auto *note =
        ui::label(page, QStringLiteral("标签52"),
                  QStringLiteral("本页显示软件运行过程中，出现的部分提示信息，方便排查使用中的问题；"
                                 "同时显示与BMS系统通信的数据包，对于需要二次开发的客户，可以帮助对通信"
                                 "协议的理解。"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setGeometry(790, 298, 200, 130);
    note_ = note;
    // These widgets are moved by layoutPage as one block; a new widget in this column must be
    // added here or it stays behind on a narrow page.
    column_ = {pause_, clearRx, clearTx, clearBoth, tallest, timestamps_, filter_, save, note};
    // The tab widget sizes the page, so the page's own resize event is what tells layoutPage the
    // width it really has.
    page->installEventFilter(this);

    connect(pause_, &QPushButton::clicked, this, [this] { setPaused(!paused_); });
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(50);
    connect(&flushTimer_, &QTimer::timeout, this, &MonitorWindow::flush);
    connect(clearRx, &QPushButton::clicked, this, [this] { rx_.clear(); });
    connect(clearTx, &QPushButton::clicked, this, [this] { tx_.clear(); });
    connect(clearBoth, &QPushButton::clicked, this, [this] {
        rx_.clear();
        tx_.clear();
    });
    connect(tallest, &QPushButton::clicked, this, &MonitorWindow::makeTallest);
    // A changed copy is handed over because setOptions compares it with the options in force;
    // writing to options_ here would make it see no change and skip the redraw.
    connect(timestamps_, &QCheckBox::toggled, this, [this](bool on) {
        MonitorOptions o = options_;
        o.timestamps = on;
        setOptions(o);
    });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString &text) {
        MonitorOptions o = options_;
        o.filter = text;
        setOptions(o);
    });
    // The same path as the tools menu's item.
    connect(save, &QPushButton::clicked, this,
            [this] { ui::child<QAction>(main_, QStringLiteral("saveCaptureAction"))->trigger(); });
    // The check box, the filter and the save button were made without their captions and get them
    // here.
    applyLanguage(chinese);
}

void MonitorWindow::applyLanguage(bool chinese) {
    for (const Caption &c : kCaptions) {
        const QString name = QString::fromUtf16(c.name);
        const QString caption = QString::fromUtf16(chinese ? c.chinese : c.english);
        // A name that belongs to no line edit is taken for a button, check boxes included; a table
        // row for another kind of widget would need its own branch.
        if (auto *edit = findChild<QLineEdit *>(name))
            edit->setPlaceholderText(caption);
        else
            ui::child<QAbstractButton>(this, name)->setText(caption);
    }
}

// Tests the raw text only, so a filter cannot find an entry by its counter or its displayed time.
// The matcher must hold the same pattern as options_.filter, which setOptions sees to.
bool MonitorWindow::matches(const QString &text) const {
    return options_.filter.isEmpty() || filterMatcher_.indexIn(text) >= 0;
}

void MonitorWindow::setOptions(const MonitorOptions &options) {
    if (options == options_)
        return;
    // Options and pattern are both updated before the rebuilds, which read them through matches
    // and paneEntry.
    options_ = options;
    filterMatcher_.setPattern(options_.filter);
    for (Pane *pane : {&rx_, &tx_})
        rebuild(*pane);
    emit optionsChanged(options_);
}

void MonitorWindow::rebuild(Pane &pane) {
    // add puts pending entries in the history too, so leaving them queued would show them a second
    // time at the next flush.
    pane.pending.clear();
    std::deque<PaneEntry> shown;
    // Walks from the newest entry back and stops at 70 matches; push_front restores the
    // oldest-first order for display.
    for (auto it = pane.history.rbegin(); it != pane.history.rend() && shown.size() < std::size_t(kPaneLines);
         ++it)
        if (matches(it->text))
            shown.push_front(*it);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(shown.size()));
    for (const PaneEntry &e : shown)
        lines << paneEntry(e, options_);
    pane.box->setPlainText(lines.join(u'\n'));
    pane.box->moveCursor(QTextCursor::End);
    pane.box->horizontalScrollBar()->setValue(0);
}

// Pausing only makes add refuse new entries. Those already pending are still drawn, and what
// arrives during the pause is not in the history, so it does not appear on resuming.
void MonitorWindow::setPaused(bool paused) {
    paused_ = paused;
    pause_->setText(paused ? kContinue : kPause);
}

void MonitorWindow::add(bool receivePane, quint64 counter, const QString &text) {
    if (paused_)
        return;
    Pane &pane = receivePane ? rx_ : tx_;
    PaneEntry e{.counter = counter, .msecsSinceEpoch = clock_(), .text = text};
    pane.historyChars += std::size_t(text.size());
    // Copied here, because the entry itself is moved into the pending queue below.
    pane.history.push_back(e);
    // Drops the oldest entries until both limits hold, subtracting the same text size that was
    // added. A single text longer than the character limit empties the history, itself included;
    // the count is then zero and the loop ends.
    while (pane.history.size() > kHistory || pane.historyChars > kHistoryChars) {
        pane.historyChars -= std::size_t(pane.history.front().text.size());
        pane.history.pop_front();
    }
    // An entry that does not match stays in the history, where a later change of filter can find
    // it.
    if (!matches(text))
        return;
    pane.pending.push_back(std::move(e));
    // Older entries would be pushed out of the box by the newer 70 anyway, so they need no layout.
    if (pane.pending.size() > std::size_t(kPaneLines))
        pane.pending.pop_front();
    // A running timer is not restarted: with a steady stream, restarting would put the redraw off
    // again and again.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

// Laying out text costs about a millisecond a line: under a flood the panes
// are redrawn at most every 50 ms, with exactly the lines they would hold.
void MonitorWindow::flush() {
    // After a direct call the timer may still be running, and would then fire early for the next
    // entry added.
    flushTimer_.stop();
    for (Pane *pane : {&rx_, &tx_}) {
        if (pane->pending.empty())
            continue;
        QPlainTextEdit *box = pane->box;
        // A full queue has at least as many lines as the box can hold, so nothing old would
        // survive: the text is set in one go instead of appended line by line.
        if (pane->pending.size() >= std::size_t(kPaneLines)) {
            QStringList lines;
            lines.reserve(kPaneLines);
            for (const PaneEntry &e : pane->pending)
                lines << paneEntry(e, options_);
            box->setPlainText(lines.join(u'\n'));
        } else {
            for (const PaneEntry &e : pane->pending)
                box->appendPlainText(paneEntry(e, options_));
        }
        box->moveCursor(QTextCursor::End);
        // Following the end of a long last line would scroll the line
        // numbers out of sight.
        box->horizontalScrollBar()->setValue(0);
        pane->pending.clear();
    }
}

// Only heights follow the window. A height of 500 gives 440 for the tabs and 408 for the boxes,
// the same values as in the constructor.
void MonitorWindow::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    const int tabHeight = height() - 60;
    frame_->resize(frame_->width(), tabHeight);
    for (QPlainTextEdit *box : {rx_.box, tx_.box})
        box->resize(box->width(), tabHeight - 32);
}

namespace {
// The form's page: the column's left edge and the room right of it, the panes' left edge and gaps.
constexpr int kColumnX = 790;
// The column keeps its form place from a page width of 790 + 217 = 1007 up; below that it moves
// left by the missing width.
constexpr int kColumnRoom = 217;
constexpr int kPaneX = 62;
constexpr int kPaneGap = 72; // pane to pane, with the TX label between
// With the full pane width of 320 this puts the TX label at 62 + 320 + 30 = 412, and kPaneGap puts
// the TX box at 454, as the constructor does.
constexpr int kLabelGap = 30;
constexpr int kColumnGap = 16;
constexpr int kNoteTop = 298;
constexpr int kNoteHeight = 130;
} // namespace

bool MonitorWindow::eventFilter(QObject *watched, QEvent *e) {
    if (watched == page_ && e->type() == QEvent::Resize)
        layoutPage();
    // The event is only observed: the base class result lets the page still handle it.
    return QWidget::eventFilter(watched, e);
}

void MonitorWindow::layoutPage() {
    const int x = std::min(kColumnX, page_->width() - kColumnRoom);
    // Measured from where the column stands now, so repeated calls do not add up; the pause button
    // marks the column's left edge.
    const int shift = x - pause_->x();
    for (QWidget *w : column_)
        w->move(w->x() + shift, w->y());
    // The note keeps to the page, and is never shorter than its text.
    note_->resize(note_->width(), std::max(note_->heightForWidth(note_->width()),
                                           std::min(kNoteHeight, page_->height() - kNoteTop)));
    // A page 907 wide puts the column at 690 and leaves (690 - 16 - 62 - 72) / 2 = 270 for each
    // pane, so the TX box ends at 674, 16 short of the column. Panes never get narrower than 100,
    // even if they then run under the column.
    const int paneWidth = x >= kColumnX ? 320 : std::max(100, (x - kColumnGap - kPaneX - kPaneGap) / 2);
    rx_.box->resize(paneWidth, rx_.box->height());
    txLabel_->move(kPaneX + paneWidth + kLabelGap, txLabel_->y());
    tx_.box->setGeometry(kPaneX + paneWidth + kPaneGap, tx_.box->y(), paneWidth, tx_.box->height());
}

// The resize reaches the panes through resizeEvent; the horizontal position is kept.
void MonitorWindow::makeTallest() {
    resize(width(), ui::screenHeight(this) - 100);
    move(x(), 0);
}

Monitor::Monitor(QWidget *main, comm::LinkState &state, const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), state_(state) {
    connect(ui::child<QPushButton>(main, QStringLiteral("Debug按钮")), &QPushButton::clicked, this,
            &Monitor::open);
}

// Keeps the pointer without owning it, so the link must outlive its use here. Each call adds a
// connection, so it belongs in the setup once: a second call would make one click send twice.
void Monitor::bind(comm::Link *link) {
    link_ = link;
    connect(ui::child<QPushButton>(main_, QStringLiteral("CAN调试数据发送按钮")), &QPushButton::clicked, this,
            &Monitor::sendDebugFrame);
}

// The entry is numbered with the link's receive count at this moment, or 0 before bind; logSent
// does the same with the transmit count.
void Monitor::showMessage(const QString &text) {
    if (window_)
        window_->add(true, link_ ? link_->rxCount() : 0, text);
}

void Monitor::logSent(const QString &text) {
    if (window_)
        window_->add(false, link_ ? link_->txCount() : 0, text);
}

void Monitor::applyLanguage(bool chinese) {
    if (window_)
        window_->applyLanguage(chinese);
}

void Monitor::open() {
    const QRect mainFrame = main_->frameGeometry();
    if (!window_) {
        // The main window stays where the user put it; the monitor goes
        // below it where there is room, else inside the screen.
        window_ = new MonitorWindow(main_, options_, language_.chinese());
        // The window deletes itself on closing, so its options are copied here for the next one;
        // the store is optional.
        connect(window_, &MonitorWindow::optionsChanged, this, [this](const MonitorOptions &o) {
            options_ = o;
            if (store_)
                store_(o);
        });
        ui::applyTooltips(window_, main_, language_.chinese());
        window_->show();
        const QRect moved = main_->frameGeometry();
        window_->move(moved.left(), moved.top() + moved.height());
        ui::keepOnScreen(window_, true);
        return;
    }
    window_->show();
    window_->raise();
    const int bottom = mainFrame.top() + mainFrame.height();
    // An open window is only moved up or down to the main window's lower edge; the horizontal
    // place the user gave it stays.
    if (window_->frameGeometry().top() != bottom)
        window_->move(window_->x(), bottom);
    // Below the main window where that fits; on a small screen, over it.
    ui::keepOnScreen(window_, true);
}

namespace {
// The three entry boxes and their labels, in the order they are checked.
struct DebugBox {
    const char16_t *edit;
    const char16_t *label;
    const char16_t *chinese; // the label's layout caption
};
// The order is shared: sendDebugFrame pairs entry i with its i-th text, and buildCanDebugGroup
// uses the position as the grid row.
constexpr DebugBox kDebugBoxes[] = {
    {u"CANID编辑框", u"标签48", u"CANID"},
    {u"前4字节编辑框", u"前4字节标题标签", u"前4字节"},
    {u"后4字节编辑框", u"后4字节标题标签", u"后4字节"},
};
} // namespace

void Monitor::sendDebugFrame() {
    const QString id = ui::child<QLineEdit>(main_, QStringLiteral("CANID编辑框"))->text();
    const QString d1 = ui::child<QLineEdit>(main_, QStringLiteral("前4字节编辑框"))->text();
    const QString d2 = ui::child<QLineEdit>(main_, QStringLiteral("后4字节编辑框"))->text();
    // The first box that is not 8 hexadecimal digits is named.
    const QString *texts[] = {&id, &d1, &d2};
    // Stops at the first bad box, so one click reports one failure and sends nothing.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (core::isHex8(texts[i]->toStdString()))
            continue;
        const DebugBox &box = kDebugBoxes[i];
        const QString chinese = QString::fromUtf16(box.chinese);
        const QString zh = ui::captionIn(main_, QStringView(box.label), true, chinese);
        const QString en = ui::captionIn(main_, QStringView(box.label), false, chinese);
        // The link takes the message in both languages; before bind there is no link to report
        // through, and only the error flag is raised.
        if (link_)
            link_->reportFailure(zh + QStringLiteral("：请输入 8 位十六进制数（0–9、A–F）"),
                                 en + QStringLiteral(": enter 8 hexadecimal digits (0–9, A–F)"));
        else
            state_.errorFlag = true;
        return;
    }
    if (link_) {
        link_->sendCanRequest(id.toUpper().toStdString(), d1.toUpper().toStdString(),
                              d2.toUpper().toStdString());
        // Eight hexadecimal digits are 32 bits, so the checked id fits quint32 without loss:
        // "1a2b3c4d" is sent as "1A2B3C4D" and noted as 0x1A2B3C4D.
        link_->setDebugRequestId(static_cast<quint32>(core::hexToUnsigned(id.toStdString())));
    }
}

// The object names given here are the ones bind and sendDebugFrame look up, so they must change
// together.
void buildCanDebugGroup(QWidget *page) {
    auto *g = ui::group(page, QStringLiteral("CAN数据调试分组框"), QStringLiteral("CAN数据调试"));
    auto *grid = new QGridLayout(g);
    int row = 0;
    for (const DebugBox &box : kDebugBoxes) {
        grid->addWidget(ui::label(g, QString::fromUtf16(box.label), QString::fromUtf16(box.chinese)), row, 0);
        auto *edit = ui::edit(g, QString::fromUtf16(box.edit));
        edit->setPlaceholderText(QStringLiteral("00000000 – FFFFFFFF"));
        // The same test as in sendDebugFrame, so a box is flagged exactly when sending would
        // refuse it.
        ui::flagRefusals(edit, [](const QString &text) { return !core::isHex8(text.toStdString()); });
        grid->addWidget(edit, row++, 1);
    }
    // Rows 3 and 4 are fixed and follow the three boxes in rows 0 to 2; a further box would need
    // them moved down.
    grid->addWidget(ui::button(g, QStringLiteral("CAN调试数据发送按钮"), QStringLiteral("发送")), 3, 1);
    grid->addWidget(ui::label(g, QStringLiteral("CAN数据接收标题标签"), QStringLiteral("CAN数据接收")), 4, 0);
    auto *echo = ui::edit(g, QStringLiteral("调试命令接收编辑框"));
    echo->setReadOnly(true);
    grid->addWidget(echo, 4, 1);
    // On a page without a layout the group is left unplaced.
    if (auto *layout = page->layout())
        layout->addWidget(g);
}

} // namespace monitor
