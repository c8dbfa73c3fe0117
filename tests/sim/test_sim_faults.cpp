// bms-sim run as a real process: misbehaving on request: delays, damage, splitting, hang-ups, floods, drops,
// bad arguments.
#include "sim/sim_support.h"

using namespace simtest;

// Starts bms-sim as a child process with one or more fault options and compares what a client
// receives with what the process prints. A test builds its own Sim, waits for ready(), connects a
// TcpPeer or PtyPeer, sends request lines and then checks the peer's lines against sim.out. In
// that log "< " marks a request taken, "> " a line sent, "x " one dropped and "~ " one damaged.
// Rows from a _data function feed the test of the same name, and no simulator is shared between
// tests or rows. The bad-argument rows go the other way: there the process must exit without
// printing anything.
class TestSimFaults : public QObject {
    Q_OBJECT
private slots:
    void replyDelayKeepsOrderAndLoop();
    void garbleDamagesEveryLine();
    void splitKeepsBytes_data();
    void splitKeepsBytes();
    void disconnectMidLine_data();
    void disconnectMidLine();
    void floodRotatesUnasked();
    void seedRepeatsDrops();
    void injectedReadings_data();
    void injectedReadings();
    void faultFlaps();
    void badArguments_data();
    void badArguments();
};

// Replies wait out the delay, in the order asked, while the simulator goes
// on taking requests: the second request is taken before the first reply.
void TestSimFaults::replyDelayKeepsOrderAndLoop() {
    // Long enough for all three requests to be logged well before the first reply falls due, which
    // is what the overlap checks below rely on.
    constexpr int kDelay = 600;
    Sim sim({"--port", "0", "--reply-delay", QString::number(kDelay)});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QElapsedTimer clock;
    clock.start();
    peer.send(readLine("09A00104"));
    peer.send(readLine("09A00100"));
    // Waiting for the second request in the log, then 50 ms more, gives the third request a later
    // start than the first two. Its reply still has to come last, after the same delay.
    QVERIFY(sim.waitPrinted("< T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,"));
    QTest::qWait(50);
    peer.send(readLine("09A00012"));
    QVERIFY(sim.waitPrinted("< T,05F5E100,6,09A00012,FFFFFFFF,FFFFFFFF,"));
    // On a slow machine the first replies may already have arrived by now, and rightly so. The
    // check for silence is therefore made only in the first 300 ms of the 600 ms delay.
    if (clock.elapsed() < kDelay / 2)
        QCOMPARE(peer.lines, QList<QByteArray>{});
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines.size(), 3, kTimeout);
    // The clock started before the first send, so this is a lower bound that slowness cannot
    // break.
    QVERIFY(clock.elapsed() >= kDelay);
    QVERIFY(peer.lines[0].startsWith("T,05F5E100,7,09A10105,"));
    QVERIFY(peer.lines[1].startsWith("T,05F5E100,7,09A10101,"));
    QVERIFY(peer.lines[2].startsWith("T,05F5E100,7,09A10013,"));
    // Gives the position of a line in the log, or -1 when it is absent. The third request is known
    // to be there from the wait above, so a first reply missing from the log gives -1 on the right
    // and fails the comparison.
    const auto at = [&](const QByteArray &line) { return sim.out.indexOf(line); };
    QVERIFY(at("< T,05F5E100,6,09A00012,FFFFFFFF,FFFFFFFF,") < at("> " + peer.lines[0]));
}

