// The positioning window "定位信息": fix validity, UTC time, latitude and
// longitude from the BMC's position receiver, and the report requests.
#pragma once

#include "live/modules.h"
#include "session/link.h"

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

    // A separate window owned by main, in the language selected now. Deletes
    // itself when closed.
    PositionWindow(QWidget *main, comm::Link &link, const session::Language &language);

    void applyLanguage(bool chinese);

    // Reply 09A20017: time, latitude or longitude.
    void decodeFrame(const std::string &d1, const std::string &d2);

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
