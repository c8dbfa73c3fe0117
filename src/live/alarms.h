// The alarm lamp grid's names, shared by the page that builds it and the
// blink timer, and the exit-fault-state group of the control page.
#pragma once

#include "session/link.h"

#include <QObject>
#include <array>

namespace live {

// Bit n of the fault and warning bytes of reply 09A10005, left to right.
struct AlarmColumn {
    const char16_t *header;      // column header label
    const char16_t *headerText;  // its text, the same in both languages
    const char16_t *faultLamp;   // row "FAU"
    const char16_t *warningLamp; // row "WAR"
    const char16_t *chinese;     // what the bit reports, for the lamps' tooltips
    const char16_t *english;
};
extern const std::array<AlarmColumn, 8> kAlarmColumns;

// Asks the BMC to retry its start after a fault, once "019" is typed.
class RetryStart : public QObject {
    Q_OBJECT
public:
    static constexpr const char16_t *kConfirmationCode = u"019";

    RetryStart(QWidget *main, comm::Link &link, QObject *parent = nullptr);
    void requestRetryStart();

private:
    QWidget *main_;
    comm::Link &link_;
};

} // namespace live
