/*
 * Builds, splits and rewrites the comma-separated lines exchanged with the BMC and the relay.
 * Outgoing lines end every field with a comma before the line end, and Fields splits received
 * lines at the same commas. The password helpers work as a pair: encodePassword produces three
 * words, and maskPasswordLine hides them in fields 4 to 6. Nothing here keeps state between calls.
 */
#include "core/line.h"

#include "core/codecs.h"

namespace core {

namespace {

// Pieces a received line gets in addition to its own.
constexpr std::size_t kFillerFields = 21;

const std::string &zeroField() {
    static const std::string zero = "0";
    return zero;
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

Fields::Fields(std::string_view line) {
    parts_.reserve(kFillerFields + 8);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        // Pieces are copied, so the object stays valid after the received line is gone.
        parts_.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    // The rest after the last comma (the line end, usually) is a piece of
    // its own; the fillers' trailing comma would leave an empty piece, which
    // is dropped, so it is never added.
    parts_.emplace_back(line.substr(start));
    // "T,1,\r\n" has three pieces of its own, so size() is 24 and fields 4 to 24 read "0".
    parts_.insert(parts_.end(), kFillerFields, zeroField());
}

const std::string &Fields::operator[](std::size_t k) const {
    // Testing for 0 first keeps k - 1 from wrapping round to a huge index.
    if (k == 0 || k > parts_.size()) {
        return zeroField();
    }
    return parts_[k - 1];
}

std::string buildLine(std::string_view bmcField, const std::vector<std::string_view> &fields) {
    std::string out = "T,";
    out += bmcField;
    out += ',';
    for (std::string_view f : fields) {
        out += f;
        out += ',';
    }
    out += "\r\n";
    return out;
}

std::string buildCanRequest(std::string_view bmcNumberText, std::string_view id, std::string_view d1,
                            std::string_view d2) {
    return buildLine(toHex8(bmcNumberText), {"6", id, d1, d2});
}

std::string remoteRewrite(std::string_view line) {
    // Starting at index 2 skips the comma after a one-letter first field: "T,01,6," becomes
    // "T,01,S6,". Without a later comma the "S" goes in front of the whole line.
    const std::size_t comma = line.size() > 2 ? line.find(',', 2) : std::string_view::npos;
    std::string out;
    out.reserve(line.size() + 1);
    if (comma == std::string_view::npos) {
        out += 'S';
        out += line;
        return out;
    }
    out += line.substr(0, comma + 1);
    out += 'S';
    out += line.substr(comma + 1);
    return out;
}

std::string encodePassword(std::string_view passwordBytes) {
    std::string padded(passwordBytes);
    // Seventeen padding characters keep positions 1 to 11 readable even for an empty password.
    padded += "00000000000000000";
    const auto byteAt = [&](std::size_t pos) {
        return toHex2(static_cast<std::int32_t>(static_cast<unsigned char>(padded[pos - 1])));
    };
    // The length byte takes the first place in word one, so the commas fall after bytes 3, 7 and
    // 11. "1234" gives "04313233,34303030,30303030,".
    std::string out = toHex2(static_cast<std::int32_t>(passwordBytes.size()));
    for (std::size_t pos = 1; pos <= 11; ++pos) {
        out += byteAt(pos);
        if (pos == 3 || pos == 7 || pos == 11) {
            out += ',';
        }
    }
    return out;
}

std::string maskPasswordLine(std::string_view line) {
    // Locate fields 3 to 6 by their commas.
    std::size_t begin[7] = {};
    std::size_t field = 1;
    for (std::size_t i = 0; i < line.size() && field < 7; ++i) {
        if (line[i] == ',') {
            ++field;
            if (field < 7) {
                begin[field] = i + 1;
            }
        }
    }
    if (field < 3) {
        return std::string(line);
    }
    const auto fieldEnd = [&](std::size_t from) {
        std::size_t i = from;
        while (i < line.size() && line[i] != ',' && !isLineEnd(line[i])) {
            ++i;
        }
        return i;
    };
    const std::string_view type = line.substr(begin[3], fieldEnd(begin[3]) - begin[3]);
    if (type != "C" && type != "E" && type != "SC" && type != "SE") {
        return std::string(line);
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t k = 4; k <= 6 && k <= field; ++k) {
        const std::size_t end = fieldEnd(begin[k]);
        // An empty word stays empty, since there is nothing to hide.
        if (end == begin[k]) {
            continue;
        }
        out += line.substr(copied, begin[k] - copied);
        out += "********";
        copied = end;
    }
    out += line.substr(copied);
    return out;
}

std::string replyIdOf(std::string_view requestId) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The cast keeps 32 bits, so FFFFFFFF wraps to 00010000. Digits are then filled in from the
    // right, which keeps leading zeros.
    auto value = static_cast<std::uint32_t>(hexToUnsigned(requestId) + 0x00010001u);
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xFu];
        value >>= 4;
    }
    return out;
}

} // namespace core
