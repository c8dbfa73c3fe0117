// Every pure codec and decoder of the core on arbitrary text. Inputs look like
// reply payloads: "a,b,c" gives the text a, b and c to the functions that take
// one, two or three words; the raw bytes also give numbers and selectors.
#include "fuzz_check.h"

#include "core/bic_calibration_codec.h"
#include "core/bic_codec.h"
#include "core/calibration.h"
#include "core/cell_decode.h"
#include "core/codecs.h"
#include "core/gbk.h"
#include "core/gbt_calibration.h"
#include "core/line.h"
#include "core/modules_decode.h"
#include "core/param_catalogue.h"
#include "core/param_codec.h"
#include "core/records_decode.h"
#include "core/routing.h"
#include "core/running_info_decode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::quoted;

// Checks the core's text and number conversions by properties that must hold for whatever bytes
// arrive. The entry point cuts the input at its commas, wraps the same bytes as Raw, and passes
// both to one function per group of codecs. The checks are of four sorts: the shape of a text, the
// range of a value, a round trip back to the start, and agreement between two functions that read
// the same input. Results cast to void are not compared; those calls only have to return. Nothing
// is kept between inputs, and the groups do not depend on each other's order.
bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// An empty text passes with width 0; a lower-case digit fails, since the encoders must write
// capitals.
bool isHexWord(std::string_view s, std::size_t width) {
    return s.size() == width && std::all_of(s.begin(), s.end(), isUpperHex);
}

// True for an empty text, so the caller tests for that itself.
bool isLowerOrUpperHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// The raw bytes as numbers, zero-filled past the end of the input.
struct Raw {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t byte(std::size_t i) const { return i < size ? data[i] : 0; }
    // Lowest byte first: the bytes 01 02 00 00 give 0x0201, which is 513. Each byte is widened
    // before the shift so that the top one does not land in a sign bit.
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte(at + i)) << (8 * i);
        return v;
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    // The first four bytes are the low half. Any bit pattern may come out, NaN and the infinities
    // included, so callers test for these where it matters.
    double f64(std::size_t at) const {
        const std::uint64_t bits = u32(at) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
        return std::bit_cast<double>(bits);
    }
    float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
};

// Gives one part more than there are commas, and so at least one: an empty text gives one empty
// part, and "a,,b" gives a, an empty part and b. The parts are views and live only as long as the
// text.
std::vector<std::string_view> splitCommas(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
}

// "NaN", "Inf", "-Inf" or an optional minus, digits, a point and exactly n decimals.
bool isFixedText(std::string_view s, int decimals) {
    if (s == "NaN" || s == "Inf" || s == "-Inf")
        return true;
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    const std::size_t point = s.find('.');
    // Without decimals there must be no point either: "12" passes, "12." does not.
    if (decimals == 0)
        return !s.empty() && point == std::string_view::npos &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    // For three decimals "1.250" has its point at 1, and 5 - 1 - 1 leaves 3. A text that starts
    // with the point is turned down.
    if (point == std::string_view::npos || point == 0 ||
        s.size() - point - 1 != static_cast<std::size_t>(decimals))
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Digits are required on both sides, which also rules out a second point.
    return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(point), digit) &&
           std::all_of(s.begin() + static_cast<std::ptrdiff_t>(point) + 1, s.end(), digit);
}

void checkFormatValue3(double v) {
    const std::string out = core::formatValue3(v);
    FUZZ_CHECK_MSG(isFixedText(out, 3), quoted(out));
    // NaN and the infinities have no number to read back, and from 1e13 on only the shape is
    // checked.
    if (!std::isfinite(v) || std::fabs(v) >= 1e13)
        return;
    double back = 0;
    const char *first = out.data() + (out.front() == '-' ? 1 : 0);
    std::from_chars(first, out.data() + out.size(), back);
    if (out.front() == '-')
        back = -back;
    // Three decimals, thirteen significant digits at most.
    const double tolerance = 0.0005 + std::fabs(v) * 1e-12;
    FUZZ_CHECK_MSG(std::fabs(back - v) <= tolerance, quoted(out));
}

