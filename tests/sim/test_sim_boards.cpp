// bms-sim run as a real process: the BIC boards: fitting, their dialogues, settings that reach the cell
// frames, calibration.
#include "sim/sim_support.h"

using namespace simtest;

// Each row starts a simulator of its own on a free port and speaks to it over TCP, so what one row
// writes cannot reach the next. Within a row the order of requests matters, since boards keep
// their settings and their place in the mask alternation between reads.
class TestSimBoards : public QObject {
    Q_OBJECT
private slots:
    void boardFitting_data();
    void boardFitting();
    void bicDialogues_data();
    void bicDialogues();
    void boardSettingsReachCells_data();
    void boardSettingsReachCells();
    void boardCalibrationMovesReadings();
};

void TestSimBoards::boardFitting_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("bic");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<quint32>("vmask");
    QTest::addColumn<quint32>("tmask");

    // Without --board a board has 16 cells and 8 sensors, and masks nothing.
    QTest::newRow("defaults") << QStringList{} << 1 << 16 << 8 << 0u << 0u;
    QTest::newRow("12 cells, 6 sensors, masked")
        << QStringList{"--board", "1:cells=12,sensors=6,vmask=0x0003,tmask=0x01"} << 1 << 12 << 6 << 0x0003u
        << 0x01u;
    // 7FFF is the widest voltage mask because bit 15 of the mask word marks its kind. Board 3
    // exists only through --bics 3.
    QTest::newRow("last board, widest masks, bare hex")
        << QStringList{"--bics", "3", "--board", "3:vmask=7FFF,tmask=7f"} << 3 << 16 << 8 << 0x7FFFu << 0x7Fu;
    // A board with nothing fitted still answers with all its frames, filled with zeros.
    QTest::newRow("nothing fitted") << QStringList{"--board", "2:cells=0,sensors=0"} << 2 << 0 << 0 << 0u
                                    << 0u;
    QTest::newRow("masks only") << QStringList{"--board", "2:tmask=0x40"} << 2 << 16 << 8 << 0u << 0x40u;
}

void TestSimBoards::boardFitting() {
    QFETCH(QStringList, args);
    QFETCH(int, bic);
    QFETCH(int, cells);
    QFETCH(int, sensors);
    QFETCH(quint32, vmask);
    QFETCH(quint32, tmask);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The other board is read alongside to show that it keeps the defaults.
    const int neighbour = bic == 1 ? 2 : 1;
    // Builds the read of one board by putting its number in the identifier's last byte: board 3
    // gives 09A01003.
    auto cellRead = [](int n) {
        return readLine("09A010" + QByteArray::number(n, 16).rightJustified(2, '0'));
    };

    // Two reads of each board, taken in turn as a tool stepping through
    // boards would: each board alternates its own two masks.
    QSet<quint32> masks, neighbourMasks;
    // If the boards shared one alternation, reading them in turn would give each the same mask
    // twice, and its set below would hold one value instead of two.
    for (int round = 0; round < 2; ++round) {
        QList<Frame> f;
        QVERIFY(askFrames(peer, cellRead(bic) + cellRead(neighbour), &f));
        // Each board answers with seven frames: a summary, four of voltages and two of
        // temperatures. The board under test has f[0] to f[6] and the neighbour f[7] to f[13].
        QCOMPARE(f.size(), 14);
        const Frame summary = f[0];
        // In the summary's first word, the first byte is the cell count, the second the sensor
        // count, and the low 16 bits tell which cells bleed.
        QCOMPARE(hex(summary.d1.left(2)), static_cast<quint32>(cells));
        QCOMPARE(hex(summary.d1.mid(2, 2)), static_cast<quint32>(sensors));
        const quint32 balance = hex(summary.d1.mid(4));
        // With 12 cells the allowed bits are 0FFF and with 16 they are FFFF. With 0 cells none is
        // allowed, so a single bit fails.
        QCOMPARE(balance & ~((1u << cells) - 1), 0u); // only fitted cells bleed
        QCOMPARE(balance & vmask, 0u);                // and only watched ones
        // Which mask comes first is left open, so both rounds are gathered in a set.
        masks.insert(hex(summary.d2.mid(4)));

        for (int i = 0; i < 16; ++i) {
            // Cell index 6 sits in f[2]; as 6 % 4 is 2, it is in the second word, at its first
            // four digits.
            const Frame &g = f[1 + i / 4];
            const quint32 mv = hex((i % 4 < 2 ? g.d1 : g.d2).mid(i % 2 * 4, 4));
            // Masked cells still carry their voltage; unfitted ones read 0.
            if (i < cells)
                QVERIFY2(mv >= 3200 && mv <= 3400, g.d1 + "," + g.d2);
            else
                QCOMPARE(mv, 0u);
        }
        for (int i = 0; i < 8; ++i) {
            // Sensors are also laid out four to a frame, but only the first byte of each 16-bit
            // half is the temperature. Index 5 is in f[6], first word, digits 4 and 5.
            const Frame &g = f[5 + i / 4];
            // The byte is signed, so temperatures below zero do not show up as large positive
            // ones.
            const int t = hexSigned8((i % 4 < 2 ? g.d1 : g.d2).mid(i % 2 * 4, 2));
            if (i < sensors)
                QVERIFY2(t >= 15 && t <= 45, g.d1 + "," + g.d2);
            else
                QCOMPARE(t, 0);
        }

        const Frame other = f[7];
        // 1008 is hex for 16 cells and 8 sensors.
        QCOMPARE(other.d1.left(4), QByteArray("1008"));
        neighbourMasks.insert(hex(other.d2.mid(4)));
    }
    // The voltage word always has bit 15 set: a mask of 0003 arrives as 8003, and an empty one as
    // 8000. The temperature word has it clear, so even two empty masks give two distinct members.
    QCOMPARE(masks, (QSet<quint32>{0x8000 | vmask, tmask}));
    QCOMPARE(neighbourMasks, (QSet<quint32>{0x8000, 0}));
}

