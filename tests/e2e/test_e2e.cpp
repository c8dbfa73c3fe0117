// The real bms-tool and the real link code against bms-sim, over loopback
// TCP (direct and through the relay) and a pseudo-terminal.
#include "app/main_window.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using test::SimProcess;
using test::tcpSettings;
using test::Tool;

// Apart from unreachableServer, the tests start a simulator first, because its port or terminal
// goes into the tool's settings, and then check both ends: the simulator's log and the tool's
// widgets and link state. In the log "<" marks a frame received from the tool and ">" one sent to
// it. An empty result from waitFor() means that the line was not seen.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // The program itself, started with --start, as a user would.
    void toolProcessDirect() {
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0")});
        const quint16 port = sim.port();
        QVERIFY(port);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("bms_user.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(tcpSettings(port, 1, "pw"));
        // Closing flushes the settings to disk; the child process reads the file on its own, so
        // this has to come before it starts.
        f.close();
        // Declared after the simulator and the directory, so it is destroyed before them and does
        // not outlive what it uses.
        test::ChildProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display, and the private config
        // directory keeps the settings of the user running the test out of it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        tool.setProcessEnvironment(env);
        // BMS_TOOL must name the program to test. If it is unset the start fails and the check
        // below ends the test.
        tool.start(qEnvironmentVariable("BMS_TOOL"),
                   {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--start")});
        QVERIFY(tool.waitForStarted());
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,$")).isEmpty());
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,5,$")).isEmpty());
        QVERIFY(!sim.waitFor(QStringLiteral("^> T,05F5E100,7,09A10005,")).isEmpty());
        // A successful start saved the settings, the password sealed.
        QFile saved(dir.filePath(QStringLiteral("bms_user.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        // The saved file keeps the address readable and marks the sealed password with enc1:. The
        // next check looks for the plain password as a whole field, with its commas, so that two
        // letters occurring by chance inside the sealed text do not fail it.
        QVERIFY2(content.startsWith("127.0.0.1,") && content.contains(",enc1:"), content.constData());
        QVERIFY(!content.contains(",pw,"));
        tool.terminate();
        QVERIFY(tool.waitForFinished(5000));
        // Read after the process has ended, so the output is complete up to its last line.
        QVERIFY(!tool.readAllStandardOutput().contains("pw"));
    }

    void directLinkCountsAndFollowsTheBmc() {
        // A ping every 200 ms makes a keep-alive arrive soon enough to be checked without a long
        // wait.
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--ping-ms"), QStringLiteral("200")});
        Tool t(tcpSettings(sim.port(), 1));
        // Debug is switched on before the start in the tests that later look for text in the
        // receive pane.
        t.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().isLinkRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().bicCountKnown(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().runningInfoComplete(), 5000);
        // Keep-alives from the far end are answered.
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,2,1,$")).isEmpty());
        // Only a lower bound, since frames go on arriving for as long as the test waits.
        QVERIFY(t.window->link().rxCount() >= 7);
        // No events are handled between the two reads, so the label and the counter can be
        // compared exactly.
        QCOMPARE(t.get<QLabel>(QStringLiteral("接收计数标签"))->text(),
                 QString::number(t.window->link().rxCount()));
        // The frames carry the BMC number in hex: 05F5E100 is 100000000.
        QCOMPARE(t.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text(), QStringLiteral("100000000"));
        const QString rx =
            test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
        QVERIFY(rx.contains(QStringLiteral("T,05F5E100,7,09A10101,02")));
    }

    void relayLogin_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << QByteArray("888888") << true;
        QTest::newRow("wrong") << QByteArray("777777") << false;
    }
    void relayLogin() {
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("relay"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("888888")});
        // The second argument picks the way to the BMC: 0 through the relay, 1 direct. The
        // password matters here because the relay asks for a login before it passes anything on.
        Tool t(tcpSettings(sim.port(), 0, password));
        t.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        t.start();
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,S1,$")).isEmpty());
        // The simulator logs the login with its fields masked as eight asterisks each, so the
        // pattern proves that a login was sent without showing its content.
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,SC,\\*{8},\\*{8},\\*{8},$")).isEmpty());
        // An accepted login leaves the link running with the tool's keep-alive off, and S5
        // follows. A refused one has to stop the link and say why in the receive pane.
        if (accepted) {
            QVERIFY(!sim.waitFor(QStringLiteral("^login ok$")).isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(t.window->link().isLoggedIn(), 5000);
            QVERIFY(!t.window->link().keepAliveEnabled());
            QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,S5,$")).isEmpty());
            QVERIFY(t.window->link().isLinkRunning());
        } else {
            QVERIFY(!sim.waitFor(QStringLiteral("^login refused$")).isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!t.window->link().isLinkRunning(), 5000);
            QVERIFY(test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")))
                        .join(u'\n')
                        .contains(QStringLiteral(": Password error!")));
        }
        // Holds for both rows: neither the right nor the wrong password may turn up in the
        // simulator's log.
        QVERIFY(!sim.lines().join(u'\n').contains(QString::fromLatin1(password)));
    }

    void relayPasswordChange() {
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("relay"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("888888")});
        const quint16 port = sim.port();
        Tool t(tcpSettings(port, 0, "888888"));
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().isLoggedIn(), 5000);
        t.get<QLineEdit>(QStringLiteral("新密码编辑框"))->setText(QStringLiteral("new1"));
        t.get<QLineEdit>(QStringLiteral("重复输入密码编辑框"))->setText(QStringLiteral("new1"));
        t.get<QPushButton>(QStringLiteral("修改密码按钮"))->click();
        QVERIFY(!sim.waitFor(QStringLiteral("^password changed$")).isEmpty());
        auto *status = t.get<QLabel>(QStringLiteral("修改密码状态标签"));
        // Polled, because the simulator can log the change before the tool has handled the reply.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Done"), 5000);
        // The change ends the session, so the tool has to log in afresh. The same simulator
        // process is still running and now holds the new password.
        QVERIFY(!t.window->link().isLinkRunning());
        // The user types the new password and starts again.
        t.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("new1"));
        t.start();
        QVERIFY(!sim.waitFor(QStringLiteral("^login ok$")).isEmpty());
    }

    void serialOverPseudoTerminal() {
        QTemporaryDir dir;
        const QString com = dir.filePath(QStringLiteral("COM2"));
        // The simulator opens a pseudo-terminal and puts a link to it at the path given with
        // --link.
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("serial"), QStringLiteral("--link"), com});
        QVERIFY(!sim.pty().isEmpty());
        Tool t(test::serialSettings(2));
        // The tool looks for its ports in its own data directory, so COM2 there is linked to the
        // simulator's COM2, which leads on to the terminal. It must be in place before start(),
        // and the 2 in the settings has to match the name.
        QVERIFY(QFile::link(com, t.dir.filePath(QStringLiteral("ports/COM2"))));
        t.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().isLinkRunning(), 5000);
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,$")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().bicCountKnown(), 5000);
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,5,$")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().runningInfoComplete(), 5000);

        // The far end goes away: an unplugged adapter, not a running link.
        sim.process().terminate();
        // When the simulator exits, its end of the terminal closes. The tool must take that as a
        // lost adapter: link down, error flag set and the message shown, instead of waiting on a
        // silent port.
        QTRY_VERIFY_WITH_TIMEOUT(!t.window->link().isLinkRunning(), 5000);
        QVERIFY(t.window->state().errorFlag);
        QVERIFY(test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")))
                    .join(u'\n')
                    .contains(QStringLiteral("Serial port connection lost, please check the adapter!")));
    }

    void farEndClosesTcp() {
        // Held by pointer so that reset() can end the simulator in the middle of the test while
        // the tool lives on.
        auto sim =
            std::make_unique<SimProcess>(QStringList{QStringLiteral("--mode"), QStringLiteral("direct"),
                                                     QStringLiteral("--port"), QStringLiteral("0")});
        Tool t(tcpSettings(sim->port(), 1));
        t.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().isLinkRunning(), 5000);
        sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!t.window->link().isLinkRunning(), 5000);
        // Closing by the far end has its own message, apart from the one for a server that could
        // not be reached.
        QVERIFY(test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")))
                    .join(u'\n')
                    .contains(QStringLiteral("Remote connection disconnected!")));
    }

    // Cells of two boards, the second with four cells not fitted.
    void cellsOfTwoBics() {
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--bics"), QStringLiteral("2"),
                        QStringLiteral("--board"), QStringLiteral("2:cells=12,sensors=6")});
        Tool t(tcpSettings(sim.port(), 1));
        t.start();
        // The reading of cells is switched on only after the board count is known, when its box
        // has to be enabled.
        QTRY_VERIFY_WITH_TIMEOUT(t.window->link().bicCountKnown(), 5000);
        auto *read = t.get<QCheckBox>(QStringLiteral("读取单体信息选择框"));
        QVERIFY(read->isEnabled());
        read->click();
        QVERIFY(read->isChecked());
        auto *board = t.get<QLabel>(QStringLiteral("实时返回的BIC编号标签"));
        QTRY_COMPARE_WITH_TIMEOUT(board->text(), QStringLiteral("1"), 5000);
        // Board 1 is fully fitted, so even its last cell shows a voltage.
        QTRY_VERIFY_WITH_TIMEOUT(t.get<QLabel>(QStringLiteral("单体16电压标签"))->text().endsWith(u'V'),
                                 5000);
        // The end of the identifier carries the board asked for: 09A01001 for board 1, 09A01002
        // for board 2 below.
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A01001,FFFFFFFF,FFFFFFFF,$")).isEmpty());

        t.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(board->text(), QStringLiteral("2"), 5000);
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A01002,FFFFFFFF,FFFFFFFF,$")).isEmpty());
        // Board 2 has 12 cells, so 13 is the first position to show a star and 12 the last with a
        // voltage. With 6 sensors the same edge lies at temperature 7.
        QTRY_COMPARE_WITH_TIMEOUT(t.get<QLabel>(QStringLiteral("单体13电压标签"))->text(),
                                  QStringLiteral("*"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(t.get<QLabel>(QStringLiteral("单体12电压标签"))->text().endsWith(u'V'),
                                 5000);
        QCOMPARE(t.get<QLabel>(QStringLiteral("温度7标签"))->text(), QStringLiteral("*"));
        // Two boards only: next stays on 2.
        t.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->click();
        QCOMPARE(t.window->link().plannedBic(), 2);
    }

    void unreachableServer() {
        // Listening for a moment gets a port number that is free, and closing it again leaves
        // nobody there, so the connection is refused. The number has to be read before close(),
        // after which serverPort() returns 0.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        Tool t(tcpSettings(port, 1));
        t.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        t.start();
        // The wait is for the attempt to end. Waiting for the link not to run would pass at once,
        // as it is not running while connecting either.
        QTRY_VERIFY_WITH_TIMEOUT(!t.window->link().isConnecting(), 6000);
        QVERIFY(!t.window->link().isLinkRunning());
        QVERIFY(t.window->state().errorFlag);
        QVERIFY(test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")))
                    .join(u'\n')
                    .contains(QStringLiteral(
                        "Failed to connect to the remote server, please check your network!")));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_e2e.moc"
