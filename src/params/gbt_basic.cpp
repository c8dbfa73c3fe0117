#include "params/gbt_basic.h"

#include "core/calibration.h"
#include "core/gbt_calibration.h"
#include "params/page.h"
#include "params/param_index.h"
#include "params/param_rows.h"
#include "session/device.h"
#include "session/link.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace params {

namespace {

// Every widget of a row is named after its caption.
#define GBT_ROW(key, stem, input)                                                                            \
    ParamRow {                                                                                               \
        key, stem u"标记标签", stem u"显示标签", u"读" stem u"按钮", stem input, u"保存" stem u"按钮"      \
    }

// The third argument is the suffix of the input's name. The current source and the sensor count
// are chosen from a selection box, the other four are typed into an edit box.
constexpr ParamRow kRows[] = {
    GBT_ROW("gbt.current_source", u"测量电流值来源", u"选择组合框"),
    GBT_ROW("gbt.max_report_soc", u"报告给充电机最高的SOC", u"设定编辑框"),
    GBT_ROW("gbt.socket_temperature_protection", u"充电插座温度保护值", u"设定编辑框"),
    GBT_ROW("gbt.socket_temperature_warning", u"充电插座温度预警值", u"设定编辑框"),
    GBT_ROW("gbt.socket_sensor_count", u"充电插座温度传感器数量", u"选择组合框"),
    GBT_ROW("gbt.socket_current_limit", u"充电插座电流限制值", u"设定编辑框"),
};

#undef GBT_ROW

// The order fixes the indices used below: calibration_[0] is the range and calibration_[1] the
// zero.
constexpr const char *kCalibrationKeys[] = {"gbt.dc_port_current_range", "gbt.dc_port_current_zero"};

// Display labels of the calibration group.
constexpr const char16_t *kRange = u"直流充电口电流量程显示标签";
constexpr const char16_t *kZero = u"直流充电口电流传感器零位显示标签";
// Shared by the read button, which writes "Wait" into this label, and by showDcPortCurrent, which
// replaces it.
constexpr const char16_t *kRealtime = u"独立的直流充电口电流检测标定界面_实时电流值显示标签";

QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The asterisk stands until a value is written, and the minimum width keeps short texts from
// narrowing the column.
QLabel *display(QWidget *parent, const char16_t *objectName) {
    QLabel *l = ui::label(parent, name(objectName), QStringLiteral("*"));
    l->setMinimumWidth(90);
    return l;
}

} // namespace

std::span<const ParamRow> gbtBasicRows() {
    return kRows;
}

GbtBasicPage::GbtBasicPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent), main_(main), link_(link),
      index_(index), calibration_{&index.device().parameter(kCalibrationKeys[0]),
                                  &index.device().parameter(kCalibrationKeys[1])} {
    QWidget *page = pageOf(main, QStringLiteral("GB/T直流充电页"));
    auto *group = ui::group(page, QStringLiteral("分组框13"), QStringLiteral("GB/T"));
    qobject_cast<QBoxLayout *>(page->layout())->addWidget(group);
    auto *groupColumn = new QVBoxLayout(group);
    QLabel *title =
        ui::label(group, QStringLiteral("国标充电设置页面标题标签"),
                  QStringLiteral("需配套安装代号为ZR26的控制模块。该模块可兼容《GB/T "
                                 "27930-2015》标准中的通信协议部分（中国的电动汽车充电技术标准）。"));
    title->setWordWrap(true);
    groupColumn->addWidget(title);
    QTabWidget *tabs = ui::tabs(group, QStringLiteral("国标充电设置项目选择夹"));
    groupColumn->addWidget(tabs, 1);

    QWidget *basic = ui::page(tabs, QStringLiteral("国标充电基础设置页"), QStringLiteral("基础设置"));
    auto *column = new QVBoxLayout(basic);
    column->setAlignment(Qt::AlignTop);
    auto *grid = new QGridLayout;
    column->addLayout(grid);
    grid->setColumnStretch(7, 1);
    rows_ = std::make_unique<ParamRows>(main, link, index, ui::actionsOf(main), kRows, grid);
    buildCalibration(basic);

    link.attach("09A1FA33", [this](const std::string &, const std::string &d1, const std::string &d2) {
        showDcPortCurrent(d1, d2);
    });
}