// Steps of "request>reply": the request's data words in full, and the start
// of what comes back ("id,d1,d2", answers joined by ";"); nothing after ">"
// means no answer at all.
void TestSimBoards::bicDialogues_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("steps");

    // The first data byte of the write is the count. With 5 installed board 5 answers; after it
    // drops to 1, board 2 falls silent. An answer of AA means accepted.
    QTest::newRow("installed count sets the count read and the boards answering")
        << QStringList{}
        << QByteArrayList{
               "09A00102,05FFFFFF,FFFFFFFF>09A10103,AAFFFFFF,FFFFFFFF",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,05FFFFFF,FFFFFFFF",
               "09A01005,FFFFFFFF,FFFFFFFF>09A11105,1008",
               "09A00102,01FFFFFF,FFFFFFFF>09A10103,AAFFFFFF",
               "09A01002,FFFFFFFF,FFFFFFFF>",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,01FFFFFF",
           };
    // FE is 254 and 00 is 0; both are refused with 55 and leave the count at 2. FD, 253, is
    // accepted and board 253 answers at once. A write whose unused bytes are not FF gets no
    // answer.
    QTest::newRow("installed count within 1 to 253")
        << QStringList{}
        << QByteArrayList{
               "09A00102,FEFFFFFF,FFFFFFFF>09A10103,55FFFFFF,FFFFFFFF",
               "09A00102,00FFFFFF,FFFFFFFF>09A10103,55FFFFFF",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,02FFFFFF",
               "09A00102,FDFFFFFF,FFFFFFFF>09A10103,AAFFFFFF",
               "09A010FD,FFFFFFFF,FFFFFFFF>09A111FD,1008",
               "09A00102,FD000000,FFFFFFFF>",
           };
    // The type is read, written and read again, so the last reply proves that the write was kept.
    QTest::newRow("thermistor type") << QStringList{}
                                     << QByteArrayList{
                                            "09A00104,FFFFFFFF,FFFFFFFF>09A10105,01FFFFFF,FFFFFFFF",
                                            "09A00106,00FFFFFF,FFFFFFFF>09A10107,AAFFFFFF,FFFFFFFF",
                                            "09A00104,FFFFFFFF,FFFFFFFF>09A10105,00FFFFFF",
                                        };
    // Writes that would otherwise succeed come back as 55, while reads still answer and show the
    // old values.
    QTest::newRow("--nak keeps the count and the type")
        << QStringList{"--nak"}
        << QByteArrayList{
               "09A00102,05FFFFFF,FFFFFFFF>09A10103,55FFFFFF", "09A00100,FFFFFFFF,FFFFFFFF>09A10101,02FFFFFF",
               "09A00106,07FFFFFF,FFFFFFFF>09A10107,55FFFFFF", "09A00104,FFFFFFFF,FFFFFFFF>09A10105,01FFFFFF",
               "09A02200,12FFFFFF,FFFFFFFF>09A12300,55FFFFFF", "09A02E01,0009D8FF,FFFFFFFF>09A12F01,55FFFFFF",
           };
    // Targets are addresses: the first board answers to its new one only.
    QTest::newRow("address moves the first board")
        << QStringList{}
        << QByteArrayList{
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,01FFFFFF,FFFFFFFF",
               "09A02200,12FFFFFF,FFFFFFFF>09A12300,AAFFFFFF,FFFFFFFF",
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,12FFFFFF",
               "09A02412,000101FF,FFFFFFFF>09A12512,000101AA,10FFFFFF",
               "09A02401,000101FF,FFFFFFFF>",
               "09A02C12,FFFFFFFF,FFFFFFFF>09A12D12,09C4FFFF",
               "09A01001,FFFFFFFF,FFFFFFFF>09A11101,1008",
               "09A02200,02FFFFFF,FFFFFFFF>09A12300,55FFFFFF",
               "09A02200,00FFFFFF,FFFFFFFF>09A12300,55FFFFFF",
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,12FFFFFF",
           };
    // 4660 is 1234 in hex. Target 00 gets one answer, 78, which is not board 2's own value. Data
    // words that do not match the expected form and the absent board 3 get none.
    QTest::newRow("firmware per board") << QStringList{"--board", "2:firmware=4660"}
                                        << QByteArrayList{
                                               "09A02400,000000FF,FFFFFFFF>09A12500,000000AA,00000078",
                                               "09A02402,000000FF,FFFFFFFF>09A12502,000000AA,00001234",
                                               "09A02402,010000FF,00000001>",
                                               "09A02403,000000FF,FFFFFFFF>",
                                               "09A02402,000000FF,00000000>",
                                           };
    // 2495 mV is 09BF and the default 2500 mV is 09C4. Writing 09D8, 2520 mV, to board 2 leaves
    // board 1 at 09BF. A reference of 0 is refused with 55, while a request not ending in FF is
    // ignored.
    QTest::newRow("reference per board") << QStringList{"--board", "1:ref=2495"}
                                         << QByteArrayList{
                                                "09A02C00,FFFFFFFF,FFFFFFFF>09A12D00,09BFFFFF,FFFFFFFF",
                                                "09A02C02,FFFFFFFF,FFFFFFFF>09A12D02,09C4FFFF,FFFFFFFF",
                                                "09A02E02,0009D8FF,FFFFFFFF>09A12F02,AAFFFFFF,FFFFFFFF",
                                                "09A02C02,FFFFFFFF,FFFFFFFF>09A12D02,09D8FFFF",
                                                "09A02C01,FFFFFFFF,FFFFFFFF>09A12D01,09BFFFFF",
                                                "09A02E02,000000FF,FFFFFFFF>09A12F02,55FFFFFF",
                                                "09A02E02,0009D800,FFFFFFFF>",
                                                "09A02C03,FFFFFFFF,FFFFFFFF>",
                                            };
    // 010CE40F means cell calibration, 3300 mV, cell index 15. Board 2 has 12 cells, so 0B, index
    // 11, is its last valid one. Target 00 refuses 0C although board 1 has that cell. A voltage of
    // 0 is refused too, and a leading 02 gets no answer.
    QTest::newRow("cell calibration") << QStringList{"--board", "2:cells=12"}
                                      << QByteArrayList{
                                             "09A02E01,010CE40F,FFFFFFFF>09A12F01,AAFFFFFF,FFFFFFFF",
                                             "09A02E02,010CE40F,FFFFFFFF>09A12F02,55FFFFFF",
                                             "09A02E02,010CE40B,FFFFFFFF>09A12F02,AAFFFFFF",
                                             "09A02E00,010CE40B,FFFFFFFF>09A12F00,AAFFFFFF",
                                             "09A02E00,010CE40C,FFFFFFFF>09A12F00,55FFFFFF",
                                             "09A02E01,01000000,FFFFFFFF>09A12F01,55FFFFFF",
                                             "09A02E01,020CE40F,FFFFFFFF>",
                                         };
}

