// A BMC that answers polls and CAN requests with plausible, slowly moving
// values. Requests are looked up by identifier in a handler table, so that
// a new identifier is one registration.
#pragma once

#include "pack_model.h"
#include "parameters.h"

#include "core/param_catalogue.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct CanFrame {
    QByteArray id;
    QByteArray d1;
    QByteArray d2;
};

CanFrame makeFrame(const QByteArray &id, quint32 d1, quint32 d2);

// What is fitted and masked on one BIC board, and what it keeps of its own.
struct BoardConfig {
    int cells = 16;
    int sensors = 8;
    quint16 voltageMask = 0;    // bit i = cell i+1; cell 16 cannot be masked
    quint8 temperatureMask = 0; // bit i = sensor i+1; sensor 8 cannot be masked
    quint32 firmware = 120;
    // The reference voltage the board believes it has, mV. The true one is
    // 2500 mV, so any other value scales every reading of the board.
    int ref = 2500;
    int address = 0;               // set by the model: starts as the board's number
    std::array<int, 16> offsets{}; // mV, what cell calibrations added

    bool cellActive(int i) const { return i < cells && !(voltageMask >> i & 1); }
    bool sensorActive(int i) const { return i < sensors && !(temperatureMask >> i & 1); }
};

// The pack as it stands at one moment.
struct PackState {
    double current = 0;     // A, positive while charging
    double packVoltage = 0; // V
    double soc = 0;         // %
    double chargeCurrentLimit = 0;
    double chargeVoltage = 0;
    double dischargeCurrentLimit = 0;
    double dischargeVoltage = 0;
    std::vector<int> cellMillivolts;    // 16 per installed BIC, fitted or not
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
        quint32 firmware = 230;
        QHash<int, BoardConfig> boards; // by BIC number; boards not named are fully fitted
        bool nak = false;               // every save and calibration answered without "AA"
        bool refuseSettingMode = false; // the setting-mode command answered without "AA"
        ChargerConfig charger;
        QByteArray factoryPrefix; // six hex digits before the factory commands' suffix; empty: none
        // Catalogue keys whose requests (reads and saves) are refused with
        // "55", or never answered. Only that key's sub-code is concerned.
        QByteArrayList refuse;
        QByteArrayList ignore;
        // A value to start with, as the tool's row takes it, saved as the tool
        // saves it: a board setting to board `bic`, or to every board for 0.
        struct Preset {
            int bic = 0;
            QByteArray key;
            QString value;
        };
        QList<Preset> presets;
        QList<int> silentBics; // boards that never answer their cell request
        // A temperature sensor held at one reading, whatever the pack does.
        struct StuckSensor {
            int bic = 0;
            int sensor = 0; // 1..8
            int celsius = 0;
        };
        QList<StuckSensor> stuckSensors;
        // Fault and warning bits on for `seconds`, off for as long, and so
        // on; off, they are off even when the steady bytes set them.
        struct Flap {
            quint8 faults = 0;
            quint8 warnings = 0;
            double seconds = 0;
        };
        QList<Flap> flaps;
        sim::PackOptions pack; // cells with physics instead of set values, when enabled
    };

    static constexpr int kCellsPerBic = 16;
    static constexpr int kSensorsPerBic = 8;

    static constexpr int kMaxBics = 253;

    // "N:cells=12,sensors=6,vmask=0x0003,tmask=0x01,firmware=120,ref=2500",
    // any non-empty subset of the keys, each at most once; masks in hex with
    // or without "0x". The board number is checked against 1..253 only.
    static std::optional<std::pair<int, BoardConfig>> parseBoard(const QByteArray &text, QByteArray *why);
    // "BIC:S:t=C" (a reading of -128 to 127) or "BIC:S:open" (-128, what an
    // open thermistor input reads).
    static std::optional<Options::StuckSensor> parseSensor(const QByteArray &text, QByteArray *why);
    // "FFWW:SECONDS": the fault byte's bits, then the warning byte's, in hex
    // as they sit in the running information, and the half period.
    static std::optional<Options::Flap> parseFlap(const QByteArray &text, QByteArray *why);

    explicit BmcModel(const Options &options);
    // Handlers hold pointers into the model.
    BmcModel(const BmcModel &) = delete;
    BmcModel &operator=(const BmcModel &) = delete;

    // Answers to one line of the given type ("5", "6", ...) with its fields
    // after the type; nothing for lines a BMC does not answer. why, if given,
    // says why a CAN request went unanswered.
    QList<CanFrame> handle(const QByteArray &type, const QByteArrayList &args, QByteArray *why = nullptr);

    // The pack at t seconds after start under the present settings; pure in
    // t, so values stay reproducible.
    PackState stateAt(double seconds) const;

    // "[N:]KEY=VALUE": an optional board number, a catalogue key and the
    // value; why says what is wrong with the text.
    static std::optional<Options::Preset> parsePreset(const QString &text, QByteArray *why);
    // Each preset that could not be applied, as "[N:]key=value: why", in order.
    const QByteArrayList &presetErrors() const { return presetErrors_; }

    // Whether a request identifier has a handler, whatever its data words.
    bool answers(const QByteArray &id) const { return handlers_.contains(id); }

