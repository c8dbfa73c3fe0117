/*
 * Judges one battery pack at commissioning: what was read from the device is held against a golden
 * profile, a set of limits and the consistency rules, and the outcome is turned into JSON, HTML or
 * an event. Limits enter through loadLimits and readLimits. buildReport moves the input into a
 * ReportResult and runs the Checker's methods over it, which share that result and append to its
 * failures in call order. The output functions only read the finished result, so it must be built
 * first. One table of fields drives reading and writing the numeric limits.
 */
#include "session/report.h"

#include "core/alarm_captions.h"
#include "core/param_catalogue.h"
#include "session/event_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <set>

namespace session {

namespace {

constexpr qint64 kMaxLimitsBytes = 64 * 1024;
constexpr const char *kLimitsFormat = "bms-report-limits";
// The frames carry whole degrees in a signed byte: its ends are no reading.
constexpr int kSensorOpen = -128;
constexpr int kSensorShorted = 127;

// The limits' members: one table for the reader, the writer and the report.
struct LimitField {
    const char *name;
    // Each row sets exactly one of these two member pointers, and that choice also tells the type:
    // with whole set, readLimits insists on a whole number. The bounds low and high are themselves
    // allowed.
    int ReportLimits::*whole = nullptr;
    double ReportLimits::*real = nullptr;
    double low, high;
};
// The temperature bounds stop at -127 and 126, one short of the two end values above, so a limit
// read from a file cannot equal a reading that means a broken sensor. For bic_firmware, -1 stands
// for no fixed version, and firmware() then compares the boards with each other.
constexpr LimitField kLimitFields[] = {
    {"cell_spread_mv", &ReportLimits::spreadMv, nullptr, 0, 65535},
    {"rest_current_a", nullptr, &ReportLimits::restCurrentA, 0, 10000},
    {"cell_min_mv", &ReportLimits::cellMinMv, nullptr, 0, 65535},
    {"cell_max_mv", &ReportLimits::cellMaxMv, nullptr, 0, 65535},
    {"temperature_min_c", &ReportLimits::temperatureMinC, nullptr, -127, 126},
    {"temperature_max_c", &ReportLimits::temperatureMaxC, nullptr, -127, 126},
    {"bic_firmware", &ReportLimits::bicFirmware, nullptr, -1, 255},
    {"sweeps", &ReportLimits::sweeps, nullptr, 1, 10},
    {"sweep_interval_s", nullptr, &ReportLimits::sweepIntervalS, 0, 3600},
    {"stuck_move_c", &ReportLimits::stuckMoveC, nullptr, 1, 100},
};

QString number(double v) {
    return QString::number(v, 'g', 10);
}

// A bic of 0 marks a value of the pack itself, so the key stands alone; for board 3 it becomes
// "BIC 3" followed by the key.
QString rowName(const std::string &key, int bic) {
    const QString k = printableText(key);
    return bic ? QStringLiteral("BIC %1 %2").arg(bic).arg(k) : k;
}

QString shown(const QString &v) {
    return v.isEmpty() ? QStringLiteral("(none)") : printableText(v);
}

// Looks in the pack's own parameters for bic 0 and otherwise in the board with that number. Null
// means that the board or the key is absent, which is different from a value that is an empty
// text. The pointer leads into p, so p must outlive it and stay unchanged.
const QString *profileValue(const Profile &p, int bic, std::string_view key) {
    const ProfileValues *values = &p.parameters;
    if (bic) {
        const auto b = std::find_if(p.boards.begin(), p.boards.end(),
                                    [bic](const ProfileBoard &x) { return x.bic == bic; });
        if (b == p.boards.end())
            return nullptr;
        values = &b->parameters;
    }
    const auto it = values->find(key);
    return it == values->end() ? nullptr : &it->second.value;
}

std::optional<int> profileInt(const Profile &p, int bic, std::string_view key) {
    const QString *v = profileValue(p, bic, key);
    bool ok = false;
    // Blanks around the number are dropped, so " 12 " gives 12. A missing value, an empty text or
    // "12.5" leaves ok false and gives no number, so callers can tell these from a real 0.
    const int n = v ? v->trimmed().toInt(&ok) : 0;
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Which cells and sensors of a board count: fitted and not masked.
bool cellCounted(const SweepBoard &b, int i) {
    // Bit i of the mask takes out the cell with index i: a mask of 5 has bits 0 and 2 set and
    // drops cells 1 and 3 as the messages number them. A missing mask drops none, and bit 15 is
    // not consulted, so a fitted sixteenth cell counts whatever the mask says.
    return i < b.cellCount && i < 16 && !(b.voltageMask && (*b.voltageMask >> i & 1) && i < 15);
}
bool sensorCounted(const SweepBoard &b, int i) {
    return i < b.sensorCount && i < 8 && !(b.temperatureMask && (*b.temperatureMask >> i & 1) && i < 7);
}

// Runs the checks over one result. It holds r by reference, so the result must outlive it. The
// methods take their data from r.input, append to r.failures and leave rows, breaks, boards and
// spreadMv in r for the output functions; a check that finds something wrong does not stop the
// ones after it.
struct Checker {
    ReportResult &r;
    // The same values into the English and the Chinese text.
    template <class... Args>
    void fail(const char *check, int bic, const char16_t *english, const char16_t *chinese,
              const Args &...args) {
        // Both patterns number the same list, so a translation may use the values in another
        // order: the Chinese text for a board that answered some sweeps names %3 before %2.
        const QStringList values{text(args)...};
        r.failures.push_back(
            {QString::fromLatin1(check), bic, filled(english, values), filled(chinese, values)});
    }
    static QString text(const QString &s) { return s; }
    static QString text(int n) { return QString::number(n); }
    static QString text(std::size_t n) { return QString::number(n); }
    static QString text(double v) { return QString::number(v, 'f', 3); }
    // %1 to %9 replaced in one pass, so that a value's own "%2" stays as it is.
    static QString filled(const char16_t *pattern, const QStringList &values) {
        const QString p = QString::fromUtf16(pattern);
        QString out;
        for (qsizetype i = 0; i < p.size(); ++i) {
            // One digit after the sign is read, so "%12" is the first value followed by a 2. A
            // sign at the end, or a number without a value such as "%5" with two values, is copied
            // as it stands.
            const int n = p[i] == u'%' && i + 1 < p.size() ? p[i + 1].digitValue() : -1;
            if (n >= 1 && n <= values.size()) {
                out += values[n - 1];
                ++i;
            } else {
                out += p[i];
            }
        }
        return out;
    }

    void parameters() {
        const ReportInput &in = r.input;
        r.rows = compareProfiles(in.device, in.golden);
        // Boards already reported as a whole. A board can bring many rows, and the set cuts these
        // to one failure.
        std::set<int> missing;
        for (const DiffRow &row : r.rows) {
            // The firmware is the device's identity, held against the limits below.
            if (row.key == "bic.firmware_version")
                continue;
            const QString name = rowName(row.key, row.bic);
            switch (row.status) {
            case DiffStatus::Equal:
                break;
            case DiffStatus::Differs:
            case DiffStatus::ReadOnly:
                fail("parameters", row.bic, u"%1 is %2 on the device, %3 in the golden profile",
                     u"%1：设备上为 %2，标准配置文件中为 %3", name, shown(row.device), shown(row.file));
                break;
            case DiffStatus::Unreadable:
                fail("parameters", row.bic, u"%1 did not answer", u"%1 无回应", name);
                break;
            case DiffStatus::OnlyInFile:
                fail("parameters", row.bic, u"%1 is in the golden profile (%2) but the device gave no value",
                     u"%1 在标准配置文件中为 %2，设备未给出数值", name, shown(row.file));
                break;
            case DiffStatus::OnlyOnDevice:
                // A board the golden profile has no entry for is reported once as a whole; a board
                // it does know gets a failure for each extra parameter. With boards 1 and 2 in the
                // profile, the rows of an installed BIC 3 give one failure. The break stands
                // outside the inner test so that its further rows do not run on to the message for
                // single parameters.
                if (row.bic && !profileValue(in.golden, row.bic, "bic.cell_count") &&
                    std::none_of(in.golden.boards.begin(), in.golden.boards.end(),
                                 [&row](const ProfileBoard &b) { return b.bic == row.bic; })) {
                    if (missing.insert(row.bic).second)
                        fail("parameters", row.bic, u"BIC %1 is installed but not in the golden profile",
                             u"BIC %1 已安装，但不在标准配置文件中", row.bic);
                    break;
                }
                fail("parameters", row.bic, u"%1 is %2 on the device, not in the golden profile",
                     u"%1：设备上为 %2，标准配置文件中没有", name, shown(row.device));
                break;
            case DiffStatus::NotInstalled:
                if (missing.insert(row.bic).second)
                    fail("parameters", row.bic,
                         u"BIC %1 is in the golden profile but not installed (%2 installed)",
                         u"BIC %1 在标准配置文件中，但未安装（已安装 %2 个）", row.bic, in.device.bics);
                break;
            }
        }
    }

    void consistency() {
        // Judges the device's values by themselves, so a device equal to the golden profile can
        // still break a rule. The breaks are kept for the output functions, and one with bic 0
        // gets no "BIC" prefix.
        r.breaks = core::checkConsistency(knownValuesOf(r.input.device));
        for (const core::RuleBreak &b : r.breaks)
            r.failures.push_back(
                {QStringLiteral("consistency"), b.bic,
                 QStringLiteral("%1%2: %3")
                     .arg(b.bic ? QStringLiteral("BIC %1 ").arg(b.bic) : QString(),
                          QString::fromLatin1(b.rule->id), QString::fromUtf16(b.rule->english)),
                 QStringLiteral("%1%2：%3")
                     .arg(b.bic ? QStringLiteral("BIC %1 ").arg(b.bic) : QString(),
                          QString::fromLatin1(b.rule->id), QString::fromUtf16(b.rule->chinese))});
    }

    void firmware() {
        const ReportInput &in = r.input;
        if (!in.limits.bmcFirmware.isEmpty() && in.device.firmware != in.limits.bmcFirmware)
            fail("firmware", 0, u"the BMC firmware is %1, not %2", u"BMC固件为 %1，不是 %2",
                 shown(in.device.firmware), printableText(in.limits.bmcFirmware));
        std::map<int, int> versions; // version -> boards
        std::map<int, int> byBoard;
        // A board whose version is missing or not a whole number enters neither map, so it has no
        // vote below and is not compared.
        for (int bic = 1; bic <= in.device.bics; ++bic)
            if (const std::optional<int> v = profileInt(in.device, bic, "bic.firmware_version")) {
                byBoard[bic] = *v;
                ++versions[*v];
            }
        // From 0 upwards the limit is the version each board must run. A negative one lets the
        // boards decide: with versions 5, 5, 5 and 4 the expected version becomes 5 and the board
        // with 4 is named. If no board gave a version, both maps are empty and the last loop does
        // nothing.
        int expected = in.limits.bicFirmware;
        bool fixed = expected >= 0;
        if (!fixed && !versions.empty()) {
            // The version most boards run; a tie has no majority, and every board is named.
            const auto most =
                std::max_element(versions.begin(), versions.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
            // max_element returns the first of several equal counts, so the versions that share
            // the top count are counted to see a tie. Two boards on 4 and two on 5 are a tie; two
            // on 4, one on 5 and one on 6 are not, and 4 is expected although only half the boards
            // run it.
            const bool tie = std::count_if(versions.begin(), versions.end(),
                                           [&most](const auto &v) { return v.second == most->second; }) > 1;
            expected = tie ? -1 : most->first;
            if (tie) {
                for (const auto &[bic, v] : byBoard)
                    fail("firmware", bic, u"BIC %1 runs firmware %2, and no version is the boards' majority",
                         u"BIC %1 的固件为 %2，各采集板没有占多数的版本", bic, v);
                return;
            }
        }
        for (const auto &[bic, v] : byBoard)
            if (v != expected)
                fail("firmware", bic,
                     fixed ? u"BIC %1 runs firmware %2, not %3"
                           : u"BIC %1 runs firmware %2, the other boards %3",
                     fixed ? u"BIC %1 的固件为 %2，不是 %3" : u"BIC %1 的固件为 %2，其他采集板为 %3", bic, v,
                     expected);
    }

    // Goes through the installed boards, and for each through the sweeps in order. Range failures
    // can come from any sweep, while the table figures, the comparison with the settings and the
    // pack's spread come from the last sweep the board answered. The stuck check waits until the
    // readings of all boards are collected, since it compares neighbours.
    void boards() {
        const ReportInput &in = r.input;
        const ReportLimits &l = in.limits;
        const int sweeps = static_cast<int>(in.sweeps.size());
        // The pack at rest through the sweeps: every reading of the current within the limit.
        const bool atRest =
            !in.currents.empty() && std::all_of(in.currents.begin(), in.currents.end(),
                                                [&l](double a) { return std::abs(a) <= l.restCurrentA; });
        struct Extreme {
            int mv = 0, bic = 0, cell = 0;
        };
        std::optional<Extreme> low, high;
        // Every sensor's readings over the sweeps, for the stuck check.
        std::map<std::pair<int, int>, std::vector<int>> readings;
        // Sensors already reported for an impossible or out-of-range value. stuck() leaves them
        // out, both as suspects and as witnesses for their neighbours.
        std::set<std::pair<int, int>> impossible;

        for (int bic = 1; bic <= in.device.bics; ++bic) {
            ReportBoard board;
            board.bic = bic;
            if (const QString *fw = profileValue(in.device, bic, "bic.firmware_version"))
                board.firmware = *fw;
            // Points into r.input, which the checks leave unchanged. It stays null for a board
            // that answered in no sweep.
            const SweepBoard *last = nullptr;
            std::set<int> cellsOut, sensorsOut;
            for (const Sweep &s : in.sweeps) {
                const auto it = s.find(bic);
                if (it == s.end())
                    continue;
                ++board.answeredSweeps;
                last = &it->second;
                const SweepBoard &b = it->second;
                for (int i = 0; i < 16; ++i) {
                    if (!cellCounted(b, i))
                        continue;
                    const int mv = b.millivolts[static_cast<std::size_t>(i)];
                    // Readings equal to a limit pass. The index is inserted only after the range
                    // test has failed, so with limits of 2500 and 3650 mV, readings of 3700, 3600
                    // and 3710 give one failure, naming 3700.
                    if ((mv < l.cellMinMv || mv > l.cellMaxMv) && cellsOut.insert(i).second)
                        fail("cells", bic, u"BIC %1 cell %2 reads %3 mV, outside %4 to %5 mV",
                             u"BIC %1 单体 %2 为 %3 mV，超出 %4 至 %5 mV", bic, i + 1, mv, l.cellMinMv,
                             l.cellMaxMv);
                }
                for (int i = 0; i < 8; ++i) {
                    if (!sensorCounted(b, i))
                        continue;
                    const int t = b.temperatures[static_cast<std::size_t>(i)];
                    readings[{bic, i}].push_back(t);
                    if (sensorsOut.contains(i))
                        continue;
                    // Tested ahead of the limits: a window within -127 to 126 would refuse these
                    // two readings as well, but with a message that does not name the likely
                    // cause.
                    if (t == kSensorOpen || t == kSensorShorted) {
                        sensorsOut.insert(i);
                        impossible.insert({bic, i});
                        fail("sensors", bic,
                             t == kSensorOpen
                                 ? u"BIC %1 sensor %2 reads %3 °C, the end of the frame's range: "
                                   u"open or missing"
                                 : u"BIC %1 sensor %2 reads %3 °C, the end of the frame's range: "
                                   u"shorted",
                             t == kSensorOpen
                                 ? u"BIC %1 温度传感器 %2 为 %3 °C，已到帧数值范围的端点：开路或缺失"
                                 : u"BIC %1 温度传感器 %2 为 %3 °C，已到帧数值范围的端点：短路",
                             bic, i + 1, t);
                    } else if (t < l.temperatureMinC || t > l.temperatureMaxC) {
                        sensorsOut.insert(i);
                        impossible.insert({bic, i});
                        fail("sensors", bic, u"BIC %1 sensor %2 reads %3 °C, outside %4 to %5 °C",
                             u"BIC %1 温度传感器 %2 为 %3 °C，超出 %4 至 %5 °C", bic, i + 1, t,
                             l.temperatureMinC, l.temperatureMaxC);
                    }
                }
            }
            if (sweeps == 0) {
                // Not swept: the board's identity alone.
            } else if (board.answeredSweeps == 0) {
                fail("boards", bic, u"BIC %1 does not answer its cell request",
                     u"BIC %1 对单体信息请求无回应", bic);
            } else if (board.answeredSweeps < sweeps) {
                fail("boards", bic, u"BIC %1 answered %2 of %3 cell requests",
                     u"BIC %1 只回应了 %3 次单体信息请求中的 %2 次", bic, board.answeredSweeps, sweeps);
            }
            // A board that never answered has no frame to take figures from, so its counts and
            // ranges stay as ReportBoard starts them.
            if (last) {
                board.cellCount = last->cellCount;
                board.sensorCount = last->sensorCount;
                boardAgainstSettings(bic, *last);
                bool first = true;
                for (int i = 0; i < 16; ++i) {
                    if (!cellCounted(*last, i))
                        continue;
                    const int mv = last->millivolts[static_cast<std::size_t>(i)];
                    // The first counted cell sets both ends, the others widen them. Cells outside
                    // the limits belong to this board range, although the spread below leaves them
                    // out.
                    board.lowestMv = first ? mv : std::min(board.lowestMv, mv);
                    board.highestMv = first ? mv : std::max(board.highestMv, mv);
                    first = false;
                    // A cell already out of its window is its own failure, not the spread's.
                    if (cellsOut.contains(i))
                        continue;
                    // Strict comparisons keep the earlier cell when two read the same, so the
                    // message names the lowest BIC and cell number among equals.
                    if (!low || mv < low->mv)
                        low = Extreme{mv, bic, i + 1};
                    if (!high || mv > high->mv)
                        high = Extreme{mv, bic, i + 1};
                }
                // Set again, or the first sensor would be compared with the initial values of
                // lowestC and highestC rather than replace them. The end values -128 and 127 are
                // included in this range.
                first = true;
                for (int i = 0; i < 8; ++i) {
                    if (!sensorCounted(*last, i))
                        continue;
                    const int t = last->temperatures[static_cast<std::size_t>(i)];
                    board.lowestC = first ? t : std::min(board.lowestC, t);
                    board.highestC = first ? t : std::max(board.highestC, t);
                    first = false;
                }
            }
            r.boards.push_back(board);
        }
        // The spread stays unset without current readings, because atRest is then false, and also
        // when a current exceeds the limit in either direction. Lowest 3290 mV and highest 3345 mV
        // give 55 mV, which fails a limit of 50; exactly 50 would pass.
        if (atRest && low && high) {
            r.spreadMv = high->mv - low->mv;
            if (*r.spreadMv > l.spreadMv)
                fail("spread", 0,
                     u"the cell voltage spread at rest is %1 mV (BIC %2 cell %3 at %4 mV to BIC %5 cell %6 "
                     u"at %7 "
                     u"mV), above %8 mV",
                     u"静置时单体电压差为 %1 mV（BIC %2 单体 %3 为 %4 mV 至 BIC %5 单体 %6 为 %7 mV），超过 "
                     u"%8 mV",
                     *r.spreadMv, low->bic, low->cell, low->mv, high->bic, high->cell, high->mv, l.spreadMv);
        }
        stuck(readings, impossible);
    }

    // What the cell frames announce against what the board's settings say.
    void boardAgainstSettings(int bic, const SweepBoard &b) {
        const Profile &d = r.input.device;
        // Each row joins a setting's key to the value seen in the frames and the two messages for
        // it. The value is optional since a board may not have reported a mask; such a row is
        // passed over, as is one whose setting is no whole number.
        const struct {
            const char *key;
            std::optional<int> frames;
            const char16_t *english, *chinese;
        } pairs[] = {
            {"bic.cell_count", b.cellCount, u"BIC %1 reports %2 cells in its cell frames, but %3 is %4",
             u"BIC %1 的单体信息帧报告 %2 个单体，但 %3 为 %4"},
            {"bic.temperature_sensor_count", b.sensorCount,
             u"BIC %1 reports %2 sensors in its cell frames, but %3 is %4",
             u"BIC %1 的单体信息帧报告 %2 个温度传感器，但 %3 为 %4"},
            {"bic.voltage_channel_mask", b.voltageMask,
             u"BIC %1 reports %2 as its voltage mask in its cell frames, but %3 is %4",
             u"BIC %1 的单体信息帧报告电压通道屏蔽为 %2，但 %3 为 %4"},
            {"bic.temperature_channel_mask", b.temperatureMask,
             u"BIC %1 reports %2 as its temperature mask in its cell frames, but %3 is %4",
             u"BIC %1 的单体信息帧报告温感通道屏蔽为 %2，但 %3 为 %4"},
        };
        for (const auto &p : pairs) {
            const std::optional<int> setting = profileInt(d, bic, p.key);
            if (!setting || !p.frames || *setting == *p.frames)
                continue;
            fail("boards", bic, p.english, p.chinese, bic, *p.frames, QString::fromLatin1(p.key), *setting);
        }
    }

    // A sensor unchanged through every sweep while the pack's other sensors
    // read at about the same times (their median) moved by the limit or more.
    void stuck(const std::map<std::pair<int, int>, std::vector<int>> &readings,
               const std::set<std::pair<int, int>> &impossible) {
        const int sweeps = static_cast<int>(r.input.sweeps.size());
        if (sweeps < 2)
            return;
        // The difference between the highest and lowest reading of each sensor: 21, 24 and 23 °C
        // give 3. A sensor missing from a sweep is left out, as its move might cover a shorter
        // time than the others'.
        std::map<std::pair<int, int>, int> moves;
        for (const auto &[sensor, values] : readings)
            if (static_cast<int>(values.size()) == sweeps && !impossible.contains(sensor)) {
                const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
                moves[sensor] = *hi - *lo;
            }
        for (const auto &[sensor, move] : moves) {
            if (move != 0)
                continue;
            // Boards are read one after the other through a sweep: only the
            // sensors read about when this one was (its board's and the
            // neighbours') show what the pack's temperature did meanwhile.
            std::vector<int> others;
            for (const auto &[other, m] : moves)
                if (other != sensor && std::abs(other.first - sensor.first) <= 1)
                    others.push_back(m);
            if (others.empty())
                continue;
            // Only the middle element has to be in its sorted place, so no full sort is needed.
            // For an even count this is the upper of the two middle values: moves of 0, 2, 3 and 5
            // give 3. Others that stand still count too, so in a pack of steady temperature the
            // median is 0 and stays below the limit, which readLimits holds at 1 or more.
            std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(others.size() / 2),
                             others.end());
            const int median = others[others.size() / 2];
            // A move of 0 means that all the sensor's readings are equal, so the first one can
            // stand for them in the message.
            if (median >= r.input.limits.stuckMoveC)
                fail("sensors", sensor.first,
                     u"BIC %1 sensor %2 stays at %3 °C over %4 sweeps while the pack's other sensors move by "
                     u"%5 °C",
                     u"BIC %1 温度传感器 %2 在 %4 次巡检中一直为 %3 °C，而电池组其他传感器变化了 %5 °C",
                     sensor.first, sensor.second + 1, readings.at(sensor).front(), sweeps, median);
        }
    }

    void alarms() {
        const ReportInput &in = r.input;
        // Both sets are needed: if either is missing, this one failure stands for the whole check
        // and the bits of the other are not listed.
        if (!in.faults || !in.warnings) {
            fail("alarms", 0, u"the alarms did not answer (running information)", u"报警无回应（运行信息）");
            return;
        }
        // One index serves the captions and both bit arrays, so caption i must describe bit i, and
        // the captions may not outnumber the eight bits.
        for (std::size_t i = 0; i < core::kAlarmBitCaptions.size(); ++i) {
            const core::AlarmBitCaption &c = core::kAlarmBitCaptions[i];
            // The tuples hold pointers to the arrays. A bit set in both sets gives two failures,
            // the fault before the warning.
            for (const auto &[bits, english, chinese] :
                 {std::tuple{&*in.faults, u"active fault", u"故障"},
                  std::tuple{&*in.warnings, u"active warning", u"警告"}})
                if ((*bits)[i])
                    r.failures.push_back({QStringLiteral("alarms"), 0,
                                          QStringLiteral("%1 %2: %3")
                                              .arg(QString::fromUtf16(english), QString::fromUtf16(c.name),
                                                   QString::fromUtf16(c.english)),
                                          QStringLiteral("%1 %2：%3")
                                              .arg(QString::fromUtf16(chinese), QString::fromUtf16(c.name),
                                                   QString::fromUtf16(c.chinese))});
        }
    }

    void resistance() {
        const ReportInput &in = r.input;
        if (!in.resistanceRun)
            return;
        for (const core::CellResistance &c : in.resistance)
            if (c.outlier)
                fail("resistance", c.bic, u"BIC %1 cell %2 has %3 mOhm, %4 times the pack's median %5 mOhm",
                     u"BIC %1 单体 %2 内阻 %3 mΩ，为电池组中位数 %5 mΩ 的 %4 倍", c.bic, c.cell,
                     c.resistanceMohm, QString::number(c.factor, 'f', 2), in.medianMohm);
        // Cells without an estimate cannot show up as outliers, so a shortfall is a failure of its
        // own: 90 estimates for 96 expected cells fail even if none of the 90 stands out.
        if (in.resistance.size() < in.resistanceExpected)
            fail("resistance", 0, u"the resistance survey estimated %1 of %2 cells",
                 u"内阻测量只估算了 %2 个单体中的 %1 个", in.resistance.size(), in.resistanceExpected);
    }
};

QString limitsPath(const char *name) {
    return QString::fromLatin1(name);
}

} // namespace

// Collects as many errors as it can in one go; only bytes that are not a JSON object end it early.
// A member that is absent or refused keeps the value ReportLimits starts with, so the caller must
// look at errors before using the limits: they are what the document asked for only if that list
// is empty.
LimitsLoad readLimits(const QByteArray &bytes) {
    LimitsLoad load;
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError) {
        load.errors << QStringLiteral("(file): not JSON at offset %1: %2").arg(e.offset).arg(e.errorString());
        return load;
    }
    if (!doc.isObject()) {
        load.errors << QStringLiteral("(file): not a JSON object");
        return load;
    }
    // Looks at the raw bytes, because a QJsonObject holds one value per name and the repeat is no
    // longer visible there.
    for (const QString &path : repeatedJsonMembers(bytes))
        load.errors << path + QStringLiteral(": given twice");
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")) != QLatin1String(kLimitsFormat))
        load.errors << QStringLiteral("format: expected \"%1\"").arg(QLatin1String(kLimitsFormat));
    const QJsonValue version = o.value(QStringLiteral("version"));
    // JSON has one kind of number, so wholeness is tested by comparing with floor: 1 passes, 1.5
    // does not. A missing version is not a double and fails here too. A version too new gets its
    // own message, and the members are still read.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || version.toDouble() < 1)
        load.errors << QStringLiteral("version: expected a whole number from 1");
    else if (version.toDouble() > ReportLimits::kFormatVersion)
        load.errors << QStringLiteral("version: %1 is newer than this program reads (%2)")
                           .arg(version.toDouble())
                           .arg(ReportLimits::kFormatVersion);
    ReportLimits &l = load.limits;
    // Walks through what the document contains, not through the table, so that a misspelt name is
    // reported instead of being ignored.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString name = it.key();
        if (name == QLatin1String("format") || name == QLatin1String("version"))
            continue;
        if (name == QLatin1String("bmc_firmware")) {
            if (!it->isString())
                load.errors << QStringLiteral("bmc_firmware: expected a text");
            else
                l.bmcFirmware = it->toString();
            continue;
        }
        const LimitField *f =
            std::find_if(std::begin(kLimitFields), std::end(kLimitFields),
                         [&name](const LimitField &x) { return name == QLatin1String(x.name); });
        if (f == std::end(kLimitFields)) {
            load.errors << QStringLiteral("%1: unknown member").arg(printableText(name));
            continue;
        }
        const double v = it->toDouble();
        const bool whole = f->whole != nullptr;
        if (!it->isDouble() || !std::isfinite(v) || v < f->low || v > f->high ||
            (whole && v != std::floor(v))) {
            load.errors << QStringLiteral("%1: expected %2 from %3 to %4")
                               .arg(limitsPath(f->name),
                                    whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
                               .arg(number(f->low), number(f->high));
            continue;
        }
        if (whole)
            l.*(f->whole) = static_cast<int>(v);
        else
            l.*(f->real) = v;
    }
    // Compares the values now in force, so a lone cell_min_mv above the starting cell_max_mv is
    // caught as well. Equal ends are accepted.
    if (l.cellMinMv > l.cellMaxMv)
        load.errors << QStringLiteral("cell_max_mv: below cell_min_mv");
    if (l.temperatureMinC > l.temperatureMaxC)
        load.errors << QStringLiteral("temperature_max_c: below temperature_min_c");
    return load;
}

LimitsLoad loadLimits(const QString &path) {
    LimitsLoad load;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxLimitsBytes) {
        load.errors << QStringLiteral("(file): %1 is not a regular file of at most %2 bytes")
                           .arg(path)
                           .arg(kMaxLimitsBytes);
        return load;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        load.errors << QStringLiteral("(file): cannot read %1: %2").arg(path, f.errorString());
        return load;
    }
    // The read is bounded on its own, so a file that grows after the size check yields 65537 bytes
    // at most.
    return readLimits(f.read(kMaxLimitsBytes + 1));
}

