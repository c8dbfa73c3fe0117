// The report's checks over plain data (what no simulator option seeds yet:
// sensors at the ends of the frame's range, a stuck sensor), and the limits file.
#include "session/report.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// A pack of `bics` boards at rest, 4 cells and 4 sensors each, every board
// read in every sweep, sensor temperatures moving by `move` per sweep.
session::ReportInput pack(int bics, int sweeps, int move) {
    session::ReportInput in;
    in.deviceComplete = true;
    in.device.bmc = QStringLiteral("100000000");
    in.device.bics = bics;
    for (int bic = 1; bic <= bics; ++bic) {
        session::ProfileBoard b;
        b.bic = bic;
        b.parameters["bic.firmware_version"] = {QStringLiteral("120"), {}, {}};
        in.device.boards.push_back(b);
    }
    in.golden = in.device;
    in.currents = {0.0, 0.0};
    in.faults.emplace();
    in.warnings.emplace();
    for (int s = 0; s < sweeps; ++s) {
        session::Sweep sweep;
        for (int bic = 1; bic <= bics; ++bic) {
            session::SweepBoard b;
            b.cellCount = 4;
            b.sensorCount = 4;
            b.voltageMask = 0;
            b.temperatureMask = 0;
            for (int i = 0; i < 4; ++i) {
                b.millivolts[static_cast<std::size_t>(i)] = 3300;
                b.temperatures[static_cast<std::size_t>(i)] = 25 + s * move;
            }
            sweep[bic] = b;
        }
        in.sweeps.push_back(sweep);
    }
    return in;
}