void fuzzCodecs(std::string_view s, std::string_view a, const Raw &raw) {
    // The same 32 bits serve every width. With n = 300, or 0x12C, two digits keep 2C, which is 44,
    // and four digits keep 012C; with n = -1 every digit is F.
    const std::int32_t n = raw.i32(0);
    const std::string h2 = core::toHex2(n);
    const std::string h4 = core::toHex4(n);
    FUZZ_CHECK(isHexWord(h2, 2));
    FUZZ_CHECK(isHexWord(h4, 4));
    FUZZ_CHECK(core::hexToUnsigned(h2) == (static_cast<std::uint32_t>(n) & 0xFFu));
    FUZZ_CHECK(core::hexToUnsigned(h4) == (static_cast<std::uint32_t>(n) & 0xFFFFu));
    FUZZ_CHECK(core::readDecimalInt32(std::to_string(n)) == n);
    FUZZ_CHECK(core::hexToUnsigned(core::toHex8(std::to_string(n))) == static_cast<std::uint32_t>(n));

    for (std::string_view t : {s, a}) {
        // The hex word and the integer reader must agree on any text, also on one that is no
        // number, so both have to fall back to the same value.
        const std::string h8 = core::toHex8(t);
        FUZZ_CHECK_MSG(isHexWord(h8, 8), quoted(h8));
        FUZZ_CHECK(core::hexToUnsigned(h8) == static_cast<std::uint32_t>(core::readDecimalInt32(t)));

        const double d = core::readDecimalDouble(t);
        // The reader may overflow to infinity but must not give NaN, and the same goes for the
        // single made from the text.
        FUZZ_CHECK(!std::isnan(d));
        const std::string f8 = core::floatToHex8(t);
        FUZZ_CHECK_MSG(isHexWord(f8, 8), quoted(f8));
        const float f = core::hexToFloat(f8);
        FUZZ_CHECK(!std::isnan(f));
        // The nearest single: no other single lies closer to the reading.
        if (std::isfinite(d) && std::fabs(d) <= 3.4e38) {
            const double here = std::fabs(static_cast<double>(f) - d);
            // The singles directly above and below the result are measured against the reading in
            // double precision. An equal distance passes, so a tie may be rounded either way.
            const float up = std::nextafter(f, std::numeric_limits<float>::infinity());
            const float down = std::nextafter(f, -std::numeric_limits<float>::infinity());
            FUZZ_CHECK_MSG(here <= std::fabs(static_cast<double>(up) - d) &&
                               here <= std::fabs(static_cast<double>(down) - d),
                           quoted(t) + " -> " + f8);
        }

        const std::uint64_t u = core::hexToUnsigned(t);
        FUZZ_CHECK(u <= 0xFFFFFFFFu);
        // One to eight hex digits in either case are read as a number, and anything else gives 0.
        // "1f" is 31, while "1G", an empty text and nine digits are all 0.
        if (!t.empty() && t.size() <= 8 && isLowerOrUpperHex(t)) {
            std::uint64_t expect = 0;
            std::from_chars(t.data(), t.data() + t.size(), expect, 16);
            FUZZ_CHECK(u == expect);
            // Compared as bits, because a NaN pattern would never compare equal as a float.
            FUZZ_CHECK(std::bit_cast<std::uint32_t>(core::hexToFloat(t)) == static_cast<std::uint32_t>(u));
        } else {
            FUZZ_CHECK(u == 0);
        }

        const bool positive = core::isPositiveInteger(t);
        const bool unsignedInt = core::isUnsignedInteger(t);
        const bool signedInt = core::isSignedInteger(t);
        const bool decimal = core::isDecimalNumber(t);
        // The tests nest: positive implies unsigned, unsigned implies signed, and signed implies
        // decimal. Loosening one of them without the next breaks this chain.
        FUZZ_CHECK(!positive || unsignedInt);
        FUZZ_CHECK(!unsignedInt || signedInt);
        FUZZ_CHECK(!signedInt || decimal);
        // Nine characters stay below the 32-bit limit of 2147483647; ten digits could overflow, so
        // their sign is not checked.
        if (positive && t.size() <= 9)
            FUZZ_CHECK(core::readDecimalInt32(t) > 0);

        checkFormatValue3(d);
    }

    checkFormatValue3(raw.f64(0));
    checkFormatValue3(static_cast<double>(raw.f32(0)));
    checkFormatValue3(static_cast<double>(core::hexToFloat(a)));

    const double x = raw.f64(0);
    const double y = raw.f64(8);
    // These comparisons must fit together whatever tolerance they use: greater implies greater or
    // equal, equality works both ways round, and equal values are greater or equal in both
    // directions.
    FUZZ_CHECK(!core::realGt(x, y) || core::realGe(x, y));
    FUZZ_CHECK(core::realEq(x, y) == core::realEq(y, x));
    FUZZ_CHECK(!core::realEq(x, y) || (core::realGe(x, y) && core::realGe(y, x)));
}

