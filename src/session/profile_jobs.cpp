/*
 * Runs two jobs over an asynchronous request/reply link: one reads a device's parameters into a
 * Profile, the other writes rows to the device and checks them by reading them back. Both use one
 * helper that sends a request, repeats it on a time-out and reports a single outcome. The reader
 * first learns the firmware text and the installed board count, then keeps several row requests in
 * flight. The writer sorts its rows into a fixed order, asks for the setting mode and handles one
 * row at a time. Steps are chained through the event loop, and the link and the device are held by
 * reference, so both must outlive the jobs.
 */
#include "session/profile_jobs.h"

#include "core/param_catalogue.h"
#include "session/device.h"
#include "session/event_store.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <set>

namespace session {

namespace {

// One request with its own time-out and retries. `send` returns false when
// nothing could be sent (the row's own rule refused it); the listeners the
// owner connects with this object as context call finish().
class Attempt : public QObject {
public:
    // How an attempt ended: Answered and Refused come from a listener that saw a reply,
    // RuleRefused means send() returned false, and NoReply means the last permitted try timed out.
    enum class End { Answered, Refused, RuleRefused, NoReply };

    // `retries` counts repeats after the first send. With retries = 2 the request goes out three
    // times, and NoReply comes after about three times timeoutMs.
    Attempt(int timeoutMs, int retries, QObject *parent) : QObject(parent), retries_(retries) {
        timer_.setSingleShot(true);
        // A coarse timer may end up to 5% early: a time-out is a promise to wait.
        timer_.setTimerType(Qt::PreciseTimer);
        // A zero or negative time-out becomes 1 ms, so the retry still goes through the event
        // loop.
        timer_.setInterval(std::max(1, timeoutMs));
        connect(&timer_, &QTimer::timeout, this, [this] {
            // tries_ already counts the send that has just timed out. With retries_ = 1, the first
            // time-out compares 1 <= 1 and sends again; the second compares 2 <= 1 and gives up.
            if (tries_ <= retries_)
                fire();
            else
                finish(End::NoReply);
        });
    }
    // Must be set before start(), since fire() calls it unchecked. It runs again for each retry,
    // so whatever it captures has to stay valid until the attempt is over.
    std::function<bool()> send;
    std::function<void(End)> done;

    void start() { fire(); }
    // Only the first ending counts. A duplicate reply, or one that arrives after the time-out was
    // reported, finds over_ set and does not call done again.
    void finish(End end) {
        if (over_)
            return;
        // Set before done runs, because done may start the next request and bring further signals
        // to this object while it still exists.
        over_ = true;
        timer_.stop();
        if (done)
            done(end);
    }
    // Stops without an answer (link lost, job stopped).
    void abandon() {
        // Marks the attempt as over without calling done, so a job that is stopping gets no
        // further row result from it.
        over_ = true;
        timer_.stop();
    }
    bool over() const { return over_; }

private:
    void fire() {
        ++tries_;
        if (!send()) {
            finish(End::RuleRefused);
            return;
        }
        // send() can lead to finish() before it returns if the answer is delivered synchronously;
        // starting the timer then would leave it running on a finished attempt.
        if (!over_)
            timer_.start();
    }