void TestSimBoards::bicDialogues() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, steps);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // All steps of a row run over one connection and one simulator, so later steps see what
    // earlier ones wrote.
    runSteps(peer, steps);
}

// A board's counts and masks, from two summary frames: the mask word
// alternates between the voltage mask (bit 15 set) and the temperature mask.
static bool readFitting(Peer &peer, int bic, QList<quint32> *fitting) {
    // Returns false if the answers are not complete, and then leaves `fitting` untouched.
    const QByteArray read = readLine("09A010" + QByteArray::number(bic, 16).rightJustified(2, '0'));
    QList<Frame> f;
    // Both reads go out together, and seven frames each put the two summaries at f[0] and f[7].
    if (!askFrames(peer, read + read, &f) || f.size() != 14)
        return false;
    // A mask read from a frame has at most 15 bits, so this start value cannot be mistaken for one
    // if both summaries should carry the same kind.
    quint32 vmask = 0xFFFFFFFF, tmask = 0xFFFFFFFF;
    for (const Frame &summary : {f[0], f[7]}) {
        // Bit 15 picks the target and is then cut off: 8202 stores 0202 as the voltage mask, and
        // 007F stores 7F as the temperature mask.
        const quint32 word = hex(summary.d2.mid(4));
        (word & 0x8000 ? vmask : tmask) = word & 0x7FFF;
    }
    *fitting = {hex(f[0].d1.left(2)), hex(f[0].d1.mid(2, 2)), vmask, tmask};
    return true;
}