// The masked line keeps its fields; fields 4 to 6 of a password line hold
// nothing of the password words any more.
void checkMask(std::string_view line) {
    const std::string masked = core::maskPasswordLine(line);
    const auto before = splitCommas(line);
    const auto after = splitCommas(masked);
    // The loop below uses one index for both lists, so masking must neither add nor remove a
    // comma.
    FUZZ_CHECK_MSG(before.size() == after.size(), quoted(line) + " -> " + quoted(masked));
    const auto untilLineEnd = [](std::string_view f) { return f.substr(0, f.find_first_of("\r\n")); };
    // The type may be the last field and carry the line end, so that is cut off before comparing:
    // "T,1,C" with CR LF is still a password line.
    const std::string_view type = before.size() >= 3 ? untilLineEnd(before[2]) : std::string_view();
    const bool password = type == "C" || type == "E" || type == "SC" || type == "SE";
    if (!password) {
        // Any other type must come back byte for byte, even when its fields look like password
        // words.
        FUZZ_CHECK_MSG(masked == line, quoted(line) + " -> " + quoted(masked));
        return;
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Indices 3 to 5 count from zero here. A word becomes eight stars or is empty, and
        // whatever stood from its first CR or LF onward must be kept.
        if (i >= 3 && i <= 5) {
            const std::string_view word = untilLineEnd(after[i]);
            FUZZ_CHECK_MSG(word.empty() || word == "********", quoted(line) + " -> " + quoted(masked));
            FUZZ_CHECK(after[i].substr(word.size()) == before[i].substr(untilLineEnd(before[i]).size()));
        } else {
            FUZZ_CHECK_MSG(after[i] == before[i], quoted(line) + " -> " + quoted(masked));
        }
    }
}

void fuzzLine(std::string_view s, std::string_view a, std::string_view b, std::string_view c,
              const Raw &raw) {
    const core::Fields f(s);
    const std::size_t commas = static_cast<std::size_t>(std::count(s.begin(), s.end(), ','));
    // Fields are numbered from 1 and there is always a tail of 21 extra ones. "T,1" has one comma
    // and so a size of 23, with T at 1, the digit at 2, and "0" from 3 on.
    FUZZ_CHECK(f.size() == commas + 1 + 21);
    FUZZ_CHECK(f[0] == "0");
    std::string joined;
    for (std::size_t k = 1; k <= commas + 1; ++k) {
        if (k > 1)
            joined += ',';
        joined += f[k];
    }
    FUZZ_CHECK(joined == s);
    // Runs a little past size() on purpose, as an index beyond the end must also read "0" and not
    // fail.
    for (std::size_t k = commas + 2; k <= f.size() + 3; ++k)
        FUZZ_CHECK(f[k] == "0");
    // Any 32-bit index is allowed. The 1 is added for an empty line, where the default "0" is
    // longer than the line itself.
    FUZZ_CHECK(f[static_cast<std::size_t>(raw.u32(0))].size() <= s.size() + 1);

    const std::string rewritten = core::remoteRewrite(s);
    FUZZ_CHECK(rewritten.size() == s.size() + 1);
    // The search starts at index 2, behind a leading "T,". In "T,12,6" it finds the comma at 4, so
    // S goes in at 5 and gives "T,12,S6"; without such a comma S goes to the front, as in "ST,12".
    const std::size_t comma = s.size() > 2 ? s.find(',', 2) : std::string_view::npos;
    const std::size_t at = comma == std::string_view::npos ? 0 : comma + 1;
    FUZZ_CHECK(rewritten[at] == 'S');
    FUZZ_CHECK(std::string_view(rewritten).substr(0, at) == s.substr(0, at));
    FUZZ_CHECK(std::string_view(rewritten).substr(at + 1) == s.substr(at));

    for (std::string_view password : {s, a}) {
        const std::string words = core::encodePassword(password);
        FUZZ_CHECK_MSG(words.size() == 27, quoted(words));
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Three words of eight digits, each closed by a comma, take 27 characters, with the
            // commas at 8, 17 and 26.
            if (i == 8 || i == 17 || i == 26)
                FUZZ_CHECK(words[i] == ',');
            else
                FUZZ_CHECK(isUpperHex(words[i]));
        }
        std::string hex = words;
        hex.erase(std::remove(hex.begin(), hex.end(), ','), hex.end());
        // The first byte holds the password's length, of which toHex2 keeps the low eight bits.
        FUZZ_CHECK(hex.substr(0, 2) == core::toHex2(static_cast<std::int32_t>(password.size())));
        for (std::size_t i = 0; i < 11; ++i) {
            const auto byte = core::hexToUnsigned(std::string_view(hex).substr(2 + 2 * i, 2));
            // Eleven characters follow the length. A short password is filled up with the
            // character 0, not with a zero byte, and a long one is cut: "ab" becomes
            // 02616230,30303030,30303030 and a last comma.
            const unsigned char expect = i < password.size() ? static_cast<unsigned char>(password[i]) : '0';
            FUZZ_CHECK(byte == expect);
        }
        // toHex8 keeps stray commas in b out of the second field, so the type stays third and the
        // three words are the ones to be masked.
        const std::string line = "T," + core::toHex8(b) + ",C," + words + "\r\n";
        FUZZ_CHECK_MSG(core::maskPasswordLine(line) ==
                           "T," + core::toHex8(b) + ",C,********,********,********,\r\n",
                       quoted(core::maskPasswordLine(line)));
    }
    checkMask(s);

    const std::string request = core::buildCanRequest(a, b, c, s.substr(0, 16));
    // The id goes through toHex8, while the other words are copied unchanged. buildLine below
    // differs in that it copies its id as well.
    FUZZ_CHECK(request == "T," + core::toHex8(a) + ",6," + std::string(b) + "," + std::string(c) + "," +
                              std::string(s.substr(0, 16)) + ",\r\n");
    const std::string built = core::buildLine(a, {b, c});
    FUZZ_CHECK(built == "T," + std::string(a) + "," + std::string(b) + "," + std::string(c) + ",\r\n");
}

