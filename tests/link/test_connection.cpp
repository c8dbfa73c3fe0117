// Start/Stop over both transports, its failures and the BMC-number rule.
#include "monitor/monitor.h"
#include "support/harness.h"
#include "ui/lamp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

using test::Harness;

// Drives the monitor window through its widgets and checks how the link starts, stops, fails and
// drops over serial and TCP. Each test builds its own Harness, so no state passes between tests. A
// test sets widgets, starts the link, then feeds text in with inject() or breaks the connection
// through h.serial or h.tcp. It then compares the link, the window and the settings file with what
// is expected. Slots ending in _data supply rows, and Qt Test runs the slot of the same name once
// per row.
class TestConnection : public QObject {
    Q_OBJECT

    static QStringList rx(Harness &h) {
        return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
    }
    // True only when all eight connection widgets are enabled. The negated form used while a link
    // is up or opening therefore proves that at least one is disabled, not that all are.
    static bool settingsEnabled(Harness &h) {
        for (const char16_t *n :
             {u"串口通信单选框", u"串口号选择框", u"网络通信单选框", u"网络模式选择框", u"服务器地址编辑框",
              u"服务器端口编辑框", u"BMC编号编辑框", u"远程密码编辑框"}) {
            auto *w = ui::child<QWidget>(h.window.get(), QString::fromUtf16(n));
            if (!w->isEnabled())
                return false;
        }
        return true;
    }
    // Reads the lamp's fill: the tests expect green (0, 255, 0) for the transport in use and black
    // for one that is not.
    static QColor lamp(Harness &h, const char16_t *name) {
        return h.get<ui::Lamp>(QString::fromUtf16(name))->fill();
    }

private slots:
    // A value read before the link restarted shows grey with when it was
    // read, until it is read again.
    void oldValuesShowGrey() {
        Harness h;
        // The language is chosen first because the tooltip is compared with English words below.
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        auto *label = h.get<QLabel>(QStringLiteral("最高极限电压显示标签"));
        // Taken before any value arrives, so the last colour check compares with the label's own
        // default and not with a fixed colour.
        const QColor normal = label->palette().color(QPalette::WindowText);
        h.startTcp(1);
        h.click(QStringLiteral("读最高极限电压按钮"));
        // The first four hex digits of the data carry the reading: 0E74 is 3700, the text expected
        // next. The later reply's 0E10 is 3600, so a fresh reading can be told from the kept one.
        h.tcp->inject("T,05F5E100,7,09A10175,0E74FFFF,FFFFFFFF,\r\n");
        QCOMPARE(label->text(), QStringLiteral("3700"));
        // The first click stops the link and the second starts it again. The value has to survive
        // both, and only its colour and tooltip change.
        h.click(QStringLiteral("通信按钮"));
        h.click(QStringLiteral("通信按钮"));
        QVERIFY(h.link().isLinkRunning());
        QCOMPARE(label->text(), QStringLiteral("3700"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(128, 128, 128));
        // Only the two ends of the tooltip are compared, because the part between them tells when
        // the value was read and differs from run to run.
        QVERIFY2(label->toolTip().startsWith(u"read ") &&
                     label->toolTip().endsWith(u", before the link restarted"),
                 qPrintable(label->toolTip()));
        h.click(QStringLiteral("读最高极限电压按钮"));
        h.tcp->inject("T,05F5E100,7,09A10175,0E10FFFF,FFFFFFFF,\r\n");
        QCOMPARE(label->text(), QStringLiteral("3600"));
        QCOMPARE(label->palette().color(QPalette::WindowText), normal);
        QVERIFY(label->toolTip().isEmpty());
    }

    void serialStartAndStop() {
        Harness h;
        h.get<QComboBox>(QStringLiteral("串口号选择框"))->setCurrentIndex(0);
        h.startSerial();
        QVERIFY(h.link().isLinkRunning());
        QCOMPARE(h.get<QPushButton>(QStringLiteral("通信按钮"))->text(), QStringLiteral("Stop"));
        QCOMPARE(lamp(h, u"串口状态显示"), QColor(0, 255, 0));
        QCOMPARE(lamp(h, u"网络状态显示"), QColor(0, 0, 0));
        QVERIFY(!settingsEnabled(h));
        auto *poll = h.get<QTimer>(QStringLiteral("通信控制定时器"));
        QVERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 300);
        QCOMPARE(h.get<QTimer>(QStringLiteral("升级查询控制定时器"))->interval(), 1000);
        // The settings of a successful start are saved.
        QCOMPARE(h.readFile(QStringLiteral("bms_user.txt")).right(9), QByteArray(",0,0,0,0,"));

        // The saved settings are overwritten with a marker while the link is up. If stopping saved
        // them again, the marker would be gone at the check below.
        h.writeFile(QStringLiteral("bms_user.txt"), "untouched");
        h.click(QStringLiteral("通信按钮"));
        QVERIFY(!h.link().isLinkRunning());
        QCOMPARE(h.get<QPushButton>(QStringLiteral("通信按钮"))->text(), QStringLiteral("Start"));
        QCOMPARE(lamp(h, u"串口状态显示"), QColor(0, 0, 0));
        QVERIFY(settingsEnabled(h));
        QVERIFY(!poll->isActive());
        QCOMPARE(h.serial->closes, 1);
        QCOMPARE(h.readFile(QStringLiteral("bms_user.txt")), QByteArray("untouched"));
        QVERIFY(!h.state().errorFlag);
    }

