// The GB/T DC charging page: its outline (group, title, sub-tab control), the
// basic settings on the first sub-page and the DC-port current calibration.
#pragma once

#include "core/param_codec.h"
#include "params/param_rows.h"

#include <array>
#include <memory>

namespace params {

// Current source, reported maximum SOC, socket temperature limits, sensor
// count and socket current limit.
std::span<const ParamRow> gbtBasicRows();

class GbtBasicPage : public QObject {
    Q_OBJECT
public:
    GbtBasicPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    void buildCalibration(QWidget *page);
    void send(const char16_t *display, const char *id, const core::Words &w);
    void refuse(const char16_t *captionControl, const QString &chinese, const core::InputForm &form);
    void calibrateSensor();
    void stepFactor(bool increase);
    void manualZero();
    void showDcPortCurrent(const std::string &d1, const std::string &d2);

    QWidget *main_;
    comm::Link &link_;
    ParamIndex &index_;
    std::unique_ptr<ParamRows> rows_;
    // The DC port's range and zero displays are views of these.
    std::array<session::Parameter *, 2> calibration_;
};

} // namespace params
