/*
 * Reads and saves single device settings over the link, and records how each tracked save ended. A
 * request goes out through sendWords, which marks the row as waiting; the reply comes back through
 * Parameters::deliver, which offers it to every row, and each row picks out its own. Beside that
 * display state, a save carries a trail in trail_ that moves from Sent to Acknowledged to
 * ReadingBack, and endWrite closes it with one history event. beginWrite must run before the
 * request is sent, so that the reply finds the trail in place.
 */
#include "session/parameter.h"

#include "core/codecs.h"
#include "session/event_store.h"
#include "session/link.h"
#include "session/profile.h"
#include "session/profile_jobs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdlib>

namespace session {

namespace {

// strtod must consume the whole text: "12.5" passes, "12abc" stops at the "a" and fails. A
// trailing blank fails too, so the caller trims first.
bool isNumberText(const std::string &s) {
    if (s.empty())
        return false;
    char *end = nullptr;
    std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

} // namespace

QString reasonText(RefusalReason reason, bool chinese) {
    switch (reason) {
    case RefusalReason::None:
        return {};
    case RefusalReason::LinkIdle:
        return chinese ? QStringLiteral("未连接") : QStringLiteral("The link is not running");
    case RefusalReason::NotANumber:
        return chinese ? QStringLiteral("输入的不是数字") : QStringLiteral("The input is not a number");
    case RefusalReason::OutOfBounds:
        return chinese ? QStringLiteral("输入超出范围") : QStringLiteral("The input is outside its bounds");
    case RefusalReason::RefusedByBmc:
        return chinese ? QStringLiteral("BMC拒绝了设定") : QStringLiteral("The BMC refused the setting");
    case RefusalReason::NoReply:
        return chinese ? QStringLiteral("超时无回应") : QStringLiteral("No reply within the time-out");
    }
    return {};
}

// Both connections use this row as context, so they end with it. The value outlives a restart of
// the link and is only marked stale; the next arrival clears the mark.
Parameter::Parameter(const core::ParamEntry &entry, comm::Link &link, QObject *parent)
    : QObject(parent), entry_(entry), link_(link) {
    // A save whose answer the stop cut off.
    connect(&link, &comm::Link::stopped, this, [this] {
        // The stage decides what is known: from Sent nothing was confirmed, from Acknowledged the
        // save stands without a read-back, from ReadingBack the save stands but its read went
        // unanswered.
        if (trail_)
            endWrite(trail_->stage == WriteTrail::Stage::Sent ? "unanswered" : "acknowledged",
                     trail_->stage == WriteTrail::Stage::ReadingBack ? "unanswered" : "none");
    });
    // A value from an earlier connection may be of another pack.
    connect(&link, &comm::Link::started, this, [this] {
        if (value_.kind == ParamValue::Kind::None || stale_)
            return;
        stale_ = true;
        emit changed();
    });
}

QString Parameter::staleText(bool chinese) const {
    if (!stale_)
        return {};
    const QString at = value_.at.toString(QStringLiteral("hh:mm:ss"));
    return chinese ? QStringLiteral("读取于 %1，链路重启之前").arg(at)
                   : QStringLiteral("read %1, before the link restarted").arg(at);
}

// The reading alone, whatever request is under way; display() also takes shown_ into account and
// so can show a wait or an error.
QString Parameter::valueText() const {
    return QString::fromStdString(core::formatReading(entry_, value_));
}

QString Parameter::display() const {
    return QString::fromStdString(core::shownText(entry_, shown_, value_));
}

// An empty value makes a read request: it goes out with an empty slot instead of the entry's own.
void Parameter::send(const std::string &id, const std::string &value) {
    sendWords(id, core::requestWords(entry_.subCode, value.empty() ? core::WordSlot{} : entry_.slot, value));
}

// The common way out for reads and saves. The identifier and d1 are kept because onNoReply
// recognises its request by this pair; a later request replaces them.
void Parameter::sendWords(const std::string &id, const core::Words &w) {
    shown_ = core::ParamShown::Waiting;
    status_ = ParamStatus::Waiting;
    reason_ = RefusalReason::None;
    sentId_ = id;
    sentD1_ = w.d1;
    note_.clear();
    // An idle link refuses the request itself (and says so); the display
    // still shows the wait, as the button was pressed.
    if (!link_.isLinkRunning()) {
        // With the status no longer Waiting, a later onNoReply passes this request over.
        status_ = ParamStatus::Refused;
        reason_ = RefusalReason::LinkIdle;
    }
    emit changed();
    emit requested();
    link_.sendCanRequest(id, w.d1, w.d2);
}

// Call it before sending: it takes the value known now as the old one, which a read-back would
// overwrite.
void Parameter::beginWrite(const QString &after) {
    // A new save ends what the last one could still learn.
    if (trail_)
        endWrite(trail_->stage == WriteTrail::Stage::Sent ? "unanswered" : "acknowledged", "none");
    // An idle link sends nothing, so nothing was written.
    if (!link_.isLinkRunning())
        return;
    // The serial number lets the timer of an earlier save see that the trail is no longer its own.
    trail_ = WriteTrail{WriteTrail::Stage::Sent, profileText(*this), after, link_.now(), ++writeSerial_};
}

// Only the first acknowledgement counts; a repeat finds another stage and neither moves the time
// nor starts a second timer.
void Parameter::saveAcknowledged() {
    if (!trail_ || trail_->stage != WriteTrail::Stage::Sent)
        return;
    trail_->stage = WriteTrail::Stage::Acknowledged;
    trail_->at = link_.now();
    // Waits for a read that would confirm the value. Once read() has moved the stage to
    // ReadingBack the timer does nothing. If save 1 and then save 2 are acknowledged, the timer of
    // save 1 finds serial 2 and leaves it alone.
    QTimer::singleShot(kReadBackWaitMs, this, [this, serial = trail_->serial] {
        if (trail_ && trail_->serial == serial && trail_->stage == WriteTrail::Stage::Acknowledged)
            endWrite("acknowledged", "none");
    });
}

// Needs a trail to be set. result and readBack must be names from kWords below.
void Parameter::endWrite(const char *result, const char *readBack) {
    // Copied and cleared before the event is emitted, so a listener that starts a new save meets
    // no old trail, and this one cannot be ended twice.
    const WriteTrail t = *trail_;
    trail_.reset();
    const QString key = QString::fromLatin1(entry_.key);
    const bool perBoard = entry_.scope == core::ParamScope::Bic;
    // value_ holds what was read back only for these two outcomes; otherwise the field is left out
    // of the detail.
    const QString shown = readBack == std::string_view("equal") || readBack == std::string_view("different")
                              ? profileText(*this)
                              : QString();
    QJsonObject detail{{QStringLiteral("key"), key},
                       {QStringLiteral("old"), t.before},
                       {QStringLiteral("new"), t.after},
                       {QStringLiteral("result"), QLatin1String(result)},
                       {QStringLiteral("read_back"), QLatin1String(readBack)}};
    // The board is kept as hexadecimal text and recorded as a number: "0A" becomes 10.
    if (perBoard)
        detail.insert(QStringLiteral("board"), QString::fromStdString(board_).toInt(nullptr, 16));
    if (!shown.isNull())
        detail.insert(QStringLiteral("read_back_value"), shown);
    struct Words {
        const char *name;
        const char16_t *english, *chinese;
    };
    static constexpr Words kWords[] = {
        {"acknowledged", u"acknowledged", u"已确认"},       {"refused", u"refused", u"被拒绝"},
        {"unanswered", u"unanswered", u"无回应"},           {"equal", u"read back equal", u"读回一致"},
        {"different", u"read back different", u"读回不同"}, {"none", u"not read back", u"未读回"},
    };
    const auto words = [](const char *name) {
        for (const Words &w : kWords)
            if (std::string_view(w.name) == name)
                return w;
        // A name that is not in the table falls back to the first row, "acknowledged".
        return kWords[0];
    };
    QString english = QString::fromUtf16(words(result).english);
    QString chinese = QString::fromUtf16(words(result).chinese);
    // Only an acknowledged save says how its read-back went; "refused" and "unanswered" stand
    // alone.
    if (result == std::string_view("acknowledged")) {
        english += QStringLiteral(", ") + QString::fromUtf16(words(readBack).english);
        chinese += QStringLiteral("，") + QString::fromUtf16(words(readBack).chinese);
    }
    const QString where =
        perBoard ? QStringLiteral(" (BIC %1)").arg(detail.value(QStringLiteral("board")).toInt()) : QString();
    // A value never read before the save has no "old" to show.
    const QString before = t.before.isEmpty() ? QString() : t.before + u' ';
    // One arg() call fills all places at once, so a "%1" inside a value is not replaced in turn.
    // Board 10 going from 12 to 15 reads "<key> (BIC 10) 12 -> 15: acknowledged, read back equal".
    link_.noteEvent(QLatin1String(event_kind::kParameter),
                    QStringLiteral("%1%2 %3-> %4: %5").arg(key, where, before, t.after, english),
                    QStringLiteral("%1%2 %3-> %4：%5").arg(key, where, before, t.after, chinese), t.after,
                    QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact)), t.at);
}

