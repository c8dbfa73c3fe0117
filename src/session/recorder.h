// Records live data into CSV files that a spreadsheet opens as they are, and
// a small description beside them:
//
//   bms-YYYYMMDD-HHMMSS-pack.csv          one row per running-information set
//   bms-YYYYMMDD-HHMMSS-cells.csv         time, seconds, BIC, cell, voltage, balancing
//   bms-YYYYMMDD-HHMMSS-temperatures.csv  time, seconds, BIC, sensor, °C
//   bms-YYYYMMDD-HHMMSS-recording.json    format name and version, tool version,
//                                         BMC number, start time, file names
//
// The first line of each CSV is its header, naming each column with its unit.
// Numbers have a dot and the precision the labels show; a field is empty
// while its value has not arrived. Times are local ISO 8601 with milliseconds
// and the UTC offset, plus the seconds since the recording started by the
// steady clock. Format 1 (one file for cells and sensors, a
// "# bms-tool recording format 1" line before the header) is still read.
//
// A pack row is completed by reply 09A10005 (alarms and status), the last of
// the running-information poll's set: the row carries that reply's values and
// the latest of 09A10001 to 09A10004 (and the extreme-cell locations of the
// latest 09A10043 record), as the labels show them at that moment. A cell or
// sensor channel (BIC and number) gets at most one row in each second of the
// recording, however fast a sweep brings its frames.
//
// Rows are buffered and written at least every kFlushMs, so a killed process
// loses at most that much. A write that fails (full disk) or a file that is
// gone (folder removed) stops the recording; the file is cut back to its last
// whole row and what reached it is kept. The description is replaced as a
// whole. No widgets.
#pragma once

#include "session/telemetry.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace session {

struct RecorderFailure {
    enum class Reason { CannotCreate, WriteFailed, FileGone };
    Reason reason = Reason::WriteFailed;
    QString path;
    QString english;
    QString chinese;
};

// The files of one recording; description empty: none is written.
struct RecordingPaths {
    QString pack;
    QString cells;
    QString temperatures;
    QString description;
};

// What a recording's description says.
struct RecordingDescription {
    QString format; // kRecordingFormatName for ours
    int version = 0;
    QString tool;
    QString bmcNumber;
    QString start; // ISO 8601 with the UTC offset
    QString pack;  // file names beside the description
    QString cells;
    QString temperatures;
};
inline constexpr char kRecordingFormatName[] = "bms-tool recording";
QByteArray formatRecordingDescription(const RecordingDescription &d);
// Empty when the bytes are not a description of ours.
std::optional<RecordingDescription> parseRecordingDescription(const QByteArray &bytes);

// One column of the pack file after the time, the seconds and the BMC
// number: its header (the unit in brackets) and the row's field, as the
// file writes it (empty while the value has not arrived).
struct PackField {
    const char *header;
    std::string value;
};
// The fields of the pack row that s completes, from the latest samples the
// telemetry holds; locations: those of the latest 09A10043 record.
std::vector<PackField> packFields(const Telemetry &telemetry, const AlarmsSample &s,
                                  const std::optional<std::pair<std::string, std::string>> &locations);

// A pack field's header as a key of machine-readable output, its unit kept in the
// name: "pack voltage (V)" is "pack_voltage_v", "SOC (%)" is "soc_percent".
QString packFieldKey(const char *header);

class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFormatVersion = 2;
    static constexpr int kFlushMs = 500;
    // A flood writes before the timer once this much is buffered.
    static constexpr qsizetype kMaxBuffered = 256 * 1024;
    // A channel's rows are at least this far apart in the recording's seconds.
    static constexpr int kChannelSeconds = 1;

    explicit Recorder(const Telemetry &telemetry, QObject *parent = nullptr);
    ~Recorder() override;

    // The BMC number written into every pack row and the description: the
    // source's text at that moment (the link's number), else the text given.
    void setBmcNumber(const QString &text) { bmcNumber_ = text; }
    void setBmcNumberSource(std::function<QString()> source) { bmcSource_ = std::move(source); }
    // Spreadsheets that guess the encoding want a byte-order mark; off by default.
    void setByteOrderMark(bool on) { byteOrderMark_ = on; }
    bool byteOrderMark() const { return byteOrderMark_; }

    // Makes folder if need be and creates the files named by the start time;
    // a name already taken gets "-2", "-3", ... after the time. False (and
    // failed()) when they cannot be created.
    bool start(const QString &folder);
    // Into given files, created or emptied (fixed targets, e.g. a device).
    bool startFiles(const RecordingPaths &paths);
    void stop();
    // Writes what is buffered now.
    void flush();

    bool recording() const { return out_[0] != nullptr; }
    const RecordingPaths &paths() const { return paths_; }
    QString packPath() const { return paths_.pack; }
    QString cellsPath() const { return paths_.cells; }
    QString temperaturesPath() const { return paths_.temperatures; }
    QString descriptionPath() const { return paths_.description; }
    qint64 packRows() const { return rows_[Pack]; }
    qint64 cellRows() const { return rows_[Cells]; }
    qint64 temperatureRows() const { return rows_[Temperatures]; }

    // The first part of the file names of a recording started at time, before any suffix.
    static QString baseName(const QDateTime &start);

signals:
    void started();
    // Also after a failure, once the files are closed.
    void stopped();
    void failed(const session::RecorderFailure &failure);

private:
    enum Kind { Pack, Cells, Temperatures, KindCount };
    struct Output {
        QFile file;
        QByteArray buffer;
        qint64 written = 0; // bytes on disk, all of them whole rows
    };
    bool open(Kind kind, const QString &path, bool exclusive, QString *error);
    bool begin(const SampleTime &at);
    bool writeDescription(const SampleTime &at);
    void writeHeaders();
    void packRow(const AlarmsSample &s);
    void cellRows(const CellFrameSample &s);
    // False when the channel had its row in this second already.
    bool channelDue(int bic, int channel, const SampleTime &at);
    // "time,seconds" of a sample.
    const QByteArray &timeText(const SampleTime &at);
    qint64 sinceStartMs(const SampleTime &at) const;
    const std::string &bmcNumber();
    bool write(Output &out);
    void fail(RecorderFailure::Reason reason, const QString &path, const QString &detail);
    void close();

    const Telemetry &telemetry_;
    QString bmcNumber_;
    std::function<QString()> bmcSource_;
    QString bmcCached_;
    std::string bmcCachedStd_;
    bool byteOrderMark_ = false;
    std::array<std::unique_ptr<Output>, KindCount> out_;
    RecordingPaths paths_;
    std::array<qint64, KindCount> rows_{};
    bool announced_ = false; // started() was emitted
    bool madeFiles_ = false; // by start(), not given to startFiles()
    std::chrono::steady_clock::time_point startSteady_;
    QTimer flushTimer_;
    // The recording's second of each channel's last row, by BIC and channel
    // (cells 0..15, sensors 16..23).
    std::vector<qint64> channelSecond_;
    // Extreme-cell locations of the latest 09A10043 record.
    std::optional<std::pair<std::string, std::string>> locations_;
    // The time text of the latest sample, reused while its millisecond stays.
    qint64 cachedMs_ = -1;
    qint64 cachedSince_ = -1;
    qint64 cachedSecond_ = -1;
    QByteArray cachedTime_;
    QByteArray cachedSecondText_;
    QByteArray cachedOffset_;
};

} // namespace session
