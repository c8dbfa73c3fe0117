/*
 * Builds the running-information page and the live copies on the power-meter and GB/T pages, then
 * keeps them up to date from telemetry. Telemetry signals lead to the show methods, which format a
 * sample and hand the result to the FrameWriter; it keeps the latest value for each widget and
 * writes it with the next frame. The constructor creates the labels before it sizes them, and
 * connects the signals last, so no sample can meet a missing label. A reset from the link puts the
 * placeholders back and flushes them without waiting for a frame.
 */
#include "live/running_info.h"

#include "live/alarms.h"
#include "live/frame_writer.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"
#include "ui/window.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <algorithm>

namespace live {

namespace {

using namespace ui::colours;

// Both the starting text and the reset text, so a page after a reset reads like one that has had
// no data.
const QString kUnknown = QStringLiteral("*");

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

// Writes at once, for use while building; later changes of colour go through the FrameWriter. An
// unchanged colour returns early and leaves the palette untouched.
void setTextColour(QLabel *l, const QColor &c) {
    QPalette p = l->palette();
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// A caption label and its value label on one row of a grid.
QLabel *row(QGridLayout *grid, QWidget *parent, int r, const QString &captionName, const QString &caption,
            const QString &valueName) {
    grid->addWidget(ui::label(parent, captionName, caption), r, 0);
    QLabel *value = ui::label(parent, valueName, kUnknown);
    // Only a starting minimum: reserveSizes later gives the whole value column one fixed width.
    value->setMinimumWidth(90);
    grid->addWidget(value, r, 1);
    return value;
}

// Grey is one of the two heartbeat colours that showPack alternates between.
QLabel *liveLabel(QWidget *parent, const QString &name) {
    QLabel *l = ui::label(parent, name, kUnknown);
    l->setMinimumWidth(110);
    ui::setBackground(l, kGrey);
    return l;
}

} // namespace

// Lets several builders append to the same page in any order: the first call creates the column
// and later ones find it. Any box layout already there is accepted, but a page with a grid would
// not be, since a widget can hold only one layout.
QBoxLayout *pageColumn(QWidget *page) {
    if (auto *existing = qobject_cast<QBoxLayout *>(page->layout()))
        return existing;
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop);
    return column;
}

RunningInfo::RunningInfo(QWidget *main, comm::Link &link, session::Telemetry &telemetry, FrameWriter &frames,
                         const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), link_(link), telemetry_(telemetry), frames_(frames) {
    // The order is fixed: reserveSizes dereferences labels that the two build methods create.
    buildPage();
    buildLiveLabels();
    reserveSizes();
    retryStart_ = new RetryStart(main, link, this);

    connect(&link, &comm::Link::resetDisplays, this, &RunningInfo::resetRunningInfo);

    connect(&telemetry, &session::Telemetry::chargeAbilityChanged, this, &RunningInfo::showChargeAbility);
    connect(&telemetry, &session::Telemetry::dischargeAbilityChanged, this,
            &RunningInfo::showDischargeAbility);
    connect(&telemetry, &session::Telemetry::packChanged, this, &RunningInfo::showPack);
    connect(&telemetry, &session::Telemetry::stateOfChargeChanged, this, &RunningInfo::showStateOfCharge);
    connect(&telemetry, &session::Telemetry::alarmsChanged, this, &RunningInfo::showAlarms);
}

RunningInfo::~RunningInfo() = default;

void RunningInfo::buildPage() {
    QWidget *page = ui::child<QWidget>(main_, QStringLiteral("运行信息页"));
    QBoxLayout *column = pageColumn(page);

    auto *top = new QHBoxLayout;
    column->addLayout(top);
    auto *grid = new QGridLayout;
    grid->setColumnStretch(2, 1);
    top->addLayout(grid, 1);

    // The row counter: a line with something in column 2 passes r unchanged to row() and advances
    // it with that second widget. State of charge and its bar thus share row 3, and the highest
    // cell voltage follows in row 4.
    int r = 0;
    packVoltage_ = row(grid, page, r++, QStringLiteral("总电压标记标签"), QStringLiteral("总电压"),
                       QStringLiteral("总电压标签"));
    current_ = row(grid, page, r++, QStringLiteral("电流标记标签"), QStringLiteral("电流"),
                   QStringLiteral("电流标签"));
    power_ = row(grid, page, r++, QStringLiteral("功率标记标签"), QStringLiteral("功率"),
                 QStringLiteral("功率标签"));
    stateOfCharge_ = row(grid, page, r, QStringLiteral("预计电量标记标签"), QStringLiteral("预计电量"),
                         QStringLiteral("电量标签"));
    stateOfChargeBar_ = new QProgressBar(page);
    stateOfChargeBar_->setObjectName(QStringLiteral("电量进度条"));
    // The range must be set before any position arrives, because QProgressBar ignores values
    // outside it.
    stateOfChargeBar_->setRange(0, core::kStateOfChargeBarMaximum);
    stateOfChargeBar_->setValue(0);
    stateOfChargeBar_->setTextVisible(false);
    grid->addWidget(stateOfChargeBar_, r++, 2);
    highestCellVoltage_ = row(grid, page, r++, QStringLiteral("最高单体电压标记标签"),
                              QStringLiteral("最高单体电压"), QStringLiteral("最高单体电压标签"));
    lowestCellVoltage_ = row(grid, page, r++, QStringLiteral("最低单体电压标记标签"),
                             QStringLiteral("最低单体电压"), QStringLiteral("最低单体电压标签"));
    highestCellTemperature_ = row(grid, page, r++, QStringLiteral("最高单体温度标记标签"),
                                  QStringLiteral("最高单体温度"), QStringLiteral("最高单体温度标签"));
    lowestCellTemperature_ = row(grid, page, r++, QStringLiteral("最低单体温度标记标签"),
                                 QStringLiteral("最低单体温度"), QStringLiteral("最低单体温度标签"));
    // Does not advance r: the power label below goes into column 2 of the same row.
    chargeAbility_ = row(grid, page, r, QStringLiteral("充电控制标记标签"), QStringLiteral("充电接受能力"),
                         QStringLiteral("充电控制标签"));
    chargePower_ = ui::label(page, QStringLiteral("最大充电功率标签"), kUnknown);
    grid->addWidget(chargePower_, r++, 2);
    dischargeAbility_ = row(grid, page, r, QStringLiteral("放电控制标记标签"), QStringLiteral("放电输出能力"),
                            QStringLiteral("放电控制标签"));
    dischargePower_ = ui::label(page, QStringLiteral("最大放电功率标签"), kUnknown);
    grid->addWidget(dischargePower_, r++, 2);
    bmcTemperature_ = row(grid, page, r++, QStringLiteral("管理器主机温度标记标签"),
                          QStringLiteral("管理器主机温度"), QStringLiteral("管理器主机温度标签"));
    highestBicTemperature_ = row(grid, page, r++, QStringLiteral("最高BIC温度标记标签"),
                                 QStringLiteral("最高BIC电路板温度"), QStringLiteral("最高BIC温度显示标签"));
    lowestBicTemperature_ = row(grid, page, r++, QStringLiteral("最低BIC温度标记标签"),
                                QStringLiteral("最低BIC电路板温度"), QStringLiteral("最低BIC温度显示标签"));
    supply_ = row(grid, page, r++, QStringLiteral("低压供电12V值标记标签"), QStringLiteral("12V供电电源"),
                  QStringLiteral("低压供电12V值显示标签"));
    // Built by hand instead of with row(), because the value is an indicator: it starts as "OFF",
    // white on black, the look showStateOfCharge gives an open relay.
    grid->addWidget(ui::label(page, QStringLiteral("主接触器标记标签"), QStringLiteral("主接触器")), r, 0);
    relay_ = ui::label(page, QStringLiteral("分压继电器指示灯"), QStringLiteral("OFF"));
    relay_->setAlignment(Qt::AlignCenter);
    relay_->setMinimumWidth(48);
    ui::setBackground(relay_, kBlack);
    setTextColour(relay_, kWhite);
    grid->addWidget(relay_, r++, 1);
    timeEstimate_ = ui::label(page, QStringLiteral("充放电预计时间标签"), QStringLiteral("预计时间"));
    // Spans all three columns, since the estimate is a whole sentence. It therefore stays out of
    // the common width of the value column.
    grid->addWidget(timeEstimate_, r++, 0, 1, 3);

    // The running-information lamp: a tall, narrow bar beside the values.
    auto *lamp = new ui::Lamp(page, QStringLiteral("运行信息指示灯"), kGrey, ui::Lamp::Shape::Rectangle);
    lamp->setFixedSize(8, 160);
    top->addWidget(lamp);

    // The fault and warning grid: column headers, then rows FAU and WAR.
    auto *lamps = new QGridLayout;
    column->addLayout(lamps);
    lamps->addWidget(ui::label(page, QStringLiteral("故障信息显示标签2"), QStringLiteral("FAU")), 1, 0);
    lamps->addWidget(ui::label(page, QStringLiteral("故障信息显示标签3"), QStringLiteral("WAR")), 2, 0);
    for (std::size_t n = 0; n < kAlarmColumns.size(); ++n) {
        const AlarmColumn &c = kAlarmColumns[n];
        // Column 0 holds the FAU and WAR captions, so alarm n stands in column n + 1: alarm 0 has
        // its header in row 0, its fault lamp in row 1 and its warning lamp in row 2, all in
        // column 1.
        const int col = static_cast<int>(n) + 1;
        QLabel *header = ui::label(page, QString::fromUtf16(c.header), QString::fromUtf16(c.headerText));
        header->setAlignment(Qt::AlignCenter);
        lamps->addWidget(header, 0, col, Qt::AlignCenter);
        lamps->addWidget(new ui::Lamp(page, QString::fromUtf16(c.faultLamp), kWhite), 1, col,
                         Qt::AlignCenter);
        lamps->addWidget(new ui::Lamp(page, QString::fromUtf16(c.warningLamp), kWhite), 2, col,
                         Qt::AlignCenter);
    }
}

// Creates the second set of labels fed by showPack. They sit on pages that other code fills as
// well, so they are added through pageColumn or inside a box of their own.
void RunningInfo::buildLiveLabels() {
    // Power-meter page: the current group above the voltage group; the
    // calibration rows go below the live value in each group's grid.
    QWidget *meter = ui::child<QWidget>(main_, QStringLiteral("功率表页"));
    QGroupBox *currentGroup =
        ui::group(meter, QStringLiteral("电流检测标定分组框"), QStringLiteral("电流检测标定"));
    auto *currentGrid = new QGridLayout(currentGroup);
    liveCurrent_ = liveLabel(currentGroup, QStringLiteral("参数标定界面实时电流值标签"));
    currentGrid->addWidget(liveCurrent_, 0, 0);
    pageColumn(meter)->addWidget(currentGroup);
    QGroupBox *voltageGroup =
        ui::group(meter, QStringLiteral("总电压检测标定分组框"), QStringLiteral("总电压检测标定"));
    auto *voltageGrid = new QGridLayout(voltageGroup);
    liveVoltage_ = liveLabel(voltageGroup, QStringLiteral("参数标定界面实时总电压值标签"));
    voltageGrid->addWidget(liveVoltage_, 0, 0);
    pageColumn(meter)->addWidget(voltageGroup);

    // GB/T page: the three live rows of its run-information page, in a box
    // of their own that the page's builder can move where it belongs.
    QWidget *gbt = ui::child<QWidget>(main_, QStringLiteral("GB/T直流充电页"));
    auto *live = new QWidget(gbt);
    live->setObjectName(QStringLiteral("直流充电界面电池组实时值区域"));
    auto *grid = new QGridLayout(live);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("电池组当前电压"), live), 0, 0);
    chargeVoltage_ = liveLabel(live, QStringLiteral("直流充电界面BMS当前电压显示值标签"));
    grid->addWidget(chargeVoltage_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("电池组当前电流"), live), 1, 0);
    chargeCurrent_ = liveLabel(live, QStringLiteral("直流充电界面BMS当前电流显示值标签"));
    grid->addWidget(chargeCurrent_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("电池组当前功率"), live), 2, 0);
    chargePowerCopy_ = liveLabel(live, QStringLiteral("直流充电界面电池组当前功率显示值标签"));
    grid->addWidget(chargePowerCopy_, 2, 1);
    // The empty column 2 takes the spare width, keeping captions and values together on the left.
    grid->setColumnStretch(2, 1);
    pageColumn(gbt)->addWidget(live);
}

