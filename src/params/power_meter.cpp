#include "params/power_meter.h"

#include "core/calibration.h"
#include "core/param_catalogue.h"
#include "params/page.h"
#include "params/param_index.h"
#include "params/param_rows.h"
#include "session/device.h"
#include "session/link.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

namespace params {

namespace {

// A row carries either fixed text or nullptr plus a catalogue key, and captions() fills in the
// text for the keyed ones. Every control name passed to chinese() needs a row here, because a name
// that is not found ends the program.
constexpr PowerMeterCaption kCaptions[] = {
    {u"电流检测标定分组框", u"电流检测标定"},
    {u"选择BMC型号标记", u"选择BMC型号"},
    {u"传感器输出值标记", u"传感器输出值"},
    {u"总电流检测标定方式1标记标签", u"方式1：标定传感器"},
    {u"总电流检测标定方式2标记标签", u"方式2：步进微调"},
    {u"核对电流量程标记标签", nullptr, "power_meter.current_range"},
    {u"电流检测标定按钮", u"标定"},
    {u"总电流检测步进微调加大按钮", u"加大"},
    {u"总电流检测步进微调减小按钮", u"减小"},
    {u"读总电流量程按钮", u"读取"},
    {u"电流传感器零位标记标签", nullptr, "power_meter.current_zero"},
    {u"读电流传感器零位按钮", u"读取"},
    {u"自动设置电流传感器零位按钮", u"自动"},
    {u"手动设置电流传感器零位按钮", u"手动"},
    {u"总电压检测标定分组框", u"总电压检测标定"},
    {u"扩展电阻标记", u"扩展电阻"},
    {u"总电压检测标定方式1标签", u"方式1：设置分压电阻比例"},
    {u"总电压检测标定方式2标签", u"方式2：步进微调"},
    {u"核对总电压量程标签", nullptr, "power_meter.voltage_range"},
    {u"总电压检测标定按钮", u"标定"},
    {u"总电压检测步进微调加大按钮", u"加大"},
    {u"总电压检测步进微调减小按钮", u"减小"},
    {u"读总电压量程按钮", u"读取"},
    {u"修改内置分压电阻选择框", u"更改内置电阻"},
};

// Shared by the voltage and the current step combo. Only the position reaches core::stepFactor(),
// never the text: choosing "1%" passes index 2. Reordering or inserting an item therefore changes
// which step is requested unless stepFactor() changes with it.
const QStringList kStepItems = {QStringLiteral("0.01%"), QStringLiteral("0.1%"), QStringLiteral("1%"),
                                QStringLiteral("10%")};
// As with the steps, calibrateCurrent() hands over the index and not the text, so "BMC-RK42(40mV)"
// counts as 1. The order has to agree with what core::sensorFactor() expects.
const QStringList kModelItems = {QStringLiteral("BMC-RK42(50mV)"), QStringLiteral("BMC-RK42(40mV)"),
                                 QStringLiteral("BMC-RK42(25mV)")};
// These two defaults are used in three places: as the initial text, as the text restored when the
// tick is removed, and as the reference values that tell calibrateVoltage() which field is at
// fault.
const QString kRaDefault = QStringLiteral("800");
const QString kRbDefault = QStringLiteral("10");

// The position is the index into calibration_: voltageRange() takes 0, currentRange() 1 and zero()
// 2. Changing the order here without changing those accessors would send voltage factors to
// another parameter.
constexpr const char *kCalibrationKeys[] = {"power_meter.voltage_range", "power_meter.current_range",
                                            "power_meter.current_zero"};

// The table with the catalogue's captions filled in.
std::span<const PowerMeterCaption> captions() {
    // Filled once, on the first call, and never modified afterwards, so spans handed out earlier
    // stay valid. Waiting for the first call also keeps the catalogue lookups out of static
    // initialisation.
    static const std::vector<PowerMeterCaption> rows = [] {
        std::vector<PowerMeterCaption> out(std::begin(kCaptions), std::end(kCaptions));
        for (PowerMeterCaption &c : out) {
            if (c.key)
                c.chinese = core::paramEntry(c.key).chinese;
        }
        return out;
    }();
    return rows;
}

// Compares the characters through string views, because equal literals in different places need
// not share an address. The search is linear and the first match wins.
QString chinese(const char16_t *control) {
    for (const PowerMeterCaption &c : captions()) {
        if (std::u16string_view(c.control) == std::u16string_view(control))
            return QString::fromUtf16(c.chinese);
    }
    qFatal("no caption for %s", qPrintable(QString::fromUtf16(control)));
}

QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}

QLabel *captionLabel(QWidget *parent, const char16_t *control) {
    return ui::label(parent, name(control), chinese(control));
}

QPushButton *captionButton(QWidget *parent, const char16_t *control) {
    return ui::button(parent, name(control), chinese(control));
}

// The label starts as "*" and keeps a width of at least 90 pixels, so the column does not shrink
// around a short text.
QLabel *display(QWidget *parent, const char16_t *control) {
    QLabel *l = ui::label(parent, name(control), QStringLiteral("*"));
    l->setMinimumWidth(90);
    return l;
}

// The group's grid (made by the running-information room, live value in
// row 0); the calibration rows go below what is already there.
QGridLayout *gridOf(QWidget *main, const char16_t *groupName) {
    auto *group = ui::child<QGroupBox>(main, name(groupName));
    // An existing grid is reused so the calibration rows share its columns. A group with a box
    // layout gets a new grid nested in it, and otherwise the new grid becomes the group's own
    // layout. In each case the grid ends up attached to the group, which the callers need for
    // parentWidget().
    if (auto *grid = qobject_cast<QGridLayout *>(group->layout()))
        return grid;
    auto *grid = new QGridLayout;
    if (auto *box = qobject_cast<QBoxLayout *>(group->layout()))
        box->addLayout(grid);
    else
        group->setLayout(grid);
    return grid;
}

QLabel *kiloOhm(QWidget *parent) {
    return new QLabel(QStringLiteral("kΩ"), parent);
}

} // namespace

