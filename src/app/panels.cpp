/*
 * Creates the controls of the connection group and the password page, names them and places them
 * in grids. No signals are connected and no values are read here; the names are what other code
 * has to find the controls by, so changing one breaks its lookup. The widgets belong to the parent
 * passed in and are deleted with it.
 */
#include "app/panels.h"

#include "ui/controls.h"
#include "ui/lamp.h"
#include "ui/tick_label.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace comm {

namespace {

// Limits typing only: a longer text set by the program stays whole.
class MaxLengthValidator : public QValidator {
public:
    MaxLengthValidator(int max, QObject *parent) : QValidator(parent), max_(max) {}
    State validate(QString &input, int &) const override {
        // Too long a text is Invalid rather than Intermediate, so the edit refuses the keystroke
        // at once: with a limit of 11, a twelfth character never appears. An empty text is
        // acceptable.
        return input.size() <= max_ ? Acceptable : Invalid;
    }

private:
    int max_;
};

// Password mode only hides the characters on screen; text() still returns what was typed.
QLineEdit *passwordBox(QWidget *parent, const QString &name) {
    auto *e = ui::edit(parent, name);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

QGroupBox *buildConnectionGroup(QWidget *parent) {
    auto *g = ui::group(parent, QStringLiteral("连接设置单选框"), QStringLiteral("连接设置"));
    auto *grid = new QGridLayout(g);

    auto *serial = ui::radio(g, QStringLiteral("串口通信单选框"), QStringLiteral("串口/485/CAN"));
    auto *network = ui::radio(g, QStringLiteral("网络通信单选框"), QStringLiteral("网络/IP"));
    // The button group keeps the two choices exclusive, and serial is the one checked at the
    // start.
    auto *transport = new QButtonGroup(g);
    transport->addButton(serial);
    transport->addButton(network);
    serial->setChecked(true);

    // The blank first entry stands for no port chosen. It also makes the position equal the port
    // number, so entry 3 is COM3 and the last, 32, is COM32.
    QStringList ports{QString()};
    for (int n = 1; n <= 32; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    auto *portCombo = ui::combo(g, QStringLiteral("串口号选择框"), ports);
    auto *mode = ui::combo(g, QStringLiteral("网络模式选择框"),
                           {QStringLiteral("Remote network"), QStringLiteral("Direct network")});

    auto *host = ui::edit(g, QStringLiteral("服务器地址编辑框"));
    auto *port = ui::edit(g, QStringLiteral("服务器端口编辑框"));
    // Lets only digits be typed. The pattern limits neither length nor value and accepts an empty
    // box, so code that reads it has to check the range.
    port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
    auto *password = passwordBox(g, QStringLiteral("远程密码编辑框"));
    password->setValidator(new MaxLengthValidator(11, password));
    auto *bmc = ui::edit(g, QStringLiteral("BMC编号编辑框"));
    // A leading minus sign is allowed too. A lone "-" also passes, so the text is not certain to
    // convert to a number.
    bmc->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), bmc));

    auto *start = ui::button(g, QStringLiteral("通信按钮"), QStringLiteral("开始"));
    auto *serialLamp = new ui::Lamp(g, QStringLiteral("串口状态显示"), QColor(0, 0, 0));
    auto *networkLamp = new ui::Lamp(g, QStringLiteral("网络状态显示"), QColor(0, 0, 0));

    auto *tx = ui::label(g, QStringLiteral("TX标签"), QStringLiteral("TX"));
    ui::setBackground(tx, QColor(255, 0, 0));
    auto *rx = ui::label(g, QStringLiteral("RX标签"), QStringLiteral("RX"));
    ui::setBackground(rx, QColor(0, 255, 0));
    // Counted on every chunk, repainted with the status tick.
    auto *txCount = new ui::TickLabel(g, QStringLiteral("发送计数标签"), QStringLiteral("0"));
    auto *rxCount = new ui::TickLabel(g, QStringLiteral("接收计数标签"), QStringLiteral("0"));
    // Room for the largest count, so counting never widens the panel.
    for (QLabel *count : {txCount, rxCount})
        ui::reserveSize(count, {u"4294967295"});
    auto *txZero = ui::button(g, QStringLiteral("清零发送计数按钮"), QStringLiteral("清零"));
    auto *rxZero = ui::button(g, QStringLiteral("清零接收计数按钮"), QStringLiteral("清零"));
    auto *err = ui::label(g, QStringLiteral("错误指示灯标签"));
    ui::setBackground(err, QColor(192, 192, 192));
    // The label is created without a text, so the minimum width keeps its grey patch visible.
    err->setMinimumWidth(36);
    err->setAlignment(Qt::AlignCenter);
    auto *debug = ui::button(g, QStringLiteral("Debug按钮"), QStringLiteral("Debug"));

