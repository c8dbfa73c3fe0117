// bms-sim run as a real process: the relay: forwarding, login, password change, several clients, keep-alives.
#include "sim/sim_support.h"

using namespace simtest;

// Starts the simulator as a child process for each case, talks to it over real TCP sockets on the
// port it reports, and compares both the answer lines and the tool's printed log. The data
// functions feed rows of arguments and encoded password words into the login and password-change
// tests, while the other tests script a fixed dialogue. State inside the simulator matters
// throughout: the announcement, the current password and the last BMC field depend on what was
// sent earlier, so the order of the requests is part of each test.
class TestSimRelay : public QObject {
    Q_OBJECT
private slots:
    void relayForwarding();
    void relayLogin_data();
    void relayLogin();
    void passwordChange_data();
    void passwordChange();
    void clientsKeepTheirOwnLines();
    void keepAliveFollowsLastBmcField();
};

// Plays one list of requests over a single connection, so each step sees the state left by the
// steps before it. An empty answer list means that the simulator has to stay quiet.
void TestSimRelay::relayForwarding() {
    Sim sim({"--port", "0", "--mode", "relay"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));

    struct Step {
        QByteArray request;
        QByteArrayList answers; // type field, or "7," + identifier
    };
    // The order matters: the second S1 expects nothing only because the first one has already been
    // answered on this connection. The last two rows repeat a poll and a read without the S
    // prefix, which relay mode leaves unanswered.
    const QList<Step> steps{
        {relayLine("S1"), {"S2", "B"}},
        {relayLine("S1"), {}}, // announced once per connection
        {relayLine("S5"), {"7,09A10001", "7,09A10002", "7,09A10003", "7,09A10004", "7,09A10005"}},
        {relayLine("S6", "09A00100,FFFFFFFF,FFFFFFFF,"), {"7,09A10101"}},
        {relayLine("S6", "09A01001,FFFFFFFF,FFFFFFFF,"),
         {"7,09A11101", "7,09A11201", "7,09A11301", "7,09A11401", "7,09A11501", "7,09A11601", "7,09A11701"}},
        {relayLine("S6", "09A0001E,01FFFFFF,FFFFFFFF,"), {"7,09A1001F"}},
        {relayLine("S6", "09A00044,FFFFFFFF,FFFFFFFF,"), {"7,09A10045"}},
        {relayLine("S2", "1,"), {}},
        {relayLine("5"), {}}, // without the relay prefix
        {relayLine("6", "09A00100,FFFFFFFF,FFFFFFFF,"), {}},
    };
    for (const Step &step : steps) {
        QList<QByteArray> answers;
        QVERIFY(exchange(peer, step.request, true, &answers));
        QByteArrayList got;
        for (const QByteArray &line : answers) {
            // These two checks also make the indexing below valid. The prefix guarantees a third
            // field, and the closing comma guarantees a fourth one after a type of 7.
            QVERIFY2(line.startsWith("T,05F5E100,") && line.endsWith(','), line.constData());
            const QByteArrayList fields = line.split(',');
            // Reduces an answer to the part a step lists: T,05F5E100,S2, becomes S2, while a type
            // 7 line becomes 7,09A10001, leaving its data words unchecked here.
            got.append(fields[2] == "7" ? "7," + fields[3] : fields[2]);
        }
        QCOMPARE(got, step.answers);
    }
}