    QTimer timer_;
    int retries_;
    int tries_ = 0;
    bool over_ = false;
};

// Whether a reply is the answer to a save of this entry: its save reply
// identifier and sub-code, or on a board the write echo of its item.
bool isSaveReply(const core::ParamEntry &e, const std::string &id, const std::string &d1) {
    if (e.boardItem) {
        // The item is taken from the four hex digits after the first byte of the row's own read
        // request. If that request's d1 began "00123400", the item would be "1234" and a matching
        // echo would have to begin "011234".
        const std::string item = core::bicReadRequest(*e.boardItem, "00").d1.substr(2, 4);
        return id.starts_with(e.saveReplyKey()) && d1.substr(0, 6) == "01" + item;
    }
    // An empty sub-code matches by identifier alone; otherwise d1 has to begin with it, which
    // separates rows that share one reply identifier.
    const std::string sub = e.subCode;
    if (!sub.empty() && d1.substr(0, sub.size()) != sub)
        return false;
    return id.starts_with(e.saveReplyKey());
}

// A read ends with a value, or with the BMC's refusal.
void listenRead(Attempt *a, Parameter &p) {
    // Any arriving value of this parameter ends the attempt, whoever asked for it. The attempt is
    // the connection's context object, so the connection goes away with it.
    QObject::connect(&p, &Parameter::valueArrived, a, [a] { a->finish(Attempt::End::Answered); });
    QObject::connect(&p, &Parameter::changed, a, [a, &p] {
        // Other refusal reasons do not end the attempt; its own timer decides when waiting is
        // over.
        if (p.status() == ParamStatus::Refused && p.reason() == RefusalReason::RefusedByBmc)
            a->finish(Attempt::End::Refused);
    });
}

// A write ends with its own acknowledgement: the parameter's state after the
// decoders took the save reply (a value reply in between, such as the
// poll's, is no acknowledgement).
void listenWrite(Attempt *a, Parameter &p, comm::Link &link) {
    // The parameter's status is read inside this slot, so it has to be up to date by the time the
    // slot runs. If it is neither Done nor refused by the BMC, the reply is passed over and the
    // attempt keeps waiting.
    QObject::connect(&link, &comm::Link::canReplyReceived, a,
                     [a, &p](const std::string &id, const std::string &d1, const std::string &) {
                         if (!isSaveReply(p.entry(), id, d1))
                             return;
                         if (p.status() == ParamStatus::Done)
                             a->finish(Attempt::End::Answered);
                         else if (p.status() == ParamStatus::Refused &&
                                  p.reason() == RefusalReason::RefusedByBmc)
                             a->finish(Attempt::End::Refused);
                     });
}

bool sendRead(Parameter &p) {
    p.read();
    return true;
}

// Sends one value in the form its row takes: a mask as a number, an item by its shown text,
// anything else as text. Returns false when nothing was sent, which ends the attempt as
// RuleRefused without a retry.
bool sendWrite(Parameter &p, const QString &value) {
    const core::ParamEntry &e = p.entry();
    if (core::maskKindOf(e)) {
        bool ok = false;
        // The text must be plain decimal, the form profileText() gives a mask: "5" is sent as 5,
        // while "0x5" or an empty text is refused before the parameter is touched.
        const uint mask = value.trimmed().toUInt(&ok);
        if (!ok)
            return false;
        p.writeMask(mask);
        return true;
    }
    if (e.items) {
        // Finds the item whose shown text equals the file's value; a text that matches none yields
        // no index and the row is not sent.
        const auto i = core::itemOfShown(e, value.toStdString());
        return i && p.writeItem(*i);
    }
    return p.write(value);
}

// Rows that share a reply identifier and sub-code (or, on a board, an
// item) cannot be told apart: one of each is asked at a time.
std::string conflictOf(const core::ParamEntry &e) {
    // The board number is left out of the key on purpose: the same row on boards 1 and 2 gives the
    // same key, so the two are asked one after the other even when the window has room.
    if (e.scope == core::ParamScope::Bic)
        return std::string("board:") + e.key;
    return e.readReplyKey() + "/" + e.subCode;
}

// Normalises the configured number so that " 007 " is stored as "7". Text that is not a number is
// kept, only trimmed.
QString bmcDecimal(const comm::Link &link) {
    bool ok = false;
    const qulonglong n = link.settings().bmcNumber.trimmed().toULongLong(&ok);
    return ok ? QString::number(n) : link.settings().bmcNumber.trimmed();
}

} // namespace

// The text stored in a profile and compared after a write. It has to stay a form sendWrite()
// accepts, or a saved row could not be restored. A parameter without a value gives an empty text.
QString profileText(const Parameter &p) {
    const ParamValue &v = p.value();
    if (v.kind == ParamValue::Kind::None)
        return {};
    // Masks are written as a decimal number instead of their display text, since sendWrite()
    // parses them with toUInt().
    if (core::maskKindOf(p.entry()))
        return QString::number(static_cast<qulonglong>(std::llround(v.number)));
    return p.valueText();
}

// The key must be known and savable, and its scope must agree with the row's board number: a
// per-BMC key with bic = 3, or a board key with bic = 0, is not writable.
bool writable(const ProfileRow &row) {
    const core::ParamEntry *e = core::findParam(row.key);
    return e && e->savable() && (e->scope == core::ParamScope::Bic) == (row.bic != 0);
}

// ---------------------------------------------------------------- reader

struct ProfileReader::State {
    State(comm::Link &l, Device &k, JobOptions o) : link(l), device(k), options(o) {}
    comm::Link &link;
    Device &device;
    JobOptions options;
    bool running = false;
    int done = 0;
    int total = 0;
    Profile profile;
    // Rows not yet asked. Per-BMC rows are queued by start(), board rows are appended by
    // addBoards() once the count is known, and pump() takes them out.
    std::deque<ProfileRow> queue;
    // Holds the key of each row now waiting for an answer; askRow() inserts it and the row's done
    // callback erases it, so a second row with that key stays queued meanwhile.
    std::set<std::string> inFlight; // conflict keys
    int outstanding = 0;
    bool firmwareDone = false;
    bool countDone = false;
    // Guarded pointers, because row attempts delete themselves when they end; their entries turn
    // null and stop() skips them.
    std::vector<QPointer<Attempt>> attempts;
    QMetaObject::Connection phase;
};

ProfileReader::ProfileReader(comm::Link &link, Device &device, JobOptions options, QObject *parent)
    : QObject(parent), d_(std::make_unique<State>(link, device, options)) {}

// Defaulted here, where State is a complete type, as the unique_ptr needs in order to delete it.
ProfileReader::~ProfileReader() = default;

bool ProfileReader::running() const {
    return d_->running;
}
int ProfileReader::done() const {
    return d_->done;
}
int ProfileReader::total() const {
    return d_->total;
}
const Profile &ProfileReader::profile() const {
    return d_->profile;
}

// Resets the state and sends the two opening requests; the rest follows from their answers. A call
// while a read is running does nothing. If the link is down, finished(false) is emitted before
// this returns.
void ProfileReader::start() {
    if (d_->running)
        return;
    State &s = *d_;
    s.profile = Profile{};
    s.profile.tool = QCoreApplication::applicationVersion();
    s.profile.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    s.profile.bmc = bmcDecimal(s.link);
    s.queue.clear();
    s.inFlight.clear();
    s.outstanding = 0;
    s.done = 0;
    s.firmwareDone = s.countDone = false;
    s.attempts.clear();
    s.running = true;

    const auto withCalibration = s.options.withCalibration;
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        // The installed count is left out of the queue because it is asked separately below;
        // queuing it as well would read and count it twice.
        if (e.scope != core::ParamScope::Bmc || !e.readable() ||
            std::string_view(e.key) == "bic.installed_count")
            continue;
        if (e.calibration && !withCalibration)
            continue;
        // A key the device does not hold cannot be read here: it is named, not dropped.
        if (s.device.bmc(e.key))
            s.queue.push_back({e.key, 0});
        else
            s.profile.unread.emplace_back(e.key);
    }
    // The 2 stands for the firmware and the installed count. With 40 queued rows the total starts
    // at 42, then grows by one for each board row addBoards() queues, so progress listeners must
    // accept a changing total.
    s.total = 2 + static_cast<int>(s.queue.size());
    emit progress(s.done, s.total);

