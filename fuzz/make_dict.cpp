// Prints the libFuzzer dictionary of received lines: the frame and its
// separators, every message type, every routing key and every identifier and
// sub-code of the parameter catalogue, and the words replies are made of.
// Made from the tables, so a new row is in the next run's dictionary.
#include "fuzz_check.h"

#include "core/line.h"
#include "core/param_catalogue.h"
#include "core/routing.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace {

// The frame, the line ends and the message types both ways.
constexpr std::string_view kTokens[] = {
    "T,",
    ",",
    "T,05F5E100,",
    "T,00000000,",
    "T,FFFFFFFF,",
    "\r\n",
    "\n",
    "\r",
    ",1,",
    ",2,1,",
    ",5,",
    ",6,",
    ",7,",
    ",S2,",
    ",B,",
    ",C,",
    ",D,1,",
    ",D,0,",
    ",E,",
    ",F,1,",
    ",F,0,",
    // Acknowledgement, refusal and the words of empty, float and extreme values.
    "AA",
    "55",
    "FFFFFFFF",
    "00000000",
    "3F800000",
    "7FC00000",
    "7F800000",
    "FF800000",
    "80000000",
    "7FFFFFFF",
    "0000FFFF",
    "FFFF0000",
};

} // namespace

int main() {
    std::set<std::string> seen;
    const auto put = [&seen](std::string_view word) {
        if (word.empty() || !seen.insert(std::string(word)).second)
            return;
        std::printf("%s\n", fuzz::quoted(word).c_str());
    };
    for (std::string_view t : kTokens)
        put(t);
    for (const core::Route &r : core::routingTable())
        put(r.key);
    // The seven cell frames of the first boards, whole: a prefix alone
    // leaves the frame digit and the board to chance.
    for (int board = 1; board <= 2; ++board) {
        for (char frame = '1'; frame <= '7'; ++frame)
            put(std::string("09A11") + frame + "0" + static_cast<char>('0' + board));
    }
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        put(e.readId);
        put(e.saveId);
        put(e.subCode);
        if (e.readable())
            put(e.readReplyKey());
        if (e.savable())
            put(e.saveReplyKey());
    }
    return 0;
}
