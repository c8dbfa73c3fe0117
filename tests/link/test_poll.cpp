// The poll timer, login and password change, driven tick by tick.
#include "support/harness.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using test::Harness;

class TestPoll : public QObject {
    Q_OBJECT

    static QTimer *poll(Harness &h) { return h.get<QTimer>(QStringLiteral("通信控制定时器")); }
    // Splits sent bytes into lines. The text after the last CR LF is empty and is removed, so
    // silence gives an empty list and a test can demand an exact number of lines.
    static QStringList lines(const QByteArray &wire) {
        QStringList out = QString::fromLatin1(wire).split(QStringLiteral("\r\n"));
        out.removeAll(QString());
        return out;
    }

private slots:
    void serialSequence() {
        Harness h;
        h.startSerial();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("100000000"));
        QCOMPARE(poll(h)->interval(), 300);
        h.link().pollTick();
        QCOMPARE(lines(h.serial->take()),
                 QStringList{QStringLiteral("T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,")});
        QCOMPARE(poll(h)->interval(), 1000);
        h.serial->inject("T,05F5E100,7,09A10101,03FFFFFF,FFFFFFFF,\n");
        QVERIFY(h.link().bicCountKnown());
        QCOMPARE(h.link().installedBicCount(), 3);
        QVERIFY(h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->isEnabled());
        for (int i = 0; i < 3; ++i) {
            h.link().pollTick();
            QCOMPARE(lines(h.serial->take()), QStringList{QStringLiteral("T,05F5E100,5,")});
            QCOMPARE(poll(h)->interval(), 1000);
        }
    }

    // With neither request answered, the second tick repeats both the S1 keep-alive and the count
    // request, at the same period.
    void remoteWithSilentRelay() {
        Harness h;
        h.startTcp(0);
        for (int i = 0; i < 2; ++i) {
            h.link().pollTick();
            QCOMPARE(lines(h.tcp->take()),
                     (QStringList{QStringLiteral("T,05F5E100,S1,"),
                                  QStringLiteral("T,05F5E100,S6,09A00100,FFFFFFFF,FFFFFFFF,")}));
            QCOMPARE(poll(h)->interval(), 1000);
        }
    }

    // Period and lines of a tick once the relay has accepted and the count is known.
    void periodRule_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("cells");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("period");
        const QString cell = QStringLiteral("T,05F5E100,S6,09A01002,FFFFFFFF,FFFFFFFF,");
        const QString run = QStringLiteral("T,05F5E100,S5,");
        QTest::newRow("logged in, cells on page 0") << true << true << 0 << cell << 1000;
        QTest::newRow("logged in, cells, other page") << true << true << 2 << run << 3000;
        QTest::newRow("logged in, no cells") << true << false << 0 << run << 3000;
        QTest::newRow("not logged in") << false << false << 0 << run << 1000;
    }
    void periodRule() {
        QFETCH(bool, loggedIn);
        QFETCH(bool, cells);
        QFETCH(int, page);
        QFETCH(QString, line);
        QFETCH(int, period);
        Harness h;
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,S2,\r\nT,05F5E100,7,09A10101,05FFFFFF,FFFFFFFF,\r\n");
        if (loggedIn)
            h.tcp->inject("T,05F5E100,D,1,\r\n");
        h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->setChecked(cells);
        h.get<QTabWidget>(QStringLiteral("总选择夹"))->setCurrentIndex(page);
        h.link().setPlannedBic(2);
        h.tcp->take();
        h.link().pollTick();
        QCOMPARE(lines(h.tcp->take()), QStringList{line});
        QCOMPARE(poll(h)->interval(), period);
    }

    // Twelve bytes are sent: one for the length and up to eleven for the text, filled up with 30.
    // Eleven letters give 0B and no filler. Twelve letters, or six double-byte characters, need
    // twelve text bytes and are refused.
    void login_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("empty") << QString() << QByteArray("T,05F5E100,SC,00303030,30303030,30303030,\r\n");
        QTest::newRow("11 characters")
            << QStringLiteral("abcdefghijk") << QByteArray("T,05F5E100,SC,0B616263,64656667,68696A6B,\r\n");
        // A double-byte character counts as two and is sent as its two bytes.
        QTest::newRow("double-byte") << QStringLiteral("中1")
                                     << QByteArray("T,05F5E100,SC,03D6D031,30303030,30303030,\r\n");
        QTest::newRow("12 characters") << QStringLiteral("abcdefghijkl") << QByteArray();
        QTest::newRow("6 double-byte") << QStringLiteral("中文中文中文") << QByteArray();
    }
    void login() {
        QFETCH(QString, password);
        QFETCH(QByteArray, wire);
        // Loaded from the settings file: the box keeps a longer text whole.
        Harness h(QByteArray(",8000,") + password.toUtf8() + ",100000000,0,0,0,1,");
        // Makes sure the long passwords really reached the box; a shortened one would pass the
        // length limit and void the refusal rows.
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->text(), password);
        h.click(QStringLiteral("Debug按钮"));
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,B,\r\n");
        QCOMPARE(h.tcp->take(), wire);
        QCOMPARE(h.state().errorFlag, wire.isEmpty());
        // A password that is too long blocks the answer but does not stop the link, unlike a login
        // refused by the relay.
        QVERIFY(h.link().isLinkRunning());
        const QString rx =
            test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
        QCOMPARE(rx.contains(QStringLiteral(": The password is too long")), wire.isEmpty());
    }

    // The new password travels as SE in the same layout as the login: a1b gives 03 61 31 62. A
    // mismatch is reported in the selected language. The too long row has equal entries and still
    // expects both messages, length first.
    void changePassword_data() {
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("same three") << QStringLiteral("a1b") << QStringLiteral("a1b") << false
                                    << QByteArray("T,05F5E100,SE,03613162,30303030,30303030,\r\n")
                                    << QStringList();
        QTest::newRow("both empty") << QString() << QString() << false
                                    << QByteArray("T,05F5E100,SE,00303030,30303030,30303030,\r\n")
                                    << QStringList();
        QTest::newRow("differ en") << QStringLiteral("abc") << QStringLiteral("abd") << false << QByteArray()
                                   << QStringList{QStringLiteral("Please input correctly!")};
        QTest::newRow("differ zh") << QStringLiteral("abc") << QStringLiteral("abd") << true << QByteArray()
                                   << QStringList{QStringLiteral("请正确输入！")};
        QTest::newRow("too long") << QStringLiteral("abcdefghijkl") << QStringLiteral("abcdefghijkl") << false
                                  << QByteArray()
                                  << QStringList{QStringLiteral("The password is too long"),
                                                 QStringLiteral("Please input correctly!")};
    }
    void changePassword() {
        QFETCH(QString, fresh);
        QFETCH(QString, repeat);
        QFETCH(bool, chinese);
        QFETCH(QByteArray, wire);
        QFETCH(QStringList, messages);
        Harness h;
        // Setting the property by name works through the QWidget pointer, without a cast to the
        // button's class.
        h.get<QWidget>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->setProperty("checked", true);
        h.click(QStringLiteral("Debug按钮"));
        h.startTcp(0);
        h.tcp->take();
        auto *status = h.get<QLabel>(QStringLiteral("修改密码状态标签"));
        h.get<QLineEdit>(QStringLiteral("新密码编辑框"))->setText(fresh);
        h.get<QLineEdit>(QStringLiteral("重复输入密码编辑框"))->setText(repeat);
        h.click(QStringLiteral("修改密码按钮"));
        QCOMPARE(h.tcp->take(), wire);
        // A sent request leaves "Wait" until the F answer arrives; a refused one shows "*".
        QCOMPARE(status->text(), wire.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
        QCOMPARE(h.state().errorFlag, wire.isEmpty());
        QStringList rx = test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
        QStringList shown;
        // Cuts the count prefix: everything after the first ": " is kept, so "0: text" becomes
        // "text".
        for (const QString &l : rx)
            shown << l.section(QStringLiteral(": "), 1);
        // Compares the last lines only, since the pane may hold earlier entries.
        QCOMPARE(shown.mid(shown.size() - messages.size()), messages);
    }

    // No link is started, so the request must end in the error flag and a message. The prefix is 0
    // because nothing has been received.
    void changePasswordWhileIdle() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.click(QStringLiteral("修改密码按钮"));
        QVERIFY(h.state().errorFlag);
        QCOMPARE(test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).last(),
                 QStringLiteral("0: BMS not connected!"));
    }
};

// Supplies its own main(), so these tests build into a separate program from the dispatcher tests.
QTEST_MAIN(TestPoll)
#include "test_poll.moc"
