// The "Characteristic" page (battery type code) and the "Signal" page (seven
// option switches): rows whose input is a fixed list.
#pragma once

#include "params/param_rows.h"

#include <memory>

namespace params {

// P1 of the characteristic page: the code passes through as its own text.
std::span<const ParamRow> batteryTypeRows();
// P1 to P7 of the signal page in tag order (the factory window's save order).
std::span<const ParamRow> signalRows();

class BatterySignalPages : public QObject {
    Q_OBJECT
public:
    BatterySignalPages(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    std::unique_ptr<ParamRows> batteryType_;
    std::unique_ptr<ParamRows> signal_;
};

} // namespace params
