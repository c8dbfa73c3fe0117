/*
 * Turns telemetry samples into the rows of two CSV files. Alarm and cell samples append text to
 * the buffer of their file; the timer, a buffer that reaches kMaxBuffered and stop() lead to
 * flush(), which writes both. A set pack_ is what counts as recording. A failed write or a missing
 * file goes to fail(), which destroys both outputs before it returns, so code that has called
 * flush() must not touch a buffer or an output again without asking recording() first.
 */
#include "session/recorder.h"

#include "core/cell_decode.h"
#include "core/running_info_decode.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <string>

namespace session {

namespace {

// The latest of each running-information reply when a row is completed.
struct Latest {
    // Null until the reply has arrived. The pointers lead into the telemetry's own values, so a
    // Latest is built for one row and not kept.
    const AbilitySample *charge;
    const AbilitySample *discharge;
    const PackSample *pack;
    const StateOfChargeSample *soc;
    // A reference, never null: the alarms sample is the one that completes the row.
    const AlarmsSample &alarms;
    const std::optional<std::pair<std::string, std::string>> &locations;
};

// A missing sample gives an empty text, so the field stays empty but its comma is still written
// and later columns do not shift.
template <class S, class F> std::string of(const S *sample, F &&f) {
    return sample ? f(sample->value) : std::string();
}

std::string amperes(double a) {
    return core::inBaseUnit(core::scaleCurrent(a));
}

std::string watts(double w) {
    return core::inBaseUnit(core::scalePower(w));
}

// Header and value sit in one entry, so writeHeaders() and packRow() walk the same table and
// cannot disagree on the order. The lambdas capture nothing, which is what lets them become plain
// function pointers.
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
    {"BMC temperature (°C)", [](const Latest &l) { return l.alarms.value.bmcTemperatureText; }},
    {"highest BIC board temperature (°C)",
     [](const Latest &l) { return l.alarms.value.highestBicTemperatureText; }},
    {"lowest BIC board temperature (°C)",
     [](const Latest &l) { return l.alarms.value.lowestBicTemperatureText; }},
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

// Two columns in one text, matching timeText(), which yields both fields with the comma between
// them.
const char kTimeHeader[] = "time (ISO 8601 local),seconds since start (s)";
// Voltage rows and sensor rows share these columns; each kind leaves the other's fields empty.
const char kCellsHeader[] = ",BIC,cell,voltage (V),balancing,sensor,temperature (°C)";

// A field in quotes when it holds a separator, a quote or a line end.
void appendField(QByteArray &row, const std::string &text) {
    // The comma goes in front of the field, so a row has to begin with the time text and needs no
    // trimming at its end.
    row += ',';
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        row.append(text.data(), static_cast<qsizetype>(text.size()));
        return;
    }
    // Quotes inside are doubled: the text 5"x is written as "5""x".
    row += '"';
    for (char c : text) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

void appendNumber(QByteArray &row, qint64 n) {
    // The comma and the longest 64-bit number, 20 characters with its sign, take 21 bytes.
    // to_chars writes no terminator, so the length comes from res.ptr.
    char buf[24];
    buf[0] = ',';
    const auto res = std::to_chars(buf + 1, buf + sizeof buf, n);
    row.append(buf, res.ptr - buf);
}

QByteArray twoDigits(int n) {
    return QByteArray::number(n).rightJustified(2, '0');
}

} // namespace

Recorder::Recorder(const Telemetry &telemetry, QObject *parent) : QObject(parent), telemetry_(telemetry) {
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &Recorder::flush);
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
        // The first text goes into the highest cell's column and the second into the lowest's. A
        // record with fewer than two texts leaves the earlier pair in place.
        if (s.value.reply == "09A10043" && s.value.texts.size() >= 2)
            locations_ = std::make_pair(s.value.texts[0], s.value.texts[1]);
    });
}

Recorder::~Recorder() {
    // Rows still buffered are written before the members go.
    stop();
}