void RunningInfo::reserveSizes() {
    // The value column: every label as wide as the widest text any of them
    // shows, so a new value repaints its label and lays out nothing.
    const std::initializer_list<const char16_t *> widest = {u"-99999.9V", u"-999.999kA", u"-999.999GW",
                                                            u"102.3%",    u"65.535V",    u"-128"};
    // The labels in column 1 of the page's grid, the relay indicator included, so that the column
    // has one width throughout. The power labels of column 2 and the time estimate are sized
    // separately below.
    QLabel *column[] = {packVoltage_,
                        current_,
                        power_,
                        stateOfCharge_,
                        highestCellVoltage_,
                        lowestCellVoltage_,
                        highestCellTemperature_,
                        lowestCellTemperature_,
                        chargeAbility_,
                        dischargeAbility_,
                        bmcTemperature_,
                        highestBicTemperature_,
                        lowestBicTemperature_,
                        supply_,
                        relay_};
    int width = 0;
    // Two passes: the first reserves room in each label and finds the largest width, the second
    // gives that width to all. Fixing it in the first pass would leave earlier labels narrower
    // than a later, wider one.
    for (QLabel *l : column) {
        ui::reserveSize(l, widest);
        width = std::max(width, l->width());
    }
    for (QLabel *l : column)
        l->setFixedWidth(width);
    // These hold a combined text, voltage and power in one, so the column's samples would be too
    // short for them.
    for (QLabel *l : {chargePower_, dischargePower_})
        ui::reserveSize(l, {u"x-99999.9V=-999.999GW"});
    // Both languages are reserved, because the sentence can change language while the program
    // runs.
    ui::reserveSize(timeEstimate_, {u"Estimated duration of discharge 273 hours 3 minutes",
                                    u"预计放电可持续时间273小时3分钟"});
    const std::initializer_list<const char16_t *> live = {u"-99999.99999V", u"-99999.99999A", u"-999.999kA",
                                                          u"-999.999GW"};
    for (QLabel *l : {chargeVoltage_, chargeCurrent_, chargePowerCopy_})
        ui::reserveSize(l, live);
}