    // Item 0 and item 1 both lead to COM1, and item 7 leads to COM7, so past the empty first item
    // the index is the port number.
    void serialItemChoosesDevice_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("link");
        QTest::newRow("empty item opens COM1") << 0 << QStringLiteral("COM1");
        QTest::newRow("COM1") << 1 << QStringLiteral("COM1");
        QTest::newRow("COM7") << 7 << QStringLiteral("COM7");
    }
    void serialItemChoosesDevice() {
        QFETCH(int, item);
        QFETCH(QString, link);
        Harness h;
        // Builds ports/COMn as a symbolic link to a device-COMn file inside the harness directory.
        // The transport must be given the link's target and not the path of the link, which is
        // what the last check compares.
        QDir(h.dir.path()).mkpath(QStringLiteral("ports"));
        const QString target = h.dir.filePath(QStringLiteral("device-") + link);
        h.writeFile(QStringLiteral("device-") + link, "");
        QVERIFY(QFile::link(target, h.dir.filePath(QStringLiteral("ports/") + link)));
        h.get<QComboBox>(QStringLiteral("串口号选择框"))->setCurrentIndex(item);
        h.startSerial();
        QCOMPARE(h.serial->settings.device, target);
    }

    void serialOpenFailure_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false
                            << QStringLiteral(
                                   "Failed to open serial port, please check if it is occupied or exists!");
        QTest::newRow("zh") << true << QStringLiteral("串口未能打开，请检查是这个串口否占用或者存在！");
    }
    void serialOpenFailure() {
        QFETCH(bool, chinese);
        QFETCH(QString, message);
        Harness h;
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        // Tests that read the receive pane through rx() click this button before the event whose
        // message they look for.
        h.click(QStringLiteral("Debug按钮"));
        h.serial->failOpen = true;
        h.startSerial();
        QVERIFY(!h.link().isLinkRunning());
        QVERIFY(h.state().errorFlag);
        QVERIFY(settingsEnabled(h));
        QVERIFY(!h.get<QTimer>(QStringLiteral("通信控制定时器"))->isActive());
        const QStringList lines = rx(h);
        // Guards the index below: with fewer than two lines, size() - 2 would be negative. The
        // translated message comes next to last, after the count "0: ", and the transport's own
        // reason follows as the last line.
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
        QCOMPARE(lines[lines.size() - 2], QStringLiteral("0: ") + message);
        QVERIFY(lines.last().contains(QStringLiteral("refused by the test")));
        // A failed start saves nothing, unlike the successful one in serialStartAndStop.
        QVERIFY(h.readFile(QStringLiteral("bms_user.txt")).isNull());
    }

    // The rule goes by value and not by length: 100000000 to 999999999 is accepted. "0200000000"
    // has ten characters but is worth 200000000, so it passes and the box is rewritten without the
    // zero. Rejected text stays as typed, even when it is too long for a 64-bit integer.
    void bmcNumberRule_data() {
        QTest::addColumn<QString>("bmc");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("after");
        QTest::newRow("8 digits") << QStringLiteral("99999999") << false << QStringLiteral("99999999");
        QTest::newRow("10 digits") << QStringLiteral("1000000000") << false << QStringLiteral("1000000000");
        QTest::newRow("leading zero") << QStringLiteral("0200000000") << true << QStringLiteral("200000000");
        QTest::newRow("lowest") << QStringLiteral("100000000") << true << QStringLiteral("100000000");
        QTest::newRow("highest") << QStringLiteral("999999999") << true << QStringLiteral("999999999");
        QTest::newRow("negative") << QStringLiteral("-100000000") << false << QStringLiteral("-100000000");
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("huge") << QStringLiteral("99999999999999999999999") << false
                              << QStringLiteral("99999999999999999999999");
    }
    void bmcNumberRule() {
        QFETCH(QString, bmc);
        QFETCH(bool, accepted);
        QFETCH(QString, after);
        Harness h;
        // Must exist before the start, since the message box is raised during startTcp().
        test::MessageBoxCatcher box;
        h.startTcp(1, bmc);
        QCOMPARE(h.link().isLinkRunning(), accepted);
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text(), after);
        // A rejected number stops the start before the transport is opened, so the open count
        // stays 0. It is not treated as a link error either, and errorFlag stays clear.
        QCOMPARE(h.tcp->opens, accepted ? 1 : 0);
        QVERIFY(!h.state().errorFlag);
        if (!accepted) {
            QCOMPARE(box.title, QStringLiteral("Error message"));
            QCOMPARE(box.text, QStringLiteral("Please enter the correct BMC number!"));
        }
    }

    void bmcNumberBoxInChinese() {
        Harness h;
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        test::MessageBoxCatcher box;
        h.startTcp(1, QStringLiteral("12"));
        QCOMPARE(box.title, QStringLiteral("错误信息"));
        QCOMPARE(box.text, QStringLiteral("请输入正确的BMC编号！"));
    }

    // The number rule is for TCP only. Over serial "abc" does not prevent the start, and the
    // request goes out with 00000000 in the number field.
    void serialAcceptsAnyBmcNumber() {
        Harness h;
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("abc"));
        h.startSerial();
        QVERIFY(h.link().isLinkRunning());
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QCOMPARE(h.serial->take(), QByteArray("T,00000000,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n"));
    }

    // Typing into the BMC box: the number goes to the link and comes back
    // announced, and the box keeps the cursor where the typing is.
    void typingTheBmcNumberKeepsTheCursor() {
        Harness h;
        auto *box = h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"));
        // Eight digits with the cursor after the first: typing 9 gives 1, 9, 0000000, which is
        // 190000000, and leaves the cursor at 2.
        box->setText(QStringLiteral("10000000"));
        box->setFocus();
        box->setCursorPosition(1);
        QTest::keyClick(box, Qt::Key_9);
        QCOMPARE(box->text(), QStringLiteral("190000000"));
        QCOMPARE(h.link().settings().bmcNumber, QStringLiteral("190000000"));
        QCOMPARE(box->cursorPosition(), 2);
        // QLineEdit::setText() drops the undo history and moves the cursor to the end. Undo still
        // being available shows that the announced number was not written back over the typed
        // text.
        QVERIFY(box->isUndoAvailable());
    }

    void tcpStartPassesHostAndPort() {
        Harness h;
        h.startTcp(0);
        QVERIFY(h.link().isLinkRunning());
        QCOMPARE(h.tcp->settings.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(h.tcp->settings.port, quint16(8000));
        QCOMPARE(h.tcp->settings.connectTimeoutMs, 5000);
        QCOMPARE(lamp(h, u"网络状态显示"), QColor(0, 255, 0));
        QVERIFY(h.link().keepAliveEnabled());
    }

    // Network mode 1 runs without keep-alive, while mode 0 in the test above has it on.
    void directModeHasNoKeepAlive() {
        Harness h;
        h.startTcp(1);
        QVERIFY(!h.link().keepAliveEnabled());
    }

    void tcpConnectFailure() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.tcp->failOpen = true;
        h.startTcp(1);
        QVERIFY(!h.link().isLinkRunning());
        QVERIFY(h.state().errorFlag);
        QVERIFY(settingsEnabled(h));
        QVERIFY(rx(h).contains(
            QStringLiteral("0: Failed to connect to the remote server, please check your network!")));
    }

    // While connecting, Start is not re-entered and the window stays usable.
    void connectingIsNotReentered() {
        Harness h;
        // Keeps the open pending until finishOpen(), so the state between the click and the
        // outcome can be checked.
        h.tcp->deferOpen = true;
        h.startTcp(1);
        auto *button = h.get<QPushButton>(QStringLiteral("通信按钮"));
        QVERIFY(h.link().isConnecting());
        QVERIFY(!button->isEnabled());
        QVERIFY(!settingsEnabled(h));
        // Called on the link directly because the button is disabled and a click would do nothing.
        // The open count staying at 1 shows that the link itself also refuses a second start.
        h.link().toggleLink();
        QCOMPARE(h.tcp->opens, 1);
        h.tcp->finishOpen(false);
        QVERIFY(!h.link().isConnecting());
        QVERIFY(button->isEnabled());
        QVERIFY(settingsEnabled(h));
        QVERIFY(!h.link().isLinkRunning());
        QVERIFY(h.state().errorFlag);
    }

    void farEndCloses_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("message");
        QTest::newRow("tcp en") << false << false << QStringLiteral("Remote connection disconnected!");
        QTest::newRow("tcp zh") << false << true << QStringLiteral("远程连接被断开！");
        QTest::newRow("serial en") << true << false
                                   << QStringLiteral(
                                          "Serial port connection lost, please check the adapter!");
        QTest::newRow("serial zh") << true << true << QStringLiteral("串口连接已断开，请检查串口设备！");
    }
    void farEndCloses() {
        QFETCH(bool, serial);
        QFETCH(bool, chinese);
        QFETCH(QString, message);
        Harness h;
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        h.click(QStringLiteral("Debug按钮"));
        if (serial)
            h.startSerial();
        else
            h.startTcp(0);
        QVERIFY(h.link().isLinkRunning());
        // The relay's acceptance; the count the monitor's lines carry starts again after it.
        if (serial)
            h.serial->inject("T,05F5E100,D,1,\n");
        else
            h.tcp->inject("T,05F5E100,D,1,\r\n");
        QVERIFY(h.link().isLoggedIn());
        // The injected line above was counted, and the message expected at the end begins with "0:
        // ".
        h.link().clearRxCount();
        // Puts the window and the link into a state the drop has to undo: the box is enabled and
        // checked, and the planned number is 3 where 1 is expected afterwards.
        auto *cells = h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"));
        cells->setEnabled(true);
        cells->setChecked(true);
        h.link().setPlannedBic(3);
        if (serial)
            h.serial->drop();
        else
            h.tcp->drop();
        QVERIFY(!h.link().isLinkRunning());
        QCOMPARE(h.get<QPushButton>(QStringLiteral("通信按钮"))->text(),
                 chinese ? QStringLiteral("开始") : QStringLiteral("Start"));
        QCOMPARE(lamp(h, u"串口状态显示"), QColor(0, 0, 0));
        QCOMPARE(lamp(h, u"网络状态显示"), QColor(0, 0, 0));
        QVERIFY(settingsEnabled(h));
        QVERIFY(!h.get<QTimer>(QStringLiteral("通信控制定时器"))->isActive());
        QVERIFY(h.state().errorFlag);
        QVERIFY(!cells->isEnabled());
        QVERIFY(!cells->isChecked());
        QCOMPARE(h.link().plannedBic(), 1);
        // Left for the next start to clear.
        QVERIFY(h.link().isLoggedIn());
        QCOMPARE(rx(h).last(), QStringLiteral("0: ") + message);
    }

    // Each change of the login and keep-alive flags is told once, by the link.
    void loginFlagsTellTheirChanges() {
        Harness h;
        QStringList told;
        QObject::connect(&h.link(), &comm::Link::loggedInChanged, &h.link(),
                         [&](bool on) { told << QStringLiteral("login %1").arg(on); });
        QObject::connect(&h.link(), &comm::Link::keepAliveChanged, &h.link(),
                         [&](bool on) { told << QStringLiteral("keep-alive %1").arg(on); });
        h.startTcp(0);
        // The acceptance is sent twice but "login 1" is expected once, because a repeated value is
        // not announced. By the time of the stop keep-alive is already off, so only "login 0"
        // follows.
        h.tcp->inject("T,05F5E100,S2,\r\nT,05F5E100,D,1,\r\nT,05F5E100,D,1,\r\n");
        h.click(QStringLiteral("通信按钮"));
        QCOMPARE(told, (QStringList{QStringLiteral("keep-alive 1"), QStringLiteral("keep-alive 0"),
                                    QStringLiteral("login 1"), QStringLiteral("login 0")}));
    }

    // An ordinary stop clears the login, unlike the dropped connection in farEndCloses, which
    // leaves it set. Of each pair of alarm flags only the first is cleared, and the second
    // outlives the stop.
    void startStopClearsFlags() {
        Harness h;
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,D,1,\r\n");
        QVERIFY(h.link().isLoggedIn());
        h.link().learnBicCount(2);
        h.link().setAlarmFlags({true, true}, {true, true});
        h.get<QLineEdit>(QStringLiteral("新密码编辑框"))->setText(QStringLiteral("abc"));
        h.click(QStringLiteral("通信按钮"));
        QVERIFY(!h.link().isLoggedIn());
        QVERIFY(!h.link().bicCountKnown());
        QVERIFY(!h.link().keepAliveEnabled());
        QVERIFY(!h.link().faultFlags()[0]);
        QVERIFY(h.link().faultFlags()[1]);
        QVERIFY(!h.link().warningFlags()[0]);
        QVERIFY(h.link().warningFlags()[1]);
        QVERIFY(h.get<QLineEdit>(QStringLiteral("新密码编辑框"))->text().isEmpty());
    }

    // The second start must replace the saved settings and not add to them, so 9001 follows the
    // host and 8000 is nowhere in the file.
    void lastPortWinsInSettingsFile() {
        Harness h;
        h.startTcp(1);
        h.click(QStringLiteral("通信按钮"));
        h.get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->setText(QStringLiteral("9001"));
        h.click(QStringLiteral("通信按钮"));
        const QByteArray file = h.readFile(QStringLiteral("bms_user.txt"));
        QVERIFY(file.startsWith("127.0.0.1,9001,"));
        QVERIFY(!file.contains("8000"));
    }

    void counterButtons() {
        Harness h;
        h.startSerial();
        // Two short lines in one chunk count as two, so the counter goes by lines and not by
        // chunks.
        h.serial->inject("T,1,\nT,2,\n");
        QCOMPARE(h.get<QLabel>(QStringLiteral("接收计数标签"))->text(), QStringLiteral("2"));
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QVERIFY(h.link().countTx());
        // Without a count above zero here, the zero checked after the clear button would prove
        // nothing.
        QVERIFY(h.link().txCount() > 0);
        h.click(QStringLiteral("清零发送计数按钮"));
        h.click(QStringLiteral("清零接收计数按钮"));
        QCOMPARE(h.link().txCount(), 0u);
        QCOMPARE(h.link().rxCount(), 0u);
        QCOMPARE(h.get<QLabel>(QStringLiteral("发送计数标签"))->text(), QStringLiteral("0"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("接收计数标签"))->text(), QStringLiteral("0"));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestConnection)
#include "test_connection.moc"
