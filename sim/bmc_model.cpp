/*
 * Plays the BMC of a simulated battery pack, with its BIC boards and DC charger, and answers each
 * request with CAN frames. The constructor fills a table that maps a request identifier to the
 * layouts it takes and to a handler. handle() brings the pack model up to date, finds the table
 * entry, lets match() split the data words into sub-code and value, and passes the result to the
 * handler. Measurements are computed by stateAt() from the elapsed time, the board settings and,
 * where enabled, packModel_, while settings, calibrations and counters are members that saves
 * change and later reads show. Presets run through the same handlers, so clock, pack model and
 * table must be ready before they are applied.
 */
#include "bmc_model.h"

#include "wire.h"

#include "core/bic_codec.h"
#include "core/calibration.h"
#include "core/codecs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int kSeriesCells = 192; // sets the pack voltage, independent of the BIC count
constexpr double kCapacityAh = 50;
constexpr double kNominalCellVolts = 3.3;
constexpr double kRatedVolts = kSeriesCells * kNominalCellVolts;
// 192 cells at 3.3 V give 633.6 V, and 50 Ah at that voltage 31680 Wh, the energy that stands for
// 100 % in remainingEnergy().
constexpr double kRatedWh = kRatedVolts * kCapacityAh;
constexpr double kCyclePeriod = 600; // s, one charge/discharge swing
// Peak of the main swing. A positive current charges the pack and a negative one discharges it, a
// convention that advance(), cellInformation() and runningInformation() share.
constexpr double kSwingAmps = 60;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kOmega = kTwoPi / kCyclePeriod;
// Short against the fastest part of the current, the 23 s ripple, which gets 92 steps per period.
constexpr double kIntegrationStep = 0.25; // s
// All eight digits "F", the mark of a data word that carries nothing. match() demands the same
// filling in requests.
constexpr quint32 kUnused = 0xFFFFFFFF;
// Readings scale with the board's configured reference over this one, so a board set to 2500 reads
// its cells true and one set to 2525 reads them 1 % high.
constexpr double kTrueRef = 2500; // mV, the reference every simulated board really has

// A sine of amplitude 1; the period is in seconds and the phase in radians.
double wave(double seconds, double period, double phase = 0) {
    return std::sin(kTwoPi * seconds / period + phase);
}

// Fixed per-channel spread, so that the extremes sit on the same cells.
int spread(int index, int modulus, int salt) {
    // The result lies between -modulus/2 and +modulus/2 for the odd moduli used here. With modulus
    // 41 and salt 11, index 0 gives 11 - 20 = -9 and index 1 gives 48 % 41 - 20 = -13. As 37
    // shares no factor with 41 or 5, any run of modulus indexes takes each value once.
    return (index * 37 + salt) % modulus - modulus / 2;
}

// Rounds to the nearest whole number and holds it within 16 bits, so that a value out of range
// cannot spill into the neighbouring field when words are put together by shifting.
quint32 u16(double value) {
    return static_cast<quint32>(std::clamp(std::lround(value), 0L, 0xFFFFL));
}

// Drops the fraction instead of rounding, since the counters report completed seconds and
// kilowatt-hours. The clamp comes before the cast because converting a double that does not fit is
// undefined.
quint32 u32(double value) {
    return static_cast<quint32>(std::clamp(std::floor(value), 0.0, 4294967295.0));
}

// Amperes at t seconds: the 600 s swing plus a ripple of 3 A that repeats every 23 s, so the sum
// stays within 63 A either way.
double currentAt(double t) {
    return kSwingAmps * std::sin(kOmega * t) + 3 * wave(t, 23);
}

// Follows the integral of the main swing of the current.
double socAt(double t) {
    // The integral of the swing is -60 / kOmega * cos in ampere-seconds. Dividing by 3600 gives
    // Ah, and by the capacity and times 100 gives percent, hence the 36. The amplitude comes to
    // about 3.2, so the SOC moves between roughly 56.8 and 63.2 %. Change the swing, the period or
    // the capacity and this line follows.
    return 60 - kSwingAmps / (kOmega * kCapacityAh * 36) * std::cos(kOmega * t);
}

// Volts. The voltage rises with the SOC and, like a drop over an internal resistance, with the
// current: at 60 % and no current it is 3.22 + 0.096 = 3.316 V.
double cellAverageAt(double t) {
    return 3.22 + 0.0016 * socAt(t) + 0.0004 * currentAt(t);
}

// Watts, with the sign of the current, so that advance() can tell charging from discharging by it.
double powerAt(double t) {
    return currentAt(t) * kSeriesCells * cellAverageAt(t);
}

// The reply to a BMC request: "09A0xxxx" is answered by "09A1xxxx" + 1.
QByteArray replyId(const QByteArray &request) {
    // For example 09A00012 gives 09A10013. The board replies for cells, items, addresses and
    // references are built by hand in their handlers, because their last two digits are a target
    // that the added 1 would change.
    return wire::hex8(wire::parseHex(request).value_or(0) + 0x00010001u);
}

// Reads a whole number from 0 to high. Signs, blanks and empty text are refused, so callers with a
// lower bound of 1 test for it themselves, and parseSensor() takes the minus sign off first.
std::optional<qint64> decimal(const QByteArray &text, qint64 high) {
    // Ten digits hold the largest bound in use, 4294967295, and are far too few to overflow the
    // 64-bit conversion below.
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const qint64 value = text.toLongLong();
    return value <= high ? std::optional(value) : std::nullopt;
}

// Takes the digits with or without the "0x" prefix, so "10" means sixteen here. Callers that also
// accept decimal have to tell the two apart themselves, as saveRequest() does.
std::optional<quint32> hexMask(QByteArray text, quint32 high) {
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.mid(2);
    const std::optional<quint32> value = wire::parseHex(text);
    return value && *value <= high ? value : std::nullopt;
}

// Digits of a form's value in d1, right after the sub-code, and at the
// start of d2.
std::pair<qsizetype, qsizetype> valueDigits(Field field) {
    // The pair counts hex digits, not bytes: first those in d1, then those in d2. match() relies
    // on both being exact, as it takes whatever lies beyond them for filling.
    switch (field) {
    case Field::None:
        break;
    case Field::Byte:
        return {2, 0};
    case Field::Word:
        return {4, 0};
    // The three bytes arrive as one number, the word above the byte. calibrateBic() takes them
    // apart again.
    case Field::WordAndByte:
        return {6, 0};
    case Field::Long:
        return {8, 0};
    case Field::Float:
        return {0, 8};
    case Field::ByteInD2:
        return {0, 2};
    case Field::WordInD2:
        return {0, 4};
    // The one layout with two values: d1 goes to the request's value, d2 to its second.
    case Field::LongAndFloat:
        return {8, 8};
    }
    return {0, 0};
}

// The request's layout among those its identifier takes: the sub-code, the
// value where the form has one, and "F" in every other digit.
std::optional<Request> match(const CanFrame &frame, const QList<Form> &forms) {
    // An empty remainder passes too, which is what lets a form fill a data word to its last digit.
    const auto unused = [](const QByteArray &digits) {
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c == 'F'; });
    };
    const auto number = [](const QByteArray &digits) { return wire::parseHex(digits).value_or(0); };
    // Forms are tried in order and the first that fits entirely wins; one whose sub-code fits but
    // whose other digits do not is passed over, not reported.
    for (const Form &form : forms) {
        if (!frame.d1.startsWith(form.subCode))
            continue;
        // The value starts right after the sub-code. With form {"01", Word} and d1 "018000FF", the
        // value is "8000" at position 2, the rest "FF" is filling, d2 must be all "F", and the
        // request carries 32768.
        const qsizetype at = form.subCode.size();
        const auto [inD1, inD2] = valueDigits(form.field);
        if (at + inD1 > frame.d1.size() || !unused(frame.d1.mid(at + inD1)) || !unused(frame.d2.mid(inD2)))
            continue;
        const QByteArray first = frame.d1.mid(at, inD1), second = frame.d2.left(inD2);
        // Values stay plain 32-bit numbers. A float arrives as its bit pattern, and the handler
        // that expects one has to convert it with std::bit_cast.
        Request request{frame.id, form.subCode, 0, 0};
        // A value in d1 takes precedence for the value member; d2 goes there only when the form
        // has no digits in d1. So a handler with a single value need not know which word carried
        // it.
        if (!first.isEmpty()) {
            request.value = number(first);
            request.second = second.isEmpty() ? 0 : number(second);
        } else if (!second.isEmpty()) {
            request.value = number(second);
        }
        return request;
    }
    return std::nullopt;
}

// The calibration pages as a BMC set up for this pack holds them. The
// bounds are those the tool itself lets through, so that only a value the
// tool would refuse is refused here.
constexpr double kAnyU16 = 0xFFFF;
// Lower bound for floats that must be above zero: the bounds are limits a value may reach, so 0
// itself would let zero through.
constexpr double kPositive = 1e-7;
constexpr double kAnyFloat = std::numeric_limits<float>::max();
constexpr double kLow = -100, kHigh = 120; // temperature limits the tool accepts