// One sample fills two labels of the same row: the current in the value column and the power text
// beside it.
void RunningInfo::showChargeAbility(const session::AbilitySample &s) {
    frames_.setText(chargeAbility_, text(core::formatCurrent(s.value.current)));
    frames_.setText(chargePower_, text(core::abilityPowerText(s.value)));
}

void RunningInfo::showDischargeAbility(const session::AbilitySample &s) {
    frames_.setText(dischargeAbility_, text(core::formatCurrent(s.value.current)));
    frames_.setText(dischargePower_, text(core::abilityPowerText(s.value)));
}

// One pack sample feeds three pages. The main page and the GB/T page share the same three strings
// and so cannot disagree; the power-meter page formats voltage and current with functions of its
// own.
void RunningInfo::showPack(const session::PackSample &s) {
    const core::PackReading &p = s.value;
    const QString voltage = text(core::packVoltageText(p.voltage));
    const QString current = text(core::formatCurrent(p.current));
    const QString power = text(core::formatPower(p.power));
    frames_.setText(packVoltage_, voltage);
    frames_.setText(current_, current);
    frames_.setText(power_, power);
    frames_.setText(liveVoltage_, text(core::liveVoltageText(p.voltage)));
    frames_.setText(liveCurrent_, text(core::liveCurrentText(p.current)));
    frames_.setText(chargeVoltage_, voltage);
    frames_.setText(chargeCurrent_, current);
    frames_.setText(chargePowerCopy_, power);

    // Heartbeat: the five live copies alternate grey and white per reply.
    heartbeatWhite_ = !heartbeatWhite_;
    for (QLabel *l : {chargePowerCopy_, chargeVoltage_, chargeCurrent_, liveVoltage_, liveCurrent_})
        frames_.setBackground(l, heartbeatWhite_ ? kWhite : kGrey);
}

