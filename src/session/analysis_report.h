// The analyses' results in the shapes every front end gives them: the JSON
// of bms-cli analyse --json, and rows of (BIC, cell, value, unit, flag) for a
// table and its CSV.
#pragma once

#include "core/analysis_balance.h"
#include "core/analysis_capacity.h"
#include "core/analysis_resistance.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace session {

struct AnalysisRow {
    int bic = 0;
    int cell = 0;
    std::optional<double> value; // none: below what the readings resolve
    QString unit;
    QString flag; // empty: none
};

QJsonObject resistanceJson(const core::ResistanceSurvey &s);
QJsonObject capacityJson(const core::CapacityCount &c);
QJsonObject balanceJson(const core::BalanceDrift &d);

std::vector<AnalysisRow> resistanceRows(const core::ResistanceSurvey &s);
std::vector<AnalysisRow> capacityRows(const core::CapacityCount &c); // the five weakest flagged "weakest"
std::vector<AnalysisRow> balanceRows(const core::BalanceDrift &d);

// "bic,cell,value,unit,flag" and a row per cell.
QByteArray rowsCsv(const std::vector<AnalysisRow> &rows);

} // namespace session