void fuzzParams(std::string_view s, std::string_view a, std::string_view b, std::string_view c,
                const Raw &raw) {
    using core::ParamCodec;
    using core::ParamRule;
    // The loops run up to a named last enumerator, so a rule or codec added behind it is not
    // reached until the bound moves.
    for (int r = 0; r <= static_cast<int>(ParamRule::ItemSelected); ++r) {
        for (std::string_view t : {s, a}) {
            const auto v = core::acceptByRule(static_cast<ParamRule>(r), t);
            if (!v)
                continue;
            // An accepted text always gives a real number; the encoders below are only tried with
            // such values.
            FUZZ_CHECK(!std::isnan(*v));
            for (int k = 0; k <= static_cast<int>(ParamCodec::Raw); ++k) {
                const auto codec = static_cast<ParamCodec>(k);
                const auto hex = core::encodeNumber(codec, t, *v);
                if (!hex)
                    continue;
                // Two digits is the width for every codec other than U16 and Float.
                const std::size_t width = codec == ParamCodec::U16 ? 4 : codec == ParamCodec::Float ? 8 : 2;
                FUZZ_CHECK_MSG(isHexWord(*hex, width), quoted(t) + " -> " + *hex);
                // The fraction is dropped, not rounded: 12.7 as U16 is 000C. Since the word must
                // equal the whole number, a value too large for its width has to be refused and
                // not wrapped.
                if (codec == ParamCodec::U16 || codec == ParamCodec::U8)
                    FUZZ_CHECK(static_cast<double>(core::hexToUnsigned(*hex)) == std::trunc(*v));
            }
        }
    }

    core::WordSlot slot;
    slot.word = static_cast<unsigned char>(1 + (raw.byte(0) & 1));
    // Position and length each run from 0 to 9, so a slot may be empty or reach past the eight
    // characters of a word.
    slot.first = static_cast<unsigned char>(raw.byte(1) % 10);
    slot.length = static_cast<unsigned char>(raw.byte(2) % 10);
    const std::string_view sub = b.substr(0, 2);
    const core::Words w = core::requestWords(sub, slot, c);
    FUZZ_CHECK(w.d1.size() == 8 && w.d2.size() == 8);
    // The sub-index opens the first word. It is only checked when the slot lies in the second one,
    // since a slot in the first word may write over it.
    FUZZ_CHECK(std::string_view(w.d1).substr(0, sub.size()) == sub || slot.word == 1);
    const std::string chars = core::slotChars(slot, a, b);
    // A reply shorter than the slot gives fewer characters, never more.
    FUZZ_CHECK(chars.size() <= slot.length);

    // Every row reads any reply; a float shows its row's decimals, an item one of its row's items.
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        const auto r = core::readReply(e, a, b);
        if (!r)
            continue;
        const std::string text = core::formatReading(e, *r);
        if (e.codec == ParamCodec::Float && r->kind == core::ParamReading::Kind::Number)
            FUZZ_CHECK_MSG(isFixedText(text, e.decimals), quoted(text));
        // The text must come from the list that is shown, which is shownItems where a row has one
        // and items otherwise.
        if (r->kind == core::ParamReading::Kind::Item)
            FUZZ_CHECK(core::utf8Of(e.shownItems ? e.shownItems : e.items).find(text) != std::string::npos);
    }
    (void)core::isAcknowledged(a, sub);
    // A reply that repeats the sub-index followed by AA counts as acknowledged whatever comes
    // after, also when the sub-index is empty.
    FUZZ_CHECK(core::isAcknowledged(std::string(sub) + "AA" + std::string(c), sub));
}

