// The parameter-row machinery on the cell-voltage page, and setting mode.
#include "params/cell_voltage.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using test::Harness;

namespace {
// 123 is 7B in hex, which is why the replies typed out below carry 0000007B. This number, the text
// set in start() and those replies have to agree.
const test::Requests request{test::kBmc123};
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests build their own Harness, work the window through its widgets,
// compare the bytes taken from the port, then inject replies and check labels and errorFlag.
class TestCellVoltage : public QObject {
    Q_OBJECT

    static void start(Harness &h) {
        // Tests that expect bytes on the port need this first; readWhileIdle() leaves it out and
        // gets errorFlag instead.
        h.startSerial();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
    }

private slots:
    // The index keeps counting across both lists, limit rows first. The test body must join the
    // lists in this same order, or a row would run under another row's tag.
    void everyRowReadsAndSaves_data() {
        QTest::addColumn<int>("index");
        int i = 0;
        for (const auto &rows : {params::cellVoltageLimitRows(), params::cellVoltageRunRows()})
            for (const params::ParamRow &r : rows)
                QTest::newRow(QString::fromUtf16(r.entry().tag).toLatin1()) << i++;
    }
    void everyRowReadsAndSaves() {
        QFETCH(int, index);
        // The rows are copied into one local vector because r refers into it until the end of the
        // test; growing the vector after r is taken would leave r dangling.
        std::vector<params::ParamRow> all;
        for (const auto &rows : {params::cellVoltageLimitRows(), params::cellVoltageRunRows()})
            all.insert(all.end(), rows.begin(), rows.end());
        const params::ParamRow &r = all[static_cast<std::size_t>(index)];
        const std::string sub = r.entry().subCode;
        Harness h;
        start(h);
        auto *display = h.get<QLabel>(QString::fromUtf16(r.display));
        QCOMPARE(display->text(), QStringLiteral("*"));

        h.click(QString::fromUtf16(r.readButton));
        QCOMPARE(display->text(), QStringLiteral("Wait"));
        // F pads the sub-code to eight digits: "00" gives 00FFFFFF, an empty one FFFFFFFF. A
        // sub-code longer than eight would make the unsigned subtraction wrap.
        QCOMPARE(h.serial->take(),
                 request(r.entry().readId, (sub + std::string(8 - sub.size(), 'F')).c_str()));
        const std::string reply = params::replyId(r.entry().readId);
        // The value follows the sub-code directly, so an empty sub-code moves it to the front.
        // 0E42 is 14 * 256 + 66 = 3650, the text expected below.
        const std::string valueWord = sub.empty() ? "0E42FFFF" : sub + "0E42FF";
        h.serial->inject(
            QByteArray::fromStdString("T,0000007B,7," + reply + "," + valueWord + ",00000000,\n"));
        QCOMPARE(display->text(), QStringLiteral("3650"));

        // Leading zeros are accepted and the text is read as decimal: 0012 becomes 000C, where an
        // octal reading would give 000A.
        h.get<QLineEdit>(QString::fromUtf16(r.input))->setText(QStringLiteral("0012"));
        ui::actionsOf(h.window.get()).run(QString::fromUtf16(r.saveButton));
        QCOMPARE(display->text(), QStringLiteral("Wait"));
        const std::string saveWord = sub.empty() ? "000CFFFF" : sub + "000CFF";
        // This matches the save request alone, so the earlier take() must have emptied the buffer
        // of the read request.
        QCOMPARE(h.serial->take(), request(r.entry().saveId, saveWord.c_str()));
        const std::string ack = params::replyId(r.entry().saveId);
        // 55 after the sub-code is a refusal: the label stays at Wait and errorFlag stays clear. A
        // later AA still completes the same save.
        h.serial->inject(QByteArray::fromStdString("T,0000007B,7," + ack + "," + sub + "55FFFF,00000000,\n"));
        QCOMPARE(display->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        h.serial->inject(QByteArray::fromStdString("T,0000007B,7," + ack + "," + sub + "AAFFFF,00000000,\n"));
        QCOMPARE(display->text(), QStringLiteral("Done"));
    }

    void examples_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        // The sub-code 00 comes first, then 3650 as 0E42, then padding. The limit row below has no
        // sub-code, so 4200 opens the word as 1068.
        QTest::newRow("3650 stop charge") << QStringLiteral("充电终止电压设定编辑框")
                                          << QStringLiteral("3650") << request("09A00182", "000E42FF");
        QTest::newRow("4200 max limit") << QStringLiteral("最高极限电压设定编辑框") << QStringLiteral("4200")
                                        << request("09A00176", "1068FFFF");
        // The largest value that fits four hex digits. Its word looks like pure padding, yet the
        // first FFFF is the value.
        QTest::newRow("65535 fits") << QStringLiteral("最高极限电压设定编辑框") << QStringLiteral("65535")
                                    << request("09A00176", "FFFFFFFF");
        // An empty sent marks input that must be refused. Zero is out of range, 65536 needs a
        // fifth hex digit, and the last one overflows 64 bits. " 12" and "+12" are refused
        // although many number parsers take them.
        for (const char *bad : {"-5", "0", "3.6", "abc", "", " 12", "+12", "65536", "99999999999999999999"})
            QTest::newRow(bad) << QStringLiteral("开始均衡电压设定编辑框") << QString::fromLatin1(bad)
                               << QByteArray();
    }
    void examples() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        h.get<QLineEdit>(edit)->setText(text);
        // The last five characters of the edit box name are its suffix; what remains is the stem
        // shared by the row's save button and display label.
        const QString save = QStringLiteral("保存") + edit.chopped(5) + QStringLiteral("按钮");
        const QString display = edit.chopped(5) + QStringLiteral("显示标签");
        h.click(save);
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(h.state().errorFlag, sent.isEmpty());
        QCOMPARE(h.get<QLabel>(display)->text(),
                 sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    void repliesTouchOnlyTheirRow() {
        Harness h;
        start(h);
        // Sub-code 05 selects the row, and 0B54 is 2900.
        h.serial->inject("T,0000007B,7,09A10181,050B54FF,00000000,\n");
        QCOMPARE(h.get<QLabel>(QStringLiteral("放电终止电压显示标签"))->text(), QStringLiteral("2900"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("充电终止电压显示标签"))->text(), QStringLiteral("*"));
        h.serial->inject("T,0000007B,7,09A10181,080B54FF,00000000,\n");
        // The save reply has its own id and carries 07, so Done lands in that row while the label
        // filled by 05 keeps its 2900.
        h.serial->inject("T,0000007B,7,09A10183,07AAFFFF,00000000,\n");
        QCOMPARE(h.get<QLabel>(QStringLiteral("开始均衡电压显示标签"))->text(), QStringLiteral("Done"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("放电终止电压显示标签"))->text(), QStringLiteral("2900"));
    }

    void readWhileIdle() {
        Harness h;
        // Without start(), the label still changes to Wait; the failed send shows up only in
        // errorFlag.
        h.click(QStringLiteral("读最高极限电压按钮"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->text(), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
    }

    void settingMode_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("error");
        // The byte after the sub-code 00 decides: AA is entered, 55 is refused, and only the
        // refusal raises errorFlag.
        QTest::newRow("entered en") << QByteArray("00AAFFFF") << false
                                    << QStringLiteral("The setting mode has been entered") << false;
        QTest::newRow("entered zh") << QByteArray("00AAFFFF") << true << QStringLiteral("已经进入设定模式")
                                    << false;
        QTest::newRow("refused en")
            << QByteArray("0055FFFF") << false
            << QStringLiteral("Failed to enter the setting mode. Please check the BMC status,etc.") << true;
        QTest::newRow("refused zh") << QByteArray("0055FFFF") << true
                                    << QStringLiteral("未能进入设定模式，请检查BMC状态等。") << true;
        // Sub-code 01 is not an answer to this command. The empty answer tells the test that the
        // waiting text must stay.
        QTest::newRow("retry start") << QByteArray("01AAFFFF") << false << QString() << false;
    }
    void settingMode() {
        QFETCH(QByteArray, d1);
        QFETCH(bool, chinese);
        QFETCH(QString, answer);
        QFETCH(bool, error);
        Harness h;
        // The language is set before the click because both the waiting text and the answer are
        // checked in it.
        h.get<QWidget>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->setProperty("checked", true);
        start(h);
        h.click(QStringLiteral("发送进入设定模式的按钮"));
        QCOMPARE(h.serial->take(), request("09A0001E", "00FFFFFF"));
        auto *label = h.get<QLabel>(QStringLiteral("BMC响应设定模式命令的标签"));
        // Kept so that a reply that should be ignored can be compared with the exact text, of
        // which only the beginning is checked here.
        const QString waiting = label->text();
        QVERIFY(waiting.startsWith(chinese ? QStringLiteral("请稍候") : QStringLiteral("Please wait.")));
        h.serial->inject("T,0000007B,7,09A1001F," + d1 + ",FFFFFFFF,\n");
        QCOMPARE(label->text(), answer.isEmpty() ? waiting : answer);
        QCOMPARE(h.state().errorFlag, error);
    }

    void quickSettingsAreInert() {
        Harness h;
        // isEnabled() is also false when a parent widget is disabled, so this holds whether the
        // buttons or their container are switched off.
        for (const char16_t *b :
             {u"磷酸铁锂按钮", u"钛酸锂按钮", u"三元按钮", u"聚合物按钮", u"超级电容按钮", u"钠离子按钮"})
            QVERIFY(!h.get<QWidget>(QString::fromUtf16(b))->isEnabled());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include has to stay
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCellVoltage)
#include "test_cell_voltage.moc"
