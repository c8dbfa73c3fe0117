#pragma once

#include "link/link.h"

#include <QObject>

namespace live {

class Records : public QObject {
    Q_OBJECT
public:
    Records(QWidget *main, comm::Link &link, QObject *parent = nullptr);

private:
    QWidget *main_;
    comm::Link &link_;
};

} // namespace live
