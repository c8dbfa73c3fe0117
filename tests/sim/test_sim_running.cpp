// bms-sim run as a real process: running information, records and requests the BMC answers or leaves
// unanswered.
#include "sim/sim_support.h"

using namespace simtest;

// Runs the simulator as a child process and decodes the frames it sends back over TCP, checking
// identifiers, value ranges and relations between values more often than exact words, since the
// simulated pack changes with time. Data functions supply the simulator's arguments, the request
// and the expected reply, and the test of the same name sends them over a fresh connection to a
// fresh process. Several tests also read the printed log, where received and sent lines have their
// own prefixes. Silence is a result here as well: malformed requests and the drop and silent
// options must produce no answer.
class TestSimRunning : public QObject {
    Q_OBJECT
private slots:
    void runningInformation();
    void requests_data();
    void requests();
    void records_data();
    void records();
    void clearSubtotals_data();
    void clearSubtotals();
    void unanswered_data();
    void unanswered();
};

// Polls once and takes the five frames apart. A frame has two data words of eight hex digits, so
// left and mid pick fields by digit position, two digits to a byte.
void TestSimRunning::runningInformation() {
    Sim sim({"--port", "0", "--faults", "5A", "--warnings", "81"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, "T,05F5E100,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);

    QList<Frame> f;
    for (int k = 0; k < 5; ++k) {
        const auto frame = parseFrame(answers[k]);
        QVERIFY2(frame, answers[k].constData());
        QCOMPARE(frame->bmc, QByteArray("05F5E100"));
        // The answers must arrive in order, 09A10001 for k = 0 up to 09A10005 for k = 4, because
        // the checks below address the frames by index.
        QCOMPARE(frame->id, "09A1000" + QByteArray::number(k + 1));
        QVERIFY(sim.printed("> " + answers[k]));
        f.append(*frame);
    }
    QVERIFY(sim.printed("< T,05F5E100,5,"));

    // Abilities: current and the voltage that prices it.
    QVERIFY(hexFloat(f[0].d1) >= 0 && hexFloat(f[0].d1) <= 200);
    QVERIFY(hexFloat(f[0].d2) > 600 && hexFloat(f[0].d2) < 750);
    QVERIFY(hexFloat(f[1].d1) >= 0 && hexFloat(f[1].d1) <= 200);
    QVERIFY(hexFloat(f[1].d2) > 600 && hexFloat(f[1].d2) < 700);
    // Pack current and voltage.
    QVERIFY(std::abs(hexFloat(f[2].d1)) < 200);
    QVERIFY(hexFloat(f[2].d2) > 600 && hexFloat(f[2].d2) < 700);

    // One 16-bit field holds flags and the state of charge. The top bit must be set, and the low
    // ten bits count tenths of a percent: 81F4 has 1F4 = 500 in them, which is 50.0 %.
    const quint32 relayAndSoc = hex(f[3].d1.left(4));
    QVERIFY(relayAndSoc & 0x8000);
    QVERIFY((relayAndSoc & 0x3FF) <= 1000);
    // The highest cell voltage is the second half of d1 and the lowest the first half of d2, both
    // in millivolts.
    const quint32 highCell = hex(f[3].d1.mid(4, 4)), lowCell = hex(f[3].d2.left(4));
    QVERIFY(lowCell >= 3200 && highCell <= 3400 && lowCell <= highCell);
    // Temperatures are signed bytes, so they need the signed conversion; FF would be -1 and not
    // 255.
    const int highTemp = hexSigned8(f[3].d2.mid(4, 2)), lowTemp = hexSigned8(f[3].d2.mid(6, 2));
    QVERIFY(lowTemp >= 20 && highTemp <= 35 && lowTemp <= highTemp);

    // The two option values come back side by side, 5A from the faults and 81 from the warnings.
    // Different values show that the bytes are not swapped.
    QCOMPARE(f[4].d1.left(4), QByteArray("5A81"));
    const int bmcTemp = hexSigned8(f[4].d1.mid(4, 2));
    const int highBoard = hexSigned8(f[4].d1.mid(6, 2)), lowBoard = hexSigned8(f[4].d2.left(2));
    QVERIFY(bmcTemp >= 15 && bmcTemp <= 45);
    QVERIFY(lowBoard >= 15 && highBoard <= 45 && lowBoard <= highBoard);
    // This field spans digits 2 to 5 of d2. If bit 4000 is set, the lower fourteen bits must not
    // be zero; if it is clear, nothing is demanded of them.
    const quint32 estimate = hex(f[4].d2.mid(2, 4));
    if (estimate & 0x4000)
        QVERIFY((estimate & 0x3FFF) > 0);
    // The byte is an offset count of tenths of a volt: 3C is 60, and (60 + 65) / 10 gives 12.5 V.
    // The accepted range of 12 to 13.5 V corresponds to bytes 55 to 70.
    const double supply = (hex(f[4].d2.mid(6, 2)) + 65) / 10.0;
    QVERIFY2(supply >= 12 && supply <= 13.5, QByteArray::number(supply).constData());
}

// Each row gives the identifiers expected in order and, optionally, the digits with which d1 of
// the first answer starts. An empty identifier list demands silence, and an empty d1Start skips
// the check of the data.
void TestSimRunning::requests_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("ids");
    QTest::addColumn<QByteArray>("d1Start");

    const QByteArrayList none;
    const QByteArray count = "T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
    // Builds the seven identifiers of one board, with the frame number before the board number:
    // board 02 gives 09A11102 up to 09A11702.
    auto cells = [](const QByteArray &bic) {
        QByteArrayList ids;
        for (char k = '1'; k <= '7'; ++k)
            ids.append(QByteArray("09A11") + k + bic);
        return ids;
    };
    QTest::newRow("bic count, default")
        << QStringList{} << count << QByteArrayList{"09A10101"} << QByteArray("02");
    // The count is sent as one hex byte, so 253 boards appear as FD.
    QTest::newRow("bic count 253") << QStringList{"--bics", "253"} << count << QByteArrayList{"09A10101"}
                                   << QByteArray("FD");
    QTest::newRow("poll copies BMC field")
        << QStringList{} << QByteArray("T,0000007B,5,\r\n")
        << QByteArrayList{"09A10001", "09A10002", "09A10003", "09A10004", "09A10005"} << QByteArray();
    QTest::newRow("cells of board 2")
        << QStringList{} << QByteArray("T,05F5E100,6,09A01002,FFFFFFFF,FFFFFFFF,\r\n") << cells("02")
        << QByteArray("1008");
    QTest::newRow("cells of board 253")
        << QStringList{"--bics", "253"} << QByteArray("T,05F5E100,6,09A010FD,FFFFFFFF,FFFFFFFF,\r\n")
        << cells("FD") << QByteArray("1008");
    // Without the option there are two boards, so 03 is the first number beyond them. Boards count
    // from 1, which makes 00 in the next row equally unknown.
    QTest::newRow("board above count")
        << QStringList{} << QByteArray("T,05F5E100,6,09A01003,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("board 0") << QStringList{} << QByteArray("T,05F5E100,6,09A01000,FFFFFFFF,FFFFFFFF,\r\n")
                             << none << QByteArray();
    QTest::newRow("unknown identifier")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0FFF0,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("lower-case identifier")
        << QStringList{} << QByteArray("T,05F5E100,6,09a00100,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    const QByteArray retry = "T,05F5E100,6,09A0001E,01FFFFFF,FFFFFFFF,\r\n";
    // The answer repeats the sub-code, then gives AA for accepted or 55 for refused. Here 01 is
    // accepted, hence 01AAFFFF.
    QTest::newRow("retry start") << QStringList{} << retry << QByteArrayList{"09A1001F"}
                                 << QByteArray("01AAFFFF");
    QTest::newRow("retry start, faults set")
        << QStringList{"--faults", "FF"} << retry << QByteArrayList{"09A1001F"} << QByteArray("01AAFFFF");
    QTest::newRow("enter setting mode")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("00AAFFFF");
    QTest::newRow("setting mode refused")
        << QStringList{"--refuse-setting-mode"} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("0055FFFF");
    // The refusal option concerns sub-code 00 only; sub-code 01 of the same identifier is still
    // accepted.
    QTest::newRow("retry start while the setting mode is refused")
        << QStringList{"--refuse-setting-mode"} << retry << QByteArrayList{"09A1001F"}
        << QByteArray("01AAFFFF");
    // The general refusal option leaves the setting mode alone, while the fault reset two rows
    // further on is answered with 55 under it.
    QTest::newRow("setting mode under --nak")
        << QStringList{"--nak"} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("00AAFFFF");
    QTest::newRow("charging fault reset") << QStringList{} << requestLine("09A0FA0E,00FFFFFF,FFFFFFFF")
                                          << QByteArrayList{"09A1FA0F"} << QByteArray("00AAFFFF");
    QTest::newRow("charging fault reset under --nak")
        << QStringList{"--nak"} << requestLine("09A0FA0E,00FFFFFF,FFFFFFFF") << QByteArrayList{"09A1FA0F"}
        << QByteArray("0055FFFF");
    QTest::newRow("unknown sub-code")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,02FFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    // Saves are as strict as reads: the value only where the layout has it.
    QTest::newRow("save with a used d2")
        << QStringList{} << requestLine("09A00182,050B54FF,00000000") << none << QByteArray();
    QTest::newRow("save of a sub-code the family lacks")
        << QStringList{} << requestLine("09A00182,080B54FF,FFFFFFFF") << none << QByteArray();
    // The reverse layout: a float save has its value in d2, where 42C80000 is 100.0, and d1 may
    // hold nothing but the sub-code and F digits.
    QTest::newRow("float save with digits in d1")
        << QStringList{} << requestLine("09A00132,0100FFFF,42C80000") << none << QByteArray();
    QTest::newRow("read carrying a value")
        << QStringList{} << requestLine("09A00180,050B54FF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("automatic zero carrying a value")
        << QStringList{} << requestLine("09A00122,007530FF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("pause without its code 01")
        << QStringList{} << requestLine("09A0FA24,0001FFFF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("sub-code with used digits")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,01000000,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("read with a used data word")
        << QStringList{} << QByteArray("T,05F5E100,6,09A00022,FFFFFFFF,00000000,\r\n") << none
        << QByteArray();
    QTest::newRow("clear with a used data word")
        << QStringList{} << QByteArray("T,05F5E100,6,09A00028,00000000,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("answer identifier as a request")
        << QStringList{} << readLine("09A10023") << none << QByteArray();
    QTest::newRow("keep-alive") << QStringList{} << QByteArray("T,05F5E100,1,\r\n") << none << QByteArray();
    QTest::newRow("keep-alive answer")
        << QStringList{} << QByteArray("T,05F5E100,2,1,\r\n") << none << QByteArray();
    // The S prefix belongs to relay mode, so a simulator started without that mode ignores it.
    QTest::newRow("relay prefix") << QStringList{} << QByteArray("T,05F5E100,S5,\r\n") << none
                                  << QByteArray();
    // The comma closes a field and does not merely separate two, so the last field needs one as
    // well.
    QTest::newRow("last field without comma")
        << QStringList{} << QByteArray("T,05F5E100,5\r\n") << none << QByteArray();
    QTest::newRow("lower-case t") << QStringList{} << QByteArray("t,05F5E100,5,\r\n") << none << QByteArray();
    QTest::newRow("lower-case BMC field")
        << QStringList{} << QByteArray("T,05f5e100,5,\r\n") << none << QByteArray();
    // Everything up to CR LF is one line. The two polls therefore form a single malformed request,
    // and not even the second one is answered.
    QTest::newRow("LF alone does not end a TCP line")
        << QStringList{} << QByteArray("T,05F5E100,5,\nT,05F5E100,5,\r\n") << none << QByteArray();
}

// Sends the request of the row, compares the identifiers of all answers with the expected list,
// and looks into the contents only when the row has something to say about them.
void TestSimRunning::requests() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, ids);
    QFETCH(QByteArray, d1Start);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, request, false, &answers));

    QByteArrayList got;
    for (const QByteArray &line : answers) {
        const auto frame = parseFrame(line);
        QVERIFY2(frame, line.constData());
        // Characters 2 to 9 of a request are its BMC field, behind the T and its comma. Each
        // answer must copy it, so 0000007B in the request has to come back as 0000007B.
        QCOMPARE(frame->bmc, request.mid(2, 8));
        got.append(frame->id);
    }
    QCOMPARE(got, ids);
    // Reading the first answer is valid because the comparison above has already ended the test if
    // an expected identifier was missing; rows with a d1Start name at least one.
    if (!d1Start.isEmpty())
        QVERIFY2(parseFrame(answers[0])->d1.startsWith(d1Start), answers[0].constData());

    // Only the rows that ask for the cells of a board expect seven identifiers, so the length of
    // the list selects this deeper check.
    if (ids.size() == 7) {
        // Cell frames: four cell voltages in mV in frames 2 to 5, temperatures
        // in the high byte of each half of frames 6 and 7, nothing masked.
        const Frame summary = *parseFrame(answers[0]);
        QCOMPARE(summary.d2.mid(2, 2), QByteArray("00"));
        // The top bit is left out of the comparison; the fifteen bits below it must be clear.
        QCOMPARE(hex(summary.d2.mid(4, 4)) & 0x7FFF, 0u);
        const int board = hexSigned8(summary.d2.left(2));
        QVERIFY(board >= 15 && board <= 45);
        // Four frames with four values each cover sixteen cell voltages. A value takes four hex
        // digits, so every half word is one cell.
        for (int k = 1; k <= 4; ++k) {
            const Frame f = *parseFrame(answers[k]);
            for (const QByteArray &mv : {f.d1.left(4), f.d1.mid(4), f.d2.left(4), f.d2.mid(4)})
                QVERIFY2(hex(mv) >= 3200 && hex(mv) <= 3400, answers[k].constData());
        }
        for (int k = 5; k <= 6; ++k) {
            const Frame f = *parseFrame(answers[k]);
            for (const QByteArray &word : {f.d1, f.d2}) {
                // Digits 0 and 1 hold one temperature and digits 4 and 5 the other, which gives
                // four in a frame and eight over both frames. The low byte of each half is not
                // examined.
                QVERIFY2(hexSigned8(word.left(2)) >= 15 && hexSigned8(word.left(2)) <= 40,
                         answers[k].constData());
                QVERIFY2(hexSigned8(word.mid(4, 2)) >= 15 && hexSigned8(word.mid(4, 2)) <= 40,
                         answers[k].constData());
            }
        }
    }
}

// A row names the reply identifier and the layout that decides which checks apply. Exact words are
// given only where the arguments fix the result; otherwise they stay empty and the ranges have to
// do.
void TestSimRunning::records_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("words"); // exact "d1,d2", or empty

    // The default argument lets rows without fixed words omit them, and the conversions give every
    // cell the exact type that its column was declared with.
    auto row = [](const char *name, const QStringList &args, const char *request, const char *reply,
                  Layout layout, const char *words = "") {
        QTest::newRow(name) << args << QByteArray(request) << QByteArray(reply) << layout
                            << QByteArray(words);
    };
    // A reply identifier follows from its request: 09A0 becomes 09A1 and the last number goes up
    // by one, so 09A00022 is answered by 09A10023.
    row("run time, this run", {}, "09A00022", "09A10023", Layout::Seconds);
    row("run time, cumulative", {}, "09A00024", "09A10025", Layout::Seconds);
    row("run time, subtotal 1", {}, "09A00026", "09A10027", Layout::Seconds);
    row("run time, subtotal 2", {}, "09A0002A", "09A1002B", Layout::Seconds);
    row("charged, cumulative", {}, "09A0002E", "09A1002F", Layout::Energy);
    row("charged, subtotal 1", {}, "09A00030", "09A10031", Layout::Energy);
    row("charged, subtotal 2", {}, "09A00034", "09A10035", Layout::Energy);
    row("discharged, cumulative", {}, "09A00038", "09A10039", Layout::Energy);
    row("discharged, subtotal 1", {}, "09A0003A", "09A1003B", Layout::Energy);
    row("discharged, subtotal 2", {}, "09A0003E", "09A1003F", Layout::Energy);
    // The number is given in decimal and sent in hex: 4660 is 1234. The next row uses the largest
    // 32-bit value, which a signed conversion would not hold.
    row("firmware version", {"--firmware", "4660"}, "09A00012", "09A10013", Layout::Version,
        "00001234,FFFFFFFF");
    row("firmware version, 32 bits", {"--firmware", "4294967295"}, "09A00012", "09A10013", Layout::Version,
        "FFFFFFFF,FFFFFFFF");
    row("remaining energy", {}, "09A00020", "09A10021", Layout::Remaining);
    row("positions", {}, "09A00042", "09A10043", Layout::Positions);
    // One cell and one sensor watched, on the second board: the positions
    // are fixed, counted from 1.
    row("positions, one channel watched",
        {"--board", "1:cells=0,sensors=0", "--board", "2:cells=1,sensors=1"}, "09A00042", "09A10043",
        Layout::Positions, "02010201,02010201");
    // A set mask bit takes a channel out. 7FFF leaves only bit 15, which is channel 16 or 10 in
    // hex, and 7F leaves only bit 7, which is channel 8. Highest and lowest then name the same
    // place, hence 01100110,01080108.
    row("positions, all but the last masked", {"--bics", "1", "--board", "1:vmask=0x7FFF,tmask=0x7F"},
        "09A00042", "09A10043", Layout::Positions, "01100110,01080108");
    // With a single board the highest and the lowest must both be board 01, whatever the
    // temperatures are.
    row("extreme BICs, one board", {"--bics", "1"}, "09A00044", "09A10045", Layout::Bics,
        "0101FFFF,FFFFFFFF");
    row("extreme BICs, 253 boards", {"--bics", "253"}, "09A00044", "09A10045", Layout::Bics);
}

// Asks for the running information and one record together, compares the fixed words if there are
// any, then applies the checks of the layout. Some of these compare the record with the running
// information, so both must describe the same state.
void TestSimRunning::records() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(Layout, layout);
    QFETCH(QByteArray, words);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The running information of the same moment, for cross-checks.
    QList<Frame> frames;
    // Both requests go out in one send to keep the time between their answers short. The poll
    // yields five frames and the record one, which puts the record at index 5.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine(request), &frames));
    QCOMPARE(frames.size(), 6);
    const Frame pack = frames[3], alarms = frames[4], f = frames[5];
    QCOMPARE(f.bmc, QByteArray("05F5E100"));
    QCOMPARE(f.id, reply);
    if (!words.isEmpty())
        QCOMPARE(f.d1 + "," + f.d2, words);

    // The log shows a line without its CR LF, so the last two characters are cut off before the
    // comparison.
    QVERIFY(sim.waitPrinted(readLine(request).prepend("< ").chopped(2)));
    QVERIFY(sim.printed("> T,05F5E100,7," + f.id + "," + f.d1 + "," + f.d2 + ","));

    // The board limit for the range checks comes from the row's own arguments; two is the
    // simulator's default.
    const int bics = args.contains("--bics") ? args[args.indexOf("--bics") + 1].toInt() : 2;
    switch (layout) {
    case Layout::Seconds:
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        // Ten years at most: counted in seconds, not in milliseconds.
        QVERIFY2(hex(f.d1) < 10u * 366 * 86400, f.d1.constData());
        // The process has only just started, so the time of this run must be under an hour even
        // when the cumulative times are long.
        if (request == "09A00022")
            QVERIFY2(hex(f.d1) < 3600, f.d1.constData());
        break;
    case Layout::Energy: {
        const float wattHours = hexFloat(f.d2);
        QVERIFY2(wattHours >= 0 && wattHours < 1000, f.d2.constData());
        QVERIFY2(hex(f.d1) < 1'000'000, f.d1.constData());
        break;
    }
    case Layout::Version:
        break;
    case Layout::Remaining: {
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        // Follows the state of charge: about the same rated energy behind
        // every percent.
        const double soc = (hex(pack.d1.left(4)) & 0x3FF) / 10.0;
        const double rated = static_cast<double>(hexFloat(f.d1)) / soc * 100;
        QVERIFY2(soc > 0 && rated > 20 && rated < 40, QByteArray::number(rated).constData());
        break;
    }
    case Layout::Positions: {
        // Each place is a board byte and a channel byte. The order is highest cell, lowest cell,
        // highest sensor, lowest sensor, so the first two allow channels up to 16 and the last two
        // only up to 8.
        const QList<QByteArray> places{f.d1.left(4), f.d1.mid(4), f.d2.left(4), f.d2.mid(4)};
        for (qsizetype k = 0; k < places.size(); ++k) {
            const quint32 bic = hex(places[k].left(2)), channel = hex(places[k].mid(2));
            QVERIFY2(bic >= 1 && bic <= static_cast<quint32>(bics), f.d1.constData());
            QVERIFY2(channel >= 1 && channel <= (k < 2 ? 16u : 8u), f.d2.constData());
        }
        // The extremes of the running information come from the same
        // watched channels: one channel makes the highest the lowest.
        if (places[0] == places[1])
            QCOMPARE(pack.d1.mid(4, 4), pack.d2.left(4));
        if (places[2] == places[3])
            QCOMPARE(pack.d2.mid(4, 2), pack.d2.mid(6, 2));
        break;
    }
    case Layout::Bics: {
        QCOMPARE(f.d1.mid(4), QByteArray("FFFF"));
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        const quint32 high = hex(f.d1.left(2)), low = hex(f.d1.mid(2, 2));
        QVERIFY(high >= 1 && high <= static_cast<quint32>(bics));
        QVERIFY(low >= 1 && low <= static_cast<quint32>(bics));
        // Different boards exactly when their temperatures differ.
        QCOMPARE(high == low, alarms.d1.mid(6, 2) == alarms.d2.left(2));
        break;
    }
    }
}

// Each row ties a subtotal to its clear request, the acknowledgement, the other subtotal of its
// group and the total. The clear identifier lies two above the read one, so 09A00026 is cleared by
// 09A00028 and acknowledged by 09A10029.
void TestSimRunning::clearSubtotals_data() {
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("clear");
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<QByteArray>("other"); // the other subtotal of the group
    QTest::addColumn<QByteArray>("total");
    QTest::addColumn<bool>("seconds");

    QTest::newRow("run time 1") << QByteArray("09A00026") << QByteArray("09A00028") << QByteArray("09A10029")
                                << QByteArray("09A0002A") << QByteArray("09A00024") << true;
    QTest::newRow("run time 2") << QByteArray("09A0002A") << QByteArray("09A0002C") << QByteArray("09A1002D")
                                << QByteArray("09A00026") << QByteArray("09A00024") << true;
    QTest::newRow("charged 1") << QByteArray("09A00030") << QByteArray("09A00032") << QByteArray("09A10033")
                               << QByteArray("09A00034") << QByteArray("09A0002E") << false;
    QTest::newRow("charged 2") << QByteArray("09A00034") << QByteArray("09A00036") << QByteArray("09A10037")
                               << QByteArray("09A00030") << QByteArray("09A0002E") << false;
    QTest::newRow("discharged 1") << QByteArray("09A0003A") << QByteArray("09A0003C")
                                  << QByteArray("09A1003D") << QByteArray("09A0003E")
                                  << QByteArray("09A00038") << false;
    QTest::newRow("discharged 2") << QByteArray("09A0003E") << QByteArray("09A00040")
                                  << QByteArray("09A10041") << QByteArray("09A0003A")
                                  << QByteArray("09A00038") << false;
}

// Reads four records, clears one subtotal and reads the same four again. The comparison shows that
// the right counter was cleared and that its neighbours were not.
void TestSimRunning::clearSubtotals() {
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, clear);
    QFETCH(QByteArray, ack);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, total);
    QFETCH(bool, seconds);

    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The order fixes the indexes used below: 0 is the subtotal to clear, 1 the other one, 2 the
    // total and 3 the time of this run.
    const QByteArray reads = readLine(read) + readLine(other) + readLine(total) + readLine("09A00022");
    QList<Frame> before, acked, after;
    QVERIFY(askFrames(peer, reads, &before));
    QCOMPARE(before.size(), 4);
    // A subtotal is part of its total.
    QVERIFY(recordValue(before[0], seconds) <= recordValue(before[2], seconds));
    QVERIFY(recordValue(before[1], seconds) <= recordValue(before[2], seconds));

    QVERIFY(askFrames(peer, readLine(clear), &acked));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(acked[0].id, ack);
    // AA marks the clear as accepted, and the remaining digits of both words stay unused.
    QCOMPARE(acked[0].d1 + "," + acked[0].d2, QByteArray("AAFFFFFF,FFFFFFFF"));

    QVERIFY(askFrames(peer, reads, &after));
    QCOMPARE(after.size(), 4);
    const double cleared = recordValue(after[0], seconds);
    // The comparison is strict, so the simulator has to start with a subtotal above zero; with
    // zero there would be nothing to see cleared.
    QVERIFY2(cleared < recordValue(before[0], seconds), after[0].d1.constData());
    // A time goes on counting after the clear, so it cannot be compared with zero. Cleared 2
    // seconds into the run and read at 5, it shows 3, which is below the run time of 5. An energy
    // subtotal must read exactly zero in d1.
    if (seconds)
        // Counting again from the clear, which came after this run began.
        QVERIFY2(cleared <= hex(after[3].d1), after[0].d1.constData());
    else
        QCOMPARE(after[0].d1, QByteArray("00000000"));
    // Neither the other subtotal nor the total is touched.
    QVERIFY(recordValue(after[1], seconds) >= recordValue(before[1], seconds));
    QVERIFY(recordValue(after[2], seconds) >= recordValue(before[2], seconds));
}

