/*
 * Decides which table row a reply identifier belongs to. The rows live in one constant array whose
 * order is part of the contract: callers walk it through routingTable, test each row with
 * routeMatches, and use completionCheckAfter to know after which index the running-information
 * check is due. Matching covers the identifier only; the condition stored in a row is left for the
 * caller to evaluate. Compile-time checks guard the row count, the position of the completion row
 * and the separation of exact and prefix keys, so a careless table edit stops the build.
 */
#include "core/routing.h"

#include <iterator>

namespace core {

namespace {

// The numbers at the line ends count from 1, while findRoute and completionCheckAfter count from
// 0, so the row marked 51 has index 50. Keys are compared character by character, so a lower-case
// "09a10001" matches no row. The bits 0 to 4 belong to the first five rows and have to stay
// distinct, or two replies would be taken for the same one. A new row also needs the count in the
// assertion below raised, and it must not go ahead of "09A10005" unless the completion index moves
// with it.
constexpr Route kRoutes[] = {
    {"09A10001", Match::Exact, RouteCondition::None, 0},                // 1
    {"09A10002", Match::Exact, RouteCondition::None, 1},                // 2
    {"09A10003", Match::Exact, RouteCondition::None, 2},                // 3
    {"09A10004", Match::Exact, RouteCondition::None, 3},                // 4
    {"09A10005", Match::Exact, RouteCondition::None, 4},                // 5
    {"09A10013", Match::Exact, RouteCondition::None, -1},               // 6
    {"09A1001F", Match::Exact, RouteCondition::None, -1},               // 7
    {"09A10021", Match::Exact, RouteCondition::None, -1},               // 8
    {"09A10023", Match::Exact, RouteCondition::None, -1},               // 9
    {"09A10025", Match::Exact, RouteCondition::None, -1},               // 10
    {"09A10027", Match::Exact, RouteCondition::None, -1},               // 11
    {"09A10029", Match::Exact, RouteCondition::None, -1},               // 12
    {"09A1002B", Match::Exact, RouteCondition::None, -1},               // 13
    {"09A1002D", Match::Exact, RouteCondition::None, -1},               // 14
    {"09A1002F", Match::Exact, RouteCondition::None, -1},               // 15
    {"09A10031", Match::Exact, RouteCondition::None, -1},               // 16
    {"09A10033", Match::Exact, RouteCondition::None, -1},               // 17
    {"09A10035", Match::Exact, RouteCondition::None, -1},               // 18
    {"09A10037", Match::Exact, RouteCondition::None, -1},               // 19
    {"09A10039", Match::Exact, RouteCondition::None, -1},               // 20
    {"09A1003B", Match::Exact, RouteCondition::None, -1},               // 21
    {"09A1003D", Match::Exact, RouteCondition::None, -1},               // 22
    {"09A1003F", Match::Exact, RouteCondition::None, -1},               // 23
    {"09A10041", Match::Exact, RouteCondition::None, -1},               // 24
    {"09A10043", Match::Exact, RouteCondition::None, -1},               // 25
    {"09A10045", Match::Exact, RouteCondition::None, -1},               // 26
    {"09A10101", Match::Exact, RouteCondition::None, -1},               // 27
    {"09A10103", Match::Exact, RouteCondition::None, -1},               // 28
    {"09A10105", Match::Exact, RouteCondition::None, -1},               // 29
    {"09A10107", Match::Exact, RouteCondition::None, -1},               // 30
    {"09A10119", Match::Exact, RouteCondition::None, -1},               // 31
    {"09A1011B", Match::Exact, RouteCondition::None, -1},               // 32
    {"09A1011D", Match::Exact, RouteCondition::None, -1},               // 33
    {"09A1011F", Match::Exact, RouteCondition::None, -1},               // 34
    {"09A10121", Match::Exact, RouteCondition::None, -1},               // 35
    {"09A10123", Match::Exact, RouteCondition::None, -1},               // 36
    {"09A1012D", Match::Exact, RouteCondition::None, -1},               // 37
    {"09A1012F", Match::Exact, RouteCondition::None, -1},               // 38
    {"09A10131", Match::Exact, RouteCondition::None, -1},               // 39
    {"09A10133", Match::Exact, RouteCondition::None, -1},               // 40
    {"09A10161", Match::Exact, RouteCondition::None, -1},               // 41
    {"09A10163", Match::Exact, RouteCondition::None, -1},               // 42
    {"09A10175", Match::Exact, RouteCondition::None, -1},               // 43
    {"09A10177", Match::Exact, RouteCondition::None, -1},               // 44
    {"09A10179", Match::Exact, RouteCondition::None, -1},               // 45
    {"09A1017B", Match::Exact, RouteCondition::None, -1},               // 46
    {"09A10181", Match::Exact, RouteCondition::None, -1},               // 47
    {"09A10183", Match::Exact, RouteCondition::None, -1},               // 48
    {"09A10191", Match::Exact, RouteCondition::None, -1},               // 49
    {"09A10193", Match::Exact, RouteCondition::None, -1},               // 50
    {"09A11", Match::Prefix, RouteCondition::CellFrame, -1},            // 51
    {"09A121", Match::Prefix, RouteCondition::None, -1},                // 52
    {"09A123", Match::Prefix, RouteCondition::None, -1},                // 53
    {"09A125", Match::Prefix, RouteCondition::None, -1},                // 54
    {"09A12D", Match::Prefix, RouteCondition::None, -1},                // 55
    {"09A12F", Match::Prefix, RouteCondition::None, -1},                // 56
    {"09A130", Match::Prefix, RouteCondition::FactoryWindowOpen, -1},   // 57
    {"09A1FA0F", Match::Exact, RouteCondition::None, -1},               // 58
    {"09A1FA11", Match::Exact, RouteCondition::None, -1},               // 59
    {"09A1FA13", Match::Exact, RouteCondition::None, -1},               // 60
    {"09A1FA15", Match::Exact, RouteCondition::None, -1},               // 61
    {"09A1FA17", Match::Exact, RouteCondition::None, -1},               // 62
    {"09A1FA19", Match::Exact, RouteCondition::None, -1},               // 63
    {"09A1FA1B", Match::Exact, RouteCondition::None, -1},               // 64
    {"09A1FA1D", Match::Exact, RouteCondition::None, -1},               // 65
    {"09A1FA1F", Match::Exact, RouteCondition::None, -1},               // 66
    {"09A1FA21", Match::Exact, RouteCondition::None, -1},               // 67
    {"09A1FA23", Match::Exact, RouteCondition::None, -1},               // 68
    {"09A1FA25", Match::Exact, RouteCondition::None, -1},               // 69
    {"09A1FA27", Match::Exact, RouteCondition::None, -1},               // 70
    {"09A1FA31", Match::Exact, RouteCondition::None, -1},               // 71
    {"09A1FA33", Match::Exact, RouteCondition::None, -1},               // 72
    {"09A1FA35", Match::Exact, RouteCondition::None, -1},               // 73
    {"09A1FA37", Match::Exact, RouteCondition::None, -1},               // 74
    {"09A1FA39", Match::Exact, RouteCondition::None, -1},               // 75
    {"09A20015", Match::Exact, RouteCondition::EnvWindowOpen, -1},      // 76
    {"09A20011", Match::Exact, RouteCondition::SwitchWindowOpen, -1},   // 77
    {"09A20017", Match::Exact, RouteCondition::PositionWindowOpen, -1}, // 78
};

// The running-information completion check follows the "09A10005" row.
constexpr std::size_t kCompletionCheckAfter = 4;

// An identifier equal to the head counts as a match too, and a shorter one does not: "09A11" and
// "09A1101" both start with "09A11", "09A1" does not.
constexpr bool startsWith(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

// Constexpr like its helper, so table rows can be tested at compile time as well as at run time.
// The row's condition plays no part in the result.
constexpr bool matches(const Route &r, std::string_view id) {
    return r.match == Match::Exact ? id == r.key : startsWith(id, r.key);
}

// An exact identifier must never also be claimed by a prefix row, or one reply
// would reach two decoders.
constexpr bool prefixRowsOverlapExactRows() {
    // Compares each prefix row with each exact row: a key "09A10" marked Prefix would claim
    // "09A10001" and make this return true. Pairs of prefix rows and pairs of equal exact keys are
    // not compared, so look at those by eye when adding a row. The nested loops cost nothing at
    // run time, since the call sits in a static_assert.
    for (const Route &p : kRoutes) {
        if (p.match != Match::Prefix) {
            continue;
        }
        for (const Route &e : kRoutes) {
            if (e.match == Match::Exact && startsWith(e.key, p.key)) {
                return true;
            }
        }
    }
    return false;
}

static_assert(std::size(kRoutes) == 78);
// Ties the index to the key it stands for: a row inserted ahead of "09A10005" would shift it to
// index 5, and the completion check would silently follow the wrong reply.
static_assert(kRoutes[kCompletionCheckAfter].key == "09A10005");
static_assert(!prefixRowsOverlapExactRows());

} // namespace

// The span views the static array, so it stays valid for the whole run and nobody has to free or
// copy it.
std::span<const Route> routingTable() {
    return kRoutes;
}

std::size_t completionCheckAfter() {
    return kCompletionCheckAfter;
}

// True means only that the identifier fits. A row with a condition other than None needs that
// condition tested as well before the reply is decoded.
bool routeMatches(const Route &r, std::string_view id) {
    return matches(r, id);
}

// Looks for the key as it is written in the table, not for the row that would accept an
// identifier: "09A11" gives 50, while "09A1101" gives -1 although that row matches it. Check for
// -1 before using the result as an index.
int findRoute(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
        if (kRoutes[i].key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace core
