/*
 * Fills the cell group with the voltages, balance states and temperatures of one BIC at a time.
 * Frames come from telemetry or as raw words through decodeCellFrame, and both ways end in show(),
 * which decides whether the frame belongs on screen, stores its values and redraws the labels. The
 * link holds the planned BIC number and the sweep state, while counts, masks and values are kept
 * here. Frame 1 brings the counts and masks that later value frames are drawn with.
 */
#include "live/cells.h"

#include "core/codecs.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <algorithm>

namespace live {

namespace {

using namespace ui::colours;
const QColor kCellBackground(128, 255, 0);
const QColor kTemperatureBackground(255, 205, 155);
const QColor kCellNumberBackground(128, 224, 0);
const QColor kSensorNumberBackground(216, 216, 0);

const QString kStar = QStringLiteral("*");

// Leaves the label alone when the colour already matches, since showBalance calls this for every
// cell on each frame 1.
void setTextColour(QLabel *l, const QColor &c) {
    QPalette p = l->palette();
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QLabel *valueLabel(QWidget *parent, const QString &name, const QColor &background) {
    auto *l = ui::label(parent, name, kStar);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(64);
    ui::setBackground(l, background);
    setTextColour(l, kBlack);
    return l;
}

// The trailing stretch keeps the widgets packed to the left. The column takes ownership of the row
// through addLayout.
QHBoxLayout *textRow(QVBoxLayout *column, std::initializer_list<QWidget *> widgets) {
    auto *row = new QHBoxLayout;
    for (QWidget *w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

} // namespace

// buildGroup must run before the connections: it finds the check box and the two buttons and
// creates the masked-data button that they refer to.
Cells::Cells(QWidget *main, comm::Link &link, session::Telemetry &telemetry, QObject *parent)
    : QObject(parent ? parent : main), main_(main), link_(link), state_(link.state()), telemetry_(telemetry) {
    buildGroup();

    connect(&telemetry, &session::Telemetry::installedBicCountChanged, this, &Cells::showInstalledBicCount);
    connect(&telemetry, &session::Telemetry::cellFrameArrived, this, &Cells::showCellFrame);
    connect(&link, &comm::Link::resetDisplays, this, &Cells::resetCellArea);
    connect(&link, &comm::Link::resetBicSelection, this, &Cells::resetBicSelection);
    connect(readCells_, &QCheckBox::clicked, this, &Cells::onReadCellsClicked);
    connect(previous_, &QPushButton::clicked, this, &Cells::selectPreviousBic);
    connect(next_, &QPushButton::clicked, this, &Cells::selectNextBic);
    connect(ui::child<QPushButton>(main, QStringLiteral("临时查看一次被屏蔽的单体数据按钮")),
            &QPushButton::clicked, this, &Cells::showMaskedOnce);
}

// The group box, the check box and the previous and next buttons must already exist under main;
// they are looked up and arranged anew, while the labels and the masked-data button are created
// here.
void Cells::buildGroup() {
    auto *group = ui::child<QGroupBox>(main_, QStringLiteral("分组框1"));
    readCells_ = ui::child<QCheckBox>(group, QStringLiteral("读取单体信息选择框"));
    previous_ = ui::child<QPushButton>(group, QStringLiteral("上一个BIC按钮"));
    next_ = ui::child<QPushButton>(group, QStringLiteral("下一个BIC按钮"));
    // Qt does not install a second layout on a widget that already has one, so the old one has to
    // go first. Deleting a layout leaves its widgets alive, which is why the three looked up above
    // can be placed again.
    delete group->layout();

    auto *column = new QVBoxLayout(group);
    column->setAlignment(Qt::AlignTop);

    installed_ = ui::label(group, QStringLiteral("监视界面的安装BIC数量显示标签"), kStar);
    textRow(column,
            {ui::label(group, QStringLiteral("系统安装BIC数量标记标签1"), QStringLiteral("系统安装了")),
             installed_,
             ui::label(group, QStringLiteral("系统安装BIC数量标记标签2"), QStringLiteral("个BIC"))});
    textRow(column, {readCells_, previous_, next_});
    planned_ = ui::label(group, QStringLiteral("计划读取的BIC编号标签"), kStar);
    textRow(column,
            {ui::label(group, QStringLiteral("计划读取BIC编号标记标签1"), QStringLiteral("计划读取第")),
             planned_,
             ui::label(group, QStringLiteral("计划读取BIC编号标记标签2"), QStringLiteral("号BIC单体信息"))});
    current_ = ui::label(group, QStringLiteral("实时返回的BIC编号标签"), kStar);
    boardTemperature_ = ui::label(group, QStringLiteral("实时返回的BIC电路温度标签"), kStar);
    textRow(column,
            {ui::label(group, QStringLiteral("实时BIC编号标记标签1"), QStringLiteral("当前第")), current_,
             ui::label(group, QStringLiteral("实时BIC编号标记标签2"), QStringLiteral("号BIC,电路板温度")),
             boardTemperature_});

    // Cells on the left (number, voltage, balance), sensors on the right.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(ui::label(group, QStringLiteral("单体序号标记标签"), QStringLiteral("单体")), 0, 0);
    grid->addWidget(ui::label(group, QStringLiteral("单体电压标记标签"), QStringLiteral("电压")), 0, 1);
    auto *balanceHead = new QHBoxLayout;
    balanceHead->setSpacing(4);
    auto *balanceTitle = ui::label(group, QStringLiteral("平衡状态标记标签"), QStringLiteral("平衡"));
    // The heading keeps its text's width; the lamp sits after it, never on it.
    balanceTitle->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    balanceHead->addWidget(balanceTitle);
    balanceHead->addWidget(new ui::Lamp(group, QStringLiteral("均衡详情指示灯"), kGrey));
    balanceHead->addStretch(1);
    grid->addLayout(balanceHead, 0, 2);
    grid->setColumnMinimumWidth(3, 16);
    grid->addWidget(ui::label(group, QStringLiteral("温度传感器标记标签"), QStringLiteral("传感器")), 0, 4);
    grid->addWidget(ui::label(group, QStringLiteral("温度值标记标签"), QStringLiteral("温度")), 0, 5);

    // Object names and grid rows count from 1, the label arrays from 0. Cell 1 is thus index 0 and
    // sits in grid row 1, below the headings in row 0.
    for (int i = 0; i < core::kCellsPerBic; ++i) {
        const QString n = QString::number(i + 1);
        auto *number = valueLabel(group, QStringLiteral("电压编号标签") + n, kCellNumberBackground);
        number->setText(n);
        number->setMinimumWidth(28);
        const auto k = static_cast<std::size_t>(i);
        voltageLabels_[k] = valueLabel(group, QStringLiteral("单体%1电压标签").arg(n), kCellBackground);
        balanceLabels_[k] = valueLabel(group, QStringLiteral("单体%1平衡标签").arg(n), kCellBackground);
        grid->addWidget(number, i + 1, 0);
        grid->addWidget(voltageLabels_[k], i + 1, 1);
        grid->addWidget(balanceLabels_[k], i + 1, 2);
    }
    for (int i = 0; i < core::kSensorsPerBic; ++i) {
        const QString n = QString::number(i + 1);
        auto *number = valueLabel(group, QStringLiteral("温度编号标签") + n, kSensorNumberBackground);
        number->setText(n);
        number->setMinimumWidth(28);
        const auto k = static_cast<std::size_t>(i);
        temperatureLabels_[k] =
            valueLabel(group, QStringLiteral("温度%1标签").arg(n), kTemperatureBackground);
        grid->addWidget(number, i + 1, 4);
        grid->addWidget(temperatureLabels_[k], i + 1, 5);
    }
    // The button spans two cell rows so that no row grows to its height.
    auto *showMasked = ui::button(group, QStringLiteral("临时查看一次被屏蔽的单体数据按钮"), kStar);
    // Sensors end at row kSensorsPerBic, so starting at +2 leaves one row free above the button.
    grid->addWidget(showMasked, core::kSensorsPerBic + 2, 4, 2, 2);
    // Two rows and the gap between them must hold the button, so half of its height without the
    // gap is taken, rounded up. A 31 pixel button with spacing 2 gives (31 - 2 + 1) / 2 = 15, and
    // 15 + 2 + 15 = 32 is enough. A voltage label that needs more height wins.
    const int rowHeight = std::max(voltageLabels_[0]->sizeHint().height(),
                                   (showMasked->sizeHint().height() - grid->verticalSpacing() + 1) / 2);
    for (int r = 1; r <= core::kCellsPerBic; ++r) {
        grid->setRowMinimumHeight(r, rowHeight);
        grid->setRowStretch(r, 0);
    }
    for (QLabel *l : voltageLabels_)
        l->setFixedHeight(rowHeight);
    for (QLabel *l : balanceLabels_)
        l->setFixedHeight(rowHeight);
    for (QLabel *l : temperatureLabels_)
        l->setFixedHeight(rowHeight);
    // The number labels are not kept as members, so they are found by the names given in the loops
    // above.
    for (int i = 1; i <= core::kCellsPerBic; ++i)
        ui::child<QLabel>(group, QStringLiteral("电压编号标签%1").arg(i))->setFixedHeight(rowHeight);
    for (int i = 1; i <= core::kSensorsPerBic; ++i)
        ui::child<QLabel>(group, QStringLiteral("温度编号标签%1").arg(i))->setFixedHeight(rowHeight);
    column->addLayout(grid);
}

// Chooses the parser by frame number: 1 is the summary, 2 to 5 are voltages, 6 and 7 temperatures.
// For another number neither optional is filled, and show() then draws no values. During a sweep
// show() also needs the board to be in telemetry, which this method does not put there.
void Cells::decodeCellFrame(const std::string &id, const std::string &d1, const std::string &d2) {
    session::CellFrameSample s{telemetry_.now(), {}};
    s.value.bic = core::cellFrameBic(id);
    s.value.frame = core::cellFrameNumber(id);
    if (s.value.frame == 1)
        s.value.summary = core::parseBicSummary(d1, d2);
    else if (s.value.frame >= 2 && s.value.frame <= 5)
        s.value.values = core::parseCellVoltages(d1, d2);
    else if (s.value.frame == 6 || s.value.frame == 7)
        s.value.values = core::parseTemperatures(d1, d2);
    show(id, s);
}

// Rebuilds the id from the decoded parts so that show() can run its acceptance test on it: frame 2
// of BIC 5 becomes "09A11205".
void Cells::showCellFrame(const session::CellFrameSample &s) {
    // The link routes a frame only with its board's address in upper case.
    show("09A11" + std::to_string(s.value.frame) + core::toHex2(s.value.bic), s);
}

// Accepts a frame by one of two rules. In a sweep, any board that telemetry holds may be shown;
// otherwise only the planned BIC, and only while the check box is ticked. An accepted frame then
// updates its own part of the stored values, and the signals go out after the labels are written,
// so that listeners find the new state.
void Cells::show(const std::string &id, const session::CellFrameSample &sample) {
    const int k = sample.value.frame;
    if (link_.sweepingCells()) {
        // Boards follow each other: each frame is shown with its own board's
        // counts, masks and values, never mixed with the board before.
        const session::BicCells *board = telemetry_.bic(sample.value.bic);
        if (!board || !core::isCellFrameFor(id, board->bic))
            return;
        // The whole board is copied before the frame's values are laid over it. Without this, a
        // voltage frame would be drawn with the counts and masks of the board shown before.
        current_->setText(QString::number(board->bic));
        cellCount_ = board->cellCount;
        sensorCount_ = board->sensorCount;
        masks_ = board->masks;
        cellVoltages_ = board->voltages;
        cellTemperatures_ = board->temperatures;
    } else if (!core::isCellFrameFor(id, link_.plannedBic()) || !readCells_->isChecked()) {
        // The dispatcher filters too, but a frame must never be shown for another BIC.
        return;
    }
    if (k == 1 && sample.value.summary) {
        current_->setText(QString::number(sample.value.bic));
        const core::BicSummary &s = *sample.value.summary;
        // Stored ahead of showBalance, which uses the cell count to decide what each row shows.
        cellCount_ = s.cellCount;
        sensorCount_ = s.sensorCount;
        showBalance(s.balance);
        emit balanceShown();
        boardTemperature_->setText(QString::number(s.boardTemperature));
        // Shown from the next cell or temperature frame on.
        masks_ = core::applyMaskWord(masks_, s.maskWord);
    } else if (k >= 2 && k <= 5 && sample.value.values) {
        // Each frame carries four neighbouring cells. Frame 3 gives g = 1 and fills indexes 4 to
        // 7, which are cells 5 to 8.
        const auto g = static_cast<std::size_t>(k - 2);
        const std::array<int, 4> &v = *sample.value.values;
        for (std::size_t j = 0; j < 4; ++j)
            cellVoltages_[4 * g + j] = v[j];
        showCells();
        emit groupShown(static_cast<int>(g));
    } else if ((k == 6 || k == 7) && sample.value.values) {
        // Same scheme for sensors: frame 7 gives h = 1, fills indexes 4 to 7 (sensors 5 to 8) and
        // is announced as group 5, because groups 0 to 3 are voltages.
        const auto h = static_cast<std::size_t>(k - 6);
        const std::array<int, 4> &t = *sample.value.values;
        for (std::size_t j = 0; j < 4; ++j)
            cellTemperatures_[4 * h + j] = t[j];
        showTemperatures();
        emit groupShown(static_cast<int>(4 + h));
    }
}

// An installed count unlocks the check box, which resetBicSelection locks again.
void Cells::showInstalledBicCount(int count) {
    installed_->setText(QString::number(count));
    readCells_->setEnabled(true);
}

void Cells::showBalance(std::uint16_t balance) {
    for (int i = 0; i < core::kCellsPerBic; ++i) {
        const core::Balance b = core::balanceState(i + 1, cellCount_, balance);
        QLabel *l = balanceLabels_[static_cast<std::size_t>(i)];
        l->setText(QString::fromStdString(core::balanceText(b)));
        setTextColour(l, b == core::Balance::On ? kRed : kBlack);
    }
}

// Redraws every cell, not just the four that arrived, because the count or the mask may have
// changed since the last drawing. It also puts the plain background back, so another colour set on
// a label lasts only until the next redraw.
void Cells::showCells() {
    for (int i = 0; i < core::kCellsPerBic; ++i) {
        const auto k = static_cast<std::size_t>(i);
        QLabel *l = voltageLabels_[k];
        l->setText(QString::fromStdString(
            core::cellVoltageText(i + 1, cellCount_, masks_.voltage, cellVoltages_[k])));
        ui::setBackground(l, kCellBackground);
    }
}

void Cells::showTemperatures() {
    for (int i = 0; i < core::kSensorsPerBic; ++i) {
        const auto k = static_cast<std::size_t>(i);
        QLabel *l = temperatureLabels_[k];
        l->setText(QString::fromStdString(
            core::temperatureText(i + 1, sensorCount_, masks_.temperature, cellTemperatures_[k])));
        ui::setBackground(l, kTemperatureBackground);
    }
}

// Masks belong to one board, so the previous board's must not hide channels of the new one. The
// next accepted frame 1 supplies the new mask word.
void Cells::plannedBicChanged() {
    planned_->setText(QString::number(link_.plannedBic()));
    masks_ = {};
}

// Runs for a user's click and for click(), but not for setChecked(). Unticking returns the plan to
// BIC 1 while the planned label stays at the star that resetCellArea wrote.
void Cells::onReadCellsClicked(bool ticked) {
    if (ticked) {
        planned_->setText(QString::number(link_.plannedBic()));
        previous_->setEnabled(true);
        next_->setEnabled(true);
        masks_ = {};
        return;
    }
    resetCellArea();
    previous_->setEnabled(false);
    next_->setEnabled(false);
    link_.setPlannedBic(1);
}

// click() toggles, so it is called only when the box is unticked; otherwise it would turn the
// reading off. The inner max keeps the clamp's upper bound from falling below its lower one: with
// 10 installed, 12 becomes 10, and with none installed the result is 1.
void Cells::showBic(int bic) {
    // The same path as a click, so the reading starts as the user would start it.
    if (!readCells_->isChecked() && readCells_->isEnabled())
        readCells_->click();
    link_.setPlannedBic(std::clamp(bic, 1, std::max(1, link_.installedBicCount())));
    plannedBicChanged();
}

void Cells::selectPreviousBic() {
    link_.setPlannedBic(std::max(1, link_.plannedBic() - 1));
    plannedBicChanged();
}

// Stops at the last board instead of wrapping: with 10 installed, 9 moves to 10 and 10 stays
// there.
void Cells::selectNextBic() {
    const int next = link_.plannedBic() + 1;
    link_.setPlannedBic(next >= link_.installedBicCount() ? link_.installedBicCount() : next);
    plannedBicChanged();
}

// Redraws the stored values with no masks. The view is temporary because masks return with the
// next accepted frame 1, or in a sweep with the next accepted frame of any kind.
void Cells::showMaskedOnce() {
    masks_ = {};
    showCells();
    showTemperatures();
}

// setChecked does not emit clicked, so onReadCellsClicked does not run here and the displayed
// values stay; clearing them is left to resetCellArea.
void Cells::resetBicSelection() {
    previous_->setEnabled(false);
    next_->setEnabled(false);
    link_.setPlannedBic(1);
    readCells_->setEnabled(false);
    readCells_->setChecked(false);
}

// Clears values and labels, but keeps the installed count label as well as the stored cell count,
// sensor count and masks.
void Cells::resetCellArea() {
    for (QLabel *l : {planned_, boardTemperature_, current_})
        l->setText(kStar);
    cellVoltages_ = {};
    for (QLabel *l : voltageLabels_) {
        l->setText(kStar);
        ui::setBackground(l, kCellBackground);
    }
    for (QLabel *l : balanceLabels_) {
        l->setText(kStar);
        ui::setBackground(l, kCellBackground);
        setTextColour(l, kBlack);
    }
    cellTemperatures_ = {};
    for (QLabel *l : temperatureLabels_) {
        l->setText(kStar);
        ui::setBackground(l, kTemperatureBackground);
    }
}

} // namespace live
