// A BMC that answers polls and CAN requests with plausible, slowly moving
// values. Requests are looked up by identifier in a handler table, so that
// a new identifier is one registration.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <functional>
#include <vector>

struct CanFrame {
    QByteArray id;
    QByteArray d1;
    QByteArray d2;
};

CanFrame makeFrame(const QByteArray &id, quint32 d1, quint32 d2);

// The pack as it stands at one moment.
struct PackState {
    double current = 0;     // A, positive while charging
    double packVoltage = 0; // V
    double soc = 0;         // %
    double chargeCurrentLimit = 0;
    double chargeVoltage = 0;
    double dischargeCurrentLimit = 0;
    double dischargeVoltage = 0;
    std::vector<int> cellMillivolts;    // 16 per installed BIC
    std::vector<int> cellTemperatures;  // 8 per installed BIC, degrees C
    std::vector<int> boardTemperatures; // one per BIC
    int bmcTemperature = 0;
    double supplyVoltage = 0; // the BMC's 12 V rail
};

class BmcModel {
public:
    struct Options {
        int bics = 2;
        quint8 faults = 0;
        quint8 warnings = 0;
    };

    static constexpr int kCellsPerBic = 16;
    static constexpr int kSensorsPerBic = 8;

    explicit BmcModel(const Options &options);

    // Answers to one line of the given type ("5", "6", ...) with its fields
    // after the type; nothing for lines a BMC does not answer.
    QList<CanFrame> handle(const QByteArray &type, const QByteArrayList &args);

    // The pack at t seconds after start; pure, so values stay reproducible.
    PackState stateAt(double seconds) const;

private:
    using Handler = std::function<QList<CanFrame>(const CanFrame &request)>;

    void on(const QByteArray &id, Handler handler);
    QList<CanFrame> runningInformation();
    QList<CanFrame> cellInformation(int board);

    Options options_;
    QHash<QByteArray, Handler> handlers_;
    QElapsedTimer clock_;
    quint32 cellRequests_ = 0;
};
