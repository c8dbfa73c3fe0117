// The status bar's line, the newest event: failures with their reason and
// time (listed in the ERR lamp's tooltip while they hold), "No data since"
// after five silent seconds of a running link, "No reply to" for requests
// left unanswered for three, and successes. The link's watch runs on a clock
// the test moves.
#include "support/harness.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using test::Harness;

namespace {

const QDateTime kStart(QDate(2024, 5, 6), QTime(12, 34, 56));

struct Fixture {
    explicit Fixture(bool english) {
        h.link().setClock([this] { return clock; });
        h.get<QRadioButton>(english ? QStringLiteral("英文单选框") : QStringLiteral("简体中文单选框"))
            ->click();
        h.click(QStringLiteral("Debug按钮"));
        h.window->show();
    }
    // Moves the clock and lets the watch look once.
    void advance(int ms) {
        clock = clock.addMSecs(ms);
        h.link().watchTick();
    }
    // Starts a direct TCP link whose poll only runs when the test calls it.
    void start() {
        h.startTcp();
        h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        h.state().errorFlag = false;
    }
    void receive(const QByteArray &line) { h.tcp->inject(line + "\r\n"); }
    // A note of an unanswered request is on the bar.
    bool noted() const { return message().contains(u"No reply") || message().contains(u"未收到"); }
    QStatusBar *bar() const { return h.get<QStatusBar>(QStringLiteral("mainStatusBar")); }
    QString message() const { return bar()->currentMessage(); }
    QString errTip() const { return h.get<QLabel>(QStringLiteral("错误指示灯标签"))->toolTip(); }
    QString stamp() const { return clock.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  "); }
    void clickBar() { QTest::mouseClick(bar(), Qt::LeftButton); }
    QStringList monitorLines() const {
        return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
    }
    bool monitorHas(const QString &text) const {
        for (const QString &l : monitorLines())
            if (l.endsWith(QStringLiteral(": ") + text))
                return true;
        return false;
    }
    void setText(const QString &edit, const QString &text) { h.get<QLineEdit>(edit)->setText(text); }

    Harness h;
    QDateTime clock = kStart;
};

// What the monitor has of a failure: nothing (new words), its message (the
// words before a transport's reason), or the message and a "Reason:" line.
enum class Logged { Nothing, Message, MessageAndReason };

// One failure: how to cause it, the words (Chinese, English) the bar shows
// after the time, and what the monitor has of them.
struct FailureCase {
    const char *name;
    void (*cause)(Fixture &);
    const char16_t *chinese;
    const char16_t *english;
    Logged logged;
};

const FailureCase kFailures[] = {
    {"network open failed",
     [](Fixture &f) {
         f.h.tcp->failOpen = true;
         f.h.startTcp();
     },
     u"未能连接远程服务器，请检查您的网络设置！原因：refused by the test",
     u"Failed to connect to the remote server, please check your network! Reason: refused by the test",
     Logged::MessageAndReason},
    {"serial open failed",
     [](Fixture &f) {
         f.h.serial->failOpen = true;
         f.h.startSerial();
     },
     u"串口未能打开，请检查是这个串口否占用或者存在！原因：refused by the test",
     u"Failed to open serial port, please check if it is occupied or exists! Reason: refused by the test",
     Logged::MessageAndReason},
    {"network lost",
     [](Fixture &f) {
         f.start();
         f.h.tcp->drop();
     },
     u"远程连接被断开！原因：gone", u"Remote connection disconnected! Reason: gone", Logged::Message},
    {"serial lost",
     [](Fixture &f) {
         f.h.startSerial();
         f.h.serial->drop();
     },
     u"串口连接已断开，请检查串口设备！原因：gone",
     u"Serial port connection lost, please check the adapter! Reason: gone", Logged::Message},
    {"password error",
     [](Fixture &f) {
         f.start();
         f.receive("T,05F5E100,D,0,");
     },
     u"Password error!", u"Password error!", Logged::Message},
    {"password change failed",
     [](Fixture &f) {
         f.start();
         f.receive("T,05F5E100,F,0,");
     },
     u"Failed to change the password!", u"Failed to change the password!", Logged::Message},
    {"login password too long",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("远程密码编辑框"), QStringLiteral("123456789012"));
         f.receive("T,05F5E100,B,");
     },
     u"The password is too long", u"The password is too long", Logged::Message},
    {"new passwords differ",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("新密码编辑框"), QStringLiteral("abc"));
         f.setText(QStringLiteral("重复输入密码编辑框"), QStringLiteral("abd"));
         f.h.click(QStringLiteral("修改密码按钮"));
     },
     u"请正确输入！", u"Please input correctly!", Logged::Message},
    {"new password too long",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("新密码编辑框"), QStringLiteral("123456789012"));
         f.setText(QStringLiteral("重复输入密码编辑框"), QStringLiteral("123456789012"));
         f.h.click(QStringLiteral("修改密码按钮"));
     },
     u"The password is too long", u"The password is too long", Logged::Message},
    {"password change while stopped", [](Fixture &f) { f.h.click(QStringLiteral("修改密码按钮")); },
     u"BMS not connected!", u"BMS not connected!", Logged::Message},
    {"read while stopped", [](Fixture &f) { f.h.click(QStringLiteral("读最高极限电压按钮")); },
     u"BMS not connected!", u"BMS not connected!", Logged::Nothing},
    {"wrong clear confirmation",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("清时间小计1确认码编辑框"), QStringLiteral("19"));
         f.h.click(QStringLiteral("清时间小计1按钮"));
     },
     u"请输入正确的确认码", u"Please enter the correct confirmation code", Logged::Message},
    {"wrong retry confirmation",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("重新尝试启动确认码编辑框"), QStringLiteral("0019"));
         f.h.click(QStringLiteral("重新尝试启动按钮"));
     },
     u"重新尝试启动：确认码应为 019", u"Retry start: the confirmation code is 019", Logged::Nothing},
    {"debug frame not hex",
     [](Fixture &f) {
         f.start();
         f.setText(QStringLiteral("CANID编辑框"), QStringLiteral("09A0017G"));
         f.setText(QStringLiteral("前4字节编辑框"), QStringLiteral("FFFFFFFF"));
         f.setText(QStringLiteral("后4字节编辑框"), QStringLiteral("FFFFFFFF"));
         f.h.click(QStringLiteral("CAN调试数据发送按钮"));
     },
     u"CANID：请输入 8 位十六进制数（0–9、A–F）", u"CANID: enter 8 hexadecimal digits (0–9, A–F)",
     Logged::Nothing},
    {"refused input from a page",
     [](Fixture &f) {
         f.start();
         f.h.link().reportFailure(QStringLiteral("充电终止电压：2000 至 4500"),
                                  QStringLiteral("Charge end voltage: 2000 to 4500"));
     },
     u"充电终止电压：2000 至 4500", u"Charge end voltage: 2000 to 4500", Logged::Nothing},
};

} // namespace

