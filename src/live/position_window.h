// The positioning window "定位信息": fix validity, UTC time, latitude and
// longitude from the BMC's position receiver, and the report requests.
#pragma once

#include "core/modules_decode.h"
#include "live/modules.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QWidget>
#include <span>
#include <string>

class QCloseEvent;
class QLabel;

namespace live {

class PositionWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 423;
    static constexpr int kHeight = 178;

    // A separate window owned by main, in the language selected now, showing
    // the position frames that arrive while it is open. Deletes itself when closed.
    PositionWindow(QWidget *main, comm::Link &link, const session::Telemetry &telemetry,
                   const session::Language &language);

    void applyLanguage(bool chinese);

    // A time, latitude or longitude, worded in the language of the moment.
    void showReading(const core::PositionReading &r);

    bool isOpen() const { return open_; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    QLabel *validity_;
    QLabel *time_;
    QLabel *latitude_;
    QLabel *longitude_;
    bool open_ = true;
};

} // namespace live
