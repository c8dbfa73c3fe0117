// The BIC selection state and the per-BIC cell information.
#pragma once

#include "link/link.h"

#include <QObject>

namespace live {

class Cells : public QObject {
    Q_OBJECT
public:
    Cells(QWidget *main, comm::Link &link, QObject *parent = nullptr);
    void decodeInstalledBicCount(const std::string &d1);

private:
    QWidget *main_;
    comm::Link &link_;
};

} // namespace live
