// Every line sent and received, kept in a bounded ring with its wall-clock
// time and direction, saved as a capture file or written to one as it comes.
//
// Bound: the last kMaxLines lines, and at most kArenaBytes of their bytes
// (protocol lines are 20 to 60 bytes, so the line count is what binds). The
// ring is one byte arena and one index of 16 bytes a line, allocated once and
// left untouched until lines fill them: memory stays flat however long the
// session runs (full, 4 MiB of bytes and 1 MiB of index); the oldest lines
// make room for new ones.
#pragma once

#include "core/capture_codec.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace comm {
class Link;
}

namespace session {

struct CaptureLine {
    qint64 msecsSinceEpoch = 0;
    core::CaptureDirection direction = core::CaptureDirection::Received;
    std::string_view bytes; // valid until the next line is added
};

// The time field of a record: ISO 8601 in UTC with milliseconds.
std::string captureTime(qint64 msecsSinceEpoch);
void appendCaptureTime(std::string &out, qint64 msecsSinceEpoch);

class Capture : public QObject {
    Q_OBJECT
public:
    // 65,536 lines: an hour at 17 lines a second, a minute at 1,000.
    static constexpr std::size_t kMaxLines = std::size_t(1) << 16;
    // 65,536 lines of 63 bytes (protocol lines are shorter) fit.
    static constexpr std::size_t kArenaBytes = std::size_t(4) << 20;
    // Continuous writing reaches the file at least this often.
    static constexpr int kFlushMs = 500;

    explicit Capture(QObject *parent = nullptr);
    ~Capture() override;

    // Sent lines as they went on the wire (password words masked as the
    // monitor masks them), received lines as framed; the header follows the
    // link's transport and the BMC number the box reported.
    void follow(comm::Link &link);
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    void add(core::CaptureDirection direction, std::string_view bytes);
    void add(core::CaptureDirection direction, std::string_view bytes, qint64 msecsSinceEpoch);
    void clear();

    std::size_t size() const { return count_; }
    // The bytes the lines held now take (not counting the index).
    std::size_t byteCount() const { return bytes_; }
    // 0 is the oldest line kept.
    CaptureLine at(std::size_t i) const;

    core::CaptureHeader header() const;
    void setTransport(std::string transport) { transport_ = std::move(transport); }
    void setBmcNumber(const QString &bmc) { bmc_ = bmc.toStdString(); }

    // The header and every line kept, replacing path as a whole; false with
    // the reason in both languages.
    bool save(const QString &path, QString *chinese = nullptr, QString *english = nullptr) const;

    // Writes the header, then every line as it comes; false (and nothing
    // started) when the file cannot be made.
    bool startFile(const QString &path, QString *chinese = nullptr, QString *english = nullptr);
    void stopFile();
    bool writingFile() const { return file_.isOpen(); }
    // Writes what is pending now.
    void flushFile();

signals:
    // Continuous writing stopped by a write error; what was written stays.
    void fileFailed(const QString &chinese, const QString &english);

private:
    struct Entry {
        qint64 ms;
        std::uint32_t offset;
        std::uint16_t length; // at most core::kMaxCaptureRecordBytes
        core::CaptureDirection direction;
    };
    static_assert(core::kMaxCaptureRecordBytes <= 0xFFFF);
    void dropOldest();
    void appendRecord(const Entry &e);
    void failFile(const QString &reason);

    std::unique_ptr<char[]> arena_;
    std::unique_ptr<Entry[]> index_;
    std::size_t first_ = 0; // index_ position of the oldest line
    std::size_t count_ = 0;
    std::size_t write_ = 0; // arena position of the next line
    std::size_t bytes_ = 0;
    std::function<qint64()> clock_;
    std::string transport_ = "none";
    std::string bmc_;

    QFile file_;
    QByteArray pending_;
    QTimer flushTimer_;
};

} // namespace session
