// Reads a pack recording (CSV, a header of named columns with units) into a
// history, to look at an old test in the plot window: the recorder's pack file
// of format 2 (header first) or 1 (a "# ..." line before it), its
// description (the pack file it names is read), or a CSV of another tool.
#pragma once

#include "plots/history.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace plots {

enum class ReadError {
    None,
    CannotOpen,
    NoTimeColumn,   // no column of ISO 8601 times in the header
    NoSeriesColumn, // none of the plotted values in the header
    NoRows,         // a header but not one row with a time and a value
    NotARecording,  // a description that is not one of a recording
    NewerFormat,    // a description of a format this build does not know
    CellRows,       // the per-cell or per-sensor rows (a BIC column), not the pack's
};

struct ReadResult {
    ReadError error = ReadError::None;
    int rows = 0;    // rows taken
    int skipped = 0; // rows without a readable time, or of another BMC
};

// Points kept of a recording: 46 days at one row a second; a longer file
// keeps its newest rows.
inline constexpr std::size_t kMaxRecordingRows = std::size_t{1} << 22;

// Replaces what `into` holds by the file's rows.
ReadResult readRecording(const QString &path, History &into);

QString readErrorText(ReadError e, bool chinese);

// A header cell understood: which series it holds, and the factor that
// brings its unit to the series' unit (V, A, W, %, V, mV, °C).
struct ColumnMeaning {
    Series series;
    double scale = 1;
};
std::optional<ColumnMeaning> seriesColumn(const QString &header);
bool isTimeColumn(const QString &header);
bool isBmcColumn(const QString &header);
bool isBicColumn(const QString &header);

// One CSV line split into fields; quotes are removed and "" is a quote.
QStringList splitCsvLine(const QString &line, QChar separator);

} // namespace plots
