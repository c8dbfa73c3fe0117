// A parameter of the BMC as data: its last value, what became of the last
// request, and signals for whoever shows it. Reads and writes go through the
// link; replies come back through the decoders the set attaches.
#pragma once

#include "core/param_catalogue.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace comm {
class Link;
}

namespace session {

enum class ParamStatus : unsigned char { Unknown, Waiting, Done, Refused };

enum class RefusalReason : unsigned char {
    None,
    LinkIdle,
    NotANumber,
    OutOfBounds,
    RefusedByBmc,
    NoReply,
};

// The reason in words, for a tooltip.
QString reasonText(RefusalReason reason, bool chinese);

// The last value: what the reply carried (a number, an item, a state), its
// words and when it came. core::formatReading gives its text.
struct ParamValue : core::ParamReading {
    std::string d1, d2;
    QDateTime at;
};

// What a parameter's input holds and a save of it would send: the item of a
// combo row, the text of an edit row (a sensor row has both: the model and
// the sensor's output). Pages show it in their controls; presets fill it.
struct PendingEdit {
    int item = -1; // -1: none
    QString text;
    bool operator==(const PendingEdit &) const = default;
};

class Parameter : public QObject {
    Q_OBJECT
public:
    // How long an acknowledged save waits for a read of its value before
    // it goes to the event history as not read back.
    static constexpr int kReadBackWaitMs = 5000;

    Parameter(const core::ParamEntry &entry, comm::Link &link, QObject *parent = nullptr);

    const core::ParamEntry &entry() const { return entry_; }
    // The board a per-board parameter belongs to (two hex digits; "00" unless set).
    const std::string &board() const { return board_; }
    void setBoard(std::string board) { board_ = std::move(board); }
    // A save the BMC refuses shows "Error" and raises the error flag, where
    // the page treats a refusal as a fault rather than an answer.
    void setErrorOnRefusal(bool on) { errorOnRefusal_ = on; }
    bool errorOnRefusal() const { return errorOnRefusal_; }
    ParamStatus status() const { return status_; }
    RefusalReason reason() const { return reason_; }
    const ParamValue &value() const { return value_; }
    // The value's text ("" before any value).
    QString valueText() const;
    // What the display stands for; its text: "*" before anything happened,
    // "Wait" while a request is out, the value after a value reply, "Done"
    // after an accepted save.
    core::ParamShown shown() const { return shown_; }
    QString display() const;

    void read();
    // The typed text of an edit row; false (and refused) when the rule does
    // not accept it. Nothing is sent then.
    bool write(const QString &text);
    // The selected item of a combo row (-1: none).
    bool writeItem(int index);
    // A save whose words the page composed (a calibration factor, a zero
    // point): no rule to check here.
    void writeWords(const core::Words &words);
    // A channel mask of a board (set bits mask channels).
    void writeMask(unsigned mask);
    // A value another room decoded from this parameter's read reply (a reply
    // identifier the parameter does not own), with that reply's words.
    void takeValue(const core::ParamReading &value, const std::string &d1 = {}, const std::string &d2 = {});

    const PendingEdit &pending() const { return pending_; }
    void setPending(const PendingEdit &edit);
    void setPendingItem(int item) { setPending({item, pending_.text}); }
    void setPendingText(const QString &text) { setPending({pending_.item, text}); }

    // A reply routed to this parameter's identifiers (the sub-code is checked here).
    void onReply(const std::string &id, const std::string &d1, const std::string &d2);
    // The link found a request unanswered: the parameter waiting for it
    // gives up and keeps the note (the display still says "Wait"; a late
    // reply overwrites it).
    void onNoReply(const std::string &id, const std::string &d1, const QString &note);
    // The value was read before the link last started: it may be out of
    // date (another pack, a changed setting). A new value ends it.
    bool stale() const { return stale_; }
    // "read hh:mm:ss, before the link restarted", in a language ("" unless stale).
    QString staleText(bool chinese) const;
    // Why the last request came to nothing, in the words of the link's note ("" when none).
    const QString &note() const { return note_; }

signals:
    // display, status or value changed.
    void changed();
    // A value reply arrived (after changed()).
    void valueArrived();
    // A request for this parameter went out (or was refused by an idle link).
    void requested();
    // The pending edit changed.
    void pendingChanged();

private:
    void send(const std::string &id, const std::string &value);
    void onBoardReply(const std::string &d1, const std::string &d2);
    void arrive(const core::ParamReading &value, const std::string &d1, const std::string &d2);
    void refusedByBmc();
    void sendWords(const std::string &id, const core::Words &words);
    void refuse(RefusalReason reason);
    // A save on its way to the event history (through the link): sent,
    // acknowledged, then perhaps read back.
    struct WriteTrail {
        enum class Stage : unsigned char { Sent, Acknowledged, ReadingBack };
        Stage stage = Stage::Sent;
        QString before, after;
        QDateTime at;
        unsigned serial = 0;
    };
    void beginWrite(const QString &after);
    void saveAcknowledged();
    void endWrite(const char *result, const char *readBack);

    const core::ParamEntry &entry_;
    comm::Link &link_;
    ParamStatus status_ = ParamStatus::Unknown;
    RefusalReason reason_ = RefusalReason::None;
    ParamValue value_;
    core::ParamShown shown_ = core::ParamShown::Nothing;
    std::string sentId_;
    std::string sentD1_;
    QString note_;
    bool stale_ = false;
    std::string board_ = "00";
    bool errorOnRefusal_ = false;
    PendingEdit pending_;
    std::optional<WriteTrail> trail_;
    unsigned writeSerial_ = 0;
};

// The parameters of a set of keys, with one decoder per reply identifier.
class Parameters : public QObject {
    Q_OBJECT
public:
    Parameters(comm::Link &link, std::span<const char *const> keys, QObject *parent = nullptr);
    // Reply identifiers in `foreign` belong to another room's decoder, which
    // passes their values on (Parameter::takeValue); the set leaves them alone.
    Parameters(comm::Link &link, std::span<const char *const> keys, std::span<const char *const> foreign,
               QObject *parent = nullptr);
    // One board's set: its owner routes the replies (deliver), as every
    // board answers on the same identifiers.
    Parameters(comm::Link &link, std::span<const char *const> keys, const std::string &board,
               QObject *parent = nullptr);

    // A reply for the set's parameters.
    void deliver(const std::string &id, const std::string &d1, const std::string &d2) const;

    Parameter &at(std::string_view key) const;
    std::size_t size() const { return all_.size(); }
    Parameter &operator[](std::size_t i) const { return *all_[i]; }

private:
    void make(comm::Link &link, std::span<const char *const> keys);

    std::vector<std::unique_ptr<Parameter>> all_;
};

} // namespace session
