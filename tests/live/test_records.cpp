// Reading records and clearing subtotals through the main window.
#include "support/harness.h"
#include "support/wire.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

// BMC number 019 is field "00000013".
void startAt019(Harness &h) {
    // The number goes in before the start, so the session these tests talk to already runs with
    // 019.
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("019"));
    h.startSerial();
    // Throws away what the start itself sent. take() hands over the bytes and empties the buffer,
    // so a later take() holds only what the test caused.
    h.serial->take();
}

// Builds the bytes expected on the port for one request ID.
const test::Requests request{test::kBmc19};

// Feeds one reply frame into the harness; the second data word may be left out.
const test::Replies reply{test::kBmc19};

QString text(Harness &h, const QString &label) {
    return h.get<QLabel>(label)->text();
}

QStringList texts(Harness &h, const QStringList &labels) {
    QStringList out;
    for (const QString &l : labels)
        out << text(h, l);
    return out;
}

// An empty pane gives an empty string, so a check on the line's ending fails as a comparison and
// never reads past the list.
QString lastMonitorLine(Harness &h) {
    const QStringList lines = test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
    return lines.isEmpty() ? QString() : lines.last();
}

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// One clear button with its confirmation box, the label that reports progress, and the ID pair on
// the wire. The reply ID is the request ID plus 00010001: 09A00028 is answered by 09A10029.
struct ClearCase {
    const char16_t *button, *box, *label;
    const char *request, *reply;
};

const ClearCase kClears[] = {
    {u"清时间小计1按钮", u"清时间小计1确认码编辑框", u"运行时间小计1显示", "09A00028", "09A10029"},
    {u"清时间小计2按钮", u"清时间小计2确认码编辑框", u"运行时间小计2显示", "09A0002C", "09A1002D"},
    {u"清充电电量小计1按钮", u"清充电电量小计1确认码编辑框", u"充电电量小计1显示", "09A00032", "09A10033"},
    {u"清充电电量小计2按钮", u"清充电电量小计2确认码编辑框", u"充电电量小计2显示", "09A00036", "09A10037"},
    {u"清放电电量小计1按钮", u"清放电电量小计1确认码编辑框", u"放电电量小计1显示", "09A0003C", "09A1003D"},
    {u"清放电电量小计2按钮", u"清放电电量小计2确认码编辑框", u"放电电量小计2显示", "09A00040", "09A10041"},
};

} // namespace

