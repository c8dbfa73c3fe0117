/*
 * Holds the table that names the alarm lamp columns, and the controls by which the user asks for a
 * new start after a fault. RetryStart builds its group on the control page and connects the button
 * to requestRetryStart, which checks the typed code and then sends the CAN request through the
 * link. The widgets are not kept as members: the handler finds them again by object name, so the
 * names in both places must match.
 */
#include "live/alarms.h"

#include "live/running_info.h"
#include "ui/controls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace live {

// Position counts, not the number in a label's name: "Contact" at index 5 uses header label 10,
// while "Set" at index 6 uses label 7. The extern declaration in the header gives this const table
// external linkage.
const std::array<AlarmColumn, 8> kAlarmColumns{{
    {u"故障信息显示标签1", u"BIC", u"BIC通信故障指示灯", u"BIC通信预警指示灯", u"BMC与BIC采集板之间的通信",
     u"communication between the BMC and its BIC boards"},
    {u"故障信息显示标签4", u"Cell-V", u"单体电压故障指示灯", u"单体电压预警指示灯", u"单体电池电压",
     u"cell voltage"},
    {u"故障信息显示标签5", u"Cell-T", u"温度故障指示灯", u"温度预警指示灯", u"单体电池温度",
     u"cell temperature"},
    {u"故障信息显示标签6", u"PCC", u"PCC故障指示灯", u"PCC预警指示灯", u"预充电控制模块（PCC）",
     u"the pre-charge controller (PCC)"},
    {u"故障信息显示标签9", u"INSUL", u"绝缘故障指示灯", u"绝缘预警指示灯", u"绝缘（漏电检测）",
     u"insulation (leakage detection)"},
    {u"故障信息显示标签10", u"Contact", u"触点故障指示灯", u"触点预警指示灯", u"接触器触点",
     u"the contactors' contacts"},
    {u"故障信息显示标签7", u"Set", u"参数故障指示灯", u"参数预警指示灯", u"BMC的参数设定",
     u"the BMC's parameter settings"},
    {u"故障信息显示标签8", u"Other", u"其他故障指示灯", u"其他预警指示灯", u"其他项目", u"anything else"},
}};

RetryStart::RetryStart(QWidget *main, comm::Link &link, QObject *parent)
    : QObject(parent), main_(main), link_(link) {
    QWidget *page = ui::child<QWidget>(main, QStringLiteral("控制页"));
    QGroupBox *group =
        ui::group(page, QStringLiteral("控制退出故障状态分组框"), QStringLiteral("退出故障状态"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(
        ui::label(group, QStringLiteral("重新尝试启动确认码提示标签"), QStringLiteral("输入019用于确认操作")),
        0, 0, 1, 2);
    grid->addWidget(ui::edit(group, QStringLiteral("重新尝试启动确认码编辑框")), 1, 0);
    QPushButton *retry =
        ui::button(group, QStringLiteral("重新尝试启动按钮"), QStringLiteral("尝试重新启动"));
    grid->addWidget(retry, 1, 1);
    grid->addWidget(ui::label(group, QStringLiteral("重新尝试启动回应显示标签"), QStringLiteral("*")), 2, 0,
                    1, 2);
    pageColumn(page)->addWidget(group);
    connect(retry, &QPushButton::clicked, this, &RetryStart::requestRetryStart);
}

void RetryStart::requestRetryStart() {
    auto *code = ui::child<QLineEdit>(main_, QStringLiteral("重新尝试启动确认码编辑框"));
    // The text must match exactly, so "19" or "019 " is refused.
    if (code->text() != QString::fromUtf16(kConfirmationCode)) {
        // The box keeps the wrong code so the user sees what was refused.
        link_.state().errorFlag = true;
        const QString confirmation = QString::fromUtf16(kConfirmationCode);
        link_.reportFailure(QStringLiteral("重新尝试启动：确认码应为 %1").arg(confirmation),
                            QStringLiteral("Retry start: the confirmation code is %1").arg(confirmation));
        return;
    }
    // Emptied before sending, so a further request needs the code typed again.
    code->clear();
    link_.sendCanRequest("09A0001E", "01FFFFFF", "FFFFFFFF");
    ui::child<QLabel>(main_, QStringLiteral("重新尝试启动回应显示标签"))->setText(QStringLiteral("Wait"));
}

} // namespace live
