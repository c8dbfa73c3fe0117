// bms-sim run as a real process: the serial line over a pseudo-terminal: bytes, pacing, signals.
#include "sim/sim_support.h"

using namespace simtest;

class TestSimSerial : public QObject {
    Q_OBJECT
private slots:
    void serialOverPty();
    void paceBaud_data();
    void paceBaud();
    void signalsQuitAndRemoveLink_data();
    void signalsQuitAndRemoveLink();
};

void TestSimSerial::serialOverPty() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("stale-target")), link)); // replaced by the sim

    Sim sim({"--mode", "serial", "--link", link});
    QVERIFY(sim.ready());
    QVERIFY(sim.ptyPath.startsWith(QLatin1String("/dev/")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath);

    for (int session = 0; session < 2; ++session) {
        // Closing and opening again, as the tool does on Stop and Start.
        PtyPeer pty;
        QVERIFY(pty.open(link));
        QList<QByteArray> answers;
        QVERIFY(exchange(pty, "T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n", false, &answers));
        QCOMPARE(answers.size(), 1);
        QVERIFY2(answers[0].startsWith("T,05F5E100,7,09A10101,02"), answers[0].constData());
        // LF alone ends a serial line and CR is dropped anywhere.
        QVERIFY(exchange(pty, "T,05F5E100,\r5,\n", false, &answers));
        QCOMPARE(answers.size(), 5);
        QVERIFY(sim.printed("< T,05F5E100,5,"));
        QVERIFY(pty.pending.isEmpty());
    }
}

void TestSimSerial::paceBaud_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("replies"); // a poll and its five replies, or requests nobody answers
    QTest::newRow("replies at 9600") << 9600 << true;
    QTest::newRow("requests at 9600") << 9600 << false;
    QTest::newRow("replies at 4800") << 4800 << true;
}

// A paced pty carries the bytes intact, and no faster than the line: N bytes
// take at least about N x 11 / baud seconds (a loose lower bound only).
void TestSimSerial::paceBaud() {
    QFETCH(int, baud);
    QFETCH(bool, replies);

    Sim sim({"--mode", "serial", "--pace-baud", QString::number(baud)});
    QVERIFY(sim.ready());
    PtyPeer pty;
    QVERIFY(pty.open(sim.ptyPath));
    const QByteArray poll = "T,05F5E100,5,\n";
    QByteArray requests;
    for (int i = 0; i < 10; ++i)
        requests += "T,05F5E100,6,09A0FF" + QByteArray::number(10 + i) + ",FFFFFFFF,FFFFFFFF,\n";
    const QByteArray last = "< " + requests.chopped(1).mid(requests.chopped(1).lastIndexOf('\n') + 1);

    QElapsedTimer clock;
    clock.start();
    pty.send(replies ? poll : requests);
    qsizetype carried = 0;
    if (replies) {
        QTRY_COMPARE_WITH_TIMEOUT(pty.lines.size(), 5, kTimeout);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(parseFrame(pty.lines[i]) &&
                         parseFrame(pty.lines[i])->id == "09A1000" + QByteArray::number(i + 1),
                     pty.lines[i].constData());
        for (const QByteArray &line : std::as_const(pty.lines))
            carried += line.size() + 2;
        carried += poll.size();
    } else {
        QVERIFY(sim.waitPrinted(last));
        QCOMPARE(printedAs(sim, "< ").size(), 10);
        carried = requests.size();
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    const double line = static_cast<double>(carried) * 11 / baud;
    QVERIFY2(
        seconds >= 0.8 * line,
        qPrintable(
            QStringLiteral("%1 bytes in %2 s, the line needs %3 s").arg(carried).arg(seconds).arg(line)));
}

void TestSimSerial::signalsQuitAndRemoveLink_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestSimSerial::signalsQuitAndRemoveLink() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    Sim sim({"--mode", "serial", "--link", link});
    QVERIFY(sim.ready());
    QVERIFY(QFileInfo(link).isSymLink());

    QCOMPARE(::kill(static_cast<pid_t>(sim.process.processId()), signal), 0);
    QVERIFY(sim.process.waitForFinished(kTimeout));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimSerial)
#include "test_sim_serial.moc"