// Each row gives the sub-code, the value the simulated BMC starts with, and the lowest and highest
// value a save may store. An empty sub-code belongs to a page with a single value.
constexpr ParameterRow kCellMaximum[]{{"", 4200, 1, kAnyU16}}; // mV
constexpr ParameterRow kCellMinimum[]{{"", 2500, 1, kAnyU16}};
// Rows 00, 05, 06 and 07 also steer the pack model: syncPack() reads them before each request, so
// a saved limit takes effect in the simulated pack.
constexpr ParameterRow kCellRun[]{
    {"00", 3650, 1, kAnyU16}, // stop charging
    {"01", 3400, 1, kAnyU16}, // charge again
    {"02", 3550, 1, kAnyU16}, // lower the charge current
    {"03", 2900, 1, kAnyU16}, // lower the discharge current
    {"04", 3000, 1, kAnyU16}, // discharge again
    {"05", 2800, 1, kAnyU16}, // stop discharging
    {"06", 30, 1, kAnyU16},   // spread that starts balancing
    {"07", 3400, 1, kAnyU16}, // lowest cell voltage that balances
};
constexpr ParameterRow kTemperatures[]{
    {"00", 65, kLow, kHigh},  {"01", -30, kLow, kHigh}, // absolute limits
    {"02", 55, kLow, kHigh},  {"03", 45, kLow, kHigh},  // charging: protect, lower the current
    {"04", 5, kLow, kHigh},   {"05", 0, kLow, kHigh},   // charging, cold side
    {"06", 60, kLow, kHigh},  {"07", 50, kLow, kHigh},  // discharging
    {"08", -10, kLow, kHigh}, {"09", -20, kLow, kHigh}, // discharging, cold side
    {"0A", 5, 0, 127},                                  // recovery hysteresis
    {"0B", 10, 0, 127},                                 // spread within which balancing runs
};
constexpr ParameterRow kPack[]{
    {"00", kCapacityAh, kPositive, kAnyFloat},
    {"01", kRatedVolts, kPositive, kAnyFloat},
    {"02", kSeriesCells * 3.6, kPositive, kAnyFloat}, // the charge voltage of the running information
    {"03", 100, kPositive, kAnyFloat},
    {"04", 2.5, kPositive, kAnyFloat},
    {"05", kSeriesCells * 2.8, kPositive, kAnyFloat},
    {"06", 150, kPositive, kAnyFloat},
    {"07", 1, kPositive, kAnyFloat},
};
constexpr ParameterRow kBatteryType[]{{"", 0x01, 0, 0xFF}}; // a code the BMC owns
constexpr ParameterRow kSwitches[]{
    {"00", 1, 0, 1}, // start discharging by itself
    {"01", 0, 0, 1}, // wake-up signal switches on and off
    {"02", 1, 0, 1}, // pre-charge controller fitted
    {"03", 0, 0, 1}, // leakage detection fitted
    {"04", 0, 0, 1}, // contactor welding detection fitted
    {"05", 1, 0, 1}, // buzzer on
    {"06", 0, 0, 1}, // one signal for charge and discharge
};
// Two of these rows shape other replies: 00 is repeated by dcPortCurrent() and 04 sets how many
// temperatures socketTemperatures() sends.
constexpr ParameterRow kChargingBasics[]{
    {"00", 1, 0, 2},    // current measured by the DC-port sensor
    {"01", 95, 0, 100}, // highest SOC told to the charger, %
    {"02", 90, 0, 95},  // socket temperature that stops charging
    {"03", 80, 0, 95},  // socket temperature that warns
    {"04", 2, 0, 2},    // socket sensors fitted
};
constexpr ParameterRow kSocketCurrentLimit[]{{"00", 250, 0.1 - 1e-7, 400 + 1e-7}};
constexpr ParameterRow kAdjustedChargeCurrent[]{{"00", 100, 0.1 - 1e-7, 400 + 1e-7}};
constexpr ParameterRow kThermistor[]{{"", 1, 0, 0xFF}}; // a code the BMC owns

// Full scales of 755 V (a 700 k extension over the built-in 800 k / 10 k
// divider), 200 A and 300 A; the current zeros have drifted a little.
constexpr Calibration kVoltage{65535, 755.0f / 65535, 0};
// In these calibrations counts times factor is the full scale, so the factor is written as the
// scale over the counts. The zero is the raw output at no current; 32780 lies 12 counts above the
// middle, 32768.
constexpr Calibration kCurrent{32767, 200.0f / 32767, 32780};
constexpr Calibration kDcPort{32767, 300.0f / 32767, 32775};
// The output of a sensor without offset, in the middle of the 16-bit range. setZero() stores it
// when asked to take the present output as zero.
constexpr quint32 kAutoZero = 32768;
constexpr quint32 kSwitchOutputs = 8;
constexpr quint32 kLongestOnTime = 86400; // s, what the tool lets through

} // namespace

CanFrame makeFrame(const QByteArray &id, quint32 d1, quint32 d2) {
    return {id, wire::hex8(d1), wire::hex8(d2)};
}

