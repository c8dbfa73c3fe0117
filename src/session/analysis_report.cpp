/*
 * Turns the results of the three pack analyses into JSON objects and into flat rows that rowsCsv()
 * writes out as text. The JSON and the rows for an analysis walk the same cell list and share the
 * helpers for rounding, leaks and flags, so a table and a JSON file agree on what they show.
 * Nothing is kept between calls, and the surveys passed in are read but not changed.
 */
#include "session/analysis_report.h"

#include <QJsonArray>

#include <cmath>
#include <set>

namespace session {

namespace {

// Scales, rounds to the nearest whole number and scales back: 3.14159 with 2 decimals becomes
// 314.159, then 314, then 3.14. Halves go away from zero, so a negative leak rounds like a
// positive one.
double rounded(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

QJsonObject place(int bic, int cell) {
    return {{QStringLiteral("bic"), bic}, {QStringLiteral("cell"), cell}};
}

// A leak below what one millivolt over the span is worth is not told apart
// from none.
std::optional<double> leakOf(const core::CellBalance &c) {
    // Compares the magnitude, since a leak can be negative, and does so before rounding. With a
    // resolution of 0.5 mA, -0.3 gives none and -0.6 is kept; a leak equal to the resolution is
    // kept too.
    if (std::abs(c.leakMa) < c.resolutionMa)
        return std::nullopt;
    return rounded(c.leakMa, 2);
}

// A flag without a name gives an empty string, which balanceJson() turns into JSON null and the
// rows carry as it is.
QString flagOf(const core::CellBalance &c) {
    const char *name = core::balanceFlagName(c.flag);
    return name ? QString::fromLatin1(name) : QString();
}

} // namespace

QJsonObject resistanceJson(const core::ResistanceSurvey &s) {
    QJsonArray list;
    for (const core::CellResistance &c : s.cells()) {
        QJsonObject o = place(c.bic, c.cell);
        o.insert(QStringLiteral("resistance_mohm"), rounded(c.resistanceMohm, 3));
        o.insert(QStringLiteral("spread_mohm"), rounded(c.spreadMohm, 3));
        o.insert(QStringLiteral("steps"), c.steps);
        o.insert(QStringLiteral("outlier"), c.outlier);
        o.insert(QStringLiteral("factor"), rounded(c.factor, 2));
        list.append(o);
    }
    return {{QStringLiteral("median_mohm"), rounded(s.medianMohm(), 3)}, {QStringLiteral("cells"), list}};
}

QJsonObject capacityJson(const core::CapacityCount &count) {
    QJsonArray list, weak;
    for (const core::CellCapacity &c : count.cells()) {
        QJsonObject o = place(c.bic, c.cell);
        o.insert(QStringLiteral("capacity_ah"), rounded(c.capacityAh, 2));
        o.insert(QStringLiteral("confidence"), rounded(c.confidence, 2));
        list.append(o);
    }
    // These cells are in the full list as well; the short list leaves out the confidence.
    for (const core::CellCapacity &c : count.weakest(5)) {
        QJsonObject o = place(c.bic, c.cell);
        o.insert(QStringLiteral("capacity_ah"), rounded(c.capacityAh, 2));
        weak.append(o);
    }
    return {{QStringLiteral("cells"), list}, {QStringLiteral("weakest"), weak}};
}

QJsonObject balanceJson(const core::BalanceDrift &d) {
    QJsonArray list;
    // Ends as the coarsest resolution among the cells, or 0 when there are none. It is gathered
    // unrounded and rounded once on output.
    double resolution = 0;
    for (const core::CellBalance &c : d.cells()) {
        resolution = std::max(resolution, c.resolutionMa);
        QJsonObject o = place(c.bic, c.cell);
        const auto leak = leakOf(c);
        // Null keeps the key present and differs from 0, which would read as a measured absence of
        // leakage.
        o.insert(QStringLiteral("leak_ma"), leak ? QJsonValue(*leak) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("resolution_ma"), rounded(c.resolutionMa, 2));
        o.insert(QStringLiteral("balancing_share"), rounded(c.balancingShare, 3));
        const QString flag = flagOf(c);
        o.insert(QStringLiteral("flag"), flag.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(flag));
        list.append(o);
    }
    // The span is in seconds and 86400 make a day, so 129600 s is written as 1.5.
    return {{QStringLiteral("days"), rounded(d.spanSeconds() / 86400, 3)},
            {QStringLiteral("resolution_ma"), rounded(resolution, 2)},
            {QStringLiteral("cells"), list}};
}

std::vector<AnalysisRow> resistanceRows(const core::ResistanceSurvey &s) {
    std::vector<AnalysisRow> rows;
    for (const core::CellResistance &c : s.cells())
        rows.push_back({c.bic, c.cell, rounded(c.resistanceMohm, 3), QStringLiteral("mOhm"),
                        c.outlier ? QStringLiteral("high x%1").arg(c.factor, 0, 'f', 2) : QString()});
    return rows;
}

std::vector<AnalysisRow> capacityRows(const core::CapacityCount &count) {
    // Keyed by board and cell together, because cell numbers repeat from board to board. The rows
    // below keep the order of cells() and merely look up their mark here.
    std::set<std::pair<int, int>> weak;
    for (const core::CellCapacity &c : count.weakest(5))
        weak.emplace(c.bic, c.cell);
    std::vector<AnalysisRow> rows;
    for (const core::CellCapacity &c : count.cells())
        rows.push_back({c.bic, c.cell, rounded(c.capacityAh, 2), QStringLiteral("Ah"),
                        weak.count({c.bic, c.cell}) ? QStringLiteral("weakest") : QString()});
    return rows;
}

std::vector<AnalysisRow> balanceRows(const core::BalanceDrift &d) {
    std::vector<AnalysisRow> rows;
    for (const core::CellBalance &c : d.cells())
        rows.push_back({c.bic, c.cell, leakOf(c), QStringLiteral("mA"), flagOf(c)});
    return rows;
}

// Fields are joined without quoting, so a unit or flag must hold no comma or line break. A missing
// value leaves its field empty and keeps the column count, as in "3,7,,mA,".
QByteArray rowsCsv(const std::vector<AnalysisRow> &rows) {
    QByteArray out = "bic,cell,value,unit,flag\n";
    for (const AnalysisRow &r : rows)
        out += QByteArray::number(r.bic) + ',' + QByteArray::number(r.cell) + ',' +
               (r.value ? QByteArray::number(*r.value) : QByteArray()) + ',' + r.unit.toUtf8() + ',' +
               r.flag.toUtf8() + '\n';
    return out;
}

} // namespace session