void fuzzRunningInfo(std::string_view a, std::string_view b, const Raw &raw) {
    const int decimals = raw.byte(4) % 16;
    for (double v : {raw.f64(0), static_cast<double>(raw.f32(0)), core::readDecimalDouble(a)}) {
        const std::string out = core::formatFixed(v, decimals);
        FUZZ_CHECK_MSG(isFixedText(out, decimals), quoted(out));
        (void)core::formatCurrent(v);
        (void)core::formatPower(v);
        // A recording writes in A and W what the label shows with its prefix.
        for (const core::ScaledNumber &n : {core::scaleCurrent(v), core::scalePower(v)}) {
            // Called before the finite test, so that NaN and the infinities pass through it too,
            // even though there is nothing to compare for them.
            const std::string base = core::inBaseUnit(n);
            if (!std::isfinite(v))
                continue;
            // Undoes the prefix: a label of 1.5 with exponent 3 stands for 1500, and the recorded
            // text must say the same within a billionth.
            const double shown = std::strtod(n.number.c_str(), nullptr) * std::pow(10.0, n.exponent);
            const double written = std::strtod(base.c_str(), nullptr);
            FUZZ_CHECK_MSG(std::fabs(shown - written) <= 1e-9 * std::max(1.0, std::fabs(shown)),
                           quoted(n.number + " e" + std::to_string(n.exponent) + " -> " + base));
        }
    }
    // Only a leading pair of digits must stay within a signed byte. The call with the whole text
    // further down has no range to keep.
    const std::string sb = core::hexToSignedByteText(a.substr(0, 2));
    int sv = 0;
    std::from_chars(sb.data(), sb.data() + sb.size(), sv);
    FUZZ_CHECK(sv >= -128 && sv <= 127);
    (void)core::hexToSignedByteText(a);
    const std::size_t from = raw.byte(0) % 12;
    const std::size_t to = raw.byte(1) % 12;
    const std::string_view wc = core::wordChars(a, from, to);
    // Both ends are included, so 2 to 5 gives four characters at most. Reversed ends must give
    // none, and are tested first because the unsigned difference would wrap.
    FUZZ_CHECK(wc.size() <= (to >= from ? to - from + 1 : 0));

    // Any float a word carries is worded as the page words it.
    const core::AbilityReading ability = core::decodeAbility(a, b);
    (void)core::formatCurrent(ability.current);
    (void)core::abilityPowerText(ability);
    const core::PackReading pack = core::decodePack(a, b);
    (void)core::packVoltageText(pack.voltage);
    (void)core::formatCurrent(pack.current);
    (void)core::formatPower(pack.power);
    (void)core::liveVoltageText(pack.voltage);
    (void)core::liveCurrentText(pack.current);
    const core::StateOfChargeReading soc = core::decodeStateOfCharge(a, b);
    (void)core::stateOfChargeText(soc.stateOfCharge);
    (void)core::cellExtremeText(soc.highestCellVoltage);
    // The bar must stay on its scale for any reply, as the position is held between 0 and its
    // maximum.
    FUZZ_CHECK(soc.barPosition >= 0 && soc.barPosition <= core::kStateOfChargeBarMaximum);
    // The small addition absorbs binary rounding at the upper limit.
    FUZZ_CHECK(soc.stateOfCharge >= 0 && soc.stateOfCharge <= 102.3 + 1e-9);
    (void)core::supplyVoltageText(core::hexToUnsigned(a));
    (void)core::supplyVoltageText(raw.u32(0));
    (void)core::timeEstimateText(core::hexToUnsigned(b), raw.byte(2) & 1);
    (void)core::timeEstimateText(raw.u32(4), raw.byte(2) & 2);
    const core::AlarmsReading alarms = core::decodeAlarms(a, b);
    FUZZ_CHECK(alarms.bmcTemperature >= -128 && alarms.bmcTemperature <= 127);
    (void)core::timeEstimateText(alarms.timeEstimateWord, raw.byte(2) & 4);
}

