#include "session/capture_file.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace comm {

namespace {
constexpr qint64 kBlock = 1 << 20;

// Device and inode of the path (byPath) or of the open file; false where
// there are none to compare.
bool identity(const QFile &file, bool byPath, quint64 &device, quint64 &inode) {
#ifdef Q_OS_UNIX
    struct stat st {};
    const int rc =
        byPath ? ::stat(QFile::encodeName(file.fileName()).constData(), &st) : ::fstat(file.handle(), &st);
    if (rc != 0)
        return false;
    device = static_cast<quint64>(st.st_dev);
    inode = static_cast<quint64>(st.st_ino);
    return true;
#else
    Q_UNUSED(file);
    Q_UNUSED(byPath);
    device = inode = 0;
    return true;
#endif
}
} // namespace

QString CaptureChange::describe(bool chinese) const {
    if (replaced)
        return chinese ? QStringLiteral("已被另一个文件替换") : QStringLiteral("replaced by another file");
    return chinese ? QStringLiteral("大小 %1 → %2 字节").arg(sizeThen).arg(sizeNow)
                   : QStringLiteral("size %1 → %2 bytes").arg(sizeThen).arg(sizeNow);
}

CaptureChange CaptureReader::change() const {
    CaptureChange c;
    if (!file_.isOpen())
        return c;
    c.sizeThen = openedSize_;
    c.sizeNow = file_.size();
    quint64 device = 0, inode = 0;
    c.replaced = !identity(file_, true, device, inode) || device != device_ || inode != inode_;
    c.changed = c.replaced || c.sizeNow != c.sizeThen;
    return c;
}

bool CaptureReader::open(const QString &path) {
    file_.close();
    error_.clear();
    errorChinese_.clear();
    damage_.clear();
    damaged_ = 0;
    lineNo_ = 0;
    notedUpTo_ = 0;
    buf_.clear();
    pos_ = 0;
    eof_ = false;
    skipping_ = false;
    const QFileInfo info(path);
    if (!info.exists()) {
        fail(QStringLiteral("%1：文件不存在").arg(path), QStringLiteral("%1: no such file").arg(path));
        return false;
    }
    if (!info.isFile()) {
        fail(QStringLiteral("%1：不是普通文件").arg(path),
             QStringLiteral("%1: not a regular file").arg(path));
        return false;
    }
    if (info.size() > kMaxCaptureBytes) {
        fail(QStringLiteral("%1：大于 %2 MiB，不是捕获文件").arg(path).arg(kMaxCaptureBytes >> 20),
             QStringLiteral("%1: larger than %2 MiB, not a capture").arg(path).arg(kMaxCaptureBytes >> 20));
        return false;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("%1：%2").arg(path, file_.errorString()),
             QStringLiteral("%1: %2").arg(path, file_.errorString()));
        return false;
    }
    // Read as every other line: a long one is passed whole, so line 2 is the one after it.
    std::string_view first;
    qint64 budget = std::numeric_limits<qint64>::max();
    const LineRead got = readLine(first, budget);
    const bool tooLong = got == LineRead::TooLong;
    const auto header = got == LineRead::Line ? core::parseCaptureHeader(first) : std::nullopt;
    if (!header) {
        const QString tag =
            QString::fromLatin1(core::kCaptureTag.data(), static_cast<qsizetype>(core::kCaptureTag.size()));
        if (tooLong)
            fail(QStringLiteral("%1：不是捕获文件（第 1 行超过 %2 个字符，不是“# %3”文件头）")
                     .arg(path)
                     .arg(kMaxCaptureLine)
                     .arg(tag),
                 QStringLiteral("%1: not a capture (line 1 is longer than %2 characters, no \"# %3\" header)")
                     .arg(path)
                     .arg(kMaxCaptureLine)
                     .arg(tag));
        else
            fail(QStringLiteral("%1：不是捕获文件（第 1 行不是“# %2”文件头）").arg(path, tag),
                 QStringLiteral("%1: not a capture (line 1 is no \"# %2\" header)").arg(path, tag));
        file_.close();
        return false;
    }
    if (header->version < 1 || header->version > core::kCaptureFormatVersion) {
        // The number as written, within reason: it may be anything a line holds.
        const std::string shown =
            core::escapeCaptureBytes(std::string_view(header->versionText).substr(0, 32));
        const QString version = QString::fromStdString(shown);
        fail(QStringLiteral("%1：捕获格式版本 %2，本版本无法读取（可读取版本 1 至 %3）")
                 .arg(path, version)
                 .arg(core::kCaptureFormatVersion),
             QStringLiteral("%1: written in capture format version %2, which this build does not read "
                            "(it reads versions 1 to %3)")
                 .arg(path, version)
                 .arg(core::kCaptureFormatVersion));
        file_.close();
        return false;
    }
    header_ = *header;
    bodyStart_ = file_.pos() - (buf_.size() - pos_);
    openedSize_ = file_.size();
    identity(file_, false, device_, inode_);
    lineNo_ = 1;
    return true;
}

