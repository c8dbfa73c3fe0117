/*
 * Turns telemetry signals into rows of three CSV files and describes them in a JSON file beside
 * them. A recording starts by opening all outputs, pushing the headers through to the files and
 * writing the description; only then do the timer and the started() signal follow. Each alarms
 * sample then completes a pack row from the latest samples, and each cell frame adds up to four
 * cell or sensor rows. Rows collect in one buffer per file, which the timer, a full buffer or
 * stop() sends out through flush(). An open output is what "recording" means, so any failure
 * closes all outputs together, and code that has called flush() must check again before it touches
 * a buffer.
 */
#include "session/recorder.h"

#include "core/cell_decode.h"
#include "core/running_info_decode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

namespace session {

namespace {

// The latest of each running-information reply when a row is completed.
struct Latest {
    // Null until the telemetry holds such a sample, which gives empty fields in its columns.
    // Everything here is borrowed, so a Latest must not outlive the call that builds the row.
    const AbilitySample *charge;
    const AbilitySample *discharge;
    const PackSample *pack;
    const StateOfChargeSample *soc;
    const AlarmsSample &alarms;
    const std::optional<std::pair<std::string, std::string>> &locations;
};

// Keeps the null test in one place, so the column functions can read the value without checking
// it.
template <class S, class F> std::string of(const S *sample, F &&f) {
    return sample ? f(sample->value) : std::string();
}

// Used for the pack, charge ability and discharge ability currents, so a change of format here
// alters three columns at once.
std::string amperes(double a) {
    return core::inBaseUnit(core::scaleCurrent(a));
}

std::string watts(double w) {
    return core::inBaseUnit(core::scalePower(w));
}

// The value is a plain function pointer, so a column's lambda can capture nothing and must get all
// it needs through Latest. The order of the table is the column order of both the header and the
// rows, and packFieldKey() derives keys from the headers, so renaming a header changes its key
// too.
struct PackColumn {
    const char *header;
    std::string (*value)(const Latest &l);
};

// After the time, the seconds and the BMC number.
const PackColumn kPackColumns[] = {
    {"pack voltage (V)",
     [](const Latest &l) { return of(l.pack, [](auto &p) { return core::packVoltageNumber(p.voltage); }); }},
    {"current (A)", [](const Latest &l) { return of(l.pack, [](auto &p) { return amperes(p.current); }); }},
    {"power (W)", [](const Latest &l) { return of(l.pack, [](auto &p) { return watts(p.power); }); }},
    {"SOC (%)",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return core::stateOfChargeNumber(s.stateOfCharge); });
     }},
    {"highest cell voltage (V)",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return core::cellExtremeNumber(s.highestCellVoltage); });
     }},
    {"highest cell location",
     [](const Latest &l) { return l.locations ? l.locations->first : std::string(); }},
    {"lowest cell voltage (V)",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return core::cellExtremeNumber(s.lowestCellVoltage); });
     }},
    {"lowest cell location",
     [](const Latest &l) { return l.locations ? l.locations->second : std::string(); }},
    {"highest cell temperature (°C)",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return std::to_string(s.highestCellTemperature); });
     }},
    {"lowest cell temperature (°C)",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return std::to_string(s.lowestCellTemperature); });
     }},
    {"charge ability current (A)",
     [](const Latest &l) { return of(l.charge, [](auto &a) { return amperes(a.current); }); }},
    {"charge ability voltage (V)",
     [](const Latest &l) {
         return of(l.charge, [](auto &a) { return core::packVoltageNumber(a.voltage); });
     }},
    {"charge ability power (W)",
     [](const Latest &l) { return of(l.charge, [](auto &a) { return watts(a.power); }); }},
    {"discharge ability current (A)",
     [](const Latest &l) { return of(l.discharge, [](auto &a) { return amperes(a.current); }); }},
    {"discharge ability voltage (V)",
     [](const Latest &l) {
         return of(l.discharge, [](auto &a) { return core::packVoltageNumber(a.voltage); });
     }},
    {"discharge ability power (W)",
     [](const Latest &l) { return of(l.discharge, [](auto &a) { return watts(a.power); }); }},
    {"BMC temperature (°C)", [](const Latest &l) { return std::to_string(l.alarms.value.bmcTemperature); }},
    {"highest BIC board temperature (°C)",
     [](const Latest &l) { return std::to_string(l.alarms.value.highestBicTemperature); }},
    {"lowest BIC board temperature (°C)",
     [](const Latest &l) { return std::to_string(l.alarms.value.lowestBicTemperature); }},
    {"12 V supply (V)", [](const Latest &l) { return core::supplyVoltageNumber(l.alarms.value.supplyCode); }},
    {"main relay",
     [](const Latest &l) {
         return of(l.soc, [](auto &s) { return std::string(s.relayClosed ? "ON" : "OFF"); });
     }},
    {"fault byte (bit n = fault n)",
     [](const Latest &l) { return std::to_string(l.alarms.value.faultByte); }},
    {"warning byte (bit n = warning n)",
     [](const Latest &l) { return std::to_string(l.alarms.value.warningByte); }},
};

