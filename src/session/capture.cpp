#include "session/capture.h"

#include "core/line.h"
#include "session/link.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSaveFile>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <limits>

namespace session {

namespace {

std::string transportName(comm::LinkSettings::Transport t) {
    switch (t) {
    case comm::LinkSettings::Transport::Tcp:
        return "tcp";
    case comm::LinkSettings::Transport::Serial:
        return "serial";
    case comm::LinkSettings::Transport::None:
        break;
    }
    return "none";
}

// The record and its line end, appended to out. A save writes a whole ring
// and continuous capture every line of a flood: the buffers are reused.
void appendRecordLine(QByteArray &out, const CaptureLine &l) {
    thread_local std::string time;
    thread_local std::string record;
    time.clear();
    appendCaptureTime(time, l.msecsSinceEpoch);
    record.clear();
    core::appendCaptureRecord(record, time, l.direction, l.bytes);
    record += '\n';
    out.append(record.data(), static_cast<qsizetype>(record.size()));
}

QByteArray headerLine(const core::CaptureHeader &h) {
    return QByteArray::fromStdString(core::formatCaptureHeader(h)) + '\n';
}

} // namespace

// Formatting a date costs microseconds; a capture's lines come many to a
// second, so the part up to the seconds is made once per second.
std::string captureTime(qint64 msecsSinceEpoch) {
    std::string out;
    appendCaptureTime(out, msecsSinceEpoch);
    return out;
}

void appendCaptureTime(std::string &out, qint64 msecsSinceEpoch) {
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local std::string cachedPrefix;
    qint64 second = msecsSinceEpoch / 1000;
    int ms = static_cast<int>(msecsSinceEpoch % 1000);
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromSecsSinceEpoch(second, Qt::UTC)
                           .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                           .toStdString();
        cachedSecond = second;
    }
    out += cachedPrefix;
    out += '.';
    out += static_cast<char>('0' + ms / 100);
    out += static_cast<char>('0' + ms / 10 % 10);
    out += static_cast<char>('0' + ms % 10);
    out += 'Z';
}

Capture::Capture(QObject *parent)
    // Neither is written before a line needs it, so neither is resident before.
    : QObject(parent), arena_(new char[kArenaBytes]), index_(new Entry[kMaxLines]),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &Capture::flushFile);
}

Capture::~Capture() {
    // The last lines still go out; no one is left to be told of a failure.
    const QSignalBlocker quiet(this);
    if (writingFile())
        flushFile();
}

void Capture::follow(comm::Link &link) {
    // The line is masked before add(), so memory and file both get the masked text.
    connect(&link, &comm::Link::lineSent, this, [this](const std::string &line) {
        // Nothing went on the wire for an empty line (no transport chosen).
        if (!line.empty())
            add(core::CaptureDirection::Sent, core::maskPasswordLine(line));
    });
    connect(&link, &comm::Link::lineReceived, this,
            [this](const std::string &line) { add(core::CaptureDirection::Received, line); });
    connect(&link, &comm::Link::bmcNumberChanged, this, &Capture::setBmcNumber);
    setBmcNumber(link.settings().bmcNumber);
    setTransport(transportName(link.settings().transport));
    // The settings may have changed since follow() was called, so both header values are taken
    // again at each start.
    connect(&link, &comm::Link::started, this, [this, &link] {
        setTransport(transportName(link.settings().transport));
        setBmcNumber(link.settings().bmcNumber);
    });
}

void Capture::add(core::CaptureDirection direction, std::string_view bytes) {
    add(direction, bytes, clock_());
}

// Needs at least one stored line. When the last one goes, writing restarts at the front of the
// arena, which leaves the longest free stretch.
void Capture::dropOldest() {
    bytes_ -= index_[first_].length;
    first_ = (first_ + 1) % kMaxLines;
    if (--count_ == 0)
        write_ = 0;
}

