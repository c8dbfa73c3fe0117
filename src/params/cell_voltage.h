// The "Cell Voltage" page: ten millivolt thresholds.
#pragma once

#include "params/param_rows.h"

#include <memory>

namespace params {

std::span<const ParamRow> cellVoltageLimitRows();
std::span<const ParamRow> cellVoltageRunRows();

class CellVoltagePage : public QObject {
    Q_OBJECT
public:
    CellVoltagePage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    std::unique_ptr<ParamRows> limits_;
    std::unique_ptr<ParamRows> run_;
};

} // namespace params
