// Reading a saved protocol capture: the header checked first, then the
// records one by one, so a capture of any length is never held whole.
#pragma once

#include "core/capture_codec.h"

#include <QFile>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comm {

// Captures of long field sessions are big, but a file past this is not one.
constexpr qint64 kMaxCaptureBytes = qint64{1} << 30;
// Longest line read; a longer one is damaged. A shorter one whose bytes pass
// core::kMaxCaptureRecordBytes is damaged too: the writer writes no such record.
constexpr qint64 kMaxCaptureLine = static_cast<qint64>(core::kMaxCaptureLineChars);
// Damaged records listed one by one; the rest are only counted.
constexpr int kMaxDamageListed = 100;

struct CaptureDamage {
    qint64 line = 0; // 1 is the header
    QString reason;
    QString reasonChinese;
};

struct CaptureEntry {
    qint64 ms = 0; // milliseconds since the epoch
    core::CaptureDirection direction = core::CaptureDirection::Received;
    std::string bytes;
    qint64 line = 0;
};

// How the file open for reading stands against what was opened.
struct CaptureChange {
    bool changed = false;
    bool replaced = false; // the path names another file now, or none
    qint64 sizeThen = 0;
    qint64 sizeNow = 0;
    // "size 1200 → 800 bytes" or "replaced by another file", in either language.
    QString describe(bool chinese) const;
};

class CaptureReader {
public:
    // Checks the file and its header; on failure error() tells why.
    bool open(const QString &path);
    const QString &error() const { return error_; }
    const QString &errorChinese() const { return errorChinese_; }
    const core::CaptureHeader &header() const { return header_; }

    // The next sound record; damaged ones on the way are noted and skipped.
    std::optional<CaptureEntry> next();
    // The same into e, its storage reused; false at the end.
    bool nextInto(CaptureEntry &e);
    // The same, passing over about budget bytes of the file at most (what it
    // passed is taken off): Later when they were spent before a record came,
    // so that a caller on the GUI thread goes on in its next turn (a line of
    // a gigabyte is no stall).
    enum class Step { Record, End, Later };
    Step stepInto(CaptureEntry &e, qint64 &budget);
    // How far reading got, in bytes from the file's start, and of how many.
    qint64 position() const;
    qint64 openedSize() const { return openedSize_; }
    // Back to the first record; what was noted stays.
    bool rewind();

    // Whether the file was truncated, grown or replaced since open(): a capture
    // being played should not change under it.
    CaptureChange change() const;

    const std::vector<CaptureDamage> &damage() const { return damage_; }
    qint64 damagedCount() const { return damaged_; }
    qint64 linesRead() const { return lineNo_; }

private:
    void fail(const QString &chinese, const QString &english);
    enum class Damage { TooLong, Empty, NotRecord, BadTime, BadEscape, TooManyBytes };
    // The reason is worded only for the lines listed: a damaged file may
    // hold millions of lines, and only the first kMaxDamageListed are shown.
    void noteDamage(qint64 line, Damage kind, std::string_view detail = {});
    // The next line without its end into line; a line longer than
    // kMaxCaptureLine is TooLong at once and its rest skipped by the next
    // calls. Later: the budget was spent first.
    enum class LineRead { Line, TooLong, End, Later };
    LineRead readLine(std::string_view &line, qint64 &budget);

    QFile file_;
    QString error_;
    QString errorChinese_;
    qint64 openedSize_ = 0;
    // The opened file's device and inode, where the system has them.
    quint64 device_ = 0;
    quint64 inode_ = 0;
    core::CaptureHeader header_;
    qint64 bodyStart_ = 0;
    // Read ahead in large blocks: a line at a time costs more than the rest.
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
    qint64 lineNo_ = 0;
    // Lines noted as damaged so far; a rewound pass does not note them twice.
    qint64 notedUpTo_ = 0;
    std::vector<CaptureDamage> damage_;
    qint64 damaged_ = 0;
};

// A first pass over the whole file: what it holds and what is damaged.
struct CaptureSummary {
    bool ok = false;
    QString error;
    QString errorChinese;
    core::CaptureHeader header;
    qint64 sent = 0;
    qint64 received = 0;
    std::vector<CaptureDamage> damage;
    qint64 damagedCount = 0;
};
CaptureSummary scanCapture(const QString &path);

// The same pass in slices, for the GUI thread: start() checks the file and
// its header, each step() reads about budget bytes.
class CaptureScan {
public:
    // False: summary().error says why.
    bool start(const QString &path);
    // True once the file has been read to its end (or was refused).
    bool step(qint64 budget);
    bool done() const { return done_; }
    // 0 to 100, by bytes read.
    int percent() const;
    const CaptureSummary &summary() const { return summary_; }

private:
    CaptureReader reader_;
    CaptureSummary summary_;
    CaptureEntry entry_;
    bool done_ = true;
};

// Every sound record at once, for the callers that search the whole capture.
struct CaptureContents {
    CaptureSummary summary;
    std::vector<CaptureEntry> entries;
};
CaptureContents loadCapture(const QString &path);

// "line N: reason" for each damaged record, and how many more were not listed.
QStringList damageReport(const std::vector<CaptureDamage> &damage, qint64 count, bool chinese = false);

} // namespace comm
