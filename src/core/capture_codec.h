// The text form of a protocol capture: a header line, then one record per
// line sent or received, escaped so that any byte sequence survives a save
// and a load.
#pragma once

#include "core/framing.h"

#include <optional>
#include <string>
#include <string_view>

namespace core {

constexpr int kCaptureFormatVersion = 1;
constexpr std::string_view kCaptureTag = "bms-capture";

// The most bytes a record holds: a framed line with its end (what the tool
// sends is shorter). The bound is on the bytes, not on their escaped text,
// so the reader and the writer agree on what a sound record is.
constexpr std::size_t kMaxCaptureRecordBytes = kMaxPendingLine + 2;
// The most bytes of a header value (tool, transport, BMC number).
constexpr std::size_t kMaxCaptureFieldBytes = 256;
// The longest line of a capture: every byte escaped to four characters, plus
// the time and the direction. Only a bound for reading; a sound record is
// judged by its bytes.
constexpr std::size_t kMaxCaptureLineChars = 4 * kMaxCaptureRecordBytes + 64;

enum class CaptureDirection : char { Sent = '>', Received = '<' };

// Backslash, CR, LF and every byte outside printable ASCII become escapes
// ("\\", "\r", "\n", "\xHH"); the rest stays as it is.
std::string escapeCaptureBytes(std::string_view bytes);
// Nothing for a broken escape.
std::optional<std::string> unescapeCaptureBytes(std::string_view text);
// The same into out (its storage reused); false for a broken escape.
bool unescapeCaptureBytesInto(std::string_view text, std::string &out);

struct CaptureHeader {
    // 0 for a number no build reads (zero, negative, past an int): versionText says which.
    int version = kCaptureFormatVersion;
    std::string tool;          // the writing program's version
    std::string transport;     // "tcp", "serial", "replay", "none"
    std::string bmc;           // the BMC number as the box held it
    std::string versionText{}; // the number as written, when read
};

// "# bms-capture 1 tool=… transport=… bmc=…" (values escaped, spaces too).
// A value past kMaxCaptureFieldBytes is cut (see captureFieldValue).
std::string formatCaptureHeader(const CaptureHeader &h);
// A header value as it is written: at most kMaxCaptureFieldBytes, cut before
// a UTF-8 continuation byte.
std::string captureFieldValue(std::string_view value);
// Nothing when the line is not a capture header; any version number parses
// (the caller decides what to do with it).
std::optional<CaptureHeader> parseCaptureHeader(std::string_view line);

struct CaptureRecord {
    std::string time; // ISO 8601 with milliseconds, as written
    CaptureDirection direction = CaptureDirection::Received;
    std::string bytes; // the line as it went over the wire
};

// "<time> <direction> <escaped bytes>"; bytes past kMaxCaptureRecordBytes
// are the caller's to keep out.
std::string formatCaptureRecord(const CaptureRecord &r);
// The same record appended to out, for writers that reuse one buffer.
void appendCaptureRecord(std::string &out, std::string_view time, CaptureDirection direction,
                         std::string_view bytes);
std::optional<CaptureRecord> parseCaptureRecord(std::string_view line);

// A received line without the end its framer left on it: "\r\n" (serial)
// or one "\r" (TCP), so that it can go on the wire again with "\r\n".
std::string_view withoutLineEnd(std::string_view line);

// A record's three parts as they stand in the line, nothing copied or unescaped.
struct CaptureRecordView {
    std::string_view time;
    CaptureDirection direction = CaptureDirection::Received;
    std::string_view escaped;
};
std::optional<CaptureRecordView> splitCaptureRecord(std::string_view line);

// A record's time "yyyy-MM-ddTHH:mm:ss.zzz" with an optional "Z" or "+HH:MM"
// offset, as milliseconds since the epoch (no offset: read as UTC).
std::optional<long long> parseCaptureTime(std::string_view text);

} // namespace core
