/*
 * Converts UTF-8 text to GB18030 through iconv in one pass, handing back the input whenever a step
 * fails.
 */
#include "core/gbk.h"

#include <algorithm>
#include <iconv.h>

namespace core {

std::string utf8ToGb18030(std::string_view utf8) {
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(utf8);
    }
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(utf8);
    }
    // GB18030 needs at most four bytes per character, UTF-8 at least one.
    std::string in(utf8);
    std::string out(in.size() * 4, '\0');
    char *inPtr = in.data();
    std::size_t inLeft = in.size();
    char *outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // The second call, with null input, writes out what the converter may still hold; it must come
    // before the close.
    const bool ok = rc != static_cast<std::size_t>(-1) &&
                    iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) {
        return std::string(utf8);
    }
    // outLeft counts the unused bytes, so this cuts off the zero padding.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace core
