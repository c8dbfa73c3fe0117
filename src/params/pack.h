// The "Pack set" page: eight real-valued pack parameters sharing one pair of
// identifiers, and the rated energy derived from two of them.
#pragma once

#include "params/param_rows.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace params {

// P1 to P8 in tag order: capacity (P1, P2), charge (P3 to P5), discharge (P6 to P8).
std::span<const ParamRow> packRows();

// kWh text from the rated Ah and rated volts; nothing unless both are finite
// numbers (a row showing "*", "Wait" or "Done" has none: the energy stays as it was).
std::optional<std::string> ratedEnergyText(std::optional<double> ampereHours, std::optional<double> volts);

class PackPage : public QObject {
    Q_OBJECT
public:
    PackPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    std::unique_ptr<ParamRows> rows_;
};

} // namespace params