bool CaptureReader::rewind() {
    if (!file_.isOpen() || !file_.seek(bodyStart_))
        return false;
    buf_.clear();
    pos_ = 0;
    eof_ = false;
    skipping_ = false;
    lineNo_ = 1;
    return true;
}

void CaptureReader::fail(const QString &chinese, const QString &english) {
    errorChinese_ = chinese;
    error_ = english;
}

void CaptureReader::noteDamage(qint64 line, Damage kind, std::string_view detail) {
    if (line <= notedUpTo_)
        return;
    notedUpTo_ = line;
    ++damaged_;
    if (damage_.size() >= static_cast<std::size_t>(kMaxDamageListed))
        return;
    struct Reason {
        const char16_t *chinese;
        const char16_t *english;
    };
    static constexpr Reason kReasons[] = {
        {u"超过 %1 个字符", u"longer than %1 characters"},
        {u"空行", u"empty line"},
        {u"不是记录（时间、方向、转义的行）", u"not a record (time, direction, escaped line)"},
        {u"时间无效“%1”", u"bad time \"%1\""},
        {u"转义无效", u"broken escape"},
        {u"超过 %1 字节", u"more than %1 bytes"},
    };
    const Reason &r = kReasons[static_cast<int>(kind)];
    QString chinese = QString::fromUtf16(r.chinese);
    QString english = QString::fromUtf16(r.english);
    if (chinese.contains(u"%1")) {
        const QString arg = kind == Damage::TooLong ? QString::number(kMaxCaptureLine)
                            : kind == Damage::TooManyBytes
                                ? QString::number(core::kMaxCaptureRecordBytes)
                                : QString::fromLatin1(detail.data(), static_cast<qsizetype>(detail.size()));
        chinese = chinese.arg(arg);
        english = english.arg(arg);
    }
    damage_.push_back({line, english, chinese});
}

// The budget counts the bytes passed over, read ahead or not: the work done.
CaptureReader::LineRead CaptureReader::readLine(std::string_view &line, qint64 &budget) {
    line = {};
    for (;;) {
        if (budget <= 0)
            return LineRead::Later;
        const char *data = buf_.constData();
        const auto left = static_cast<std::size_t>(buf_.size() - pos_);
        const void *lf = left ? std::memchr(data + pos_, '\n', left) : nullptr;
        if (skipping_) {
            // The rest of a line already counted as too long, up to its end.
            if (lf) {
                const auto after = static_cast<qsizetype>(static_cast<const char *>(lf) - data) + 1;
                budget -= after - pos_;
                pos_ = after;
                skipping_ = false;
                continue;
            }
            budget -= static_cast<qint64>(left);
            buf_.clear();
            pos_ = 0;
            if (eof_) {
                skipping_ = false;
                return LineRead::End;
            }
        } else {
            if (lf || (eof_ && left > 0)) {
                const auto end =
                    lf ? static_cast<qsizetype>(static_cast<const char *>(lf) - data) : buf_.size();
                line = std::string_view(data + pos_, static_cast<std::size_t>(end - pos_));
                budget -= end - pos_ + 1;
                pos_ = lf ? end + 1 : end;
                if (line.size() > static_cast<std::size_t>(kMaxCaptureLine)) {
                    line = {};
                    return LineRead::TooLong;
                }
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                return LineRead::Line;
            }
            if (eof_ || !file_.isOpen())
                return LineRead::End;
            if (left > static_cast<std::size_t>(kMaxCaptureLine)) {
                // No line end within bounds: the line is counted now, its rest skipped as reading goes on.
                budget -= static_cast<qint64>(left);
                buf_.clear();
                pos_ = 0;
                skipping_ = true;
                return LineRead::TooLong;
            }
            buf_.remove(0, pos_);
            pos_ = 0;
        }
        if (!file_.isOpen())
            return LineRead::End;
        // No more than the file still holds: a block is allocated whole, and most captures are small.
        const QByteArray more = file_.read(std::clamp<qint64>(file_.size() - file_.pos(), 1, kBlock));
        if (more.isEmpty())
            eof_ = true;
        buf_ += more;
    }
}