void TestSimFaults::garbleDamagesEveryLine() {
    // A garble value of 1 leaves no line whole, so each answer below can be required to differ
    // from the correct one.
    Sim sim({"--port", "0", "--garble", "1"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    constexpr int kLines = 40;
    // Each request carries its own n, which comes back in the answer. That makes the 40 correct
    // answers distinct, so a damaged line can be held against the one it came from.
    for (int n = 1; n <= kLines; ++n)
        peer.send(countRead(n));
    // Every damaged line still ends, so each is a line of its own.
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines.size(), kLines, kTimeout);
    // Bytes without a line end would be left in pending. An empty one shows that the last line was
    // ended too, even if it was cut short.
    QCOMPARE(peer.pending, QByteArray());
    // The log doubles backslashes, the one printable character it escapes.
    QList<QByteArray> logged = peer.lines;
    for (QByteArray &line : logged)
        line.replace("\\", "\\\\");
    QCOMPARE(logged, printedAs(sim, "~ "));

    int flipped = 0, lowered = 0, cut = 0;
    // Sorts each received line into one of three kinds of damage: one printable character changed,
    // hex letters put in lower case, or the end cut off. Answers come in request order, so line n
    // is at index n - 1.
    for (int n = 1; n <= kLines; ++n) {
        const QByteArray got = peer.lines[n - 1], whole = countAnswer(n);
        QVERIFY2(got != whole, got.constData());
        // The expected result of the lower-case damage: A to F change and other letters such as
        // the leading T stay, so "T,0000000A,7,09A1" would become "T,0000000a,7,09a1".
        QByteArray lower = whole;
        for (char &c : lower)
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
        // -1 marks a different length and also stops the loop below from starting, so it cannot be
        // taken for a count. With equal lengths, differ ends up as the number of positions that do
        // not match.
        qsizetype differ = got.size() == whole.size() ? 0 : -1;
        for (qsizetype i = 0; differ >= 0 && i < got.size(); ++i)
            differ += got[i] != whole[i];
        const bool printable =
            std::all_of(got.cbegin(), got.cend(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        // The lower-case test has to come first: a line with a single hex letter differs in one
        // printable character once lowered, and would otherwise be counted as flipped. An empty
        // line is not accepted as a cut and ends in the failure branch.
        if (got == lower)
            ++lowered;
        else if (!got.isEmpty() && got.size() < whole.size() && whole.startsWith(got))
            ++cut;
        else if (differ == 1 && printable)
            ++flipped;
        else
            QFAIL(("neither of the three kinds of damage: " + got).constData());
    }
    // Without this the test would also pass if the simulator knew just one way to damage a line.
    QVERIFY(flipped > 0 && lowered > 0 && cut > 0);
    // A damaged line is logged under "~ " alone, not a second time as sent or dropped.
    QCOMPARE(printedCount(sim, {"> ", "x "}), 0);
}

// The serial column picks the kind of peer the test opens. The rows themselves do not include
// --split, which the test adds to each of them.
void TestSimFaults::splitKeepsBytes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << QStringList{"--port", "0"} << false;
    QTest::newRow("tcp, seed 9") << QStringList{"--port", "0", "--seed", "9"} << false;
    QTest::newRow("pty") << QStringList{"--mode", "serial"} << true;
}

void TestSimFaults::splitKeepsBytes() {
    QFETCH(QStringList, args);
    QFETCH(bool, serial);

    Sim sim(args + QStringList{"--split"});
    QVERIFY(sim.ready());
    // Both peers are constructed but just one is connected. The rest of the test works through the
    // Peer pointer, so the same checks serve TCP and the pty.
    TcpPeer tcp;
    PtyPeer pty;
    Peer *peer = &tcp;
    if (serial) {
        QVERIFY(pty.open(sim.ptyPath));
        peer = &pty;
    } else {
        QVERIFY(tcp.connectTo(sim.port));
    }
    // A poll, the count and the cells of board 1: 13 lines in one go.
    peer->send("T,05F5E100,5,\r\n" + countRead(7) + "T,05F5E100,6,09A01001,FFFFFFFF,FFFFFFFF,\r\n");
    // The 13 lines are five frames for the poll, one for the count and seven for the cells. The
    // count answer is therefore at index 5, right after frames 0 to 4.
    QTRY_COMPARE_WITH_TIMEOUT(peer->lines.size(), 13, kTimeout);
    // The log has one "> " entry for each whole line, however many pieces it was sent in, so equal
    // lists mean that the pieces join up to the same bytes in the same order.
    QCOMPARE(peer->lines, printedAs(sim, "> "));
    QCOMPARE(peer->lines[5], countAnswer(7));
    QCOMPARE(peer->pending, QByteArray());
    // And it still answers line by line afterwards.
    QList<QByteArray> answers;
    // A fresh request after the burst must get exactly one answer, which shows that no leftover
    // piece is stuck in front of it.
    QVERIFY(exchange(*peer, countRead(8), false, &answers));
    QCOMPARE(answers, QList<QByteArray>{countAnswer(8)});
}

// The rows with --split expect the same result as those without: the cut is counted in lines and
// characters, not in the pieces written.
void TestSimFaults::disconnectMidLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << QStringList{"--port", "0"} << false;
    QTest::newRow("tcp, split") << QStringList{"--port", "0", "--split"} << false;
    QTest::newRow("pty") << QStringList{"--mode", "serial"} << true;
    QTest::newRow("pty, split") << QStringList{"--mode", "serial", "--split"} << true;
}

void TestSimFaults::disconnectMidLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, serial);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    // The link is given in serial mode only, because --link without a serial port is refused as a
    // bad argument.
    Sim sim(args + QStringList{"--disconnect-after", "3"} +
            (serial ? QStringList{"--link", link} : QStringList{}));
    QVERIFY(sim.ready());
    // Each TCP connection counts its own lines.
    for (int connection = 0; connection < (serial ? 1 : 2); ++connection) {
        TcpPeer tcp;
        PtyPeer pty;
        Peer *peer = &tcp;
        if (serial) {
            QVERIFY(pty.open(link));
            peer = &pty;
        } else {
            QVERIFY(tcp.connectTo(sim.port));
        }
        peer->send("T,05F5E100,5,\r\n");
        // A closed socket and a pty that hung up are noticed in different ways, so each has its
        // own wait. The contents are checked after it, when nothing more can arrive.
        if (serial)
            QTRY_VERIFY_WITH_TIMEOUT(pty.hungUp, kTimeout);
        else
            QVERIFY(tcp.waitClosed());

        // The poll would bring five frames. Three arrive whole, with ids ending in 1, 2 and 3, and
        // the cut falls in the fourth.
        QCOMPARE(peer->lines.size(), 3);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(peer->lines[k].startsWith("T,05F5E100,7,09A1000" + QByteArray::number(k + 1) + ","),
                     peer->lines[k].constData());
        // Half of the fourth frame's 40 characters, and no line end.
        QCOMPARE(peer->pending, QByteArray("T,05F5E100,7,09A1000"));
        // Each connection adds four "> " entries: three whole lines and the part of the fourth
        // that was sent. The second round therefore starts at index 4, and as mid() runs to the
        // end of the list, an extra entry would fail the comparison.
        QCOMPARE(printedAs(sim, "> ").mid(4 * connection), peer->lines + QList<QByteArray>{peer->pending});
        QTRY_COMPARE_WITH_TIMEOUT(sim.out.count("disconnected"), connection + 1, kTimeout);
    }
    if (serial) {
        // Nothing is left to serve once the pty is gone.
        QTRY_COMPARE_WITH_TIMEOUT(sim.process.state(), QProcess::NotRunning, kTimeout);
        // Losing the pty counts as a regular end: no crash, exit code 0, and the symbolic link
        // removed on the way out.
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    } else {
        // A TCP client that was cut off leaves the simulator running and ready for the next one.
        QCOMPARE(sim.process.state(), QProcess::Running);
    }
}

