// The 100 ms status refresh: activity flashes, the sent-line count and the
// error indication.
#pragma once

#include "link/state.h"

#include <QColor>
#include <QObject>

class QLabel;
class QWidget;

namespace live {

class StatusRefresh : public QObject {
    Q_OBJECT
public:
    StatusRefresh(QWidget *main, comm::LinkState &state, QObject *parent = nullptr);
    void tick();
    int errorTicks() const { return errorTicks_; }

private:
    QWidget *main_;
    comm::LinkState &state_;
    QLabel *tx_;
    QLabel *rx_;
    QLabel *txCount_;
    QLabel *err_;
    int errorTicks_ = 0;
};

} // namespace live
