// The link (namespace comm: "link" is taken by POSIX): Start/Stop, sending, receiving, dispatching, polling
// and login. No widgets: a settings value and a few inputs drive it, signals tell what happened.
#pragma once

#include "core/routing.h"
#include "session/clock.h"
#include "session/connection.h"
#include "session/poll.h"
#include "session/relay_login.h"
#include "session/request_tracker.h"
#include "session/state.h"
#include "session/transport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace comm {

// Where the link's words go: the protocol monitor.
class MonitorSink {
public:
    virtual ~MonitorSink() = default;
    virtual void showMessage(const QString &text) = 0;
    virtual void logSent(const QString &text) = 0;
    // False while nothing is shown: received lines need not become texts then.
    virtual bool listening() const { return true; }
};

// A decoder of type "7" replies: (identifier, d1, d2).
using Decoder = std::function<void(const std::string &id, const std::string &d1, const std::string &d2)>;
using ConditionCheck = std::function<bool(core::RouteCondition, const std::string &id)>;

// What a Start opens and what the lines sent carry.
struct LinkSettings {
    enum class Transport { None, Serial, Tcp };
    enum class NetworkMode { None, Remote, Direct };
    Transport transport = Transport::Tcp;
    int serialItem = 0;   // COMn; 0 (the empty item) opens COM1
    QString serialDevice; // a device path instead of serialItem when set
    NetworkMode networkMode = NetworkMode::Remote;
    QString address;
    quint16 port = 0; // 0: none (what was typed is not a port 1..65535)
    QString password;
    QString bmcNumber;
    bool operator==(const LinkSettings &) const = default;

    // The port a text names: decimal 1..65535, else 0.
    static quint16 portNumber(const QString &text);
};

enum class LinkPhase { Idle, Connecting, Running };

// Why the relay login failed.
enum class LoginFailure {
    PasswordRefused, // the relay answered "D" with "0"
    PasswordTooLong, // over 11 bytes: never sent
};

class Link : public QObject {
    Q_OBJECT
public:
    // monitor: where the protocol monitor's lines go (none: nowhere).
    // portsDir: where COMn links may point serial items at devices.
    Link(LinkState &state, MonitorSink *monitor, TransportSet transports, QString portsDir,
         QObject *parent = nullptr);
    ~Link() override;

    LinkState &state() { return state_; }

    // Settings and the inputs of the poll; a binding keeps them in step with its controls.
    void setSettings(const LinkSettings &s);
    const LinkSettings &settings() const { return settings_; }
    void setChinese(bool on) { chinese_ = on; }
    bool chinese() const { return chinese_; }
    void setReadCells(bool on) { poll_.setReadCells(on); }
    void setOnFirstTab(bool on) { poll_.setOnFirstTab(on); }
    // Off: the poll only keeps a relay link alive and asks the device nothing
    // (no BIC count, no running information), for a client whose own requests
    // go one at a time. On by default.
    void setPollsDevice(bool on) { poll_.setPollsDevice(on); }
    bool pollsDevice() const { return poll_.pollsDevice(); }
    // The new password and its repeat, for changePassword().
    void setNewPassword(const QString &fresh, const QString &repeat);
    // Runs the poll and the update check on these instead of timers of its own.
    void useTimers(QTimer *poll, QTimer *update);
    QTimer *pollTimer() const { return pollTimer_; }

    // Start/Stop.
    void toggleLink();
    LinkPhase phase() const { return phase_; }
    bool isLinkRunning() const { return phase_ == LinkPhase::Running; }
    bool isConnecting() const { return phase_ == LinkPhase::Connecting; }
    // Serial (else TCP) for the link opened or opening last.
    bool openedSerial() const { return connection_.serial(); }

