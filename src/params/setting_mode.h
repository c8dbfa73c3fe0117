// The "Allow set" page: the setting-mode command and its answer, the
// hardware-button hint and the inert quick settings.
#pragma once

#include "session/language.h"

#include <QObject>
#include <string>

class QWidget;
namespace comm {
class Link;
}

namespace params {

class SettingMode : public QObject {
    Q_OBJECT
public:
    SettingMode(QWidget *main, comm::Link &link, const session::Language &language,
                QObject *parent = nullptr);
    void sendEnterCommand();
    void decode(const std::string &d1);

private:
    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
};

} // namespace params