void Parameter::read() {
    if (!entry_.readable())
        return;
    // A read counts as the read-back only after the acknowledgement. While the save is still in
    // Sent, the value read may be the old one, so the trail stays as it is.
    if (trail_ && trail_->stage == WriteTrail::Stage::Acknowledged)
        trail_->stage = WriteTrail::Stage::ReadingBack;
    // Board items carry the board in their request, so their words are built apart from the
    // entry's readId and subCode.
    if (entry_.boardItem) {
        const core::BicRequest r = core::bicReadRequest(*entry_.boardItem, board_);
        sendWords(r.id, {r.d1, r.d2});
        return;
    }
    send(entry_.readId, {});
}

// For input turned down here: nothing is sent, and shown_ and any open trail keep their state.
void Parameter::refuse(RefusalReason reason) {
    status_ = ParamStatus::Refused;
    reason_ = reason;
    link_.state().errorFlag = true;
    emit changed();
}

// True means the input was encoded and handed on, not that it was accepted: the BMC's answer comes
// later, and an idle link also gives true.
bool Parameter::write(const QString &text) {
    if (!entry_.savable())
        return false;
    const std::string typedText = text.toStdString();
    const std::optional<std::string> encoded = core::encodeEntryInput(entry_, typedText);
    if (!encoded) {
        // The encoder only says no, so the reason is worked out here: "abc" is not a number, while
        // a number it turned down is out of bounds.
        refuse(isNumberText(text.trimmed().toStdString()) ? RefusalReason::OutOfBounds
                                                          : RefusalReason::NotANumber);
        return false;
    }
    beginWrite(text);
    if (entry_.boardItem) {
        const core::BicRequest r =
            core::bicWriteRequest(*entry_.boardItem, board_, core::byteArgument(*encoded));
        sendWords(r.id, {r.d1, r.d2});
        return true;
    }
    send(entry_.saveId, *encoded);
    return true;
}

