/*
 * Matches replies to the requests still waiting for them. Registered captions and reply families
 * are consulted once, when a request is written, and the resulting reply identifier and item are
 * stored with it. Later replies are compared with those stored values, so registrations must come
 * before the requests they concern. Entries are appended as they are written, which makes the
 * first match in a scan the oldest.
 */
#include "session/request_tracker.h"

#include "core/line.h"

#include <algorithm>

namespace comm {

namespace {

constexpr std::string_view kBoardRequest = "09A024";
constexpr std::string_view kBoardReply = "09A125";
// A board's d1 echo: the read/write code and the item's four digits.
constexpr std::size_t kBoardItemSize = 6;

bool isBoardRequest(std::string_view id) {
    return id.size() == 8 && id.starts_with(kBoardRequest);
}

} // namespace

void RequestTracker::name(const std::string &requestId, const std::string &subCode, const QString &chinese,
                          const QString &english) {
    names_.push_back({requestId, subCode, chinese, english});
}

// Registering a prefix again replaces its reply prefix. Otherwise registration order counts,
// because make() takes the first prefix that fits.
void RequestTracker::answerFamily(const std::string &requestPrefix, const std::string &replyPrefix) {
    for (auto &f : families_) {
        if (f.first == requestPrefix) {
            f.second = replyPrefix;
            return;
        }
    }
    families_.emplace_back(requestPrefix, replyPrefix);
}

RequestTracker::Pending RequestTracker::make(const std::string &id, const std::string &d1) const {
    Pending p{id, d1, {}, {}, {}, -1, 0, false};
    // The longest registered sub-code that d1 starts with tells shared identifiers apart.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // An empty sub-code fits any d1 but loses to a longer one. With equal lengths the earlier
        // registration stays.
        const Name &n = names_[i];
        if (n.requestId == id && d1.starts_with(n.subCode) &&
            (p.name < 0 || n.subCode.size() > names_[static_cast<std::size_t>(p.name)].subCode.size()))
            p.name = static_cast<int>(i);
    }
    // For "09A02407" the target is "07" and the reply family is the six characters "09A125". The
    // item comes from d1 itself, so a registered name only supplies the caption here.
    if (isBoardRequest(id)) {
        p.family = kBoardReply;
        p.target = id.substr(kBoardRequest.size());
        p.item = d1.substr(0, kBoardItemSize);
        return p;
    }
    // Without a name the item stays empty, and any d1 on the reply identifier settles the request.
    if (p.name >= 0)
        p.item = names_[static_cast<std::size_t>(p.name)].subCode;
    p.family = core::replyIdOf(id);
    for (const auto &[request, reply] : families_) {
        if (!request.empty() && id.starts_with(request) && id.size() == 8) {
            p.family = reply + p.family.substr(6);
            break;
        }
    }
    return p;
}

void RequestTracker::written(const std::string &id, const std::string &d1, qint64 nowMs, bool periodic) {
    Pending p = make(id, d1);
    p.writtenMs = nowMs;
    p.periodic = periodic;
    if (periodic) {
        const Key key{p.family, p.item};
        if (std::find(quietPeriodic_.begin(), quietPeriodic_.end(), key) != quietPeriodic_.end())
            return;
        // The earlier entry keeps its write time, so frequent polling can't keep postponing the
        // time-out.
        for (const Pending &q : pending_) {
            if (q.periodic && q.family == p.family && q.item == p.item)
                return;
        }
    }
    pending_.push_back(std::move(p));
}

bool RequestTracker::replied(const std::string &id, const std::string &d1) {
    std::erase_if(quietPeriodic_, [&](const Key &k) { return k.family == id && d1.starts_with(k.item); });
    const bool board = id.size() == 8 && id.starts_with(kBoardReply);
    auto match = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (!d1.starts_with(it->item))
            continue;
        if (board) {
            if (it->family != kBoardReply)
                continue;
            // The board its digits name, else the oldest of the item.
            if (it->target == id.substr(kBoardReply.size())) {
                match = it;
                break;
            }
            // Remembered only as a fallback; the scan goes on for an exact target. With boards 01
            // and 02 waiting on the same item, digits "02" settle the second, while "09" settles
            // 01.
            if (match == pending_.end())
                match = it;
        } else if (it->family == id) {
            match = it;
            break;
        }
    }
    if (match == pending_.end())
        return false;
    pending_.erase(match);
    return true;
}

std::vector<RequestTracker::Unanswered> RequestTracker::expire(qint64 nowMs) {
    std::vector<Unanswered> out;
    std::erase_if(pending_, [&](const Pending &p) {
        // A request 2999 ms old stays; at 3000 ms it is reported.
        if (nowMs - p.writtenMs < kReplyWaitMs)
            return false;
        QString chinese = QString::fromStdString(p.id);
        QString english = chinese;
        if (p.name >= 0) {
            chinese = names_[static_cast<std::size_t>(p.name)].chinese;
            english = names_[static_cast<std::size_t>(p.name)].english;
        }
        out.push_back({p.id, p.d1, chinese, english});
        if (p.periodic)
            quietPeriodic_.push_back({p.family, p.item});
        return true;
    });
    return out;
}

// Captions and reply families survive, so they needn't be registered again.
void RequestTracker::clear() {
    pending_.clear();
    quietPeriodic_.clear();
}

} // namespace comm
