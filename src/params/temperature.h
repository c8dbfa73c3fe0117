// The "Temperature" page: twelve whole-degree thresholds sharing one pair of
// identifiers, told apart by sub-code.
#pragma once

#include "params/param_rows.h"

#include <memory>

namespace params {

// P1 to P12 in tag order (the order the factory window saves them in).
std::span<const ParamRow> temperatureRows();

class TemperaturePage : public QObject {
    Q_OBJECT
public:
    TemperaturePage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    std::unique_ptr<ParamRows> rows_;
};

} // namespace params
