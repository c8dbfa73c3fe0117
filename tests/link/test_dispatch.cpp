// Sending, receiving, framing through the link, and the dispatcher.
#include "core/routing.h"
#include "support/harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

// One recorded handler call. The row is an index into the routing table, and the strings are
// copies, so the record stays valid after the handler's reference arguments are gone.
struct Call {
    int row;
    std::string id, d1, d2;
};

// Attaches a recorder to every routing row.
std::vector<Call> *recordAll(Harness &h) {
    // The vector lives on the heap because the attached handlers keep its address after this
    // function returns. The caller owns it and must keep it alive as long as input is injected.
    auto *calls = new std::vector<Call>;
    const auto table = core::routingTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The index is captured by value, so each handler still knows its own row after the loop
        // has ended.
        h.link().attach(table[i].key,
                        [calls, i](const std::string &id, const std::string &d1, const std::string &d2) {
                            calls->push_back({static_cast<int>(i), id, d1, d2});
                        });
    }
    return calls;
}

// Takes the name as char16_t so that callers can pass plain u"" literals, then finds the text pane
// of that name below the window.
QStringList pane(Harness &h, const char16_t *name) {
    return test::paneLines(ui::child<QPlainTextEdit>(h.window.get(), QString::fromUtf16(name)));
}

} // namespace