qint64 CaptureReader::position() const {
    return file_.isOpen() ? file_.pos() - (buf_.size() - pos_) : 0;
}

bool CaptureReader::nextInto(CaptureEntry &e) {
    qint64 budget = std::numeric_limits<qint64>::max();
    return stepInto(e, budget) == Step::Record;
}

CaptureReader::Step CaptureReader::stepInto(CaptureEntry &e, qint64 &budget) {
    std::string_view text;
    for (;;) {
        const LineRead got = readLine(text, budget);
        if (got == LineRead::End)
            return Step::End;
        if (got == LineRead::Later)
            return Step::Later;
        const qint64 line = ++lineNo_;
        if (got == LineRead::TooLong) {
            noteDamage(line, Damage::TooLong);
            continue;
        }
        const auto record = core::splitCaptureRecord(text);
        if (!record) {
            noteDamage(line, text.empty() ? Damage::Empty : Damage::NotRecord);
            continue;
        }
        const auto ms = core::parseCaptureTime(record->time);
        if (!ms) {
            noteDamage(line, Damage::BadTime, record->time);
            continue;
        }
        if (!core::unescapeCaptureBytesInto(record->escaped, e.bytes)) {
            noteDamage(line, Damage::BadEscape);
            continue;
        }
        if (e.bytes.size() > core::kMaxCaptureRecordBytes) {
            noteDamage(line, Damage::TooManyBytes);
            continue;
        }
        e.ms = *ms;
        e.direction = record->direction;
        e.line = line;
        return Step::Record;
    }
}

// A fresh entry for each call, so the caller may keep or move it, at the price of new storage.
std::optional<CaptureEntry> CaptureReader::next() {
    CaptureEntry e;
    if (!nextInto(e))
        return std::nullopt;
    return e;
}

bool CaptureScan::start(const QString &path) {
    summary_ = {};
    done_ = true;
    if (!reader_.open(path)) {
        summary_.error = reader_.error();
        summary_.errorChinese = reader_.errorChinese();
        return false;
    }
    summary_.ok = true;
    summary_.header = reader_.header();
    done_ = false;
    return true;
}

bool CaptureScan::step(qint64 budget) {
    while (!done_) {
        const CaptureReader::Step got = reader_.stepInto(entry_, budget);
        if (got == CaptureReader::Step::Later)
            return false;
        if (got == CaptureReader::Step::End) {
            done_ = true;
            summary_.damage = reader_.damage();
            summary_.damagedCount = reader_.damagedCount();
            break;
        }
        ++(entry_.direction == core::CaptureDirection::Sent ? summary_.sent : summary_.received);
    }
    return true;
}

int CaptureScan::percent() const {
    if (done_)
        return 100;
    const qint64 size = reader_.openedSize();
    return size > 0 ? static_cast<int>(std::min<qint64>(100, reader_.position() * 100 / size)) : 0;
}

CaptureSummary scanCapture(const QString &path) {
    CaptureScan scan;
    if (scan.start(path))
        scan.step(std::numeric_limits<qint64>::max());
    return scan.summary();
}

CaptureContents loadCapture(const QString &path) {
    CaptureContents c;
    CaptureReader r;
    if (!r.open(path)) {
        c.summary.error = r.error();
        c.summary.errorChinese = r.errorChinese();
        return c;
    }
    c.summary.ok = true;
    c.summary.header = r.header();
    while (auto e = r.next()) {
        ++(e->direction == core::CaptureDirection::Sent ? c.summary.sent : c.summary.received);
        c.entries.push_back(std::move(*e));
    }
    c.summary.damage = r.damage();
    c.summary.damagedCount = r.damagedCount();
    return c;
}

QStringList damageReport(const std::vector<CaptureDamage> &damage, qint64 count, bool chinese) {
    QStringList out;
    for (const CaptureDamage &d : damage)
        out << (chinese ? QStringLiteral("第 %1 行：%2").arg(d.line).arg(d.reasonChinese)
                        : QStringLiteral("line %1: %2").arg(d.line).arg(d.reason));
    const qint64 more = count - static_cast<qint64>(damage.size());
    if (more > 0)
        out << (chinese ? QStringLiteral("另有 %1 行损坏").arg(more)
                        : QStringLiteral("%1 more damaged lines").arg(more));
    return out;
}

} // namespace comm