QString Recorder::baseName(const QDateTime &start) {
    return QStringLiteral("bms-") + start.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool Recorder::open(std::unique_ptr<Output> &out, const QString &path, bool exclusive, QString *error) {
    out = std::make_unique<Output>();
    // Rows are appended before the size is checked, so a buffer can pass kMaxBuffered by a little;
    // the extra 4096 bytes take that up without a new allocation.
    out->buffer.reserve(kMaxBuffered + 4096);
    out->file.setFileName(path);
    // Unbuffered: a flush is one write straight to the file, no second buffer.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (exclusive ? QIODevice::NewOnly : QIODevice::Truncate);
    if (out->file.open(mode))
        return true;
    *error = out->file.errorString();
    // Leaves the pointer null again, so a failed open of the pack file does not look like a
    // recording.
    out.reset();
    return false;
}

bool Recorder::start(const QString &folder) {
    if (recording())
        return true;
    // Taken once, before the files are made: the same moment gives the file names and the zero of
    // the seconds column.
    const SampleTime at = telemetry_.now();
    if (!QDir().mkpath(folder)) {
        fail(RecorderFailure::Reason::CannotCreate, folder, QStringLiteral("no folder can be made there"));
        return false;
    }
    const QDir dir(folder);
    const QString base = baseName(at.wall);
    // Tries the plain name and then the suffixes -2 to -999 before giving up.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QString pack = dir.filePath(name + QStringLiteral("-pack.csv"));
        const QString cells = dir.filePath(name + QStringLiteral("-cells.csv"));
        // One taken name rules out both, so the two files of a recording carry the same suffix.
        if (QFileInfo::exists(pack) || QFileInfo::exists(cells))
            continue;
        // NewOnly: a file made by someone else in between is never overwritten.
        QString error;
        if (!open(pack_, pack, true, &error)) {
            // The file was not there a moment ago: if it is now, somebody else made it and the
            // next number is tried. If it is still missing, the folder itself refuses and other
            // names would not help.
            if (QFileInfo::exists(pack))
                continue;
            fail(RecorderFailure::Reason::CannotCreate, pack, error);
            return false;
        }
        if (!open(cells_, cells, true, &error)) {
            // The pack file was just created here and is still empty. Removing it keeps a failed
            // start from leaving half a pair behind, and the reset makes recording() false for the
            // next round.
            pack_->file.remove();
            pack_.reset();
            if (QFileInfo::exists(cells))
                continue;
            fail(RecorderFailure::Reason::CannotCreate, cells, error);
            return false;
        }
        packPath_ = pack;
        cellsPath_ = cells;
        return begin(at);
    }
    fail(RecorderFailure::Reason::CannotCreate, dir.filePath(base), QStringLiteral("every name is taken"));
    return false;
}

bool Recorder::startFiles(const QString &packPath, const QString &cellsPath) {
    if (recording())
        return true;
    packPath_ = packPath;
    cellsPath_ = cellsPath;
    // Pointers to the two outputs, since a unique_ptr cannot be copied into the list. The paths
    // are stored before anything is opened because begin() and flush() read them.
    for (const auto &[out, path] : {std::pair{&pack_, packPath}, std::pair{&cells_, cellsPath}}) {
        QString reason;
        if (!open(*out, path, false, &reason)) {
            // Both are dropped even if only the second failed; a pack file opened by then stays on
            // disk, emptied.
            pack_.reset();
            cells_.reset();
            fail(RecorderFailure::Reason::CannotCreate, path, reason);
            return false;
        }
    }
    return begin(telemetry_.now());
}

bool Recorder::begin(const SampleTime &at) {
    startSteady_ = at.steady;
    packRows_ = 0;
    cellRows_ = 0;
    // The cached text holds seconds counted from the previous start, so it must not survive into a
    // new recording.
    cachedMs_ = cachedSecond_ = -1;
    cachedTime_.clear();
    writeHeaders();
    // The headers go out at once: a target that takes nothing fails here.
    flush();
    // A failed flush has closed everything and emitted failed(). As announced_ is still false at
    // that point, no stopped() comes without a started() before it.
    if (!recording())
        return false;
    flushTimer_.start();
    announced_ = true;
    emit started(packPath_, cellsPath_);
    return true;
}