private:
    using Handler = std::function<QList<CanFrame>(const Request &request)>;
    struct Entry {
        Handler handler;
        QList<Form> forms;
    };

    // Where an extreme value sits: BIC and channel counted from 1, 0 when no
    // channel is active.
    struct Spot {
        int value = 0;
        int bic = 0;
        int channel = 0;
    };
    struct Extremes {
        Spot highCell, lowCell, highTemp, lowTemp, highBoard, lowBoard;
    };

    // A counter the BMC keeps across power-ups: what it held before this run
    // plus what this run added since the last clear.
    struct Tally {
        double before;
        double mark = 0; // this run's amount at the last clear
        double value(double amount) const { return before + amount - mark; }
        void set(double total, double amount) {
            before = total;
            mark = amount;
        }
        void clear(double amount) { set(0, amount); }
    };

    // Without forms: no sub-code, both data words unused.
    void on(const QByteArray &id, Handler handler) { on(id, {Form{}}, std::move(handler)); }
    void on(const QByteArray &id, QList<Form> forms, Handler handler);
    double now() const;
    // Handlers that give no answer say why here.
    QList<CanFrame> unanswered(const QByteArray &why);
    int installed() const { return static_cast<int>(bicCount_.raw("")); }
    const BoardConfig &board(int bic) const { return boards_[static_cast<std::size_t>(bic - 1)]; }
    BoardConfig &board(int bic) { return boards_[static_cast<std::size_t>(bic - 1)]; }
    // The BICs a per-board request reaches, by number: for the target "00",
    // the first board when reading and every installed board when writing;
    // otherwise the installed board holding that address.
    QList<int> targets(const QByteArray &target, bool write) const;
    Extremes extremes(const PackState &s) const;
    // Integrates the pack power up to now.
    double chargedWh();
    double dischargedWh();
    void advance();
    // The fault and warning bytes at t seconds after start.
    std::pair<quint8, quint8> faultBytes(double t) const;
    // Brings the pack model, if there is one, up to now under the present limits.
    void syncPack();

    // The first of the entries that the request reads or saves; nullptr if none.
    static const core::ParamEntry *entryOf(const std::vector<const core::ParamEntry *> &entries,
                                           const Request &request);
    // Applies a preset; the reason when it cannot be.
    std::optional<QByteArray> apply(const Options::Preset &preset);
    // The save request the tool's row sends for the text.
    std::optional<CanFrame> saveRequest(const core::ParamEntry &entry, const QByteArray &target,
                                        const QString &text, QByteArray *why) const;
    // "55" where the tool looks for "AA" in the reply to this request.
    static CanFrame refusal(const core::ParamEntry &entry, const Request &request);

    QList<CanFrame> runningInformation();
    QList<CanFrame> cellInformation(int bic);
    QList<CanFrame> command(const Request &request);
    QList<CanFrame> seconds(const Request &request, double value);
    QList<CanFrame> energy(const Request &request, double wattHours);
    QList<CanFrame> cleared(const Request &request, Tally &tally, double amount);
    QList<CanFrame> remainingEnergy(const Request &request);
    QList<CanFrame> extremePositions(const Request &request);
    QList<CanFrame> extremeBics(const Request &request);

    // "AA" where the identifier acknowledges, "55" when refused: after the
    // sub-code, or alone in d1[1..2] where the reply does not echo it.
    QList<CanFrame> acknowledge(const Request &request, bool accepted, bool echoSubCode = true) const;
    QList<CanFrame> readParameter(const Family &family, const Request &request) const;
    QList<CanFrame> saveParameter(Family &family, const Request &request);
    QList<CanFrame> range(const Calibration &channel, const Request &request) const;
    QList<CanFrame> zero(const Calibration &channel, const Request &request) const;
    QList<CanFrame> calibrate(Calibration &channel, const Request &request);
    QList<CanFrame> setZero(Calibration &channel, const Request &request);
    QList<CanFrame> chargerInformation(const Request &request) const;
    QList<CanFrame> pauseState(const Request &request) const;
    QList<CanFrame> pauseOrContinue(const Request &request);
    QList<CanFrame> socketTemperatures(const Request &request) const;
    QList<CanFrame> dcPortCurrent(const Request &request) const;
    QList<CanFrame> bicCommand(const Request &request);
    QList<CanFrame> readAddress(const Request &request);
    QList<CanFrame> saveAddress(const Request &request);
    QList<CanFrame> readRef(const Request &request);
    QList<CanFrame> calibrateBic(const Request &request);
    QList<CanFrame> factoryCommand(const Request &request, char row);
    QList<CanFrame> switchOutput(const Request &request);

    Options options_;
    std::vector<const core::ParamEntry *> refused_, ignored_;
    QByteArrayList presetErrors_;
    std::vector<BoardConfig> boards_; // all 253, so that the BIC count can grow
    QHash<QByteArray, Entry> handlers_;
    QElapsedTimer clock_;
    QByteArray why_;                 // set by unanswered()
    std::vector<quint32> maskTurns_; // per BIC: which mask its next summary frame carries

    // Index 0 is the cumulative total, 1 and 2 the subtotals; they start as
    // a BMC in service for a while would hold them.
    std::array<Tally, 3> runSeconds_{Tally{1'234'567}, Tally{654'321}, Tally{43'210}};
    std::array<Tally, 3> charged_{Tally{8'765'432}, Tally{1'234'500}, Tally{56'750}};    // Wh
    std::array<Tally, 3> discharged_{Tally{8'123'456}, Tally{1'100'250}, Tally{48'125}}; // Wh
    double integratedTo_ = 0;                                                            // s
    double chargedThisRun_ = 0;                                                          // Wh
    double dischargedThisRun_ = 0;                                                       // Wh

    // The calibration pages, kept for the run and shared by every BMC number.
    Family cellMaximum_, cellMinimum_, cellRun_, temperatures_, pack_, batteryType_, switches_;
    Family chargingBasics_, socketCurrentLimit_, adjustedChargeCurrent_;
    Family bicCount_, thermistor_; // the BIC count sets which boards answer
    Calibration voltage_, current_, dcPort_;
    ChargerConfig charger_;
    std::unique_ptr<sim::PackModel> packModel_;
};