    // The next Start plays back through replay (lines sent go to it and
    // nowhere else) instead of opening the serial port or TCP; serial: which
    // lamp and words the replay takes. Null: back to the real transports.
    // The replay's loss is its end: the link goes idle without a failure.
    void setReplay(Transport *replay, bool serial = false) { connection_.setReplay(replay, serial); }
    bool replaying() const { return connection_.replaying(); }
    // While a replayed line is handled: the time the capture recorded for it
    // (UTC); invalid otherwise.
    QDateTime recordedTime() const {
        const std::optional<qint64> ms = connection_.recordedMs();
        return ms ? QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC) : QDateTime();
    }

    void clearTxCount();
    void clearRxCount();
    // Lines received since the count was cleared.
    quint64 rxCount() const { return connection_.rxLines(); }
    // Looks of the TX lamp that found a line written since the look before.
    quint64 txCount() const { return txCount_; }
    // A line was written since the last countTx().
    bool txPending() const { return txPending_; }
    // One look of the TX lamp: a line written since the last look counts
    // once (however many went). True when one was pending.
    bool countTx();
    // A line arrived since the last call.
    bool takeRxFlash() { return std::exchange(rxFlash_, false); }

    // All five running-information replies arrived since the set before;
    // the next set starts afresh. The lamp takes it down when it shows it.
    bool runningInfoComplete() const { return runningInfoComplete_; }
    bool takeRunningInfoComplete() { return std::exchange(runningInfoComplete_, false); }
    // The identifier of the last debug frame sent; the reply to it is echoed (debugEcho).
    quint32 debugRequestId() const { return debugRequestId_; }
    void setDebugRequestId(quint32 id) { debugRequestId_ = id; }

    // The board whose cell frames are routed (the cell group's, the
    // analysis sampler's); any board's while the sweep runs (sweepingCells).
    int plannedBic() const { return plannedBic_; }
    void setPlannedBic(int bic);
    // The cell sweep is on: cell frames of every board are taken, and the
    // poll leaves the cell requests to the sweep.
    bool sweepingCells() const { return sweepingCells_; }
    void setSweepingCells(bool on);

    // The boards installed, as the BMC last said (1 until it has); known:
    // said since the last Start or Stop, so the poll asks for running
    // information instead of the count.
    int installedBicCount() const { return installedBicCount_; }
    bool bicCountKnown() const { return bicCountKnown_; }
    // The BMC's answer to the count request: the count is known from here on.
    void learnBicCount(int count);
    // The count alone (the start-up's 1), known or not as before.
    void setInstalledBicCount(int count);

    // The fault and warning columns of the last alarm reply (09A10005); a
    // Start or Stop clears the first of each.
    using AlarmFlags = std::array<bool, 8>;
    const AlarmFlags &faultFlags() const { return faultFlags_; }
    const AlarmFlags &warningFlags() const { return warningFlags_; }
    void setAlarmFlags(const AlarmFlags &faults, const AlarmFlags &warnings);

    // The relay accepted the login on this link ("D" with "1"); a Start or Stop clears it.
    bool isLoggedIn() const { return loggedIn_; }
    // The poll sends keep-alives: from a relay link's opening until the relay says "S2".
    bool keepAliveEnabled() const { return keepAlive_; }
    const session::Connection &connection() const { return connection_; }

    // Sending.
    void transmitLine(const std::string &line);
    // Its reply is expected within kReplyWaitMs of the line's writing (see noReply).
    void sendCanRequest(const std::string &id, const std::string &d1, const std::string &d2);
    // The same for a request asked again and again (the poll's BIC count, a
    // recording's reads): left unanswered it is reported once, not at each
    // ask, until a reply of its kind comes.
    void sendRepeatedRequest(const std::string &id, const std::string &d1, const std::string &d2) {
        sendRequest(id, d1, d2, true);
    }
    std::string bmcField() const;

    // What a request is called in "No reply to ..." notes. subCode: the
    // leading characters of d1 that tell rows sharing an identifier apart
    // ("" for a request of its own). Unnamed requests go by their identifier.
    void nameRequest(const std::string &requestId, const std::string &subCode, const QString &chinese,
                     const QString &english);
    // Requests starting with requestPrefix are answered on replyPrefix (see RequestTracker).
    void answerFamily(const std::string &requestPrefix, const std::string &replyPrefix) {
        tracker_.answerFamily(requestPrefix, replyPrefix);
    }

    // The watch over a running link: silence and unanswered requests.
    static constexpr int kSilenceMs = 5000;
    static constexpr int kReplyWaitMs = static_cast<int>(RequestTracker::kReplyWaitMs);
    static constexpr int kWatchPeriodMs = 500;
    // The clock the watch, the notes and the stamps of lines read (the
    // session's clock unless a test sets one).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_ ? clock_() : clock().now(); }
    session::Clock &clock() const { return sessionClock_; }
    // One check of the watch; its timer calls it every kWatchPeriodMs while the link runs.
    void watchTick();
    std::size_t pendingRequests() const { return tracker_.outstanding(); }

    // Something for the event history that happened over this link (a
    // parameter written, a job's summary): whoever keeps the history listens.
    void noteEvent(const QString &kind, const QString &english, const QString &chinese, const QString &value,
                   const QString &detail, const QDateTime &at) {
        emit eventNoted(kind, english, chinese, value, detail, at);
    }

    // Receiving.
    void dispatchLine(const std::string &line);

    // Adds a listener to a routing-table row, named by its key (the
    // identifier or prefix). Every listener of a row gets each of its
    // replies, in the order attached. An unknown key aborts: a misspelt key
    // must fail. With an owner, the listener goes when the owner does.
    void attach(std::string_view key, Decoder decoder, QObject *owner = nullptr);
    // Removes every listener attached with this owner.
    void detach(const QObject *owner);
    void setConditionCheck(ConditionCheck check) { condition_ = std::move(check); }
    // The predicate of one routing condition (e.g. "the factory window is open").
    void setCondition(core::RouteCondition c, std::function<bool()> holds) {
        conditions_[static_cast<std::size_t>(c)] = std::move(holds);
    }

    // Polling and login.
    void pollTick();
    void requestCellInfo(int bic);
    void sendLogin();
    // With the texts given last by setNewPassword.
    void changePassword();
    void changePassword(const QString &fresh, const QString &repeat);

    // The text of the language of the moment.
    QString pick(const QString &chinese, const QString &english) const {
        return chinese_ ? chinese : english;
    }

    // Shown in the monitor in the language of the moment.
    void showMessage(const QString &chinese, const QString &english);
    void showMessage(const QString &text);

    // A failure the user should learn the reason of, in the language of the
    // moment: raises errorFlag and emits failureReported. The monitor is not
    // written: callers that also log a line do so themselves. what: the
    // thing that failed (kWhatLink, a parameter's key, ...); the failure
    // holds until that thing succeeds (reportSuccess, settle). Empty: it
    // holds until the user clears the bar.
    void reportFailure(const QString &chinese, const QString &english, const QString &what = {});
    // What failed before succeeded: said on the bar (an empty text says nothing).
    void reportSuccess(const QString &what, const QString &chinese, const QString &english);
    void settle(const QString &what) { reportSuccess(what, {}, {}); }
    // The connection (open, loss, a request while stopped) and the relay login.
    static inline const QString kWhatLink = QStringLiteral("link");
    static inline const QString kWhatLogin = QStringLiteral("login");

