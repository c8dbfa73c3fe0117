/*
 * Reads a CSV of pack values into a History, whether it is given directly or named by a JSON
 * description. Header cells are first normalised to a name and a unit, which decide the time
 * column, the BMC column and the series with their scales. Each data row then gives one time in
 * milliseconds since the epoch and the values appended at that time, converted to the axis units.
 * Errors found before the rows are read leave the caller's History as it was; after that point it
 * has been replaced. Rows that cannot be used are counted rather than ending the read.
 */
#include "plots/recording_reader.h"

#include "session/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <array>
#include <cmath>

namespace plots {

namespace {

// A header cell split into a plain name ("highest_cell_voltage") and its
// unit ("mV"): "Highest cell voltage (mV)", "highest_cell_voltage_mV" and
// "highest_cell_voltage[mV]" all read the same.
struct Header {
    QString name;
    QString unit;
};

// Suffixes that parseHeader may cut off a name after the last underscore. The match is
// case-sensitive. Units that unitScale does not convert still belong here: without "pct",
// "soc_pct" would keep its suffix and match no alias.
const QStringList &knownUnits() {
    static const QStringList units = {
        QStringLiteral("mV"), QStringLiteral("V"),    QStringLiteral("kA"),     QStringLiteral("A"),
        QStringLiteral("kW"), QStringLiteral("W"),    QStringLiteral("%"),      QStringLiteral("pct"),
        QStringLiteral("°C"), QStringLiteral("degC"), QStringLiteral("C"),      QStringLiteral("s"),
        QStringLiteral("ms"), QStringLiteral("℃"),    QStringLiteral("percent")};
    return units;
}

// Takes the unit from brackets if there are any, otherwise from a known suffix, and only then
// lowercases the name, because "mV" and "kA" are recognised by their case. An unknown suffix stays
// in the name, so "cell_voltage_max" survives whole.
Header parseHeader(QString cell) {
    cell = cell.trimmed();
    // A byte order mark is not whitespace, so trimmed() leaves it on the first cell of a file.
    if (cell.startsWith(QChar(0xFEFF)))
        cell.remove(0, 1);
    Header h;
    static const QRegularExpression bracketed(QStringLiteral(R"(^(.*?)\s*[\(\[]\s*([^\)\]]*)\s*[\)\]]\s*$)"));
    if (const auto m = bracketed.match(cell); m.hasMatch()) {
        cell = m.captured(1);
        h.unit = m.captured(2).trimmed();
    } else if (const qsizetype cut = cell.lastIndexOf(QLatin1Char('_')); cut > 0) {
        const QString tail = cell.mid(cut + 1);
        if (knownUnits().contains(tail)) {
            h.unit = tail;
            cell.truncate(cut);
        }
    }
    // Each run of other characters becomes one underscore; the CJK range is kept so that the
    // Chinese aliases can match. "Highest cell voltage" becomes "highest_cell_voltage".
    static const QRegularExpression nonWord(QStringLiteral(R"([^a-z0-9\x{4e00}-\x{9fff}]+)"));
    h.name = cell.toLower().replace(nonWord, QStringLiteral("_"));
    while (h.name.startsWith(QLatin1Char('_')))
        h.name.remove(0, 1);
    while (h.name.endsWith(QLatin1Char('_')))
        h.name.chop(1);
    return h;
}

// Series with fewer than six names leave null pointers at the end of the array, which seriesColumn
// has to skip.
struct Alias {
    Series series;
    std::array<const char16_t *, 6> names;
};

// The names a column of each series goes by (normalised as parseHeader does).
constexpr Alias kAliases[] = {
    {Series::PackVoltage, {u"pack_voltage", u"voltage", u"total_voltage", u"总电压"}},
    {Series::Current, {u"pack_current", u"current", u"电流", u"总电流"}},
    {Series::Power, {u"pack_power", u"power", u"功率"}},
    {Series::StateOfCharge, {u"soc", u"state_of_charge"}},
    {Series::HighestCell,
     {u"highest_cell_voltage", u"max_cell_voltage", u"cell_voltage_max", u"cell_max", u"最高单体电压"}},
    {Series::LowestCell,
     {u"lowest_cell_voltage", u"min_cell_voltage", u"cell_voltage_min", u"cell_min", u"最低单体电压"}},
    {Series::CellSpread, {u"cell_spread", u"cell_voltage_spread", u"spread", u"单体压差"}},
    {Series::HighestTemperature,
     {u"highest_temperature", u"highest_cell_temperature", u"max_temperature", u"temperature_max",
      u"temp_max", u"最高温度"}},
    {Series::LowestTemperature,
     {u"lowest_temperature", u"lowest_cell_temperature", u"min_temperature", u"temperature_min", u"temp_min",
      u"最低温度"}},
};

// The factor from a column's unit to the one its axis uses: volts for pack and cells, millivolts
// for the spread, amperes and watts. A missing or unlisted unit counts as already right and gives
// 1. A cell column in mV turns 3650 into 3.65, while a spread column in V turns 0.012 into 12.
double unitScale(Series s, const QString &unit) {
    switch (info(s).axis) {
    case Axis::PackVoltage:
    case Axis::CellVoltage:
        return unit == QStringLiteral("mV") ? 0.001 : 1.0;
    case Axis::CellSpread:
        return unit == QStringLiteral("V") ? 1000.0 : 1.0;
    case Axis::Current:
        return unit == QStringLiteral("kA") ? 1000.0 : 1.0;
    case Axis::Power:
        return unit == QStringLiteral("kW") ? 1000.0 : 1.0;
    case Axis::StateOfCharge:
    case Axis::Temperature:
        break;
    }
    return 1.0;
}

// The number a field starts with ("12.5", "12.5A", " -3"); empty for
// none.
std::optional<double> leadingNumber(const QString &field) {
    // Most fields are plain numbers.
    bool ok = false;
    if (const double v = QStringView(field).trimmed().toDouble(&ok); ok && std::isfinite(v))
        return v;
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))"));
    const auto m = number.match(field);
    if (!m.hasMatch())
        return std::nullopt;
    // The captured text can still overflow a double, as "1e999" does, so ok is checked again.
    const double v = m.captured(1).toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// "2026-12-21T09:00:01.250+01:00" (or "Z"), as the recorder writes it,
// without the general parser (a day's file has 86,400 of them); empty for
// any other form.
std::optional<double> parseIsoWithOffset(QStringView s) {
    // Reads exactly count ASCII digits from position at. It fails past the end of the text, so the
    // callers need no length check of their own.
    const auto digits = [&s](qsizetype at, qsizetype count, int &out) {
        if (at + count > s.size())
            return false;
        out = 0;
        for (qsizetype k = at; k < at + count; ++k) {
            const char16_t c = s[k].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    const auto is = [&s](qsizetype at, char16_t c) { return at < s.size() && s[at].unicode() == c; };
    int y, mo, d, h, mi, sec, ms = 0;
    if (!digits(0, 4, y) || !is(4, u'-') || !digits(5, 2, mo) || !is(7, u'-') || !digits(8, 2, d) ||
        !(is(10, u'T') || is(10, u' ')) || !digits(11, 2, h) || !is(13, u':') || !digits(14, 2, mi) ||
        !is(16, u':') || !digits(17, 2, sec))
        return std::nullopt;
    qsizetype at = 19;
    // A fraction must have exactly three digits; ".5" is left to the general parser.
    if (is(at, u'.')) {
        if (!digits(at + 1, 3, ms))
            return std::nullopt;
        at += 4;
    }
    int offset = 0;
    if (is(at, u'Z')) {
        ++at;
    } else if (is(at, u'+') || is(at, u'-')) {
        int oh, om;
        if (!digits(at + 1, 2, oh) || !is(at + 3, u':') || !digits(at + 4, 2, om))
            return std::nullopt;
        // The offset is kept in signed minutes and subtracted below to reach UTC:
        // 09:00:01.250+01:00 has offset 60 and becomes 08:00:01.250 UTC.
        offset = (is(at, u'-') ? -1 : 1) * (oh * 60 + om);
        at += 6;
    } else {
        return std::nullopt; // local time: the general parser knows the zone
    }
    const QDate date(y, mo, d);
    // Text left over after the zone rejects the field, so a longer form is not half read. The
    // ranges need a check because digits() would accept hour 99.
    if (at != s.size() || !date.isValid() || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    const qint64 days = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // days is 64-bit, which carries the whole sum in 64 bits.
    const qint64 seconds = days * 86400 + h * 3600 + mi * 60 + sec - offset * 60;
    return static_cast<double>(seconds * 1000 + ms);
}

// Tries the strict fast form first, then Qt's ISO parser, then two layouts with a space between
// date and time. Text without a zone is taken as local time, so the same file can land on other
// instants on a machine in another zone.
std::optional<double> parseTime(const QString &field) {
    if (const auto fast = parseIsoWithOffset(QStringView(field).trimmed()))
        return fast;
    const QString text = field.trimmed();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!t.isValid())
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    return static_cast<double>(t.toMSecsSinceEpoch());
}

} // namespace

// Looks the normalised name up in kAliases by exact match and pairs the series with the scale for
// the header's unit. "Pack voltage (mV)" gives PackVoltage with 0.001.
std::optional<ColumnMeaning> seriesColumn(const QString &cell) {
    const Header h = parseHeader(cell);
    for (const Alias &a : kAliases) {
        for (const char16_t *name : a.names) {
            if (name && h.name == QStringView(name))
                return ColumnMeaning{a.series, unitScale(a.series, h.unit)};
        }
    }
    return std::nullopt;
}

bool isTimeColumn(const QString &cell) {
    const QString name = parseHeader(cell).name;
    return name == QStringLiteral("time") || name == QStringLiteral("timestamp") ||
           name == QStringLiteral("iso_time") || name == QStringLiteral("时间") ||
           name == QStringLiteral("wall_time") || name == QStringLiteral("date_time") ||
           name == QStringLiteral("datetime");
}

bool isBmcColumn(const QString &cell) {
    const QString name = parseHeader(cell).name;
    return name == QStringLiteral("bmc") || name == QStringLiteral("bmc_number") ||
           name == QStringLiteral("bmc_no") || name == QStringLiteral("bmc编号");
}

bool isBicColumn(const QString &cell) {
    const QString name = parseHeader(cell).name;
    return name == QStringLiteral("bic") || name == QStringLiteral("bic_number");
}

// Splits one line into fields and returns at least one, even for an empty line. Lines without
// quotes take a plain split. Otherwise separators inside quotes belong to the field and a doubled
// quote stands for one: "a ""b"", c",d gives two fields, the first being a "b", c. A quote left
// open runs to the end of the line, since callers pass single lines.
QStringList splitCsvLine(const QString &line, QChar separator) {
    if (!line.contains(QLatin1Char('"'))) {
        QStringList out = line.split(separator);
        // A carriage return left from a Windows line ending would otherwise stick to the last
        // field and, in a header, to the last name.
        if (!out.isEmpty() && out.back().endsWith(QLatin1Char('\r')))
            out.back().chop(1);
        return out;
    }
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == separator) {
            out.push_back(field);
            field.clear();
        } else if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            field += c;
        }
    }
    out.push_back(field);
    return out;
}

