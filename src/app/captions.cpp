#include "app/captions.h"

#include "ui/controls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace app {

namespace {

constexpr CaptionRow kRows[] = {
    // Tab pages.
    {Window::Main, u"总选择夹", 1, u"运行监视", u"Run Monitoring"},
    {Window::Main, u"总选择夹", 2, u"数据查询", u"Data Query"},
    {Window::Main, u"总选择夹", 3, u"参数标定", u"Parameter Calibration"},
    {Window::Main, u"总选择夹", 4, u"关于本软件", u"About this software"},
    {Window::Main, u"运行信息选择夹", 1, u"运行信息", u"Run Info"},
    {Window::Main, u"运行信息选择夹", 2, u"附加信息", u"Append Info"},
    {Window::Main, u"运行信息选择夹", 3, u"控制", u"Control"},
    {Window::Main, u"运行信息选择夹", 4, u"访问密码", u"Access password"},
    {Window::Main, u"数据查询分页选择夹", 1, u"数据记录", u"Data record"},
    {Window::Main, u"参数标定选择夹", 1, u"允许设定", u"Allow set"},
    {Window::Main, u"参数标定选择夹", 2, u"单体电压", u"Cell Voltage"},
    {Window::Main, u"参数标定选择夹", 3, u"温度", u"Temperature"},
    {Window::Main, u"参数标定选择夹", 4, u"BIC", u"BIC"},
    {Window::Main, u"参数标定选择夹", 5, u"功率表", u"Power meter"},
    {Window::Main, u"参数标定选择夹", 6, u"整组设置", u"Pack set"},
    {Window::Main, u"参数标定选择夹", 7, u"特性", u"Characteristic"},
    {Window::Main, u"参数标定选择夹", 8, u"信号", u"Signal"},
    {Window::Main, u"参数标定选择夹", 9, u"GB/T直流充电", u"GB/T DC Charge"},
    // Connection group.
    {Window::Main, u"串口号标签", 0, u"串口号", u"Port ID"},
    {Window::Main, u"BMC编号标签", 0, u"BMC编号", u"BMC No."},
    {Window::Main, u"串口通信单选框", 0, u"串口/485/CAN", u"COM/485/CAN"},
    {Window::Main, u"网络通信单选框", 0, u"网络/IP", u"Network/IP"},
    {Window::Main, u"连接设置单选框", 0, u"连接设置", u"Setup connection"},
    {Window::Main, u"清零发送计数按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"清零接收计数按钮", 0, u"清零", u"Zero"},
    {Window::Main, u"网络地址标签", 0, u"网络地址", u"Network address"},
    {Window::Main, u"服务器端口标签", 0, u"端口", u"Port"},
    {Window::Main, u"远程密码标签", 0, u"密码", u"Password"},
    // Access-password page.
    {Window::Main, u"新密码标签", 0, u"输入新密码", u"New password"},
    {Window::Main, u"重复输入密码标签", 0, u"重复输入", u"Repeat input"},
    {Window::Main, u"修改密码按钮", 0, u"保存", u"Save"},
    {Window::Main, u"恢复默认密码提示标签", 0,
     u"如果忘记了远程访问密码，请参阅手册并在BMS控制器端恢复默认密码。",
     u"If you forget the remote access password, please refer to the manual and restore the default password "
     u"on "
     u"the BMS controller side."},
    // Calibration tab.
    {Window::Main, u"设置提示信息标签", 0, u"保存设定后，请务必多次重新读取各个参数，仔细核对是否正确！",
     u"After saving the settings, be sure to re read each parameter several times and carefully check "
     u"whether it "
     u"is correct!"},
    {Window::Main, u"CAN数据调试分组框", 0, u"CAN数据调试", u"CAN data debug"},
    {Window::Main, u"CAN数据接收标题标签", 0, u"CAN数据接收", u"CAN data received"},
    {Window::Main, u"前4字节标题标签", 0, u"前4字节", u"byte 1~4"},
    {Window::Main, u"后4字节标题标签", 0, u"后4字节", u"byte 5~8"},
    {Window::Main, u"CAN调试数据发送按钮", 0, u"发送", u"Send"},
};

void setCaption(QObject *w, const QString &text) {
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *wid = qobject_cast<QWidget *>(w))
        wid->setWindowTitle(text);
}

} // namespace

std::span<const CaptionRow> captionTable() {
    return kRows;
}

void applyCaptions(QWidget *main, bool chinese) {
    for (const CaptionRow &row : kRows) {
        if (row.window != Window::Main)
            continue;
        const QString name = QString::fromUtf16(row.control);
        const QString text = QString::fromUtf16(chinese ? row.chinese : row.english);
        if (row.page > 0) {
            if (auto *t = ui::maybeChild<QTabWidget>(main, name); t && row.page <= t->count())
                t->setTabText(row.page - 1, text);
            continue;
        }
        if (QObject *w = ui::maybeChild<QObject>(main, name))
            setCaption(w, text);
    }
    auto *start = ui::child<QPushButton>(main, QStringLiteral("通信按钮"));
    const QString idle = chinese ? QStringLiteral("开始") : QStringLiteral("Start");
    const QString running = chinese ? QStringLiteral("停止") : QStringLiteral("Stop");
    if (start->text() == QStringLiteral("开始") || start->text() == QStringLiteral("Start"))
        start->setText(idle);
    else if (start->text() == QStringLiteral("停止") || start->text() == QStringLiteral("Stop"))
        start->setText(running);
}

} // namespace app