// The items are one text split at "|", and index counts from 0: "a|b|c" takes 0 to 2, and 3 is
// refused as out of bounds.
bool Parameter::writeItem(int index) {
    if (!entry_.savable())
        return false;
    const QStringList items = QString::fromUtf16(entry_.items).split(u'|');
    if (index < 0 || index >= items.size()) {
        refuse(RefusalReason::OutOfBounds);
        return false;
    }
    beginWrite(items[index]);
    // The Raw codec sends the item's own text, the others its index.
    send(entry_.saveId,
         entry_.codec == core::ParamCodec::Raw ? items[index].toStdString() : core::toHex2(index));
    return true;
}

// Sends ready-made words without encoding or a bounds check; the trail notes them as "d1,d2".
void Parameter::writeWords(const core::Words &words) {
    if (!entry_.savable())
        return;
    beginWrite(QString::fromStdString(words.d1 + "," + words.d2));
    sendWords(entry_.saveId, words);
}

// Relies on maskKindOf giving a kind only for entries with a boardItem, which is dereferenced
// below. The history shows the mask in decimal.
void Parameter::writeMask(unsigned mask) {
    const std::optional<core::MaskKind> kind = core::maskKindOf(entry_);
    if (!entry_.savable() || !kind)
        return;
    beginWrite(QString::number(mask));
    const core::BicRequest r =
        core::bicWriteRequest(*entry_.boardItem, board_, core::maskArgument(*kind, mask));
    sendWords(r.id, {r.d1, r.d2});
}