// Lines lie in the arena in the order they came, wrapping to its start when
// one does not fit before its end; a slot is the line plus one byte, so an
// empty line still owns a place.
void Capture::add(core::CaptureDirection direction, std::string_view bytes, qint64 msecsSinceEpoch) {
    // No framed line is longer; the reader refuses a longer record.
    bytes = bytes.substr(0, core::kMaxCaptureRecordBytes);
    const std::size_t slot = bytes.size() + 1;
    if (count_ == kMaxLines)
        dropOldest();
    const auto oldest = [this] { return std::size_t(index_[first_].offset); };
    std::size_t pos = write_;
    if (pos + slot > kArenaBytes) {
        // The lines from here to the end are the oldest: they go first.
        while (count_ > 0 && oldest() >= write_)
            dropOldest();
        pos = 0;
    }
    while (count_ > 0 && oldest() >= pos && oldest() < pos + slot)
        dropOldest();
    std::memcpy(arena_.get() + pos, bytes.data(), bytes.size());
    const Entry e{.ms = msecsSinceEpoch,
                  .offset = static_cast<std::uint32_t>(pos),
                  .length = static_cast<std::uint16_t>(bytes.size()),
                  .direction = direction};
    index_[(first_ + count_) % kMaxLines] = e;
    ++count_;
    write_ = pos + slot;
    bytes_ += bytes.size();
    if (writingFile())
        appendRecord(e);
}

// Resetting the counters is enough, as old bytes are simply overwritten. Text already queued for a
// capture file is left alone.
void Capture::clear() {
    first_ = count_ = write_ = bytes_ = 0;
}

// Index 0 is the oldest line. i must be below count_; it is not checked.
CaptureLine Capture::at(std::size_t i) const {
    const Entry &e = index_[(first_ + i) % kMaxLines];
    return {.msecsSinceEpoch = e.ms, .direction = e.direction, .bytes = {arena_.get() + e.offset, e.length}};
}

core::CaptureHeader Capture::header() const {
    return {.tool = core::captureFieldValue(QCoreApplication::applicationVersion().toStdString()),
            .transport = core::captureFieldValue(transport_),
            .bmc = core::captureFieldValue(bmc_)};
}

bool Capture::save(const QString &path, QString *chinese, QString *english) const {
    QSaveFile out(path);
    const auto fail = [&](const QString &reason) {
        if (chinese)
            *chinese = QStringLiteral("捕获无法保存到 %1（%2）。").arg(path, reason);
        if (english)
            *english = QStringLiteral("The capture could not be saved to %1 (%2).").arg(path, reason);
        return false;
    };
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    QByteArray chunk = headerLine(header());
    for (std::size_t i = 0; i < count_; ++i) {
        appendRecordLine(chunk, at(i));
        if (chunk.size() >= (1 << 16)) {
            if (out.write(chunk) != chunk.size())
                return fail(out.errorString());
            chunk.clear();
        }
    }
    if (out.write(chunk) != chunk.size())
        return fail(out.errorString());
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

// A file still open is finished first, so its queued lines do not end up in the new one. The
// header is only queued here; a full disk therefore shows at the first flush, through fileFailed,
// and not in the return value.
bool Capture::startFile(const QString &path, QString *chinese, QString *english) {
    stopFile();
    file_.setFileName(path);
    // Unbuffered: a full disk shows at the write that meets it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = file_.errorString();
        if (chinese)
            *chinese = QStringLiteral("无法写入捕获文件 %1（%2）。").arg(path, reason);
        if (english)
            *english = QStringLiteral("The capture file %1 cannot be written (%2).").arg(path, reason);
        return false;
    }
    pending_ = headerLine(header());
    flushTimer_.start();
    return true;
}

void Capture::appendRecord(const Entry &e) {
    appendRecordLine(
        pending_,
        {.msecsSinceEpoch = e.ms, .direction = e.direction, .bytes = {arena_.get() + e.offset, e.length}});
    if (pending_.size() >= (1 << 16))
        flushFile();
}

// Anything short of a full write counts as failure and ends the continuous capture; there is no
// retry.
void Capture::flushFile() {
    if (!writingFile() || pending_.isEmpty())
        return;
    const qint64 n = file_.write(pending_);
    if (n != pending_.size()) {
        failFile(file_.errorString());
        return;
    }
    pending_.clear();
}

// Flushes while the file is still open. That flush may itself fail and close the file, hence the
// check before closing.
void Capture::stopFile() {
    flushFile();
    flushTimer_.stop();
    if (file_.isOpen())
        file_.close();
    pending_.clear();
}

// The caller reads the error text before this closes the file, since closing clears it. The signal
// comes last, when the state is already settled, so a listener may start a new file at once.
void Capture::failFile(const QString &reason) {
    const QString path = file_.fileName();
    flushTimer_.stop();
    pending_.clear();
    file_.close();
    emit fileFailed(
        QStringLiteral("捕获文件 %1 写入失败（%2），连续捕获已停止；已写入的内容保留。").arg(path, reason),
        QStringLiteral("Writing the capture file %1 failed (%2); continuous capture stopped, "
                       "what was written is kept.")
            .arg(path, reason));
}

} // namespace session
