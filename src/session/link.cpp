#include "session/link.h"

#include "core/cell_decode.h"
#include "core/codecs.h"
#include "core/line.h"
#include "session/replay_transport.h"
#include "session/serial_transport.h"

#include <QTimer>

namespace comm {

namespace {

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
constexpr FailureWords kNotConnected{u"BMS not connected!", u"BMS not connected!"};

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The words with the transport's reason after them, when it gave one: a
// failure of the connection.
void failWithReason(Link &link, const FailureWords &w, const QString &reason) {
    if (reason.isEmpty())
        link.reportFailure(str(w.chinese), str(w.english), Link::kWhatLink);
    else
        link.reportFailure(str(w.chinese) + QStringLiteral("原因：") + reason,
                           str(w.english) + QStringLiteral(" Reason: ") + reason, Link::kWhatLink);
}

// The monitor of a link that has none.
class NoMonitor : public MonitorSink {
public:
    void showMessage(const QString &) override {}
    void logSent(const QString &) override {}
    // False lets dispatchLine() skip turning each line into a QString that nobody would see.
    bool listening() const override { return false; }
};
// Stands in for a null monitor, so monitor_ can be used without a check. It holds no state, so all
// links can share it.
NoMonitor noMonitor;

// Zero or less stops the timer. A timer already running at this period is left alone, since a new
// start would push its next tick back.
void setTimerPeriod(QTimer *t, int ms) {
    if (ms <= 0) {
        t->stop();
        return;
    }
    if (t->isActive() && t->interval() == ms)
        return;
    t->start(ms);
}
} // namespace

quint16 LinkSettings::portNumber(const QString &text) {
    const std::int32_t port = core::readDecimalInt32(toStd(text));
    return port >= 1 && port <= 65535 ? static_cast<quint16>(port) : 0;
}

Link::Link(LinkState &state, MonitorSink *monitor, TransportSet transports, QString portsDir, QObject *parent)
    : QObject(parent), state_(state), monitor_(monitor ? monitor : &noMonitor), connection_(transports),
      portsDir_(std::move(portsDir)), pollTimer_(new QTimer(this)), updateTimer_(new QTimer(this)),
      listeners_(core::routingTable().size()), watchTimer_(new QTimer(this)) {
    connect(watchTimer_, &QTimer::timeout, this, &Link::watchTick);
    connect(pollTimer_, &QTimer::timeout, this, &Link::pollTick);
    nameRequest("09A00100", "", QStringLiteral("BIC数量"), QStringLiteral("BIC count"));

    connect(&connection_, &session::Connection::connected, this, &Link::onOpened);
    connect(&connection_, &session::Connection::disconnected, this, &Link::onDisconnected);
    connect(&connection_, &session::Connection::lineReceived, this, [this](const std::string &line) {
        rxFlash_ = true;
        dispatchLine(line);
    });
    connect(&connection_, &session::Connection::lineTooLong, this, [this] {
        showMessage(QStringLiteral("收到的一行超过4096字节，多余部分已丢弃\r\n"),
                    QStringLiteral("A received line was longer than 4096 bytes; the excess was dropped\r\n"));
    });
    connect(&connection_, &session::Connection::rxCountChanged, this, &Link::rxCountChanged);
}

Link::~Link() = default;

// Lets the owner supply the timers, carrying over whether the old ones ran and at what period.
// That is read first, because the old timers may be deleted here.
void Link::useTimers(QTimer *poll, QTimer *update) {
    const bool pollActive = pollTimer_->isActive();
    const int pollPeriod = pollTimer_->interval();
    const bool updateActive = updateTimer_->isActive();
    const int updatePeriod = updateTimer_->interval();
    // Only timers that belong to this link are deleted; those handed in earlier stay with their
    // owner.
    if (pollTimer_->parent() == this)
        delete pollTimer_;
    if (updateTimer_->parent() == this)
        delete updateTimer_;
    pollTimer_ = poll;
    updateTimer_ = update;
    connect(pollTimer_, &QTimer::timeout, this, &Link::pollTick);
    if (pollActive)
        setTimerPeriod(pollTimer_, pollPeriod);
    if (updateActive)
        setTimerPeriod(updateTimer_, updatePeriod);
}

void Link::setSettings(const LinkSettings &s) {
    const bool bmcChanged = s.bmcNumber != settings_.bmcNumber;
    if (bmcChanged)
        lastBmcField_.clear();
    settings_ = s;
    // Typed or loaded, the number is known from here on; a Start or a reply with the same
    // number announces nothing later.
    if (bmcChanged)
        emit bmcNumberChanged(settings_.bmcNumber);
}

// An unchanged number raises no signal, so a receiver that writes the number back does not start a
// loop.
void Link::setBmcNumber(const QString &text) {
    if (text == settings_.bmcNumber)
        return;
    settings_.bmcNumber = text;
    lastBmcField_.clear();
    emit bmcNumberChanged(text);
}

void Link::setPlannedBic(int bic) {
    if (std::exchange(plannedBic_, bic) != bic)
        emit plannedBicChanged(bic);
}

void Link::setSweepingCells(bool on) {
    if (std::exchange(sweepingCells_, on) != on)
        emit sweepingCellsChanged(on);
}

void Link::learnBicCount(int count) {
    if (count == installedBicCount_ && bicCountKnown_)
        return;
    installedBicCount_ = count;
    bicCountKnown_ = true;
    emit bicCountChanged(count, true);
}

void Link::setInstalledBicCount(int count) {
    if (count == installedBicCount_)
        return;
    installedBicCount_ = count;
    emit bicCountChanged(count, bicCountKnown_);
}

void Link::setAlarmFlags(const AlarmFlags &faults, const AlarmFlags &warnings) {
    if (faults == faultFlags_ && warnings == warningFlags_)
        return;
    faultFlags_ = faults;
    warningFlags_ = warnings;
    emit alarmFlagsChanged();
}

void Link::setLoggedIn(bool on) {
    if (std::exchange(loggedIn_, on) != on)
        emit loggedInChanged(on);
}

void Link::setKeepAlive(bool on) {
    if (std::exchange(keepAlive_, on) != on)
        emit keepAliveChanged(on);
}

void Link::setNewPassword(const QString &fresh, const QString &repeat) {
    freshPassword_ = fresh;
    repeatPassword_ = repeat;
}

void Link::clearTxCount() {
    txCount_ = 0;
    emit txCountChanged(0);
}

bool Link::countTx() {
    if (!std::exchange(txPending_, false))
        return false;
    ++txCount_;
    emit txCountChanged(txCount_);
    return true;
}

void Link::clearRxCount() {
    connection_.clearRxCount();
}

void Link::showMessage(const QString &chinese, const QString &english) {
    monitor_->showMessage(pick(chinese, english));
}

void Link::showMessage(const QString &text) {
    monitor_->showMessage(text);
}

void Link::reportFailure(const QString &chinese, const QString &english, const QString &what) {
    state_.errorFlag = true;
    emit failureReported(pick(chinese, english), what);
}

void Link::reportSuccess(const QString &what, const QString &chinese, const QString &english) {
    emit succeeded(pick(chinese, english), what);
}

void Link::setPhase(LinkPhase p, const QString &reason) {
    // Stored before the signal, so a receiver that asks for the phase sees the new one.
    phase_ = p;
    emit phaseChanged(p, reason);
}

void Link::toggleLink() {
    if (phase_ == LinkPhase::Connecting)
        return;
    emit toggled();
    endWatch();
    // Start and Stop both begin a fresh stream: no half line outlives its connection.
    connection_.resetFraming();
    setTimerPeriod(pollTimer_, 0);
    setNewPassword({}, {});
    emit newPasswordCleared();
    emit resetDisplays();
    emit resetBicSelection();
    setLoggedIn(false);
    if (std::exchange(bicCountKnown_, false))
        emit bicCountChanged(installedBicCount_, false);
    AlarmFlags faults = faultFlags_;
    AlarmFlags warnings = warningFlags_;
    faults[0] = warnings[0] = false;
    setAlarmFlags(faults, warnings);
    setKeepAlive(false);

    if (isLinkRunning()) {
        connection_.close();
        setPhase(LinkPhase::Idle);
        emit stopped();
        return;
    }
    beginOpen();
}

void Link::beginOpen() {
    if (connection_.replaying()) {
        setPhase(LinkPhase::Connecting);
        connection_.openReplay();
        return;
    }
    if (settings_.transport == LinkSettings::Transport::Serial) {
        QString device = settings_.serialDevice;
        if (device.isEmpty()) {
            const int item = settings_.serialItem;
            device = resolveComPort(item <= 0 ? 1 : item, portsDir_); // the empty item opens COM1
        }
        setPhase(LinkPhase::Connecting);
        connection_.openSerial(device);
    } else {
        const QString &bmc = settings_.bmcNumber;
        const std::string bmcStd = toStd(bmc);
        const qlonglong value = core::isSignedInteger(bmcStd) && bmc.size() <= 18 ? bmc.toLongLong() : -1;
        if (value < 100000000 || value > 999999999) {
            const QString text = pick(QStringLiteral("请输入正确的BMC编号！"),
                                      QStringLiteral("Please enter the correct BMC number!"));
            setPhase(LinkPhase::Idle, text);
            emit startRefused(pick(QStringLiteral("错误信息"), QStringLiteral("Error message")), text);
            return;
        }
        setBmcNumber(QString::number(value));
        TcpSettings s;
        s.host = settings_.address;
        s.port = settings_.port;
        setPhase(LinkPhase::Connecting);
        connection_.openTcp(s);
    }
}

void Link::onOpened() {
    if (phase_ != LinkPhase::Connecting)
        return;
    if (!connection_.serial() && settings_.networkMode == LinkSettings::NetworkMode::Remote)
        setKeepAlive(true);
    // Said before the phase changes, so that a reconnect's words come after.
    if (!connection_.replaying()) {
        const QString at = now().toString(QStringLiteral("hh:mm:ss"));
        reportSuccess(kWhatLink, QStringLiteral("已连接 ") + at, QStringLiteral("Connected ") + at);
    }
    setPhase(LinkPhase::Running);
    setTimerPeriod(pollTimer_, Poll::kFirstTickMs);
    setTimerPeriod(updateTimer_, 1000);
    beginWatch();
    emit started();
}

namespace {
// The words with the transport's reason after them, when it gave one.
QString withReason(const Link &link, const FailureWords &w, const QString &reason) {
    if (reason.isEmpty())
        return link.pick(str(w.chinese), str(w.english));
    return link.pick(str(w.chinese) + QStringLiteral("原因：") + reason,
                     str(w.english) + QStringLiteral(" Reason: ") + reason);
}
} // namespace

void Link::onDisconnected(session::Drop why, bool serial, const QString &reason) {
    switch (why) {
    case session::Drop::OpenFailed:
        onOpenFailed(reason, serial);
        break;
    case session::Drop::PeerGone:
    case session::Drop::PeerNotReading:
        onLost(reason, why, serial);
        break;
    case session::Drop::ReplayEnded:
        onReplayEnded();
        break;
    }
}

void Link::onOpenFailed(const QString &reason, bool serial) {
    if (phase_ != LinkPhase::Connecting)
        return;
    const FailureWords &words = serial ? kSerialOpenFailed : kRemoteOpenFailed;
    setPhase(LinkPhase::Idle, withReason(*this, words, reason));
    showMessage(str(words.chinese) + kLineEnd, str(words.english) + kLineEnd);
    if (!reason.isEmpty())
        showMessage(QStringLiteral("原因：") + reason, QStringLiteral("Reason: ") + reason);
    state_.errorFlag = true;
    failWithReason(*this, words, reason);
}

void Link::onLost(const QString &reason, session::Drop why, bool serial) {
    const FailureWords &words = serial ? kSerialLost : kRemoteLost;
    setPhase(LinkPhase::Idle, withReason(*this, words, reason));
    setTimerPeriod(pollTimer_, 0);
    emit resetBicSelection();
    state_.errorFlag = true;
    showMessage(str(words.chinese) + kLineEnd, str(words.english) + kLineEnd);
    // The tool ended this link itself: say why, as after a failed open.
    if (why == session::Drop::PeerNotReading && !reason.isEmpty())
        showMessage(QStringLiteral("原因：") + reason, QStringLiteral("Reason: ") + reason);
    // The watch ends with the link; the bar learns why.
    endWatch();
    failWithReason(*this, words, reason);
    emit stopped();
    emit connectionLost();
}

void Link::onReplayEnded() {
    if (phase_ != LinkPhase::Running)
        return;
    const auto *r = qobject_cast<const ReplayTransport *>(connection_.replay());
    const QString text = r ? pick(r->endText(true), r->endText(false))
                           : pick(QStringLiteral("回放结束"), QStringLiteral("Replay ended"));
    setPhase(LinkPhase::Idle, text);
    setTimerPeriod(pollTimer_, 0);
    emit resetBicSelection();
    showMessage(text + kLineEnd);
    endWatch();
    emit stopped();
}

std::string Link::bmcField() const {
    // The lines carry the number in hex while the settings hold it in decimal: 999999999 is
    // 3B9AC9FF, which fits the eight digits. dispatchLine() converts it back.
    return core::toHex8(toStd(settings_.bmcNumber));
}

void Link::transmitLine(const std::string &line) {
    std::string sent;
    using T = LinkSettings::Transport;
    using M = LinkSettings::NetworkMode;
    if (settings_.transport == T::Serial) {
        sent = line;
    } else if (settings_.transport == T::Tcp) {
        if (settings_.networkMode == M::Remote)
            sent = core::remoteRewrite(line);
        else if (settings_.networkMode == M::Direct)
            sent = line;
    }
    // A replay takes what is sent in place of the wire.
    connection_.write(sent, settings_.transport == T::Serial);
    monitor_->logSent(QString::fromLatin1(core::maskPasswordLine(sent)));
    txPending_ = true;
    emit lineSent(sent);
}

void Link::sendCanRequest(const std::string &id, const std::string &d1, const std::string &d2) {
    sendRequest(id, d1, d2, false);
}

void Link::sendRequest(const std::string &id, const std::string &d1, const std::string &d2, bool periodic) {
    if (!isLinkRunning()) {
        state_.errorFlag = true;
        reportFailure(str(kNotConnected.chinese), str(kNotConnected.english), kWhatLink);
        return;
    }
    transmitLine(core::buildCanRequest(toStd(settings_.bmcNumber), id, d1, d2));
    // A replay takes requests nowhere: nothing is awaited.
    if (!connection_.replaying())
        tracker_.written(id, d1, now().toMSecsSinceEpoch(), periodic);
    emit canRequestSent(id, d1, d2);
}

void Link::nameRequest(const std::string &requestId, const std::string &subCode, const QString &chinese,
                       const QString &english) {
    tracker_.name(requestId, subCode, chinese, english);
}

void Link::beginWatch() {
    tracker_.clear();
    lastRx_ = now();
    rxSeen_ = false;
    silent_ = false;
    watchTimer_->start(kWatchPeriodMs);
}

void Link::endWatch() {
    watchTimer_->stop();
    tracker_.clear();
    rxSeen_ = false;
    if (silent_) {
        silent_ = false;
        emit silenceEnded();
    }
}

void Link::watchTick() {
    if (!watchTimer_->isActive())
        return;
    const QDateTime t = now();
    const qint64 ms = t.toMSecsSinceEpoch();
    if (rxSeen_) {
        rxSeen_ = false;
        lastRx_ = t;
        if (silent_) {
            silent_ = false;
            emit silenceEnded();
        }
    } else if (!silent_ && ms - lastRx_.toMSecsSinceEpoch() >= kSilenceMs) {
        silent_ = true;
        const QString since = lastRx_.toString(QStringLiteral("hh:mm:ss"));
        emit silenceBegan(pick(QStringLiteral("自 %1 起未收到数据").arg(since),
                               QStringLiteral("No data since %1").arg(since)));
    }
    // Collected first: a receiver may stop the link, which empties the tracker.
    const int seconds = kReplyWaitMs / 1000;
    for (const RequestTracker::Unanswered &u : tracker_.expire(ms)) {
        const QString text = pick(QStringLiteral("%1 秒内未收到“%2”的回复").arg(seconds).arg(u.chinese),
                                  QStringLiteral("No reply to %1 after %2 s").arg(u.english).arg(seconds));
        showMessage(text);
        emit noReply(text, u.id, u.d1);
    }
}

void Link::attach(std::string_view key, Decoder decoder, QObject *owner) {
    const int row = core::findRoute(key);
    if (row < 0)
        qFatal("no routing row with key %.*s", static_cast<int>(key.size()), key.data());
    if (decoder)
        listeners_[static_cast<std::size_t>(row)].push_back({std::move(decoder), owner, owner != nullptr});
}

void Link::detach(const QObject *owner) {
    for (std::vector<Listener> &row : listeners_)
        std::erase_if(row, [owner](const Listener &l) { return l.owned && (!l.owner || l.owner == owner); });
}

bool Link::conditionHolds(core::RouteCondition c, const std::string &id) const {
    switch (c) {
    case core::RouteCondition::None:
        return true;
    case core::RouteCondition::CellFrame: {
        const std::string tail = id.size() >= 2 ? id.substr(id.size() - 2) : id;
        if (sweepingCells_)
            return tail == core::toHex2(core::cellFrameBic(id));
        return tail == core::toHex2(plannedBic_) && poll_.readCells();
    }
    default:
        if (const auto &holds = conditions_[static_cast<std::size_t>(c)])
            return holds();
        return condition_ && condition_(c, id);
    }
}

void Link::dispatchLine(const std::string &line) {
    rxSeen_ = true;
    if (monitor_->listening())
        monitor_->showMessage(QString::fromLatin1(line));
    emit lineReceived(line);
    // Field 1 is "T" exactly when the line starts with "T," (or is "T"): told
    // without splitting, which used to make empty and garbage lines as dear as
    // replies under a flood.
    const std::string_view text(line);
    if (!text.starts_with("T,") && text != "T")
        return;
    const core::Fields f(line);
    if (f[2] != lastBmcField_) {
        setBmcNumber(QString::number(core::hexToUnsigned(f[2])));
        lastBmcField_ = f[2];
    }
    const std::string &type = f[3];
    if (type == "1") {
        transmitLine("T," + f[2] + ",2,1,\r\n");
    } else if (type == "S2") {
        setKeepAlive(false);
    } else if (login_.onLine(type, f[4])) {
        // The relay's login and password change.
    }
    if (type != "7")
        return;

    const std::string &id = f[4];
    const std::string &d1 = f[5];
    const std::string &d2 = f[6];
    tracker_.replied(id, d1);
    if (core::hexToUnsigned(id) == static_cast<std::uint64_t>(debugRequestId_) + 1) {
        emit debugEcho(QString::fromLatin1(id + "," + d1 + "," + d2 + ","));
    }
    const auto table = core::routingTable();
    const std::size_t check = core::completionCheckAfter();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const core::Route &r = table[i];
        if (core::routeMatches(r, id) && conditionHolds(r.condition, id)) {
            if (r.runningInfoBit >= 0)
                runningInfoSeen_[static_cast<std::size_t>(r.runningInfoBit)] = true;
            // By index and by copy: a listener may attach or detach others.
            std::vector<Listener> &row = listeners_[i];
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (row[k].owned && !row[k].owner)
                    continue;
                const Decoder decoder = row[k].decoder;
                decoder(id, d1, d2);
            }
        }
        if (i == check) {
            bool all = true;
            for (bool seen : runningInfoSeen_)
                all = all && seen;
            if (all) {
                runningInfoComplete_ = true;
                runningInfoSeen_ = {};
            }
        }
    }
    emit canReplyReceived(id, d1, d2);
}

void Link::pollTick() {
    poll_.tick(pollTimer_);
}

void Link::requestCellInfo(int bic) {
    // The board number forms the last two digits of the identifier, the place where
    // conditionHolds() looks for it in the reply.
    transmitLine("T," + bmcField() + ",6,09A010" + core::toHex2(bic) + ",FFFFFFFF,FFFFFFFF,\r\n");
}

void Link::sendLogin() {
    login_.sendLogin();
}

void Link::changePassword() {
    changePassword(freshPassword_, repeatPassword_);
}

void Link::changePassword(const QString &freshText, const QString &repeatText) {
    login_.changePassword(freshText, repeatText);
}

} // namespace comm
