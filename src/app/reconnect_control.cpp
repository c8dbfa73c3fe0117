/*
 * Joins the reconnect policy to the window: the check box switches the policy, and the policy's
 * phases drive the lamp and the lock on the connection settings. Separately it carries the "Read
 * cell info" choice over a lost link: a click sets readCellsWanted_, the loss copies it to
 * readCellsPending_, and eventFilter() uses that up when the box is enabled again on a running
 * link.
 */
#include "app/reconnect_control.h"

#include "app/link_binding.h"
#include "app/options_file.h"
#include "ui/colours.h"
#include "ui/controls.h"
#include "ui/lamp.h"

#include <QCheckBox>
#include <QEvent>
#include <QTimer>

namespace app {

using namespace ui::colours;

// The toggle handler keeps a reference to options, so options must outlive this object.
ReconnectControl::ReconnectControl(QWidget *main, comm::Link &link, comm::Reconnect &policy,
                                   LinkBinding &binding, OptionsFile &options, QObject *parent)
    : QObject(parent), link_(link), policy_(policy), binding_(binding),
      check_(ui::child<QCheckBox>(main, QStringLiteral("autoReconnectCheck"))),
      readCells_(ui::child<QCheckBox>(main, QStringLiteral("读取单体信息选择框"))),
      serialLamp_(ui::child<ui::Lamp>(main, QStringLiteral("串口状态显示"))),
      networkLamp_(ui::child<ui::Lamp>(main, QStringLiteral("网络状态显示"))) {
    // Applied before toggled is connected, so restoring the choice does not write the options
    // file. A value other than "1" means off.
    const bool on = options.value(kOptionKey, QStringLiteral("0")) == u"1";
    check_->setChecked(on);
    policy_.setEnabled(on);
    connect(check_, &QCheckBox::toggled, this, [this, &options](bool checked) {
        policy_.setEnabled(checked);
        options.setValue(kOptionKey, checked ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(&policy_, &comm::Reconnect::phaseChanged, this, &ReconnectControl::showPhase);
    // Clicks only: the link's resets untick the box without a click.
    connect(readCells_, &QCheckBox::clicked, this, [this](bool on) { readCellsWanted_ = on; });
    // Copied, not moved: the wish stays set, so a second drop arms the box again.
    connect(&link_, &comm::Link::connectionLost, this, [this] { readCellsPending_ = readCellsWanted_; });
    connect(&link_, &comm::Link::toggled, this, [this] {
        // The user's Start/Stop starts afresh; an attempt keeps what was wanted.
        if (policy_.phase() != comm::Reconnect::Phase::Trying)
            readCellsPending_ = readCellsWanted_ = false;
    });
    // QWidget has no signal for a change of its enabled state, hence the event filter.
    readCells_->installEventFilter(this);
    connect(ui::child<QTimer>(main, QStringLiteral("警告标签闪烁控制定时器")), &QTimer::timeout, this,
            &ReconnectControl::blinkTick);
}

void ReconnectControl::applyLanguage(bool chinese) {
    check_->setText(chinese ? QStringLiteral("自动重新连接") : QStringLiteral("Reconnect automatically"));
    // The delays are written out in both texts, not taken from policy_, so they must be kept in
    // step with its schedule by hand.
    check_->setToolTip(chinese ? QStringLiteral("连接意外断开后自动重新连接：1、2、4、8、16秒后各试一次，"
                                                "之后每30秒一次；按开始/停止即结束")
                               : QStringLiteral("After a connection drops unexpectedly, tries again after "
                                                "1, 2, 4, 8 and 16 s, then every 30 s; Start/Stop ends it"));
}

bool ReconnectControl::eventFilter(QObject *watched, QEvent *event) {
    // EnabledChange also comes when the box is disabled, so the new state is tested too.
    if (watched == readCells_ && event->type() == QEvent::EnabledChange && readCells_->isEnabled() &&
        readCellsPending_ && link_.isLinkRunning()) {
        // Cleared before the click, so a further enable event during it cannot click again.
        readCellsPending_ = false;
        // As the user would: the click starts the reading.
        if (!readCells_->isChecked())
            readCells_->click();
    }
    return QObject::eventFilter(watched, event);
}

ui::Lamp *ReconnectControl::lostLamp() const {
    return policy_.serial() ? serialLamp_ : networkLamp_;
}

void ReconnectControl::blinkTick() {
    if (!policy_.waiting())
        return;
    ui::Lamp *lamp = lostLamp();
    // The lamp's own fill is the blink state: yellow turns black, and another colour turns yellow.
    lamp->setFill(lamp->fill() == kYellow ? kBlack : kYellow);
}

void ReconnectControl::showPhase(comm::Reconnect::Phase phase) {
    switch (phase) {
    case comm::Reconnect::Phase::Waiting:
        // Lit at once; the blink takes it from here.
        lostLamp()->setFill(kYellow);
        binding_.setSettingsEnabled(false);
        break;
    case comm::Reconnect::Phase::Trying:
        break;
    case comm::Reconnect::Phase::Off:
        // In another link phase the lamp and settings are left alone, so the end of the attempts
        // does not unlock settings under a link in use.
        if (link_.phase() == comm::LinkPhase::Idle) {
            lostLamp()->setFill(kBlack);
            binding_.setSettingsEnabled(true);
        }
        break;
    }
}

} // namespace app
