// The simulator's pack with physics: its options, its clock and profile, the
// voltage under load, charge counting, the relay at the end voltages and the
// balancers; then the same through the running bms-sim's cell frames.
#include "pack_model.h"

#include "support/sim_process.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <cmath>

using sim::Balancer;
using sim::PackLimits;
using sim::PackModel;
using sim::PackOptions;

namespace {

// Stands for "every cell is watched": PackModel calls it with a cell index counted from 0.
const auto kAll = [](int) { return true; };

// Builds the options of an enabled pack for the tests. The profile text has to be valid, because
// the parsed result is dereferenced unchecked and `why` is dropped.
PackOptions options(const QByteArray &profile = {}, double timeScale = 1) {
    PackOptions o;
    o.enabled = true;
    QByteArray why;
    // The parser refuses empty text, so with no profile `current` keeps its default instead of
    // being parsed.
    if (!profile.isEmpty())
        o.current = *sim::parseCurrentProfile(profile, &why);
    o.timeScale = timeScale;
    return o;
}

// Cell voltages of one board as the running simulator's frames give them.
QList<int> boardMillivolts(quint16 port, int bic) {
    // Opens its own connection for each call, sends one cell read and collects the answers. It
    // returns the 16 voltages in millivolts, or an empty list if connecting or waiting fails.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return {};
    // The board number fills the last byte of the identifier as two hex digits: board 1 gives
    // 09A01001 and board 253 gives 09A010FD.
    const QByteArray id = "09A010" + QByteArray::number(bic, 16).rightJustified(2, '0').toUpper();
    s.write("T,05F5E100,6," + id + ",FFFFFFFF,FFFFFFFF,\r\n");
    QByteArray got;
    // Slots start at -1 because 0 is a real reading here: a cell overridden with v=0 reports it.
    QList<int> cells(16, -1);
    int frames = 0;
    // qWaitFor runs the event loop between tries, which is what lets the socket receive; the
    // lambda only takes what has arrived so far.
    const bool complete = QTest::qWaitFor(
        [&] {
            got += s.readAll();
            qsizetype end;
            // Only lines closed by a carriage return are taken; a half-received one stays in `got`
            // for the next try. If a line feed follows the return, it ends up in field 0 of the
            // next line, which is not read.
            while ((end = got.indexOf('\r')) >= 0) {
                const QList<QByteArray> f = got.left(end).split(',');
                got.remove(0, end + 1);
                // The size check has to come first, since fields 3 to 5 are read below. Other
                // lines of the stream are skipped.
                if (f.size() < 6 || !f[3].startsWith("09A11"))
                    continue;
                // The sixth digit of the identifier numbers the frame within the board's answer.
                // Frames 2 to 5 hold the voltages, four cells each.
                const int frame = f[3].at(5) - '0';
                if (frame >= 2 && frame <= 5) {
                    const quint32 d1 = f[4].toUInt(nullptr, 16), d2 = f[5].toUInt(nullptr, 16);
                    // Frame 2 fills slots 0 to 3 and frame 5 fills slots 12 to 15.
                    const int at = 4 * (frame - 2);
                    // Each 32-bit word carries two cells, the earlier one in the high half:
                    // 0CE40CE5 is 3300 mV and then 3301 mV.
                    cells[at] = int(d1 >> 16), cells[at + 1] = int(d1 & 0xFFFF);
                    cells[at + 2] = int(d2 >> 16), cells[at + 3] = int(d2 & 0xFFFF);
                    ++frames;
                }
            }
            // This counts frames, not distinct ones, so it relies on a single read bringing each
            // voltage frame once.
            return frames == 4;
        },
        5000);
    return complete ? cells : QList<int>{};
}

} // namespace