    if (!s.link.isLinkRunning()) {
        s.running = false;
        emit finished(false);
        return;
    }
    s.phase = connect(&s.link, &comm::Link::phaseChanged, this, [this](comm::LinkPhase p, const QString &) {
        if (p != comm::LinkPhase::Running)
            stop(false);
    });

    // The firmware version, from the telemetry record.
    auto *fw = new Attempt(s.options.timeoutMs, s.options.retries, this);
    s.attempts.push_back(fw);
    fw->send = [this] {
        d_->link.sendCanRequest("09A00012", "FFFFFFFF", "FFFFFFFF");
        return true;
    };
    // Only a record from this reply identifier with at least one text ends the attempt; other
    // telemetry arriving meanwhile is ignored.
    connect(&s.device.telemetry(), &Telemetry::recordArrived, fw, [this, fw](const RecordSample &r) {
        if (r.value.reply == "09A10013" && !r.value.texts.empty()) {
            d_->profile.firmware = QString::fromStdString(r.value.texts.front());
            fw->finish(Attempt::End::Answered);
        }
    });
    // Runs for an answer and for a time-out alike: without a reply the firmware text stays empty
    // and the read goes on. This attempt is not deleted here but in stop(), through the attempts
    // list.
    fw->done = [this](Attempt::End) {
        d_->firmwareDone = true;
        ++d_->done;
        emit progress(d_->done, d_->total);
        pump();
    };

    // The installed count decides how many boards follow.
    Parameter *count = s.device.bmc("bic.installed_count");
    if (count) {
        askRow({"bic.installed_count", 0}, *count, true);
    } else {
        // Without this parameter no boards can be added, but the step still has to count as done,
        // or pump() would hold back the per-BMC rows.
        s.profile.unread.emplace_back("bic.installed_count");
        s.countDone = true;
        ++s.done;
    }
    fw->start();
}

