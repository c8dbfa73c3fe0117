#include "session/capture_file.h"

#include <QFileInfo>
#include <QStringList>

namespace comm {

namespace {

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
qint64 daysFromCivil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64{era} * 146097 + doe - 719468;
}

// The line without its line end (a CR before the LF too: escaped records hold none).
std::string_view trimmed(const QByteArray &raw) {
    std::string_view s(raw.constData(), static_cast<std::size_t>(raw.size()));
    if (s.ends_with('\n'))
        s.remove_suffix(1);
    if (s.ends_with('\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<qint64> parseCaptureTime(std::string_view t) {
    // yyyy-MM-ddTHH:mm:ss.zzz
    if (t.size() < 23 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.')
        return std::nullopt;
    const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
    const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2), ms = digits(t, 20, 3);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 60 || ms < 0)
        return std::nullopt;
    qint64 offsetMin = 0;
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
    const qint64 seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offsetMin * 60;
    return seconds * 1000 + ms;
}

bool CaptureReader::open(const QString &path) {
    file_.close();
    error_.clear();
    damage_.clear();
    damaged_ = 0;
    lineNo_ = 0;
    notedUpTo_ = 0;
    const QFileInfo info(path);
    if (!info.exists()) {
        error_ = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    if (!info.isFile()) {
        error_ = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    if (info.size() > kMaxCaptureBytes) {
        error_ =
            QStringLiteral("%1: larger than %2 MiB, not a capture").arg(path).arg(kMaxCaptureBytes >> 20);
        return false;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("%1: %2").arg(path, file_.errorString());
        return false;
    }
    const QByteArray first = file_.readLine(kMaxCaptureLine);
    const auto header = core::parseCaptureHeader(trimmed(first));
    if (!header) {
        error_ = QStringLiteral("%1: not a capture (line 1 is no \"# %2\" header)")
                     .arg(path, QString::fromLatin1(core::kCaptureTag.data(),
                                                    static_cast<qsizetype>(core::kCaptureTag.size())));
        file_.close();
        return false;
    }
    if (header->version > core::kCaptureFormatVersion) {
        error_ = QStringLiteral("%1: written in capture format version %2; this version reads up to %3")
                     .arg(path)
                     .arg(header->version)
                     .arg(core::kCaptureFormatVersion);
        file_.close();
        return false;
    }
    header_ = *header;
    bodyStart_ = file_.pos();
    lineNo_ = 1;
    return true;
}

bool CaptureReader::rewind() {
    if (!file_.isOpen() || !file_.seek(bodyStart_))
        return false;
    lineNo_ = 1;
    return true;
}

void CaptureReader::noteDamage(qint64 line, const QString &reason) {
    if (line <= notedUpTo_)
        return;
    notedUpTo_ = line;
    ++damaged_;
    if (damage_.size() < static_cast<std::size_t>(kMaxDamageListed))
        damage_.push_back({line, reason});
}

std::optional<CaptureEntry> CaptureReader::next() {
    while (file_.isOpen() && !file_.atEnd()) {
        QByteArray raw = file_.readLine(kMaxCaptureLine);
        const qint64 line = ++lineNo_;
        if (raw.isEmpty() && !file_.atEnd()) {
            noteDamage(line, QStringLiteral("unreadable: %1").arg(file_.errorString()));
            return std::nullopt;
        }
        if (!raw.endsWith('\n') && !file_.atEnd()) {
            // The rest of an overlong line is skipped up to its end.
            while (!file_.atEnd() && !file_.readLine(kMaxCaptureLine).endsWith('\n')) {
            }
            noteDamage(line, QStringLiteral("longer than %1 characters").arg(kMaxCaptureLine));
            continue;
        }
        const std::string_view text = trimmed(raw);
        const auto record = core::parseCaptureRecord(text);
        if (!record) {
            noteDamage(line, text.empty() ? QStringLiteral("empty line")
                                          : QStringLiteral("not a record (time, direction, escaped line)"));
            continue;
        }
        const auto ms = parseCaptureTime(record->time);
        if (!ms) {
            noteDamage(line, QStringLiteral("bad time \"%1\"").arg(QString::fromStdString(record->time)));
            continue;
        }
        return CaptureEntry{*ms, record->direction, std::move(record->bytes), line};
    }
    return std::nullopt;
}

CaptureSummary scanCapture(const QString &path) {
    CaptureSummary s;
    CaptureReader r;
    if (!r.open(path)) {
        s.error = r.error();
        return s;
    }
    s.ok = true;
    s.header = r.header();
    while (const auto e = r.next())
        ++(e->direction == core::CaptureDirection::Sent ? s.sent : s.received);
    s.damage = r.damage();
    s.damagedCount = r.damagedCount();
    return s;
}

CaptureContents loadCapture(const QString &path) {
    CaptureContents c;
    CaptureReader r;
    if (!r.open(path)) {
        c.summary.error = r.error();
        return c;
    }
    c.summary.ok = true;
    c.summary.header = r.header();
    while (auto e = r.next()) {
        ++(e->direction == core::CaptureDirection::Sent ? c.summary.sent : c.summary.received);
        c.entries.push_back(std::move(*e));
    }
    c.summary.damage = r.damage();
    c.summary.damagedCount = r.damagedCount();
    return c;
}

QStringList damageReport(const std::vector<CaptureDamage> &damage, qint64 count) {
    QStringList out;
    for (const CaptureDamage &d : damage)
        out << QStringLiteral("line %1: %2").arg(d.line).arg(d.reason);
    if (count > static_cast<qint64>(damage.size()))
        out << QStringLiteral("%1 more damaged lines").arg(count - static_cast<qint64>(damage.size()));
    return out;
}

} // namespace comm
