/*
 * Runs one link to the BMC over a serial port or a TCP server, from the click that opens it to its
 * stop or loss. Received bytes pass through their transport's own framer into dispatchLine, which
 * handles the control lines and gives CAN replies (type 7) to the decoders of the matching routing
 * rows. Outgoing lines meet in transmitLine, and those from sendRequest are also tracked until a
 * reply matches or the wait runs out. The button's caption is itself the running state, so its
 * text must change before started or stopped is emitted. A start goes through toggleLink and
 * beginOpen to onOpened or onOpenFailed, with connecting_ holding off further clicks meanwhile.
 */
#include "link/link.h"

#include "core/codecs.h"
#include "core/gbk.h"
#include "core/line.h"
#include "link/serial_transport.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace comm {

namespace {
using namespace ui::colours;

std::string toStd(const QString &s) {
    return s.toStdString();
}

const QString kLineEnd = QStringLiteral("\r\n");

// A failure's words, as the monitor shows them (without the line end) and
// the status bar repeats them.
struct FailureWords {
    const char16_t *chinese;
    const char16_t *english;
};
constexpr FailureWords kSerialOpenFailed{
    u"串口未能打开，请检查是这个串口否占用或者存在！",
    u"Failed to open serial port, please check if it is occupied or exists!"};
constexpr FailureWords kRemoteOpenFailed{
    u"未能连接远程服务器，请检查您的网络设置！",
    u"Failed to connect to the remote server, please check your network!"};
constexpr FailureWords kSerialLost{u"串口连接已断开，请检查串口设备！",
                                   u"Serial port connection lost, please check the adapter!"};
constexpr FailureWords kRemoteLost{u"远程连接被断开！", u"Remote connection disconnected!"};
constexpr FailureWords kPasswordError{u"Password error!", u"Password error!"};
constexpr FailureWords kPasswordChangeFailed{u"Failed to change the password!",
                                             u"Failed to change the password!"};
constexpr FailureWords kPasswordTooLong{u"The password is too long", u"The password is too long"};
constexpr FailureWords kNotConnected{u"BMS not connected!", u"BMS not connected!"};
constexpr FailureWords kInputIncorrect{u"请正确输入！", u"Please input correctly!"};

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The monitor line (with or without its line end) and the same words in the status bar.
void fail(Link &link, const FailureWords &w, bool lineEnd) {
    const QString end = lineEnd ? kLineEnd : QString();
    link.showMessage(str(w.chinese) + end, str(w.english) + end);
    link.reportFailure(str(w.chinese), str(w.english));
}

// The words with the transport's reason after them, when it gave one.
void failWithReason(Link &link, const FailureWords &w, const QString &reason) {
    if (reason.isEmpty())
        link.reportFailure(str(w.chinese), str(w.english));
    else
        link.reportFailure(str(w.chinese) + QStringLiteral("原因：") + reason,
                           str(w.english) + QStringLiteral(" Reason: ") + reason);
}

// False when s is shorter than the prefix, true for an empty prefix. Tracking relies on the
// latter: a request registered without a sub-code matches whatever d1 holds.
bool startsWith(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

// The window must already be built: the controls are looked up by object name here and the
// pointers kept. decoders_ gets one slot per routing row, so a row's index in the table is also
// its index there.
Link::Link(QWidget *main, LinkState &state, MonitorSink &monitor, TransportSet transports, QString portsDir,
           QObject *parent)
    : QObject(parent), main_(main), state_(state), monitor_(monitor), transports_(transports),
      portsDir_(std::move(portsDir)), button_(ui::child<QPushButton>(main, QStringLiteral("通信按钮"))),
      serialRadio_(ui::child<QRadioButton>(main, QStringLiteral("串口通信单选框"))),
      networkRadio_(ui::child<QRadioButton>(main, QStringLiteral("网络通信单选框"))),
      portCombo_(ui::child<QComboBox>(main, QStringLiteral("串口号选择框"))),
      modeCombo_(ui::child<QComboBox>(main, QStringLiteral("网络模式选择框"))),
      hostEdit_(ui::child<QLineEdit>(main, QStringLiteral("服务器地址编辑框"))),
      portEdit_(ui::child<QLineEdit>(main, QStringLiteral("服务器端口编辑框"))),
      passwordEdit_(ui::child<QLineEdit>(main, QStringLiteral("远程密码编辑框"))),
      bmcEdit_(ui::child<QLineEdit>(main, QStringLiteral("BMC编号编辑框"))),
      serialLamp_(ui::child<ui::Lamp>(main, QStringLiteral("串口状态显示"))),
      networkLamp_(ui::child<ui::Lamp>(main, QStringLiteral("网络状态显示"))),
      pollTimer_(ui::child<QTimer>(main, QStringLiteral("通信控制定时器"))),
      updateTimer_(ui::child<QTimer>(main, QStringLiteral("升级查询控制定时器"))),
      rxCountLabel_(ui::child<QLabel>(main, QStringLiteral("接收计数标签"))),
      readCells_(ui::child<QCheckBox>(main, QStringLiteral("读取单体信息选择框"))),
      mainTabs_(ui::child<QTabWidget>(main, QStringLiteral("总选择夹"))),
      debugEcho_(ui::child<QLineEdit>(main, QStringLiteral("调试命令接收编辑框"))),
      decoders_(core::routingTable().size()), clock_([] { return QDateTime::currentDateTime(); }),
      watchTimer_(new QTimer(this)) {
    connect(watchTimer_, &QTimer::timeout, this, &Link::watchTick);
    // pollTick repeats this request while the BIC count is unknown. Named here, a missing reply is
    // announced in words instead of by identifier.
    nameRequest("09A00100", "", QStringLiteral("BIC数量"), QStringLiteral("BIC count"));
    connect(button_, &QPushButton::clicked, this, &Link::toggleLink);
    connect(pollTimer_, &QTimer::timeout, this, &Link::pollTick);
    connect(ui::child<QPushButton>(main, QStringLiteral("修改密码按钮")), &QPushButton::clicked, this,
            &Link::changePassword);
    connect(ui::child<QPushButton>(main, QStringLiteral("清零发送计数按钮")), &QPushButton::clicked, this,
            [this] {
                state_.txCount = 0;
                ui::child<QLabel>(main_, QStringLiteral("发送计数标签"))->setText(QStringLiteral("0"));
            });
    connect(ui::child<QPushButton>(main, QStringLiteral("清零接收计数按钮")), &QPushButton::clicked, this,
            [this] {
                state_.rxCount = 0;
                rxCountLabel_->setText(QStringLiteral("0"));
            });

    // Both transports stay connected for the life of the link, whichever is in use. The flag is
    // captured by value, so the shared failure and loss handlers know which one spoke; onOpened
    // gets no such flag and reads openingSerial_.
    for (Transport *t :
         {static_cast<Transport *>(transports_.serial), static_cast<Transport *>(transports_.tcp)}) {
        const bool serial = t == transports_.serial;
        connect(t, &Transport::opened, this, &Link::onOpened);
        connect(t, &Transport::openFailed, this,
                [this, serial](const QString &r) { onOpenFailed(r, serial); });
        connect(t, &Transport::lost, this,
                [this, serial](const QString &r, Loss why) { onLost(r, why, serial); });
        if (serial)
            connect(t, &Transport::dataReceived, this, &Link::onSerialBytes);
        else
            connect(t, &Transport::dataReceived, this, &Link::onTcpBytes);
    }
}

// Both idle captions are compared whatever the language selected now. While a connection is still
// opening the caption is idle, so this stays false until onOpened.
bool Link::isLinkRunning() const {
    const QString c = button_->text();
    return c != QStringLiteral("开始") && c != QStringLiteral("Start");
}

void Link::showMessage(const QString &chinese, const QString &english) {
    monitor_.showMessage(ui::pick(main_, chinese, english));
}

void Link::showMessage(const QString &text) {
    monitor_.showMessage(text);
}

// The flag is set before the signal, so a receiver already finds it raised.
void Link::reportFailure(const QString &chinese, const QString &english) {
    state_.errorFlag = true;
    emit failureReported(ui::pick(main_, chinese, english));
}

// transmitLine and bmcField read these controls again at each send, so they have to stay locked
// while a link opens or runs; otherwise a click could redirect traffic halfway through.
void Link::setSettingsEnabled(bool on) {
    for (QWidget *w : std::initializer_list<QWidget *>{serialRadio_, portCombo_, networkRadio_, modeCombo_,
                                                       hostEdit_, portEdit_, bmcEdit_, passwordEdit_})
        w->setEnabled(on);
}

void Link::setIdleCaption() {
    if (ui::englishSelected(main_))
        button_->setText(QStringLiteral("Start"));
    if (ui::chineseSelected(main_))
        button_->setText(QStringLiteral("开始"));
}

void Link::setRunningCaption() {
    button_->setText(ui::pick(main_, QStringLiteral("停止"), QStringLiteral("Stop")));
}

void Link::resetReceiving() {
    serialFramer_.reset();
    tcpFramer_.reset();
}

// Serves Start and Stop alike, and dispatchLine calls it to end a link. The clearing in the first
// half happens either way; the caption then decides between closing and opening.
void Link::toggleLink() {
    if (connecting_)
        return;
    endWatch();
    // Start and Stop both begin a fresh stream: no half line outlives its connection.
    resetReceiving();
    serialLamp_->setFill(kBlack);
    networkLamp_->setFill(kBlack);
    // Unlocked even on a start, because beginOpen may refuse the BMC number and return, and the
    // user must be able to correct it. Once an open really begins, beginOpen locks them again.
    setSettingsEnabled(true);
    ui::setTimerPeriod(pollTimer_, 0);
    ui::child<QLineEdit>(main_, QStringLiteral("新密码编辑框"))->clear();
    ui::child<QLineEdit>(main_, QStringLiteral("重复输入密码编辑框"))->clear();
    emit resetDisplays();
    emit resetBicSelection();
    // Nothing learnt in the last session may carry over: the poll has to ask for the BIC count
    // again. keepAliveEnabled matters most, as onOpened can switch it on but does not switch it
    // off for serial links or other modes.
    state_.loggedIn = false;
    state_.bicCountKnown = false;
    state_.faultFlags[0] = false;
    state_.warningFlags[0] = false;
    state_.keepAliveEnabled = false;

    if (isLinkRunning()) {
        transports_.tcp->close();
        transports_.serial->close();
        // Before stopped() is emitted, so that a receiver asking isLinkRunning is told false.
        setIdleCaption();
        emit stopped();
        return;
    }
    beginOpen();
}

// Checks and stores the settings first and touches the connecting state last, so a refused BMC
// number leaves the button usable and no transport opened.
void Link::beginOpen() {
    if (serialRadio_->isChecked()) {
        const int item = portCombo_->currentIndex();
        // The list index doubles as the port number: entry 3 gives n = 3, and -1 for no selection
        // falls to 1 as well.
        const int n = item <= 0 ? 1 : item; // the empty item opens COM1
        transports_.serial->configure({resolveComPort(n, portsDir_)});
        openingSerial_ = true;
    } else {
        const QString bmc = bmcEdit_->text();
        const std::string bmcStd = toStd(bmc);
        // Eighteen characters fit a 64-bit integer, so the conversion cannot overflow. Other text
        // becomes -1, which the range check below refuses together with numbers that do not have
        // nine digits.
        const qlonglong value = core::isSignedInteger(bmcStd) && bmc.size() <= 18 ? bmc.toLongLong() : -1;
        if (value < 100000000 || value > 999999999) {
            ui::messageBox(main_,
                           ui::pick(main_, QStringLiteral("错误信息"), QStringLiteral("Error message")),
                           ui::pick(main_, QStringLiteral("请输入正确的BMC编号！"),
                                    QStringLiteral("Please enter the correct BMC number!")));
            return;
        }
        // Written back in plain decimal because later sends read the field's text again, not this
        // value.
        bmcEdit_->setText(QString::number(value));
        const std::int32_t port = core::readDecimalInt32(toStd(portEdit_->text()));
        TcpSettings s;
        s.host = hostEdit_->text();
        // An out-of-range port becomes 0 instead of being cut to 16 bits; 70000 would otherwise
        // turn into 4464.
        s.port = port >= 1 && port <= 65535 ? static_cast<quint16>(port) : 0;
        transports_.tcp->configure(s);
        openingSerial_ = false;
    }
    // Must come before open(): onOpened and onOpenFailed ignore their signal while this is false,
    // and a transport may report from inside open() itself.
    connecting_ = true;
    button_->setEnabled(false);
    setSettingsEnabled(false);
    (openingSerial_ ? static_cast<Transport *>(transports_.serial) : transports_.tcp)->open();
}

// Takes effect just for an attempt that is still pending. The caption changes before started()
// goes out, so its receivers can send requests at once.
void Link::onOpened() {
    if (!connecting_)
        return;
    connecting_ = false;
    button_->setEnabled(true);
    if (openingSerial_) {
        serialLamp_->setFill(kGreen);
    } else {
        networkLamp_->setFill(kGreen);
        // Mode 0 is the one whose lines transmitLine rewrites. Its keep-alive lines go out with
        // each poll until an S2 line arrives or the link is toggled.
        if (modeCombo_->currentIndex() == 0)
            state_.keepAliveEnabled = true;
    }
    setRunningCaption();
    setSettingsEnabled(false);
    // Applies to the first poll; pollTick then sets its own period of 1000 or 3000 ms on each run.
    ui::setTimerPeriod(pollTimer_, 300);
    ui::setTimerPeriod(updateTimer_, 1000);
    beginWatch();
    emit started();
}

// The monitor gets the words and the reason as two messages, while the status bar gets them joined
// into one by failWithReason.
void Link::onOpenFailed(const QString &reason, bool serial) {
    if (!connecting_)
        return;
    connecting_ = false;
    resetReceiving();
    button_->setEnabled(true);
    setSettingsEnabled(true);
    const FailureWords &words = serial ? kSerialOpenFailed : kRemoteOpenFailed;
    showMessage(str(words.chinese) + kLineEnd, str(words.english) + kLineEnd);
    if (!reason.isEmpty())
        showMessage(QStringLiteral("原因：") + reason, QStringLiteral("Reason: ") + reason);
    state_.errorFlag = true;
    failWithReason(*this, words, reason);
}

// Closes both transports, whichever was lost, and leaves the controls as after a stop. Unlike
// toggleLink it does not emit resetDisplays. The caption is idle and the watch ended before
// stopped() is emitted.
void Link::onLost(const QString &reason, Loss why, bool serial) {
    resetReceiving();
    transports_.tcp->close();
    networkLamp_->setFill(kBlack);
    transports_.serial->close();
    serialLamp_->setFill(kBlack);
    setSettingsEnabled(true);
    setIdleCaption();
    ui::setTimerPeriod(pollTimer_, 0);
    emit resetBicSelection();
    state_.errorFlag = true;
    const FailureWords &words = serial ? kSerialLost : kRemoteLost;
    showMessage(str(words.chinese) + kLineEnd, str(words.english) + kLineEnd);
    // The tool ended this link itself: say why, as after a failed open.
    if (why == Loss::PeerNotReading && !reason.isEmpty())
        showMessage(QStringLiteral("原因：") + reason, QStringLiteral("Reason: ") + reason);
    afterLost(reason, serial);
    emit stopped();
}

// The watch ends with the link; the bar learns why.
void Link::afterLost(const QString &reason, bool serial) {
    endWatch();
    failWithReason(*this, serial ? kSerialLost : kRemoteLost, reason);
}

// Lines carry the BMC number in hex while the field shows it in decimal; dispatchLine converts the
// other way when it fills the field.
std::string Link::bmcField() const {
    return core::toHex8(toStd(bmcEdit_->text()));
}

// Picks the transport from the radio buttons at the moment of sending. Over the network, mode 0
// rewrites the line and mode 1 sends it unchanged; any other mode leaves sent empty, and an empty
// line is not written.
void Link::transmitLine(const std::string &line) {
    std::string sent;
    if (serialRadio_->isChecked()) {
        sent = line;
        transports_.serial->write(QByteArray::fromStdString(sent));
    } else if (networkRadio_->isChecked()) {
        const int mode = modeCombo_->currentIndex();
        if (mode == 0)
            sent = core::remoteRewrite(line);
        else if (mode == 1)
            sent = line;
        if (!sent.empty())
            transports_.tcp->write(QByteArray::fromStdString(sent));
    }
    // Logs what was sent after rewriting, not the line passed in, and masks it first because login
    // and password-change lines pass through here too.
    monitor_.logSent(QString::fromLatin1(core::maskPasswordLine(sent)));
    state_.txPending = true;
}

// For requests made on demand: being non-periodic, a repeat after a "no reply" note starts a new
// wait.
void Link::sendCanRequest(const std::string &id, const std::string &d1, const std::string &d2) {
    sendRequest(id, d1, d2, false);
}

// Without a running link the failure goes to the status bar alone and nothing is tracked, so no
// "no reply" note follows. Otherwise the wait is recorded before the line leaves, so it is in
// place when the reply is dispatched.
void Link::sendRequest(const std::string &id, const std::string &d1, const std::string &d2, bool periodic) {
    if (!isLinkRunning()) {
        state_.errorFlag = true;
        reportFailure(str(kNotConnected.chinese), str(kNotConnected.english));
        return;
    }
    track(id, d1, periodic);
    // buildCanRequest is given the field's decimal text, not the hex from bmcField.
    transmitLine(core::buildCanRequest(toStd(bmcEdit_->text()), id, d1, d2));
    emit canRequestSent(id, d1, d2);
}

// Register a name before its request is sent, as track looks it up at that moment. Pending entries
// keep an index into names_, so entries may be appended but not removed or reordered.
void Link::nameRequest(const std::string &requestId, const std::string &subCode, const QString &chinese,
                       const QString &english) {
    names_.push_back({requestId, subCode, chinese, english});
}

// Keeps one wait per reply identifier and sub-code. A repeat of an unanswered request leaves the
// first send time alone; if it moved, a poll quicker than kReplyWaitMs would push the deadline
// ahead for ever and silence would go unreported.
void Link::track(const std::string &id, const std::string &d1, bool periodic) {
    // The longest registered sub-code that d1 starts with tells shared identifiers apart.
    int name = -1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const RequestName &n = names_[i];
        // With "" and "01" registered for one identifier, d1 "01FF0000" selects "01" and d1
        // "02FF0000" selects "". Between equal lengths the first registered stays, since the
        // comparison is strict.
        if (n.requestId == id && startsWith(d1, n.subCode) &&
            (name < 0 || n.subCode.size() > names_[static_cast<std::size_t>(name)].subCode.size()))
            name = static_cast<int>(i);
    }
    // A request without a name gets an empty sub-code, so a reply with its identifier answers it
    // whatever d1 holds.
    const std::string sub = name < 0 ? std::string() : names_[static_cast<std::size_t>(name)].subCode;
    const std::string reply = core::replyIdOf(id);
    const qint64 now = clock_().toMSecsSinceEpoch();
    for (Pending &p : pending_) {
        if (p.replyId == reply && p.subCode == sub) {
            // A click after the note starts a new wait; the poll's repeats do not.
            if (p.reported && !periodic) {
                p.sentMs = now;
                p.reported = false;
            }
            return;
        }
    }
    pending_.push_back({reply, sub, name, id, now, periodic, false});
}

// One reply can end several waits: d1 "01FF0000" clears the entries with sub-codes "" and "01"
// under that identifier.
void Link::answer(const std::string &replyId, const std::string &d1) {
    std::erase_if(pending_,
                  [&](const Pending &p) { return p.replyId == replyId && startsWith(d1, p.subCode); });
}

void Link::beginWatch() {
    pending_.clear();
    // Silence is counted from the opening, so a link that receives nothing at all is reported too.
    lastRx_ = clock_();
    rxSeen_ = false;
    silent_ = false;
    watchTimer_->start(kWatchPeriodMs);
}

// silenceEnded goes out just when silenceBegan did before it, which keeps the two signals paired.
// A second call finds nothing left to end.
void Link::endWatch() {
    watchTimer_->stop();
    pending_.clear();
    rxSeen_ = false;
    if (silent_) {
        silent_ = false;
        emit silenceEnded();
    }
}

// Does two jobs per tick: it notes the start or end of silence, then collects the requests that
// have waited too long.
void Link::watchTick() {
    // A tick that arrives after endWatch must not announce silence on a closed link.
    if (!watchTimer_->isActive())
        return;
    const QDateTime t = clock_();
    const qint64 now = t.toMSecsSinceEpoch();
    // dispatchLine just raises a flag, which keeps the cost per line low, and the clock is read
    // here. lastRx_ can therefore be later than the data by up to one watch period.
    if (rxSeen_) {
        rxSeen_ = false;
        lastRx_ = t;
        if (silent_) {
            silent_ = false;
            emit silenceEnded();
        }
    } else if (!silent_ && now - lastRx_.toMSecsSinceEpoch() >= kSilenceMs) {
        silent_ = true;
        const QString since = lastRx_.toString(QStringLiteral("hh:mm:ss"));
        emit silenceBegan(ui::pick(main_, QStringLiteral("自 %1 起未收到数据").arg(since),
                                   QStringLiteral("No data since %1").arg(since)));
    }
    // Collected first: a receiver may stop the link, which empties pending_.
    QStringList notes;
    for (Pending &p : pending_) {
        if (p.reported || now - p.sentMs < kReplyWaitMs)
            continue;
        // Marked so that the same wait is not announced at the next tick. The entry stays in the
        // list, where track can start it again and answer can remove it.
        p.reported = true;
        QString chinese = QString::fromStdString(p.requestId);
        QString english = chinese;
        if (p.name >= 0) {
            chinese = names_[static_cast<std::size_t>(p.name)].chinese;
            english = names_[static_cast<std::size_t>(p.name)].english;
        }
        const int seconds = kReplyWaitMs / 1000;
        // arg() fills the lowest marker left, so the order differs: %1 is the seconds in the
        // Chinese text and the name in the English one.
        notes << ui::pick(main_, QStringLiteral("%1 秒内未收到“%2”的回复").arg(seconds).arg(chinese),
                          QStringLiteral("No reply to %1 after %2 s").arg(english).arg(seconds));
    }
    for (const QString &n : notes)
        emit noReply(n);
}

// Each row holds one decoder, so a second call with the same key replaces the first. An unknown
// key ends the program, which shows a mismatch with the routing table at once.
void Link::attach(std::string_view key, Decoder decoder) {
    const int row = core::findRoute(key);
    if (row < 0)
        qFatal("no routing row with key %.*s", static_cast<int>(key.size()), key.data());
    decoders_[static_cast<std::size_t>(row)] = std::move(decoder);
}

// Tells whether a matching row may act on this reply. Conditions not handled here go to their own
// entry in conditions_, else to the general condition_; with neither set the answer is false and
// the row is skipped.
bool Link::conditionHolds(core::RouteCondition c, const std::string &id) const {
    switch (c) {
    case core::RouteCondition::None:
        return true;
    case core::RouteCondition::CellFrame: {
        // The identifier's last two characters name the BIC in hex: with plannedBic 18, one ending
        // in "12" passes. A shorter identifier is taken whole, because size() - 2 would wrap
        // round.
        const std::string tail = id.size() >= 2 ? id.substr(id.size() - 2) : id;
        return tail == core::toHex2(state_.plannedBic) && readCells_->isChecked();
    }
    default:
        if (const auto &holds = conditions_[static_cast<std::size_t>(c)])
            return holds();
        return condition_ && condition_(c, id);
    }
}

// Takes one complete line. Any line, even garbage, counts as received data and reaches the
// monitor; those of type T go on to the control types, and type 7 alone to the decoders.
void Link::dispatchLine(const std::string &line) {
    rxSeen_ = true;
    monitor_.showMessage(QString::fromLatin1(line));
    // Field 1 is "T" exactly when the line starts with "T," (or is "T"): told
    // without splitting, which used to make empty and garbage lines as dear as
    // replies under a flood.
    const std::string_view text(line);
    if (!text.starts_with("T,") && text != "T")
        return;
    const core::Fields f(line);
    // The number is taken from the line, so later sends address the device that last spoke:
    // 075BCD15 shows as 123456789.
    bmcEdit_->setText(QString::number(core::hexToUnsigned(f[2])));
    const std::string &type = f[3];
    if (type == "1") {
        // f[2] is echoed exactly as it came, without a round trip through the edit field.
        transmitLine("T," + f[2] + ",2,1,\r\n");
    } else if (type == "S2") {
        state_.keepAliveEnabled = false;
    } else if (type == "B") {
        sendLogin();
    } else if (type == "D") {
        // The answer to sendLogin: "0" refuses and ends the link, "1" accepts and lets pollTick
        // slow down, and other values are ignored.
        if (f[4] == "0") {
            state_.errorFlag = true;
            fail(*this, kPasswordError, false);
            // A second refusal in the same chunk must not start the link again.
            if (isLinkRunning())
                toggleLink();
        } else if (f[4] == "1") {
            state_.loggedIn = true;
        }
    } else if (type == "F") {
        auto *status = ui::child<QLabel>(main_, QStringLiteral("修改密码状态标签"));
        // The answer to changePassword. Just "0" means failure; any other value counts as done and
        // ends the link, while a failed change leaves it running.
        if (f[4] == "0") {
            state_.errorFlag = true;
            fail(*this, kPasswordChangeFailed, false);
            status->setText(QStringLiteral("Error"));
        } else {
            status->setText(QStringLiteral("Done"));
            if (isLinkRunning())
                toggleLink();
        }
    }
    if (type != "7")
        return;

    const std::string &id = f[4];
    const std::string &d1 = f[5];
    const std::string &d2 = f[6];
    // Has to run before the decoders: if one of them sent the same request again, clearing
    // afterwards would wipe out its new wait.
    if (!pending_.empty())
        answer(id, d1);
    // Compared as numbers, so letter case and leading zeros do not matter. The widening comes
    // before the addition, so the sum is made in 64 bits.
    if (core::hexToUnsigned(id) == static_cast<std::uint64_t>(state_.debugRequestId) + 1) {
        debugEcho_->setText(QString::fromLatin1(id + "," + d1 + "," + d2 + ","));
    }
    const auto table = core::routingTable();
    const std::size_t check = core::completionCheckAfter();
    // There is no early exit: one reply may match several rows, and they run in table order. A
    // row's running-info bit is set even when it has no decoder.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const core::Route &r = table[i];
        if (core::routeMatches(r, id) && conditionHolds(r.condition, id)) {
            if (r.runningInfoBit >= 0)
                state_.runningInfoSeen[static_cast<std::size_t>(r.runningInfoBit)] = true;
            if (decoders_[i])
                decoders_[i](id, d1, d2);
        }
        // Tested once per reply as the loop passes this row, whether or not the row matched. A bit
        // set by a later row is therefore counted with the next reply. Clearing the bits makes
        // each completion need a full new set.
        if (i == check) {
            bool all = true;
            for (bool seen : state_.runningInfoSeen)
                all = all && seen;
            if (all) {
                state_.runningInfoComplete = true;
                state_.runningInfoSeen = {};
            }
        }
    }
    // Sent after the decoders, so receivers see the state they have updated.
    emit canReplyReceived(id, d1, d2);
}