// An equal edit emits nothing, so a view that writes back what it was just told does not go round
// in a loop.
void Parameter::setPending(const PendingEdit &edit) {
    if (edit == pending_)
        return;
    pending_ = edit;
    emit pendingChanged();
}

// Has the full effect of a read reply, including the end of a read-back in progress.
void Parameter::takeValue(const core::ParamReading &value, const std::string &d1, const std::string &d2) {
    arrive(value, d1, d2);
}

void Parameter::arrive(const core::ParamReading &value, const std::string &d1, const std::string &d2) {
    // Replaces only the base part of value_; the raw words and the time are set separately below.
    static_cast<core::ParamReading &>(value_) = value;
    value_.d1 = d1;
    value_.d2 = d2;
    value_.at = link_.now();
    stale_ = false;
    status_ = ParamStatus::Done;
    reason_ = RefusalReason::None;
    shown_ = core::ParamShown::Value;
    // Must follow the assignment of value_, because profileText now has to give the value read
    // back.
    if (trail_ && trail_->stage == WriteTrail::Stage::ReadingBack)
        endWrite("acknowledged", sameProfileValue(profileText(*this), trail_->after) ? "equal" : "different");
    emit changed();
    emit valueArrived();
}

// A refusal in stage Sent turns down the save itself. In a later stage the save was already
// acknowledged and stays so in the history.
void Parameter::refusedByBmc() {
    if (trail_)
        endWrite(trail_->stage == WriteTrail::Stage::Sent ? "refused" : "acknowledged",
                 trail_->stage == WriteTrail::Stage::ReadingBack ? "unanswered" : "none");
    status_ = ParamStatus::Refused;
    reason_ = RefusalReason::RefusedByBmc;
    // Without errorOnRefusal_ only the status and reason tell of the refusal; shown_ and the error
    // flag stay as they were.
    if (errorOnRefusal_) {
        shown_ = core::ParamShown::Error;
        link_.state().errorFlag = true;
    }
    emit changed();
}

void Parameter::onBoardReply(const std::string &d1, const std::string &d2) {
    const core::BicItem item = *entry_.boardItem;
    // The echo names the item and whether it was a read ("00") or a write ("01").
    const core::BicRequest asked = core::bicReadRequest(item, board_);
    // The four characters after the read/write pair name the item. If the request starts "000102",
    // the code is "0102": a read echo starts "000102", a write echo "010102", and other replies
    // are passed over.
    const std::string code = asked.d1.substr(2, 4);
    const bool read = d1.substr(0, 6) == "00" + code;
    if (!read && !(entry_.savable() && d1.substr(0, 6) == "01" + code))
        return;
    const core::BicReply r = core::decodeBicReply(d1, d2);
    // A reply with the right echo but another target counts as a refusal, for reads and writes
    // alike.
    if (r.target != core::replyTargetOf(item)) {
        refusedByBmc();
        return;
    }
    // The echo of a write brings no new reading: value_ stays as it was until the next read.
    if (!read) {
        saveAcknowledged();
        status_ = ParamStatus::Done;
        reason_ = RefusalReason::None;
        shown_ = core::ParamShown::Done;
        emit changed();
        return;
    }
    // A reply that cannot be decoded is dropped and changes nothing here.
    if (const std::optional<core::ParamReading> v = core::readReply(entry_, d1, d2))
        arrive(*v, d1, d2);
}

void Parameter::onReply(const std::string &id, const std::string &d1, const std::string &d2) {
    // Board items get read and write replies under the same key, so onBoardReply tells them apart
    // by the echo.
    if (entry_.boardItem) {
        if (id.starts_with(entry_.readReplyKey()))
            onBoardReply(d1, d2);
        return;
    }
    // Rows that share an identifier differ in how d1 begins: a row with "01" takes "01A0" and
    // leaves "02A0" to another.
    const std::string sub = entry_.subCode;
    if (!sub.empty() && d1.substr(0, sub.size()) != sub)
        return;
    if (entry_.readable() && id.starts_with(entry_.readReplyKey())) {
        if (const std::optional<core::ParamReading> v = core::readReply(entry_, d1, d2))
            arrive(*v, d1, d2);
    } else if (entry_.savable() && id.starts_with(entry_.saveReplyKey())) {
        if (core::isSaveAccepted(entry_, d1)) {
            saveAcknowledged();
            // Taken before the status is overwritten. An answer that comes after the time-out
            // still counts, so it can clear the failure; an acknowledgement this row was not
            // waiting for is not reported as a success.
            const bool asked = status_ == ParamStatus::Waiting || reason_ == RefusalReason::NoReply;
            status_ = ParamStatus::Done;
            reason_ = RefusalReason::None;
            shown_ = core::ParamShown::Done;
            emit changed();
            // A good save ends an earlier refusal of this row.
            if (asked)
                link_.reportSuccess(QString::fromLatin1(entry_.key), QStringLiteral("已保存"),
                                    QStringLiteral("Saved"));
        } else {
            refusedByBmc();
        }
    }
}