// The expected summary is the last line the tool prints. Silence and dropping differ in it:
// dropped answers are counted, while answers withheld by the silent option are not.
void TestSimRunning::unanswered_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("summary");

    const QByteArray poll = "T,05F5E100,5,\r\n";
    const QByteArray login = relayLine("SC", "06383838,38383830,30303030,");
    // The poll would have given five answers and the count request one, so two received lines lead
    // to six dropped ones.
    QTest::newRow("drop 1") << QStringList{"--drop", "1"} << QByteArrayList{poll, countRead(1)}
                            << QByteArray("summary received=2 sent=0 dropped=6 garbled=0");
    // The number of keep-alives depends on timing, so no summary can be fixed for this row and the
    // check is skipped.
    QTest::newRow("drop 1, keep-alives too") << QStringList{"--drop", "1", "--ping-ms", "10"}
                                             << QByteArrayList{countRead(1), countRead(2)} << QByteArray();
    QTest::newRow("silent") << QStringList{"--silent"} << QByteArrayList{poll, countRead(1)}
                            << QByteArray("summary received=2 sent=0 dropped=0 garbled=0");
    QTest::newRow("silent relay") << QStringList{"--silent", "--mode", "relay"}
                                  << QByteArrayList{relayLine("S1"), login, relayLine("S5")}
                                  << QByteArray("summary received=3 sent=0 dropped=0 garbled=0");
    // The summary must be the ordinary one, so the request is received and logged although a
    // disconnect is configured as well.
    QTest::newRow("silent beats a fault")
        << QStringList{"--silent", "--disconnect-after", "0"} << QByteArrayList{poll}
        << QByteArray("summary received=1 sent=0 dropped=0 garbled=0");
}

