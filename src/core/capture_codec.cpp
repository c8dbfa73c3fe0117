#include "core/capture_codec.h"

#include <charconv>

namespace core {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Lower-case digits are read too, although the writer here emits upper case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Header values are written with spaces set, because fields end at a space. A record's bytes come
// last on the line, so their spaces can stay readable.
void escapeInto(std::string &out, std::string_view bytes, bool spaces) {
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and would index kHex out of
        // bounds.
        const auto b = static_cast<unsigned char>(ch);
        // The escape character itself must be doubled, or a literal backslash followed by "n"
        // would read back as a line feed.
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b >= 0x7F || (spaces && b == ' ')) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += ch;
        }
    }
}

// The value of "name=" among the header's space-separated fields.
std::optional<std::string> field(std::string_view fields, std::string_view name) {
    // The first matching field wins. Testing for "=" right after the name keeps "tool" from
    // matching a longer name such as "toolbox=".
    while (!fields.empty()) {
        const std::size_t space = fields.find(' ');
        const std::string_view f = fields.substr(0, space);
        if (f.size() > name.size() && f.starts_with(name) && f[name.size()] == '=')
            return unescapeCaptureBytes(f.substr(name.size() + 1));
        if (space == std::string_view::npos)
            break;
        fields.remove_prefix(space + 1);
    }
    // A missing field is an empty string, not a failure; an empty optional from this function
    // means a broken escape.
    return std::string();
}

// The caller must have checked that at + n lies within the text. A character that is not a digit
// gives -1, which no valid reading can produce.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at the end.
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969: era 4, year of era 369, day of year 306, day of era
    // 135080. 4 * 146097 + 135080 is 719468, so the result is 0.
    return static_cast<long long>(era) * 146097 + doe - 719468;
}

} // namespace

std::string escapeCaptureBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    escapeInto(out, bytes, false);
    return out;
}

std::optional<std::string> unescapeCaptureBytes(std::string_view text) {
    std::string out;
    if (!unescapeCaptureBytesInto(text, out))
        return std::nullopt;
    return out;
}

bool unescapeCaptureBytesInto(std::string_view text, std::string &out) {
    // The buffer is emptied first and filled as decoding goes on, so after a false return it holds
    // only the part before the broken escape.
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain runs are copied whole: most lines hold no escape at all.
        const std::size_t slash = text.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, slash - i));
        // Step to the character after the backslash; a backslash that ends the text has none and
        // is refused.
        i = slash + 1;
        if (i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 'x': {
            // i stands on the "x" here, and both hex digits after it must exist before they are
            // read.
            if (i + 2 >= text.size())
                return false;
            const int hi = hexDigit(text[i + 1]);
            const int lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the shared increment below then moves past the last character
            // of the escape.
            i += 2;
            break;
        }
        default:
            return false;
        }
        ++i;
    }
    return true;
}

std::string formatCaptureHeader(const CaptureHeader &h) {
    std::string out = "# ";
    out += kCaptureTag;
    out += ' ';
    out += std::to_string(h.version);
    const auto add = [&out](std::string_view name, const std::string &value) {
        out += ' ';
        out += name;
        out += '=';
        escapeInto(out, value, true);
    };
    add("tool", captureFieldValue(h.tool));
    add("transport", captureFieldValue(h.transport));
    add("bmc", captureFieldValue(h.bmc));
    return out;
}

std::string captureFieldValue(std::string_view value) {
    if (value.size() <= kMaxCaptureFieldBytes)
        return std::string(value);
    std::size_t n = kMaxCaptureFieldBytes;
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
        --n;
    return std::string(value.substr(0, n));
}

std::optional<CaptureHeader> parseCaptureHeader(std::string_view line) {
    std::string prefix = "# ";
    prefix += kCaptureTag;
    prefix += ' ';
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    CaptureHeader h;
    const std::size_t space = line.find(' ');
    const std::string_view number = line.substr(0, space);
    const std::string_view magnitude =
        number.starts_with('-') || number.starts_with('+') ? number.substr(1) : number;
    if (magnitude.empty() || magnitude.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    h.versionText = std::string(number);
    const auto read = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), h.version);
    if (read.ec != std::errc() || number.starts_with('-') || h.version < 1)
        h.version = 0;
    const std::string_view fields =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const auto tool = field(fields, "tool");
    const auto transport = field(fields, "transport");
    const auto bmc = field(fields, "bmc");
    if (!tool || !transport || !bmc)
        return std::nullopt;
    // Longer than the writer writes: not a header of this format.
    if (tool->size() > kMaxCaptureFieldBytes || transport->size() > kMaxCaptureFieldBytes ||
        bmc->size() > kMaxCaptureFieldBytes)
        return std::nullopt;
    h.tool = *tool;
    h.transport = *transport;
    h.bmc = *bmc;
    return h;
}

std::string formatCaptureRecord(const CaptureRecord &r) {
    std::string out;
    appendCaptureRecord(out, r.time, r.direction, r.bytes);
    return out;
}

void appendCaptureRecord(std::string &out, std::string_view time, CaptureDirection direction,
                         std::string_view bytes) {
    out += time;
    out += ' ';
    out += static_cast<char>(direction);
    out += ' ';
    escapeInto(out, bytes, false);
}

std::string_view withoutLineEnd(std::string_view line) {
    // The pair is tested first, and at most one line end comes off: "a\r\r" keeps its first "\r",
    // and a lone "\n" stays.
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::optional<CaptureRecordView> splitCaptureRecord(std::string_view line) {
    const std::size_t space = line.find(' ');
    // The length test guards the two reads behind the space. "T > " has its space at 1 and a
    // length of 4, which is just enough: a record with no bytes is valid.
    if (space == 0 || space == std::string_view::npos || line.size() < space + 3 || line[space + 2] != ' ')
        return std::nullopt;
    const char d = line[space + 1];
    if (d != '>' && d != '<')
        return std::nullopt;
    // The parts are views into the line, so the line's storage must outlive them.
    return CaptureRecordView{line.substr(0, space), static_cast<CaptureDirection>(d), line.substr(space + 3)};
}

std::optional<CaptureRecord> parseCaptureRecord(std::string_view line) {
    const auto v = splitCaptureRecord(line);
    if (!v)
        return std::nullopt;
    CaptureRecord r;
    r.time = std::string(v->time);
    r.direction = v->direction;
    if (!unescapeCaptureBytesInto(v->escaped, r.bytes))
        return std::nullopt;
    return r;
}

std::optional<long long> parseCaptureTime(std::string_view t) {
    // yyyy-MM-ddTHH:mm:ss.zzz
    if (t.size() < 23 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.')
        return std::nullopt;
    const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
    const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2), ms = digits(t, 20, 3);
    // The lower bounds also catch the -1 that digits returns for a non-digit. Second 60 passes, as
    // a leap second, and counts as the first second of the next minute.
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 60 || ms < 0)
        return std::nullopt;
    long long offsetMin = 0;
    const std::string_view zone = t.substr(23);
    if (zone == "Z" || zone.empty()) {
    } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
        if (zone[0] != '+' && zone[0] != '-')
            return std::nullopt;
        const int oh = digits(zone, 1, 2);
        const int om = digits(zone, zone.size() - 2, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offsetMin = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00+02:00 is 10:00 UTC.
    // The day count is already 64-bit, which keeps the product from overflowing an int.
    const long long seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offsetMin * 60;
    return seconds * 1000 + ms;
}

} // namespace core