QStringList failures(const session::ReportResult &r) {
    QStringList out;
    for (const session::ReportFailure &f : r.failures)
        out << f.check + QStringLiteral(": ") + f.reason;
    return out;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void sensors_data() {
        QTest::addColumn<int>("sweeps");
        QTest::addColumn<int>("move");        // of the other sensors per sweep
        QTest::addColumn<int>("reading");     // of BIC 2 sensor 3 in every sweep; 0: like the others
        QTest::addColumn<QString>("failure"); // empty: none
        QTest::newRow("clean") << 3 << 1 << 0 << QString();
        QTest::newRow("open") << 2 << 0 << -128
                              << "sensors: BIC 2 sensor 3 reads -128 °C, the end of the "
                                 "frame's range: open or missing";
        QTest::newRow("shorted") << 2 << 0 << 127
                                 << "sensors: BIC 2 sensor 3 reads 127 °C, the end of the "
                                    "frame's range: shorted";
        QTest::newRow("beyond the window") << 2 << 0 << 61
                                           << "sensors: BIC 2 sensor 3 reads 61 °C, outside -20 "
                                              "to 60 °C";
        QTest::newRow("stuck while the others move")
            << 3 << 1 << 30
            << "sensors: BIC 2 sensor 3 stays at 30 °C over 3 sweeps "
               "while the pack's other sensors move by 2 °C";
        QTest::newRow("still, the others moving too little") << 2 << 1 << 30 << QString();
        QTest::newRow("one sweep cannot show a stuck sensor") << 1 << 5 << 30 << QString();
    }
    void sensors() {
        QFETCH(int, sweeps);
        QFETCH(int, move);
        QFETCH(int, reading);
        QFETCH(QString, failure);
        session::ReportInput in = pack(3, sweeps, move);
        if (reading)
            for (session::Sweep &s : in.sweeps)
                s[2].temperatures[2] = reading;
        const QStringList got = failures(session::buildReport(in));
        QCOMPARE(got, failure.isEmpty() ? QStringList() : QStringList{failure});
    }

    // Boards far apart in a sweep are read far apart in time: a still sensor
    // is stuck only against the boards read about when it was.
    void stuckAgainstNeighbours() {
        session::ReportInput in = pack(5, 2, 0);
        for (int bic : {1, 2})
            for (int i = 0; i < 4; ++i)
                in.sweeps[1][bic].temperatures[static_cast<std::size_t>(i)] = 28;
        QCOMPARE(failures(session::buildReport(in)), QStringList());
        for (int i = 1; i < 4; ++i)
            in.sweeps[1][3].temperatures[static_cast<std::size_t>(i)] = 28;
        QCOMPARE(failures(session::buildReport(in)),
                 QStringList{
                     QStringLiteral("sensors: BIC 3 sensor 1 stays at 25 °C over 2 sweeps while the pack's "
                                    "other sensors move by 3 °C")});
    }

    // A masked or unfitted channel is no reading; the spread leaves out cells
    // already out of their window; the current decides whether it is at rest.
    void cellsAndSpread() {
        session::ReportInput in = pack(2, 1, 0);
        session::SweepBoard &b = in.sweeps[0][1];
        b.voltageMask = 0b0010; // cell 2 masked
        b.millivolts[1] = 0;
        b.millivolts[3] = 3380;              // a spread of 80 mV
        in.sweeps[0][2].millivolts[0] = 100; // out of the window, not part of the spread
        QCOMPARE(
            failures(session::buildReport(in)),
            (QStringList{QStringLiteral("cells: BIC 2 cell 1 reads 100 mV, outside 2500 to 4250 mV"),
                         QStringLiteral("spread: the cell voltage spread at rest is 80 mV (BIC 1 cell 1 at "
                                        "3300 mV to BIC 1 cell 4 at 3380 mV), above 50 mV")}));
        in.currents = {0.0, 30.0};
        const session::ReportResult moving = session::buildReport(in);
        QVERIFY(!moving.spreadMv);
        QCOMPARE(moving.failures.size(), std::size_t(1));
    }

    // Without a majority every board is named; a board answering some sweeps only is named too.
    void firmwareTieAndFlakyBoard() {
        session::ReportInput in = pack(2, 2, 0);
        in.device.boards[1].parameters["bic.firmware_version"].value = QStringLiteral("121");
        in.golden = in.device;
        in.sweeps[1].erase(2);
        QCOMPARE(
            failures(session::buildReport(in)),
            (QStringList{QStringLiteral("firmware: BIC 1 runs firmware 120, and no version is the boards' "
                                        "majority"),
                         QStringLiteral("firmware: BIC 2 runs firmware 121, and no version is the boards' "
                                        "majority"),
                         QStringLiteral("boards: BIC 2 answered 1 of 2 cell requests")}));
    }

    // Both languages carry the same values, a value's own "%2" left as it is.
    void reasonsInBothLanguages() {
        session::ReportInput in = pack(1, 1, 0);
        in.device.parameters["cell.charge_end_voltage"] = {QStringLiteral("36%2"), {}, {}};
        in.golden.parameters["cell.charge_end_voltage"] = {QStringLiteral("3650"), {}, {}};
        in.sweeps[0][1].temperatures[0] = -128;
        const session::ReportResult r = session::buildReport(in);
        QCOMPARE(r.failures.size(), std::size_t(2));
        QCOMPARE(r.failures[0].reason,
                 QStringLiteral("cell.charge_end_voltage is 36%2 on the device, 3650 in the golden profile"));
        QCOMPARE(r.failures[0].reasonChinese,
                 QStringLiteral("cell.charge_end_voltage：设备上为 36%2，标准配置文件中为 3650"));
        QCOMPARE(r.failures[1].reasonChinese,
                 QStringLiteral("BIC 1 温度传感器 1 为 -128 °C，已到帧数值范围的端点：开路或缺失"));
    }

    void limits_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("defaults") << QByteArray(R"({"format": "bms-report-limits", "version": 1})")
                                  << QStringList();
        QTest::newRow("every mistake by its path")
            << QByteArray(R"({"format": "x", "version": 1, "cell_spread_mv": "50", "sweeps": 2.5,)"
                          R"( "rest_current_a": -1, "bmc_firmware": 230, "extra": true, "sweeps": 3})")
            << QStringList{QStringLiteral("sweeps: given twice"),
                           QStringLiteral("format: expected \"bms-report-limits\""),
                           QStringLiteral("bmc_firmware: expected a text"),
                           QStringLiteral("cell_spread_mv: expected a whole number from 0 to 65535"),
                           QStringLiteral("extra: unknown member"),
                           QStringLiteral("rest_current_a: expected a number from 0 to 10000")};
        QTest::newRow("newer, and windows upside down")
            << QByteArray(
                   R"({"format": "bms-report-limits", "version": 3, "cell_min_mv": 4000, "cell_max_mv": 3000,)"
                   R"( "temperature_min_c": 10, "temperature_max_c": 0})")
            << QStringList{QStringLiteral("version: 3 is newer than this program reads (1)"),
                           QStringLiteral("cell_max_mv: below cell_min_mv"),
                           QStringLiteral("temperature_max_c: below temperature_min_c")};
        QTest::newRow("not JSON") << QByteArray("{")
                                  << QStringList{
                                         QStringLiteral("(file): not JSON at offset 1: unterminated object")};
    }
    void limits() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, errors);
        QCOMPARE(session::readLimits(json).errors, errors);
    }

    // What the report writes of its limits reads back as the same limits.
    void limitsRoundTrip() {
        session::ReportLimits l;
        l.spreadMv = 30;
        l.restCurrentA = 0.5;
        l.bmcFirmware = QStringLiteral("230");
        l.bicFirmware = 120;
        l.sweeps = 3;
        l.sweepIntervalS = 1.5;
        const session::LimitsLoad back = session::readLimits(QJsonDocument(session::limitsJson(l)).toJson());
        QVERIFY(back.ok());
        QCOMPARE(back.limits.spreadMv, 30);
        QCOMPARE(back.limits.restCurrentA, 0.5);
        QCOMPARE(back.limits.bmcFirmware, QStringLiteral("230"));
        QCOMPARE(back.limits.bicFirmware, 120);
        QCOMPARE(back.limits.sweeps, 3);
        QCOMPARE(back.limits.sweepIntervalS, 1.5);
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