void Recorder::writeHeaders() {
    // The mark has to be the very first bytes of the file, ahead of the version line.
    const QByteArray bom = byteOrderMark_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const QByteArray version = "# bms-tool recording format " + QByteArray::number(kFormatVersion) + "\n";
    QByteArray header = bom + version + kTimeHeader + ",BMC number";
    for (const PackColumn &c : kPackColumns)
        header += QByteArray(",") + c.header;
    pack_->buffer += header + "\n";
    cells_->buffer += bom + version + kTimeHeader + kCellsHeader + "\n";
}

const QByteArray &Recorder::timeText(const SampleTime &at) {
    // The date and time in the clock's own zone are at hand; the offset (and
    // anything that converts to UTC) asks the time-zone database, so only
    // once a second.
    const QDate date = at.wall.date();
    const QTime time = at.wall.time();
    // A running count of local milliseconds, used only to compare samples. It is not a UTC time,
    // so no zone lookup is needed.
    const qint64 ms = date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.steady - startSteady_).count();
    // Both clocks must match: the wall clock can be set back to a millisecond already seen while
    // the steady one has moved on.
    if (ms == cachedMs_ && since == cachedSince_)
        return cachedTime_;
    const qint64 second = ms / 1000;
    if (second != cachedSecond_) {
        cachedSecond_ = second;
        cachedSecondText_ =
            (date.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + time.toString(QStringLiteral("HH:mm:ss")))
                .toLatin1();
        const int offset = at.wall.offsetFromUtc();
        // The sign is taken off before dividing. An offset of -12600 s gives 210 minutes, written
        // as -03:30.
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        cachedOffset_ =
            QByteArray(offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
    }
    cachedMs_ = ms;
    cachedSince_ = since;
    const qint64 whole = since / 1000;
    const qint64 part = since % 1000;
    cachedTime_ = cachedSecondText_ + "." + QByteArray::number(time.msec()).rightJustified(3, '0') +
                  cachedOffset_ + ",";
    // A sample may be older than the start. For -250 ms the whole part is 0 and would lose the
    // sign, so it is added here to give -0.250; -1250 ms gets it from the whole part, -1, and
    // becomes -1.250.
    if (since < 0 && whole == 0)
        cachedTime_ += '-';
    cachedTime_ +=
        QByteArray::number(whole) + "." + QByteArray::number(part < 0 ? -part : part).rightJustified(3, '0');
    return cachedTime_;
}

void Recorder::packRow(const AlarmsSample &s) {
    // Turns an empty optional into a null pointer, which of() writes as an empty field.
    const auto ptr = [](const auto &o) { return o ? &*o : nullptr; };
    const Latest latest{ptr(telemetry_.chargeAbility()),
                        ptr(telemetry_.dischargeAbility()),
                        ptr(telemetry_.pack()),
                        ptr(telemetry_.stateOfCharge()),
                        s,
                        locations_};
    QByteArray &row = pack_->buffer;
    row += timeText(s.at);
    appendField(row, bmcNumber_.toStdString());
    for (const PackColumn &c : kPackColumns)
        appendField(row, c.value(latest));
    row += '\n';
    ++packRows_;
    // Last step of the row: a flush that fails destroys the buffer that row refers to.
    if (row.size() >= kMaxBuffered)
        flush();
}