void fuzzCells(std::string_view a, std::string_view b, const Raw &raw) {
    const int frame = core::cellFrameNumber(a);
    FUZZ_CHECK(frame >= 0 && frame <= 7);
    // A frame accepted for the planned number must also report that number. The reverse is not
    // required, so a matching number alone does not make a cell frame.
    const int planned = raw.byte(0);
    if (core::isCellFrameFor(a, planned))
        FUZZ_CHECK(core::cellFrameBic(a) == planned);
    (void)core::cellFrameBic(a);
    const core::BicSummary summary = core::parseBicSummary(a, b);
    FUZZ_CHECK(summary.cellCount >= 0 && summary.cellCount <= 255);
    FUZZ_CHECK(summary.sensorCount >= 0 && summary.sensorCount <= 255);
    // The masks start within 15 and 7 bits because a word may leave either one as it was, and the
    // range check below covers that one as well.
    core::ChannelMasks masks{static_cast<std::uint16_t>(raw.u32(0) & 0x7FFF),
                             static_cast<std::uint16_t>(raw.u32(2) & 0x7F)};
    const core::ChannelMasks renewed = core::applyMaskWord(masks, summary.maskWord);
    FUZZ_CHECK(renewed.voltage <= 0x7FFF && renewed.temperature <= 0x7F);
    // One word renews one mask at most; the other must keep its old value.
    FUZZ_CHECK(renewed.voltage == masks.voltage || renewed.temperature == masks.temperature);
    const auto volts = core::parseCellVoltages(a, b);
    for (int v : volts)
        FUZZ_CHECK(v >= 0 && v <= 0xFFFF);
    const auto temps = core::parseTemperatures(a, b);
    for (int t : temps)
        FUZZ_CHECK(t >= -128 && t <= 127);
    const int count = core::parseInstalledBicCount(a);
    FUZZ_CHECK(count >= 0 && count <= 255);
    for (int cell = 1; cell <= core::kCellsPerBic; ++cell) {
        const core::Balance state = core::balanceState(cell, summary.cellCount, summary.balance);
        const std::string text = core::balanceText(state);
        FUZZ_CHECK(text == "ON" || text == "OFF" || text == "*");
        // A frame holds four voltages, so cells share them in turn: cell 4 takes index 3 and cell
        // 5 takes index 0 again.
        const std::string volt =
            core::cellVoltageText(cell, summary.cellCount, renewed.voltage, volts[(cell - 1) % 4]);
        // Either a star or three decimals and the unit, such as "3.300V".
        FUZZ_CHECK_MSG(volt == "*" || (volt.back() == 'V' && isFixedText(volt.substr(0, volt.size() - 1), 3)),
                       quoted(volt));
    }
    for (int sensor = 1; sensor <= core::kSensorsPerBic; ++sensor)
        (void)core::temperatureText(sensor, summary.sensorCount, renewed.temperature,
                                    temps[(sensor - 1) % 4]);
}

void fuzzRecords(std::string_view s, std::string_view a, std::string_view b) {
    (void)core::replyIdOf(a);
    (void)core::replyIdOf(s);
    // The whole text has to match, so "0190" is no confirmation.
    FUZZ_CHECK(core::isClearConfirmation(a) == (a == "019"));
    (void)core::runTimeText(a);
    (void)core::energyText(a, b);
    (void)core::clearAcknowledged(a);
    (void)core::firmwareVersionText(a);
    (void)core::extremePositions(a, b);
    (void)core::extremeBics(a);
    (void)core::remainingEnergyText(a);
}

void fuzzModules(std::string_view a, std::string_view b, const Raw &raw) {
    // Replies that are no reading give nothing and are skipped. The temperature is signed and the
    // humidity is not, though both are 16 bits wide.
    if (const auto env = core::decodeEnvironment(a, b)) {
        FUZZ_CHECK(env->sensor >= 1 && env->sensor <= core::kSensorCount);
        FUZZ_CHECK(env->temperatureTenths >= -32768 && env->temperatureTenths <= 32767);
        FUZZ_CHECK(env->humidityTenths >= 0 && env->humidityTenths <= 0xFFFF);
        (void)core::tenthsText(env->temperatureTenths);
    }
    const int age = static_cast<int>(raw.u32(0) % 2000);
    const core::SensorAge older = core::ageSensor(age);
    // However old a sensor already is, ageing it stops at the maximum; ages from 0 to 1999 are
    // tried.
    FUZZ_CHECK(older.age <= core::kMaxSensorAge);
    (void)core::sensorAgeText(older, raw.byte(4) & 1);
    // The remainder is taken before 1 is added, so n runs from 1 to kSwitchCount.
    const int n = 1 + raw.byte(5) % core::kSwitchCount;
    FUZZ_CHECK(core::switchCommandWord(n, raw.byte(6) & 1).size() == 8);
    const bool onTime = core::isValidOnTime(a);
    if (onTime)
        FUZZ_CHECK(core::isPositiveInteger(a));
    const int row = core::switchAckRow(a);
    // Zero is a possible answer here, beside the switch numbers that start at 1.
    FUZZ_CHECK(row >= 0 && row <= core::kSwitchCount);
    (void)core::positionKind(a);
    const std::size_t width = raw.byte(7) % 16;
    // Padding fills up to the width and must not shorten a longer text.
    FUZZ_CHECK(core::padZeros(std::string(a), width).size() >= width);
    if (const auto p = core::decodePosition(a, b)) {
        // The decoder and positionKind must name the same kind, and Other never yields a position.
        FUZZ_CHECK(p->kind == core::positionKind(a) && p->kind != core::PositionKind::Other);
        // The bound is 100 and not 60, so a reply that carries 75 minutes still passes.
        FUZZ_CHECK(p->coordinate.minutes >= 0 && p->coordinate.minutes < 100);
        (void)core::fixValidityText(p->time.valid, raw.byte(4) & 2);
        (void)core::positionTimeText(p->time, raw.byte(4) & 4);
        (void)core::coordinateText(p->coordinate, raw.byte(4) & 8, raw.byte(4) & 16);
    }
}

