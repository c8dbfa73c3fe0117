/*
 * Ties the main window's named controls to the link in both directions. An edit in a control goes
 * into the buffer of the ConnectionSettings; the buffer's change signal then refreshes the
 * controls that differ and pushes the result to the link. In the other direction, the link's
 * signals set the lamps, the button text, the counters and the password status. The flag showing_
 * separates the two paths, so that writing a control from the buffer is not taken for typing.
 */
#include "app/link_binding.h"

#include "monitor/monitor.h"

#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace app {

using namespace ui::colours;

// The controls are found by object name, so they must exist before this runs. The connections come
// first and the starting state is pushed at the end, because the signals tell only of later
// changes.
LinkBinding::LinkBinding(QWidget *main, comm::Link &link, monitor::Monitor &monitor,
                         ConnectionSettings &settings, const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), language_(language), link_(link), settings_(settings),
      button_(ui::child<QPushButton>(main, QStringLiteral("通信按钮"))),
      serialRadio_(ui::child<QRadioButton>(main, QStringLiteral("串口通信单选框"))),
      networkRadio_(ui::child<QRadioButton>(main, QStringLiteral("网络通信单选框"))),
      portCombo_(ui::child<QComboBox>(main, QStringLiteral("串口号选择框"))),
      modeCombo_(ui::child<QComboBox>(main, QStringLiteral("网络模式选择框"))),
      hostEdit_(ui::child<QLineEdit>(main, QStringLiteral("服务器地址编辑框"))),
      portEdit_(ui::child<QLineEdit>(main, QStringLiteral("服务器端口编辑框"))),
      passwordEdit_(ui::child<QLineEdit>(main, QStringLiteral("远程密码编辑框"))),
      bmcEdit_(ui::child<QLineEdit>(main, QStringLiteral("BMC编号编辑框"))),
      freshEdit_(ui::child<QLineEdit>(main, QStringLiteral("新密码编辑框"))),
      repeatEdit_(ui::child<QLineEdit>(main, QStringLiteral("重复输入密码编辑框"))),
      serialLamp_(ui::child<ui::Lamp>(main, QStringLiteral("串口状态显示"))),
      networkLamp_(ui::child<ui::Lamp>(main, QStringLiteral("网络状态显示"))),
      txCountLabel_(ui::child<QLabel>(main, QStringLiteral("发送计数标签"))),
      rxCountLabel_(ui::child<QLabel>(main, QStringLiteral("接收计数标签"))) {
    // Each control edits its field of the buffer; the link follows the buffer at every moment.
    const auto edits = [this](auto field) {
        // One generic handler serves bool, int and text controls, since field is a pointer to a
        // member of UserSettings. While showSettings writes the controls their signals are
        // ignored; otherwise a half-refreshed window would be edited back into the buffer.
        return [this, field](const auto &v) {
            if (!showing_)
                settings_.edit([&](UserSettings &b) { b.*field = v; });
        };
    };
    // Only the serial button is connected: toggled fires when it goes on and when it goes off, so
    // the one bool covers both transports.
    connect(serialRadio_, &QRadioButton::toggled, this, edits(&UserSettings::serialTransport));
    connect(portCombo_, &QComboBox::currentIndexChanged, this, edits(&UserSettings::serialItem));
    connect(modeCombo_, &QComboBox::currentIndexChanged, this, edits(&UserSettings::networkModeItem));
    connect(hostEdit_, &QLineEdit::textChanged, this, edits(&UserSettings::serverAddress));
    connect(portEdit_, &QLineEdit::textChanged, this, edits(&UserSettings::serverPort));
    connect(passwordEdit_, &QLineEdit::textChanged, this, edits(&UserSettings::password));
    connect(bmcEdit_, &QLineEdit::textChanged, this, edits(&UserSettings::bmcNumber));
    // showSettings may write a shortened text back into the buffer, so the push to the link comes
    // after it.
    connect(&settings_, &ConnectionSettings::bufferChanged, this, [this] {
        showSettings(false);
        pushSettings();
    });
    // Here the buffer comes from a value set as a whole, and true lets showSettings keep a
    // shortened text as part of that value instead of as an edit.
    connect(&settings_, &ConnectionSettings::valueSet, this, [this] { showSettings(true); });
    for (QLineEdit *e : {freshEdit_, repeatEdit_})
        connect(e, &QLineEdit::textChanged, this,
                [this] { link_.setNewPassword(freshEdit_->text(), repeatEdit_->text()); });
    // A switch of language toggles both buttons and so runs pushLanguage for each; it ignores the
    // argument and reads language_.
    for (const char *name : {"简体中文单选框", "英文单选框"})
        connect(ui::child<QRadioButton>(main, QString::fromUtf8(name)), &QRadioButton::toggled, this,
                &LinkBinding::pushLanguage);
    auto *readCells = ui::child<QCheckBox>(main, QStringLiteral("读取单体信息选择框"));
    connect(readCells, &QCheckBox::toggled, &link_, &comm::Link::setReadCells);
    auto *tabs = ui::child<QTabWidget>(main, QStringLiteral("总选择夹"));
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { link_.setOnFirstTab(index == 0); });

    // The order matters: the buffer is applied, the link receives it, and only then is the link
    // toggled, so a start uses what the controls show. The same button stops the link, and the
    // handler does not look at the phase.
    connect(button_, &QPushButton::clicked, this, [this] {
        settings_.apply();
        pushSettings();
        link_.toggleLink();
    });
    connect(ui::child<QPushButton>(main, QStringLiteral("修改密码按钮")), &QPushButton::clicked, this,
            [this] { link_.changePassword(freshEdit_->text(), repeatEdit_->text()); });
    connect(ui::child<QPushButton>(main, QStringLiteral("清零发送计数按钮")), &QPushButton::clicked, &link_,
            &comm::Link::clearTxCount);
    connect(ui::child<QPushButton>(main, QStringLiteral("清零接收计数按钮")), &QPushButton::clicked, &link_,
            &comm::Link::clearRxCount);

    connect(&link_, &comm::Link::phaseChanged, this, &LinkBinding::showPhase);
    connect(&link_, &comm::Link::startRefused, this,
            [this](const QString &title, const QString &text) { ui::messageBox(main_, title, text); });
    connect(&link_, &comm::Link::txCountChanged, this,
            [this](quint64 n) { txCountLabel_->setText(QString::number(n)); });
    connect(&link_, &comm::Link::rxCountChanged, this,
            [this](quint64 n) { rxCountLabel_->setText(QString::number(n)); });
    // The number typed comes back from the link: the buffer has it already, and
    // a control is written only where it differs (its cursor stays).
    connect(&link_, &comm::Link::bmcNumberChanged, this,
            [this](const QString &bmc) { settings_.edit([&](UserSettings &b) { b.bmcNumber = bmc; }); });
    auto *status = ui::child<QLabel>(main, QStringLiteral("修改密码状态标签"));
    connect(&link_, &comm::Link::passwordStatus, status, &QLabel::setText);
    // Clearing a box that held text fires textChanged, so the link is also told of the emptied
    // pair through setNewPassword.
    connect(&link_, &comm::Link::newPasswordCleared, this, [this] {
        freshEdit_->clear();
        repeatEdit_->clear();
    });
    connect(&link_, &comm::Link::debugEcho, ui::child<QLineEdit>(main, QStringLiteral("调试命令接收编辑框")),
            &QLineEdit::setText);

    // What the controls hold at first is the first buffer.
    settings_.setValue({.serverAddress = hostEdit_->text(),
                        .serverPort = portEdit_->text(),
                        .password = passwordEdit_->text(),
                        .bmcNumber = bmcEdit_->text(),
                        .chinese = language_.chinese(),
                        .serialItem = portCombo_->currentIndex(),
                        .networkModeItem = modeCombo_->currentIndex(),
                        .serialTransport = serialRadio_->isChecked()});
    // From here on the link is told each starting state once, as no signal has reported it.
    pushSettings();
    pushLanguage();
    link_.setReadCells(readCells->isChecked());
    link_.setOnFirstTab(tabs->currentIndex() == 0);
    link_.setNewPassword(freshEdit_->text(), repeatEdit_->text());
    link_.useTimers(ui::child<QTimer>(main, QStringLiteral("通信控制定时器")),
                    ui::child<QTimer>(main, QStringLiteral("升级查询控制定时器")));
    monitor.bind(&link);
}