// Sends one read and files its outcome. `p` is captured by reference and used when the answer
// comes, so the device has to keep the parameter alive until then. For a board row, addBoards()
// must already have created the board's entry, since the lookup below relies on finding it.
void ProfileReader::askRow(const ProfileRow &row, Parameter &p, bool isCount) {
    State &s = *d_;
    const std::string conflict = conflictOf(p.entry());
    s.inFlight.insert(conflict);
    ++s.outstanding;
    auto *a = new Attempt(s.options.timeoutMs, s.options.retries, this);
    s.attempts.push_back(a);
    a->send = [&p] { return sendRead(p); };
    listenRead(a, p);
    a->done = [this, a, row, conflict, isCount, &p](Attempt::End end) {
        // Deferred because this lambda belongs to the attempt; deleting the attempt at once would
        // destroy the function while it runs.
        a->deleteLater();
        State &st = *d_;
        st.inFlight.erase(conflict);
        --st.outstanding;
        const bool answered = end == Attempt::End::Answered;
        ProfileValues *values = &st.profile.parameters;
        std::vector<std::string> *unread = &st.profile.unread;
        if (row.bic != 0) {
            auto b = std::find_if(st.profile.boards.begin(), st.profile.boards.end(),
                                  [&row](const ProfileBoard &x) { return x.bic == row.bic; });
            values = &b->parameters;
            unread = &b->unread;
        }
        if (answered)
            (*values)[row.key] = {profileText(p), QString::fromStdString(p.value().d1),
                                  QString::fromStdString(p.value().d2)};
        else
            unread->push_back(row.key);
        ++st.done;
        // The boards are added before rowRead and progress are emitted, so listeners see the
        // enlarged total together with the count's own row.
        if (isCount) {
            st.countDone = true;
            addBoards(answered ? static_cast<int>(std::lround(p.value().number)) : 0);
        }
        emit rowRead(row, answered);
        emit progress(st.done, st.total);
        // Sends the next row from the event loop instead of from inside the signal that delivered
        // this answer, so the other listeners of that signal finish first.
        QTimer::singleShot(0, this, [this] { pump(); });
    };
    a->start();
}

// Creates a board entry for each number from 1 to count and queues its readable rows behind the
// per-BMC ones. An unanswered count arrives here as 0, which adds no boards.
void ProfileReader::addBoards(int count) {
    State &s = *d_;
    // Bounds what the device reported before it drives the loop: 300 becomes 253 and a negative
    // number becomes 0. The profile stores the bounded figure.
    count = std::clamp(count, 0, 253);
    s.profile.bics = count;
    for (int bic = 1; bic <= count; ++bic) {
        s.profile.boards.push_back({bic, {}, {}});
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (e.scope != core::ParamScope::Bic || !e.readable() ||
                (e.calibration && !s.options.withCalibration))
                continue;
            if (s.device.board(bic, e.key)) {
                s.queue.push_back({e.key, bic});
                ++s.total;
            } else {
                s.profile.boards.back().unread.emplace_back(e.key);
            }
        }
    }
}

// Fills the window with queued rows and ends the job when nothing is queued or outstanding. It is
// called after each ending, so it must tolerate calls made too early or after a stop.
void ProfileReader::pump() {
    State &s = *d_;
    if (!s.running)
        return;
    // The per-BMC rows wait for the count and the firmware, so that the
    // order on the wire is the one the user expects.
    if (!s.firmwareDone || !s.countDone) {
        return;
    }
    // A window of zero or less is raised to 1; otherwise no row would be sent and the job could
    // not end.
    const int window = std::max(1, s.options.window);
    for (auto it = s.queue.begin(); it != s.queue.end() && s.outstanding < window;) {
        Parameter *p = it->bic == 0 ? s.device.bmc(it->key) : s.device.board(it->bic, it->key);
        if (!p) {
            ++it;
            continue;
        }
        // A conflicting row is passed over, not waited for, so later rows can use the free place.
        // It keeps its position and is tried first at the next call.
        if (s.inFlight.contains(conflictOf(p->entry()))) {
            ++it;
            continue;
        }
        const ProfileRow row = *it;
        // Removed before askRow(), and the row is copied first because erasing invalidates the
        // element it came from.
        it = s.queue.erase(it);
        askRow(row, *p, false);
        // If askRow() led to a stop, stop() has cleared the queue and `it` must not be used again.
        if (!s.running)
            return;
    }
    // "Complete" means each queued row was tried; rows that gave no answer are in the unread
    // lists.
    if (s.queue.empty() && s.outstanding == 0)
        stop(true);
}

// The single way out of a running read. Clearing `running` first makes a second call, or a pump()
// still waiting in the event loop, return without effect.
void ProfileReader::stop(bool complete) {
    State &s = *d_;
    if (!s.running)
        return;
    s.running = false;
    disconnect(s.phase);
    // The attempts are abandoned before their deletion is scheduled, because deleteLater() leaves
    // them alive until the event loop runs and a reply could still reach them.
    for (const QPointer<Attempt> &a : s.attempts) {
        if (a)
            a->abandon();
    }
    for (const QPointer<Attempt> &a : s.attempts) {
        if (a)
            a->deleteLater();
    }
    s.attempts.clear();
    s.queue.clear();
    s.inFlight.clear();
    s.outstanding = 0;
    // Emitted last, with the state already cleared, so a slot may call start() again.
    emit finished(complete);
}