// One chunk may hold several lines or part of one, so the work hangs on the framer's callbacks.
// Here a line is counted before it is dispatched; onTcpBytes counts it afterwards.
void Link::onSerialBytes(const QByteArray &bytes) {
    const core::FramerEvents ev{
        [this](std::string line) {
            ++state_.rxCount;
            rxCountLabel_->setText(QString::number(state_.rxCount));
            state_.rxFlash = true;
            dispatchLine(line);
        },
        [this] {
            showMessage(
                QStringLiteral("收到的一行超过4096字节，多余部分已丢弃\r\n"),
                QStringLiteral("A received line was longer than 4096 bytes; the excess was dropped\r\n"));
        }};
    serialFramer_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), ev);
}

void Link::onTcpBytes(const QByteArray &bytes) {
    const core::FramerEvents ev{
        [this](std::string line) {
            dispatchLine(line);
            ++state_.rxCount;
            rxCountLabel_->setText(QString::number(state_.rxCount));
            state_.rxFlash = true;
        },
        [this] {
            showMessage(
                QStringLiteral("收到的一行超过4096字节，多余部分已丢弃\r\n"),
                QStringLiteral("A received line was longer than 4096 bytes; the excess was dropped\r\n"));
        }};
    tcpFramer_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), ev);
}

