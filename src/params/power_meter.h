// The "Power meter" page: calibration of the pack voltage and current
// measurement (absolute factor, step fine-tuning, range read-back and the
// current sensor's zero point).
#pragma once

#include "core/param_codec.h"
#include "session/parameter.h"

#include <QObject>
#include <array>
#include <span>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace comm {
class Link;
}
namespace core {
struct Words;
}

namespace params {

class ParamIndex;

struct PowerMeterCaption {
    const char16_t *control;   // objectName
    const char16_t *chinese;   // layout text
    const char *key = nullptr; // the catalogue entry whose captions it shows
};

// Every captioned control of the page with its layout text (a catalogue
// entry's caption where the control names a parameter); the language switch
// rewrites each of them.
std::span<const PowerMeterCaption> powerMeterCaptions();

// The inputs of a current range calibration (this page's and the GB/T DC
// port's), by the catalogue key of the range: the model combo and the
// sensor's output edit box.
struct SensorInputs {
    const char *key;
    const char16_t *model;
    const char16_t *sensor;
};
std::span<const SensorInputs> sensorInputs();

class PowerMeterPage : public QObject {
    Q_OBJECT
public:
    PowerMeterPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

    // The actions behind the buttons (also run by name through ui::actionsOf).
    void calibrateVoltage();
    void stepVoltage(bool increase);
    void readVoltageRange();
    void calibrateCurrent();
    void stepCurrent(bool increase);
    void readCurrentRange();
    void readZero();
    void setZeroAutomatically();
    void setZeroManually();

private:
    void buildVoltageGroup();
    void buildCurrentGroup();
    void builtInResistorsClicked(bool ticked);
    void refuse(const char16_t *captionControl, const core::InputForm &form);
    session::Parameter &voltageRange() const;
    session::Parameter &currentRange() const;
    session::Parameter &zero() const;

    QWidget *main_;
    comm::Link &link_;
    ParamIndex &index_;
    // The range and zero displays are views of these.
    std::array<session::Parameter *, 3> calibration_;

    QLineEdit *extension_ = nullptr;
    QLineEdit *ra_ = nullptr;
    QLineEdit *rb_ = nullptr;
    QCheckBox *builtIn_ = nullptr;
    QComboBox *voltageStep_ = nullptr;
    QLabel *voltageRange_ = nullptr;

    QComboBox *model_ = nullptr;
    QLineEdit *sensor_ = nullptr;
    QComboBox *currentStep_ = nullptr;
    QLabel *currentRange_ = nullptr;
    QLabel *zero_ = nullptr;
    QLineEdit *zeroValue_ = nullptr;
};

} // namespace params