signals:
    void eventNoted(const QString &kind, const QString &english, const QString &chinese, const QString &value,
                    const QString &detail, const QDateTime &at);
    // Idle, connecting, running; reason: why a link failed, was lost or refused to start.
    void phaseChanged(comm::LinkPhase phase, const QString &reason);
    // Start refused before opening anything (a box tells the user).
    void startRefused(const QString &title, const QString &text);
    // Every line as written to the wire (line end included) and as received (without it).
    void lineSent(const std::string &line);
    void lineReceived(const std::string &line);
    // Once per piece received (not per line), and whenever a count is cleared.
    void rxCountChanged(quint64 count);
    // On each countTx() that counted, and when the count is cleared.
    void txCountChanged(quint64 count);
    // The BMC number the last reply carried, or the one a start settled on.
    void bmcNumberChanged(const QString &text);
    // The relay accepted the login ("D" with "1"), or the login failed.
    void loggedIn();
    void loggedInChanged(bool on);
    void alarmFlagsChanged();
    void bicCountChanged(int count, bool known);
    void plannedBicChanged(int bic);
    void sweepingCellsChanged(bool on);
    void keepAliveChanged(bool on);
    void loginFailed(comm::LoginFailure why);
    // "Wait", "Done", "Error".
    void passwordStatus(const QString &text);
    // The new-password entries are to be emptied (every Start/Stop).
    void newPasswordCleared();
    // The reply to the last debug frame: "ID,D1,D2,".
    void debugEcho(const QString &text);
    // Steps 4 and 5 of every Start/Stop: reset displays and the cell area.
    void resetDisplays();
    // After a successful start (the settings are saved then).
    void started();
    // The link went idle (Stop, rejected login, password changed, peer closed).
    void stopped();
    // After stopped(), when the connection went away without toggleLink (peer
    // closed, adapter lost, peer not reading).
    void connectionLost();
    // toggleLink is starting or stopping the link (a click, a refused login,
    // a changed password, a reconnect attempt).
    void toggled();
    // Every Start/Stop click and a lost connection: BIC stepping starts over.
    void resetBicSelection();
    // The last failure, with its reason (status bar, ERR lamp tooltip), and what failed.
    void failureReported(const QString &text, const QString &what);
    // What had failed succeeded; text: what the bar says of it (may be empty).
    void succeeded(const QString &text, const QString &what);
    // A CAN request that went out, and a type "7" reply once it was routed:
    // for a record of what was answered (the factory runs).
    void canRequestSent(const std::string &id, const std::string &d1, const std::string &d2);
    void canReplyReceived(const std::string &id, const std::string &d1, const std::string &d2);
    // Nothing arrived for kSilenceMs while the link runs, and the first line after that
    // (or the link stopped). Not failures: errorFlag stays as it is.
    void silenceBegan(const QString &text);
    void silenceEnded();
    // A request left unanswered for kReplyWaitMs after its line was written:
    // its words ("No reply to <caption> after 3 s"), identifier and d1.
    void noReply(const QString &text, const std::string &id, const std::string &d1);

