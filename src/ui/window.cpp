#include "ui/window.h"

#include "ui/controls.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace ui {

QPoint centredOn(const QRect &mainFrame, const QSize &childSize) {
    const double left = mainFrame.left() + mainFrame.width() / 2.0 - childSize.width() / 2.0;
    const double top = mainFrame.top() + mainFrame.height() / 2.0 - childSize.height() / 2.0;
    return {static_cast<int>(std::trunc(left)), static_cast<int>(std::trunc(top))};
}

void centreOnMainWindow(QWidget *child, const QWidget *main) {
    child->move(centredOn(main->frameGeometry(), child->frameGeometry().size()));
}

void waitWithEvents(int ms, const QObject *until) {
    QEventLoop loop;
    if (until)
        QObject::connect(until, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void messageBox(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

static const QWidget *topOf(const QWidget *w) {
    return w ? w->window() : nullptr;
}

bool chineseSelected(const QWidget *root) {
    auto *r = maybeChild<QRadioButton>(topOf(root), QStringLiteral("简体中文单选框"));
    return r && r->isChecked();
}

bool englishSelected(const QWidget *root) {
    auto *r = maybeChild<QRadioButton>(topOf(root), QStringLiteral("英文单选框"));
    return r && r->isChecked();
}

QString pick(const QWidget *root, const QString &chinese, const QString &english) {
    return chineseSelected(root) ? chinese : english;
}

int screenHeight(const QWidget *w) {
    const QScreen *s = w && w->screen() ? w->screen() : nullptr;
    return s ? s->availableGeometry().height() : 768;
}

} // namespace ui
