// The running-information page: pack values, abilities, temperatures, the
// 12 V supply, the main relay, the time estimate and the alarm lamp grid,
// written from replies 09A10001 to 09A10005. Also writes the live values on
// the power-meter and GB/T pages.
#pragma once

#include "core/running_info_decode.h"
#include "link/link.h"

#include <QObject>
#include <array>
#include <string>

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace live {

class RetryStart;

// The column a page's groups stack in; made on first use, so rooms that
// build on the same page append to it.
QBoxLayout *pageColumn(QWidget *page);

class RunningInfo : public QObject {
    Q_OBJECT
public:
    RunningInfo(QWidget *main, comm::Link &link, QObject *parent = nullptr);
    ~RunningInfo() override;

    void decodeChargeAbility(const std::string &d1, const std::string &d2);
    void decodeDischargeAbility(const std::string &d1, const std::string &d2);
    void decodePackMeasurements(const std::string &d1, const std::string &d2);
    void decodeStateOfCharge(const std::string &d1, const std::string &d2);
    void decodeAlarmsAndStatus(const std::string &d1, const std::string &d2);
    // "*" into the values and 0 on the bar; run on every Start/Stop click.
    void resetRunningInfo();

private:
    void buildPage();
    void buildLiveLabels();

    QWidget *main_;
    comm::Link &link_;
    RetryStart *retryStart_ = nullptr;

    QLabel *packVoltage_ = nullptr;
    QLabel *current_ = nullptr;
    QLabel *power_ = nullptr;
    QLabel *stateOfCharge_ = nullptr;
    QProgressBar *stateOfChargeBar_ = nullptr;
    QLabel *highestCellVoltage_ = nullptr;
    QLabel *lowestCellVoltage_ = nullptr;
    QLabel *highestCellTemperature_ = nullptr;
    QLabel *lowestCellTemperature_ = nullptr;
    QLabel *chargeAbility_ = nullptr;
    QLabel *chargePower_ = nullptr;
    QLabel *dischargeAbility_ = nullptr;
    QLabel *dischargePower_ = nullptr;
    QLabel *bmcTemperature_ = nullptr;
    QLabel *highestBicTemperature_ = nullptr;
    QLabel *lowestBicTemperature_ = nullptr;
    QLabel *supply_ = nullptr;
    QLabel *relay_ = nullptr;
    QLabel *timeEstimate_ = nullptr;

    // Live copies on the power-meter and GB/T pages; they flash with every
    // pack reply.
    QLabel *liveVoltage_ = nullptr;
    QLabel *liveCurrent_ = nullptr;
    QLabel *chargeVoltage_ = nullptr;
    QLabel *chargeCurrent_ = nullptr;
    QLabel *chargePowerCopy_ = nullptr;

    // The last values decoded.
    core::AbilityReading charge_;
    core::AbilityReading discharge_;
    core::PackReading pack_;
    core::StateOfChargeReading soc_;
    core::AlarmsReading alarms_;
};

} // namespace live
