#include "bmc_model.h"

#include "wire.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kSeriesCells = 192; // sets the pack voltage, independent of the BIC count
constexpr double kCapacityAh = 50;
constexpr double kCyclePeriod = 600; // s, one charge/discharge swing
constexpr double kTwoPi = 2 * std::numbers::pi;

double wave(double seconds, double period, double phase = 0) {
    return std::sin(kTwoPi * seconds / period + phase);
}

// Fixed per-channel spread, so that the extremes sit on the same cells.
int spread(int index, int modulus, int salt) {
    return (index * 37 + salt) % modulus - modulus / 2;
}

quint32 u16(double value) {
    return static_cast<quint32>(std::clamp(std::lround(value), 0L, 0xFFFFL));
}

} // namespace

CanFrame makeFrame(const QByteArray &id, quint32 d1, quint32 d2) {
    return {id, wire::hex8(d1), wire::hex8(d2)};
}

BmcModel::BmcModel(const Options &options) : options_(options) {
    clock_.start();

    on("09A00100", [this](const CanFrame &) {
        return QList{makeFrame("09A10101", static_cast<quint32>(options_.bics) << 24 | 0xFFFFFF, 0xFFFFFFFF)};
    });
    for (int board = 1; board <= options_.bics; ++board)
        on("09A010" + wire::hex2(static_cast<quint32>(board)),
           [this, board](const CanFrame &) { return cellInformation(board); });
}

void BmcModel::on(const QByteArray &id, Handler handler) {
    handlers_.insert(id, std::move(handler));
}

QList<CanFrame> BmcModel::handle(const QByteArray &type, const QByteArrayList &args) {
    if (type == "5")
        return runningInformation();
    if (type != "6" || args.size() < 3)
        return {};
    const CanFrame request{args[0], args[1], args[2]};
    if (!wire::isHex8(request.id) || !wire::isHex8(request.d1) || !wire::isHex8(request.d2))
        return {};
    const auto it = handlers_.constFind(request.id);
    if (it == handlers_.constEnd())
        return {};
    return (*it)(request);
}

PackState BmcModel::stateAt(double t) const {
    PackState s;
    const double w = kTwoPi / kCyclePeriod;
    const double swing = 60;
    s.current = swing * std::sin(w * t) + 3 * wave(t, 23);
    // State of charge follows the integral of the main swing.
    s.soc = 60 - swing / (w * kCapacityAh * 36) * std::cos(w * t);

    const double cellAverage = 3.22 + 0.0016 * s.soc + 0.0004 * s.current;
    s.packVoltage = kSeriesCells * cellAverage;

    const int cells = options_.bics * kCellsPerBic;
    s.cellMillivolts.resize(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i)
        s.cellMillivolts[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(cellAverage * 1000 + spread(i, 41, 11) + 3 * wave(t, 50, i)));

    const double ambient = 26 + 4 * wave(t, 900) + std::abs(s.current) / 30;
    const int sensors = options_.bics * kSensorsPerBic;
    s.cellTemperatures.resize(static_cast<std::size_t>(sensors));
    for (int i = 0; i < sensors; ++i)
        s.cellTemperatures[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(ambient + spread(i, 5, 3)));
    s.boardTemperatures.resize(static_cast<std::size_t>(options_.bics));
    for (int b = 0; b < options_.bics; ++b)
        s.boardTemperatures[static_cast<std::size_t>(b)] =
            static_cast<int>(std::lround(ambient + 3 + spread(b, 5, 1)));
    s.bmcTemperature = static_cast<int>(std::lround(31 + 3 * wave(t, 700, 1)));

    // Abilities shrink near full and near empty.
    s.chargeCurrentLimit = 100 * std::clamp((100 - s.soc) / 15, 0.0, 1.0);
    s.chargeVoltage = kSeriesCells * 3.6;
    s.dischargeCurrentLimit = 150 * std::clamp(s.soc / 15, 0.0, 1.0);
    s.dischargeVoltage = s.packVoltage;
    s.supplyVoltage = 12.7 + 0.5 * wave(t, 120);
    return s;
}