void ProfileReader::cancel() {
    stop(false);
}

// ---------------------------------------------------------------- writer

QString rowsText(std::size_t n) {
    return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
}

const char *writeResultName(WriteResult result) {
    switch (result) {
    case WriteResult::Pending:
        return "pending";
    case WriteResult::Verified:
        return "verified";
    case WriteResult::Mismatch:
        return "mismatch";
    case WriteResult::Refused:
        return "refused";
    case WriteResult::NoReply:
        return "no-reply";
    case WriteResult::Unknown:
        return "unknown";
    }
    return "";
}

namespace {

// Counts before what they bound, masks after the counts, and the boards'
// addresses last of all: after an address changes, the board answers
// elsewhere.
std::tuple<int, int, int> safeRank(const ProfileRow &row) {
    // Tuples compare left to right: stage, then board, then kind. Board 1's cell count {2,1,0}
    // goes before its masks {2,1,2}, these before board 2's cell count {2,2,0}, and board 1's
    // address {3,1,0} after all of them.
    if (row.bic == 0)
        return {row.key == "bic.installed_count" ? 0 : 1, 0, 0};
    if (row.key == "bic.address")
        return {3, row.bic, 0};
    const core::ParamEntry *e = core::findParam(row.key);
    const int kind = e && core::maskKindOf(*e)                                                    ? 2
                     : (row.key == "bic.cell_count" || row.key == "bic.temperature_sensor_count") ? 0
                                                                                                  : 1;
    return {2, row.bic, kind};
}

} // namespace

struct ProfileWriter::State {
    State(comm::Link &l, Device &k, JobOptions o) : link(l), device(k), options(o) {}
    comm::Link &link;
    Device &device;
    JobOptions options;
    bool running = false;
    bool cancelled = false;
    bool settingModeAccepted = false;
    std::vector<WriteOutcome> outcomes;
    std::vector<std::pair<QString, QString>> messages;
    QString restoreOf;         // the profile file; empty: not a restore
    // Index into outcomes, which keeps its size for the whole run. It moves on only in rowDone(),
    // so the callbacks of a write and of its read-back find the same row through it.
    std::size_t next = 0;      // the row in flight or the next to go
    // Stays true from the sending of the write until rowDone(), and tells linkLost() whether the
    // row's fate is unknown or nothing was sent for it.
    bool inFlight = false;     // a row's write or read-back is out
    bool acknowledged = false; // of the row in flight
    QPointer<Attempt> attempt;
    QMetaObject::Connection phase;
};

ProfileWriter::ProfileWriter(comm::Link &link, Device &device, JobOptions options, QObject *parent)
    : QObject(parent), d_(std::make_unique<State>(link, device, options)) {}

ProfileWriter::~ProfileWriter() = default;

bool ProfileWriter::running() const {
    return d_->running;
}
const std::vector<WriteOutcome> &ProfileWriter::outcomes() const {
    return d_->outcomes;
}
const std::vector<std::pair<QString, QString>> &ProfileWriter::messages() const {
    return d_->messages;
}

