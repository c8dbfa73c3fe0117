// The GB/T page's run information, charger information and statement.
#include "params/gbt_run.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using test::Harness;

namespace {

// Gives the complete bytes of a request to BMC 123, in the form that take() returns them.
const test::Requests request{test::kBmc123};

// The number typed here must be the one request and reply use, since both the frames sent and the
// replies accepted depend on it.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}

// Injects a reply from BMC 123. The tests call it with or without a request before it, as the
// labels follow any matching reply.
const test::Replies reply{test::kBmc123};

QString text(Harness &h, const QString &label) {
    return h.get<QLabel>(label)->text();
}

// Shared by the pause state read, the pause and continue commands and their acknowledgement, which
// all write to this one label.
const QString kPauseState = QStringLiteral("充电机报告当前暂停状态显示标签");

} // namespace

// reads() covers the full round trip of each read button, replies() covers what the labels do with
// unusual answers, and adjust() and commands() cover what is sent. A label still at "*" after a
// reply means the reply was ignored. The remaining tests check the layout and the pack values that
// are shown in two places.
class TestGbtRun : public QObject {
    Q_OBJECT

private slots:
    // Every read button: its request, then a reply into its label.
    void reads_data() {
        // id and d1 describe the request. The reply's id is not listed, because reads() derives it
        // from the request's id.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("replyD1");
        QTest::addColumn<QByteArray>("replyD2");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("shown");
        // The reply's second word is a float: 42020000 is 1.015625 * 32 = 32.5. The first word
        // repeats the sub-code 00.
        QTest::newRow("adjusted current")
            << "读取调节充电电流值按钮" << QByteArray("09A0FA34") << QByteArray("00FFFFFF")
            << QByteArray("00FFFFFF") << QByteArray("42020000") << "调节充电电流显示标签"
            << "32.5";
        QTest::newRow("DC-port current")
            << "读直流充电口电流检测值按钮" << QByteArray("09A0FA32") << QByteArray("FFFFFFFF")
            << QByteArray("01FFFFFF") << QByteArray("41200000") << "直流充电口电流检测值显示标签"
            << "10.000";
        // The first byte is the number of sensors, followed by one byte for each: 02, then 1E for
        // 30 and 23 for 35.
        QTest::newRow("socket temperature")
            << "读直流充电插座温度值按钮" << QByteArray("09A0FA30") << QByteArray("FFFFFFFF")
            << QByteArray("021E23FF") << QByteArray("FFFFFFFF") << "直流充电插座温度值显示标签"
            << "1: 30,  2: 35";
        // The version is a plain integer, not a float: hex 65 is 101.
        QTest::newRow("CCM version") << "读CCM版本按钮" << QByteArray("09A0FA38") << QByteArray("00FFFFFF")
                                     << QByteArray("00FFFFFF") << QByteArray("00000065")
                                     << "CCM模块版本显示标签"
                                     << "101";
        // The position in this array is the sub-code that the request and the reply carry, so the
        // order must not change.
        const char16_t *charger[] = {u"充电机最高输出电压",     u"充电机最低输出电压",
                                     u"充电机最大输出电流",     u"充电机最小输出电流",
                                     u"充电机报告当前输出电压", u"充电机报告当前输出电流"};
        for (int i = 0; i < 6; ++i) {
            const QString stem = QString::fromUtf16(charger[i]);
            // Pads to two digits, so 3 becomes "03". Decimal and hex digits agree here because the
            // index stays below 10.
            const QByteArray sub = QByteArray::number(i).rightJustified(2, '0');
            // The 01 after the sub-code says that a value is present; with 00 the label would read
            // "Not read". 43FA0000 is 500.0.
            QTest::newRow(("charger " + sub).constData())
                << QStringLiteral("读") + stem + QStringLiteral("按钮") << QByteArray("09A0FA20")
                << sub + "FFFFFF" << sub + "01FFFF" << QByteArray("43FA0000")
                << stem + QStringLiteral("显示标签") << "500.0";
        }
        // Unlike the charger rows, this reply has its float in the first word and no sub-code:
        // 41480000 is 12.5, shown with two decimals.
        QTest::newRow("12 V supply") << "读充电机12V供电电压按钮" << QByteArray("09A0FA26")
                                     << QByteArray("FFFFFFFF") << QByteArray("41480000")
                                     << QByteArray("FFFFFFFF") << "充电机12V供电电压显示标签"
                                     << "12.50";
        // Two flags: the first 01 says the state is known, the second 01 means charging continues.
        QTest::newRow("pause state") << "读充电机报告当前暂停状态按钮" << QByteArray("09A0FA22")
                                     << QByteArray("FFFFFFFF") << QByteArray("0101FFFF")
                                     << QByteArray("FFFFFFFF") << kPauseState << "Continue";
    }
    void reads() {
        QFETCH(QString, button);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, replyD1);
        QFETCH(QByteArray, replyD2);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        QCOMPARE(text(h, display), QStringLiteral("*"));
        h.click(button);
        QCOMPARE(text(h, display), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request(id, d1));
        // A reply's id is the request's with the fourth digit set to 1 and the last digit raised
        // by one: 09A0FA34 becomes 09A1FA35.
        QByteArray replyId = id;
        replyId[3] = '1';
        replyId[7] = static_cast<char>(replyId[7] + 1); // every request here ends in an even digit below 8
        reply(h, replyId, replyD1, replyD2);
        QCOMPARE(text(h, display), shown);
        // Checked last, so it covers both the send and the handling of the reply.
        QVERIFY(!h.state().errorFlag);
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("shown");
        const QString maxVoltage = QStringLiteral("充电机最高输出电压显示标签");
        const QString socket = QStringLiteral("直流充电插座温度值显示标签");
        // The flag after the sub-code is 00, so the label says "Not read" even though the second
        // word holds a valid 500.0.
        QTest::newRow("charger value missing") << QByteArray("09A1FA21") << QByteArray("0000FFFF")
                                               << QByteArray("43FA0000") << maxVoltage << "Not read";
        // The charger sub-codes run from 00 to 05. 06 belongs to no row, and the label keeps its
        // "*".
        QTest::newRow("charger sub-code 06") << QByteArray("09A1FA21") << QByteArray("0601FFFF")
                                             << QByteArray("43FA0000") << maxVoltage << "*";
        // The first byte says the state is known and the second is 00 for pause. In the row below,
        // the first byte is 00, and the second is then not looked at.
        QTest::newRow("pause") << QByteArray("09A1FA23") << QByteArray("0100FFFF") << QByteArray("FFFFFFFF")
                               << kPauseState << "Pause";
        QTest::newRow("pause not read") << QByteArray("09A1FA23") << QByteArray("0001FFFF")
                                        << QByteArray("FFFFFFFF") << kPauseState << "Not read";
        // With one sensor the second place reads "No Sensor". The temperature is a signed byte: E7
        // is 231 - 256 = -25.
        QTest::newRow("one socket sensor") << QByteArray("09A1FA31") << QByteArray("01E7FFFF")
                                           << QByteArray("FFFFFFFF") << socket << "1: -25,  2: No Sensor";
        QTest::newRow("no socket sensor") << QByteArray("09A1FA31") << QByteArray("00FFFFFF")
                                          << QByteArray("FFFFFFFF") << socket << "No Sensor";
        // Two sensors are the most the label can show. A count of 03 is ignored as a whole, even
        // though the two temperatures in the reply could be read.
        QTest::newRow("socket count 03")
            << QByteArray("09A1FA31") << QByteArray("031E23FF") << QByteArray("FFFFFFFF") << socket << "*";
        QTest::newRow("version sub-code 01") << QByteArray("09A1FA39") << QByteArray("01FFFFFF")
                                             << QByteArray("00000065") << "CCM模块版本显示标签"
                                             << "*";
        // The version is unsigned: as a signed number this word would appear as -1.
        QTest::newRow("version full word") << QByteArray("09A1FA39") << QByteArray("00FFFFFF")
                                           << QByteArray("FFFFFFFF") << "CCM模块版本显示标签"
                                           << "4294967295";
        QTest::newRow("adjusted sub-code 01") << QByteArray("09A1FA35") << QByteArray("01FFFFFF")
                                              << QByteArray("42020000") << "调节充电电流显示标签"
                                              << "*";
        // This acknowledgement counts only with its sub-code 00 in front of AA; the bare AA in the
        // row below is ignored.
        QTest::newRow("fault reset received") << QByteArray("09A1FA0F") << QByteArray("00AAFFFF")
                                              << QByteArray("FFFFFFFF") << "复位充电故障状态显示标签"
                                              << "Module is received";
        QTest::newRow("fault reset without sub-code") << QByteArray("09A1FA0F") << QByteArray("AAFFFFFF")
                                                      << QByteArray("FFFFFFFF") << "复位充电故障状态显示标签"
                                                      << "*";
        // Here it is the other way round: the pause acknowledgement starts with AA, and one with
        // the sub-code 01 in front is ignored.
        QTest::newRow("pause done") << QByteArray("09A1FA25") << QByteArray("AAFFFFFF")
                                    << QByteArray("FFFFFFFF") << kPauseState << "Done";
        QTest::newRow("pause ack echoing sub-code") << QByteArray("09A1FA25") << QByteArray("01AAFFFF")
                                                    << QByteArray("FFFFFFFF") << kPauseState << "*";
        QTest::newRow("adjust done") << QByteArray("09A1FA37") << QByteArray("00AAFFFF")
                                     << QByteArray("FFFFFFFF") << "调节充电电流显示标签"
                                     << "Done";
        // A refusal does not write to the label. In a real run it would keep the Wait set by the
        // button; here it shows "*" because no button was pressed.
        QTest::newRow("adjust refused") << QByteArray("09A1FA37") << QByteArray("0055FFFF")
                                        << QByteArray("FFFFFFFF") << "调节充电电流显示标签"
                                        << "*";
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        // No request goes out first, so the label still holds its initial "*" and an ignored reply
        // can be told from a handled one.
        reply(h, id, d1, d2);
        QCOMPARE(text(h, display), shown);
        QVERIFY(!h.state().errorFlag);
    }

    // Only the charger row named by the sub-code changes.
    void chargerRowsAreSeparate() {
        Harness h;
        start(h);
        // Sub-code 03 is the minimum output current, the fourth charger row, and 3F800000 is 1.0.
        // The 12 V label is checked too, although its reply has a different id.
        reply(h, "09A1FA21", "0301FFFF", "3F800000");
        QCOMPARE(text(h, QStringLiteral("充电机最小输出电流显示标签")), QStringLiteral("1.0"));
        for (const char16_t *other : {u"充电机最高输出电压显示标签", u"充电机最低输出电压显示标签",
                                      u"充电机最大输出电流显示标签", u"充电机报告当前输出电压显示标签",
                                      u"充电机报告当前输出电流显示标签", u"充电机12V供电电压显示标签"})
            QCOMPARE(text(h, QString::fromUtf16(other)), QStringLiteral("*"));
    }

    void adjust_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("sent");
        // The current goes out as a float behind the sub-code 00. Both limits, 0.1 and 400, are
        // allowed.
        QTest::newRow("32.5") << "32.5" << request("09A0FA36", "00FFFFFF", "42020000");
        QTest::newRow("0.1") << "0.1" << request("09A0FA36", "00FFFFFF", "3DCCCCCD");
        QTest::newRow("400") << "400" << request("09A0FA36", "00FFFFFF", "43C80000");
        // 0.09 and 400.01 are just outside the limits. "32,5" is refused as well: the decimal sign
        // is a point, whatever the user's locale.
        for (const char *bad : {"0", "401", "400.01", "0.09", "-32.5", "abc", "", "32,5"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << QByteArray();
    }
    void adjust() {
        QFETCH(QString, input);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        h.get<QLineEdit>(QStringLiteral("充电电流调节编辑框"))->setText(input);
        h.click(QStringLiteral("调节充电电流按钮"));
        // For refused input sent is empty, so this also proves that nothing reached the port.
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(h.state().errorFlag, sent.isEmpty());
        QCOMPARE(text(h, QStringLiteral("调节充电电流显示标签")),
                 sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    void commands_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("display");
        // Pause and continue differ in the second byte alone, 00 against 01, the same coding the
        // pause state reply uses.
        QTest::newRow("pause") << "控制充电机暂停充电按钮" << request("09A0FA24", "0100FFFF") << kPauseState;
        QTest::newRow("continue") << "控制充电机继续充电按钮" << request("09A0FA24", "0101FFFF")
                                  << kPauseState;
        QTest::newRow("fault reset") << "复位充电故障状态按钮" << request("09A0FA0E", "00FFFFFF")
                                     << "复位充电故障状态显示标签";
    }
    void commands() {
        QFETCH(QString, button);
        QFETCH(QByteArray, sent);
        QFETCH(QString, display);
        Harness h;
        start(h);
        // The commands are started by button name, not by a click; commandWhileIdle() presses the
        // pause button itself.
        ui::actionsOf(h.window.get()).run(button);
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(text(h, display), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
    }

    void commandWhileIdle() {
        Harness h;
        h.click(QStringLiteral("控制充电机暂停充电按钮"));
        QCOMPARE(text(h, kPauseState), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        // The failed command leaves no bytes behind that could go out later, once the port is
        // open.
        QVERIFY(h.serial->take().isEmpty());
    }

    // The live pack labels of the running-information decoder sit on the run
    // page, once each, start grey and keep following the pack reply.
    void livePackValues() {
        Harness h;
        start(h);
        QWidget *run = h.get<QWidget>(QStringLiteral("国标充电运行信息页"));
        const QStringList live = {QStringLiteral("直流充电界面BMS当前电压显示值标签"),
                                  QStringLiteral("直流充电界面BMS当前电流显示值标签"),
                                  QStringLiteral("直流充电界面电池组当前功率显示值标签")};
        for (const QString &name : live) {
            // A second label with the same name would make the lookup by name ambiguous, and one
            // of the two would stop following the reply.
            QCOMPARE(h.window->findChildren<QLabel *>(name).size(), 1);
            QVERIFY(run->isAncestorOf(h.get<QLabel>(name)));
            QCOMPARE(ui::background(h.get<QLabel>(name)), QColor(192, 192, 192));
        }
        // 451C4000 is the float 2500 and 43C80000 is 400.
        reply(h, "09A10003", "451C4000", "43C80000");
        // Each label is compared with its counterpart on the main page instead of a fixed text, so
        // a change of number format has to reach both.
        QCOMPARE(text(h, live[0]), text(h, QStringLiteral("总电压标签")));
        QCOMPARE(text(h, live[1]), text(h, QStringLiteral("电流标签")));
        QCOMPARE(text(h, live[2]), text(h, QStringLiteral("功率标签")));
        // Without this check the comparisons above would also pass if the reply were ignored,
        // since both sides could still hold "*".
        QVERIFY(text(h, live[0]) != QStringLiteral("*"));
        // The grey of the start has turned white, so the background tells live values from those
        // not yet received.
        QCOMPARE(ui::background(h.get<QLabel>(live[2])), QColor(255, 255, 255));
    }

    void pagesAndStatement() {
        Harness h;
        auto *tabs = h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"));
        // The page at each index is compared by pointer, which ties the tab order to the page
        // names used in the other tests.
        QCOMPARE(tabs->widget(1), h.get<QWidget>(QStringLiteral("国标充电运行信息页")));
        QCOMPARE(tabs->widget(2), h.get<QWidget>(QStringLiteral("国标充电充电机信息页")));
        QCOMPARE(tabs->widget(3), h.get<QWidget>(QStringLiteral("国标充电重要声明页")));
        QVERIFY(tabs->widget(2)->isAncestorOf(h.get<QPushButton>(QStringLiteral("控制充电机继续充电按钮"))));
        QCOMPARE(h.get<QPushButton>(QStringLiteral("调节充电电流按钮"))->text(), QStringLiteral("调节"));
        const QStringList lines =
            h.get<QPlainTextEdit>(QStringLiteral("编辑框2"))->toPlainText().split(u'\n');
        // The count is checked first because a failing QCOMPARE leaves the test at once; lines[5]
        // is then never reached on a shorter text.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith(QStringLiteral("1、必须先设置其它的全部参数")));
        QVERIFY(lines[3].contains(QStringLiteral("《GB/T 27930-2015  电动汽车非车载传导式充电机")));
        QVERIFY(lines[5].endsWith(QStringLiteral("并承担相应的产品责任。")));
    }
};

// main() comes from this macro, and the .moc include has to follow the class it describes.
QTEST_MAIN(TestGbtRun)
#include "test_gbt_run.moc"
