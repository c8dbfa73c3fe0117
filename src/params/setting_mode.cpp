/*
 * Fills the setting-mode page and runs its exchange with the BMS. sendEnterCommand() shows a
 * waiting text and then sends a request; the answer comes back through the handler attached in the
 * constructor, and decode() replaces that text with the outcome. The methods find the answer label
 * by its object name rather than through a member, so that name must stay the same in all three
 * places.
 */
#include "params/setting_mode.h"

#include "session/link.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace params {

SettingMode::SettingMode(QWidget *main, comm::Link &link, const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), link_(link) {
    // The page, its QVBoxLayout and the first group box must exist in the window before this runs;
    // the code here only adds to them.
    auto *page = ui::child<QWidget>(main, QStringLiteral("允许设定页"));
    auto *pageLayout = qobject_cast<QVBoxLayout *>(page->layout());

    auto *method1 = ui::child<QGroupBox>(main, QStringLiteral("方式1分组框"));
    method1->setTitle(QStringLiteral("方式1"));
    auto *send =
        ui::button(method1, QStringLiteral("发送进入设定模式的按钮"), QStringLiteral("发进入设定模式的指令"));
    auto *answer = ui::label(method1, QStringLiteral("BMC响应设定模式命令的标签"));
    answer->setWordWrap(true);
    auto *m1 = qobject_cast<QBoxLayout *>(method1->layout());
    // Indices 0 and 1 put the button and the answer above whatever the box's layout holds already.
    m1->insertWidget(0, send);
    m1->insertWidget(1, answer);
    ui::actionsOf(main).add(send, [this] { sendEnterCommand(); });

    auto *method2 = ui::group(page, QStringLiteral("方式2分组框"), QStringLiteral("方式2"));
    auto *m2 = new QVBoxLayout(method2);
    auto *hint =
        ui::label(method2, QStringLiteral("方法2提示"),
                  QStringLiteral("BMS的主机，有一个允许设定的小按钮。当按钮在按下保持期间，可以改动部分参数设"
                                 "定。具体细节请阅读说明文档。"));
    hint->setWordWrap(true);
    m2->addWidget(hint);
    pageLayout->insertWidget(pageLayout->indexOf(method1) + 1, method2);

    auto *quick = ui::group(page, QStringLiteral("快捷设定分组框"), QStringLiteral("快捷设定"));
    auto *q = new QGridLayout(quick);
    const char16_t *const buttons[][2] = {
        {u"磷酸铁锂按钮", u"一键磷酸铁锂3.2V"}, {u"钛酸锂按钮", u"一键钛酸锂2.3V"},
        {u"三元按钮", u"一键三元3.6V"},         {u"聚合物按钮", u"一键聚合物3.8V"},
        {u"超级电容按钮", u"一键超级电容2.2V"}, {u"钠离子按钮", u"一键钠离子3.1V"},
    };
    // Three buttons to a row: i = 4 lands in row 1, column 1.
    for (int i = 0; i < 6; ++i) {
        auto *b = ui::button(quick, QString::fromUtf16(buttons[i][0]), QString::fromUtf16(buttons[i][1]));
        b->setEnabled(false);
        q->addWidget(b, i / 3, i % 3);
    }
    pageLayout->addWidget(quick);

    link.attach("09A1001F",
                [this](const std::string &, const std::string &d1, const std::string &) { decode(d1); });
}

void SettingMode::sendEnterCommand() {
    // The waiting text goes in before the request is sent, so it cannot overwrite an answer.
    ui::child<QLabel>(main_, QStringLiteral("BMC响应设定模式命令的标签"))
        ->setText(language_.pick(
            QStringLiteral("请稍候，如果超过几秒没有响应，请检查通信线路等"),
            QStringLiteral("Please wait. If there is no response after a few seconds, please check "
                           "the communication line or other")));
    link_.sendCanRequest("09A0001E", "00FFFFFF", "FFFFFFFF");
}

void SettingMode::decode(const std::string &d1) {
    const std::string code = d1.substr(0, 2);
    // The length is tested first because substr(2, 2) throws on a string shorter than two
    // characters. "00AA" means entered, "00" followed by anything else, or by nothing, means
    // refused, and "01AA" goes to the retry label.
    const bool aa = d1.size() >= 4 && d1.substr(2, 2) == "AA";
    if (code == "00") {
        auto *answer = ui::child<QLabel>(main_, QStringLiteral("BMC响应设定模式命令的标签"));
        if (aa) {
            answer->setText(language_.pick(QStringLiteral("已经进入设定模式"),
                                           QStringLiteral("The setting mode has been entered")));
        } else {
            answer->setText(language_.pick(
                QStringLiteral("未能进入设定模式，请检查BMC状态等。"),
                QStringLiteral("Failed to enter the setting mode. Please check the BMC status,etc.")));
            link_.state().errorFlag = true;
        }
    } else if (code == "01" && aa) {
        // This label may be missing from the window; the answer is then dropped.
        if (auto *l = ui::maybeChild<QLabel>(main_, QStringLiteral("重新尝试启动回应显示标签")))
            l->setText(QStringLiteral("BMS is received"));
    }
}

} // namespace params