void TestSimFaults::floodRotatesUnasked() {
    QElapsedTimer clock;
    // Started before the process, so the elapsed time is longer than the flood has lasted and the
    // upper limit worked out from it errs on the generous side.
    clock.start();
    Sim sim({"--port", "0", "--flood", "200"});
    QVERIFY(sim.ready());
    // One client sends nothing at all, the other sends a single line with BMC number 0000007B.
    // Both are flooded, but the BMC field of their lines must differ.
    TcpPeer quiet, talking;
    QVERIFY(quiet.connectTo(sim.port));
    QVERIFY(talking.connectTo(sim.port));
    talking.send("T,0000007B,2,1,\r\n");
    // Generous: 200 a second would give 400 lines in the first two.
    QVERIFY(QTest::qWaitFor([&] { return quiet.lines.size() >= 100 && talking.lines.size() >= 100; }, 5000));
    // Slowness only lowers the count; more than the rate allows is a fault.
    const double most = 200 * (static_cast<double>(clock.elapsed()) / 1000 + 1) + 6;
    QVERIFY2(quiet.lines.size() <= most, QByteArray::number(quiet.lines.size()).constData());

    for (TcpPeer *peer : {&quiet, &talking}) {
        // The number expected in the BMC field. It starts at the default 05F5E100 and, for the
        // talking peer, changes once at the first line that has 0000007B. It is not set back, so a
        // later line with the old number fails.
        QByteArray bmc = "05F5E100";
        for (qsizetype i = 0; i < peer->lines.size(); ++i) {
            const QByteArray &line = peer->lines[i];
            // The BMC field follows the peer's last line, once it has spoken.
            if (peer == &talking && bmc != "0000007B" && line.startsWith("T,0000007B,"))
                bmc = "0000007B";
            const int k = static_cast<int>(i % 6);
            if (k == 5) {
                QCOMPARE(line, "T," + bmc + ",1,");
                continue;
            }
            const auto frame = parseFrame(line);
            QVERIFY2(frame, line.constData());
            QCOMPARE(frame->bmc, bmc);
            QCOMPARE(frame->id, "09A1000" + QByteArray::number(k + 1));
        }
        // Confirms that the talking peer did see the change. Without it, a flood that went on with
        // the default number would pass.
        QCOMPARE(bmc, QByteArray(peer == &talking ? "0000007B" : "05F5E100"));
    }
}