// Ends without a comma because each file's own part of the header begins with one.
const char kTimeHeader[] = "time (ISO 8601 local),seconds since start (s)";
// Indexed by Kind. The null entry is not read, as writeHeaders() starts its loop at Cells.
const char *const kHeaders[] = {
    nullptr, // the pack header is built from kPackColumns
    ",BIC,cell,voltage (V),balancing",
    ",BIC,sensor,temperature (°C)",
};
// Indexed by Kind, so the order must follow that enum.
const char *const kSuffixes[] = {"-pack.csv", "-cells.csv", "-temperatures.csv"};
constexpr char kDescriptionSuffix[] = "-recording.json";

// Inclusive: the table of channels has room for 256 BICs of 24 channels, 6144 entries.
constexpr int kMaxBic = 255;
constexpr int kChannelsPerBic = 24; // 16 cells, then 8 sensors

// A field in quotes when it holds a separator, a quote or a line end.
void appendField(QByteArray &row, const std::string &text) {
    // The separator comes first, so a row must already hold its time text before fields are added.
    row += ',';
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        row.append(text.data(), static_cast<qsizetype>(text.size()));
        return;
    }
    row += '"';
    for (char c : text) {
        // A quote inside a quoted field is doubled: the text a"b is written as "a""b".
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

void appendNumber(QByteArray &row, qint64 n) {
    // Room for the comma and the longest qint64, 20 characters with its sign, so to_chars cannot
    // run out of space and its error is not checked.
    char buf[24];
    buf[0] = ',';
    const auto res = std::to_chars(buf + 1, buf + sizeof buf, n);
    row.append(buf, res.ptr - buf);
}

QByteArray twoDigits(int n) {
    return QByteArray::number(n).rightJustified(2, '0');
}

QByteArray offsetText(const QDateTime &t) {
    const int offset = t.offsetFromUtc();
    // The sign is split off first so that hours and minutes are both taken from a positive number:
    // -12600 seconds gives 210 minutes, hence "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return QByteArray(offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QByteArray formatRecordingDescription(const RecordingDescription &d) {
    const QJsonObject files{{QStringLiteral("pack"), d.pack},
                            {QStringLiteral("cells"), d.cells},
                            {QStringLiteral("temperatures"), d.temperatures}};
    // QJsonObject keeps its keys sorted, so the order in the written text is not the order given
    // here.
    const QJsonObject o{{QStringLiteral("format"), d.format}, {QStringLiteral("version"), d.version},
                        {QStringLiteral("tool"), d.tool},     {QStringLiteral("bmcNumber"), d.bmcNumber},
                        {QStringLiteral("start"), d.start},   {QStringLiteral("files"), files}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The format name is the one field that decides. Other missing or mistyped fields come out as
// empty strings or version 0, and any version is accepted, so callers have to check what they rely
// on.
std::optional<RecordingDescription> parseRecordingDescription(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kRecordingFormatName))
        return std::nullopt;
    const QJsonObject files = o.value(QStringLiteral("files")).toObject();
    RecordingDescription d;
    d.format = o.value(QStringLiteral("format")).toString();
    d.version = o.value(QStringLiteral("version")).toInt();
    d.tool = o.value(QStringLiteral("tool")).toString();
    d.bmcNumber = o.value(QStringLiteral("bmcNumber")).toString();
    d.start = o.value(QStringLiteral("start")).toString();
    d.pack = files.value(QStringLiteral("pack")).toString();
    d.cells = files.value(QStringLiteral("cells")).toString();
    d.temperatures = files.value(QStringLiteral("temperatures")).toString();
    return d;
}

// The steps depend on their order. The percent sign must become a word before the other characters
// collapse, or "SOC (%)" would end as "soc". "fault byte (bit n = fault n)" loses its bracket
// while the brackets can still be matched, then becomes "fault_byte_" and, trimmed, "fault_byte".
QString packFieldKey(const char *header) {
    QString h = QString::fromUtf8(header).toLower();
    h.replace(QStringLiteral("(%)"), QStringLiteral("percent")).replace(QStringLiteral("°"), QString());
    // "(bit n = fault n)" explains the byte; the key needs no unit.
    h.remove(QRegularExpression(QStringLiteral("\\(bit [^)]*\\)")));
    h.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    while (h.endsWith(u'_'))
        h.chop(1);
    while (h.startsWith(u'_'))
        h.remove(0, 1);
    return h;
}

std::vector<PackField> packFields(const Telemetry &telemetry, const AlarmsSample &s,
                                  const std::optional<std::pair<std::string, std::string>> &locations) {
    // Makes an empty optional a null pointer, which of() then writes as an empty field.
    const auto ptr = [](const auto &o) { return o ? &*o : nullptr; };
    const Latest latest{ptr(telemetry.chargeAbility()),
                        ptr(telemetry.dischargeAbility()),
                        ptr(telemetry.pack()),
                        ptr(telemetry.stateOfCharge()),
                        s,
                        locations};
    std::vector<PackField> fields;
    fields.reserve(std::size(kPackColumns));
    // Walks the same table as packRow(), so names and values match the file's columns after the
    // BMC number.
    for (const PackColumn &c : kPackColumns)
        fields.push_back({c.header, c.value(latest)});
    return fields;
}

Recorder::Recorder(const Telemetry &telemetry, QObject *parent) : QObject(parent), telemetry_(telemetry) {
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &Recorder::flush);
    // The alarms sample completes a row; the other samples are read from the telemetry at that
    // moment and may be older than it.
    connect(&telemetry, &Telemetry::alarmsChanged, this, [this](const AlarmsSample &s) {
        if (recording())
            packRow(s);
    });
    connect(&telemetry, &Telemetry::cellFrameArrived, this, [this](const CellFrameSample &s) {
        if (recording())
            cellRows(s);
    });
    // Kept while not recording too: a record is read on demand and may come
    // long before the recording starts.
    connect(&telemetry, &Telemetry::recordArrived, this, [this](const RecordSample &s) {
        // The first text is used as the highest cell's location and the second as the lowest's. A
        // reply with fewer than two leaves the earlier pair in place.
        if (s.value.reply == "09A10043" && s.value.texts.size() >= 2)
            locations_ = std::make_pair(s.value.texts[0], s.value.texts[1]);
    });
}