void GbtBasicPage::buildCalibration(QWidget *page) {
    QGridLayout *grid = groupGrid(page, QStringLiteral("总电流检测标定分组框1"),
                                  QStringLiteral("独立的直流充电口电流检测标定"));
    QWidget *g = grid->parentWidget();
    grid->setColumnStretch(7, 1);
    ui::Actions &actions = ui::actionsOf(main_);
    auto text = [g, grid](const char16_t *objectName, const QString &caption, int row, int col) {
        QLabel *l = objectName ? ui::label(g, name(objectName), caption) : new QLabel(caption, g);
        grid->addWidget(l, row, col);
    };
    auto button = [&](const char16_t *objectName, const QString &caption, int row, int col,
                      std::function<void()> action) {
        QPushButton *b = ui::button(g, name(objectName), caption);
        grid->addWidget(b, row, col);
        actions.add(b, std::move(action));
    };
    const QStringList steps = {QStringLiteral("0.01%"), QStringLiteral("0.1%"), QStringLiteral("1%"),
                               QStringLiteral("10%")};

    text(u"选择型号标记", QStringLiteral("选择型号"), 0, 1);
    text(u"传感器输出值标记1", QStringLiteral("传感器输出值"), 0, 2);

    text(u"总电流检测标定方式1标记标签1", QStringLiteral("方式1：标定传感器"), 1, 0);
    QComboBox *model = ui::combo(g, QStringLiteral("直流充电口模块型号选择组合框"),
                                 {QStringLiteral("50mV"), QStringLiteral("40mV"), QStringLiteral("25mV")});
    model->setCurrentIndex(0);
    grid->addWidget(model, 1, 1);
    QLineEdit *sensor = ui::edit(g, QStringLiteral("直流充电口电流传感器参数输入编辑框"));
    sensor->setPlaceholderText(QString::fromStdString(core::sensorOutputForm().range));
    ui::flagRefusals(sensor, [](const QString &text) { return !core::sensorFactor(text.toStdString(), 0); });
    bindPendingItem(model, *calibration_[0]);
    bindPendingText(sensor, *calibration_[0]);
    grid->addWidget(sensor, 1, 2);
    text(nullptr, QStringLiteral("A/mV"), 1, 3);
    button(u"直流充电口电流检测标定按钮", QStringLiteral("标定"), 1, 4, [this] { calibrateSensor(); });

    text(u"总电流检测标定方式2标记标签1", QStringLiteral("方式2：步进微调"), 2, 0);
    QComboBox *step = ui::combo(g, QStringLiteral("直流充电口电流步进标定选择组合框"), steps);
    step->setCurrentIndex(0);
    grid->addWidget(step, 2, 1);
    button(u"直流充电口电流检测步进微调加大按钮", QStringLiteral("加大"), 2, 2, [this] { stepFactor(true); });
    button(u"直流充电口电流检测步进微调减小按钮", QStringLiteral("减小"), 2, 3,
           [this] { stepFactor(false); });

    text(u"核对电流量程标记标签1", QStringLiteral("核对电流量程"), 3, 0);
    QLabel *range = display(g, kRange);
    bindDisplay(range, *calibration_[0], index_);
    grid->addWidget(range, 3, 1);
    text(nullptr, QStringLiteral("A"), 3, 2);
    button(u"直流充电口读电流量程按钮", QStringLiteral("读取"), 3, 3, [this] { calibration_[0]->read(); });
    text(u"电流传感器零位标记标签2", QStringLiteral("实时电流"), 3, 4);
    grid->addWidget(display(g, kRealtime), 3, 5);
    button(u"读直流充电口独立电流检测标定界面_实时电流值按钮", QStringLiteral("读取"), 3, 6,
           [this] { send(kRealtime, "09A0FA32", core::Words{}); });

    text(u"电流传感器零位标记标签1", QStringLiteral("电流传感器零位"), 4, 0);
    QLabel *zeroDisplay = display(g, kZero);
    bindDisplay(zeroDisplay, *calibration_[1], index_);
    grid->addWidget(zeroDisplay, 4, 1);
    button(u"直流充电口读电流传感器零位按钮", QStringLiteral("读取"), 4, 2,
           [this] { calibration_[1]->read(); });
    button(u"直流充电口自动设置电流传感器零位按钮", QStringLiteral("自动"), 4, 3,
           [this] { calibration_[1]->writeWords(core::automaticZeroRequest()); });
    QLineEdit *zero = ui::edit(g, QStringLiteral("直流充电口电流传感器零位值编辑框"));
    zero->setPlaceholderText(QString::fromStdString(core::manualZeroForm().range));
    ui::flagRefusals(zero, [](const QString &text) { return !core::manualZeroRequest(text.toStdString()); });
    grid->addWidget(zero, 4, 4);
    button(u"直流充电口手动设置电流传感器零位按钮", QStringLiteral("手动"), 4, 5, [this] { manualZero(); });
}