// Reads a board's description such as "3:cells=12,vmask=0x7000", which gives board 3 with 12
// fitted cells and three masked ones. Keys left out keep the defaults of BoardConfig. On failure
// the result is empty and the reason goes to why, which may be null.
std::optional<std::pair<int, BoardConfig>> BmcModel::parseBoard(const QByteArray &text, QByteArray *why) {
    auto fail = [why](const QByteArray &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return fail("expected N:key=value,...");
    const std::optional<qint64> bic = decimal(text.left(colon), kMaxBics);
    if (!bic || *bic < 1)
        return fail("board number must be 1 to 253");
    BoardConfig config;
    QByteArrayList seen;
    // Splitting an empty text still yields one empty item, so "3:" with nothing after the colon is
    // refused rather than taken for a board with defaults.
    for (const QByteArray &item : text.mid(colon + 1).split(',')) {
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        // A key given twice is an error, since otherwise the last value would win unnoticed.
        if (eq < 0 || seen.contains(key))
            return fail("expected each key once as key=value, got '" + item + "'");
        seen.append(key);
        if (key == "cells") {
            const auto n = decimal(value, kCellsPerBic);
            if (!n)
                return fail("cells must be 0 to 16");
            config.cells = static_cast<int>(*n);
        } else if (key == "sensors") {
            const auto n = decimal(value, kSensorsPerBic);
            if (!n)
                return fail("sensors must be 0 to 8");
            config.sensors = static_cast<int>(*n);
        } else if (key == "vmask") {
            // Fifteen bits for sixteen cells: the last one cannot be masked. That keeps bit 15
            // free, which cellInformation() uses to tell the voltage mask from the temperature
            // mask.
            const auto m = hexMask(value, 0x7FFF);
            if (!m)
                return fail("vmask must be hex, at most 0x7FFF");
            config.voltageMask = static_cast<quint16>(*m);
        } else if (key == "tmask") {
            const auto m = hexMask(value, 0x7F);
            if (!m)
                return fail("tmask must be hex, at most 0x7F");
            config.temperatureMask = static_cast<quint8>(*m);
        } else if (key == "firmware") {
            const auto n = decimal(value, 0xFFFFFFFFLL);
            if (!n)
                return fail("firmware must be 0 to 4294967295");
            config.firmware = static_cast<quint32>(*n);
        } else if (key == "ref") {
            // Zero is refused because readings are multiplied by the reference, so a board with 0
            // would read 0 mV on its cells before any offset.
            const auto n = decimal(value, 0xFFFF);
            if (!n || *n < 1)
                return fail("ref must be 1 to 65535");
            config.ref = static_cast<int>(*n);
        } else {
            return fail("unknown key '" + key + "' (cells, sensors, vmask, tmask, firmware, ref)");
        }
    }
    return std::pair{static_cast<int>(*bic), config};
}

// Reads a sensor held at one value, such as "2:3:t=-5" for sensor 3 of board 2 at -5 degrees. Both
// numbers count from 1; stateAt() turns them into an index.
std::optional<BmcModel::Options::StuckSensor> BmcModel::parseSensor(const QByteArray &text, QByteArray *why) {
    auto fail = [why](const QByteArray &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QByteArrayList parts = text.split(':');
    if (parts.size() != 3)
        return fail("expected BIC:S:t=C or BIC:S:open");
    const auto bic = decimal(parts[0], kMaxBics);
    if (!bic || *bic < 1)
        return fail("the BIC must be 1 to 253");
    const auto sensor = decimal(parts[1], kSensorsPerBic);
    if (!sensor || *sensor < 1)
        return fail("the sensor must be 1 to 8");
    // An open sensor reads -128, the lowest value of a signed byte, so this start value already is
    // the result for "open" and "t=-128" means the same.
    Options::StuckSensor stuck{static_cast<int>(*bic), static_cast<int>(*sensor), -128};
    if (parts[2] == "open")
        return stuck;
    if (!parts[2].startsWith("t="))
        return fail("expected t=C or open after the sensor");
    const QByteArray value = parts[2].mid(2);
    const bool negative = value.startsWith('-');
    // decimal() takes no sign, so the minus is cut off and the magnitude checked. It may reach
    // 128, which only a negative number can use: 128 without a sign is turned away below.
    const auto magnitude = decimal(negative ? value.mid(1) : value, 128);
    if (!magnitude || (!negative && *magnitude > 127))
        return fail("t must be a whole number of degrees from -128 to 127");
    stuck.celsius = static_cast<int>(negative ? -*magnitude : *magnitude);
    return stuck;
}

std::optional<BmcModel::Options::Flap> BmcModel::parseFlap(const QByteArray &text, QByteArray *why) {
    auto fail = [why](const QByteArray &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QByteArrayList parts = text.split(':');
    // Four digits always, so that a fault bit is never taken for a warning bit.
    const std::optional<quint32> bits =
        parts.size() == 2 && parts[0].size() == 4 ? wire::parseHex(parts[0]) : std::nullopt;
    if (!bits)
        return fail("expected FFWW:SECONDS, four hex digits (fault byte, warning byte)");
    // Without any bit the entry would have no effect, so it is treated as a mistake in the text.
    if (*bits == 0)
        return fail("no fault or warning bit to turn on and off");
    bool ok = false;
    const double seconds = parts[1].toDouble(&ok);
    // Written so that NaN fails too.
    if (!ok || !(seconds >= 0.05 && seconds <= 86400))
        return fail("SECONDS must be a number from 0.05 to 86400");
    return Options::Flap{static_cast<quint8>(*bits >> 8), static_cast<quint8>(*bits & 0xFF), seconds};
}

// Sets up the state first, then the handler table, then applies the presets, and only at the end
// arms the refusals. The order matters, because a preset is a request to this same object.
BmcModel::BmcModel(const Options &options)
    : options_(options), boards_(static_cast<std::size_t>(kMaxBics)),
      maskTurns_(static_cast<std::size_t>(kMaxBics)), cellMaximum_(Kind::U16, kCellMaximum),
      cellMinimum_(Kind::U16, kCellMinimum), cellRun_(Kind::U16, kCellRun),
      temperatures_(Kind::S8, kTemperatures), pack_(Kind::F32, kPack), batteryType_(Kind::U8, kBatteryType),
      switches_(Kind::U8, kSwitches), chargingBasics_(Kind::U8, kChargingBasics),
      socketCurrentLimit_(Kind::F32, kSocketCurrentLimit),
      adjustedChargeCurrent_(Kind::F32, kAdjustedChargeCurrent),
      bicCount_(Kind::U8, std::array{ParameterRow{"", static_cast<double>(options.bics), 1, kMaxBics}}),
      thermistor_(Kind::U8, kThermistor), voltage_(kVoltage), current_(kCurrent), dcPort_(kDcPort),
      charger_(options.charger) {
    // Board numbers outside 1 to kMaxBics have no slot in boards_ and are passed over.
    for (auto it = options.boards.cbegin(); it != options.boards.cend(); ++it)
        if (it.key() >= 1 && it.key() <= kMaxBics)
            board(it.key()) = it.value();
    // Each board starts with its own number as its address, whatever the options carried. This
    // gives distinct addresses, which targets() needs to find one board per address. It runs after
    // the copying above, or the copied settings would overwrite it.
    for (int bic = 1; bic <= kMaxBics; ++bic)
        board(bic).address = bic;
    // Time zero of the whole simulation: now(), and with it the waves, the counters and the pack
    // model, count from here.
    clock_.start();
    if (options.pack.enabled)
        packModel_ = std::make_unique<sim::PackModel>(options.pack, kMaxBics);

    // A request with neither forms nor value, as here, has both data words filled with "F". The
    // handlers below keep this pointer, so they live and die with the model.
    on("09A00012",
       [this](const Request &r) { return QList{makeFrame(replyId(r.id), options_.firmware, kUnused)}; });
    on("09A0001E", forms({"00", "01"}), [this](const Request &r) { return command(r); });
    on("09A00020", [this](const Request &r) { return remainingEnergy(r); });
    on("09A00022", [this](const Request &r) { return seconds(r, now()); });
    // The three tallies of each kind share one running amount and differ only in where they count
    // from. Index 0 has no clearing request and is the one factoryCommand() sets; 1 and 2 can each
    // be cleared on their own.
    on("09A00024", [this](const Request &r) { return seconds(r, runSeconds_[0].value(now())); });
    on("09A00026", [this](const Request &r) { return seconds(r, runSeconds_[1].value(now())); });
    on("09A00028", [this](const Request &r) { return cleared(r, runSeconds_[1], now()); });
    on("09A0002A", [this](const Request &r) { return seconds(r, runSeconds_[2].value(now())); });
    on("09A0002C", [this](const Request &r) { return cleared(r, runSeconds_[2], now()); });
    on("09A0002E", [this](const Request &r) { return energy(r, charged_[0].value(chargedWh())); });
    on("09A00030", [this](const Request &r) { return energy(r, charged_[1].value(chargedWh())); });
    on("09A00032", [this](const Request &r) { return cleared(r, charged_[1], chargedWh()); });
    on("09A00034", [this](const Request &r) { return energy(r, charged_[2].value(chargedWh())); });
    on("09A00036", [this](const Request &r) { return cleared(r, charged_[2], chargedWh()); });
    on("09A00038", [this](const Request &r) { return energy(r, discharged_[0].value(dischargedWh())); });
    on("09A0003A", [this](const Request &r) { return energy(r, discharged_[1].value(dischargedWh())); });
    on("09A0003C", [this](const Request &r) { return cleared(r, discharged_[1], dischargedWh()); });
    on("09A0003E", [this](const Request &r) { return energy(r, discharged_[2].value(dischargedWh())); });
    on("09A00040", [this](const Request &r) { return cleared(r, discharged_[2], dischargedWh()); });
    on("09A00042", [this](const Request &r) { return extremePositions(r); });
    on("09A00044", [this](const Request &r) { return extremeBics(r); });
    on("09A00100", bicCount_.reads(), [this](const Request &r) { return readParameter(bicCount_, r); });
    on("09A00102", bicCount_.saves(), [this](const Request &r) { return saveParameter(bicCount_, r); });
    on("09A00104", thermistor_.reads(), [this](const Request &r) { return readParameter(thermistor_, r); });
    on("09A00106", thermistor_.saves(), [this](const Request &r) { return saveParameter(thermistor_, r); });
    // Handlers exist for every possible board, not just the installed ones, and test the number
    // when asked. A request to a board that is missing or silent thus gets no frame, with its own
    // reason instead of "no handler".
    for (int bic = 1; bic <= kMaxBics; ++bic)
        on("09A010" + wire::hex2(static_cast<quint32>(bic)), [this, bic](const Request &) {
            if (bic > installed())
                return unanswered("BIC " + QByteArray::number(bic) + " is not installed");
            if (options_.silentBics.contains(bic))
                return unanswered("BIC " + QByteArray::number(bic) + " is silent");
            return cellInformation(bic);
        });

    // The BIC boards, reached through the BMC. Targets are board addresses,
    // so every two-digit target has a handler that looks its boards up.
    on("09A02000", [this](const Request &r) { return readAddress(r); });
    on("09A02200", forms({""}, Field::Byte), [this](const Request &r) { return saveAddress(r); });
    const QList<Form> boardItems{
        {"000000", Field::None},     {"000101", Field::None},     {"000102", Field::None},
        {"000100", Field::None},     {"000200", Field::None},     {"010101", Field::ByteInD2},
        {"010102", Field::ByteInD2}, {"010100", Field::ByteInD2}, {"010200", Field::WordInD2},
    };
    // The second layout fills d1 completely: "010CE403" tells that cell 3, counted from 0, really
    // has 0x0CE4 = 3300 mV.
    const QList<Form> boardCalibrations{{"00", Field::Word}, {"01", Field::WordAndByte}};
    // All 256 targets are registered because addresses change while the model runs. targets()
    // decides at the time of the request which boards, if any, are meant.
    for (quint32 target = 0; target <= 0xFF; ++target) {
        const QByteArray suffix = wire::hex2(target);
        on("09A024" + suffix, boardItems, [this](const Request &r) { return bicCommand(r); });
        on("09A02C" + suffix, [this](const Request &r) { return readRef(r); });
        on("09A02E" + suffix, boardCalibrations, [this](const Request &r) { return calibrateBic(r); });
    }

    // The calibration pages. Saves are taken whether or not the setting mode
    // was entered: which parameters it guards is the BMC's own business.
    const QList<Form> zeroForms{{"00", Field::None}, {"01", Field::Word}};
    // The factor's bit pattern fills d2; d1 has only the sub-code and filling. calibrate() serves
    // all three channels with these forms.
    const QList<Form> factorForms = forms({"00", "01"}, Field::Float);
    on("09A00118", [this](const Request &r) { return range(voltage_, r); });
    on("09A0011A", factorForms, [this](const Request &r) { return calibrate(voltage_, r); });
    on("09A0011C", [this](const Request &r) { return range(current_, r); });
    on("09A0011E", factorForms, [this](const Request &r) { return calibrate(current_, r); });
    on("09A00120", [this](const Request &r) { return zero(current_, r); });
    on("09A00122", zeroForms, [this](const Request &r) { return setZero(current_, r); });
    on("09A0012C", batteryType_.reads(), [this](const Request &r) { return readParameter(batteryType_, r); });
    on("09A0012E", batteryType_.saves(), [this](const Request &r) { return saveParameter(batteryType_, r); });
    on("09A00130", pack_.reads(), [this](const Request &r) { return readParameter(pack_, r); });
    on("09A00132", pack_.saves(), [this](const Request &r) { return saveParameter(pack_, r); });
    on("09A00160", switches_.reads(), [this](const Request &r) { return readParameter(switches_, r); });
    on("09A00162", switches_.saves(), [this](const Request &r) { return saveParameter(switches_, r); });
    on("09A00174", cellMaximum_.reads(), [this](const Request &r) { return readParameter(cellMaximum_, r); });
    on("09A00176", cellMaximum_.saves(), [this](const Request &r) { return saveParameter(cellMaximum_, r); });
    on("09A00178", cellMinimum_.reads(), [this](const Request &r) { return readParameter(cellMinimum_, r); });
    on("09A0017A", cellMinimum_.saves(), [this](const Request &r) { return saveParameter(cellMinimum_, r); });
    on("09A00180", cellRun_.reads(), [this](const Request &r) { return readParameter(cellRun_, r); });
    on("09A00182", cellRun_.saves(), [this](const Request &r) { return saveParameter(cellRun_, r); });
    on("09A00190", temperatures_.reads(),
       [this](const Request &r) { return readParameter(temperatures_, r); });
    on("09A00192", temperatures_.saves(),
       [this](const Request &r) { return saveParameter(temperatures_, r); });

    // GB/T DC charging through the CCM.
    on("09A0FA0E", forms({"00"}), [this](const Request &r) { return acknowledge(r, !options_.nak); });
    on("09A0FA10", chargingBasics_.reads(),
       [this](const Request &r) { return readParameter(chargingBasics_, r); });
    on("09A0FA12", chargingBasics_.saves(),
       [this](const Request &r) { return saveParameter(chargingBasics_, r); });
    on("09A0FA14", socketCurrentLimit_.reads(),
       [this](const Request &r) { return readParameter(socketCurrentLimit_, r); });
    on("09A0FA16", socketCurrentLimit_.saves(),
       [this](const Request &r) { return saveParameter(socketCurrentLimit_, r); });
    on("09A0FA18", [this](const Request &r) { return range(dcPort_, r); });
    on("09A0FA1A", factorForms, [this](const Request &r) { return calibrate(dcPort_, r); });
    on("09A0FA1C", [this](const Request &r) { return zero(dcPort_, r); });
    on("09A0FA1E", zeroForms, [this](const Request &r) { return setZero(dcPort_, r); });
    on("09A0FA20", forms({"00", "01", "02", "03", "04", "05"}),
       [this](const Request &r) { return chargerInformation(r); });
    on("09A0FA22", [this](const Request &r) { return pauseState(r); });
    on("09A0FA24", forms({"01"}, Field::Byte), [this](const Request &r) { return pauseOrContinue(r); });
    on("09A0FA26", [this](const Request &r) {
        return QList{makeFrame(replyId(r.id), wire::floatBits(charger_.supply), kUnused)};
    });
    on("09A0FA30", [this](const Request &r) { return socketTemperatures(r); });
    on("09A0FA32", [this](const Request &r) { return dcPortCurrent(r); });
    on("09A0FA34", adjustedChargeCurrent_.reads(),
       [this](const Request &r) { return readParameter(adjustedChargeCurrent_, r); });
    on("09A0FA36", adjustedChargeCurrent_.saves(),
       [this](const Request &r) { return saveParameter(adjustedChargeCurrent_, r); });
    on("09A0FA38", forms({"00"}),
       [this](const Request &r) { return QList{makeFrame(replyId(r.id), 0x00FFFFFF, charger_.ccmVersion)}; });

    // Switched outputs 1 to 8: on until further notice or for a time, or off.
    QList<Form> switchForms;
    // The sub-code takes all eight digits of d1, "010001FE" to switch on output 1 and "010000FF"
    // to switch it off. The on-time uses the float layout merely because that means eight digits
    // in d2; it is read as a whole number.
    for (quint32 n = 1; n <= kSwitchOutputs; ++n) {
        switchForms.append({wire::hex2(n) + "0001FE", Field::Float}); // d2: seconds, FFFFFFFF no limit
        switchForms.append({wire::hex2(n) + "0000FF", Field::None});
    }
    on("09A20010", switchForms, [this](const Request &r) { return switchOutput(r); });

    // Factory commands, only where the installation has a prefix for them.
    if (!options_.factoryPrefix.isEmpty()) {
        // Two more digits follow the prefix, so it needs six of its own: handle() turns away
        // identifiers that do not have eight digits before it looks into the table.
        const QList<Form> number{{"", Field::Long}}, energy{{"", Field::LongAndFloat}};
        on(options_.factoryPrefix + "00", number,
           [this](const Request &r) { return factoryCommand(r, '1'); });
        on(options_.factoryPrefix + "02", number,
           [this](const Request &r) { return factoryCommand(r, '3'); });
        on(options_.factoryPrefix + "04", energy,
           [this](const Request &r) { return factoryCommand(r, '5'); });
        on(options_.factoryPrefix + "06", energy,
           [this](const Request &r) { return factoryCommand(r, '7'); });
    }

    // Presets go in as saves would, before any refusal applies.
    options_.nak = false;
    // A preset that fails does not stop the others; its text and the reason are collected in
    // presetErrors_.
    for (const Options::Preset &preset : options.presets)
        if (const std::optional<QByteArray> why = apply(preset))
            presetErrors_.append((preset.bic ? QByteArray::number(preset.bic) + ":" : QByteArray()) +
                                 preset.key + "=" + preset.value.toUtf8() + ": " + *why);
    options_.nak = options.nak;
    // Filled last, as handle() consults both lists for each request and would otherwise withhold
    // the presets too. A key that findParam() does not know adds nothing to them.
    for (const auto &[keys, entries] : {std::pair{&options.refuse, &refused_}, {&options.ignore, &ignored_}})
        for (const QByteArray &key : *keys)
            if (const core::ParamEntry *e = core::findParam(key.toStdString()))
                entries->push_back(e);
}

// Splits "[N:]KEY=VALUE" at the first "=", so the value may contain more of them. Only form, board
// number and key are checked here; whether the value fits is found out by apply(). Unlike in the
// parsers above, why must not be null.
std::optional<BmcModel::Options::Preset> BmcModel::parsePreset(const QString &text, QByteArray *why) {
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) {
        *why = "expected [N:]KEY=VALUE";
        return std::nullopt;
    }
    Options::Preset preset;
    QString key = text.left(eq);
    // The colon is looked for in the part before "=" alone, so one in the value is not taken for a
    // board prefix. Without a prefix the preset's bic stays as it was, which apply() reads as no
    // board given.
    if (const qsizetype colon = key.indexOf(u':'); colon >= 0) {
        const std::optional<qint64> bic = decimal(key.left(colon).toLatin1(), kMaxBics);
        if (!bic || *bic < 1) {
            *why = "board number must be 1 to 253";
            return std::nullopt;
        }
        preset.bic = static_cast<int>(*bic);
        key = key.mid(colon + 1);
    }
    if (!core::findParam(key.toStdString())) {
        *why = "no such parameter " + key.toUtf8();
        return std::nullopt;
    }
    preset.key = key.toLatin1();
    preset.value = text.mid(eq + 1);
    return preset;
}

// Turns a typed value into the frame that the tool's own save would send, or tells why it cannot.
// Board items use the request to a target address; the rest use the save identifier of their entry
// and fall into three kinds: calibrations, lists of items and plain values.
std::optional<CanFrame> BmcModel::saveRequest(const core::ParamEntry &e, const QByteArray &target,
                                              const QString &text, QByteArray *why) const {
    const std::string typed = text.toStdString();
    if (e.boardItem) {
        std::string argument;
        if (e.boardItem == core::BicItem::VoltageMask || e.boardItem == core::BicItem::TemperatureMask) {
            const core::MaskKind kind = e.boardItem == core::BicItem::VoltageMask
                                            ? core::MaskKind::Voltage
                                            : core::MaskKind::Temperature;
            // Decimal, or hex after "0x"; set bits mask channels.
            const quint32 high = (1u << core::maskBits(kind)) - 1;
            const QByteArray digits = text.toLatin1();
            std::optional<quint32> mask = hexMask(digits, high);
            // hexMask() also takes digits without a prefix, so its result is replaced here: "10"
            // is ten and "0x10" sixteen.
            if (!digits.startsWith("0x")) {
                const std::optional<qint64> n = decimal(digits, high);
                mask = n ? std::optional(static_cast<quint32>(*n)) : std::nullopt;
            }
            if (!mask) {
                *why = "a mask is a number, decimal or 0x and hex, up to 0x" + wire::hex4(high);
                return std::nullopt;
            }
            argument = core::maskArgument(kind, *mask);
        } else if (const std::optional<std::string> digits = core::encodeEntryInput(e, typed)) {
            argument = core::byteArgument(*digits);
        } else {
            *why = "the row does not take this value";
            return std::nullopt;
        }
        const core::BicRequest r = core::bicWriteRequest(*e.boardItem, target.toStdString(), argument);
        return CanFrame{QByteArray::fromStdString(r.id), QByteArray::fromStdString(r.d1),
                        QByteArray::fromStdString(r.d2)};
    }

    std::optional<core::Words> words;
    if (e.calibration) {
        // A range is set by the factor that gives it, a zero as a number.
        const std::pair<const char *, const Calibration *> channels[]{
            {"09A0011A", &voltage_}, {"09A0011E", &current_}, {"09A0FA1A", &dcPort_}};
        bool ok = false;
        const double range = text.toDouble(&ok);
        for (const auto &[id, channel] : channels)
            if (e.saveId == QByteArray(id) && ok && range > 0)
                words =
                    core::factorRequest(core::kAbsoluteFactor, static_cast<float>(range / channel->counts));
        // The zeros share the calibration flag but have save identifiers that are not in the list
        // above, so their request is made from the typed number.
        if (QByteArray(e.key).endsWith("_zero"))
            words = core::manualZeroRequest(typed);
    } else if (e.items) {
        // An item by its text, by the text after its code as a read shows
        // it, or by its index where a read shows that.
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        qsizetype index = -1;
        // The first item that fits wins, either by its whole text or by what follows a "-" in it.
        for (qsizetype i = 0; i < items.size() && index < 0; ++i)
            if (items[i] == text || items[i].endsWith(u'-' + text))
                index = i;
        // A bare number counts as an index only for codecs whose reads show one, and only when no
        // item has that text. For the others it would store something that a read then shows
        // differently.
        const bool readsIndex = e.codec != core::ParamCodec::Raw && e.codec != core::ParamCodec::Index;
        if (const std::optional<qint64> n = decimal(text.toLatin1(), items.size() - 1);
            index < 0 && readsIndex && n)
            index = static_cast<qsizetype>(*n);
        // With the raw codec the item's text itself is what goes on the wire; otherwise it is the
        // item's position as two hex digits.
        if (index >= 0)
            words =
                core::requestWords(e.subCode, e.slot,
                                   e.codec == core::ParamCodec::Raw ? items[index].toStdString()
                                                                    : core::toHex2(static_cast<int>(index)));
    } else if (const std::optional<std::string> digits = core::encodeEntryInput(e, typed)) {
        words = core::requestWords(e.subCode, e.slot, *digits);
    }
    // Still empty when the text matched no item, did not parse as a range or could not be encoded.
    // The three branches share this one refusal.
    if (!words) {
        *why = "the row does not take this value";
        return std::nullopt;
    }
    return CanFrame{e.saveId, QByteArray::fromStdString(words->d1), QByteArray::fromStdString(words->d2)};
}

// Puts one preset into effect. An empty result means success and a text is the reason for failure,
// the reverse of the parsers. The tests on the parameter come first, so that their reasons are
// more telling than a reply of "55".
std::optional<QByteArray> BmcModel::apply(const Options::Preset &preset) {
    const core::ParamEntry *e = core::findParam(preset.key.toStdString());
    if (!e)
        return "no such parameter";
    if (!e->savable())
        return "the tool cannot save this parameter";
    if (preset.bic && e->scope != core::ParamScope::Bic)
        return "not a board setting";
    // Board 0, meaning none was given, passes this test as well as the one before.
    if (preset.bic > installed())
        return "board " + QByteArray::number(preset.bic) + " is not installed";

    if (std::string_view(e->key) == "bic.address") {
        // On the wire the address reaches the first board only.
        const std::optional<std::string> digits = core::encodeEntryInput(*e, preset.value.toStdString());
        if (!digits)
            return "the row does not take this value";
        const auto address = static_cast<int>(wire::parseHex(QByteArray::fromStdString(*digits)).value_or(0));
        const int bic = preset.bic ? preset.bic : 1;
        // Two boards with one address would both be meant by the same target, and targets()
        // returns only the first it finds.
        for (int other = 1; other <= installed(); ++other)
            if (other != bic && board(other).address == address)
                return "board " + QByteArray::number(other) + " has that address";
        board(bic).address = address;
        return std::nullopt;
    }

    QByteArray why;
    // Requests carry addresses, not board numbers, and an earlier preset may have changed this
    // board's address, so it is looked up now. For a board item without a number, "00" writes to
    // all installed boards at once.
    const QByteArray target =
        preset.bic ? wire::hex2(static_cast<quint32>(board(preset.bic).address)) : QByteArray("00");
    const std::optional<CanFrame> request = saveRequest(*e, target, preset.value, &why);
    if (!request)
        return why;
    // Going through handle() makes a preset obey the same layouts and bounds as a save from the
    // wire, with no second set of rules to maintain.
    const QList<CanFrame> answers = handle("6", {request->id, request->d1, request->d2}, &why);
    if (answers.isEmpty())
        return "not answered: " + why;
    const std::string d1 = answers.first().d1.toStdString(), d2 = answers.first().d2.toStdString();
    // An answer can still be a refusal. Board replies are judged by their decoded target and the
    // others by the acknowledgement their entry describes.
    const bool taken = e->boardItem ? core::decodeBicReply(d1, d2).target != core::BicReplyTarget::None
                                    : core::isSaveAccepted(*e, d1);
    if (!taken)
        return "the BMC refuses this value";
    return std::nullopt;
}

// Registering an identifier twice replaces the earlier handler, so each one may be listed only
// once.
void BmcModel::on(const QByteArray &id, QList<Form> forms, Handler handler) {
    handlers_.insert(id, Entry{std::move(handler), std::move(forms)});
}

// Entry point for the lines the simulator receives: type "5" asks for the running information,
// type "6" carries a CAN request in its first three arguments. An empty list means no answer, with
// the reason in why unless that is null or the type is another one.
QList<CanFrame> BmcModel::handle(const QByteArray &type, const QByteArrayList &args, QByteArray *why) {
    auto fail = [why](const QByteArray &reason) {
        if (why)
            *why = reason;
        return QList<CanFrame>{};
    };
    // Done before anything is read, so that every reply is built on a pack brought up to the
    // present with the limits now stored.
    syncPack();
    if (type == "5")
        return runningInformation();
    if (type != "6")
        return {};
    if (args.size() < 3)
        return fail("CAN request with fewer than three fields");
    const CanFrame request{args[0], args[1], args[2]};
    // The table is keyed by the exact text and match() compares with an upper-case "F", so fields
    // in lower case could not be recognised further on.
    if (!wire::isHex8(request.id) || !wire::isHex8(request.d1) || !wire::isHex8(request.d2))
        return fail("CAN request fields are not 8 upper-case hex digits");
    const auto it = handlers_.constFind(request.id);
    if (it == handlers_.constEnd())
        return fail("no handler for " + request.id);
    // Digits a request does not use are "F"; anything else is not a request
    // this BMC knows.
    const std::optional<Request> matched = match(request, it->forms);
    if (!matched)
        return fail(request.id + " does not take the data words " + request.d1 + "," + request.d2);
    // Ignoring is tested before refusing, so a parameter on both lists stays silent. Both come
    // after match(), so a malformed request is reported as such even for a listed parameter.
    if (const core::ParamEntry *e = entryOf(ignored_, *matched))
        return fail(QByteArray("ignored: ") + e->key);
    if (const core::ParamEntry *e = entryOf(refused_, *matched))
        return {refusal(*e, *matched)};
    // Handlers return no frames through unanswered(), which leaves its reason in why_. Clearing it
    // first keeps the reason of an earlier request from being reported for this one.
    why_.clear();
    const QList<CanFrame> frames = it->handler(*matched);
    if (frames.isEmpty())
        return fail(why_);
    return frames;
}

const core::ParamEntry *BmcModel::entryOf(const std::vector<const core::ParamEntry *> &entries,
                                          const Request &request) {
    for (const core::ParamEntry *e : entries) {
        if (e->boardItem) {
            // Every target, reading ("00") or writing ("01") the entry's item.
            const std::string item = core::bicReadRequest(*e->boardItem, "00").d1.substr(2, 4);
            if (request.id.startsWith("09A024") && request.subCode.mid(2) == QByteArray::fromStdString(item))
                return e;
            continue;
        }
        // An entry covers both its read and its save. One without a sub-code takes in every form
        // of these identifiers; otherwise the sub-code must agree, as several parameters share a
        // page.
        const bool asked = request.id == e->readId || request.id == e->saveId;
        if (asked && (*e->subCode == '\0' || request.subCode == e->subCode))
            return e;
    }
    return nullptr;
}

CanFrame BmcModel::refusal(const core::ParamEntry &entry, const Request &request) {
    // Whether the request reads or saves decides which reply the tool expects; board items use one
    // identifier for both and differ only in the first sub-code byte.
    const bool save = entry.boardItem ? request.subCode.startsWith("01") : request.id == entry.saveId;
    // Replies that do not follow the identifier rule keep the request's target.
    const char *fixed = save ? entry.saveReply : entry.readReply;
    // A fixed reply overwrites the front of the request's identifier and the remaining digits
    // stay. With "09A125", a request 09A02407 is answered by 09A12507, still naming target 07.
    const QByteArray id = fixed ? QByteArray(fixed) + request.id.mid(static_cast<qsizetype>(qstrlen(fixed)))
                                : replyId(request.id);
    // The status goes where the tool looks for it: "0055FFFF" when the sub-code is echoed,
    // "55FFFFFF" when it is not.
    const bool afterSubCode = entry.boardItem || entry.ack == core::ParamAck::SubCode;
    return {id, ((afterSubCode ? request.subCode : QByteArray()) + "55").leftJustified(8, 'F'),
            wire::hex8(kUnused)};
}

// Lets a handler stay silent with a reason: handle() sees the empty list and passes why_ on.
QList<CanFrame> BmcModel::unanswered(const QByteArray &why) {
    why_ = why;
    return {};
}

double BmcModel::now() const {
    return static_cast<double>(clock_.elapsed()) / 1000;
}

// Builds the whole measured state for one moment. The waves are filled in first, then packModel_
// replaces what it simulates itself, and sensors held at a value come last. Handlers should take
// one state per reply, since two calls at different times do not agree.
PackState BmcModel::stateAt(double t) const {
    PackState s;
    s.current = currentAt(t);
    s.soc = socAt(t);
    const double cellAverage = cellAverageAt(t);
    s.packVoltage = kSeriesCells * cellAverage;

    const int bics = installed();
    const int cells = bics * kCellsPerBic;
    s.cellMillivolts.resize(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i) {
        // Channels of all boards lie in one array, sixteen cells to a board: index 17 is board 2,
        // its second cell. Unfitted and masked channels have values too; readers leave them out by
        // the board's settings.
        const BoardConfig &b = board(i / kCellsPerBic + 1);
        // Each cell keeps its own place within 20 mV of the average and sways by 3 mV, out of step
        // with its neighbours because the index serves as phase.
        const double millivolts = cellAverage * 1000 + spread(i, 41, 11) + 3 * wave(t, 50, i);
        // The board's reference scales the reading and the cell's calibration offset is added
        // after that. With a reference of 2525, a cell at 3300 mV reads 3333, and an offset of -33
        // brings it back.
        s.cellMillivolts[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(millivolts * b.ref / kTrueRef)) +
            b.offsets[static_cast<std::size_t>(i % kCellsPerBic)];
    }

    // The surroundings sway by 4 degrees, and the current warms the pack by one degree for each 30
    // A in either direction.
    const double ambient = 26 + 4 * wave(t, 900) + std::abs(s.current) / 30;
    const int sensors = bics * kSensorsPerBic;
    s.cellTemperatures.resize(static_cast<std::size_t>(sensors));
    for (int i = 0; i < sensors; ++i)
        s.cellTemperatures[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(ambient + spread(i, 5, 3)));
    s.boardTemperatures.resize(static_cast<std::size_t>(bics));
    for (int b = 0; b < bics; ++b)
        s.boardTemperatures[static_cast<std::size_t>(b)] =
            static_cast<int>(std::lround(ambient + 3 + spread(b, 5, 1)));
    s.bmcTemperature = static_cast<int>(std::lround(31 + 3 * wave(t, 700, 1)));

    // Abilities shrink near full and near empty.
    s.chargeCurrentLimit = 100 * std::clamp((100 - s.soc) / 15, 0.0, 1.0);
    s.chargeVoltage = kSeriesCells * 3.6;
    s.dischargeCurrentLimit = 150 * std::clamp(s.soc / 15, 0.0, 1.0);
    s.dischargeVoltage = s.packVoltage;
    s.supplyVoltage = 12.7 + 0.5 * wave(t, 120);
    if (packModel_) {
        s.current = packModel_->current();
        s.soc = packModel_->meanSocPct(cells);
        // The fitted cells of the installed boards are the series string.
        double packMillivolts = 0;
        for (int i = 0; i < cells; ++i) {
            const BoardConfig &b = board(i / kCellsPerBic + 1);
            // Reference and offset bend only what the board reports. The pack voltage adds up the
            // unscaled cell voltages, so calibrating a board does not move it.
            const int millivolts = packModel_->millivolts(i);
            s.cellMillivolts[static_cast<std::size_t>(i)] =
                static_cast<int>(std::lround(millivolts * b.ref / kTrueRef)) +
                b.offsets[static_cast<std::size_t>(i % kCellsPerBic)];
            // Masked cells are counted: a mask hides a channel from watching but does not take the
            // cell out of the string.
            if (i % kCellsPerBic < b.cells)
                packMillivolts += millivolts;
        }
        s.packVoltage = packMillivolts / 1000;
        s.dischargeVoltage = s.packVoltage;
    }
    // Applied last so that nothing computed above shows through. Sensor 3 of board 2 is index 8 +
    // 3 - 1 = 10; entries for boards not installed are skipped, as their index would lie beyond
    // the array.
    for (const Options::StuckSensor &stuck : options_.stuckSensors)
        if (stuck.bic <= bics)
            s.cellTemperatures[static_cast<std::size_t>((stuck.bic - 1) * kSensorsPerBic + stuck.sensor -
                                                        1)] = stuck.celsius;
    return s;
}

std::pair<quint8, quint8> BmcModel::faultBytes(double t) const {
    quint8 faults = options_.faults, warnings = options_.warnings;
    for (const Options::Flap &flap : options_.flaps) {
        // Even intervals are on and odd ones off, starting with on at time 0, so a full cycle
        // lasts twice the given seconds. With 5 s the bits are set from 0 to 5 and clear from 5 to
        // 10.
        const bool on = static_cast<qint64>(std::floor(t / flap.seconds)) % 2 == 0;
        // In the off phase a bit is cleared even if the configured faults contain it, and when two
        // entries name the same bit the later one decides.
        faults = static_cast<quint8>(on ? faults | flap.faults : faults & ~flap.faults);
        warnings = static_cast<quint8>(on ? warnings | flap.warnings : warnings & ~flap.warnings);
    }
    return {faults, warnings};
}

// Moves the pack model forward to the present. Without a pack model there is nothing to carry
// forward, as the waves depend on time alone.
void BmcModel::syncPack() {
    if (!packModel_)
        return;
    // Read afresh each time from the cell limits page, so a save there takes effect from the next
    // request on. The starting values are 3650 and 2800 mV for the ends, and a difference of 30 mV
    // from 3400 mV up for balancing.
    const sim::PackLimits limits{.chargeEnd = static_cast<int>(cellRun_.raw("00")),
                                 .dischargeEnd = static_cast<int>(cellRun_.raw("05")),
                                 .balanceDifference = static_cast<int>(cellRun_.raw("06")),
                                 .balanceStart = static_cast<int>(cellRun_.raw("07"))};
    const int bics = installed();
    // The callback tells which cells the BMC watches: those on installed boards that the board's
    // settings leave active.
    packModel_->advanceTo(now(), limits, [this, bics](int i) {
        const int bic = i / kCellsPerBic + 1;
        return bic <= bics && board(bic).cellActive(i % kCellsPerBic);
    });
}

// Masked and unfitted channels take no part: the BMC does not watch them.
// The first channel wins a tie.
BmcModel::Extremes BmcModel::extremes(const PackState &s) const {
    Extremes e;
    // A board number of 0 marks a spot that has no value yet, so the first active channel is taken
    // whatever its value, including negative temperatures.
    auto consider = [](Spot &high, Spot &low, int value, int bic, int channel) {
        if (high.bic == 0 || value > high.value)
            high = {value, bic, channel};
        if (low.bic == 0 || value < low.value)
            low = {value, bic, channel};
    };
    for (int bic = 1; bic <= installed(); ++bic) {
        const BoardConfig &b = board(bic);
        for (int i = 0; i < kCellsPerBic; ++i)
            if (b.cellActive(i))
                consider(e.highCell, e.lowCell,
                         s.cellMillivolts[static_cast<std::size_t>((bic - 1) * kCellsPerBic + i)], bic,
                         i + 1);
        for (int i = 0; i < kSensorsPerBic; ++i)
            if (b.sensorActive(i))
                consider(e.highTemp, e.lowTemp,
                         s.cellTemperatures[static_cast<std::size_t>((bic - 1) * kSensorsPerBic + i)], bic,
                         i + 1);
        // A board's own temperature has neither a mask nor a channel, hence the channel 0 and no
        // test.
        consider(e.highBoard, e.lowBoard, s.boardTemperatures[static_cast<std::size_t>(bic - 1)], bic, 0);
    }
    return e;
}

// Adds up the energy since the last call, only when someone asks for a counter. After an hour
// without a request that means 14400 steps at once.
void BmcModel::advance() {
    const double until = now();
    while (integratedTo_ < until) {
        const double step = std::min(kIntegrationStep, until - integratedTo_);
        // The power in the middle of the step stands for the whole step, which is much closer than
        // its value at the start. The last step is shortened to end at the present moment.
        const double watts = powerAt(integratedTo_ + step / 2);
        (watts > 0 ? chargedThisRun_ : dischargedThisRun_) += std::abs(watts) * step / 3600;
        integratedTo_ += step;
    }
}

// The sum is stale until advance() has run, so read the members through this method and
// dischargedWh(), not directly.
double BmcModel::chargedWh() {
    advance();
    return chargedThisRun_;
}

double BmcModel::dischargedWh() {
    advance();
    return dischargedThisRun_;
}

// The five frames that answer type "5": charge limits, discharge limits, current and voltage, then
// two packed words of SOC, extremes, faults and times. All come from a single state, so they agree
// with each other.
QList<CanFrame> BmcModel::runningInformation() {
    const PackState s = stateAt(now());
    const Extremes e = extremes(s);

    // Bit 15 of the SOC half tells that the relay is closed. Without a pack model it is reported
    // closed throughout.
    const quint32 relay = packModel_ && packModel_->relayOpen() ? 0 : 0x8000;
    // The SOC counts tenths of a percent: 60 % with the relay closed is 0x8000 | 600 = 0x8258. The
    // cap at 1000 means 100 % and also keeps the number clear of bit 15.
    const quint32 relayAndSoc = relay | std::min(u16(s.soc * 10), 1000u);
    // The halves are joined by shifting, which works because u16() and the cap keep each within
    // its sixteen bits.
    const quint32 word4a = relayAndSoc << 16 | u16(e.highCell.value);
    const quint32 word4b = u16(e.lowCell.value) << 16 | wire::signedByte(e.highTemp.value) << 8 |
                           wire::signedByte(e.lowTemp.value);

    // Minutes to full or to empty; no estimate while the pack rests.
    quint32 estimate = 0;
    // Below 1 A the division would give absurdly long times, so the field stays 0 and bit 14,
    // which marks an estimate, is not set.
    if (std::abs(s.current) >= 1) {
        const bool charging = s.current > 0;
        // Charging counts what is missing to full, discharging what is left.
        const double ampHours = (charging ? 100 - s.soc : s.soc) / 100 * kCapacityAh;
        // Fourteen bits of minutes, bit 14 for a valid estimate, bit 15 for charging. At 60 % and
        // 30 A charging, 20 Ah are missing, which takes 40 minutes and gives 0xC028. Longer times
        // stop at 0x3FFF, so they cannot touch the two flags.
        estimate =
            std::min(u16(ampHours / std::abs(s.current) * 60), 0x3FFFu) | 0x4000u | (charging ? 0x8000u : 0);
    }
    // One byte in tenths of a volt, counted from 6.5 V: 12.7 V gives 127 - 65 = 62. The byte
    // covers 6.5 to 32.0 V, and values outside stop at its ends.
    const quint32 supplyCode =
        static_cast<quint32>(std::clamp(std::lround(s.supplyVoltage * 10 - 65), 0L, 255L));
    const auto [faults, warnings] = faultBytes(now());
    const quint32 word5a = static_cast<quint32>(faults) << 24 | static_cast<quint32>(warnings) << 16 |
                           wire::signedByte(s.bmcTemperature) << 8 | wire::signedByte(e.highBoard.value);
    // The estimate sits in the middle sixteen bits, between the lowest board temperature above it
    // and the supply code below.
    const quint32 word5b = wire::signedByte(e.lowBoard.value) << 24 | estimate << 8 | supplyCode;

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

// Seven frames for one board: a header with counts, balancing and mask, four frames of cells and
// two of temperatures. The caller must have checked that the board is installed, as the arrays of
// stateAt() end with the last installed one.
QList<CanFrame> BmcModel::cellInformation(int bic) {
    const PackState s = stateAt(now());
    const BoardConfig &b = board(bic);
    const auto first = static_cast<std::size_t>((bic - 1) * kCellsPerBic);
    const auto millivolts = [&](int i) { return s.cellMillivolts[first + static_cast<std::size_t>(i)]; };
    // Unfitted channels read 0; masked ones still carry their value, the
    // tool is the one to hide them.
    const auto cell = [&](int i) { return i < b.cells ? u16(millivolts(i)) : 0u; };
    const auto firstSensor = static_cast<std::size_t>((bic - 1) * kSensorsPerBic);
    const auto sensor = [&](int i) {
        return i < b.sensors ? wire::signedByte(s.cellTemperatures[firstSensor + static_cast<std::size_t>(i)])
                             : 0u;
    };

    // Watched cells well above the board's mean bleed while charging.
    int sum = 0, watched = 0;
    // The mean takes in watched cells only, otherwise the value of a masked or unfitted channel
    // would shift the threshold for the others.
    for (int i = 0; i < kCellsPerBic; ++i)
        if (b.cellActive(i)) {
            sum += millivolts(i);
            ++watched;
        }
    quint32 balance = 0;
    // With a pack model the bits show what it really balances. Without one they are derived from
    // the readings: while charging, an active cell more than 12 mV above the mean gets its bit,
    // cell 0 in bit 0. The test of watched guards the division.
    if (packModel_) {
        for (int i = 0; i < b.cells; ++i)
            if (packModel_->balancing((bic - 1) * kCellsPerBic + i))
                balance |= 1u << i;
    } else if (s.current > 0 && watched > 0)
        for (int i = 0; i < kCellsPerBic; ++i)
            if (b.cellActive(i) && millivolts(i) > sum / watched + 12)
                balance |= 1u << i;

    // The mask word carries one of the two masks per frame, bit 15 set for
    // the voltage mask; each board alternates on its own, so that a tool
    // reading several boards in turn still sees both masks of each.
    quint32 &turn = maskTurns_[static_cast<std::size_t>(bic - 1)];
    // Even turns carry the voltage mask, so the first read of a board shows that one and the
    // second the temperature mask. Every read counts, including those whose answer nobody uses.
    const quint32 maskWord = (turn++ % 2 == 0) ? 0x8000u | b.voltageMask : b.temperatureMask;
    const QByteArray suffix = wire::hex2(static_cast<quint32>(bic));
    const auto id = [&](char frame) { return QByteArray("09A11") + frame + suffix; };
    // A board with 16 cells, 8 sensors and nothing balancing gives 0x10080000.
    const quint32 header =
        static_cast<quint32>(b.cells) << 24 | static_cast<quint32>(b.sensors) << 16 | balance;
    const quint32 boardTemp = wire::signedByte(s.boardTemperatures[static_cast<std::size_t>(bic - 1)]);

    QList<CanFrame> frames{makeFrame(id('1'), header, boardTemp << 24 | maskWord)};
    // Frame '2' carries cells 0 to 3, '3' carries 4 to 7 and so on, two cells to a data word with
    // the lower index in the high half.
    for (int g = 0; g < 4; ++g)
        frames.append(makeFrame(id(static_cast<char>('2' + g)), cell(4 * g) << 16 | cell(4 * g + 1),
                                cell(4 * g + 2) << 16 | cell(4 * g + 3)));
    // Temperatures sit in the high byte of each 16-bit half.
    for (int h = 0; h < 2; ++h)
        frames.append(makeFrame(id(static_cast<char>('6' + h)), sensor(4 * h) << 24 | sensor(4 * h + 1) << 8,
                                sensor(4 * h + 2) << 24 | sensor(4 * h + 3) << 8));
    return frames;
}

// Sub-code 00 enters the setting mode, 01 retries the start after a fault;
// both are echoed with "AA" unless the setting mode is to be refused.
// Faults stay as configured: they come from the command line, not from a
// start-up the simulator plays.
QList<CanFrame> BmcModel::command(const Request &request) {
    return acknowledge(request, request.subCode != "00" || !options_.refuseSettingMode);
}

// Sends a running time in whole seconds; u32() drops the fraction and stops at the largest 32-bit
// value.
QList<CanFrame> BmcModel::seconds(const Request &request, double value) {
    return {makeFrame(replyId(request.id), u32(value), kUnused)};
}

// Whole kilowatt-hours, then the watt-hours below them as a float.
QList<CanFrame> BmcModel::energy(const Request &request, double wattHours) {
    // 12345.5 Wh become 12 in d1 and 345.5 in d2.
    const quint32 kwh = u32(wattHours / 1000);
    // The result stays below 1000: a rest such as 999.99999 would round up to 1000 as a float, and
    // the reply would show a full kilowatt-hour that d1 does not count.
    const double rest = std::max(wattHours - 1000.0 * kwh, 0.0);
    return {
        makeFrame(replyId(request.id), kwh, wire::floatBits(static_cast<float>(std::min(rest, 999.999))))};
}

// The tally is told the present running amount and counts from there. That amount itself goes on
// unchanged, because the other tallies of the same kind read it too.
QList<CanFrame> BmcModel::cleared(const Request &request, Tally &tally, double amount) {
    tally.clear(amount);
    return acknowledge(request, true);
}

QList<CanFrame> BmcModel::remainingEnergy(const Request &request) {
    // At 60 % SOC this is 0.6 * 31.68 = 19.008 kWh.
    const double kwh = socAt(now()) / 100 * kRatedWh / 1000;
    return {makeFrame(replyId(request.id), wire::floatBits(static_cast<float>(kwh)), kUnused)};
}

QList<CanFrame> BmcModel::extremePositions(const Request &request) {
    const Extremes e = extremes(stateAt(now()));
    // Board in the high byte, channel counted from 1 in the low byte: cell 5 of board 3 is 0x0305.
    auto place = [](const Spot &spot) {
        return static_cast<quint32>(spot.bic) << 8 | static_cast<quint32>(spot.channel);
    };
    return {makeFrame(replyId(request.id), place(e.highCell) << 16 | place(e.lowCell),
                      place(e.highTemp) << 16 | place(e.lowTemp))};
}

QList<CanFrame> BmcModel::extremeBics(const Request &request) {
    const Extremes e = extremes(stateAt(now()));
    return {makeFrame(replyId(request.id),
                      static_cast<quint32>(e.highBoard.bic) << 24 |
                          static_cast<quint32>(e.lowBoard.bic) << 16 | 0xFFFF,
                      kUnused)};
}

// Builds the usual reply to a command and changes nothing itself. Sub-code "00" accepted gives
// "00AAFFFF", or "AAFFFFFF" when the sub-code is not echoed. The caller chooses the form that the
// tool expects for that request.
QList<CanFrame> BmcModel::acknowledge(const Request &request, bool accepted, bool echoSubCode) const {
    const QByteArray status = accepted ? "AA" : "55";
    return {CanFrame{replyId(request.id),
                     (echoSubCode ? request.subCode + status : status).leftJustified(8, 'F'),
                     wire::hex8(kUnused)}};
}

// The family formats both data words for the sub-code asked for; only the reply identifier is
// added here.
QList<CanFrame> BmcModel::readParameter(const Family &family, const Request &request) const {
    const auto [d1, d2] = family.reply(request.subCode);
    return {CanFrame{replyId(request.id), d1, d2}};
}

QList<CanFrame> BmcModel::saveParameter(Family &family, const Request &request) {
    // The order of the two tests matters: with nak set, store() is not called at all, so a save
    // answered with "55" leaves the old value in place.
    return acknowledge(request, !options_.nak && family.store(request.subCode, request.value));
}

QList<CanFrame> BmcModel::range(const Calibration &channel, const Request &request) const {
    // Answers with the full scale rather than the stored factor, so a read after calibrate() shows
    // the changed range.
    return {makeFrame(replyId(request.id), wire::floatBits(channel.range()), kUnused)};
}

QList<CanFrame> BmcModel::zero(const Calibration &channel, const Request &request) const {
    // The zero fills the upper half and "F" the lower: 32780 is sent as 800CFFFF.
    return {makeFrame(replyId(request.id), channel.zero << 16 | 0xFFFF, kUnused)};
}

// Sub-code 00 sets the factor outright, 01 scales the present one by a
// step; a factor that would not give a positive, finite range is refused.
// These replies do not echo the sub-code.
QList<CanFrame> BmcModel::calibrate(Calibration &channel, const Request &request) {
    // The value holds the float's bit pattern. A numeric cast instead would turn the pattern for
    // 1.0 into 1065353216.
    const float given = std::bit_cast<float>(request.value);
    // A step of 1.01 on the voltage channel takes the range from 755 V to 762.55 V, and steps add
    // up because each works on the factor the last one left.
    const float factor = request.subCode == "00" ? given : channel.factor * given;
    // The given number and the result are both tested: two proper numbers can still multiply to
    // infinity or to something too small for a normal float, and the factor times the counts can
    // overflow although the factor itself does not.
    const bool accepted = !options_.nak && std::isfinite(given) && given > 0 && std::isnormal(factor) &&
                          std::isfinite(static_cast<float>(factor * channel.counts));
    if (accepted)
        channel.factor = factor;
    return acknowledge(request, accepted, false);
}

// 00: the sensor's present output becomes the zero, and the simulated
// sensor has no offset; 01: the value given, within the span the tool allows.
QList<CanFrame> BmcModel::setZero(Calibration &channel, const Request &request) {
    const bool manual = request.subCode == "01";
    // The bounds apply to a number given by hand only; sub-code 00 carries no value, so its value
    // of 0 must not be tested.
    const bool accepted = !options_.nak && (!manual || (request.value >= 20000 && request.value <= 40000));
    if (accepted)
        channel.zero = manual ? request.value : kAutoZero;
    return acknowledge(request, accepted, false);
}

// "01" after the sub-code when the CCM has the value, "00" when not.
QList<CanFrame> BmcModel::chargerInformation(const Request &request) const {
    const auto index = static_cast<std::size_t>(wire::parseHex(request.subCode).value_or(0));
    // The sub-code is the position in the charger's list, and a position past its end counts as a
    // value the CCM does not have.
    const std::optional<float> value = index < charger_.info.size() ? charger_.info[index] : std::nullopt;
    if (!value)
        return {CanFrame{replyId(request.id), request.subCode + "00FFFF", wire::hex8(kUnused)}};
    return {CanFrame{replyId(request.id), request.subCode + "01FFFF", wire::floatHex8(*value)}};
}

// "01" then "00" paused or "01" charging; "00" alone when the charger
// reports no state.
QList<CanFrame> BmcModel::pauseState(const Request &request) const {
    // The state is optional, so three replies are possible. Reading the value without this test
    // would be undefined when there is none.
    if (!charger_.paused)
        return {makeFrame(replyId(request.id), 0x00FFFFFF, kUnused)};
    return {makeFrame(replyId(request.id), *charger_.paused ? 0x0100FFFFu : 0x0101FFFFu, kUnused)};
}

// The same code as the state: 00 pauses, 01 continues. The reply carries
// "AA" without the sub-code.
QList<CanFrame> BmcModel::pauseOrContinue(const Request &request) {
    // Values other than 0 and 1 are refused and leave the state alone.
    const bool accepted = !options_.nak && request.value <= 1;
    // From then on the charger has a state, so pauseState() reports one even if it had none
    // before.
    if (accepted)
        charger_.paused = request.value == 0;
    return acknowledge(request, accepted, false);
}

// As many sensors as the charging settings say are fitted.
QList<CanFrame> BmcModel::socketTemperatures(const Request &request) const {
    // The limit of 2 matches the highest value the settings row takes and keeps the loop and d1
    // within bounds.
    const quint32 fitted = std::min(chargingBasics_.raw("04"), 2u);
    // The count leads and the temperatures follow, a byte each: two sensors at 25 and 30 degrees
    // give "02191EFF", one at 25 gives "0119FFFF".
    QByteArray d1 = wire::hex2(fitted);
    for (std::size_t i = 0; i < fitted; ++i)
        d1 += wire::hex2(wire::signedByte(charger_.sockets[i]));
    return {CanFrame{replyId(request.id), d1.leftJustified(8, 'F'), wire::hex8(kUnused)}};
}

// d1 names the current source set on the basic page; d2 is the current
// through the DC port, flowing only while the pack charges and the charger
// is not paused.
QList<CanFrame> BmcModel::dcPortCurrent(const Request &request) const {
    // A charger that reports no state counts as not paused. A discharge current is negative and is
    // cut to 0, as it does not come through the port.
    const double amps = charger_.paused.value_or(false) ? 0 : std::max(currentAt(now()), 0.0);
    return {CanFrame{replyId(request.id), wire::hex2(chargingBasics_.raw("00")).leftJustified(8, 'F'),
                     wire::floatHex8(static_cast<float>(amps))}};
}

// Translates the target digits of a request into board numbers, or none if no installed board has
// that address. The list has more than one entry only for a write to "00".
QList<int> BmcModel::targets(const QByteArray &target, bool write) const {
    if (target == "00") {
        QList<int> bics;
        // A write to "00" reaches every installed board, a read from "00" just the first, since
        // one reply can show only one board.
        for (int bic = 1; bic <= (write ? installed() : 1); ++bic)
            bics.append(bic);
        return bics;
    }
    const auto address = static_cast<int>(wire::parseHex(target).value_or(0));
    for (int bic = 1; bic <= installed(); ++bic)
        if (board(bic).address == address)
            return {bic};
    return {};
}

// d1 names the item: "00" reads it, "01" writes it, then its four-digit
// code. The reply echoes those six digits with the status; a write to every
// board is answered once, and taken only if every board takes it.
QList<CanFrame> BmcModel::bicCommand(const Request &request) {
    // The last two digits of the identifier: 09A02405 addresses target 05.
    const QByteArray target = request.id.mid(6);
    const bool write = request.subCode.startsWith("01");
    const QByteArray item = request.subCode.mid(2);
    const QList<int> bics = targets(target, write);
    if (bics.isEmpty())
        return unanswered("no installed BIC has the address " + target);
    // The reply keeps the target as it was sent, "00" included, so the tool can match it to its
    // request.
    const QByteArray id = "09A125" + target;

    if (!write) {
        const BoardConfig &b = board(bics.first());
        QByteArray d2;
        if (item == "0000")
            d2 = wire::hex8(b.firmware);
        else if (item == "0101")
            d2 = wire::hex2(static_cast<quint32>(b.cells));
        else if (item == "0102")
            d2 = wire::hex2(static_cast<quint32>(b.sensors));
        else if (item == "0200")
            d2 = wire::hex4(b.voltageMask);
        else
            d2 = wire::hex2(b.temperatureMask);
        return {CanFrame{id, request.subCode + "AA", d2.leftJustified(8, 'F')}};
    }

    // The bounds of what a board has: 16 cells, 8 sensors, and no mask bit
    // for the last channel of either.
    const quint32 v = request.value;
    // The forms registered for these identifiers let only these four items through for writing, so
    // the last case can only be the temperature mask. The firmware item has no writing form.
    const quint32 high = item == "0101"   ? kCellsPerBic
                         : item == "0102" ? kSensorsPerBic
                         : item == "0200" ? 0x7FFF
                                          : 0x7F;
    // The test does not depend on the board, so either all targets change or none does.
    const bool accepted = !options_.nak && v <= high;
    if (accepted)
        for (const int bic : bics) {
            BoardConfig &b = board(bic);
            if (item == "0101")
                b.cells = static_cast<int>(v);
            else if (item == "0102")
                b.sensors = static_cast<int>(v);
            else if (item == "0200")
                b.voltageMask = static_cast<quint16>(v);
            else
                b.temperatureMask = static_cast<quint8>(v);
        }
    return {CanFrame{id, request.subCode + (accepted ? "AA" : "55"), wire::hex8(kUnused)}};
}

// The address commands carry no target: they concern the first board, the
// one a board being set up is connected as.
QList<CanFrame> BmcModel::readAddress(const Request &) {
    // The address stands in the top byte, followed by filling: address 5 gives 05FFFFFF.
    return {makeFrame("09A12100", static_cast<quint32>(board(1).address) << 24 | 0xFFFFFF, kUnused)};
}

// An address another installed board holds is refused: targets would no
// longer name one board.
QList<CanFrame> BmcModel::saveAddress(const Request &request) {
    const auto address = static_cast<int>(request.value);
    // 0 cannot be an address, because the target "00" already means the first board or all of
    // them.
    bool accepted = !options_.nak && address >= 1 && address <= 0xFF;
    // Starts at board 2, so that saving the address the first board already has is accepted.
    for (int bic = 2; bic <= installed(); ++bic)
        accepted = accepted && board(bic).address != address;
    if (accepted)
        board(1).address = address;
    return {
        CanFrame{"09A12300", QByteArray(accepted ? "AA" : "55").leftJustified(8, 'F'), wire::hex8(kUnused)}};
}

QList<CanFrame> BmcModel::readRef(const Request &request) {
    const QByteArray target = request.id.mid(6);
    // Asked as a read, so "00" gives the first board's reference.
    const QList<int> bics = targets(target, false);
    if (bics.isEmpty())
        return unanswered("no installed BIC has the address " + target);
    return {
        makeFrame("09A12D" + target, static_cast<quint32>(board(bics.first()).ref) << 16 | 0xFFFF, kUnused)};
}

// Sub-code 00 sets the reference, 01 tells a cell's true voltage (mV, then
// the cell counted from 0): the board shifts that cell's reading onto it.
// A cell the board has not fitted cannot be calibrated.
QList<CanFrame> BmcModel::calibrateBic(const Request &request) {
    const QByteArray target = request.id.mid(6);
    const QList<int> bics = targets(target, true);
    if (bics.isEmpty())
        return unanswered("no installed BIC has the address " + target);
    const bool ref = request.subCode == "00";
    // With sub-code 01 the value has three bytes: 0x0CE403 splits into 0x0CE4 = 3300 mV and cell
    // 3. With 00 it is the reference alone, and the cell computed below is not used.
    const quint32 millivolts = ref ? request.value : request.value >> 8;
    const auto cell = static_cast<int>(request.value & 0xFF);
    // Zero millivolts are refused in both cases; as a reference it would scale the board's
    // readings down to nothing.
    bool accepted = !options_.nak && millivolts >= 1;
    // Every target must have the cell fitted before any is changed, so a write to all boards is
    // never half done.
    if (!ref)
        for (const int bic : bics)
            accepted = accepted && cell < board(bic).cells;
    if (accepted) {
        // One state serves all targets, taken before the first change. It is skipped when the
        // request is refused.
        const PackState s = stateAt(now());
        for (const int bic : bics) {
            BoardConfig &b = board(bic);
            if (ref) {
                // The offsets stay as they are, so cells calibrated earlier move away from their
                // true value. Set the reference first and calibrate the cells after it.
                b.ref = static_cast<int>(millivolts);
            } else {
                const int reading =
                    s.cellMillivolts[static_cast<std::size_t>((bic - 1) * kCellsPerBic + cell)];
                // The reading already contains the old offset, so the difference is added to it
                // rather than put in its place. A cell read as 3290 mV with a true 3300 gets 10
                // more, and reads 3300 at that moment.
                b.offsets[static_cast<std::size_t>(cell)] += static_cast<int>(millivolts) - reading;
            }
        }
    }
    return {CanFrame{"09A12F" + target, QByteArray(accepted ? "AA" : "55").leftJustified(8, 'F'),
                     wire::hex8(kUnused)}};
}

// The BMC number is the BMC's identity, and lines are answered under
// whatever number they carry, so it is only acknowledged. The others set
// the cumulative counters as their reads give them: seconds, and whole
// kilowatt-hours with the watt-hours above them. Replies are "09A130" and
// the row's digit, whatever the prefix.
QList<CanFrame> BmcModel::factoryCommand(const Request &request, char row) {
    bool accepted = !options_.nak;
    if (row == '5' || row == '7') {
        // For the energy rows d1 holds the kilowatt-hours and d2 a float with the watt-hours. The
        // bit pattern may be NaN, infinite or negative, and a counter set to one of those could
        // not be reported.
        const float wattHours = std::bit_cast<float>(request.second);
        accepted = accepted && std::isfinite(wattHours) && wattHours >= 0;
        // 12 in d1 and 345.5 in d2 make 12345.5 Wh, the reverse of energy().
        const double total = 1000.0 * request.value + static_cast<double>(wattHours);
        // Only tally 0 is set, the one that has no clearing request. The running amount goes along
        // so that counting continues from the new total.
        if (accepted && row == '5')
            charged_[0].set(total, chargedWh());
        else if (accepted)
            discharged_[0].set(total, dischargedWh());
    } else if (row == '3' && accepted) {
        runSeconds_[0].set(request.value, now());
    }
    return {CanFrame{QByteArray("09A1300") + row, QByteArray(accepted ? "AA" : "55").leftJustified(8, 'F'),
                     wire::hex8(kUnused)}};
}

// Acknowledged per switch, "AA" after its number; an on-time outside 1 s to
// a day is refused with "55". Nothing on the wire tells the switch's state,
// so none is kept.
QList<CanFrame> BmcModel::switchOutput(const Request &request) {
    // Switching off has no value, so the time is tested only for switching on, where FFFFFFFF
    // means without limit. options_.nak has no influence on this reply.
    const bool on = request.subCode.endsWith("01FE");
    const bool accepted =
        !on || request.value == kUnused || (request.value >= 1 && request.value <= kLongestOnTime);
    return {CanFrame{"09A20011", (request.subCode.left(2) + (accepted ? "AA" : "55")).leftJustified(8, 'F'),
                     wire::hex8(kUnused)}};
}