// Takes the rows in any order and keeps one outcome per row, in the order of writing. A call while
// a job is running does nothing.
void ProfileWriter::start(std::vector<std::pair<ProfileRow, QString>> rows) {
    if (d_->running)
        return;
    State &s = *d_;
    // Stable, so rows of equal rank keep the order the caller gave them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return safeRank(a.first) < safeRank(b.first); });
    s.outcomes.clear();
    s.messages.clear();
    // A row that cannot be written is refused here: nothing is sent for it,
    // and without any other row not even the setting mode.
    bool anyWritable = false;
    for (auto &[row, value] : rows) {
        s.outcomes.push_back({row, value, WriteResult::Pending, {}, {}, {}});
        if (writable(row)) {
            anyWritable = true;
            continue;
        }
        WriteOutcome &o = s.outcomes.back();
        o.result = WriteResult::Refused;
        o.chinese = QStringLiteral("此参数不能写入");
        o.english = QStringLiteral("This parameter cannot be written");
    }
    s.next = 0;
    s.cancelled = false;
    s.settingModeAccepted = false;
    s.running = true;
    emit progress(0, static_cast<int>(s.outcomes.size()));
    // The argument of finished() tells whether the link was lost, so a link that was down from the
    // start reports true. The writable rows stay Pending.
    if (!s.link.isLinkRunning()) {
        s.messages.push_back({QStringLiteral("未连接，未写入任何参数"),
                              QStringLiteral("The link is not running: nothing was written")});
        s.running = false;
        emit finished(true);
        return;
    }
    s.phase = connect(&s.link, &comm::Link::phaseChanged, this, [this](comm::LinkPhase p, const QString &) {
        if (p != comm::LinkPhase::Running)
            linkLost();
    });
    // Even with nothing to send, the refused rows go through writeNext(), so each is still
    // reported by rowWritten and finished comes after start() has returned.
    if (!anyWritable) {
        QTimer::singleShot(0, this, [this] { writeNext(); });
        return;
    }

    // Setting mode first; a BMC that does not take it still refuses only
    // what it guards, and each refusal is reported by row.
    auto *a = new Attempt(s.options.timeoutMs, s.options.retries, this);
    s.attempt = a;
    a->send = [this] {
        d_->link.sendCanRequest("09A0001E", "00FFFFFF", "FFFFFFFF");
        return true;
    };
    connect(&s.link, &comm::Link::canReplyReceived, a,
            [a, this](const std::string &id, const std::string &d1, const std::string &) {
                if (id != "09A1001F" || d1.substr(0, 2) != "00")
                    return;
                // The two hex digits after "00" decide: "00AA" at the start of d1 means accepted,
                // and other values end the attempt as refused. The flag later adds a note to rows
                // the BMC refuses.
                d_->settingModeAccepted = d1.substr(2, 2) == "AA";
                a->finish(d_->settingModeAccepted ? Attempt::End::Answered : Attempt::End::Refused);
            });
    // A refusal or a time-out adds a message but does not stop the job; in each case the rows
    // follow.
    a->done = [this, a](Attempt::End end) {
        a->deleteLater();
        if (end == Attempt::End::Refused)
            d_->messages.push_back(
                {QStringLiteral("BMC未接受设定模式，继续写入；受保护的参数会被拒绝"),
                 QStringLiteral("The BMC did not accept the setting mode; writing goes on, and "
                                "the parameters it guards will be refused")});
        else if (end == Attempt::End::NoReply)
            d_->messages.push_back(
                {QStringLiteral("设定模式命令无回应，继续写入；受保护的参数会被拒绝"),
                 QStringLiteral("No answer to the setting-mode command; writing goes on, and "
                                "the parameters it guards will be refused")});
        QTimer::singleShot(0, this, [this] { writeNext(); });
    };
    a->start();
}

// Handles the row at `next`, or ends the job. Each path for a row leads to rowDone() sooner or
// later, which schedules the next call.
void ProfileWriter::writeNext() {
    State &s = *d_;
    if (!s.running)
        return;
    // A cancel takes effect here, between rows. With 10 rows and next = 4, the message says that 6
    // rows were not written.
    if (s.cancelled || s.next >= s.outcomes.size()) {
        if (s.cancelled && s.next < s.outcomes.size())
            s.messages.push_back(
                {QStringLiteral("已取消：%1 行未写入").arg(s.outcomes.size() - s.next),
                 QStringLiteral("Cancelled: %1 not written").arg(rowsText(s.outcomes.size() - s.next))});
        finish(false);
        return;
    }
    WriteOutcome &o = s.outcomes[s.next];
    s.acknowledged = false;
    if (o.result != WriteResult::Pending) { // refused before the start
        rowDone();
        return;
    }
    Parameter *p = nullptr;
    if (writable(o.row))
        p = o.row.bic == 0 ? s.device.bmc(o.row.key) : s.device.board(o.row.bic, o.row.key);
    if (!p) {
        o.result = WriteResult::Refused;
        o.chinese = QStringLiteral("此参数不能写入");
        o.english = QStringLiteral("This parameter cannot be written");
        rowDone();
        return;
    }
    // A calibration row shows what calibrating made of the words sent (a
    // range, a zero): there is no text of it to send back.
    if (p->entry().calibration && !core::encodeEntryInput(p->entry(), o.value.toStdString())) {
        o.result = WriteResult::Refused;
        o.chinese = QStringLiteral("校准值由校准功能设定，不能从文件写入");
        o.english =
            QStringLiteral("A calibration value is set by calibrating; it cannot be written from a file");
        rowDone();
        return;
    }
    auto *a = new Attempt(s.options.timeoutMs, s.options.retries, this);
    s.attempt = a;
    s.inFlight = true;
    // A copy, because send may run again on a retry.
    const QString value = o.value;
    a->send = [p, value] { return sendWrite(*p, value); };
    listenWrite(a, *p, s.link);
    a->done = [this, a, p](Attempt::End end) {
        a->deleteLater();
        State &st = *d_;
        WriteOutcome &out = st.outcomes[st.next];
        switch (end) {
        case Attempt::End::Answered:
            // Recorded before the read-back starts, so that a link lost during it is reported as
            // an acknowledged write. The row is not done yet; readBack() finishes it.
            st.acknowledged = true;
            readBack(*p);
            return;
        case Attempt::End::Refused:
            out.result = WriteResult::Refused;
            out.chinese = reasonText(RefusalReason::RefusedByBmc, true);
            out.english = reasonText(RefusalReason::RefusedByBmc, false);
            if (!st.settingModeAccepted) {
                out.chinese += QStringLiteral("（未进入设定模式）");
                out.english += QStringLiteral(" (the setting mode was not entered)");
            }
            break;
        case Attempt::End::RuleRefused: {
            // sendWrite() can return false without asking the parameter, as for mask text that is
            // no number. The parameter then has no reason to give, and OutOfBounds stands in.
            const RefusalReason why =
                p->reason() == RefusalReason::None ? RefusalReason::OutOfBounds : p->reason();
            out.result = WriteResult::Refused;
            out.chinese = reasonText(why, true) + QStringLiteral("：") + out.value;
            out.english = reasonText(why, false) + QStringLiteral(": ") + out.value;
            break;
        }
        case Attempt::End::NoReply:
            out.result = WriteResult::NoReply;
            out.chinese = reasonText(RefusalReason::NoReply, true);
            out.english = reasonText(RefusalReason::NoReply, false);
            break;
        }
        rowDone();
    };
    a->start();
}

