/*
 * Builds a small fixed-size error prompt with general advice, a close button and room for a
 * specific reason. The language is read once in the constructor, so an open prompt keeps the
 * wording it was created with. The reason starts empty and is filled by setReason after
 * construction.
 */
#include "live/error_window.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace live {

ErrorWindow::ErrorWindow(QWidget *main, const session::Language &language) : QWidget(main, Qt::Window) {
    setObjectName(QStringLiteral("出现了错误"));
    setAttribute(Qt::WA_DeleteOnClose);
    const bool chinese = language.chinese();
    setWindowTitle(chinese ? QStringLiteral("出现了错误") : QStringLiteral("An error has occurred"));
    // Two lines of the window's font hold the longest reason a handler gives.
    const int reasonHeight = 2 * fontMetrics().lineSpacing() + 4;
    // The window grows by the reason area, so a larger font does not cut it off: a line spacing of
    // 16 pixels adds 2 * 16 + 4 = 36.
    setFixedSize(kWidth, kHeight + reasonHeight);

    QLabel *message = ui::label(
        this, QStringLiteral("错误提示内容标签"),
        chinese ? QStringLiteral("1、请检查输入的参数、数值、密码等是否符合要求；\r\n2、通信连接出现了问题，"
                                 "比如串口、网络等；"
                                 "\r\n3、几秒后本提示窗自动关闭")
                : QStringLiteral(
                      "1. Please check whether the input parameters, values and passwords meet the "
                      "requirements;\r\n2, communication connection problems, such as serial port, network, "
                      "etc.;\r\n3. This prompt window will close automatically after a few seconds"));
    message->setGeometry(8, 8, 360, 120);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QPushButton *close = ui::button(this, QStringLiteral("关闭错误提示窗口的按钮"),
                                    chinese ? QStringLiteral("关闭提示") : QStringLiteral("Close prompt"));
    close->setGeometry(136, 136, 112, 32);
    // Goes through close(), so the button runs closeEvent just as the title bar's close does.
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    reason_ = ui::label(this, QStringLiteral("errorReasonLabel"));
    reason_->setGeometry(8, kReasonTop, 360, reasonHeight);
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Comes after setFixedSize, since centring depends on the final size.
    ui::centreOnMainWindow(this, main);
}

void ErrorWindow::setReason(const QString &reason) {
    reason_->setText(reason);
}

// Clears open_ at once, while WA_DeleteOnClose deletes the object later.
void ErrorWindow::closeEvent(QCloseEvent *e) {
    open_ = false;
    QWidget::closeEvent(e);
}

} // namespace live
