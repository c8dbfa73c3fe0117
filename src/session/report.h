// The commissioning report as data: what a run read of a device (identity,
// parameters, cell sweeps, alarms, a resistance survey), the limits it was
// held against and every failed check with its reason; and its writers
// (HTML readable offline, JSON with the same content). No widgets.
#pragma once

#include "core/analysis_resistance.h"
#include "core/consistency.h"
#include "session/profile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace session {

struct Event;

struct ReportLimits {
    static constexpr int kFormatVersion = 1;
    int spreadMv = 50;         // highest minus lowest cell at rest, the whole pack
    double restCurrentA = 2;   // the pack counts as at rest within this current
    int cellMinMv = 2500;      // every fitted, unmasked cell within
    int cellMaxMv = 4250;      //   these voltages
    int temperatureMinC = -20; // every fitted, unmasked sensor within
    int temperatureMaxC = 60;  //   these temperatures
    QString bmcFirmware;       // as the device reports it; empty: any
    int bicFirmware = -1;      // every board's; -1: the boards agree among themselves
    int sweeps = 2;            // rounds over every board (a stuck sensor needs two)
    double sweepIntervalS = 0; // from one round's start to the next's at least, s
    int stuckMoveC = 2;        // the other sensors' move that shows one stuck
};

struct LimitsLoad {
    ReportLimits limits;
    QStringList errors; // each named by its path; empty: sound
    bool ok() const { return errors.isEmpty(); }
};
// A "bms-report-limits" file (JSON, versioned): members it leaves out keep
// their defaults.
LimitsLoad readLimits(const QByteArray &bytes);
LimitsLoad loadLimits(const QString &path);
QJsonObject limitsJson(const ReportLimits &limits);

// One board of one sweep, as its cell frames gave it.
struct SweepBoard {
    int cellCount = 0;
    int sensorCount = 0;
    std::optional<int> voltageMask; // as a summary announced it; none before
    std::optional<int> temperatureMask;
    std::array<int, 16> millivolts{};
    std::array<int, 8> temperatures{};
};
using Sweep = std::map<int, SweepBoard>; // the boards that answered, by BIC

// What a run gathered: plain data, evaluated by buildReport.
struct ReportInput {
    Profile device; // as read, boards included
    bool deviceComplete = false;
    Profile golden;
    QString goldenPath;
    ReportLimits limits;
    std::vector<Sweep> sweeps;
    std::vector<double> currents; // pack current at each running-information read, A
    std::optional<std::array<bool, 8>> faults;
    std::optional<std::array<bool, 8>> warnings;
    bool resistanceRun = false;
    std::vector<core::CellResistance> resistance;
    double medianMohm = 0;
    std::size_t resistanceExpected = 0; // cells the survey should have estimated
    QString tool;
    QString time; // ISO 8601, UTC
};

struct ReportFailure {
    QString
        check; // parameters, consistency, boards, cells, spread, sensors, firmware, alarms, resistance, link
    int bic = 0;    // 0: not one board's
    QString reason; // English
    QString reasonChinese;
};

// One board as the report shows it.
struct ReportBoard {
    int bic = 0;
    QString firmware;
    int answeredSweeps = 0;
    int cellCount = 0, sensorCount = 0;
    int lowestMv = 0, highestMv = 0; // of its counted cells, last sweep
    int lowestC = 0, highestC = 0;
};

struct ReportResult {
    ReportInput input;
    std::vector<DiffRow> rows; // every compared row
    std::vector<core::RuleBreak> breaks;
    std::vector<ReportBoard> boards;
    std::optional<int> spreadMv; // at rest only
    std::vector<ReportFailure> failures;
    bool passed() const { return input.deviceComplete && failures.empty(); }
    QString verdict() const { return passed() ? QStringLiteral("PASS") : QStringLiteral("FAIL"); }
};

ReportResult buildReport(ReportInput input);

QByteArray reportHtml(const ReportResult &report);
QJsonObject reportJson(const ReportResult &report);
// Atomic (QSaveFile); false with the reason.
bool saveReportFile(const QString &path, const QByteArray &bytes, QString *error);
// The event history's record of a report and its verdict.
Event reportEvent(const ReportResult &report, const QString &file);

} // namespace session