// Every row hears of each unanswered request, so both identifier and d1 must match the last one
// sent, and it must still be waiting.
void Parameter::onNoReply(const std::string &id, const std::string &d1, const QString &note) {
    if (status_ != ParamStatus::Waiting || id != sentId_ || d1 != sentD1_)
        return;
    status_ = ParamStatus::Refused;
    reason_ = RefusalReason::NoReply;
    note_ = note;
    if (trail_)
        endWrite(trail_->stage == WriteTrail::Stage::Sent ? "unanswered" : "acknowledged",
                 trail_->stage == WriteTrail::Stage::ReadingBack ? "unanswered" : "none");
    emit changed();
}

Parameters::Parameters(comm::Link &link, std::span<const char *const> keys, QObject *parent)
    : Parameters(link, keys, std::span<const char *const>{}, parent) {}

// Identifiers in foreign are not attached here; their replies reach the rows only if someone calls
// deliver().
Parameters::Parameters(comm::Link &link, std::span<const char *const> keys,
                       std::span<const char *const> foreign, QObject *parent)
    : QObject(parent) {
    make(link, keys);
    std::vector<std::string> replies;
    const auto note = [&replies, foreign](std::string id) {
        if (std::find(foreign.begin(), foreign.end(), id) != foreign.end())
            return;
        // Rows may share a reply identifier. Attached twice, it would bring each reply to every
        // row twice, as deliver() goes through them all.
        if (std::find(replies.begin(), replies.end(), id) == replies.end())
            replies.push_back(std::move(id));
    };
    for (const auto &p : all_) {
        const core::ParamEntry &e = p->entry();
        if (e.readable())
            note(e.readReplyKey());
        if (e.savable())
            note(e.saveReplyKey());
    }
    for (const std::string &id : replies) {
        link.attach(id, [this](const std::string &rid, const std::string &d1, const std::string &d2) {
            deliver(rid, d1, d2);
        });
    }
}

// Attaches to no replies at all: the owner has to pass those of this board to deliver().
Parameters::Parameters(comm::Link &link, std::span<const char *const> keys, const std::string &board,
                       QObject *parent)
    : QObject(parent) {
    make(link, keys);
    for (const auto &p : all_)
        p->setBoard(board);
}

void Parameters::make(comm::Link &link, std::span<const char *const> keys) {
    // The rows are held in all_ and also have this object as parent. all_ is destroyed before the
    // QObject base, and a deleted child leaves its parent's list, so none is deleted twice.
    for (const char *key : keys)
        all_.push_back(std::make_unique<Parameter>(core::paramEntry(key), link, this));
    connect(&link, &comm::Link::noReply, this,
            [this](const QString &text, const std::string &id, const std::string &d1) {
                for (const auto &p : all_)
                    p->onNoReply(id, d1, text);
            });
}

// Does not stop at the first match, since one reply may carry the values of several rows.
void Parameters::deliver(const std::string &id, const std::string &d1, const std::string &d2) const {
    for (const auto &p : all_)
        p->onReply(id, d1, d2);
}

// Never returns without a row: an unknown key ends the program. The length is passed along because
// a string_view need not end in a null character.
Parameter &Parameters::at(std::string_view key) const {
    for (const auto &p : all_) {
        if (key == p->entry().key)
            return *p;
    }
    qFatal("no parameter %.*s in the set", static_cast<int>(key.size()), key.data());
}

} // namespace session