Recorder::~Recorder() {
    // Rows buffered since the last timer tick are written out before the files close.
    stop();
}

QString Recorder::baseName(const QDateTime &start) {
    return QStringLiteral("bms-") + start.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool Recorder::open(Kind kind, const QString &path, bool exclusive, QString *error) {
    auto &out = out_[kind];
    out = std::make_unique<Output>();
    // A row is added before the size is checked, so the buffer passes the limit a little; the
    // extra room spares a reallocation then.
    out->buffer.reserve(kMaxBuffered + 4096);
    out->file.setFileName(path);
    // Unbuffered: rows go out by write(2) on the handle, no second buffer.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (exclusive ? QIODevice::NewOnly : QIODevice::Truncate);
    if (out->file.open(mode))
        return true;
    *error = out->file.errorString();
    // recording() looks at the first output, so one that did not open must not stay behind.
    out.reset();
    return false;
}

bool Recorder::start(const QString &folder) {
    // A running recording goes on untouched and the folder given is ignored.
    if (recording())
        return true;
    // Taken once, so the file names, the start in the description and the zero of the seconds
    // column all come from the same moment.
    const SampleTime at = telemetry_.now();
    if (!QDir().mkpath(folder)) {
        fail(RecorderFailure::Reason::CannotCreate, folder, QStringLiteral("no folder can be made there"));
        return false;
    }
    const QDir dir(folder);
    const QString base = baseName(at.wall);
    // Tries the plain name, then "-2" up to "-999". One existing file out of the four rules a name
    // out, so the files of a recording always share one name.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        std::array<QString, KindCount> csv;
        bool taken = QFileInfo::exists(dir.filePath(name + QLatin1String(kDescriptionSuffix)));
        for (int k = 0; k < KindCount; ++k) {
            csv[k] = dir.filePath(name + QLatin1String(kSuffixes[k]));
            taken = taken || QFileInfo::exists(csv[k]);
        }
        if (taken)
            continue;
        // NewOnly: a file made by someone else in between is never overwritten.
        QString error;
        int opened = 0;
        // After the loop, opened is both the number of files made and the index of the one that
        // failed: if the cells file fails it is 1, and the pack file is the one to undo.
        while (opened < KindCount && open(Kind(opened), csv[opened], true, &error))
            ++opened;
        if (opened < KindCount) {
            for (int k = 0; k < opened; ++k) {
                out_[k]->file.remove();
                out_[k].reset();
            }
            // If the file exists now, someone took the name after the check above, so the next
            // name is tried. Otherwise the folder itself refuses, and another name would not help.
            if (QFileInfo::exists(csv[opened]))
                continue;
            fail(RecorderFailure::Reason::CannotCreate, csv[opened], error);
            return false;
        }
        // Must be set before begin(), whose flush() and writeDescription() read the paths.
        paths_ = {csv[Pack], csv[Cells], csv[Temperatures],
                  dir.filePath(name + QLatin1String(kDescriptionSuffix))};
        madeFiles_ = true;
        return begin(at);
    }
    fail(RecorderFailure::Reason::CannotCreate, dir.filePath(base), QStringLiteral("every name is taken"));
    return false;
}

