/*
 * Files the received lines of a capture under the requests they answered and looks them up again
 * by request and time. load() runs through the records once, keeps the latest request of each key
 * open, and gives a received line to the open request that fits it; a line that fits none counts
 * as unsolicited. answer() builds the same key with keyOf() and takes the answered occurrence
 * nearest in time. Times are milliseconds from the first record with a readable time, and load()
 * has to come before answer().
 */
#include "replay_book.h"

#include "core/capture_codec.h"
#include "core/line.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace {

// Captures of long field sessions are big, but a file past this is not one.
constexpr qint64 kMaxCaptureBytes = qint64{1} << 30;
// A poll's running information follows within this time, or came unasked.
constexpr qint64 kPollAnswerMs = 1000;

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

// The checks up to the capture header leave the book untouched when they fail; nothing here clears
// what an earlier load put in.
bool ReplayBook::load(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = path + QStringLiteral(": not a regular file");
        return false;
    }
    if (info.size() > kMaxCaptureBytes) {
        *error = path + QStringLiteral(": larger than 1 GiB, not a capture");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray first = file.readLine().trimmed();
    const auto header = core::parseCaptureHeader(std::string_view(first.constData(), first.size()));
    if (!header) {
        *error = path + QStringLiteral(": not a capture (no header on line 1)");
        return false;
    }
    if (header->version > core::kCaptureFormatVersion) {
        *error = path + QStringLiteral(": capture format version %1 is newer than this simulator reads (%2)")
                            .arg(header->version)
                            .arg(core::kCaptureFormatVersion);
        return false;
    }
    // The open occurrence of each key: the latest request sent with it.
    struct Open {
        QByteArray key;
        QByteArray replyId; // CAN requests: the identifier the reply carries
        QByteArray sub;
        qint64 ms;
    };
    QList<Open> open;
    std::optional<qint64> origin;
    // Searches from the newest request back; the pointer holds only until the list changes.
    const auto latest = [&](auto pred) -> const Open * {
        for (auto it = open.crbegin(); it != open.crend(); ++it)
            if (pred(*it))
                return &*it;
        return nullptr;
    };
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        while (raw.endsWith('\n') || raw.endsWith('\r'))
            raw.chop(1);
        const auto r = core::parseCaptureRecord(std::string_view(raw.constData(), raw.size()));
        const auto at = r ? core::parseCaptureTime(r->time) : std::nullopt;
        // Comes before the origin is set, so a damaged first record does not fix time zero.
        if (!at) {
            ++damaged_;
            continue;
        }
        if (!origin)
            origin = *at;
        const qint64 ms = *at - *origin;
        const std::string_view bytes =
            r->direction == core::CaptureDirection::Received ? core::withoutLineEnd(r->bytes) : r->bytes;
        const QByteArray line(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (r->direction == core::CaptureDirection::Sent) {
            const QByteArray key = keyOf(line);
            if (key.isEmpty())
                continue;
            ++requests_;
            const QByteArrayList f = fieldsOf(line);
            Open o{key, {}, {}, ms};
            if (key.startsWith("6,")) {
                o.replyId = QByteArray::fromStdString(core::replyIdOf(f[3].toStdString()));
                o.sub = f[4].left(2);
            }
            // Removing and appending moves the key to the newest place and leaves one entry per
            // key, which belongs to the last occurrence in replies_.
            open.removeIf([&](const Open &x) { return x.key == key; });
            open.append(o);
            // Filed even if no answer follows; answer() passes over empty ones.
            replies_[key].append(Occurrence{ms, {}});
            continue;
        }
        const QByteArrayList f = fieldsOf(line);
        const QByteArray type = f.size() > 2 ? f[2] : QByteArray();
        const Open *to = nullptr;
        // A request stays open after its first answer, so several frames may gather under it.
        // Identifier and start of d1 are tried first; failing that, a frame at 5800 ms still goes
        // to a poll sent at 5000 ms, one at 6100 ms does not.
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
        if (to)
            replies_[to->key].last().lines.append(line);
        else
            unsolicited_.append({ms, line});
    }
    return true;
}

QList<QByteArray> ReplayBook::answer(const QByteArray &request, qint64 atMs) const {
    const auto it = replies_.constFind(keyOf(request));
    if (it == replies_.cend() || it->isEmpty())
        return {};
    // Occurrences are in time order: the nearest one to atMs that was answered.
    const QList<Occurrence> &all = *it;
    // First occurrence at or after atMs; the end when all are earlier.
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
            // A tie goes to the earlier one: with answers at 1000 and 5000 and atMs 3000, both
            // gaps are 2000 and the one at 1000 is taken.
            if (!best || atMs - left->ms <= bestGap)
                best = &*left;
            break;
        }
    }
    return best ? best->lines : QList<QByteArray>();
}