// Writes each limit, whether it came from a file or is a starting value, under the names
// readLimits accepts. The report thus records what the device was judged by.
QJsonObject limitsJson(const ReportLimits &l) {
    QJsonObject o{{QStringLiteral("format"), QLatin1String(kLimitsFormat)},
                  {QStringLiteral("version"), ReportLimits::kFormatVersion},
                  {QStringLiteral("bmc_firmware"), l.bmcFirmware}};
    for (const LimitField &f : kLimitFields)
        o.insert(QLatin1String(f.name), f.whole ? QJsonValue(l.*(f.whole)) : QJsonValue(l.*(f.real)));
    return o;
}

ReportResult buildReport(ReportInput input) {
    ReportResult r;
    r.input = std::move(input);
    // The input is already in r at this point, since the checks read it from there. The order of
    // the calls below is the order in which the failures appear in the outputs. An incomplete read
    // of the device is a failure, yet the other checks still run on what was obtained.
    Checker c{r};
    if (!r.input.deviceComplete)
        c.fail("link", 0, u"the device's parameters were not all read", u"设备参数未全部读取");
    c.parameters();
    c.consistency();
    c.firmware();
    c.boards();
    c.alarms();
    c.resistance();
    return r;
}

QJsonObject reportJson(const ReportResult &r) {
    const ReportInput &in = r.input;
    QJsonArray failures;
    for (const ReportFailure &f : r.failures)
        failures.append(QJsonObject{{QStringLiteral("check"), f.check},
                                    {QStringLiteral("bic"), f.bic},
                                    {QStringLiteral("reason"), f.reason},
                                    {QStringLiteral("reason_zh"), f.reasonChinese}});
    QJsonArray rows;
    // Equal rows are counted and left out of the list, so it holds the remaining rows alone.
    int equal = 0;
    for (const DiffRow &row : r.rows) {
        if (row.status == DiffStatus::Equal) {
            ++equal;
            continue;
        }
        rows.append(QJsonObject{{QStringLiteral("key"), QString::fromStdString(row.key)},
                                {QStringLiteral("bic"), row.bic},
                                {QStringLiteral("status"), QLatin1String(diffStatusName(row.status))},
                                {QStringLiteral("device"), row.device},
                                {QStringLiteral("golden"), row.file}});
    }
    QJsonArray breaks;
    for (const core::RuleBreak &b : r.breaks)
        breaks.append(QJsonObject{{QStringLiteral("rule"), QLatin1String(b.rule->id)},
                                  {QStringLiteral("bic"), b.bic},
                                  {QStringLiteral("warning"), QString::fromUtf16(b.rule->english)}});
    QJsonArray boards;
    for (const ReportBoard &b : r.boards)
        boards.append(QJsonObject{{QStringLiteral("bic"), b.bic},
                                  {QStringLiteral("firmware"), b.firmware},
                                  {QStringLiteral("answered_sweeps"), b.answeredSweeps},
                                  {QStringLiteral("cells"), b.cellCount},
                                  {QStringLiteral("sensors"), b.sensorCount},
                                  {QStringLiteral("lowest_mv"), b.lowestMv},
                                  {QStringLiteral("highest_mv"), b.highestMv},
                                  {QStringLiteral("lowest_c"), b.lowestC},
                                  {QStringLiteral("highest_c"), b.highestC}});
    // Tells unknown from none: a missing set becomes null, a set with no bit on becomes an empty
    // array.
    const auto bits = [](const std::optional<std::array<bool, 8>> &on) {
        if (!on)
            return QJsonValue();
        QJsonArray a;
        for (std::size_t i = 0; i < on->size(); ++i)
            if ((*on)[i])
                a.append(QString::fromUtf16(core::kAlarmBitCaptions[i].name));
        return QJsonValue(a);
    };
    QJsonArray currents;
    for (double a : in.currents)
        currents.append(a);
    QJsonObject o{{QStringLiteral("verdict"), r.verdict()},
                  {QStringLiteral("failures"), failures},
                  {QStringLiteral("tool"), in.tool},
                  {QStringLiteral("time"), in.time},
                  {QStringLiteral("bmc_number"), in.device.bmc},
                  {QStringLiteral("bmc_firmware"), in.device.firmware},
                  {QStringLiteral("bics"), in.device.bics},
                  {QStringLiteral("golden"), in.goldenPath},
                  {QStringLiteral("limits"), limitsJson(in.limits)},
                  {QStringLiteral("parameters_equal"), equal},
                  {QStringLiteral("parameters"), rows},
                  {QStringLiteral("consistency"), breaks},
                  {QStringLiteral("sweeps"), static_cast<int>(in.sweeps.size())},
                  {QStringLiteral("boards"), boards},
                  {QStringLiteral("currents_a"), currents},
                  {QStringLiteral("spread_mv"), r.spreadMv ? QJsonValue(*r.spreadMv) : QJsonValue()},
                  {QStringLiteral("faults"), bits(in.faults)},
                  {QStringLiteral("warnings"), bits(in.warnings)}};
    // The resistance member exists only after a survey, so a reader has to allow for its absence;
    // spread_mv by contrast is present as null when unmeasured.
    if (in.resistanceRun) {
        QJsonArray cells;
        for (const core::CellResistance &c : in.resistance)
            cells.append(QJsonObject{{QStringLiteral("bic"), c.bic},
                                     {QStringLiteral("cell"), c.cell},
                                     {QStringLiteral("resistance_mohm"), c.resistanceMohm},
                                     {QStringLiteral("outlier"), c.outlier},
                                     {QStringLiteral("factor"), c.factor}});
        o.insert(QStringLiteral("resistance"), QJsonObject{{QStringLiteral("median_mohm"), in.medianMohm},
                                                           {QStringLiteral("cells"), cells}});
    }
    return o;
}