bool Recorder::startFiles(const RecordingPaths &paths) {
    if (recording())
        return true;
    paths_ = paths;
    // Files given by the caller may be devices or belong to someone else, so a failed description
    // must not delete them.
    madeFiles_ = false;
    const std::array<QString, KindCount> csv{paths.pack, paths.cells, paths.temperatures};
    for (int k = 0; k < KindCount; ++k) {
        QString reason;
        if (!open(Kind(k), csv[k], false, &reason)) {
            // Closes those already opened, which have been emptied by then.
            for (auto &out : out_)
                out.reset();
            fail(RecorderFailure::Reason::CannotCreate, csv[k], reason);
            return false;
        }
    }
    return begin(telemetry_.now());
}

bool Recorder::begin(const SampleTime &at) {
    startSteady_ = at.steady;
    rows_ = {};
    // The lowest value marks a channel that has had no row yet in this recording.
    channelSecond_.assign(std::size_t{kMaxBic + 1} * kChannelsPerBic, std::numeric_limits<qint64>::min());
    // The cached text holds seconds counted from the previous start, so it must not be reused even
    // for the same millisecond.
    cachedMs_ = cachedSecond_ = -1;
    cachedTime_.clear();
    writeHeaders();
    // The headers go out at once: a target that takes nothing fails here.
    flush();
    // flush() returns nothing; a failure shows in that it has closed the outputs, and failed() has
    // been emitted by then.
    if (!recording() || !writeDescription(at))
        return false;
    flushTimer_.start();
    // Set only once headers and description are written. A failure before this point emits
    // failed() alone, a later one stopped() as well.
    announced_ = true;
    emit started();
    return true;
}

