// The running-information page: pack values, abilities, temperatures, the
// 12 V supply, the main relay, the time estimate and the alarm lamp grid,
// written from replies 09A10001 to 09A10005. Also writes the live values on
// the power-meter and GB/T pages.
#pragma once

#include "core/running_info_decode.h"
#include "session/language.h"
#include "session/link.h"
#include "session/telemetry.h"

#include <QObject>
#include <array>
#include <string>

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace live {

class FrameWriter;
class RetryStart;

// The column a page's groups stack in; made on first use, so rooms that
// build on the same page append to it.
QBoxLayout *pageColumn(QWidget *page);

class RunningInfo : public QObject {
    Q_OBJECT
public:
    // The page's labels are views of the telemetry the device decodes into,
    // written by frames at most once per frame.
    RunningInfo(QWidget *main, comm::Link &link, session::Telemetry &telemetry, FrameWriter &frames,
                const session::Language &language, QObject *parent = nullptr);
    ~RunningInfo() override;

    // "*" into the values and 0 on the bar; run on every Start/Stop click.
    void resetRunningInfo();

private:
    void buildPage();
    void buildLiveLabels();
    void reserveSizes();
    void showChargeAbility(const session::AbilitySample &s);
    void showDischargeAbility(const session::AbilitySample &s);
    void showPack(const session::PackSample &s);
    void showStateOfCharge(const session::StateOfChargeSample &s);
    void showAlarms(const session::AlarmsSample &s);

    QWidget *main_;
    const session::Language &language_;
    comm::Link &link_;
    session::Telemetry &telemetry_;
    FrameWriter &frames_;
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
    // The live copies' heartbeat: white after an odd number of pack replies.
    bool heartbeatWhite_ = false;
};

} // namespace live