void fuzzBic(std::string_view a, std::string_view b, const Raw &raw) {
    for (int k = 0; k <= static_cast<int>(core::BicField::TemperatureCount); ++k) {
        if (const auto hex = core::encodeBicField(static_cast<core::BicField>(k), a))
            FUZZ_CHECK(isHexWord(*hex, 2));
    }
    const auto target = core::bicTarget(raw.byte(0) & 1, a);
    if (target)
        FUZZ_CHECK(isHexWord(*target, 2));
    // A refused target is replaced by 00, so the request builders run for every input.
    const std::string t = target.value_or("00");
    for (int k = 0; k <= static_cast<int>(core::BicItem::VoltageMask); ++k) {
        const auto item = static_cast<core::BicItem>(k);
        const core::BicRequest read = core::bicReadRequest(item, t);
        FUZZ_CHECK(read.id == "09A024" + t && read.d1.size() == 8 && read.d2 == "FFFFFFFF");
        const core::BicRequest write = core::bicWriteRequest(item, t, core::byteArgument(a.substr(0, 2)));
        // Reading and writing share one id, so they can only differ in the data words.
        FUZZ_CHECK(write.id == read.id);
    }
    for (auto kind : {core::MaskKind::Voltage, core::MaskKind::Temperature}) {
        // Up to 19 flags, which is both shorter and longer than a mask, so missing and surplus
        // channels are tried.
        std::vector<bool> inUse;
        for (std::size_t i = 0; i < (raw.byte(1) % 20); ++i)
            inUse.push_back((raw.u32(2) >> (i % 32)) & 1u);
        const unsigned mask = core::buildChannelMask(kind, inUse);
        // Surplus flags must not set bits above the mask's width.
        FUZZ_CHECK(mask < (1u << core::maskBits(kind)));
        const std::string arg = core::maskArgument(kind, raw.u32(6));
        FUZZ_CHECK(isHexWord(arg, 8));
        const std::vector<bool> boxes = core::channelsAfterRead(kind, b);
        // The number of boxes depends on the kind alone, not on how long or sound the reply is.
        FUZZ_CHECK(boxes.size() == (kind == core::MaskKind::Voltage ? 15u : 8u));
        // A mask written is the mask read back.
        const std::vector<bool> back =
            core::channelsAfterRead(kind, core::maskArgument(kind, core::buildChannelMask(kind, inUse)));
        for (std::size_t i = 0; i < static_cast<std::size_t>(core::maskBits(kind)); ++i)
            FUZZ_CHECK(back[i] == (i < inUse.size() ? static_cast<bool>(inUse[i]) : true));
    }
    const core::BicReply reply = core::decodeBicReply(a, b);
    // A reply that belongs to no target must not carry leftovers of a value or of boxes.
    if (reply.target == core::BicReplyTarget::None)
        FUZZ_CHECK(reply.value == 0 && reply.statusBoxes.empty());
    (void)core::leadingByteReading(a, b);
    (void)core::leadingAck(a);
}

void fuzzCalibration(std::string_view a, std::string_view b, std::string_view c, const Raw &raw) {
    // Runs from -2 to 253, so the tables are asked below their start and beyond their end.
    const int index = static_cast<int>(raw.byte(0)) - 2;
    (void)core::calibrationStep(index);
    (void)core::sensorModelMillivolts(index);
    for (const auto factor : {core::dividerFactor(a, b, c), core::sensorFactor(a, index),
                              core::stepFactor(index, raw.byte(1) & 1)}) {
        // Any of the three may refuse its input, but a factor that is given has to be finite,
        // whatever the texts divide by.
        if (factor)
            FUZZ_CHECK(std::isfinite(*factor));
    }
    // The text of a factor reads back as the same single.
    const float f = raw.f32(2);
    if (std::isfinite(f)) {
        const std::string text = core::factorText(f);
        const core::Words w = core::factorRequest(core::kStepFactor, f);
        // Bits are compared and not values, so even the sign of a zero must survive the way
        // through text.
        FUZZ_CHECK_MSG(core::hexToUnsigned(w.d2) == std::bit_cast<std::uint32_t>(f), text + " -> " + w.d2);
        FUZZ_CHECK(w.d1 == "01FFFFFF");
    }
    const core::Words automatic = core::automaticZeroRequest();
    FUZZ_CHECK(automatic.d1 == "00FFFFFF");
    if (const auto manual = core::manualZeroRequest(a)) {
        // The layout is 01, four digits for the zero, then FF: 19999 is 4E1F and gives 014E1FFF.
        // The automatic request differs by its leading 00.
        FUZZ_CHECK(manual->d1.size() == 8 && manual->d1.substr(0, 2) == "01" && manual->d1.substr(6) == "FF");
        // The range check has the tool's tolerance: 19999.99999995 passes and 19999 is sent.
        const auto zero = core::hexToUnsigned(std::string_view(manual->d1).substr(2, 4));
        FUZZ_CHECK(zero >= 19999 && zero <= 40000);
    }
    {
        const core::ParamEntry &range = core::paramEntry("power_meter.voltage_range");
        // The reading is used without a test, so rangeReading must give one for any pair of words.
        FUZZ_CHECK(isFixedText(core::formatReading(range, *core::rangeReading(a, b)), 3));
        (void)core::zeroReading(a, b);
    }
    (void)core::isCalibrationAcknowledged(a);

    (void)core::dcPortCurrentTexts(a, b);
}