// Most tests build a PackModel, move its clock with advanceTo and look at the cells, so they need
// no process and no real waiting. framesCarryTheModel and optionsNeedTheModel start the real
// simulator instead. A slot ending in _data fills the table that Qt Test feeds, row by row, to the
// slot of the same name without the suffix.
class TestPackModel : public QObject {
    Q_OBJECT
private slots:
    void currentProfileText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("steps") << QByteArray("0@0,100@10,0@20") << true;
        QTest::newRow("one value") << QByteArray("-100@0") << true;
        QTest::newRow("fractions") << QByteArray("2.5@0,-7.25@0.5") << true;
        QTest::newRow("first not at 0") << QByteArray("5@1,0@2") << false;
        // Two points at the same time, here 10 s, are refused too: times have to rise strictly.
        QTest::newRow("times not ascending") << QByteArray("0@0,5@10,0@10") << false;
        QTest::newRow("no time") << QByteArray("5") << false;
        QTest::newRow("negative time") << QByteArray("0@0,1@-1") << false;
        QTest::newRow("not a number") << QByteArray("x@0") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    // `why` is checked against the same flag as the result, so a refusal must give a reason and an
    // accepted text must leave it empty.
    void currentProfileText() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QByteArray why;
        QCOMPARE(sim::parseCurrentProfile(text, &why).has_value(), ok);
        QCOMPARE(why.isEmpty(), ok);
    }

    void cellText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("resistance") << QByteArray("2:5:r=2.5") << true;
        // A voltage of 0 is a valid override, while a capacity of 0 is refused further down.
        QTest::newRow("all keys") << QByteArray("1:16:r=1,c=90,leak=5,soc=50,balancer=stuck-on,v=0") << true;
        QTest::newRow("dead balancer") << QByteArray("253:1:balancer=dead") << true;
        // Boards and cells count from 1 in the text, although PackModel's own indexes start at 0.
        QTest::newRow("board 0") << QByteArray("0:1:r=1") << false;
        QTest::newRow("cell 17") << QByteArray("1:17:r=1") << false;
        QTest::newRow("capacity 0") << QByteArray("1:1:c=0") << false;
        QTest::newRow("soc over 100") << QByteArray("1:1:soc=101") << false;
        QTest::newRow("fractional mV") << QByteArray("1:1:v=3.5") << false;
        QTest::newRow("unknown key") << QByteArray("1:1:x=1") << false;
        QTest::newRow("unknown balancer") << QByteArray("1:1:balancer=slow") << false;
        QTest::newRow("no keys") << QByteArray("1:1") << false;
    }
    void cellText() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QByteArray why;
        QCOMPARE(sim::parseCellOverride(text, &why).has_value(), ok);
        QCOMPARE(why.isEmpty(), ok);
    }

    // Each value holds from its time to the next point's, the profile runs `repeat` times and then
    // its last value holds.
    void profileRunsAndRepeats_data() {
        // `at` is in simulated seconds. One run of the profile lasts 20 s, up to its last point,
        // so two runs end at 40 s. Second 25 is second 5 of the second run, hence 0 A, and second
        // 35 is its second 15, hence 100 A.
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("amps");
        QTest::newRow("first step") << 5.0 << 0.0;
        QTest::newRow("second step") << 15.0 << 100.0;
        QTest::newRow("second run") << 25.0 << 0.0;
        QTest::newRow("second run's step") << 35.0 << 100.0;
        QTest::newRow("after the runs, the last value") << 45.0 << 0.0;
    }
    void profileRunsAndRepeats() {
        QFETCH(double, at);
        QFETCH(double, amps);
        PackOptions o = options("0@0,100@10,0@20", 10);
        o.repeat = 2;
        PackModel pack(o, 1);
        // advanceTo takes unscaled seconds and the model multiplies them by the time scale of 10,
        // so 35 simulated seconds are asked for as 3.5. The charge end of 60000 mV is out of
        // reach, so the relay cannot cut the current under test.
        pack.advanceTo(at / 10, PackLimits{.chargeEnd = 60000}, kAll);
        QCOMPARE(pack.current(), amps);
    }

    // Under load a cell reads its open-circuit voltage plus current times its own resistance.
    void voltageFollowsResistance() {
        PackOptions o = options("100@0");
        o.cells.push_back({.bic = 1, .cell = 5, .resistanceMohm = 2.5});
        PackModel pack(o, 1);
        pack.advanceTo(0.1, PackLimits{.chargeEnd = 60000}, kAll);
        // Index 4 is cell 5. Both cells took the same charge from the same start, so their
        // open-circuit voltages cancel and only the resistance difference remains.
        QCOMPARE(pack.millivolts(4) - pack.millivolts(0), 150); // 100 A × (2.5 − 1.0) mΩ
        // socPct is a percentage, while openCircuitVolts takes a fraction from 0 to 1.
        const double ocv = sim::openCircuitVolts(sim::Chemistry::Lfp, pack.socPct(0) / 100);
        // The 0.1 V is 100 A across the default 1.0 mΩ. The sum is rounded as a whole, since
        // rounding the parts could be 1 mV off.
        QCOMPARE(pack.millivolts(0), int(std::lround((ocv + 0.1) * 1000)));
    }

    // Charge is counted against each cell's capacity on the simulated clock.
    void chargeIsCounted() {
        PackOptions o = options("-100@0", 60); // one simulated minute per real second
        o.socPct = 90;
        o.cells.push_back({.bic = 1, .cell = 2, .capacityAh = 50});
        PackModel pack(o, 1);
        // The same 25 Ah leaves both cells: of 100 Ah that is 25 %, from 90 down to 65, and of 50
        // Ah it is 50 %, down to 40. A discharge end of 0 keeps the relay closed throughout.
        pack.advanceTo(15, PackLimits{.dischargeEnd = 0}, kAll); // 15 minutes at 100 A: 25 Ah
        QVERIFY2(std::abs(pack.socPct(0) - 65) < 0.05, qPrintable(QString::number(pack.socPct(0))));
        QVERIFY2(std::abs(pack.socPct(1) - 40) < 0.05, qPrintable(QString::number(pack.socPct(1))));
    }

    // The first watched cell at its end voltage opens the relay: the current goes to 0 and stays
    // there until the profile asks for the other direction. An unwatched cell opens nothing.
    void relayOpensAtTheEndVoltage() {
        // At 600 simulated seconds per second, the first step of 0.1 covers one minute, in which
        // 100 A takes about 1.67 Ah from each cell.
        PackOptions o = options("-100@0", 600);
        o.socPct = 20;
        o.cells.push_back({.bic = 1, .cell = 3, .capacityAh = 30});
        o.cells.push_back({.bic = 1, .cell = 4, .capacityAh = 5}); // unwatched: masked
        // The index counts from 0, so 3 is cell 4, the 5 Ah one.
        const auto watched = [](int i) { return i != 3; };
        PackModel pack(o, 1);
        const PackLimits limits{.dischargeEnd = 2800};
        pack.advanceTo(0.1, limits, watched);
        QVERIFY(!pack.relayOpen());
        QCOMPARE(pack.current(), -100.0);
        // At 20 % the masked cell held 1 Ah, less than the 1.67 Ah drawn, while cell 3 still had
        // over 4 of its 6 Ah.
        QVERIFY(pack.socPct(3) < 1); // the masked cell ran flat without opening anything
        // Cell 3's 6 Ah last 216 simulated seconds at 100 A, so the end voltage is met well before
        // this step ends at 600.
        pack.advanceTo(1, limits, watched);
        QVERIFY(pack.relayOpen());
        QCOMPARE(pack.current(), 0.0);
        // Losing the same 6 Ah takes a 100 Ah cell only from 20 to about 14 %.
        QVERIFY(pack.socPct(2) < 5 && pack.socPct(0) > 5); // the small cell stopped the pack
        const double soc = pack.socPct(0);
        pack.advanceTo(2, limits, watched);
        // The exact comparison is deliberate: with the relay open no charge may move, however
        // little.
        QCOMPARE(pack.socPct(0), soc);
    }

    // A working balancer bleeds while its cell is the balance difference above the lowest and above
    // the start voltage; a stuck one always, a dead one never.
    void balancers_data() {
        QTest::addColumn<int>("balancer");
        QTest::addColumn<double>("soc");
        QTest::addColumn<bool>("on");
        QTest::newRow("ok, high cell") << int(Balancer::Ok) << 99.0 << true;
        QTest::newRow("ok, level cell") << int(Balancer::Ok) << 60.0 << false;
        QTest::newRow("stuck on, level cell") << int(Balancer::StuckOn) << 60.0 << true;
        QTest::newRow("dead, high cell") << int(Balancer::Dead) << 99.0 << false;
    }
    void balancers() {
        QFETCH(int, balancer);
        QFETCH(double, soc);
        QFETCH(bool, on);
        PackOptions o = options();
        // The table carries the balancer as an int, so it is cast back here.
        o.cells.push_back({.bic = 1, .cell = 7, .socPct = soc, .balancer = static_cast<Balancer>(balancer)});
        PackModel pack(o, 1);
        pack.advanceTo(0.1, PackLimits{.balanceDifference = 30, .balanceStart = 3300}, kAll);
        QCOMPARE(pack.balancing(6), on);
        // Index 5 is the neighbour without an override; it must stay off in all rows, also beside
        // a bleeding cell.
        QVERIFY(!pack.balancing(5));
        const double before = pack.socPct(6);
        pack.advanceTo(10, PackLimits{.balanceDifference = 30, .balanceStart = 3300}, kAll);
        // The flag alone could be wrong, so the charge has to agree: it falls between the two
        // times exactly when the balancer is on.
        QCOMPARE(pack.socPct(6) < before, on);
    }

    // The spread draws each cell within ±spread of the pack's values, the same for the same seed.
    void spreadIsSeeded() {
        PackOptions o = options();
        o.spreadPct = 10;
        o.seed = 7;
        PackModel a(o, 2), b(o, 2);
        // Guards against a spread that draws one value for the whole pack, which would pass the
        // range checks.
        bool differ = false;
        // Two boards of 16 cells. With 10 % spread the default 100 Ah may lie from 90 to 110, and
        // 1 mΩ from 0.9 to 1.1.
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(a.capacityAh(i), b.capacityAh(i));
            QVERIFY(a.capacityAh(i) >= 90 && a.capacityAh(i) <= 110);
            QVERIFY(a.resistanceMohm(i) >= 0.9 && a.resistanceMohm(i) <= 1.1);
            differ = differ || a.capacityAh(i) != a.capacityAh(0);
        }
        QVERIFY(differ);
        o.seed = 8;
        QVERIFY(PackModel(o, 2).capacityAh(0) != a.capacityAh(0));
    }

    // The running simulator reports the model in its cell frames.
    void framesCarryTheModel() {
        // Port 0 lets the system pick a free one, which port() then reports. The charge end
        // voltage is raised to 4000 mV so that cells lifted by the 100 A charge stay below it and
        // the current keeps flowing.
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--pack-model"),
                              QStringLiteral("--current"), QStringLiteral("100@0"), QStringLiteral("--cell"),
                              QStringLiteral("1:5:r=2.5"), QStringLiteral("--cell"),
                              QStringLiteral("1:9:v=0"), QStringLiteral("--set"),
                              QStringLiteral("cell.charge_end_voltage=4000")});
        const quint16 port = sim.port();
        QVERIFY2(port, qPrintable(sim.errors()));
        const QList<int> mv = boardMillivolts(port, 1);
        // An empty list from a failed read stops the test here, before the indexes below are used.
        QCOMPARE(mv.size(), 16);
        QVERIFY2(mv[0] > 3000, qPrintable(QString::number(mv[0])));
        // The same 100 A × 1.5 mΩ as in voltageFollowsResistance, now read back from the frames.
        QCOMPARE(mv[4] - mv[0], 150);
        QCOMPARE(mv[8], 0);
        QCOMPARE(mv[15], mv[0]);
    }

    // Each row pairs arguments that must be refused with the text expected on standard error.
    void optionsNeedTheModel_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("capacity alone") << QStringList{QStringLiteral("--capacity"), QStringLiteral("90")}
                                        << QStringLiteral("--capacity needs --pack-model");
        QTest::newRow("bad chemistry") << QStringList{QStringLiteral("--pack-model"),
                                                      QStringLiteral("--chemistry"), QStringLiteral("lead")}
                                       << QStringLiteral("--chemistry must be lfp or nmc");
        QTest::newRow("bad profile") << QStringList{QStringLiteral("--pack-model"),
                                                    QStringLiteral("--current"), QStringLiteral("5@3")}
                                     << QStringLiteral("--current: the first point is at 0 s");
        QTest::newRow("bad cell") << QStringList{QStringLiteral("--pack-model"), QStringLiteral("--cell"),
                                                 QStringLiteral("1:0:r=1")}
                                  << QStringLiteral("--cell 1:0:r=1: the cell must be 1 to 16");
    }
    void optionsNeedTheModel() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        test::ChildProcess p;
        // The path of the simulator comes from the environment variable BMS_SIM, so it must be set
        // for this test.
        p.start(qEnvironmentVariable("BMS_SIM"),
                QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
        // A refused option has to end the process; a simulator that starts serving instead fails
        // here after 10 s.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(error), qPrintable(err));
    }
};

// QTEST_MAIN supplies the application object that sockets and qWaitFor need. The moc output is
// included after it because the class is declared in this source file.
QTEST_MAIN(TestPackModel)
#include "test_pack_model.moc"
