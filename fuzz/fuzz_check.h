// A failed invariant is a crash to libFuzzer: print what broke, then abort.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Both macros below end here. The location goes first and the optional detail on a second line,
// skipped when empty. [[noreturn]] tells the compiler that code after a failed check is never
// reached.
[[noreturn]] inline void fail(const char *what, const char *file, int line, std::string_view detail = {}) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Printable form of arbitrary bytes for failure messages.
inline std::string quoted(std::string_view s) {
    // The result keeps its surrounding quotes even when s is empty, so an empty text stays visible
    // in a message.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Quotes and backslashes take this path too, so an escape can't be confused with input
            // text. A newline becomes \x0A: four characters and the NUL, within the eight bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace fuzz

// The do/while wrapper makes the macro one statement, so it can stand under an unbraced if and
// take a semicolon.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::fail(#cond, __FILE__, __LINE__);                                                         \
    } while (0)

// The detail expression is evaluated only on failure, so callers may build long strings in it
// without cost to passing runs. It may name a temporary, which lives until fail has printed it.
#define FUZZ_CHECK_MSG(cond, detail)                                                                         \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::fail(#cond, __FILE__, __LINE__, (detail));                                               \
    } while (0)