void Recorder::cellRows(const CellFrameSample &s) {
    const int k = s.value.frame;
    // Frames 2 to 5 carry cell voltages and 6 and 7 temperatures, four values each; others give no
    // rows.
    if (!s.value.values || k < 2 || k > 7)
        return;
    // The board supplies the counts and masks that decide which values are shown, and the
    // balancing state.
    const BicCells *board = telemetry_.bic(s.value.bic);
    if (!board)
        return;
    const std::array<int, 4> &values = *s.value.values;
    QByteArray &out = cells_->buffer;
    const QByteArray &time = timeText(s.at);
    for (int j = 0; j < 4; ++j) {
        const int v = values[static_cast<std::size_t>(j)];
        if (k <= 5) {
            // Frame 4 with j = 2 is cell 4 * 2 + 2 + 1 = 11, so the four voltage frames cover
            // cells 1 to 16.
            const int cell = 4 * (k - 2) + j + 1;
            if (!core::cellShown(cell, board->cellCount, board->masks.voltage))
                continue;
            out += time;
            appendNumber(out, s.value.bic);
            appendNumber(out, cell);
            appendField(out, core::cellVoltageNumber(v));
            appendField(out, core::balanceText(core::balanceState(cell, board->cellCount, board->balance)));
            // Sensor and temperature stay empty in a voltage row.
            out += ",,\n";
        } else {
            // Counts from 1 again: frame 7 with j = 0 is sensor 5, and the two frames cover
            // sensors 1 to 8.
            const int sensor = 4 * (k - 6) + j + 1;
            if (!core::sensorShown(sensor, board->sensorCount, board->masks.temperature))
                continue;
            out += time;
            appendNumber(out, s.value.bic);
            // Skips cell, voltage and balancing; appendNumber() then adds the comma before the
            // sensor.
            out += ",,,";
            appendNumber(out, sensor);
            appendNumber(out, v);
            out += '\n';
        }
        ++cellRows_;
    }
    // Checked after the loop, not per row, because a failing flush would destroy out while rows
    // were still being added.
    if (out.size() >= kMaxBuffered)
        flush();
}

bool Recorder::write(Output &out) {
    if (out.buffer.isEmpty())
        return true;
    const qint64 n = out.file.write(out.buffer);
    // Catches an error, returned as -1, as well as a short write.
    if (n != out.buffer.size()) {
        // Copied out first, since fail() destroys the file it is asked from.
        const QString reason = out.file.errorString();
        fail(RecorderFailure::Reason::WriteFailed, out.file.fileName(), reason);
        return false;
    }
    out.buffer.resize(0); // keeps its capacity for the next rows
    return true;
}

void Recorder::flush() {
    if (!recording())
        return;
    // A removed folder takes the files with it while writes still succeed.
    for (const QString &path : {packPath_, cellsPath_}) {
        if (!QFileInfo::exists(path)) {
            fail(RecorderFailure::Reason::FileGone, path, QString());
            return;
        }
    }
    // The cells follow only if the pack write succeeded; after a failure cells_ is null.
    if (write(*pack_))
        write(*cells_);
}

void Recorder::stop() {
    if (!recording())
        return;
    flush();
    if (!recording())
        return; // the flush failed and stopped it
    // Closed before the signal, so whoever hears stopped() finds recording() false and the files
    // complete.
    close();
    emit stopped();
}

void Recorder::close() {
    flushTimer_.stop();
    announced_ = false;
    // Destroying an output closes its file and discards what is still in its buffer, hence the
    // flush in stop() beforehand.
    pack_.reset();
    cells_.reset();
}

void Recorder::fail(RecorderFailure::Reason reason, const QString &path, const QString &detail) {
    RecorderFailure f{.reason = reason, .path = QDir::toNativeSeparators(path), .english = {}, .chinese = {}};
    switch (reason) {
    case RecorderFailure::Reason::CannotCreate:
        // Both values go into one arg() call, so a % in the path is not taken for a placeholder
        // when the detail is filled in.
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
    // Read before close(), which clears it. The signals come last, so a receiver sees the
    // recording already ended, and stopped() follows only when started() was emitted.
    const bool wasAnnounced = announced_;
    close();
    emit failed(f);
    if (wasAnnounced)
        emit stopped();
}

} // namespace session