// Every test, and every data row of one, builds its own Harness, so labels begin untouched and
// nothing carries over between rows.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void readAndDecode_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("requestId");
        QTest::addColumn<QByteArray>("replyId");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("shown");
        // Turns the UTF-16 literals into the QString columns. labels and shown pair up by position
        // and must have the same length, because the test compares the two lists whole.
        auto row = [](const char *tag, const char16_t *button, const char *req, const char *rep,
                      const char *d1, const char *d2, std::initializer_list<const char16_t *> labels,
                      std::initializer_list<const char16_t *> shown) {
            QStringList l, s;
            for (const char16_t *x : labels)
                l << str(x);
            for (const char16_t *x : shown)
                s << str(x);
            QTest::newRow(tag) << str(button) << QByteArray(req) << QByteArray(rep) << QByteArray(d1)
                               << QByteArray(d2) << l << s;
        };
        // All bits set must read as 4294967295; a signed reading would give -1.
        row("this run", u"读本次运行时间按钮", "09A00022", "09A10023", "FFFFFFFF", "00000000",
            {u"本次运行时间显示"}, {u"4294967295"});
        // d1 alone makes the text: 3C is 60, and the filled d2 must leave no trace.
        row("cumulative run", u"读BMS累计运行时间按钮", "09A00024", "09A10025", "0000003C", "FFFFFFFF",
            {u"BMS累计运行时间显示"}, {u"60"});
        row("run subtotal 1", u"读运行时间小计1按钮", "09A00026", "09A10027", "00000E10", "FFFFFFFF",
            {u"运行时间小计1显示"}, {u"3600"});
        row("run subtotal 2", u"读运行时间小计2按钮", "09A0002A", "09A1002B", "00000001", "FFFFFFFF",
            {u"运行时间小计2显示"}, {u"1"});
        // Energy is a whole part in d1 plus a float in d2 counted in thousandths: 0C is 12,
        // 437A0000 is 250.0, together 12.250.
        row("charge total", u"读总累计充电电量按钮", "09A0002E", "09A1002F", "0000000C", "437A0000",
            {u"总累计充电电量显示"}, {u"12.250"});
        row("charge subtotal 1", u"读充电电量小计1按钮", "09A00030", "09A10031", "00000001", "00000000",
            {u"充电电量小计1显示"}, {u"1.000"});
        // A NaN fraction takes over the whole text; the valid 2 in d1 is not shown.
        row("charge subtotal 2", u"读充电电量小计2按钮", "09A00034", "09A10035", "00000002", "7FC00000",
            {u"充电电量小计2显示"}, {u"NaN"});
        row("discharge total", u"读总累计放电电量按钮", "09A00038", "09A10039", "00000003", "43FA0000",
            {u"总累计放电电量显示"}, {u"3.500"});
        row("discharge subtotal 1", u"读放电电量小计1按钮", "09A0003A", "09A1003B", "00000004", "7F800000",
            {u"放电电量小计1显示"}, {u"Inf"});
        row("discharge subtotal 2", u"读放电电量小计2按钮", "09A0003E", "09A1003F", "00000005", "42C80000",
            {u"放电电量小计2显示"}, {u"5.100"});
        row("firmware", u"读BMC主机版本按钮", "09A00012", "09A10013", "00000065", "FFFFFFFF",
            {u"BMC主机版本显示"}, {u"101"});
        // Each location is two bytes, BIC then cell or sensor. 0203 is BIC-2,Cell-3 and 010F is
        // BIC-1,Cell-15; d2 holds the two sensor locations the same way.
        row("positions", u"读最高最低电压温度所在位置按钮", "09A00042", "09A10043", "0203010F", "01050304",
            {u"最高单体电压位置显示标签", u"最低单体电压位置显示标签", u"最高温度点位置显示标签",
             u"最低温度点位置显示标签"},
            {u"BIC-2,Cell-3", u"BIC-1,Cell-15", u"BIC-1,Sensor-5", u"BIC-3,Sensor-4"});
        // Only the first two bytes count: 0A is 10#BIC and 01 is 1#BIC.
        row("extreme BICs", u"读最高最低BIC温度位置按钮", "09A00044", "09A10045", "0A01FFFF", "FFFFFFFF",
            {u"最高温度的BIC电路板显示标签", u"最低温度的BIC电路板显示标签"}, {u"10#BIC", u"1#BIC"});
        // Here d1 is itself the float, unlike the energy totals: FF800000 is minus infinity.
        row("remaining energy", u"读剩余KWH按钮", "09A00020", "09A10021", "FF800000", "FFFFFFFF",
            {u"剩余电量显示标签"}, {u"-Inf"});
    }
    // Follows the labels through their states: "*" before a read, "Wait" once the request is out,
    // then the decoded value.
    void readAndDecode() {
        QFETCH(QString, button);
        QFETCH(QByteArray, requestId);
        QFETCH(QByteArray, replyId);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, shown);
        Harness h;
        startAt019(h);
        QCOMPARE(texts(h, labels), QStringList(labels.size(), QStringLiteral("*")));
        h.click(button);
        QCOMPARE(h.serial->take(), request(requestId));
        QCOMPARE(texts(h, labels), QStringList(labels.size(), QStringLiteral("Wait")));
        QVERIFY(!h.state().errorFlag);
        reply(h, replyId, d1, d2);
        QCOMPARE(texts(h, labels), shown);
        // A reply nobody asked for is applied as well.
        reply(h, replyId, "00000000", "00000000");
        // Holds only while no row expects the texts that all-zero data gives; keep that in mind
        // when adding rows.
        QVERIFY(texts(h, labels) != shown);
    }

    // Without a started port the label still goes to "Wait"; the refusal shows in the error flag
    // and in nothing being queued or written.
    void readWhileIdleIsRefused() {
        Harness h;
        h.click(QStringLiteral("读本次运行时间按钮"));
        QCOMPARE(text(h, QStringLiteral("本次运行时间显示")), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        QVERIFY(!h.link().txPending());
        QCOMPARE(h.serial->take(), QByteArray());
    }

    void clearWithTheCode_data() {
        QTest::addColumn<int>("index");
        // The bound is the number of rows in kClears and has to grow with it. The request ID
        // serves as the row's tag.
        for (int i = 0; i < 6; ++i)
            QTest::newRow(kClears[i].request) << i;
    }
    void clearWithTheCode() {
        QFETCH(int, index);
        const ClearCase &c = kClears[index];
        Harness h;
        startAt019(h);
        auto *box = h.get<QLineEdit>(str(c.box));
        box->setText(QStringLiteral("019"));
        h.click(str(c.button));
        QCOMPARE(h.serial->take(), request(c.request));
        // An accepted code is wiped from its box, so another clear needs it typed again.
        QCOMPARE(box->text(), QString());
        QCOMPARE(text(h, str(c.label)), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        // Only "AA" acknowledges, and a refusal raises nothing.
        reply(h, c.reply, "55000000");
        QCOMPARE(text(h, str(c.label)), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        reply(h, c.reply, "AA000000");
        QCOMPARE(text(h, str(c.label)), QStringLiteral("Done"));
        // The cleared value is not read back.
        QCOMPARE(h.serial->take(), QByteArray());
    }

    // The code is compared as text: "19" and "0019" equal 019 as numbers and are still refused,
    // and a trailing blank is not trimmed.
    void wrongCodeIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("19") << QStringLiteral("19") << true;
        QTest::newRow("0019") << QStringLiteral("0019") << false;
        QTest::newRow("019 blank") << QStringLiteral("019 ") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("old code 123") << QStringLiteral("123") << true;
    }
    void wrongCodeIsRefused() {
        QFETCH(QString, typed);
        QFETCH(bool, chinese);
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->setChecked(true);
        startAt019(h);
        // Gives run subtotal 2 a real value, 0A or 10, so that "unchanged" is tested on more than
        // an untouched label.
        reply(h, "09A1002B", "0000000A");
        const QString message = chinese ? QStringLiteral(": 请输入正确的确认码")
                                        : QStringLiteral(": Please enter the correct confirmation code");
        for (const ClearCase &c : kClears) {
            // Reset for each button; otherwise the first refusal's flag would satisfy the check
            // for the other five.
            h.state().errorFlag = false;
            auto *box = h.get<QLineEdit>(str(c.box));
            const QString before = text(h, str(c.label));
            box->setText(typed);
            h.click(str(c.button));
            QVERIFY(h.state().errorFlag);
            QCOMPARE(h.serial->take(), QByteArray());
            // A refused code stays in the box, unlike an accepted one.
            QCOMPARE(box->text(), typed);
            QCOMPARE(text(h, str(c.label)), before);
            QVERIFY2(lastMonitorLine(h).endsWith(message), qPrintable(lastMonitorLine(h)));
        }
        QCOMPARE(text(h, QStringLiteral("运行时间小计2显示")), QStringLiteral("10"));
    }

    // The emptied box and "Wait" show that the code was accepted, so the error comes from the idle
    // port. No BMC number is entered here, and 019 is still taken.
    void clearWhileIdleEmptiesTheBoxButSendsNothing() {
        Harness h;
        auto *box = h.get<QLineEdit>(QStringLiteral("清充电电量小计1确认码编辑框"));
        box->setText(QStringLiteral("019"));
        h.click(QStringLiteral("清充电电量小计1按钮"));
        QVERIFY(h.state().errorFlag);
        QVERIFY(!h.link().txPending());
        QCOMPARE(box->text(), QString());
        QCOMPARE(text(h, QStringLiteral("充电电量小计1显示")), QStringLiteral("Wait"));
    }

    void startStopResetsOnlyTheRemainingEnergy() {
        Harness h;
        startAt019(h);
        // 41200000 is the float 10.0, shown with three decimals. The other two replies set labels
        // that must outlive the button click below.
        reply(h, "09A10021", "41200000");
        reply(h, "09A10023", "00000007");
        reply(h, "09A10013", "00000065");
        QCOMPARE(text(h, QStringLiteral("剩余电量显示标签")), QStringLiteral("10.000"));
        h.click(QStringLiteral("通信按钮"));
        QCOMPARE(text(h, QStringLiteral("剩余电量显示标签")), QStringLiteral("*"));
        QCOMPARE(text(h, QStringLiteral("本次运行时间显示")), QStringLiteral("7"));
        QCOMPARE(text(h, QStringLiteral("BMC主机版本显示")), QStringLiteral("101"));
    }

    // The label names say 123 but the text must say 019. Both languages are clicked in turn, so at
    // least one loop sees the hints change on a switch.
    void hintsNameTheAcceptedCode() {
        Harness h;
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(text(h, QStringLiteral("输入123确认提示标签%1").arg(i)),
                     QStringLiteral("清零：输入019并确认"));
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(text(h, QStringLiteral("输入123确认提示标签%1").arg(i)),
                     QStringLiteral("Clear:enter 019 and confirm"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots, each
// fed by its _data partner where there is one.
QTEST_MAIN(TestRecords)
#include "test_records.moc"
