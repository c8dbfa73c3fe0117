#include "live/switch_window.h"

#include "live/module_captions.h"

#include "core/codecs.h"
#include "ui/controls.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

namespace live {

namespace {

constexpr const char *kCommandId = "09A20010";

QString name(const char16_t *prefix, int n, const char16_t *suffix) {
    return QString::fromUtf16(prefix) + QString::number(n) + QString::fromUtf16(suffix);
}

} // namespace

SwitchWindow::SwitchWindow(QWidget *main, comm::Link &link, const session::Telemetry &telemetry,
                           const session::Language &language)
    : QWidget(main, Qt::Window), main_(main), language_(language), link_(link) {
    setObjectName(QStringLiteral("开关量控制"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);

    for (int n = 1; n <= core::kSwitchCount; ++n) {
        const std::size_t k = static_cast<std::size_t>(n - 1);
        const int top = 8 + 32 * (n - 1);
        ui::label(this, name(u"开关", n, u"标记标签"))->setGeometry(8, top, 72, 24);
        feedback_[k] = ui::label(this, name(u"开关", n, u"反馈信息标签"), QStringLiteral("*"));
        feedback_[k]->setGeometry(88, top, 48, 24);
        onTime_[k] = ui::edit(this, name(u"开关", n, u"设定时间编辑框"));
        onTime_[k]->setGeometry(176, top, 48, 24);
        ui::label(this, name(u"开关", n, u"时间单位标签"))->setGeometry(224, top, 64, 24);
        QPushButton *timed = ui::button(this, name(u"开关", n, u"按时间开_按钮"), QString());
        timed->setGeometry(296, top, 80, 24);
        QPushButton *on = ui::button(this, name(u"开关", n, u"持续开_按钮被单击"), QString());
        on->setGeometry(392, top, 56, 24);
        QPushButton *off = ui::button(this, name(u"开关", n, u"关闭_按钮"), QString());
        off->setGeometry(456, top, 56, 24);
        connect(timed, &QPushButton::clicked, this, [this, n] { switchOnTimed(n); });
        connect(on, &QPushButton::clicked, this, [this, n] { switchOnContinuous(n); });
        connect(off, &QPushButton::clicked, this, [this, n] { switchOff(n); });
    }
    connect(&telemetry, &session::Telemetry::switchAcknowledged, this,
            [this](const session::SwitchAckSample &s) { markDone(s.value); });
    applyLanguage(language.chinese());
}

void SwitchWindow::applyLanguage(bool chinese) {
    applyModuleCaptions(this, ui::CaptionWindow::SwitchControl, chinese);
}

void SwitchWindow::send(int n, const std::string &d1, const std::string &d2) {
    // "Wait" first: a refused send leaves it, with the error indication.
    feedback_[static_cast<std::size_t>(n - 1)]->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(kCommandId, d1, d2);
}

void SwitchWindow::switchOnContinuous(int n) {
    send(n, core::switchCommandWord(n, true), core::kSwitchNoLimit);
}

void SwitchWindow::switchOff(int n) {
    send(n, core::switchCommandWord(n, false), core::kSwitchNoLimit);
}

void SwitchWindow::switchOnTimed(int n) {
    const std::string text = onTime_[static_cast<std::size_t>(n - 1)]->text().toStdString();
    if (!core::isValidOnTime(text)) {
        ui::messageBox(
            this, language_.pick(QStringLiteral("错误"), QStringLiteral("Error")),
            language_.pick(QStringLiteral("开关开启时间需要设置为 1秒 ~ 86400秒之间，请检查！"),
                           QStringLiteral("The switch on time needs to be set between 1 second and 86400 "
                                          "seconds. Please check!")));
        return;
    }
    send(n, core::switchCommandWord(n, true), core::toHex8(text));
}

void SwitchWindow::markDone(int n) {
    if (open_)
        feedback_[static_cast<std::size_t>(n - 1)]->setText(QStringLiteral("Done"));
}

void SwitchWindow::closeEvent(QCloseEvent *e) {
    // Set ahead of the deferred deletion, so the window already counts as closed while the object
    // still exists.
    open_ = false;
    QWidget::closeEvent(e);
}

} // namespace live