namespace {

// A description is a few hundred bytes.
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;

// Declared ahead because readRecording calls it; the definition follows in a second unnamed
// namespace.
ReadResult readPackFile(const QString &path, History &into);

} // namespace

// A path ending in .json is read as a description that names the pack file; any other path is read
// as the CSV itself. The description is checked before the CSV is opened, so an error there leaves
// into untouched.
ReadResult readRecording(const QString &path, History &into) {
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return readPackFile(path, into);
    ReadResult r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = ReadError::CannotOpen;
        return r;
    }
    // The read is capped, so a large file with a .json name is not loaded whole; what lies beyond
    // the cap is not parsed.
    const auto d = session::parseRecordingDescription(file.read(kMaxDescriptionBytes));
    if (!d || d->pack.isEmpty() || d->version < 1) {
        r.error = ReadError::NotARecording;
        return r;
    }
    // A later format may mean other columns under the same names.
    if (d->version > session::Recorder::kFormatVersion) {
        r.error = ReadError::NewerFormat;
        return r;
    }
    // Only a name beside the description, never a path elsewhere.
    return readPackFile(QFileInfo(path).dir().filePath(QFileInfo(d->pack).fileName()), into);
}

namespace {

// Finds the header, assigns its columns, then appends the rows in file order without sorting them.
ReadResult readPackFile(const QString &path, History &into) {
    ReadResult r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = ReadError::CannotOpen;
        return r;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // Blank lines and "#" comments (the format line) come before the header.
    const auto ignorable = [](QString line) {
        // Without this a marked first line starting with "#" would be taken for the header.
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        return line.isEmpty() || line.startsWith(QLatin1Char('#'));
    };
    QString headerLine;
    // headerLine starts empty and so counts as ignorable, which makes the loop read the first
    // line. An empty file leaves it empty and ends in NoTimeColumn.
    while (!in.atEnd() && ignorable(headerLine))
        headerLine = in.readLine();
    // Some spreadsheets write semicolons.
    const QChar separator = headerLine.count(QLatin1Char(';')) > headerLine.count(QLatin1Char(','))
                                ? QLatin1Char(';')
                                : QLatin1Char(',');
    const QStringList headers = splitCsvLine(headerLine, separator);
    qsizetype timeColumn = -1;
    qsizetype bmcColumn = -1;
    struct Column {
        qsizetype at;
        ColumnMeaning meaning;
    };
    std::vector<Column> columns;
    std::array<bool, kSeriesCount> seen{};
    for (qsizetype i = 0; i < headers.size(); ++i) {
        // Cell voltages would read as the pack's voltage.
        if (isBicColumn(headers[i])) {
            r.error = ReadError::CellRows;
            return r;
        }
        // The first column of each meaning wins; a later duplicate is ignored, so a series does
        // not get two values from one row.
        if (timeColumn < 0 && isTimeColumn(headers[i])) {
            timeColumn = i;
        } else if (bmcColumn < 0 && isBmcColumn(headers[i])) {
            bmcColumn = i;
        } else if (const auto m = seriesColumn(headers[i]); m && !seen[index(m->series)]) {
            seen[index(m->series)] = true;
            columns.push_back({i, *m});
        }
    }
    if (timeColumn < 0) {
        r.error = ReadError::NoTimeColumn;
        return r;
    }
    if (columns.empty()) {
        r.error = ReadError::NoSeriesColumn;
        return r;
    }
    // Without a spread column the spread comes from the two extremes.
    const bool deriveSpread = !seen[index(Series::CellSpread)] && seen[index(Series::HighestCell)] &&
                              seen[index(Series::LowestCell)];

    // Replaced only once the header has been accepted, so a file with unusable columns does not
    // wipe what the caller held. A file that ends in NoRows does leave an empty History.
    into = History(std::max(History::kDefaultCapacity, kMaxRecordingRows));
    QString firstBmc;
    bool anyBmc = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (ignorable(line))
            continue;
        const QStringList fields = splitCsvLine(line, separator);
        // A row too short to reach the time column is treated like one with an unreadable time.
        const auto t = timeColumn < fields.size() ? parseTime(fields[timeColumn]) : std::nullopt;
        if (!t) {
            ++r.skipped;
            continue;
        }
        // Rows of one BMC only: a second pack's values would zigzag the lines.
        if (bmcColumn >= 0 && bmcColumn < fields.size()) {
            const QString bmc = fields[bmcColumn].trimmed();
            // The first row with a valid time sets the BMC to follow, even if it turns out to hold
            // no values. Numbers are compared as trimmed text, so "1" and "01" differ. A row too
            // short to have the cell is kept.
            if (!anyBmc) {
                firstBmc = bmc;
                anyBmc = true;
            } else if (bmc != firstBmc) {
                ++r.skipped;
                continue;
            }
        }
        bool any = false;
        std::optional<double> highest, lowest;
        for (const Column &c : columns) {
            // A short row or an empty cell leaves a gap in that series alone; the row's other
            // values still count.
            if (c.at >= fields.size())
                continue;
            const auto v = leadingNumber(fields[c.at]);
            if (!v)
                continue;
            const double value = *v * c.meaning.scale;
            into.append(c.meaning.series, *t, value);
            any = true;
            if (c.meaning.series == Series::HighestCell)
                highest = value;
            else if (c.meaning.series == Series::LowestCell)
                lowest = value;
        }
        // Both extremes must come from this row. They are in volts by now, so 3.652 and 3.640 give
        // 12 mV; rounding removes the floating-point remainder of the subtraction.
        if (deriveSpread && highest && lowest)
            into.append(Series::CellSpread, *t, std::round((*highest - *lowest) * 1000.0));
        // A row counts once however many values it gave. Blank and comment lines are in neither
        // count.
        if (any)
            ++r.rows;
        else
            ++r.skipped;
    }
    if (r.rows == 0)
        r.error = ReadError::NoRows;
    return r;
}

} // namespace