class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    void transmitByTransportAndMode_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray line = "T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
        QTest::newRow("serial") << true << 0 << line;
        QTest::newRow("remote") << false << 0 << QByteArray("T,05F5E100,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
        QTest::newRow("direct") << false << 1 << line;
        QTest::newRow("no mode") << false << -1 << QByteArray();
    }
    void transmitByTransportAndMode() {
        QFETCH(bool, serial);
        QFETCH(int, mode);
        QFETCH(QByteArray, wire);
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        if (serial)
            h.startSerial();
        else
            h.startTcp(mode == -1 ? 1 : mode);
        h.get<QComboBox>(QStringLiteral("网络模式选择框"))->setCurrentIndex(mode);
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("100000000"));
        h.link().countTx();
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QCOMPARE(serial ? h.serial->take() : h.tcp->take(), wire);
        QVERIFY(h.link().txPending());
        const QStringList sent = pane(h, u"发送数据编辑框");
        QCOMPARE(sent.last(),
                 QStringLiteral("0: ") + QString::fromLatin1(wire).remove(QStringLiteral("\r\n")));
    }

    void sendWhileIdleIsRefused() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QVERIFY(h.state().errorFlag);
        QVERIFY(!h.link().txPending());
        QVERIFY(pane(h, u"发送数据编辑框").isEmpty());
    }

    // A B line makes the link answer with SC and the password. The first byte is the length, then
    // come the characters, and 30 fills the rest: abc gives 03 61 62 63. The wire carries the real
    // words while the pane shows asterisks.
    void passwordWordsAreMaskedInTheSendPane() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        // The password must be in the box before the B line arrives, because the answer is sent
        // during the inject call.
        h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("abc"));
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,B,\r\n");
        QCOMPARE(h.tcp->take(), QByteArray("T,05F5E100,SC,03616263,30303030,30303030,\r\n"));
        const QString shown = pane(h, u"发送数据编辑框").join(u'\n');
        QVERIFY(shown.contains(QStringLiteral("T,05F5E100,SC,********,********,********,")));
        // Searches the whole pane, so an unmasked copy in another line would fail too.
        QVERIFY(!shown.contains(QStringLiteral("03616263")));
    }

    // The last two columns tell the outcomes apart. A refused login (D,0) stops the link with an
    // error, a changed password (F,1) stops it without one, and a failed change (F,0) sets the
    // error but leaves the link running. The remaining rows expect a running link and no error.
    void typeReactions_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("error");
        QTest::newRow("keep-alive direct")
            << 1 << QByteArray("T,05F5E100,1,\r\n") << QByteArray("T,05F5E100,2,1,\r\n") << true << false;
        QTest::newRow("keep-alive remote")
            << 0 << QByteArray("T,05F5E100,1,\r\n") << QByteArray("T,05F5E100,S2,1,\r\n") << true << false;
        // Field 2 is copied, not rebuilt from the box.
        QTest::newRow("keep-alive copies field 2")
            << 1 << QByteArray("T,0000007B,1,\r\n") << QByteArray("T,0000007B,2,1,\r\n") << true << false;
        // The type must be closed by a comma; a 1 directly before CR LF is not answered as a
        // keep-alive.
        QTest::newRow("no comma after type")
            << 1 << QByteArray("T,05F5E100,1\r\n") << QByteArray() << true << false;
        QTest::newRow("login refused")
            << 0 << QByteArray("T,05F5E100,D,0,\r\n") << QByteArray() << false << true;
        // The first line stops the link while the second is still in the same chunk. The end state
        // must equal that of a single refusal.
        QTest::newRow("login refused twice in a chunk")
            << 0 << QByteArray("T,05F5E100,D,0,\r\nT,05F5E100,D,0,\r\n") << QByteArray() << false << true;
        // Without a fourth field there is no verdict, so the line must not be taken as a refusal.
        QTest::newRow("D without field 4")
            << 0 << QByteArray("T,05F5E100,D\r\n") << QByteArray() << true << false;
        QTest::newRow("password changed")
            << 0 << QByteArray("T,05F5E100,F,1,\r\n") << QByteArray() << false << false;
        QTest::newRow("password change failed")
            << 0 << QByteArray("T,05F5E100,F,0,\r\n") << QByteArray() << true << true;
        // The leading T is matched exactly: a lower-case letter, or a blank before it, leaves the
        // line without answer or error.
        QTest::newRow("lower-case t")
            << 1 << QByteArray("t,05F5E100,1,\r\n") << QByteArray() << true << false;
        QTest::newRow("leading blank")
            << 1 << QByteArray(" T,05F5E100,1,\r\n") << QByteArray() << true << false;
        QTest::newRow("unknown type")
            << 1 << QByteArray("T,05F5E100,Q,\r\n") << QByteArray() << true << false;
    }
    void typeReactions() {
        QFETCH(int, mode);
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QFETCH(bool, running);
        QFETCH(bool, error);
        Harness h;
        h.startTcp(mode);
        h.tcp->inject(in);
        // The output is compared whole, so an extra line fails a row just as a missing one does.
        QCOMPARE(h.tcp->take(), out);
        QCOMPARE(h.link().isLinkRunning(), running);
        QCOMPARE(h.state().errorFlag, error);
    }

    void loginAndPasswordChangeTexts() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,S2,\r\nT,05F5E100,D,1,\r\n");
        QVERIFY(!h.link().keepAliveEnabled());
        QVERIFY(h.link().isLoggedIn());
        auto *status = h.get<QLabel>(QStringLiteral("修改密码状态标签"));
        h.tcp->inject("T,05F5E100,F,0,\r\n");
        QCOMPARE(status->text(), QStringLiteral("Error"));
        QVERIFY(
            pane(h, u"接收数据编辑框").last().endsWith(QStringLiteral(": Failed to change the password!")));
        h.tcp->inject("T,05F5E100,F,1,\r\n");
        QCOMPARE(status->text(), QStringLiteral("Done"));
        QVERIFY(!h.link().isLinkRunning());
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,D,0,\r\n");
        QVERIFY(pane(h, u"接收数据编辑框").join(u'|').contains(QStringLiteral(": Password error!")));
    }

    void bmcNumberFollowsTheAnswer_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QString>("box");
        QTest::newRow("hex") << QByteArray("T,05F5E100,7,09A10001,41200000,3F800000,\r\n")
                             << QStringLiteral("100000000");
        QTest::newRow("invalid") << QByteArray("T,XYZ,7,\r\n") << QStringLiteral("0");
        QTest::newRow("not a T line") << QByteArray("X,1,2,\r\n") << QStringLiteral("123456789");
    }
    void bmcNumberFollowsTheAnswer() {
        QFETCH(QByteArray, in);
        QFETCH(QString, box);
        Harness h;
        h.startTcp(1, QStringLiteral("123456789"));
        h.tcp->inject(in);
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text(), box);
        QCOMPARE(h.link().rxCount(), 1u);
    }

    void routing_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("plannedBic");
        QTest::addColumn<bool>("cells");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("running info")
            << QByteArray("T,05F5E100,7,09A10001,41200000,3F800000,\r\n") << 1 << false << QList<int>{0};
        QTest::newRow("lower case") << QByteArray("T,05F5E100,7,09a10001,41200000,3F800000,\r\n") << 1
                                    << false << QList<int>{};
        QTest::newRow("cell frame, BIC 1")
            << QByteArray("T,05F5E100,7,09A11101,0,0,\r\n") << 1 << true << QList<int>{50};
        QTest::newRow("cell frame, other BIC")
            << QByteArray("T,05F5E100,7,09A11101,0,0,\r\n") << 2 << true << QList<int>{};
        QTest::newRow("cell frame, not reading")
            << QByteArray("T,05F5E100,7,09A11101,0,0,\r\n") << 1 << false << QList<int>{};
        QTest::newRow("BIC command prefix")
            << QByteArray("T,05F5E100,7,09A12503,0,0,\r\n") << 1 << false << QList<int>{53};
        QTest::newRow("module window closed")
            << QByteArray("T,05F5E100,7,09A20015,0,0,\r\n") << 1 << false << QList<int>{};
        QTest::newRow("unknown") << QByteArray("T,05F5E100,7,09A1FFFF,0,0,\r\n") << 1 << false
                                 << QList<int>{};
    }
    void routing() {
        QFETCH(QByteArray, line);
        QFETCH(int, plannedBic);
        QFETCH(bool, cells);
        QFETCH(QList<int>, rows);
        Harness h;
        std::unique_ptr<std::vector<Call>> calls(recordAll(h));
        h.startSerial();
        h.link().setPlannedBic(plannedBic);
        h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->setChecked(cells);
        h.serial->inject(line);
        QList<int> got;
        for (const Call &c : *calls)
            got << c.row;
        QCOMPARE(got, rows);
        if (!calls->empty()) {
            const QList<QByteArray> f = line.split(',');
            QCOMPARE(QByteArray::fromStdString(calls->front().id), f[3]);
            QCOMPARE(QByteArray::fromStdString(calls->front().d1), f[4]);
            QCOMPARE(QByteArray::fromStdString(calls->front().d2), f[5]);
        }
    }

    void runningInfoCompletesOncePerSet() {
        Harness h;
        h.startSerial();
        auto reply = [&](const char *id) {
            h.serial->inject(QByteArray("T,05F5E100,7,") + id + ",00000000,00000000,\n");
        };
        for (const char *id : {"09A10003", "09A10001", "09A10013", "09A10003", "09A10005", "09A10002"})
            reply(id);
        QVERIFY(!h.link().runningInfoComplete());
        reply("09A10004");
        QVERIFY(h.link().runningInfoComplete());
        QVERIFY(h.link().takeRunningInfoComplete());
        reply("09A10001");
        QVERIFY(!h.link().runningInfoComplete());
    }

    void canDebugEcho() {
        Harness h;
        h.startSerial();
        // Typed in lower case on purpose; the wire must carry the id and data in upper case.
        h.get<QLineEdit>(QStringLiteral("CANID编辑框"))->setText(QStringLiteral("09a20010"));
        h.get<QLineEdit>(QStringLiteral("前4字节编辑框"))->setText(QStringLiteral("010000ff"));
        h.get<QLineEdit>(QStringLiteral("后4字节编辑框"))->setText(QStringLiteral("ffffffff"));
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("100000000"));
        h.click(QStringLiteral("CAN调试数据发送按钮"));
        QCOMPARE(h.serial->take(), QByteArray("T,05F5E100,6,09A20010,010000FF,FFFFFFFF,\r\n"));
        // The reply id is the request id plus 1, 09A20010 to 09A20011, and such a pair is echoed.
        // The box receives the text from the id onward, trailing comma included.
        h.serial->inject("T,05F5E100,7,09A20011,01AA0000,FFFFFFFF,\n");
        auto *echo = h.get<QLineEdit>(QStringLiteral("调试命令接收编辑框"));
        QCOMPARE(echo->text(), QStringLiteral("09A20011,01AA0000,FFFFFFFF,"));
        // A BMC pair differs by 00010001 and is not echoed.
        h.get<QLineEdit>(QStringLiteral("CANID编辑框"))->setText(QStringLiteral("09A00130"));
        h.click(QStringLiteral("CAN调试数据发送按钮"));
        h.serial->inject("T,05F5E100,7,09A10131,00000000,00000000,\n");
        QCOMPARE(echo->text(), QStringLiteral("09A20011,01AA0000,FFFFFFFF,"));
    }

    void canDebugRefusals_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("d1");
        QTest::newRow("7 characters") << QStringLiteral("09A2001") << QStringLiteral("00000000");
        QTest::newRow("G in data") << QStringLiteral("09A20010") << QStringLiteral("0000000G");
        QTest::newRow("blank") << QStringLiteral("09A2001 ") << QStringLiteral("00000000");
    }
    void canDebugRefusals() {
        QFETCH(QString, id);
        QFETCH(QString, d1);
        Harness h;
        h.startSerial();
        h.link().setDebugRequestId(42);
        h.get<QLineEdit>(QStringLiteral("CANID编辑框"))->setText(id);
        h.get<QLineEdit>(QStringLiteral("前4字节编辑框"))->setText(d1);
        h.get<QLineEdit>(QStringLiteral("后4字节编辑框"))->setText(QStringLiteral("FFFFFFFF"));
        h.click(QStringLiteral("CAN调试数据发送按钮"));
        QVERIFY(h.state().errorFlag);
        QVERIFY(h.serial->take().isEmpty());
        QCOMPARE(h.link().debugRequestId(), 42u);
    }

    void canDebugWhileIdleStillRemembersTheId() {
        Harness h;
        h.get<QLineEdit>(QStringLiteral("CANID编辑框"))->setText(QStringLiteral("09A20016"));
        h.get<QLineEdit>(QStringLiteral("前4字节编辑框"))->setText(QStringLiteral("00000000"));
        h.get<QLineEdit>(QStringLiteral("后4字节编辑框"))->setText(QStringLiteral("00000000"));
        h.click(QStringLiteral("CAN调试数据发送按钮"));
        QVERIFY(h.state().errorFlag);
        QCOMPARE(h.link().debugRequestId(), 0x09A20016u);
    }

    // The count shown beside a received line: serial counts first, TCP after.
    void countingOrder() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.startSerial();
        h.serial->inject("AB\r\nCD\n");
        QCOMPARE(pane(h, u"接收数据编辑框"), (QStringList{QStringLiteral("1: AB"), QStringLiteral("2: CD")}));
        h.click(QStringLiteral("通信按钮"));
        h.click(QStringLiteral("清除接收显示区按钮"));
        h.startTcp(1);
        h.tcp->inject("T,1,\r\nT,2,\r\nT,");
        QCOMPARE(pane(h, u"接收数据编辑框"),
                 (QStringList{QStringLiteral("2: T,1,"), QStringLiteral("3: T,2,")}));
        QCOMPARE(h.link().rxCount(), 4u);
        // The partial line does not outlive its connection: Stop and Start forget it.
        h.click(QStringLiteral("通信按钮"));
        h.startTcp(1);
        h.tcp->inject("3,\r\n");
        QCOMPARE(pane(h, u"接收数据编辑框").last(), QStringLiteral("4: 3,"));
    }

    void overlongLineIsCutAndReportedOnce() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.startTcp(1);
        h.tcp->inject(QByteArray(3000, 'x'));
        h.tcp->inject(QByteArray(3000, 'y'));
        h.tcp->inject(QByteArray(3000, 'z') + "\r\nT,05F5E100,1,\r\n");
        const QStringList lines = pane(h, u"接收数据编辑框");
        QCOMPARE(lines.filter(QStringLiteral("longer than 4096")).size(), 1);
        QCOMPARE(h.link().rxCount(), 2u);
        QCOMPARE(h.tcp->take(), QByteArray("T,05F5E100,2,1,\r\n"));
    }
};

// Expands to main() with an application object, which the widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDispatch)
#include "test_dispatch.moc"
