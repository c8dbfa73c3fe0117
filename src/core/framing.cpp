/*
 * Cuts received bytes into lines and hands each one to the line handler as soon as its end
 * arrives. Both framers keep the unfinished line and an overflow flag between calls, so a chunk
 * may end anywhere, even between CR and LF. They share deliver, which empties the buffer before
 * the handler runs.
 */
#include "core/framing.h"

#include <utility>

namespace core {

namespace {

void deliver(const FramerEvents &ev, std::string &buf, std::string_view ending) {
    // Take the buffer first so the framer is consistent when the handler runs.
    std::string line = std::move(buf);
    // A moved-from string has unspecified contents, so it is emptied explicitly before the next
    // line starts.
    buf.clear();
    line += ending;
    if (ev.line) {
        ev.line(std::move(line));
    }
}

void reportOverflow(const FramerEvents &ev) {
    if (ev.overflow) {
        ev.overflow();
    }
}

} // namespace

void SerialFramer::feedByte(unsigned char c, const FramerEvents &ev) {
    if (c == '\n') {
        // Cleared before the handler runs, so the next long line reports its own overflow.
        overflowed_ = false;
        deliver(ev, buf_, "\r\n");
        return;
    }
    if (c == '\r') {
        return;
    }
    // Byte 4096 still fits; byte 4097 raises the flag, and later bytes are dropped silently until
    // LF.
    if (buf_.size() < kMaxPendingLine) {
        buf_ += static_cast<char>(c);
        return;
    }
    if (!overflowed_) {
        overflowed_ = true;
        reportOverflow(ev);
    }
}

void SerialFramer::feed(std::string_view bytes, const FramerEvents &ev) {
    for (char c : bytes) {
        feedByte(static_cast<unsigned char>(c), ev);
    }
}

void SerialFramer::reset() {
    buf_.clear();
    overflowed_ = false;
}

void TcpFramer::reset() {
    buf_.clear();
    overflowed_ = false;
    lastDroppedWasCr_ = false;
}

void TcpFramer::feed(std::string_view bytes, const FramerEvents &ev) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // A CR LF split across chunks: the CR ended the previous chunk.
        const bool crBefore = overflowed_ ? lastDroppedWasCr_ : (!buf_.empty() && buf_.back() == '\r');
        if (crBefore && bytes[pos] == '\n') {
            ++pos;
            const bool truncated = overflowed_;
            overflowed_ = false;
            lastDroppedWasCr_ = false;
            // A kept line already holds its CR, while a truncated one lost it with the dropped
            // bytes and gets it back. With chunks "AB\r" and "\nC", the second call delivers
            // "AB\r" and then buffers "C".
            deliver(ev, buf_, truncated ? "\r" : "");
            continue;
        }

        const std::size_t crlf = bytes.find("\r\n", pos);
        // The piece of this line in the chunk, its CR included.
        const std::size_t pieceEnd = crlf == std::string_view::npos ? bytes.size() : crlf + 1;

        if (!overflowed_) {
            // This cannot wrap below zero, because neither append lets the buffer grow past the
            // limit.
            const std::size_t room = kMaxPendingLine - buf_.size();
            const std::size_t piece = pieceEnd - pos;
            if (piece <= room) {
                buf_.append(bytes.substr(pos, piece));
                if (crlf == std::string_view::npos) {
                    return;
                }
                pos = crlf + 2;
                deliver(ev, buf_, "");
                continue;
            }
            buf_.append(bytes.substr(pos, room));
            overflowed_ = true;
            reportOverflow(ev);
        }

        // Overflowed: the rest of this piece is dropped.
        if (crlf == std::string_view::npos) {
            lastDroppedWasCr_ = bytes.back() == '\r';
            return;
        }
        pos = crlf + 2;
        overflowed_ = false;
        lastDroppedWasCr_ = false;
        deliver(ev, buf_, "\r");
    }
}

} // namespace core
