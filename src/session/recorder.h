// Records live data into two CSV files that a spreadsheet opens:
//
//   bms-YYYYMMDD-HHMMSS-pack.csv   one row per running-information update
//   bms-YYYYMMDD-HHMMSS-cells.csv  one row per cell voltage and per sensor
//
// Both files start with the line "# bms-tool recording format N" (one cell
// in a spreadsheet; readers skip lines that start with '#'), then a header
// naming each column with its unit. Numbers have a dot and the precision the
// labels show; a field is empty while its value has not arrived. Times are
// local ISO 8601 with milliseconds and the UTC offset, plus the seconds since
// the recording started by the steady clock.
//
// A pack row is completed by reply 09A10005 (alarms and status), the last of
// the running-information poll's set: the row carries that reply's values and
// the latest of 09A10001 to 09A10004 (and the extreme-cell locations of the
// latest 09A10043 record), as the labels show them at that moment.
//
// Rows are buffered and written at least every kFlushMs, so a killed process
// loses at most that much. A write that fails (full disk) or a file that is
// gone (folder removed) stops the recording; what reached the file is kept.
// No widgets.
#pragma once

#include "session/telemetry.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace session {

struct RecorderFailure {
    enum class Reason { CannotCreate, WriteFailed, FileGone };
    Reason reason = Reason::WriteFailed;
    QString path;
    QString english;
    QString chinese;
};

class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFormatVersion = 1;
    static constexpr int kFlushMs = 500;
    // A flood writes before the timer once this much is buffered.
    static constexpr qsizetype kMaxBuffered = 256 * 1024;

    explicit Recorder(const Telemetry &telemetry, QObject *parent = nullptr);
    ~Recorder() override;

    // The BMC number written into every pack row (the text as typed).
    void setBmcNumber(const QString &text) { bmcNumber_ = text; }
    // Spreadsheets that guess the encoding want a byte-order mark; off by default.
    void setByteOrderMark(bool on) { byteOrderMark_ = on; }
    bool byteOrderMark() const { return byteOrderMark_; }

    // Makes folder if need be and creates the two files named by the start
    // time; a name already taken gets "-2", "-3", ... after the time. False
    // (and failed()) when they cannot be created.
    bool start(const QString &folder);
    // Into two given files, created or emptied (fixed targets, e.g. a device).
    bool startFiles(const QString &packPath, const QString &cellsPath);
    void stop();
    // Writes what is buffered now.
    void flush();

    bool recording() const { return pack_ != nullptr; }
    QString packPath() const { return packPath_; }
    QString cellsPath() const { return cellsPath_; }
    qint64 packRows() const { return packRows_; }
    qint64 cellRows() const { return cellRows_; }

    // The two file names of a recording started at time, before any suffix.
    static QString baseName(const QDateTime &start);

signals:
    void started(const QString &packPath, const QString &cellsPath);
    // Also after a failure, once the files are closed.
    void stopped();
    void failed(const session::RecorderFailure &failure);

private:
    struct Output {
        QFile file;
        QByteArray buffer;
    };
    bool open(std::unique_ptr<Output> &out, const QString &path, bool exclusive, QString *error);
    bool begin(const SampleTime &at);
    void writeHeaders();
    void packRow(const AlarmsSample &s);
    void cellRows(const CellFrameSample &s);
    // "time,seconds" of a sample.
    const QByteArray &timeText(const SampleTime &at);
    bool write(Output &out);
    void fail(RecorderFailure::Reason reason, const QString &path, const QString &detail);
    void close();

    const Telemetry &telemetry_;
    QString bmcNumber_;
    bool byteOrderMark_ = false;
    std::unique_ptr<Output> pack_;
    std::unique_ptr<Output> cells_;
    QString packPath_;
    QString cellsPath_;
    qint64 packRows_ = 0;
    qint64 cellRows_ = 0;
    bool announced_ = false; // started() was emitted
    std::chrono::steady_clock::time_point startSteady_;
    QTimer flushTimer_;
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