void TestSimBoards::boardSettingsReachCells_data() {
    // Each row is one write, its acknowledgement, a read and its reply, then the boards whose cell
    // frames must differ afterwards.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("write"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ack");   // "id,d1"
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("reply"); // "id,d1,d2" after the write
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QList<quint32>>("fitting"); // of the changed boards: cells, sensors, vmask, tmask

    // Fills the column in rows where nothing changes. There `changed` is empty, so the test
    // compares with the earlier state and does not look at this value.
    const QList<quint32> full{16, 8, 0, 0};
    // The first byte of the first word is 01 for a write and 00 for a read, the next two name the
    // setting, and the value leads the second word: 0C is 12 cells.
    QTest::newRow("cell count of board 2")
        << QStringList{} << QByteArray("09A02402,010101FF,0CFFFFFF") << QByteArray("09A12502,010101AA")
        << QByteArray("09A02402,000101FF,FFFFFFFF") << QByteArray("09A12502,000101AA,0CFFFFFF")
        << QList<int>{2} << QList<quint32>{12, 8, 0, 0};
    // Target 00 reaches both boards but brings a single acknowledgement. Reading board 2 shows
    // that the write went beyond the first board.
    QTest::newRow("sensor count 0 to every board")
        << QStringList{} << QByteArray("09A02400,010102FF,00FFFFFF") << QByteArray("09A12500,010102AA")
        << QByteArray("09A02402,000102FF,FFFFFFFF") << QByteArray("09A12502,000102AA,00FFFFFF")
        << QList<int>{1, 2} << QList<quint32>{16, 0, 0, 0};
    // 0202 has bits 1 and 9 set, which are channels 2 and 10 counted from 1.
    QTest::newRow("voltage mask, channels 2 and 10")
        << QStringList{} << QByteArray("09A02401,010200FF,0202FFFF") << QByteArray("09A12501,010200AA")
        << QByteArray("09A02401,000200FF,FFFFFFFF") << QByteArray("09A12501,000200AA,0202FFFF")
        << QList<int>{1} << QList<quint32>{16, 8, 0x0202, 0};
    // Starting from a board with its own cell count and voltage mask shows that writing one
    // setting leaves the others alone.
    QTest::newRow("temperature mask, channels 1 to 7, over a fitted board")
        << QStringList{"--board", "2:cells=10,vmask=0x0100"} << QByteArray("09A02402,010100FF,7FFFFFFF")
        << QByteArray("09A12502,010100AA") << QByteArray("09A02402,000100FF,FFFFFFFF")
        << QByteArray("09A12502,000100AA,7FFFFFFF") << QList<int>{2} << QList<quint32>{10, 8, 0x0100, 0x7F};
    // 11 is hex for 17. The refusal ends in 55 instead of AA, and the read still gives 10, which
    // is 16.
    QTest::newRow("17 cells") << QStringList{} << QByteArray("09A02401,010101FF,11FFFFFF")
                              << QByteArray("09A12501,01010155") << QByteArray("09A02401,000101FF,FFFFFFFF")
                              << QByteArray("09A12501,000101AA,10FFFFFF") << QList<int>{} << full;
    // Channel 16 would need bit 15, the bit that tells the two masks apart in the summary, so the
    // write is refused.
    QTest::newRow("voltage mask on channel 16")
        << QStringList{} << QByteArray("09A02401,010200FF,8000FFFF") << QByteArray("09A12501,01020055")
        << QByteArray("09A02401,000200FF,FFFFFFFF") << QByteArray("09A12501,000200AA,0000FFFF")
        << QList<int>{} << full;
    QTest::newRow("under --nak") << QStringList{"--nak"} << QByteArray("09A02401,010100FF,01FFFFFF")
                                 << QByteArray("09A12501,01010055")
                                 << QByteArray("09A02401,000100FF,FFFFFFFF")
                                 << QByteArray("09A12501,000100AA,00FFFFFF") << QList<int>{} << full;
}