// Writes "Wait" before sending, so a value from an earlier read is not taken for the new one. The
// text stays until showDcPortCurrent overwrites it. The label must exist under the main window.
void GbtBasicPage::send(const char16_t *displayName, const char *id, const core::Words &w) {
    ui::child<QLabel>(main_, name(displayName))->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(id, w.d1, w.d2);
}

// Adds the link and main window to the report. It returns nothing, which lets callers leave with
// "return refuse(...)".
void GbtBasicPage::refuse(const char16_t *captionControl, const QString &chinese,
                          const core::InputForm &form) {
    reportRefusal(link_, main_, captionControl, chinese, form);
}

void GbtBasicPage::calibrateSensor() {
    const std::string perMillivolt =
        ui::child<QLineEdit>(main_, QStringLiteral("直流充电口电流传感器参数输入编辑框"))
            ->text()
            .toStdString();
    const int model =
        ui::child<QComboBox>(main_, QStringLiteral("直流充电口模块型号选择组合框"))->currentIndex();
    const std::optional<float> factor = core::sensorFactor(perMillivolt, model);
    if (!factor && model < 0)
        return refuse(u"选择型号标记", QStringLiteral("选择型号"),
                      core::describeInput(core::ParamRule::ItemSelected, {}));
    if (!factor)
        return refuse(u"传感器输出值标记1", QStringLiteral("传感器输出值"), core::sensorOutputForm());
    calibration_[0]->writeWords(core::factorRequest(core::kAbsoluteFactor, *factor));
}

void GbtBasicPage::stepFactor(bool increase) {
    const int step =
        ui::child<QComboBox>(main_, QStringLiteral("直流充电口电流步进标定选择组合框"))->currentIndex();
    const std::optional<float> factor = core::stepFactor(step, increase);
    if (!factor)
        return refuse(u"总电流检测标定方式2标记标签1", QStringLiteral("方式2：步进微调"),
                      core::describeInput(core::ParamRule::ItemSelected, {}));
    calibration_[0]->writeWords(core::factorRequest(core::kStepFactor, *factor));
}

void GbtBasicPage::manualZero() {
    const std::string text =
        ui::child<QLineEdit>(main_, QStringLiteral("直流充电口电流传感器零位值编辑框"))->text().toStdString();
    const std::optional<core::Words> w = core::manualZeroRequest(text);
    if (!w)
        return refuse(u"电流传感器零位标记标签1", QStringLiteral("电流传感器零位"), core::manualZeroForm());
    calibration_[1]->writeWords(*w);
}

// One frame feeds two labels, and the measured value is optional: when it is absent, its label
// keeps the previous text.
void GbtBasicPage::showDcPortCurrent(const std::string &d1, const std::string &d2) {
    const core::DcPortCurrentTexts t = core::dcPortCurrentTexts(d1, d2);
    if (t.measured)
        ui::child<QLabel>(main_, QStringLiteral("直流充电口电流检测值显示标签"))
            ->setText(QString::fromStdString(*t.measured));
    // Written for each frame, which also ends the "Wait" left by the read button.
    ui::child<QLabel>(main_, name(kRealtime))->setText(QString::fromStdString(t.calibration));
}

} // namespace params
