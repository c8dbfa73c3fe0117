#include "live/running_info.h"

namespace live {

RunningInfo::RunningInfo(QWidget *main, comm::Link &link, QObject *parent) : QObject(parent), main_(main), link_(link) {
    Q_UNUSED(main_);
    Q_UNUSED(link_);
}

} // namespace live