QList<CanFrame> BmcModel::runningInformation() {
    const PackState s = stateAt(static_cast<double>(clock_.elapsed()) / 1000);

    const auto [lo, hi] = std::minmax_element(s.cellMillivolts.begin(), s.cellMillivolts.end());
    const auto [tlo, thi] = std::minmax_element(s.cellTemperatures.begin(), s.cellTemperatures.end());
    const auto [blo, bhi] = std::minmax_element(s.boardTemperatures.begin(), s.boardTemperatures.end());

    const quint32 relayAndSoc = 0x8000 | std::min(u16(s.soc * 10), 1000u);
    const quint32 word4a = relayAndSoc << 16 | u16(*hi);
    const quint32 word4b = u16(*lo) << 16 | wire::signedByte(*thi) << 8 | wire::signedByte(*tlo);

    // Minutes to full or to empty; no estimate while the pack rests.
    quint32 estimate = 0;
    if (std::abs(s.current) >= 1) {
        const bool charging = s.current > 0;
        const double ampHours = (charging ? 100 - s.soc : s.soc) / 100 * kCapacityAh;
        estimate =
            std::min(u16(ampHours / std::abs(s.current) * 60), 0x3FFFu) | 0x4000u | (charging ? 0x8000u : 0);
    }
    const quint32 supplyCode =
        static_cast<quint32>(std::clamp(std::lround(s.supplyVoltage * 10 - 65), 0L, 255L));
    const quint32 word5a = static_cast<quint32>(options_.faults) << 24 |
                           static_cast<quint32>(options_.warnings) << 16 |
                           wire::signedByte(s.bmcTemperature) << 8 | wire::signedByte(*bhi);
    const quint32 word5b = wire::signedByte(*blo) << 24 | estimate << 8 | supplyCode;

    return {
        makeFrame("09A10001", wire::floatBits(static_cast<float>(s.chargeCurrentLimit)),
                  wire::floatBits(static_cast<float>(s.chargeVoltage))),
        makeFrame("09A10002", wire::floatBits(static_cast<float>(s.dischargeCurrentLimit)),
                  wire::floatBits(static_cast<float>(s.dischargeVoltage))),
        makeFrame("09A10003", wire::floatBits(static_cast<float>(s.current)),
                  wire::floatBits(static_cast<float>(s.packVoltage))),
        makeFrame("09A10004", word4a, word4b),
        makeFrame("09A10005", word5a, word5b),
    };
}

QList<CanFrame> BmcModel::cellInformation(int board) {
    const PackState s = stateAt(static_cast<double>(clock_.elapsed()) / 1000);
    const auto first = static_cast<std::size_t>((board - 1) * kCellsPerBic);
    auto cell = [&](int i) { return u16(s.cellMillivolts[first + static_cast<std::size_t>(i)]); };
    const auto firstSensor = static_cast<std::size_t>((board - 1) * kSensorsPerBic);
    auto sensor = [&](int i) {
        return wire::signedByte(s.cellTemperatures[firstSensor + static_cast<std::size_t>(i)]);
    };

    // Cells well above the board's mean bleed while charging.
    int sum = 0;
    for (int i = 0; i < kCellsPerBic; ++i)
        sum += s.cellMillivolts[first + static_cast<std::size_t>(i)];
    const int mean = sum / kCellsPerBic;
    quint32 balance = 0;
    if (s.current > 0)
        for (int i = 0; i < kCellsPerBic; ++i)
            if (s.cellMillivolts[first + static_cast<std::size_t>(i)] > mean + 12)
                balance |= 1u << i;

    // The mask word carries one of the two masks per frame (bit 15 picks the
    // voltage mask); nothing is masked, the two alternate.
    const quint32 maskWord = (cellRequests_++ % 2 == 0) ? 0x8000u : 0x0000u;
    const QByteArray bic = wire::hex2(static_cast<quint32>(board));
    const auto id = [&](char frame) { return QByteArray("09A11") + frame + bic; };
    const quint32 header =
        static_cast<quint32>(kCellsPerBic) << 24 | static_cast<quint32>(kSensorsPerBic) << 16 | balance;
    const quint32 boardTemp = wire::signedByte(s.boardTemperatures[static_cast<std::size_t>(board - 1)]);

    QList<CanFrame> frames{makeFrame(id('1'), header, boardTemp << 24 | maskWord)};
    for (int g = 0; g < 4; ++g)
        frames.append(makeFrame(id(static_cast<char>('2' + g)), cell(4 * g) << 16 | cell(4 * g + 1),
                                cell(4 * g + 2) << 16 | cell(4 * g + 3)));
    // Temperatures sit in the high byte of each 16-bit half.
    for (int h = 0; h < 2; ++h)
        frames.append(makeFrame(id(static_cast<char>('6' + h)), sensor(4 * h) << 24 | sensor(4 * h + 1) << 8,
                                sensor(4 * h + 2) << 24 | sensor(4 * h + 3) << 8));
    return frames;
}
