#include "params/pack.h"

#include "core/running_info_decode.h"
#include "params/page.h"
#include "session/parameter.h"
#include "ui/controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace params {

namespace {

// Position matters here: the constructor cuts the table into sections of 2, 3 and 3 rows, and the
// energy is computed from rows 0 and 1. Moving or inserting a row means changing both.
constexpr ParamRow kRows[] = {
    {"pack.rated_capacity", u"额定Ah容量标记标签", u"额定容量Ah显示标签", u"读取额定容量按钮",
     u"修改额定容量编辑框", u"保存额定容量按钮"},
    {"pack.rated_voltage", u"额定总电压标记标签", u"额定总电压显示标签", u"读取额定总电压按钮",
     u"修改额定总电压编辑框", u"保存额定总电压按钮"},
    {"pack.max_charge_voltage", u"最高充电总电压标记标签", u"最高充电总电压显示标签",
     u"读取最高充电总电压按钮", u"修改最高充电总电压编辑框", u"保存最高充电总电压按钮"},
    {"pack.max_charge_current", u"最大充电电流标记标签", u"最大充电电流显示标签", u"读取最大充电电流按钮",
     u"修改最大充电电流编辑框", u"保存最大充电电流按钮"},
    {"pack.min_charge_current", u"最小充电电流标记标签", u"最小充电电流显示标签", u"读取最小充电电流按钮",
     u"修改最小充电电流编辑框", u"保存最小充电电流按钮"},
    {"pack.min_discharge_voltage", u"最低放电总电压标记标签", u"最低放电总电压显示标签",
     u"读最低放电总电压按钮", u"修改最低放电总电压编辑框", u"保存最低放电总电压按钮"},
    {"pack.max_discharge_current", u"最大放电电流标记标签", u"最大放电电流显示标签", u"读最大放电电流按钮",
     u"修改最大放电电流编辑框", u"保存最大放电电流按钮"},
    {"pack.min_discharge_current", u"最小放电电流标记标签", u"最小放电电流显示标签", u"读最小放电电流按钮",
     u"修改最小放电电流编辑框", u"保存最小放电电流按钮"},
};

} // namespace

std::span<const ParamRow> packRows() {
    return kRows;
}

std::optional<std::string> ratedEnergyText(std::optional<double> ampereHours, std::optional<double> volts) {
    if (!ampereHours || !volts || !std::isfinite(*ampereHours) || !std::isfinite(*volts))
        return std::nullopt;
    return core::formatFixed(*ampereHours * *volts / 1000.0, 3);
}

PackPage::PackPage(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent) : QObject(parent) {
    QWidget *page = pageOf(main, QStringLiteral("整组设置页"));
    QGridLayout *capacity = groupGrid(page, QStringLiteral("容量参数分组框"), QStringLiteral("容量"));
    QGridLayout *charge =
        groupGrid(page, QStringLiteral("充电能力参数分组框"), QStringLiteral("充电接受能力"));
    QGridLayout *discharge =
        groupGrid(page, QStringLiteral("放电能力参数分组框"), QStringLiteral("放电输出能力"));
    const ParamRows::Section sections[] = {{2, capacity}, {3, charge}, {3, discharge}};
    rows_ = std::make_unique<ParamRows>(main, link, index, ui::actionsOf(main), kRows, sections);

    // The rated energy sits under P1 and P2 and has no buttons.
    QWidget *capacityBox = capacity->parentWidget();
    const int energyLine = capacity->rowCount();
    capacity->addWidget(new QLabel(QStringLiteral("kWh"), capacityBox), energyLine, 2);
    auto *energy = ui::label(capacityBox, QStringLiteral("额定kWh显示标签"), QStringLiteral("*"));
    capacity->addWidget(energy, energyLine, 3);

    // The rated energy follows the two parameters, not their labels.
    const session::Parameter &ah = rows_->parameter(kRows[0]);
    const session::Parameter &volts = rows_->parameter(kRows[1]);
    // Only while both show their values.
    const auto shownNumber = [](const session::Parameter &p) {
        return p.shown() == core::ParamShown::Value ? core::numberOf(p.value()) : std::nullopt;
    };
    rows_->setAfterValue([energy, &ah, &volts, shownNumber](const ParamRow &row) {
        if (&row != &kRows[0] && &row != &kRows[1])
            return;
        const std::optional<std::string> kwh = ratedEnergyText(shownNumber(ah), shownNumber(volts));
        if (kwh)
            energy->setText(QString::fromStdString(*kwh));
    });

    // The SOC row has no action: its button is there and does nothing.
    QGridLayout *soc = groupGrid(page, QStringLiteral("分组框12"), QStringLiteral("SOC"));
    QWidget *socBox = soc->parentWidget();
    soc->addWidget(ui::label(socBox, QStringLiteral("额定容量标记标签1"), QStringLiteral("标定电量百分比")),
                   0, 1);
    soc->addWidget(new QLabel(QStringLiteral("%"), socBox), 0, 2);
    soc->addWidget(ui::label(socBox, QStringLiteral("额定容量显示标签1"), QStringLiteral("*")), 0, 3);
    auto *socEdit = ui::edit(socBox, QStringLiteral("修改额定容量编辑框1"));
    socEdit->setPlaceholderText(QStringLiteral("—")); // nothing reads it
    soc->addWidget(socEdit, 0, 5);
    soc->addWidget(ui::button(socBox, QStringLiteral("保存额定容量按钮1"), QStringLiteral("保存")), 0, 6);
}

} // namespace params