void fuzzBicCalibration(std::string_view a, std::string_view b, std::string_view c, const Raw &raw) {
    namespace bc = core::bical;
    (void)bc::integerValue(a);
    (void)bc::isPlausibleRef(bc::integerValue(a));
    (void)bc::copiedRef(a);
    // Both directions are tried. The value before the step must be plausible, so the result itself
    // may lie one beyond the limit.
    for (int step : {1, -1}) {
        const std::string stepped = bc::steppedRef(a, step);
        // One step away from a plausible value (the default when the typed one is not).
        FUZZ_CHECK_MSG(bc::isPlausibleRef(bc::integerValue(stepped) - step),
                       quoted(a) + " -> " + quoted(stepped));
    }
    const auto target = bc::target(a);
    if (target)
        FUZZ_CHECK(isHexWord(*target, 2));
    const std::string t = target.value_or("00");
    const auto max = static_cast<std::uint32_t>(raw.u32(0));
    // The limit may be any 32-bit number. With 0 no value fits, so nothing may be returned.
    if (const auto v = bc::positiveAtMost(b, max))
        FUZZ_CHECK(*v >= 1 && *v <= max);
    (void)bc::readRefRequest(t);
    // A refused text gives no request; one that is given must fill its first word with eight
    // characters.
    if (const auto save = bc::saveRefRequest(t, b))
        FUZZ_CHECK(save->d1.size() == 8);
    if (const auto cell = bc::calibrateCellRequest(t, b, c))
        FUZZ_CHECK(cell->d1.size() == 8);
    (void)bc::refReplyText(a);
    (void)bc::isCalibrationDone(a);
}

void fuzzMisc(std::string_view s, std::string_view a) {
    const std::string gb = core::utf8ToGb18030(s);
    // Plain ASCII must pass unchanged, an empty text included. The cast is needed because char may
    // be signed, and a byte such as 0x80 would then count as negative.
    if (std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        FUZZ_CHECK(gb == s);
    const int row = core::findRoute(a);
    const auto table = core::routingTable();
    if (row >= 0) {
        FUZZ_CHECK(static_cast<std::size_t>(row) < table.size());
        // A row that is found has exactly this key, also when the route matches by prefix; a
        // negative row means none.
        FUZZ_CHECK(table[static_cast<std::size_t>(row)].key == a);
    }
    for (const core::Route &r : table) {
        if (core::routeMatches(r, a) && r.match == core::Match::Exact)
            FUZZ_CHECK(r.key == a);
        if (core::routeMatches(r, a) && r.match == core::Match::Prefix)
            FUZZ_CHECK(a.substr(0, r.key.size()) == r.key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char *>(data), size);
    // The text and the numbers come from the same bytes: an input that starts with the character 1
    // also gives 49 as byte 0.
    const Raw raw{data, size};
    const auto parts = splitCommas(s);
    // The first part always exists, even for an empty input; the other two fall back to an empty
    // text.
    const std::string_view a = parts[0];
    const std::string_view b = parts.size() > 1 ? parts[1] : std::string_view();
    const std::string_view c = parts.size() > 2 ? parts[2] : std::string_view();

    fuzzCodecs(s, a, raw);
    fuzzLine(s, a, b, c, raw);
    fuzzParams(s, a, b, c, raw);
    fuzzRunningInfo(a, b, raw);
    fuzzCells(a, b, raw);
    fuzzRecords(s, a, b);
    fuzzModules(a, b, raw);
    fuzzBic(a, b, raw);
    fuzzCalibration(a, b, c, raw);
    fuzzBicCalibration(a, b, c, raw);
    fuzzMisc(s, a);
    return 0;
}