bool Recorder::writeDescription(const SampleTime &at) {
    if (paths_.description.isEmpty())
        return true;
    const QString start = at.wall.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
                          QString::fromLatin1(offsetText(at.wall));
    const RecordingDescription d{.format = QString::fromLatin1(kRecordingFormatName),
                                 .version = kFormatVersion,
                                 .tool = QCoreApplication::applicationVersion(),
                                 .bmcNumber = QString::fromStdString(bmcNumber()),
                                 .start = start,
                                 .pack = QFileInfo(paths_.pack).fileName(),
                                 .cells = QFileInfo(paths_.cells).fileName(),
                                 .temperatures = QFileInfo(paths_.temperatures).fileName()};
    const QByteArray bytes = formatRecordingDescription(d);
    // QSaveFile writes to a temporary file and renames it on commit(), so the path never holds
    // half a description.
    QSaveFile file(paths_.description);
    // Unbuffered: a short write shows here, not in a flush that commit() would not notice.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
        file.commit())
        return true;
    const QString reason = file.errorString();
    file.cancelWriting();
    // A recording without its description is not started; the files it made hold only headers.
    if (madeFiles_) {
        // Has to come before fail(), which closes and drops the outputs.
        for (auto &out : out_)
            out->file.remove();
    }
    fail(RecorderFailure::Reason::CannotCreate, paths_.description, reason);
    return false;
}

void Recorder::writeHeaders() {
    // The mark must be the first bytes of each file, ahead of the header text.
    const QByteArray bom = byteOrderMark_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    QByteArray pack = bom + kTimeHeader + ",BMC number";
    for (const PackColumn &c : kPackColumns)
        pack += QByteArray(",") + c.header;
    out_[Pack]->buffer += pack + "\n";
    for (int k = Cells; k < KindCount; ++k)
        out_[k]->buffer += bom + kTimeHeader + kHeaders[k] + "\n";
}

const std::string &Recorder::bmcNumber() {
    // The source is asked for every row, so a new number appears from the next row on. The
    // conversion to std::string is repeated only when the text has changed. A source, once set,
    // wins over the fixed text.
    const QString now = bmcSource_ ? bmcSource_() : bmcNumber_;
    if (now != bmcCached_) {
        bmcCached_ = now;
        bmcCachedStd_ = now.toStdString();
    }
    return bmcCachedStd_;
}

qint64 Recorder::sinceStartMs(const SampleTime &at) const {
    // Uses the steady clock, so setting the wall clock does not disturb it. A sample stamped
    // before the start gives a negative result.
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.steady - startSteady_).count();
}

const QByteArray &Recorder::timeText(const SampleTime &at) {
    // The date and time in the clock's own zone are at hand; the offset (and
    // anything that converts to UTC) asks the time-zone database, so only
    // once a second.
    const QDate date = at.wall.date();
    const QTime time = at.wall.time();
    // Local time as one number, used only to compare with the cache.
    const qint64 ms = date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
    const qint64 since = sinceStartMs(at);
    // Both clocks must match: after the wall clock is set back, the same wall millisecond can
    // return with a different number of seconds since the start.
    if (ms == cachedMs_ && since == cachedSince_)
        return cachedTime_;
    const qint64 second = ms / 1000;
    if (second != cachedSecond_) {
        cachedSecond_ = second;
        cachedSecondText_ =
            (date.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + time.toString(QStringLiteral("HH:mm:ss")))
                .toLatin1();
        cachedOffset_ = offsetText(at.wall);
    }
    cachedMs_ = ms;
    cachedSince_ = since;
    // Division truncates towards zero, so -1250 ms splits into -1 and -250 and is written
    // "-1.250". For -250 ms the whole part is 0 and has no sign, so the minus is added by hand to
    // give "-0.250".
    const qint64 whole = since / 1000;
    const qint64 part = since % 1000;
    cachedTime_ = cachedSecondText_ + "." + QByteArray::number(time.msec()).rightJustified(3, '0') +
                  cachedOffset_ + ",";
    if (since < 0 && whole == 0)
        cachedTime_ += '-';
    cachedTime_ +=
        QByteArray::number(whole) + "." + QByteArray::number(part < 0 ? -part : part).rightJustified(3, '0');
    return cachedTime_;
}