// The three words are twelve bytes in hex: a length, then eleven bytes holding the password and
// its filler of 30. In 06383838,38383830,30303030 the length is 6, six bytes of 38 follow, and
// five fillers complete the words.
void TestSimRelay::relayLogin_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("default password") << QStringList{} << QByteArray("06383838,38383830,30303030") << true;
    QTest::newRow("wrong last character")
        << QStringList{} << QByteArray("06383838,38383730,30303030") << false;
    QTest::newRow("prefix of the password")
        << QStringList{} << QByteArray("05383838,38383030,30303030") << false;
    // The length says five, but the sixth byte is 38 and not filler, so the words contradict
    // themselves.
    QTest::newRow("length short of the bytes")
        << QStringList{} << QByteArray("05383838,38383830,30303030") << false;
    QTest::newRow("filler not 30") << QStringList{} << QByteArray("06383838,38383800,00000000") << false;
    // 0C is 12, one more than the eleven bytes that fit behind the length.
    QTest::newRow("length above 11") << QStringList{} << QByteArray("0C383838,38383830,30303030") << false;
    QTest::newRow("three bytes") << QStringList{"--password", "abc"}
                                 << QByteArray("03616263,30303030,30303030") << true;
    // The byte 7a is the right character for z; only the case of its hex digit makes the words
    // unacceptable.
    QTest::newRow("lower-case hex digits")
        << QStringList{"--password", "z"} << QByteArray("017a3030,30303030,30303030") << false;
    QTest::newRow("two words only") << QStringList{} << QByteArray("06383838,38383830,") << false;
    // The longest password leaves no filler. Its last character is itself 30, so the length 0B
    // alone tells that it belongs to the password.
    QTest::newRow("11 bytes") << QStringList{"--password", "abcdefghij0"}
                              << QByteArray("0B616263,64656667,68696A30") << true;
    QTest::newRow("empty password") << QStringList{"--password", ""}
                                    << QByteArray("00303030,30303030,30303030") << true;
    // Double-byte characters travel as their two GB18030 bytes.
    QTest::newRow("GB18030") << QStringList{"--password", QStringLiteral("密码1")}
                             << QByteArray("05C3DCC2,EB313030,30303030") << true;
    QTest::newRow("GB18030, UTF-8 bytes sent") << QStringList{"--password", QStringLiteral("密码")}
                                               << QByteArray("06E5AF86,E7A08130,30303030") << false;
}

// Opens the relay dialogue with S1, sends the words of the row and expects D,1 for an accepted
// login or D,0 for a refused one, with the matching message in the log.
void TestSimRelay::relayLogin() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, words);
    QFETCH(bool, accepted);

    Sim sim(QStringList{"--port", "0", "--mode", "relay"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, relayLine("S1"), true, &answers));
    QCOMPARE(answers, (QList<QByteArray>{"T,05F5E100,S2,", "T,05F5E100,B,"}));

    // The added comma closes the third field. For the row with two words it leaves that field
    // empty, so the line still has its full number of fields.
    QVERIFY(exchange(peer, relayLine("SC", words + ","), true, &answers));
    QCOMPARE(answers, QList<QByteArray>{accepted ? "T,05F5E100,D,1," : "T,05F5E100,D,0,"});
    QVERIFY(sim.waitPrinted(accepted ? "login ok" : "login refused"));

    // The log shows the words masked and never the password itself.
    QVERIFY(std::any_of(sim.out.cbegin(), sim.out.cend(), [](const QByteArray &l) {
        // Only two masked words are required, because the row with two words has nothing to mask
        // in the third place.
        return l.startsWith("< T,05F5E100,SC,********,********,");
    }));
    // The first eight digits hold the length and the first three password bytes. Finding them in
    // any printed line would mean that the words had leaked past the mask.
    for (const QByteArray &line : std::as_const(sim.out))
        QVERIFY2(!line.contains(words.left(8)), line.constData());
}

void TestSimRelay::passwordChange_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("newWords");
    QTest::addColumn<bool>("changed");

    QTest::newRow("changed") << QStringList{} << QByteArray("04313233,34303030,30303030") << true;
    QTest::newRow("relay refuses") << QStringList{"--refuse-change"}
                                   << QByteArray("04313233,34303030,30303030") << false;
    // Length 04 is followed by 31323334 and then 00 where the filler has to be 30, so the old
    // password must stay in force.
    QTest::newRow("malformed words") << QStringList{} << QByteArray("04313233,34000000,00000000") << false;
}