private:
    friend class Poll;       // asks for the BIC count as a periodic request
    friend class RelayLogin; // the relay's answer logs the link in
    void setLoggedIn(bool on);
    void setKeepAlive(bool on);
    void sendRequest(const std::string &id, const std::string &d1, const std::string &d2, bool periodic);
    void beginWatch();
    void endWatch();
    void beginOpen();
    void onOpened();
    void onDisconnected(session::Drop why, bool serial, const QString &reason);
    void onOpenFailed(const QString &reason, bool serial);
    void onLost(const QString &reason, session::Drop why, bool serial);
    void onReplayEnded();
    void setPhase(LinkPhase p, const QString &reason = {});
    void setBmcNumber(const QString &text);
    bool conditionHolds(core::RouteCondition c, const std::string &id) const;

    LinkState &state_;
    MonitorSink *monitor_;
    session::Connection connection_;
    QString portsDir_;

    LinkSettings settings_;
    bool chinese_ = true;
    QString freshPassword_;
    QString repeatPassword_;
    LinkPhase phase_ = LinkPhase::Idle;
    QTimer *pollTimer_;
    QTimer *updateTimer_;
    quint64 txCount_ = 0;
    bool txPending_ = false;
    bool rxFlash_ = false;
    bool loggedIn_ = false;
    bool keepAlive_ = false;
    int plannedBic_ = 1;
    bool sweepingCells_ = false;
    int installedBicCount_ = 1;
    bool bicCountKnown_ = false;
    AlarmFlags faultFlags_{};
    AlarmFlags warningFlags_{};
    std::array<bool, 5> runningInfoSeen_{};
    bool runningInfoComplete_ = false;
    quint32 debugRequestId_ = 0;
    // The address field of the last reply: a repeat needs no new number.
    std::string lastBmcField_;

    struct Listener {
        Decoder decoder;
        QPointer<QObject> owner;
        bool owned = false;
    };
    std::vector<std::vector<Listener>> listeners_;
    ConditionCheck condition_;
    std::array<std::function<bool()>, 8> conditions_{};

    RequestTracker tracker_;
    RelayLogin login_{*this};
    Poll poll_{*this};
    mutable session::Clock sessionClock_;
    std::function<QDateTime()> clock_;
    QTimer *watchTimer_;
    QDateTime lastRx_;
    bool rxSeen_ = false;
    bool silent_ = false;
};

} // namespace comm
