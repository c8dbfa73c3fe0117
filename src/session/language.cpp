#include "session/language.h"

namespace session {

Language::Language(QObject *parent) : QObject(parent) {}

void Language::setChinese(bool chinese) {
    if (chinese == chinese_)
        return;
    chinese_ = chinese;
    emit changed(chinese_);
}

} // namespace session