void TestSimFaults::seedRepeatsDrops() {
    // Which of 40 answers arrive, as a string of 1 (sent) and 0 (dropped).
    auto pattern = [](const QString &seed) -> QByteArray {
        constexpr int kLines = 40;
        Sim sim({"--port", "0", "--drop", "0.5", "--seed", seed, "--flood", "300"});
        if (!sim.ready())
            return "no start";
        TcpPeer peer;
        if (!peer.connectTo(sim.port))
            return "no connection";
        for (int n = 1; n <= kLines; ++n)
            peer.send(countRead(n));
        // Keeps just the answers to the count requests. The flood frames have the ids 09A10001 to
        // 09A10005, so they fall out here and their number, which depends on timing, does not
        // affect the result.
        auto answers = [](const QList<QByteArray> &lines) {
            QList<QByteArray> found;
            std::copy_if(lines.cbegin(), lines.cend(), std::back_inserter(found),
                         [](const QByteArray &line) { return line.contains(",7,09A10101,"); });
            return found;
        };
        // Done when each of the 40 answers is logged as sent or dropped and the peer holds as many
        // as were sent. The second condition is needed because the log and the socket are separate
        // channels, and either may be ahead of the other.
        if (!QTest::qWaitFor(
                [&] {
                    return answers(printedAs(sim, "> ")).size() + answers(printedAs(sim, "x ")).size() ==
                               kLines &&
                           answers(peer.lines).size() == answers(printedAs(sim, "> ")).size();
                },
                kTimeout))
            return "incomplete";
        // Starts with all answers dropped. The BMC field of an answer is the n of its request in
        // hex, so "T,0000000A,7,..." gives 10 and sets the digit at index 9.
        QByteArray bits(kLines, '0');
        for (const QByteArray &line : answers(peer.lines))
            bits[line.mid(2, 8).toInt(nullptr, 16) - 1] = '1';
        // What arrived is what was printed as sent, in order.
        if (answers(peer.lines) != answers(printedAs(sim, "> ")))
            return "differs from the log";
        return bits;
    };
    // Flood lines between the answers must not shift which are dropped.
    const QByteArray first = pattern(QStringLiteral("7"));
    QCOMPARE(pattern(QStringLiteral("7")), first);
    // With a drop rate of 0.5 about 20 of each are expected. Asking for 10 leaves room for chance,
    // yet rules out a run that drops nothing or everything, which would repeat itself without any
    // help from the seed.
    QVERIFY(first.count('0') >= 10 && first.count('1') >= 10);
    QVERIFY(pattern(QStringLiteral("8")) != first);
}