// What a board is told through the BMC is what it then reads back and what
// its cell frames carry; the other boards keep theirs.
void TestSimBoards::boardSettingsReachCells() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, ack);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, changed);
    QFETCH(QList<quint32>, fitting);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The state before the write is kept for both boards, since a board not listed in `changed`
    // has to match it afterwards.
    QList<QList<quint32>> before(2);
    for (int bic = 1; bic <= 2; ++bic)
        QVERIFY(readFitting(peer, bic, &before[bic - 1]));

    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine(write), &f));
    QCOMPARE(f.size(), 1);
    // The `ack` column leaves out the second word, which is all F in an acknowledgement.
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, ack + ",FFFFFFFF");
    QVERIFY(askFrames(peer, requestLine(read), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);

    for (int bic = 1; bic <= 2; ++bic) {
        QList<quint32> now;
        QVERIFY(readFitting(peer, bic, &now));
        // The whole fitting is compared, so a write that also disturbed another count or mask of
        // the same board fails too.
        QCOMPARE(now, changed.contains(bic) ? fitting : before[bic - 1]);
    }
}

// A saved reference scales every reading of its board; a calibrated cell
// reads the voltage given, and the BMC's extremes follow it.
void TestSimBoards::boardCalibrationMovesReadings() {
    // With a single board, the BMC's lowest cell can only come from the board calibrated here.
    Sim sim({"--port", "0", "--bics", "1"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // Reads the 16 voltages of board 1 in cell order and reports whether all seven frames came.
    auto cells = [&](QList<int> *mv) {
        QList<Frame> f;
        if (!askFrames(peer, readLine("09A01001"), &f) || f.size() != 7)
            return false;
        // `now` is filled twice. Without the clear, the second read would be appended and now[2]
        // would still show the value from before the cell calibration.
        mv->clear();
        for (int k = 1; k <= 4; ++k)
            for (const QByteArray &half : {f[k].d1.left(4), f[k].d1.mid(4), f[k].d2.left(4), f[k].d2.mid(4)})
                mv->append(static_cast<int>(hex(half)));
        return true;
    };
    QList<int> was, now;
    QVERIFY(cells(&was));

    QList<Frame> f;
    // 0A28 is 2600, against the default reference of 2500, so a cell at 3300 mV has to read about
    // 3432 afterwards.
    QVERIFY(askFrames(peer, requestLine("09A02E01,000A28FF,FFFFFFFF"), &f)); // 2600 mV
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].d1, QByteArray("AAFFFFFF"));
    QVERIFY(cells(&now));
    for (int i = 0; i < 16; ++i)
        QVERIFY2(std::abs(now[i] - was[i] * 2600.0 / 2500) < 10, QByteArray::number(now[i]).constData());

    // Cell 3 (counted from 0: 02) at 3000 mV, well below the others.
    QVERIFY(askFrames(peer, requestLine("09A02E01,010BB802,FFFFFFFF"), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].d1, QByteArray("AAFFFFFF"));
    // Six answers come back. The fourth starts its second word with the lowest cell voltage, and
    // the last one tells where that cell is.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine("09A00042"), &f));
    QCOMPARE(f.size(), 6);
    QVERIFY2(std::abs(static_cast<int>(hex(f[3].d2.left(4))) - 3000) < 10, f[3].d2.constData());
    // Board 1, cell 3. The position counts cells from 1, whereas the calibration request counted
    // from 0 and sent 02.
    QCOMPARE(f[5].d1.mid(4), QByteArray("0103"));
    QVERIFY(cells(&now));
    QVERIFY2(std::abs(now[2] - 3000) < 10, QByteArray::number(now[2]).constData());
    // The next cell keeps only the reference's scaling, which lifts even 3200 mV to 3328, so it
    // shows that the calibration touched one cell.
    QVERIFY2(now[3] > 3300, QByteArray::number(now[3]).constData());
}

// The guiless main creates only a QCoreApplication, which gives the event loop for sockets and
// processes without needing a display.
QTEST_GUILESS_MAIN(TestSimBoards)
#include "test_sim_boards.moc"