    // The grid is four columns wide: most input rows have a caption in column 0 and a box across
    // columns 1 to 3. Counting rows with r lets a row be added without renumbering those below it.
    int r = 0;
    grid->addWidget(serial, r, 0);
    grid->addWidget(serialLamp, r, 1);
    grid->addWidget(network, r, 2);
    grid->addWidget(networkLamp, r, 3);
    ++r;
    grid->addWidget(ui::label(g, QStringLiteral("串口号标签"), QStringLiteral("串口号")), r, 0);
    grid->addWidget(portCombo, r, 1, 1, 3);
    ++r;
    grid->addWidget(mode, r, 0, 1, 4);
    ++r;
    grid->addWidget(ui::label(g, QStringLiteral("网络地址标签"), QStringLiteral("网络地址")), r, 0);
    grid->addWidget(host, r, 1, 1, 3);
    ++r;
    grid->addWidget(ui::label(g, QStringLiteral("服务器端口标签"), QStringLiteral("端口")), r, 0);
    grid->addWidget(port, r, 1, 1, 3);
    ++r;
    grid->addWidget(ui::label(g, QStringLiteral("远程密码标签"), QStringLiteral("密码")), r, 0);
    grid->addWidget(password, r, 1, 1, 3);
    ++r;
    grid->addWidget(ui::label(g, QStringLiteral("BMC编号标签"), QStringLiteral("BMC编号")), r, 0);
    grid->addWidget(bmc, r, 1, 1, 3);
    ++r;
    grid->addWidget(start, r, 0, 1, 2);
    grid->addWidget(debug, r, 2);
    grid->addWidget(err, r, 3);
    ++r;
    grid->addWidget(tx, r, 0);
    grid->addWidget(txCount, r, 1);
    grid->addWidget(txZero, r, 2, 1, 2);
    ++r;
    grid->addWidget(rx, r, 0);
    grid->addWidget(rxCount, r, 1);
    grid->addWidget(rxZero, r, 2, 1, 2);
    return g;
}

// The page must not have a layout yet, because the grid is installed as its top-level one. The two
// password boxes are not compared here.
void buildPasswordPage(QWidget *page) {
    auto *grid = new QGridLayout(page);
    grid->addWidget(ui::label(page, QStringLiteral("新密码标签"), QStringLiteral("输入新密码")), 0, 0);
    grid->addWidget(passwordBox(page, QStringLiteral("新密码编辑框")), 0, 1);
    grid->addWidget(ui::label(page, QStringLiteral("重复输入密码标签"), QStringLiteral("重复输入")), 1, 0);
    grid->addWidget(passwordBox(page, QStringLiteral("重复输入密码编辑框")), 1, 1);
    grid->addWidget(ui::button(page, QStringLiteral("修改密码按钮"), QStringLiteral("保存")), 2, 0);
    grid->addWidget(ui::label(page, QStringLiteral("修改密码状态标签"), QStringLiteral("*")), 2, 1);
    auto *hint = ui::label(page, QStringLiteral("恢复默认密码提示标签"),
                           QStringLiteral("如果忘记了远程访问密码，请参阅手册并在BMS控制器端恢复默认密码。"));
    // Without wrapping, this long sentence would set the minimum width of the page.
    hint->setWordWrap(true);
    grid->addWidget(hint, 3, 0, 1, 2);
    // Row 4 is empty and takes all the spare height, which keeps the controls together at the top.
    grid->setRowStretch(4, 1);
}

} // namespace comm
