// Assembly of received bytes into lines, one framer per transport.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// Longest pending line kept; the excess of a longer one is dropped.
constexpr std::size_t kMaxPendingLine = 4096;

struct FramerEvents {
    // A complete line, with the line end the transport delivers.
    std::function<void(std::string line)> line;
    // Called once per line whose length passed kMaxPendingLine.
    std::function<void()> overflow;
};

// Serial: a line ends at LF; CR is dropped anywhere; the line is handed on
// with "\r\n" appended (an empty line too).
class SerialFramer {
public:
    void feed(std::string_view bytes, const FramerEvents &ev);
    void feedByte(unsigned char c, const FramerEvents &ev);
    const std::string &pending() const { return buf_; }
    // Forgets a partial line: a new connection starts on a line boundary.
    void reset();

private:
    std::string buf_;
    bool overflowed_ = false;
};

// TCP: a line ends at CR LF; it is handed on with its CR, without its LF.
// A lone LF stays part of the line.
class TcpFramer {
public:
    void feed(std::string_view bytes, const FramerEvents &ev);
    const std::string &pending() const { return buf_; }
    // Forgets a partial line: a new connection starts on a line boundary.
    void reset();

private:
    std::string buf_;
    bool overflowed_ = false;
    bool lastDroppedWasCr_ = false;
};

} // namespace core