// The second half of a row: reads the value again and compares it with the one sent, so an
// acknowledgement alone does not count as proof. Must be called while `next` still points at the
// row.
void ProfileWriter::readBack(Parameter &p) {
    State &s = *d_;
    WriteOutcome &o = s.outcomes[s.next];
    // With nothing to compare, the acknowledgement has to do: the row counts as Verified, and its
    // text says that it could not be read back.
    if (!p.entry().readable()) {
        o.result = WriteResult::Verified;
        o.chinese = QStringLiteral("已确认写入；此参数不能读回");
        o.english = QStringLiteral("Acknowledged; this parameter cannot be read back");
        rowDone();
        return;
    }
    auto *a = new Attempt(s.options.timeoutMs, s.options.retries, this);
    s.attempt = a;
    a->send = [&p] { return sendRead(p); };
    listenRead(a, p);
    a->done = [this, a, &p](Attempt::End end) {
        a->deleteLater();
        WriteOutcome &out = d_->outcomes[d_->next];
        if (end == Attempt::End::Answered) {
            out.readBack = profileText(p);
            // Compared as values, not as strings, so a written "3650" read back as "3650.0" is
            // Verified.
            if (sameProfileValue(out.readBack, out.value)) {
                out.result = WriteResult::Verified;
            } else {
                out.result = WriteResult::Mismatch;
                out.chinese = QStringLiteral("读回的值 %1 与写入的 %2 不同").arg(out.readBack, out.value);
                out.english = QStringLiteral("Read back %1 instead of %2").arg(out.readBack, out.value);
            }
        } else {
            // The write was acknowledged but its effect is unproven, so the row is a Mismatch with
            // an empty readBack. A refused read ends here as well as a time-out.
            out.result = WriteResult::Mismatch;
            out.chinese = QStringLiteral("已确认写入，但读回无回应");
            out.english = QStringLiteral("Acknowledged, but the read-back went unanswered");
        }
        rowDone();
    };
    a->start();
}

// Reports the row before moving `next`. The next row starts from the event loop, which keeps a
// long run of refused rows from nesting calls.
void ProfileWriter::rowDone() {
    State &s = *d_;
    s.inFlight = false;
    emit rowWritten(s.outcomes[s.next]);
    ++s.next;
    emit progress(static_cast<int>(s.next), static_cast<int>(s.outcomes.size()));
    QTimer::singleShot(0, this, [this] { writeNext(); });
}