// Sends an optional keep-alive and then one query. Until the BIC count is known that is the count
// request; afterwards it is the planned BIC's cells if the box is ticked and the first tab is
// open, or else a type 5 line.
void Link::pollTick() {
    const std::string bmc = bmcField();
    if (state_.keepAliveEnabled)
        transmitLine("T," + bmc + ",1,\r\n");
    const bool cellsChecked = readCells_->isChecked();
    const bool onFirstPage = mainTabs_->currentIndex() == 0;
    const bool readingCells = cellsChecked && onFirstPage;
    if (state_.bicCountKnown) {
        if (readingCells)
            requestCellInfo(state_.plannedBic);
        else
            transmitLine("T," + bmc + ",5,\r\n");
    } else {
        // Marked periodic, so once a missing reply has been noted these repeats do not start the
        // wait again.
        sendRequest("09A00100", "FFFFFFFF", "FFFFFFFF", true);
    }
    // Slows to 3000 ms when the count is known, the user is logged in and no cells are being read;
    // if one of these fails, the poll runs every 1000 ms.
    ui::setTimerPeriod(pollTimer_, !readingCells && state_.bicCountKnown && state_.loggedIn ? 3000 : 1000);
}

// The BIC forms the identifier's last two hex digits, so 18 gives 09A01012. It bypasses
// sendRequest, hence no wait is tracked and canRequestSent is not emitted.
void Link::requestCellInfo(int bic) {
    transmitLine("T," + bmcField() + ",6,09A010" + core::toHex2(bic) + ",FFFFFFFF,FFFFFFFF,\r\n");
}