void LinkBinding::pushSettings() {
    link_.setSettings(settings_.linkSettings());
}

// Copies the buffer into the controls, then reads the texts back to learn what the boxes accepted.
// fromValue tells whether the buffer was set as a value or edited.
void LinkBinding::showSettings(bool fromValue) {
    const UserSettings &b = settings_.buffer();
    showing_ = true;
    // Checking the other button is what clears this one, so the two must stay mutually exclusive.
    if (b.serialTransport != serialRadio_->isChecked())
        (b.serialTransport ? serialRadio_ : networkRadio_)->setChecked(true);
    if (portCombo_->currentIndex() != b.serialItem)
        portCombo_->setCurrentIndex(b.serialItem);
    if (modeCombo_->currentIndex() != b.networkModeItem)
        modeCombo_->setCurrentIndex(b.networkModeItem);
    // These point into the live buffer, not into a copy. showing_ keeps the handlers from editing
    // it while the loop still reads from it.
    const std::pair<QLineEdit *, const QString *> texts[] = {{hostEdit_, &b.serverAddress},
                                                             {portEdit_, &b.serverPort},
                                                             {passwordEdit_, &b.password},
                                                             {bmcEdit_, &b.bmcNumber}};
    for (const auto &[edit, text] : texts) {
        if (edit->text() != *text)
            edit->setText(*text);
    }
    showing_ = false;
    // A box holds at most its maximum length: what it shows is the setting.
    UserSettings shown = b;
    // With a box limited to 5 characters and the setting "123456", the box shows "12345", so shown
    // differs from the buffer and is written back. The next pass finds them equal and returns,
    // which ends the cycle.
    shown.serverAddress = hostEdit_->text();
    shown.serverPort = portEdit_->text();
    shown.password = passwordEdit_->text();
    shown.bmcNumber = bmcEdit_->text();
    if (shown == b)
        return;
    // A value without edits stays unedited when its text is shortened; once there are edits, the
    // shortened text joins them in the buffer.
    if (fromValue && !settings_.edited())
        settings_.setValue(shown);
    else
        settings_.edit([&shown](UserSettings &e) { e = shown; });
}