namespace {

// A table from rows of texts, escaped.
QString table(const QStringList &head, const std::vector<QStringList> &rows) {
    // Escapes each text itself, so callers pass plain text; escaping it beforehand would show the
    // entities on the page.
    QString t = QStringLiteral("<table><tr>");
    for (const QString &h : head)
        t += QStringLiteral("<th>%1</th>").arg(h.toHtmlEscaped());
    t += QStringLiteral("</tr>\n");
    for (const QStringList &row : rows) {
        t += QStringLiteral("<tr>");
        for (const QString &c : row)
            t += QStringLiteral("<td>%1</td>").arg(c.toHtmlEscaped());
        t += QStringLiteral("</tr>\n");
    }
    return t + QStringLiteral("</table>\n");
}

// Only the title is escaped, as body is finished HTML from table or paragraph. Plain text passed
// as body would go into the page as markup.
QString section(const QString &title, const QString &body) {
    return QStringLiteral("<h2>%1</h2>\n%2").arg(title.toHtmlEscaped(), body);
}

QString paragraph(const QString &text) {
    return QStringLiteral("<p>%1</p>\n").arg(text.toHtmlEscaped());
}

} // namespace

QByteArray reportHtml(const ReportResult &r) {
    const ReportInput &in = r.input;
    const bool pass = r.passed();
    QString h =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<title>Commissioning report %1</title>\n<style>\n"
                       "body{font-family:sans-serif;margin:2em;color:#222}\n"
                       "table{border-collapse:collapse;margin-bottom:1em}\n"
                       "th,td{border:1px solid #999;padding:2px 8px;text-align:left}\n"
                       "th{background:#eee}\n.pass{color:#fff;background:#2e7d32;padding:4px 12px}\n"
                       ".fail{color:#fff;background:#c62828;padding:4px 12px}\n</style></head><body>\n")
            .arg(in.device.bmc.toHtmlEscaped());
    h += QStringLiteral("<h1>Commissioning report, BMC %1</h1>\n").arg(in.device.bmc.toHtmlEscaped());
    h += QStringLiteral("<p><span class=\"%1\">%2</span></p>\n")
             .arg(pass ? QStringLiteral("pass") : QStringLiteral("fail"), r.verdict());
    if (!r.failures.empty()) {
        h += QStringLiteral("<ol>\n");
        for (const ReportFailure &f : r.failures)
            h += QStringLiteral("<li>%1: %2</li>\n").arg(f.check.toHtmlEscaped(), f.reason.toHtmlEscaped());
        h += QStringLiteral("</ol>\n");
    }
    h += section(QStringLiteral("Identity"),
                 table({QStringLiteral("Item"), QStringLiteral("Value")},
                       {{QStringLiteral("BMC number"), in.device.bmc},
                        {QStringLiteral("BMC firmware"), in.device.firmware},
                        {QStringLiteral("Installed BICs"), QString::number(in.device.bics)},
                        {QStringLiteral("Golden profile"), in.goldenPath},
                        {QStringLiteral("Time (UTC)"), in.time},
                        {QStringLiteral("Program"), in.tool}}));
    std::vector<QStringList> limitRows;
    // Goes through limitsJson, so a limit added to the table of fields appears here without
    // further change. An empty text can only be bmc_firmware, shown as "(any)" because firmware()
    // then skips its comparison.
    const QJsonObject lj = limitsJson(in.limits);
    for (auto it = lj.begin(); it != lj.end(); ++it)
        if (it.key() != QLatin1String("format") && it.key() != QLatin1String("version"))
            limitRows.push_back(
                {it.key(), it->isString()
                               ? (it->toString().isEmpty() ? QStringLiteral("(any)") : it->toString())
                               : number(it->toDouble())});
    h += section(QStringLiteral("Limits"),
                 table({QStringLiteral("Limit"), QStringLiteral("Value")}, limitRows));

    std::vector<QStringList> rows;
    int equal = 0;
    for (const DiffRow &row : r.rows) {
        if (row.status == DiffStatus::Equal) {
            ++equal;
            continue;
        }
        rows.push_back(
            {rowName(row.key, row.bic), QLatin1String(diffStatusName(row.status)), row.device, row.file});
    }
    h += section(QStringLiteral("Parameters"),
                 paragraph(QStringLiteral("%1 rows equal to the golden profile.").arg(equal)) +
                     (rows.empty() ? QString()
                                   : table({QStringLiteral("Row"), QStringLiteral("Status"),
                                            QStringLiteral("Device"), QStringLiteral("Golden profile")},
                                           rows)));
    // The one vector serves table after table and must be emptied before each; table() has already
    // turned the former rows into text.
    rows.clear();
    for (const core::RuleBreak &b : r.breaks)
        rows.push_back({QLatin1String(b.rule->id), b.bic ? QString::number(b.bic) : QString(),
                        QString::fromUtf16(b.rule->english)});
    h += section(
        QStringLiteral("Consistency rules"),
        rows.empty()
            ? paragraph(QStringLiteral("Every rule holds."))
            : table({QStringLiteral("Rule"), QStringLiteral("BIC"), QStringLiteral("Warning")}, rows));
    rows.clear();
    // A board that never answered has blank ranges instead of figures that no reading stands
    // behind, and "0/3" after three sweeps.
    for (const ReportBoard &b : r.boards)
        rows.push_back(
            {QString::number(b.bic), b.firmware,
             QStringLiteral("%1/%2").arg(b.answeredSweeps).arg(in.sweeps.size()),
             QString::number(b.cellCount), QString::number(b.sensorCount),
             b.answeredSweeps ? QStringLiteral("%1 – %2").arg(b.lowestMv).arg(b.highestMv) : QString(),
             b.answeredSweeps ? QStringLiteral("%1 – %2").arg(b.lowestC).arg(b.highestC) : QString()});
    QStringList currents;
    for (double a : in.currents)
        currents << QStringLiteral("%1 A").arg(a, 0, 'f', 1);
    h += section(QStringLiteral("Boards"),
                 paragraph(QStringLiteral("Pack current: %1. Cell voltage spread at rest: %2.")
                               .arg(currents.isEmpty() ? QStringLiteral("unknown")
                                                       : currents.join(QStringLiteral(", ")),
                                    r.spreadMv ? QStringLiteral("%1 mV").arg(*r.spreadMv)
                                               : QStringLiteral("not measured (not at rest)"))) +
                     table({QStringLiteral("BIC"), QStringLiteral("Firmware"), QStringLiteral("Answered"),
                            QStringLiteral("Cells"), QStringLiteral("Sensors"), QStringLiteral("mV"),
                            QStringLiteral("°C")},
                           rows));
    rows.clear();
    for (std::size_t i = 0; i < core::kAlarmBitCaptions.size(); ++i) {
        // A set that was not received is "unknown" and not "off".
        const auto state = [i](const std::optional<std::array<bool, 8>> &on) {
            return !on ? QStringLiteral("unknown") : (*on)[i] ? QStringLiteral("ON") : QStringLiteral("off");
        };
        rows.push_back({QString::fromUtf16(core::kAlarmBitCaptions[i].name),
                        QString::fromUtf16(core::kAlarmBitCaptions[i].english), state(in.faults),
                        state(in.warnings)});
    }
    h += section(QStringLiteral("Alarms"), table({QStringLiteral("Bit"), QStringLiteral("What"),
                                                  QStringLiteral("Fault"), QStringLiteral("Warning")},
                                                 rows));
    if (in.resistanceRun) {
        rows.clear();
        for (const core::CellResistance &c : in.resistance)
            rows.push_back({QString::number(c.bic), QString::number(c.cell),
                            QString::number(c.resistanceMohm, 'f', 3),
                            c.outlier ? QStringLiteral("high ×%1").arg(c.factor, 0, 'f', 2) : QString()});
        h += section(QStringLiteral("Resistance survey"),
                     paragraph(QStringLiteral("Median %1 mOhm.").arg(in.medianMohm, 0, 'f', 3)) +
                         table({QStringLiteral("BIC"), QStringLiteral("Cell"), QStringLiteral("mOhm"),
                                QStringLiteral("Flag")},
                               rows));
    }
    h += QStringLiteral("</body></html>\n");
    return h.toUtf8();
}

bool saveReportFile(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and puts it in place of path on commit, so a failed
    // open or write leaves an existing report as it was. A short write counts as a failure. error
    // is written without a test and must point to a string.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

Event reportEvent(const ReportResult &r, const QString &file) {
    Event e;
    e.bmc = r.input.device.bmc;
    e.kind = QString::fromLatin1(event_kind::kReport);
    const bool pass = r.passed();
    e.what = pass ? QStringLiteral("Commissioning report: PASS")
                  : QStringLiteral("Commissioning report: FAIL (%1)").arg(r.failures.size());
    e.whatChinese = pass ? QStringLiteral("调试报告：通过")
                         : QStringLiteral("调试报告：不通过（%1）").arg(r.failures.size());
    e.value = r.verdict();
    QJsonArray reasons;
    for (const ReportFailure &f : r.failures)
        reasons.append(f.reason);
    // Compact JSON on a single line, with the report's file name and the English reasons; the
    // Chinese ones are not carried over.
    e.detail = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("failures"), reasons}})
            .toJson(QJsonDocument::Compact));
    return e;
}

} // namespace session