void Recorder::packRow(const AlarmsSample &s) {
    const auto ptr = [](const auto &o) { return o ? &*o : nullptr; };
    const Latest latest{ptr(telemetry_.chargeAbility()),
                        ptr(telemetry_.dischargeAbility()),
                        ptr(telemetry_.pack()),
                        ptr(telemetry_.stateOfCharge()),
                        s,
                        locations_};
    QByteArray &row = out_[Pack]->buffer;
    row += timeText(s.at);
    // The fields must follow the order of writeHeaders(): time and seconds, BMC number, then the
    // table's columns.
    appendField(row, bmcNumber());
    for (const PackColumn &c : kPackColumns)
        appendField(row, c.value(latest));
    row += '\n';
    ++rows_[Pack];
    // Checked after the line end, so a flush sends whole rows only. It may fail and free the
    // buffer, so row must not be used after it.
    if (row.size() >= kMaxBuffered)
        flush();
}

// Not a mere query: a true result also marks the channel's second as used, so call it last, when
// the row is certain to be written.
bool Recorder::channelDue(int bic, int channel, const SampleTime &at) {
    if (bic < 0 || bic > kMaxBic)
        return false;
    // Rounds down rather than towards zero, so a sample at -0.25 s falls in second -1 and does not
    // share second 0 with one at 0.25 s.
    const qint64 second = std::chrono::floor<std::chrono::seconds>(at.steady - startSteady_).count();
    // Channels count from 0 within a BIC: cell 3 of BIC 2 is channel 2 and lands at 2 * 24 + 2 =
    // 50.
    qint64 &last = channelSecond_[static_cast<std::size_t>(bic * kChannelsPerBic + channel)];
    // The marker is tested first because subtracting the lowest qint64 could overflow. A sample
    // older than the channel's last row gives a negative difference and is dropped as well.
    if (last != std::numeric_limits<qint64>::min() && second - last < kChannelSeconds)
        return false;
    last = second;
    return true;
}

void Recorder::cellRows(const CellFrameSample &s) {
    const int k = s.value.frame;
    // Frames 2 to 5 carry four cells each and frames 6 and 7 four sensors each; anything else, or
    // a frame without values, makes no rows.
    if (!s.value.values || k < 2 || k > 7)
        return;
    // The board's counts and masks decide which channels exist, so a frame of a BIC the telemetry
    // does not know yet is skipped.
    const BicCells *board = telemetry_.bic(s.value.bic);
    if (!board)
        return;
    const std::array<int, 4> &values = *s.value.values;
    const Kind kind = k <= 5 ? Cells : Temperatures;
    QByteArray &out = out_[kind]->buffer;
    for (int j = 0; j < 4; ++j) {
        const int v = values[static_cast<std::size_t>(j)];
        if (kind == Cells) {
            // Numbered from 1 across the frames: the second value of frame 3 is cell 4 * 1 + 1 + 1
            // = 6.
            const int cell = 4 * (k - 2) + j + 1;
            // Visibility is tested before channelDue(), so a hidden cell does not use up its
            // second.
            if (!core::cellShown(cell, board->cellCount, board->masks.voltage) ||
                !channelDue(s.value.bic, cell - 1, s.at))
                continue;
            out += timeText(s.at);
            appendNumber(out, s.value.bic);
            appendNumber(out, cell);
            appendField(out, core::cellVoltageNumber(v));
            appendField(out, core::balanceText(core::balanceState(cell, board->cellCount, board->balance)));
        } else {
            // The first value of frame 7 is sensor 4 * 1 + 0 + 1 = 5, which takes channel 20,
            // after the 16 cells.
            const int sensor = 4 * (k - 6) + j + 1;
            if (!core::sensorShown(sensor, board->sensorCount, board->masks.temperature) ||
                !channelDue(s.value.bic, 16 + sensor - 1, s.at))
                continue;
            out += timeText(s.at);
            appendNumber(out, s.value.bic);
            appendNumber(out, sensor);
            appendNumber(out, v);
        }
        out += '\n';
        ++rows_[kind];
    }
    // Waits until the whole frame is handled, because a failing flush would free the buffer the
    // loop writes to.
    if (out.size() >= kMaxBuffered)
        flush();
}