// Sends without waiting for answers, lets the simulator finish, and only then looks at what the
// client received. Ending the process is what turns an absence of answers into something that can
// be checked without a guessed delay.
void TestSimRunning::unanswered() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, summary);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    for (const QByteArray &request : requests)
        peer.send(request);
    // Waits until the last request is in the log. Without this the signal could arrive before all
    // requests were read, and the received count would be too low.
    QVERIFY(sim.waitPrinted("< " + requests.last().chopped(2)));
    // Dropped lines are logged with the x prefix. Keep-alives must appear among them, with the BMC
    // field 00000002 of the last request.
    if (args.contains("--ping-ms"))
        QTRY_VERIFY_WITH_TIMEOUT(printedAs(sim, "x ").count("T,00000002,1,") >= 2, kTimeout);

    // Whatever was sent arrives before the end of the connection.
    QCOMPARE(::kill(static_cast<pid_t>(sim.process.processId()), SIGTERM), 0);
    QVERIFY(sim.process.waitForFinished(kTimeout));
    QVERIFY(peer.waitClosed());
    QCOMPARE(peer.lines, QList<QByteArray>{});
    // Bytes without a line end would be found here, so a partly sent answer also fails the test.
    QCOMPARE(peer.pending, QByteArray());
    // The log must agree with the socket: no line may be printed under either of these two
    // prefixes.
    QCOMPARE(printedCount(sim, {"> ", "~ "}), 0);
    if (!summary.isEmpty())
        QCOMPARE(sim.out.last(), summary);
}

QTEST_GUILESS_MAIN(TestSimRunning)
#include "test_sim_running.moc"