class TestStatusNotes : public QObject {
    Q_OBJECT
private slots:
    // Each failure shows its words after the time, in the bar and the ERR
    // tooltip, with errorFlag raised; the monitor has the same words where
    // it always had a line. A click clears both.
    void failureShownUntilClicked_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("english");
        for (std::size_t i = 0; i < std::size(kFailures); ++i) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Chinese").arg(QLatin1String(kFailures[i].name))))
                << int(i) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(kFailures[i].name))))
                << int(i) << true;
        }
    }
    void failureShownUntilClicked() {
        QFETCH(int, which);
        QFETCH(bool, english);
        const FailureCase &c = kFailures[which];
        Fixture f(english);
        f.clock = kStart.addSecs(7);
        c.cause(f);
        const QString words = QString::fromUtf16(english ? c.english : c.chinese);
        const QString line = QStringLiteral("12:35:03  ") + words;
        QCOMPARE(f.message(), line);
        QCOMPARE(f.errTip(), line);
        QVERIFY(f.h.state().errorFlag);
        // The monitor keeps its own lines: the message, then the reason on its own.
        const qsizetype reasonAt =
            words.indexOf(english ? QStringLiteral(" Reason: ") : QStringLiteral("原因："));
        const QString message = reasonAt < 0 ? words : words.left(reasonAt);
        QCOMPARE(f.monitorHas(message), c.logged != Logged::Nothing);
        if (reasonAt >= 0)
            QCOMPARE(f.monitorHas(words.mid(reasonAt).trimmed()), c.logged == Logged::MessageAndReason);
        f.clickBar();
        QVERIFY(f.message().isEmpty());
        QVERIFY(f.errTip().isEmpty());
    }

    // The bar shows the newest event; failures that hold stay listed in the
    // ERR tooltip until the same thing succeeds. The click ends them all and
    // gives the lamp back the tooltip it had before the first.
    void failuresHoldUntilTheySucceed() {
        Fixture f(true);
        f.h.get<QLabel>(QStringLiteral("错误指示灯标签"))->setToolTip(QStringLiteral("before"));
        f.start();
        QCOMPARE(f.message(), QStringLiteral("Connected 12:34:56"));
        f.h.link().reportFailure(QStringLiteral("一"), QStringLiteral("one"));
        f.clock = f.clock.addSecs(2);
        f.h.link().reportFailure(QStringLiteral("二"), QStringLiteral("two"), QStringLiteral("row"));
        QCOMPARE(f.message(), QStringLiteral("12:34:58  two"));
        QCOMPARE(f.errTip(), QStringLiteral("12:34:56  one\n12:34:58  two"));
        f.h.link().reportFailure(QStringLiteral("二"), QStringLiteral("two again"), QStringLiteral("row"));
        QCOMPARE(f.errTip(), QStringLiteral("12:34:56  one\n12:34:58  two again"));
        // A later note is not hidden by a failure that holds.
        f.h.click(QStringLiteral("读最高极限电压按钮"));
        f.receive("T,05F5E100,2,1,"); // data keeps coming
        f.advance(3000);
        QCOMPARE(f.message(), QStringLiteral("12:35:01  No reply to Maximum Limit Cell Voltage after 3 s"));
        QCOMPARE(f.h.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->toolTip(),
                 QStringLiteral("No reply to Maximum Limit Cell Voltage after 3 s"));
        f.h.link().reportSuccess(QStringLiteral("row"), QStringLiteral("好"), QStringLiteral("fine"));
        QCOMPARE(f.message(), QStringLiteral("fine"));
        QCOMPARE(f.errTip(), QStringLiteral("12:34:56  one"));
        f.clickBar();
        QVERIFY(f.message().isEmpty());
        QCOMPARE(f.errTip(), QStringLiteral("before"));
    }

    // A good save of a row ends that row's refusal.
    void goodSaveEndsTheRowsRefusal() {
        Fixture f(true);
        f.start();
        f.setText(QStringLiteral("最高极限电压设定编辑框"), QStringLiteral("abc"));
        f.h.click(QStringLiteral("保存最高极限电压按钮"));
        QVERIFY(f.errTip().contains(u"Maximum Limit Cell Voltage"));
        f.setText(QStringLiteral("最高极限电压设定编辑框"), QStringLiteral("4200"));
        f.h.click(QStringLiteral("保存最高极限电压按钮"));
        f.receive("T,05F5E100,7,09A10177,AAFFFFFF,FFFFFFFF,");
        QCOMPARE(f.message(), QStringLiteral("Saved"));
        QVERIFY(f.errTip().isEmpty());
    }

    // A successful automatic reconnect ends the failure of the lost link.
    void reconnectEndsTheConnectFailure() {
        Fixture f(true);
        f.h.get<QCheckBox>(QStringLiteral("autoReconnectCheck"))->setChecked(true);
        f.start();
        f.h.tcp->drop();
        QVERIFY(f.errTip().contains(u"Remote connection disconnected!"));
        f.h.tcp->failOpen = true;
        QTRY_VERIFY_WITH_TIMEOUT(f.h.tcp->opens >= 2, 3000);
        QVERIFY(f.errTip().contains(u"Failed to connect to the remote server"));
        f.h.tcp->failOpen = false;
        QTRY_VERIFY_WITH_TIMEOUT(f.h.link().isLinkRunning(), 5000);
        QCOMPARE(f.message(), QStringLiteral("Reconnected after 2 attempts"));
        QVERIFY(f.errTip().isEmpty());
    }

    // Five seconds without a line while the link runs: "No data since" the
    // last one, without errorFlag; the next line clears it, and the next
    // silence names the time data was last seen.
    void noDataSince_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("Chinese") << false << QStringLiteral("自 12:34:56 起未收到数据")
                                 << QStringLiteral("自 12:35:01 起未收到数据");
        QTest::newRow("English") << true << QStringLiteral("No data since 12:34:56")
                                 << QStringLiteral("No data since 12:35:01");
    }
    void noDataSince() {
        QFETCH(bool, english);
        QFETCH(QString, first);
        QFETCH(QString, second);
        Fixture f(english);
        f.advance(60000); // a stopped link is never silent
        QVERIFY(f.message().isEmpty());
        f.clock = kStart;
        f.start();
        f.advance(4900);
        QCOMPARE(f.message(),
                 english ? QStringLiteral("Connected 12:34:56") : QStringLiteral("已连接 12:34:56"));
        f.advance(100);
        QCOMPARE(f.message(), first);
        QVERIFY(!f.h.state().errorFlag);
        QVERIFY(f.errTip().isEmpty());
        const QStringList monitor = f.monitorLines();
        f.receive("T,05F5E100,2,1,");
        f.advance(500);
        QVERIFY(f.message().isEmpty());
        f.advance(4900);
        QVERIFY(f.message().isEmpty());
        f.advance(100);
        QCOMPARE(f.message(), second);
        // Only the line that arrived reached the monitor.
        QCOMPARE(f.monitorLines().size(), monitor.size() + 1);
    }

    // A failure replaces the silence note and is not covered by it; after
    // the click the silence, still going on, is said again; Stop ends it.
    void failureOverSilence() {
        Fixture f(true);
        f.start();
        f.advance(5000);
        QCOMPARE(f.message(), QStringLiteral("No data since 12:34:56"));
        f.h.link().reportFailure(QStringLiteral("坏"), QStringLiteral("bad"));
        QCOMPARE(f.message(), QStringLiteral("12:35:01  bad"));
        f.advance(5000);
        QCOMPARE(f.message(), QStringLiteral("12:35:01  bad"));
        f.clickBar();
        QCOMPARE(f.message(), QStringLiteral("No data since 12:34:56"));
        f.h.click(QStringLiteral("通信按钮")); // Stop
        QVERIFY(f.message().isEmpty());
    }

    // A parameter read left unanswered for three seconds is named by its
    // row's caption; its label keeps "Wait" and errorFlag stays down. Rows
    // that share an identifier are told apart by their sub-code; unnamed
    // requests go by their identifier.
    void noReply_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("answer"); // the reply of a request sent alongside, or nothing
        QTest::addColumn<QString>("expected");
        QTest::newRow("own identifier, English")
            << true << QStringLiteral("读最高极限电压按钮") << QStringLiteral("最高极限电压显示标签")
            << QByteArray() << QStringLiteral("12:34:59  No reply to Maximum Limit Cell Voltage after 3 s");
        QTest::newRow("own identifier, Chinese")
            << false << QStringLiteral("读最高极限电压按钮") << QStringLiteral("最高极限电压显示标签")
            << QByteArray() << QStringLiteral("12:34:59  3 秒内未收到“最高极限电压”的回复");
        // 恢复充电电压 (sub-code 01) is answered, 充电终止电压 (00) is not.
        QTest::newRow("shared identifier, sub-code")
            << false << QStringLiteral("读充电终止电压按钮") << QStringLiteral("充电终止电压显示标签")
            << QByteArray("T,05F5E100,7,09A10181,010E10FF,FFFFFFFF,")
            << QStringLiteral("12:34:59  3 秒内未收到“充电终止电压”的回复");
    }
    void noReply() {
        QFETCH(bool, english);
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        Fixture f(english);
        f.start();
        QSignalSpy notes(&f.h.link(), &comm::Link::noReply);
        f.h.click(button);
        if (!answer.isEmpty()) {
            f.h.click(QStringLiteral("读恢复充电电压按钮"));
            f.advance(1000);
            f.receive(answer);
            QCOMPARE(f.h.get<QLabel>(QStringLiteral("恢复充电电压显示标签"))->text(), QStringLiteral("3600"));
            f.advance(1900);
        } else {
            f.advance(2900);
        }
        QVERIFY(!f.noted());
        f.advance(100);
        QCOMPARE(f.message(), expected);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(f.h.get<QLabel>(label)->text(), QStringLiteral("Wait"));
        QVERIFY(!f.h.state().errorFlag);
        f.advance(3000); // said once
        QCOMPARE(notes.size(), 1);
    }

    void unnamedRequestGoesByItsIdentifier() {
        Fixture f(true);
        f.start();
        f.setText(QStringLiteral("CANID编辑框"), QStringLiteral("09A00999"));
        f.setText(QStringLiteral("前4字节编辑框"), QStringLiteral("FFFFFFFF"));
        f.setText(QStringLiteral("后4字节编辑框"), QStringLiteral("FFFFFFFF"));
        f.h.click(QStringLiteral("CAN调试数据发送按钮"));
        f.advance(3000);
        QCOMPARE(f.message(), QStringLiteral("12:34:59  No reply to 09A00999 after 3 s"));
    }

    // An answered read leaves nothing pending and says nothing; a second
    // click after the note starts a new wait.
    void answeredReadSaysNothing() {
        Fixture f(true);
        f.start();
        QSignalSpy notes(&f.h.link(), &comm::Link::noReply);
        f.h.click(QStringLiteral("读最高极限电压按钮"));
        f.advance(2500);
        f.receive("T,05F5E100,7,09A10175,0E74FFFF,FFFFFFFF,");
        QCOMPARE(f.h.link().pendingRequests(), std::size_t(0));
        f.advance(3000);
        QVERIFY(!f.noted());
        QCOMPARE(notes.size(), 0);
        f.h.click(QStringLiteral("读最高极限电压按钮"));
        f.advance(3000);
        QCOMPARE(notes.size(), 1);
        f.h.click(QStringLiteral("读最高极限电压按钮"));
        f.advance(3000);
        QCOMPARE(notes.size(), 2);
    }

    // The BIC-count request the poll repeats every second is reported once
    // until it is answered, however often it goes out.
    void pollRequestReportedOncePerSilence() {
        Fixture f(true);
        f.start();
        QSignalSpy notes(&f.h.link(), &comm::Link::noReply);
        for (int s = 0; s < 10; ++s) {
            f.h.link().pollTick();
            f.advance(1000);
        }
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.at(0).at(0).toString(), QStringLiteral("No reply to BIC count after 3 s"));
        f.receive("T,05F5E100,7,09A10101,02FFFFFF,FFFFFFFF,");
        QCOMPARE(f.h.link().pendingRequests(), std::size_t(0));
    }

    // Stop and a lost link forget what was pending.
    void stopForgetsPending_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("Stop") << false;
        QTest::newRow("lost") << true;
    }
    void stopForgetsPending() {
        QFETCH(bool, lost);
        Fixture f(true);
        f.start();
        QSignalSpy notes(&f.h.link(), &comm::Link::noReply);
        f.h.click(QStringLiteral("读最高极限电压按钮"));
        QCOMPARE(f.h.link().pendingRequests(), std::size_t(1));
        if (lost)
            f.h.tcp->drop();
        else
            f.h.click(QStringLiteral("通信按钮"));
        QCOMPARE(f.h.link().pendingRequests(), std::size_t(0));
        f.start();
        f.advance(4000);
        QCOMPARE(notes.size(), 0);
    }
};

QTEST_MAIN(TestStatusNotes)
#include "test_status_notes.moc"