// Gives the message for a read error in Chinese or English, and an empty string for None.
QString readErrorText(ReadError e, bool chinese) {
    switch (e) {
    case ReadError::None:
        return {};
    case ReadError::CannotOpen:
        return chinese ? QStringLiteral("无法打开文件") : QStringLiteral("The file cannot be opened");
    case ReadError::NoTimeColumn:
        return chinese ? QStringLiteral("文件中没有时间列") : QStringLiteral("The file has no time column");
    case ReadError::NoSeriesColumn:
        return chinese ? QStringLiteral("文件中没有可绘制的数据列")
                       : QStringLiteral("The file has no column that can be plotted");
    case ReadError::NoRows:
        return chinese ? QStringLiteral("文件中没有数据行") : QStringLiteral("The file has no rows of data");
    case ReadError::NotARecording:
        return chinese ? QStringLiteral("该文件不是记录说明")
                       : QStringLiteral("The file does not describe a recording");
    case ReadError::NewerFormat:
        return chinese ? QStringLiteral("该记录由较新的版本写入，本版本无法读取")
                       : QStringLiteral(
                             "The recording was written by a newer version and cannot be read by this one");
    case ReadError::CellRows:
        return chinese ? QStringLiteral("该文件是单体或温度记录，请打开同名的 -pack.csv 文件")
                       : QStringLiteral(
                             "The file holds cell or sensor rows; open the -pack.csv file of the recording");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new error lacks its text.
    return {};
}

} // namespace plots