void Link::sendLogin() {
    const std::string password = core::utf8ToGb18030(toStd(passwordEdit_->text()));
    // The limit counts GB18030 bytes, not characters: five common Chinese characters take 10 bytes
    // and fit, six take 12 and do not.
    if (password.size() > 11) {
        fail(*this, kPasswordTooLong, false);
        state_.errorFlag = true;
        return;
    }
    transmitLine("T," + bmcField() + ",C," + core::encodePassword(password) + "\r\n");
}

// Applies the same limit of 11 encoded bytes as sendLogin. The status label shows "Wait" until a
// type F line replaces it.
void Link::changePassword() {
    if (!isLinkRunning()) {
        fail(*this, kNotConnected, true);
        state_.errorFlag = true;
        return;
    }
    const std::string fresh =
        core::utf8ToGb18030(toStd(ui::child<QLineEdit>(main_, QStringLiteral("新密码编辑框"))->text()));
    const std::string repeat =
        core::utf8ToGb18030(toStd(ui::child<QLineEdit>(main_, QStringLiteral("重复输入密码编辑框"))->text()));
    if (fresh == repeat && fresh.size() < 12) {
        ui::child<QLabel>(main_, QStringLiteral("修改密码状态标签"))->setText(QStringLiteral("Wait"));
        transmitLine("T," + bmcField() + ",E," + core::encodePassword(fresh) + "\r\n");
        return;
    }
    // Two equal entries of 12 bytes put both messages in the monitor and "too long" in the bar;
    // entries that differ give "input correctly" in both places.
    state_.errorFlag = true;
    // Both lines go to the monitor; the bar shows the more telling one.
    const FailureWords &why = fresh == repeat ? kPasswordTooLong : kInputIncorrect;
    if (fresh == repeat)
        showMessage(str(kPasswordTooLong.english));
    showMessage(str(kInputIncorrect.chinese) + kLineEnd, str(kInputIncorrect.english) + kLineEnd);
    reportFailure(str(why.chinese), str(why.english));
}

} // namespace comm
