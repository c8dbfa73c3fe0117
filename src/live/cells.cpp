#include "live/cells.h"

#include "core/codecs.h"
#include "ui/controls.h"

#include <QCheckBox>
#include <QLabel>

namespace live {

Cells::Cells(QWidget *main, comm::Link &link, QObject *parent) : QObject(parent), main_(main), link_(link) {
    link.attach("09A10101", [this](const std::string &, const std::string &d1, const std::string &) {
        decodeInstalledBicCount(d1);
    });
}

void Cells::decodeInstalledBicCount(const std::string &d1) {
    const auto count = static_cast<int>(core::hexToUnsigned(d1.substr(0, 2)));
    link_.state().installedBicCount = count;
    link_.state().bicCountKnown = true;
    const QString text = QString::number(count);
    for (const char16_t *name : {u"参数标定界面安装BIC数量显示标签", u"监视界面的安装BIC数量显示标签"}) {
        if (auto *l = ui::maybeChild<QLabel>(main_, QString::fromUtf16(name)))
            l->setText(text);
    }
    ui::child<QCheckBox>(main_, QStringLiteral("读取单体信息选择框"))->setEnabled(true);
}

} // namespace live