bool Recorder::write(Output &out) {
    if (out.buffer.isEmpty())
        return true;
    const int fd = out.file.handle();
    const char *data = out.buffer.constData();
    qsizetype left = out.buffer.size();
    int error = 0;
    // A short write (the disk filled up) is retried once, and that retry tells the reason.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        // A signal interrupted the call before any byte was written, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of nothing sets no errno, so it is reported as a full disk and the loop
            // cannot spin.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        left -= n;
    }
    if (error != 0) {
        // A cut-off row would read as a row of wrong values; the file ends with its last whole one.
        // (A device such as /dev/full cannot be cut; nothing was kept there anyway.)
        [[maybe_unused]] const int cut = ::ftruncate(fd, out.written);
        // This destroys the output that out refers to, so nothing may use it afterwards.
        fail(RecorderFailure::Reason::WriteFailed, out.file.fileName(), systemError(error));
        return false;
    }
    out.written += out.buffer.size();
    out.buffer.resize(0); // keeps its capacity for the next rows
    return true;
}

void Recorder::flush() {
    if (!recording())
        return;
    // A removed folder takes the files with it while writes still succeed.
    for (const QString &path : {paths_.pack, paths_.cells, paths_.temperatures}) {
        if (!QFileInfo::exists(path)) {
            fail(RecorderFailure::Reason::FileGone, path, QString());
            return;
        }
    }
    for (auto &out : out_) {
        // On failure every output is already gone, and going on would dereference null.
        if (!write(*out))
            return;
    }
}

void Recorder::stop() {
    if (!recording())
        return;
    // Must come before close(), which throws the buffers away.
    flush();
    if (!recording())
        return; // the flush failed and stopped it
    close();
    emit stopped();
}

void Recorder::close() {
    flushTimer_.stop();
    announced_ = false;
    // Destroying the outputs closes the files and makes recording() false. The paths and row
    // counts stay readable until the next start.
    for (auto &out : out_)
        out.reset();
}

void Recorder::fail(RecorderFailure::Reason reason, const QString &path, const QString &detail) {
    RecorderFailure f{.reason = reason, .path = QDir::toNativeSeparators(path), .english = {}, .chinese = {}};
    switch (reason) {
    case RecorderFailure::Reason::CannotCreate:
        // The two-argument arg() fills both places in one pass, so a "%2" within the path is left
        // as it is.
        f.english =
            QStringLiteral("The recording did not start: %1 could not be created (%2).").arg(f.path, detail);
        f.chinese = QStringLiteral("记录未开始：无法创建 %1（%2）。").arg(f.path, detail);
        break;
    case RecorderFailure::Reason::WriteFailed:
        f.english = QStringLiteral("The recording stopped: %1 could not be written (%2). "
                                   "What was recorded until then is kept.")
                        .arg(f.path, detail);
        f.chinese =
            QStringLiteral("记录已停止：无法写入 %1（%2）。此前记录的数据已保留。").arg(f.path, detail);
        break;
    case RecorderFailure::Reason::FileGone:
        f.english = QStringLiteral("The recording stopped: %1 is gone (its folder was removed or renamed).")
                        .arg(f.path);
        f.chinese = QStringLiteral("记录已停止：%1 已不存在（所在文件夹已被删除或改名）。").arg(f.path);
        break;
    }
    // close() clears the flag, so it is saved first. Closing comes before the signals so that
    // their receivers already see recording() as false.
    const bool wasAnnounced = announced_;
    close();
    emit failed(f);
    if (wasAnnounced)
        emit stopped();
}

} // namespace session