// Each option against the frame that must carry it; "." in the pattern
// stands for any digit of "d1,d2".
void TestSimFaults::injectedReadings_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("pattern");
    const QByteArray poll = "T,05F5E100,5,\r\n";
    QTest::newRow("stuck hot: its frame") << QStringList{"--sensor", "1:3:t=90"} << readLine("09A01001")
                                          << QByteArray("09A11601") << QByteArray("........,5A......");
    // The same stuck sensor seen through the poll: frame 09A10004 has the highest temperature in
    // the third byte of d2 and the lowest in the fourth.
    QTest::newRow("stuck hot: the highest temperature")
        << QStringList{"--sensor", "1:3:t=90"} << poll << QByteArray("09A10004")
        << QByteArray("........,....5A..");
    QTest::newRow("stuck below zero: its frame")
        << QStringList{"--sensor", "1:1:t=-20"} << readLine("09A01001") << QByteArray("09A11601")
        << QByteArray("EC......,........");
    QTest::newRow("stuck below zero: the lowest temperature")
        << QStringList{"--sensor", "1:1:t=-20"} << poll << QByteArray("09A10004")
        << QByteArray("........,......EC");
    // An open input reads as 80, which is -128 as a signed byte. That is why the next row finds it
    // as the lowest temperature of the whole pack.
    QTest::newRow("open input on board 2") << QStringList{"--sensor", "2:8:open"} << readLine("09A01002")
                                           << QByteArray("09A11702") << QByteArray("........,....80..");
    QTest::newRow("open input: the lowest temperature")
        << QStringList{"--sensor", "2:8:open"} << poll << QByteArray("09A10004")
        << QByteArray("........,......80");
    // Sensors 5 and 7 start d1 and d2 of the board's second temperature frame. The readings 0 and
    // -1 test both sides of the sign change, 00 and FF.
    QTest::newRow("two sensors on the last of three boards")
        << QStringList{"--bics", "3", "--sensor", "3:5:t=0", "--sensor", "3:7:t=-1"} << readLine("09A01003")
        << QByteArray("09A11703") << QByteArray("00......,FF......");
    // A flap of 60 seconds begins in its on state and stays there far longer than the test needs,
    // so the bits can be expected without watching the time.
    QTest::newRow("flap starts on") << QStringList{"--fault-flap", "0402:60"} << poll
                                    << QByteArray("09A10005") << QByteArray("0402....,........");
    // The first byte comes from --faults and the second from --warnings, each combined with the
    // flapping bits: 01 with 04 gives 05, and 80 with 02 gives 82.
    QTest::newRow("flap over the steady bytes")
        << QStringList{"--faults", "01", "--warnings", "80", "--fault-flap", "0402:60"} << poll
        << QByteArray("09A10005") << QByteArray("0582....,........");
    // Several flaps may run together as long as they use different bits: 8000 and 0001 give 8001.
    // Sharing a bit is refused, as a bad-argument row shows.
    QTest::newRow("two flaps") << QStringList{"--fault-flap", "8000:60", "--fault-flap", "0001:60"} << poll
                               << QByteArray("09A10005") << QByteArray("8001....,........");
}

void TestSimFaults::injectedReadings() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, pattern);
    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, request, false, &answers));
    // A poll brings several frames, so the one with the wanted id is looked up first. If it is
    // missing, the failure message shows all answers, and the parsing below is not reached.
    const auto frame = std::find_if(answers.cbegin(), answers.cend(), [&](const QByteArray &line) {
        return line.startsWith("T,05F5E100,7," + id + ",");
    });
    QVERIFY2(frame != answers.cend(), answers.join('|').constData());
    // Both words are eight digits, so the text has the same 17 characters as a pattern and the two
    // can be compared position by position, comma included.
    const QByteArray words = parseFrame(*frame)->d1 + "," + parseFrame(*frame)->d2;
    for (qsizetype i = 0; i < pattern.size(); ++i)
        QVERIFY2(pattern[i] == '.' || pattern[i] == words[i], (words + " against " + pattern).constData());
}

