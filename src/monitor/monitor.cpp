#include "monitor/monitor.h"

#include "core/codecs.h"
#include "session/link.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <utility>

namespace monitor {

namespace {
const QString kPause = QStringLiteral("Pause display");
const QString kContinue = QStringLiteral("Continue display");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kPaneLines = 70;
} // namespace

// One pane entry as shown: "n: text", without its line end.
QString paneEntry(quint64 counter, const QString &text) {
    QString entry = QString::number(counter) + QStringLiteral(": ") + text;
    if (entry.endsWith(kCrLf))
        entry.chop(2);
    entry.replace(kCrLf, QStringLiteral("\n"));
    entry.remove(u'\r');
    return entry;
}

MonitorWindow::MonitorWindow(QWidget *main) : QWidget(main, Qt::Window), main_(main) {
    setObjectName(QStringLiteral("Debug message"));
    setWindowTitle(QStringLiteral("Debug message"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 500);

    frame_ = ui::tabs(this, QStringLiteral("选择夹1"));
    frame_->setGeometry(2, 8, 1011, 440);
    QWidget *page = ui::page(frame_, QStringLiteral("Debug message页"), QStringLiteral("Debug message"));
    ui::label(page, QStringLiteral("标签4"), QStringLiteral("RX:"))->setGeometry(20, 24, 40, 20);
    rxBox_ = ui::textBox(page, QStringLiteral("接收数据编辑框"), true);
    rxBox_->setGeometry(62, 24, 320, 408);
    ui::label(page, QStringLiteral("标签5"), QStringLiteral("TX:"))->setGeometry(412, 24, 40, 20);
    txBox_ = ui::textBox(page, QStringLiteral("发送数据编辑框"), true);
    txBox_->setGeometry(454, 24, 320, 408);
    for (QPlainTextEdit *box : {rxBox_, txBox_}) {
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
    auto *note =
        ui::label(page, QStringLiteral("标签52"),
                  QStringLiteral("本页显示软件运行过程中，出现的部分提示信息，方便排查使用中的问题；"
                                 "同时显示与BMS系统通信的数据包，对于需要二次开发的客户，可以帮助对通信"
                                 "协议的理解。"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setGeometry(790, 226, 200, 180);

    connect(pause_, &QPushButton::clicked, this,
            [this] { pause_->setText(pause_->text() == kPause ? kContinue : kPause); });
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(50);
    connect(&flushTimer_, &QTimer::timeout, this, &MonitorWindow::flush);
    auto clearRxPane = [this] {
        rxPending_.clear();
        rxBox_->clear();
    };
    auto clearTxPane = [this] {
        txPending_.clear();
        txBox_->clear();
    };
    connect(clearRx, &QPushButton::clicked, this, clearRxPane);
    connect(clearTx, &QPushButton::clicked, this, clearTxPane);
    connect(clearBoth, &QPushButton::clicked, this, [clearRxPane, clearTxPane] {
        clearRxPane();
        clearTxPane();
    });
    connect(tallest, &QPushButton::clicked, this, &MonitorWindow::makeTallest);
}

void MonitorWindow::add(bool receivePane, quint64 counter, const QString &text) {
    if (pause_->text() != kPause)
        return;
    QStringList &pending = receivePane ? rxPending_ : txPending_;
    pending << paneEntry(counter, text);
    if (pending.size() > kPaneLines)
        pending.removeFirst();
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

// Laying out text costs about a millisecond a line: under a flood the panes
// are redrawn at most every 50 ms, with exactly the lines they would hold.
void MonitorWindow::flush() {
    flushTimer_.stop();
    for (auto [box, pending] : {std::pair{rxBox_, &rxPending_}, std::pair{txBox_, &txPending_}}) {
        if (pending->isEmpty())
            continue;
        if (pending->size() >= kPaneLines)
            box->setPlainText(pending->join(u'\n'));
        else
            for (const QString &entry : *pending)
                box->appendPlainText(entry);
        box->moveCursor(QTextCursor::End);
        // Following the end of a long last line would scroll the line
        // numbers out of sight.
        box->horizontalScrollBar()->setValue(0);
        pending->clear();
    }
}

void MonitorWindow::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    const int tabHeight = height() - 60;
    frame_->resize(frame_->width(), tabHeight);
    for (QPlainTextEdit *box : {rxBox_, txBox_})
        box->resize(box->width(), tabHeight - 32);
}

void MonitorWindow::makeTallest() {
    resize(width(), ui::screenHeight(this) - 100);
    move(x(), 0);
}

Monitor::Monitor(QWidget *main, comm::LinkState &state, QObject *parent)
    : QObject(parent), main_(main), state_(state) {
    connect(ui::child<QPushButton>(main, QStringLiteral("Debug按钮")), &QPushButton::clicked, this,
            &Monitor::open);
}

void Monitor::bind(comm::Link *link) {
    link_ = link;
    connect(ui::child<QPushButton>(main_, QStringLiteral("CAN调试数据发送按钮")), &QPushButton::clicked, this,
            &Monitor::sendDebugFrame);
}

void Monitor::showMessage(const QString &text) {
    if (window_)
        window_->add(true, state_.rxCount, text);
}

void Monitor::logSent(const QString &text) {
    if (window_)
        window_->add(false, state_.txCount, text);
}

void Monitor::open() {
    const QRect mainFrame = main_->frameGeometry();
    if (!window_) {
        main_->move(main_->x(), 0);
        window_ = new MonitorWindow(main_);
        ui::applyTooltips(window_, main_);
        window_->show();
        const QRect moved = main_->frameGeometry();
        window_->move(moved.left(), moved.top() + moved.height());
        ui::keepOnScreen(window_, true);
        return;
    }
    window_->show();
    window_->raise();
    const int bottom = mainFrame.top() + mainFrame.height();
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
constexpr DebugBox kDebugBoxes[] = {
    {u"CANID编辑框", u"标签48", u"CANID"},
    {u"前4字节编辑框", u"前4字节标题标签", u"前4字节"},
    {u"后4字节编辑框", u"后4字节标题标签", u"后4字节"},
};
} // namespace

static bool isHex8(const QString &s) {
    if (s.size() != 8)
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

void Monitor::sendDebugFrame() {
    const QString id = ui::child<QLineEdit>(main_, QStringLiteral("CANID编辑框"))->text();
    const QString d1 = ui::child<QLineEdit>(main_, QStringLiteral("前4字节编辑框"))->text();
    const QString d2 = ui::child<QLineEdit>(main_, QStringLiteral("后4字节编辑框"))->text();
    // The first box that is not 8 hexadecimal digits is named.
    const QString *texts[] = {&id, &d1, &d2};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (isHex8(*texts[i]))
            continue;
        const DebugBox &box = kDebugBoxes[i];
        const QString chinese = QString::fromUtf16(box.chinese);
        const QString zh = ui::captionIn(main_, QStringView(box.label), true, chinese);
        const QString en = ui::captionIn(main_, QStringView(box.label), false, chinese);
        if (link_)
            link_->reportFailure(zh + QStringLiteral("：请输入 8 位十六进制数（0–9、A–F）"),
                                 en + QStringLiteral(": enter 8 hexadecimal digits (0–9, A–F)"));
        else
            state_.errorFlag = true;
        return;
    }
    if (link_)
        link_->sendCanRequest(id.toUpper().toStdString(), d1.toUpper().toStdString(),
                              d2.toUpper().toStdString());
    state_.debugRequestId = static_cast<quint32>(core::hexToUnsigned(id.toStdString()));
}

void buildCanDebugGroup(QWidget *page) {
    auto *g = ui::group(page, QStringLiteral("CAN数据调试分组框"), QStringLiteral("CAN数据调试"));
    auto *grid = new QGridLayout(g);
    int row = 0;
    for (const DebugBox &box : kDebugBoxes) {
        grid->addWidget(ui::label(g, QString::fromUtf16(box.label), QString::fromUtf16(box.chinese)), row, 0);
        auto *edit = ui::edit(g, QString::fromUtf16(box.edit));
        edit->setPlaceholderText(QStringLiteral("00000000 – FFFFFFFF"));
        ui::flagRefusals(edit, [](const QString &text) { return !isHex8(text); });
        grid->addWidget(edit, row++, 1);
    }
    grid->addWidget(ui::button(g, QStringLiteral("CAN调试数据发送按钮"), QStringLiteral("发送")), 3, 1);
    grid->addWidget(ui::label(g, QStringLiteral("CAN数据接收标题标签"), QStringLiteral("CAN数据接收")), 4, 0);
    auto *echo = ui::edit(g, QStringLiteral("调试命令接收编辑框"));
    echo->setReadOnly(true);
    grid->addWidget(echo, 4, 1);
    if (auto *layout = page->layout())
        layout->addWidget(g);
}

} // namespace monitor
