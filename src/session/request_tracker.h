// Every CAN request the link wrote and has not seen answered: one place for
// what is outstanding, what a reply settles and what went unanswered.
//
// A request's wait starts when its line was written. A reply settles the
// oldest outstanding request of its identifier and item (the sub-code that
// tells rows sharing an identifier apart). Board requests ("09A024" + target)
// are answered on "09A125" + two digits; the echo of the target is not
// promised, so a reply whose digits name no asked board settles the oldest
// request of that item. A request still outstanding kReplyWaitMs after it was
// written is reported once and forgotten; a late reply then settles nothing
// (its listeners still get it).
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <string_view>
#include <vector>

namespace comm {

class RequestTracker {
public:
    static constexpr qint64 kReplyWaitMs = 3000;

    struct Unanswered {
        std::string id;
        std::string d1;
        QString chinese; // the request's caption
        QString english;
    };

    // What a request is called in the notes. subCode: the leading characters
    // of d1 that tell rows sharing an identifier apart ("" for a request of
    // its own). Unnamed requests go by their identifier.
    void name(const std::string &requestId, const std::string &subCode, const QString &chinese,
              const QString &english);
    // Requests whose identifier starts with requestPrefix are answered on
    // replyPrefix followed by the last two digits of the usual reply
    // identifier (a family that answers on identifiers of its own).
    void answerFamily(const std::string &requestPrefix, const std::string &replyPrefix);

    // The line of a request was written at nowMs. periodic: re-sent by the
    // poll; one such request is outstanding at a time, and once reported it
    // is not tracked again until a reply of its kind arrives.
    void written(const std::string &id, const std::string &d1, qint64 nowMs, bool periodic = false);
    // A type "7" reply arrived; true when it settled a request.
    bool replied(const std::string &id, const std::string &d1);
    // What went unanswered by nowMs, oldest first; each is reported once.
    std::vector<Unanswered> expire(qint64 nowMs);
    void clear();
    std::size_t outstanding() const { return pending_.size(); }

private:
    struct Name {
        std::string requestId;
        std::string subCode;
        QString chinese;
        QString english;
    };
    struct Pending {
        std::string id;
        std::string d1;
        std::string family; // the reply identifier, or its prefix for a board
        std::string target; // boards: the two digits asked
        std::string item;   // what the reply's d1 starts with
        int name;           // index in names_; -1: goes by id
        qint64 writtenMs;
        bool periodic;
    };
    struct Key {
        std::string family;
        std::string item;
        bool operator==(const Key &) const = default;
    };

    Pending make(const std::string &id, const std::string &d1) const;

    std::vector<Name> names_;
    std::vector<std::pair<std::string, std::string>> families_;
    std::vector<Pending> pending_;
    std::vector<Key> quietPeriodic_; // reported poll requests, until answered
};

} // namespace comm