std::span<const PowerMeterCaption> powerMeterCaptions() {
    return captions();
}

// The array is static so that the returned span still points at live data after the call.
std::span<const SensorInputs> sensorInputs() {
    static constexpr SensorInputs kInputs[] = {
        {"power_meter.current_range", u"BMC型号选择组合框", u"电流传感器参数输入编辑框"},
        {"gbt.dc_port_current_range", u"直流充电口模块型号选择组合框", u"直流充电口电流传感器参数输入编辑框"},
    };
    return kInputs;
}

PowerMeterPage::PowerMeterPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent), main_(main), link_(link),
      index_(index), calibration_{&index.device().parameter(kCalibrationKeys[0]),
                                  &index.device().parameter(kCalibrationKeys[1]),
                                  &index.device().parameter(kCalibrationKeys[2])} {
    buildVoltageGroup();
    buildCurrentGroup();
}

session::Parameter &PowerMeterPage::voltageRange() const {
    return *calibration_[0];
}
session::Parameter &PowerMeterPage::currentRange() const {
    return *calibration_[1];
}
session::Parameter &PowerMeterPage::zero() const {
    return *calibration_[2];
}

void PowerMeterPage::buildVoltageGroup() {
    QGridLayout *grid = gridOf(main_, u"总电压检测标定分组框");
    QWidget *g = grid->parentWidget();
    ui::Actions &actions = ui::actionsOf(main_);
    int r = grid->rowCount();

    // Columns: 0 caption, 1/3/5 inputs, 2/4/6 units, 7 buttons.
    grid->addWidget(captionLabel(g, u"扩展电阻标记"), r, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ra"), g), r, 3);
    grid->addWidget(new QLabel(QStringLiteral("Rb"), g), r, 5);
    ++r;

    grid->addWidget(captionLabel(g, u"总电压检测标定方式1标签"), r, 0);
    extension_ = ui::edit(g, QStringLiteral("扩展电阻编辑框"), QStringLiteral("0"));
    ra_ = ui::edit(g, QStringLiteral("内置电阻RA编辑框"), kRaDefault);
    rb_ = ui::edit(g, QStringLiteral("内置电阻RB编辑框"), kRbDefault);
    ra_->setEnabled(false);
    rb_->setEnabled(false);
    extension_->setPlaceholderText(QString::fromStdString(core::extensionResistorForm().range));
    ui::flagRefusals(extension_, [this](const QString &text) {
        return !core::dividerFactor(text.toStdString(), ra_->text().toStdString(), rb_->text().toStdString());
    });
    for (QLineEdit *e : {ra_, rb_})
        e->setPlaceholderText(QString::fromStdString(core::builtInResistorForm().range));
    grid->addWidget(extension_, r, 1);
    grid->addWidget(kiloOhm(g), r, 2);
    grid->addWidget(ra_, r, 3);
    grid->addWidget(kiloOhm(g), r, 4);
    grid->addWidget(rb_, r, 5);
    grid->addWidget(kiloOhm(g), r, 6);
    QPushButton *calibrate = captionButton(g, u"总电压检测标定按钮");
    grid->addWidget(calibrate, r, 7);
    actions.add(calibrate, [this] { calibrateVoltage(); });
    ++r;

    grid->addWidget(captionLabel(g, u"总电压检测标定方式2标签"), r, 0);
    voltageStep_ = ui::combo(g, QStringLiteral("总电压步进标定选择组合框"), kStepItems);
    voltageStep_->setCurrentIndex(0);
    grid->addWidget(voltageStep_, r, 1);
    QPushButton *up = captionButton(g, u"总电压检测步进微调加大按钮");
    QPushButton *down = captionButton(g, u"总电压检测步进微调减小按钮");
    grid->addWidget(up, r, 3);
    grid->addWidget(down, r, 5);
    actions.add(up, [this] { stepVoltage(true); });
    actions.add(down, [this] { stepVoltage(false); });
    ++r;

    builtIn_ = ui::check(g, QStringLiteral("修改内置分压电阻选择框"), chinese(u"修改内置分压电阻选择框"));
    grid->addWidget(builtIn_, r, 3, 1, 4);
    connect(builtIn_, &QCheckBox::clicked, this, &PowerMeterPage::builtInResistorsClicked);
    ++r;

    grid->addWidget(captionLabel(g, u"核对总电压量程标签"), r, 0);
    voltageRange_ = display(g, u"总电压量程显示标签");
    bindDisplay(voltageRange_, voltageRange(), index_);
    grid->addWidget(voltageRange_, r, 1);
    grid->addWidget(new QLabel(QStringLiteral("V"), g), r, 2);
    QPushButton *read = captionButton(g, u"读总电压量程按钮");
    grid->addWidget(read, r, 7);
    actions.add(read, [this] { readVoltageRange(); });
}

void PowerMeterPage::buildCurrentGroup() {
    QGridLayout *grid = gridOf(main_, u"电流检测标定分组框");
    QWidget *g = grid->parentWidget();
    ui::Actions &actions = ui::actionsOf(main_);
    int r = grid->rowCount();

    // Columns: 0 caption, 1 combo or display, 2 input or button, 3 unit,
    // 4 button, 5 zero value, 6 manual zero.
    grid->addWidget(captionLabel(g, u"选择BMC型号标记"), r, 1);
    grid->addWidget(captionLabel(g, u"传感器输出值标记"), r, 2);
    ++r;

    grid->addWidget(captionLabel(g, u"总电流检测标定方式1标记标签"), r, 0);
    model_ = ui::combo(g, QStringLiteral("BMC型号选择组合框"), kModelItems);
    model_->setCurrentIndex(0);
    grid->addWidget(model_, r, 1);
    sensor_ = ui::edit(g, QStringLiteral("电流传感器参数输入编辑框"));
    sensor_->setPlaceholderText(QString::fromStdString(core::sensorOutputForm().range));
    ui::flagRefusals(sensor_, [](const QString &text) { return !core::sensorFactor(text.toStdString(), 0); });
    bindPendingItem(model_, currentRange());
    bindPendingText(sensor_, currentRange());
    grid->addWidget(sensor_, r, 2);
    grid->addWidget(new QLabel(QStringLiteral("A/mV"), g), r, 3);
    QPushButton *calibrate = captionButton(g, u"电流检测标定按钮");
    grid->addWidget(calibrate, r, 4);
    actions.add(calibrate, [this] { calibrateCurrent(); });
    ++r;

    grid->addWidget(captionLabel(g, u"总电流检测标定方式2标记标签"), r, 0);
    currentStep_ = ui::combo(g, QStringLiteral("总电流步进标定选择组合框"), kStepItems);
    currentStep_->setCurrentIndex(0);
    grid->addWidget(currentStep_, r, 1);
    QPushButton *up = captionButton(g, u"总电流检测步进微调加大按钮");
    QPushButton *down = captionButton(g, u"总电流检测步进微调减小按钮");
    grid->addWidget(up, r, 2);
    grid->addWidget(down, r, 4);
    actions.add(up, [this] { stepCurrent(true); });
    actions.add(down, [this] { stepCurrent(false); });
    ++r;

    grid->addWidget(captionLabel(g, u"核对电流量程标记标签"), r, 0);
    currentRange_ = display(g, u"总电流量程显示标签");
    bindDisplay(currentRange_, currentRange(), index_);
    grid->addWidget(currentRange_, r, 1);
    grid->addWidget(new QLabel(QStringLiteral("A"), g), r, 3);
    QPushButton *read = captionButton(g, u"读总电流量程按钮");
    grid->addWidget(read, r, 4);
    actions.add(read, [this] { readCurrentRange(); });
    ++r;

    grid->addWidget(captionLabel(g, u"电流传感器零位标记标签"), r, 0);
    zero_ = display(g, u"电流传感器零位显示标签");
    bindDisplay(zero_, zero(), index_);
    grid->addWidget(zero_, r, 1);
    QPushButton *readZeroButton = captionButton(g, u"读电流传感器零位按钮");
    QPushButton *automatic = captionButton(g, u"自动设置电流传感器零位按钮");
    zeroValue_ = ui::edit(g, QStringLiteral("电流传感器零位值编辑框"));
    zeroValue_->setPlaceholderText(QString::fromStdString(core::manualZeroForm().range));
    ui::flagRefusals(zeroValue_,
                     [](const QString &text) { return !core::manualZeroRequest(text.toStdString()); });
    QPushButton *manual = captionButton(g, u"手动设置电流传感器零位按钮");
    grid->addWidget(readZeroButton, r, 2);
    grid->addWidget(automatic, r, 4);
    grid->addWidget(zeroValue_, r, 5);
    grid->addWidget(manual, r, 6);
    actions.add(readZeroButton, [this] { readZero(); });
    actions.add(automatic, [this] { setZeroAutomatically(); });
    actions.add(manual, [this] { setZeroManually(); });
}

void PowerMeterPage::builtInResistorsClicked(bool ticked) {
    ra_->setEnabled(ticked);
    rb_->setEnabled(ticked);
    // Removing the tick also restores the defaults, because calibrateVoltage() reads both boxes
    // whether or not they are enabled. Without the reset, an Ra of 900 typed earlier would still
    // enter the factor from a locked box. Ticking leaves the texts as they are.
    if (!ticked) {
        ra_->setText(kRaDefault);
        rb_->setText(kRbDefault);
    }
}

// captionControl names the label whose caption identifies the field in the report, not the input
// widget. It must be listed in kCaptions.
void PowerMeterPage::refuse(const char16_t *captionControl, const core::InputForm &form) {
    reportRefusal(link_, main_, captionControl, chinese(captionControl), form);
}

void PowerMeterPage::calibrateVoltage() {
    const std::optional<float> f = core::dividerFactor(extension_->text().toStdString(),
                                                       ra_->text().toStdString(), rb_->text().toStdString());
    // One empty result covers three inputs, so the extension text is tried again with Ra 800 and
    // Rb 10. If that fails too, the extension resistor is reported; if it succeeds, the cause lies
    // in Ra or Rb. When both sides are bad, only the extension resistor is named.
    if (!f) {
        // Ra and Rb keep sound defaults unless the user changed them.
        const bool extensionBad = !core::dividerFactor(extension_->text().toStdString(),
                                                       kRaDefault.toStdString(), kRbDefault.toStdString());
        refuse(extensionBad ? u"扩展电阻标记" : u"修改内置分压电阻选择框",
               extensionBad ? core::extensionResistorForm() : core::builtInResistorForm());
        return;
    }
    // The absolute and the step calibration write to the same parameter; the first argument of
    // factorRequest() tells them apart.
    voltageRange().writeWords(core::factorRequest(core::kAbsoluteFactor, *f));
}

void PowerMeterPage::stepVoltage(bool increase) {
    const std::optional<float> f = core::stepFactor(voltageStep_->currentIndex(), increase);
    // The index is -1 when nothing is selected. The direction is just a flag, so the selection is
    // the only input that can be blamed, and the refusal asks for an item.
    if (!f) {
        refuse(u"总电压检测标定方式2标签", core::describeInput(core::ParamRule::ItemSelected, {}));
        return;
    }
    voltageRange().writeWords(core::factorRequest(core::kStepFactor, *f));
}

void PowerMeterPage::readVoltageRange() {
    voltageRange().read();
}

void PowerMeterPage::calibrateCurrent() {
    const std::optional<float> f = core::sensorFactor(sensor_->text().toStdString(), model_->currentIndex());
    if (!f) {
        // sensorFactor() can fail because of either input. A missing model is checked first, so it
        // is reported even if the sensor text is bad as well.
        if (model_->currentIndex() < 0)
            refuse(u"选择BMC型号标记", core::describeInput(core::ParamRule::ItemSelected, {}));
        else
            refuse(u"传感器输出值标记", core::sensorOutputForm());
        return;
    }
    currentRange().writeWords(core::factorRequest(core::kAbsoluteFactor, *f));
}

void PowerMeterPage::stepCurrent(bool increase) {
    // Reads its own combo, so the current step size is independent of the one chosen for the
    // voltage.
    const std::optional<float> f = core::stepFactor(currentStep_->currentIndex(), increase);
    if (!f) {
        refuse(u"总电流检测标定方式2标记标签", core::describeInput(core::ParamRule::ItemSelected, {}));
        return;
    }
    currentRange().writeWords(core::factorRequest(core::kStepFactor, *f));
}

void PowerMeterPage::readCurrentRange() {
    currentRange().read();
}

void PowerMeterPage::readZero() {
    zero().read();
}

void PowerMeterPage::setZeroAutomatically() {
    // The request takes no user input, so there is nothing to refuse here.
    zero().writeWords(core::automaticZeroRequest());
}

void PowerMeterPage::setZeroManually() {
    const std::optional<core::Words> w = core::manualZeroRequest(zeroValue_->text().toStdString());
    if (!w) {
        // The edit box has no caption of its own, so the report uses the caption of the zero point
        // line.
        refuse(u"电流传感器零位标记标签", core::manualZeroForm());
        return;
    }
    zero().writeWords(*w);
}

} // namespace params