// Ends the job when the link leaves the Running phase. The attempt is abandoned first, so its
// time-out can no longer finish the row that is judged here.
void ProfileWriter::linkLost() {
    State &s = *d_;
    if (!s.running)
        return;
    if (s.attempt)
        s.attempt->abandon();
    if (s.next < s.outcomes.size()) {
        WriteOutcome &o = s.outcomes[s.next];
        // A write that was sent may have taken effect, so the row becomes Unknown, not failed.
        // While the setting mode is still being asked, inFlight is false and the first row stays
        // Pending.
        if (s.inFlight) {
            o.result = WriteResult::Unknown;
            if (s.acknowledged) {
                o.chinese = QStringLiteral("已确认写入，读回前连接中断");
                o.english = QStringLiteral("Acknowledged; the link was lost before the read-back");
            } else {
                o.chinese = QStringLiteral("已发送，回应前连接中断");
                o.english = QStringLiteral("Sent; the link was lost before the answer");
            }
            emit rowWritten(o);
        }
    }
    const auto count = [&s](WriteResult r) {
        return std::count_if(s.outcomes.begin(), s.outcomes.end(),
                             [r](const WriteOutcome &o) { return o.result == r; });
    };
    // A Mismatch counts as written because the write was acknowledged. With 4 verified, 1
    // mismatch, 1 unknown and 3 pending, the message gives 5 rows written, 1 unknown and 3 not
    // written; refused and unanswered rows are in none of the figures.
    const auto written = count(WriteResult::Verified) + count(WriteResult::Mismatch);
    s.messages.push_back({QStringLiteral("连接中断：%1 行已写入，%2 行未知，%3 行未写入")
                              .arg(written)
                              .arg(count(WriteResult::Unknown))
                              .arg(count(WriteResult::Pending)),
                          QStringLiteral("The link was lost: %1 written, %2 unknown, %3 not written")
                              .arg(rowsText(static_cast<std::size_t>(written)))
                              .arg(count(WriteResult::Unknown))
                              .arg(count(WriteResult::Pending))});
    finish(true);
}

// The common end of a run that got past the link check. Clearing `running` first turns a
// writeNext() still queued into a no-op, and the restore is noted before listeners hear
// finished().
void ProfileWriter::finish(bool linkLost) {
    State &s = *d_;
    if (!s.running)
        return;
    s.running = false;
    disconnect(s.phase);
    if (s.attempt) {
        s.attempt->abandon();
        s.attempt->deleteLater();
    }
    if (!s.restoreOf.isEmpty())
        noteRestore(s, linkLost);
    emit finished(linkLost);
}

// A non-empty name makes finish() record an event for the run. start() does not clear it, so it
// applies to later runs until it is set again.
void ProfileWriter::setRestoreOf(const QString &fileName) {
    d_->restoreOf = fileName;
}

// Sums up the run in one event: text in two languages and a JSON detail. Verified is part of
// written, so written + refused + unanswered + not_reached equals rows. For example, 3 verified, 1
// mismatch, 2 refused, 1 without reply and 3 pending give 4 + 2 + 1 + 3 = 10.
void ProfileWriter::noteRestore(const State &s, bool linkLost) {
    int written = 0, verified = 0, refused = 0, unanswered = 0, notReached = 0;
    for (const WriteOutcome &o : s.outcomes) {
        written += o.result == WriteResult::Verified || o.result == WriteResult::Mismatch;
        verified += o.result == WriteResult::Verified;
        refused += o.result == WriteResult::Refused;
        unanswered += o.result == WriteResult::NoReply || o.result == WriteResult::Unknown;
        notReached += o.result == WriteResult::Pending;
    }
    // A lost link takes precedence over a cancel when both happened.
    const QString end = linkLost      ? QStringLiteral("link lost")
                        : s.cancelled ? QStringLiteral("cancelled")
                                      : QStringLiteral("done");
    const QString endChinese = linkLost      ? QStringLiteral("连接断开")
                               : s.cancelled ? QStringLiteral("已取消")
                                             : QStringLiteral("完成");
    const QJsonObject detail{{QStringLiteral("file"), s.restoreOf},
                             {QStringLiteral("rows"), static_cast<int>(s.outcomes.size())},
                             {QStringLiteral("written"), written},
                             {QStringLiteral("verified"), verified},
                             {QStringLiteral("refused"), refused},
                             {QStringLiteral("unanswered"), unanswered},
                             {QStringLiteral("not_reached"), notReached},
                             {QStringLiteral("end"), end}};
    const QString counts = QStringLiteral("%1 written, %2 verified, %3 refused, %4 unanswered")
                               .arg(written)
                               .arg(verified)
                               .arg(refused)
                               .arg(unanswered);
    const QString countsChinese = QStringLiteral("写入 %1，验证 %2，拒绝 %3，无回应 %4")
                                      .arg(written)
                                      .arg(verified)
                                      .arg(refused)
                                      .arg(unanswered);
    // arg() with several strings replaces all places in one pass, so a file name that contains
    // "%2" is shown as it is and not filled in.
    s.link.noteEvent(QLatin1String(event_kind::kProfileRestore),
                     QStringLiteral("profile %1 restored (%2): %3").arg(s.restoreOf, end, counts),
                     QStringLiteral("配置文件 %1 恢复（%2）：%3").arg(s.restoreOf, endChinese, countsChinese),
                     s.restoreOf, QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact)),
                     {});
}

// Only sets a flag: the row in flight still gets its answer and read-back, and writeNext() then
// ends the job. A cancel during the setting-mode request leaves all rows unsent.
void ProfileWriter::cancel() {
    if (d_->running)
        d_->cancelled = true;
}

} // namespace session