// Polled every 100 ms: the bits are on for the first second, off for the
// next, on again, each stretch about a second long, and the steady bit stays.
void TestSimFaults::faultFlaps() {
    // The steady 01 is in the first byte next to the flapping 04, so the pair reads 0580 while the
    // flap is on and 0100 while it is off.
    Sim sim({"--port", "0", "--faults", "01", "--fault-flap", "0480:1"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // A stretch of polls in a row that saw the same two bytes; from is the time of the first of
    // them.
    struct Run {
        QByteArray bytes;
        qint64 from, to;
    };
    QList<Run> runs;
    QElapsedTimer clock;
    clock.start();
    // 3.3 seconds cover three stretches of one second and the start of a fourth. At least three
    // are needed, because just the inner ones are measured.
    while (clock.elapsed() < 3300) {
        QList<QByteArray> answers;
        QVERIFY(exchange(peer, "T,05F5E100,5,\r\n", false, &answers));
        QCOMPARE(answers.size(), 5);
        // The fifth frame of the poll, 09A10005, begins with the fault byte and the warning byte,
        // the first four digits of d1.
        const QByteArray bytes = parseFrame(answers[4])->d1.left(4);
        const qint64 at = clock.elapsed();
        if (runs.isEmpty() || runs.last().bytes != bytes)
            runs.append({bytes, at, at});
        else
            runs.last().to = at;
        QTest::qWait(100);
    }
    QVERIFY2(runs.size() >= 3, QByteArray::number(runs.size()).constData());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QCOMPARE(runs[i].bytes, QByteArray(i % 2 == 0 ? "0580" : "0100"));
        // Whole stretches only: not the first, cut by start-up, nor the last.
        if (i > 0 && i + 1 < runs.size()) {
            // Measured from the first sight of one state to the first sight of the next. With
            // about 100 ms between polls, a true second may come out somewhat shorter or longer,
            // hence the wide limits.
            const qint64 length = runs[i + 1].from - runs[i].from;
            QVERIFY2(length > 700 && length < 1400, QByteArray::number(length).constData());
        }
    }
}

// Each row must be refused as a whole, and many sit one step past a limit, so that a limit moved
// by one shows up here. Where an option needs others to be valid, the row supplies them, leaving a
// single reason to refuse.
void TestSimFaults::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown mode") << QStringList{"--mode", "bridge"};
    QTest::newRow("no BICs") << QStringList{"--bics", "0"};
    QTest::newRow("254 BICs") << QStringList{"--bics", "254"};
    QTest::newRow("faults not hex") << QStringList{"--faults", "1G"};
    QTest::newRow("faults above a byte") << QStringList{"--faults", "100"};
    QTest::newRow("flap of two digits") << QStringList{"--fault-flap", "04:1"};
    QTest::newRow("flap not hex") << QStringList{"--fault-flap", "04G0:1"};
    QTest::newRow("flap of no bits") << QStringList{"--fault-flap", "0000:1"};
    QTest::newRow("flap without seconds") << QStringList{"--fault-flap", "0400"};
    QTest::newRow("flap of 0 seconds") << QStringList{"--fault-flap", "0400:0"};
    QTest::newRow("flap seconds not a number") << QStringList{"--fault-flap", "0400:nan"};
    // 0401 and 0001 both contain the lowest bit, and one bit cannot follow two rhythms.
    QTest::newRow("one bit flapping twice")
        << QStringList{"--fault-flap", "0401:1", "--fault-flap", "0001:2"};
    QTest::newRow("sensor 0") << QStringList{"--sensor", "1:0:t=20"};
    QTest::newRow("sensor 9") << QStringList{"--sensor", "1:9:open"};
    QTest::newRow("sensor on a board not installed") << QStringList{"--bics", "2", "--sensor", "3:1:open"};
    // 128 and -129 are the first values on either side that do not fit the signed byte a
    // temperature is sent in.
    QTest::newRow("sensor at 128") << QStringList{"--sensor", "1:1:t=128"};
    QTest::newRow("sensor below -128") << QStringList{"--sensor", "1:1:t=-129"};
    QTest::newRow("sensor at a fraction") << QStringList{"--sensor", "1:1:t=20.5"};
    QTest::newRow("sensor shorted") << QStringList{"--sensor", "1:1:short"};
    QTest::newRow("sensor given twice") << QStringList{"--sensor", "1:1:open", "--sensor", "1:1:t=20"};
    QTest::newRow("port above range") << QStringList{"--port", "65536"};
    QTest::newRow("negative ping") << QStringList{"--ping-ms", "-1"};
    QTest::newRow("link without serial") << QStringList{"--link", "/nonexistent/tty"};
    QTest::newRow("password of 12 bytes") << QStringList{"--password", "abcdefghijkl"};
    QTest::newRow("board above the BIC count") << QStringList{"--bics", "2", "--board", "3:cells=1"};
    QTest::newRow("board 0") << QStringList{"--board", "0:cells=1"};
    QTest::newRow("board without keys") << QStringList{"--board", "1:"};
    QTest::newRow("board without colon") << QStringList{"--board", "1"};
    QTest::newRow("17 cells") << QStringList{"--board", "1:cells=17"};
    QTest::newRow("9 sensors") << QStringList{"--board", "1:sensors=9"};
    // 0x0C would be 12, an acceptable number of cells, so it is the notation that is refused here.
    // The masks below do use the 0x form.
    QTest::newRow("cells not decimal") << QStringList{"--board", "1:cells=0x0C"};
    // 0x8000 is bit 15, which stands for cell 16. In the next row 0x80 is bit 7, for sensor 8.
    QTest::newRow("cell 16 masked") << QStringList{"--board", "1:vmask=0x8000"};
    QTest::newRow("sensor 8 masked") << QStringList{"--board", "1:tmask=0x80"};
    QTest::newRow("mask not hex") << QStringList{"--board", "1:vmask=0x"};
    QTest::newRow("unknown board key") << QStringList{"--board", "1:colour=red"};
    QTest::newRow("key twice") << QStringList{"--board", "1:cells=4,cells=5"};
    QTest::newRow("board twice") << QStringList{"--board", "1:cells=4", "--board", "1:sensors=2"};
    QTest::newRow("firmware negative") << QStringList{"--firmware", "-1"};
    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. The seed and board
    // firmware rows use the same number.
    QTest::newRow("firmware above 32 bits") << QStringList{"--firmware", "4294967296"};
    QTest::newRow("charger key unknown") << QStringList{"--charger", "volts=500"};
    // The value is a 5 followed by two capital letters O, not 500.
    QTest::newRow("charger value not a number") << QStringList{"--charger", "vmax=5OO"};
    QTest::newRow("charger key without value") << QStringList{"--charger", "vmax"};
    // A key repeated in a second --charger option is refused too, although different keys may be
    // spread over several options.
    QTest::newRow("charger key twice") << QStringList{"--charger", "vmax=500", "--charger", "vmax=600"};
    QTest::newRow("charger state unknown") << QStringList{"--charger", "state=stopped"};
    QTest::newRow("socket temperature 128") << QStringList{"--charger", "socket1=128"};
    QTest::newRow("CCM version negative") << QStringList{"--charger", "ccm-version=-1"};
    QTest::newRow("reference of 0") << QStringList{"--board", "1:ref=0"};
    QTest::newRow("board firmware above 32 bits") << QStringList{"--board", "1:firmware=4294967296"};
    QTest::newRow("factory prefix in lower case") << QStringList{"--factory-prefix", "09a030"};
    QTest::newRow("factory prefix of five digits") << QStringList{"--factory-prefix", "09A03"};
    // 09A001 is how the ids of ordinary requests such as 09A00104 begin, so as a factory prefix it
    // would claim them.
    QTest::newRow("factory prefix over BMC requests") << QStringList{"--factory-prefix", "09A001"};
    // Length is counted in bytes, not characters: six characters of two bytes each make 12, as
    // many as in the refused ASCII password above.
    QTest::newRow("six double-byte characters") << QStringList{"--password", QStringLiteral("密码密码密码")};
    QTest::newRow("drop above 1") << QStringList{"--drop", "1.5"};
    QTest::newRow("drop negative") << QStringList{"--drop", "-0.1"};
    // "nan" can be read as a floating-point number, and it compares false with both 0 and 1. A
    // check that merely looks for values below or above the range would let it through.
    QTest::newRow("drop not a number") << QStringList{"--drop", "nan"};
    QTest::newRow("garble not a number") << QStringList{"--garble", "half"};
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"};
    QTest::newRow("seed above 32 bits") << QStringList{"--seed", "4294967296"};
    QTest::newRow("flood negative") << QStringList{"--flood", "-1"};
    QTest::newRow("flood above 100000") << QStringList{"--flood", "100001"};
    QTest::newRow("disconnect after a negative count") << QStringList{"--disconnect-after", "-1"};
    QTest::newRow("disconnect after nothing") << QStringList{"--disconnect-after", ""};
    QTest::newRow("9 environment sensors") << QStringList{"--env-sensors", "9"};
    QTest::newRow("negative environment sensors") << QStringList{"--env-sensors", "-1"};
    QTest::newRow("silent sensor beyond those reporting")
        << QStringList{"--env-sensors", "2", "--env-silent", "3"};
    QTest::newRow("silent sensor 0") << QStringList{"--env-sensors", "2", "--env-silent", "0"};
    QTest::newRow("silent sensor without sensors") << QStringList{"--env-silent", "1"};
    QTest::newRow("update port above range") << QStringList{"--update-port", "65536"};
    QTest::newRow("update port not a number") << QStringList{"--update-port", "x"};
    QTest::newRow("no BMC and no update server") << QStringList{"--mode", "none"};
    QTest::newRow("reply delay negative") << QStringList{"--reply-delay", "-1"};
    QTest::newRow("refuse an unknown key") << QStringList{"--refuse", "cell.no_such_voltage"};
    // Keys are case-sensitive: the capital C is all that separates this one from the known
    // cell.charge_end_voltage.
    QTest::newRow("ignore an unknown key") << QStringList{"--ignore", "Cell.charge_end_voltage"};
    QTest::newRow("set without a value") << QStringList{"--set", "cell.charge_end_voltage"};
    QTest::newRow("set an unknown key") << QStringList{"--set", "cell.charge_end=3500"};
    QTest::newRow("set a value the row refuses")
        << QStringList{"--set", "temperature.charge_low_protection=121"};
    QTest::newRow("set a value the BMC refuses") << QStringList{"--set", "bic.cell_count=17"};
    QTest::newRow("set an item not offered") << QStringList{"--set", "signal.buzzer=no"};
    QTest::newRow("set a read-only value") << QStringList{"--set", "gbt.ccm_version=3"};
    // The "2:" prefix addresses a board, but this value belongs to the BMC. The rows below show
    // the reverse, board values with a board number that does not fit.
    QTest::newRow("set a board of a BMC value") << QStringList{"--set", "2:cell.charge_end_voltage=3500"};
    QTest::newRow("set on a board not installed")
        << QStringList{"--bics", "2", "--set", "3:bic.cell_count=4"};
    QTest::newRow("set board 0") << QStringList{"--set", "0:bic.cell_count=4"};
    // Board 1 already answers to address 1, so giving it to board 2 as well would make the two
    // indistinguishable.
    QTest::newRow("set an address another board has") << QStringList{"--set", "2:bic.address=1"};
    QTest::newRow("set cell 16 masked") << QStringList{"--set", "bic.voltage_channel_mask=0x8000"};
    QTest::newRow("pace without serial") << QStringList{"--pace-baud", "9600"};
    // Serial mode is switched on here so that the baud rate is the one thing wrong. The row above
    // leaves it off for the opposite reason.
    QTest::newRow("pace of 0 baud") << QStringList{"--mode", "serial", "--pace-baud", "0"};
    QTest::newRow("refuse and ignore one key")
        << QStringList{"--refuse", "signal.buzzer", "--ignore", "signal.buzzer"};
}

void TestSimFaults::badArguments() {
    QFETCH(QStringList, args);
    Sim sim(QStringList{"--port", "0"} + args);
    // A simulator that accepted the arguments would go on serving, so a wrong acceptance shows up
    // as a timeout here.
    QVERIFY(sim.process.waitForFinished(kTimeout));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    // Code 2 tells refused arguments from the 0 of a regular end, and the exit status above rules
    // out a crash. The empty output shows that the refusal came before any line about listening.
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY(sim.out.isEmpty());
}

// Provides main() with an event loop but no GUI, which the sockets, the child process and the
// timed waits need. The .moc include has to follow because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestSimFaults)
#include "test_sim_faults.moc"