void RunningInfo::showStateOfCharge(const session::StateOfChargeSample &s) {
    const core::StateOfChargeReading &soc = s.value;
    // Background, text colour and text wait in one entry for the relay label, so a single flush
    // writes all three and no frame shows "ON" in the colours of "OFF".
    frames_.setBackground(relay_, soc.relayClosed ? kGreen : kBlack);
    frames_.setTextColour(relay_, soc.relayClosed ? kBlack : kWhite);
    frames_.setText(relay_, soc.relayClosed ? QStringLiteral("ON") : QStringLiteral("OFF"));
    frames_.setText(stateOfCharge_, text(core::stateOfChargeText(soc.stateOfCharge)));
    frames_.setValue(stateOfChargeBar_, soc.barPosition);
    frames_.setText(highestCellVoltage_, text(core::cellExtremeText(soc.highestCellVoltage)));
    frames_.setText(lowestCellVoltage_, text(core::cellExtremeText(soc.lowestCellVoltage)));
    // Cell temperatures are shown as plain whole numbers, without a unit.
    frames_.setText(highestCellTemperature_, QString::number(soc.highestCellTemperature));
    frames_.setText(lowestCellTemperature_, QString::number(soc.lowestCellTemperature));
}

// Fills the temperature, supply and time-estimate labels only; the lamps of the fault and warning
// grid are not touched here.
void RunningInfo::showAlarms(const session::AlarmsSample &s) {
    const core::AlarmsReading &a = s.value;
    frames_.setText(bmcTemperature_, QString::number(a.bmcTemperature));
    frames_.setText(highestBicTemperature_, QString::number(a.highestBicTemperature));
    frames_.setText(lowestBicTemperature_, QString::number(a.lowestBicTemperature));
    frames_.setText(supply_, text(core::supplyVoltageText(a.supplyCode)));
    // In the language of the moment; a switch shows with the next reply.
    frames_.setText(timeEstimate_, text(core::timeEstimateText(a.timeEstimateWord, language_.chinese())));
}

// The placeholder goes through the FrameWriter like a sample. If a voltage is still pending for a
// label, "*" replaces it in the same entry, so the old reading cannot appear after the reset.
void RunningInfo::resetRunningInfo() {
    for (QLabel *l : {stateOfCharge_, current_, power_, packVoltage_, highestCellVoltage_, lowestCellVoltage_,
                      highestCellTemperature_, lowestCellTemperature_, chargeAbility_, dischargeAbility_,
                      bmcTemperature_, highestBicTemperature_, supply_, lowestBicTemperature_})
        frames_.setText(l, kUnknown);
    frames_.setValue(stateOfChargeBar_, 0);
    // Labels of the cell group and the records page, when those are built.
    for (const char16_t *name : {u"监视界面的安装BIC数量显示标签", u"剩余电量显示标签"}) {
        // These labels belong to other builders, so a missing one is simply skipped. They are
        // written directly and do not depend on the flush below.
        if (auto *l = ui::maybeChild<QLabel>(main_, QString::fromUtf16(name)))
            l->setText(kUnknown);
    }
    // Start and Stop show their reset at once, not a frame later.
    frames_.flush();
    // Comes after the flush, when the placeholders are already on the labels.
    telemetry_.clearLive();
}

} // namespace live