// Logs in, asks for the change with SE, then proves on a second connection which password is in
// force. Exactly one of the two logins may succeed there, so a change that was reported but not
// stored would fail, and so would a refused one that was stored.
void TestSimRelay::passwordChange() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, newWords);
    QFETCH(bool, changed);

    const QByteArray oldLogin = relayLine("SC", "06383838,38383830,30303030,");
    // Always the well-formed words of the new password, even in the malformed row, so that the
    // later refusal shows the password is unchanged and not that the login was badly written.
    const QByteArray newLogin = relayLine("SC", "04313233,34303030,30303030,");
    Sim sim(QStringList{"--port", "0", "--mode", "relay"} + args);
    QVERIFY(sim.ready());
    QList<QByteArray> answers;
    {
        TcpPeer peer;
        QVERIFY(peer.connectTo(sim.port));
        QVERIFY(exchange(peer, relayLine("S1"), true, &answers));
        QVERIFY(exchange(peer, oldLogin, true, &answers));
        QCOMPARE(answers, QList<QByteArray>{"T,05F5E100,D,1,"});
        QVERIFY(exchange(peer, relayLine("SE", newWords + ","), true, &answers));
        QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,F,1," : "T,05F5E100,F,0,"});
        QVERIFY(sim.printed(changed ? "password changed" : "password change refused"));
        QVERIFY(sim.printed("< T,05F5E100,SE,********,********,********,"));
    }
    // The tool stops after a change and logs in again on a new connection.
    TcpPeer again;
    QVERIFY(again.connectTo(sim.port));
    QVERIFY(exchange(again, relayLine("S1"), true, &answers));
    QCOMPARE(answers, (QList<QByteArray>{"T,05F5E100,S2,", "T,05F5E100,B,"}));
    QVERIFY(exchange(again, newLogin, true, &answers));
    QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,D,1," : "T,05F5E100,D,0,"});
    QVERIFY(exchange(again, oldLogin, true, &answers));
    QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,D,0," : "T,05F5E100,D,1,"});
}

// Checks that each connection has its own receive buffer and its own BMC field. With a shared
// buffer the first two sends would join into T,05F5E1T,0000007B,6,09A0 and neither request would
// be recognised.
void TestSimRelay::clientsKeepTheirOwnLines() {
    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    TcpPeer first, second;
    QVERIFY(first.connectTo(sim.port));
    QVERIFY(second.connectTo(sim.port));

    // Halves of two lines, interleaved between the connections.
    first.send("T,05F5E1");
    second.send("T,0000007B,6,09A0");
    first.send("00,5,\r\nT,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
    second.send("0100,FFFFFFFF,FFFFFFFF,\r\n");
    // Five answers to the poll and one to the count request make six. Their order is fixed too,
    // since the last line has to be the count.
    QTRY_COMPARE_WITH_TIMEOUT(first.lines.size(), 6, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second.lines.size(), 1, kTimeout);
    for (const QByteArray &line : std::as_const(first.lines))
        QVERIFY2(line.startsWith("T,05F5E100,7,09A1"), line.constData());
    QVERIFY(first.lines.last().startsWith("T,05F5E100,7,09A10101,"));
    QVERIFY(second.lines.first().startsWith("T,0000007B,7,09A10101,"));

    // One leaving does not disturb the other, and a later one is served.
    first.socket.disconnectFromHost();
    TcpPeer third;
    QVERIFY(third.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(second, "T,0000007B,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);
    QVERIFY(exchange(third, "T,05F5E100,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);
}

// Keep-alives carry the BMC field most recently received on the connection, which is why one
// client here never sends anything and the other changes its field halfway.
void TestSimRelay::keepAliveFollowsLastBmcField() {
    Sim sim({"--port", "0", "--ping-ms", "20"});
    QVERIFY(sim.ready());
    TcpPeer silent, peer;
    QVERIFY(silent.connectTo(sim.port));
    QVERIFY(peer.connectTo(sim.port));

    const QByteArray ping = "T,0000007B,1,";
    peer.send("T,0000007B,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(peer.lines.count(ping) >= 2, kTimeout);
    // The answer has to come first: before the request arrived there was no field for a keep-alive
    // to carry.
    QVERIFY(peer.lines.first().startsWith("T,0000007B,7,09A10101,"));
    // No keep-alive without a BMC field to put in it.
    QVERIFY(silent.lines.isEmpty());

    peer.send("T,0000007B,2,1,\r\n");
    QVERIFY(sim.waitPrinted("< T,0000007B,2,1,"));
    // The poll brings a new field, and the next keep-alives must switch from 0000007B to 05F5E100.
    // The comparison is with whole lines, so the poll's own answers cannot satisfy it.
    peer.send("T,05F5E100,5,\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(peer.lines.contains("T,05F5E100,1,"), kTimeout);
    QVERIFY(sim.printed("> T,05F5E100,1,"));
}

// Builds a main with a QCoreApplication, which is enough for sockets and a child process. The moc
// include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimRelay)
#include "test_sim_relay.moc"
