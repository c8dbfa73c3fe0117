/*
 * Names the widgets of the eight alarm columns and builds the control-page group that requests
 * another start after a fault. The lamp table joins widget names with captions held in core, one
 * entry per alarm bit. RetryStart creates its edit box and answer label once and finds them again
 * by object name on a click, so both spellings must stay identical.
 */
#include "live/alarms.h"

#include "core/alarm_captions.h"
#include "live/running_info.h"
#include "ui/controls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace live {

namespace {
// The captions are core's, shared with the event history.
constexpr AlarmColumn column(std::size_t n, const char16_t *header, const char16_t *fault,
                             const char16_t *warning) {
    const core::AlarmBitCaption &c = core::kAlarmBitCaptions[n];
    return {header, c.name, fault, warning, c.chinese, c.english};
}
} // namespace

// The number given to column() must equal the entry's position, because it selects the caption for
// that bit. The numbers in the header names follow no such order: bit 3 uses label 6 and bit 4
// uses label 9.
const std::array<AlarmColumn, 8> kAlarmColumns{{
    column(0, u"故障信息显示标签1", u"BIC通信故障指示灯", u"BIC通信预警指示灯"),
    column(1, u"故障信息显示标签4", u"单体电压故障指示灯", u"单体电压预警指示灯"),
    column(2, u"故障信息显示标签5", u"温度故障指示灯", u"温度预警指示灯"),
    column(3, u"故障信息显示标签6", u"PCC故障指示灯", u"PCC预警指示灯"),
    column(4, u"故障信息显示标签9", u"绝缘故障指示灯", u"绝缘预警指示灯"),
    column(5, u"故障信息显示标签10", u"触点故障指示灯", u"触点预警指示灯"),
    column(6, u"故障信息显示标签7", u"参数故障指示灯", u"参数预警指示灯"),
    column(7, u"故障信息显示标签8", u"其他故障指示灯", u"其他预警指示灯"),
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

// Compares text, not numbers, so "19" is refused although it equals 019 as a number. A refusal
// sends nothing and leaves the answer label as it was.
void RetryStart::requestRetryStart() {
    auto *code = ui::child<QLineEdit>(main_, QStringLiteral("重新尝试启动确认码编辑框"));
    if (code->text() != QString::fromUtf16(kConfirmationCode)) {
        // The box keeps the wrong code so the user sees what was refused.
        link_.state().errorFlag = true;
        const QString confirmation = QString::fromUtf16(kConfirmationCode);
        link_.reportFailure(QStringLiteral("重新尝试启动：确认码应为 %1").arg(confirmation),
                            QStringLiteral("Retry start: the confirmation code is %1").arg(confirmation));
        return;
    }
    // Emptied before sending, so every further request needs the code typed again.
    code->clear();
    link_.sendCanRequest("09A0001E", "01FFFFFF", "FFFFFFFF");
    ui::child<QLabel>(main_, QStringLiteral("重新尝试启动回应显示标签"))->setText(QStringLiteral("Wait"));
}

} // namespace live
