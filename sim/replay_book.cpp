#include "replay_book.h"

#include "core/capture_codec.h"
#include "core/line.h"

#include <algorithm>
#include <optional>

namespace {

// A poll's running information follows within this time, or came unasked.
constexpr qint64 kPollAnswerMs = 1000;
// How far ahead of the play the capture is read: an answer recorded a little
// after the request still counts as the nearest.
constexpr qint64 kAheadMs = 5000;

QByteArrayList fieldsOf(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line.split(',');
}

// "S6" becomes "6", but a lone "S" stays as it is.
QByteArray typeOf(const QByteArrayList &f) {
    QByteArray type = f.size() > 2 ? f[2] : QByteArray();
    if (type.size() > 1 && type.startsWith('S'))
        type.remove(0, 1);
    return type;
}

} // namespace

// "T,05F5E100,S6,09A20016,10FFFFFF" gives "6,09A20016,10"; a CAN request without d1 gives no key,
// and other types are filed by type alone.
QByteArray ReplayBook::keyOf(const QByteArray &request) {
    const QByteArrayList f = fieldsOf(request);
    if (f.size() < 4 || f[0] != "T")
        return {};
    const QByteArray type = typeOf(f);
    if (type == "6")
        return f.size() > 4 ? "6," + f[3] + "," + f[4].left(2) : QByteArray();
    return type;
}

bool ReplayBook::survey(const QString &path, Counts *counts, QString *error) {
    ReplayBook book;
    if (!book.open(path, error))
        return false;
    comm::CaptureEntry e;
    while (book.reader_.nextInto(e))
        book.take(e, false);
    *counts = book.counts_;
    counts->damaged = book.reader_.damagedCount();
    return true;
}

bool ReplayBook::open(const QString &path, QString *error) {
    if (!reader_.open(path)) {
        *error = reader_.error();
        return false;
    }
    haveNext_ = false;
    end_ = false;
    origin_.reset();
    open_.clear();
    replies_.clear();
    unsolicited_.clear();
    counts_ = {};
    return true;
}

void ReplayBook::take(const comm::CaptureEntry &e, bool keep) {
    if (!origin_)
        origin_ = e.ms;
    const qint64 ms = e.ms - *origin_;
    const std::string_view bytes =
        e.direction == core::CaptureDirection::Received ? core::withoutLineEnd(e.bytes) : e.bytes;
    const QByteArray line(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const auto latest = [&](auto pred) -> const Open * {
        for (auto it = open_.crbegin(); it != open_.crend(); ++it)
            if (pred(*it))
                return &*it;
        return nullptr;
    };
    if (e.direction == core::CaptureDirection::Sent) {
        const QByteArray key = keyOf(line);
        if (key.isEmpty())
            return;
        ++counts_.requests;
        const QByteArrayList f = fieldsOf(line);
        Open o{key, {}, {}, ms};
        if (key.startsWith("6,")) {
            o.replyId = QByteArray::fromStdString(core::replyIdOf(f[3].toStdString()));
            o.sub = f[4].left(2);
        }
        open_.removeIf([&](const Open &x) { return x.key == key; });
        open_.append(o);
        if (keep)
            replies_[key].push_back(Occurrence{ms, {}});
        return;
    }
    const QByteArrayList f = fieldsOf(line);
    const QByteArray type = f.size() > 2 ? f[2] : QByteArray();
    const Open *to = nullptr;
    if (type == "7" && f.size() > 4) {
        to = latest([&](const Open &o) { return o.replyId == f[3] && f[4].startsWith(o.sub); });
        if (!to)
            to = latest([&](const Open &o) { return o.key == "5" && ms - o.ms <= kPollAnswerMs; });
    } else if (type == "D") {
        to = latest([](const Open &o) { return o.key == "C"; });
    } else if (type == "F") {
        to = latest([](const Open &o) { return o.key == "E"; });
    } else if (type == "S2" || type == "B") {
        to = latest([](const Open &o) { return o.key == "1"; });
    }
    if (!to)
        ++counts_.unsolicited;
    if (!keep)
        return;
    if (to)
        replies_[to->key].back().lines.append(line);
    else
        unsolicited_.push_back({ms, line});
}

void ReplayBook::readTo(qint64 ms) {
    while (!end_) {
        if (!haveNext_) {
            if (!reader_.nextInto(next_)) {
                end_ = true;
                break;
            }
            haveNext_ = true;
            if (!origin_)
                origin_ = next_.ms;
        }
        if (next_.ms - *origin_ > ms + kAheadMs)
            break;
        take(next_, true);
        haveNext_ = false;
    }
}

void ReplayBook::prune(qint64 atMs) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
        std::deque<Occurrence> &all = *it;
        // Of those up to atMs, only the last answered one can still be the
        // nearest; the latest of all may still gain lines.
        std::size_t lastAnswered = all.size();
        std::size_t past = 0;
        while (past < all.size() && all[past].ms <= atMs) {
            if (!all[past].lines.isEmpty())
                lastAnswered = past;
            ++past;
        }
        std::deque<Occurrence> kept;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i >= past || i == lastAnswered || i + 1 == all.size())
                kept.push_back(std::move(all[i]));
        }
        all = std::move(kept);
    }
}

QList<QByteArray> ReplayBook::dueUnsolicited(qint64 atMs, qint64 *nextMs) {
    readTo(atMs);
    QList<QByteArray> out;
    while (!unsolicited_.empty() && unsolicited_.front().ms <= atMs) {
        out.append(std::move(unsolicited_.front().line));
        unsolicited_.pop_front();
    }
    if (!unsolicited_.empty())
        *nextMs = unsolicited_.front().ms;
    else
        *nextMs = end_ ? -1 : atMs + kAheadMs;
    return out;
}

QList<QByteArray> ReplayBook::answer(const QByteArray &request, qint64 atMs) {
    readTo(atMs);
    prune(atMs);
    const auto it = replies_.constFind(keyOf(request));
    if (it == replies_.cend() || it->empty())
        return {};
    // Occurrences are in time order: the nearest one to atMs that was answered.
    const std::deque<Occurrence> &all = *it;
    const auto after = std::lower_bound(all.cbegin(), all.cend(), atMs,
                                        [](const Occurrence &o, qint64 t) { return o.ms < t; });
    const Occurrence *best = nullptr;
    qint64 bestGap = 0;
    // Outward from the split point, the first answered occurrence on each side.
    for (auto right = after; right != all.cend(); ++right) {
        if (!right->lines.isEmpty()) {
            best = &*right;
            bestGap = right->ms - atMs;
            break;
        }
    }
    for (auto left = after; left != all.cbegin();) {
        --left;
        if (!left->lines.isEmpty()) {
            if (!best || atMs - left->ms <= bestGap)
                best = &*left;
            break;
        }
    }
    return best ? best->lines : QList<QByteArray>();
}