void LinkBinding::pushLanguage() {
    link_.setChinese(language_.chinese());
}

// The Start button is not among these. showPhase enables them again on Idle, so a caller that
// wants them off in that phase must call this after it.
void LinkBinding::setSettingsEnabled(bool on) {
    for (QWidget *w : std::initializer_list<QWidget *>{serialRadio_, portCombo_, networkRadio_, modeCombo_,
                                                       hostEdit_, portEdit_, bmcEdit_, passwordEdit_})
        w->setEnabled(on);
}

void LinkBinding::showPhase(comm::LinkPhase phase) {
    switch (phase) {
    case comm::LinkPhase::Idle:
        serialLamp_->setFill(kBlack);
        networkLamp_->setFill(kBlack);
        setSettingsEnabled(true);
        button_->setEnabled(true);
        button_->setText(language_.pick(QStringLiteral("开始"), QStringLiteral("Start")));
        break;
    // The button is off until the link reaches Running or Idle, so no second click can toggle a
    // connection being made. Its text stays as it was.
    case comm::LinkPhase::Connecting:
        serialLamp_->setFill(kBlack);
        networkLamp_->setFill(kBlack);
        setSettingsEnabled(false);
        button_->setEnabled(false);
        break;
    case comm::LinkPhase::Running:
        // The lamp follows the transport the link opened, not the radio button; blue marks a
        // replay and green a real connection.
        button_->setEnabled(true);
        (link_.openedSerial() ? serialLamp_ : networkLamp_)->setFill(link_.replaying() ? kBlue : kGreen);
        button_->setText(language_.pick(QStringLiteral("停止"), QStringLiteral("Stop")));
        setSettingsEnabled(false);
        break;
    }
}

} // namespace app
