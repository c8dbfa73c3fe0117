// The GB/T page's outline, its basic settings and the DC-port calibration group.
#include "params/gbt_basic.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using test::Harness;

namespace {

// Builds the bytes of one complete request, so several can be joined with + when a test expects a
// sequence, as factorySequence() does.
const test::Requests request{test::kBmc123};

// Opens the port and enters the BMC number that request and reply are built for. With a different
// number in the edit box the expected bytes would no longer match.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}

// Called like a function with the harness, an id and one or two data words; it plays the BMC's
// side and needs no request to have been sent before.
const test::Replies reply{test::kBmc123};

QString text(Harness &h, const QString &label) {
    return h.get<QLabel>(label)->text();
}

// Fills an edit box, or picks a combo item by its index given as text.
void enter(Harness &h, const QString &input, const QString &value) {
    // The combo box is looked up first, and a null result means the input is a line edit. toInt()
    // gives 0 for text that is no number, so a mistyped index in a test row would quietly pick the
    // first item.
    if (auto *combo = ui::maybeChild<QComboBox>(h.window.get(), input))
        combo->setCurrentIndex(value.toInt());
    else
        h.get<QLineEdit>(input)->setText(value);
}

} // namespace

// The table-driven tests follow one path: set the inputs, press a button, compare the bytes sent,
// then feed a reply and read the label. Labels start at "*", turn to "Wait" when a command goes
// out, and end with a value or "Done". Refused input leaves "*", sends nothing and raises
// errorFlag. Every test makes a new Harness, so no label or flag carries over from one row to the
// next.
class TestGbtBasic : public QObject {
    Q_OBJECT

private slots:
    void outline() {
        Harness h;
        auto *group = h.get<QGroupBox>(QStringLiteral("分组框13"));
        QCOMPARE(group->title(), QStringLiteral("GB/T"));
        // isAncestorOf() accepts any depth of nesting, so layouts or containers in between may
        // change without breaking these checks.
        QVERIFY(group->isAncestorOf(h.get<QLabel>(QStringLiteral("国标充电设置页面标题标签"))));
        auto *tabs = h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"));
        QVERIFY(group->isAncestorOf(tabs));
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        // The order counts as well as the captions, since the page is fetched by its index just
        // below.
        QCOMPARE(captions, (QStringList{QStringLiteral("基础设置"), QStringLiteral("运行信息"),
                                        QStringLiteral("充电机信息"), QStringLiteral("重要声明")}));
        QWidget *basic = tabs->widget(0);
        QVERIFY(basic->isAncestorOf(h.get<QGroupBox>(QStringLiteral("总电流检测标定分组框1"))));
        for (const params::ParamRow &r : params::gbtBasicRows())
            QVERIFY(basic->isAncestorOf(h.get<QLabel>(QString::fromUtf16(r.display))));
        // Index 0 means the first item is already chosen when the window opens. A save or
        // calibration pressed without touching the combo box therefore has a selection to work
        // with; an index of -1 would be refused.
        for (const char16_t *c : {u"测量电流值来源选择组合框", u"充电插座温度传感器数量选择组合框",
                                  u"直流充电口模块型号选择组合框", u"直流充电口电流步进标定选择组合框"})
            QCOMPARE(h.get<QComboBox>(QString::fromUtf16(c))->currentIndex(), 0);

        // The sub-pages keep their Chinese captions in English.
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(tabs->tabText(0), QStringLiteral("基础设置"));
        // Reading text as a property works through a plain QWidget pointer, so the test does not
        // depend on the button's class.
        QCOMPARE(h.get<QWidget>(QStringLiteral("读测量电流值来源按钮"))->property("text").toString(),
                 QStringLiteral("读取"));
    }

    // Each row: read, value reply, save, a refused and an accepted ack.
    void rows_data() {
        // index is the position in gbtBasicRows(), so reordering that list means renumbering these
        // rows. The value columns are what the BMC reports, the save columns what the window must
        // send for input.
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("valueD1");
        QTest::addColumn<QByteArray>("valueD2");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("saveD1");
        QTest::addColumn<QByteArray>("saveD2");
        // For the combo box rows, input is an item index and goes out as the value byte: index 1
        // becomes 01 after the sub-code 00.
        QTest::newRow("current source")
            << 0 << QByteArray("0001FFFF") << QByteArray("FFFFFFFF") << QStringLiteral("独立的电流检测")
            << QStringLiteral("1") << QByteArray("0001FFFF") << QByteArray("FFFFFFFF");
        // The value is one byte behind the sub-code: hex 50 is shown as 80, and 100 is sent as 64.
        QTest::newRow("max SOC") << 1 << QByteArray("0150FFFF") << QByteArray("FFFFFFFF")
                                 << QStringLiteral("80") << QStringLiteral("100") << QByteArray("0164FFFF")
                                 << QByteArray("FFFFFFFF");
        // Temperatures are signed bytes. E7 is 231, and 231 - 256 = -25; read as unsigned the
        // label would show 231. The 95 to be saved is 5F.
        QTest::newRow("protection temperature")
            << 2 << QByteArray("02E7FFFF") << QByteArray("FFFFFFFF") << QStringLiteral("-25")
            << QStringLiteral("95") << QByteArray("025FFFFF") << QByteArray("FFFFFFFF");
        QTest::newRow("warning temperature")
            << 3 << QByteArray("0332FFFF") << QByteArray("FFFFFFFF") << QStringLiteral("50")
            << QStringLiteral("0") << QByteArray("0300FFFF") << QByteArray("FFFFFFFF");
        QTest::newRow("sensor count")
            << 4 << QByteArray("0402FFFF") << QByteArray("FFFFFFFF") << QStringLiteral("2")
            << QStringLiteral("2") << QByteArray("0402FFFF") << QByteArray("FFFFFFFF");
        // This row carries its value as a 32-bit float in the second word, and the first word
        // holds just the sub-code. 437A0000 is 1.953125 * 128 = 250, shown with one decimal.
        QTest::newRow("socket current limit")
            << 5 << QByteArray("00FFFFFF") << QByteArray("437A0000") << QStringLiteral("250.0")
            << QStringLiteral("250") << QByteArray("00FFFFFF") << QByteArray("437A0000");
    }
    void rows() {
        QFETCH(int, index);
        QFETCH(QByteArray, valueD1);
        QFETCH(QByteArray, valueD2);
        QFETCH(QString, shown);
        QFETCH(QString, input);
        QFETCH(QByteArray, saveD1);
        QFETCH(QByteArray, saveD2);
        const params::ParamRow &r = params::gbtBasicRows()[static_cast<std::size_t>(index)];
        // A two-digit sub-code is assumed here: with "FFFFFF" or "55FFFF" behind it, it fills the
        // eight digits of a data word.
        const QByteArray sub = r.entry().subCode;
        const QString display = QString::fromUtf16(r.display);
        Harness h;
        start(h);
        QCOMPARE(text(h, display), QStringLiteral("*"));

        h.click(QString::fromUtf16(r.readButton));
        QCOMPARE(text(h, display), QStringLiteral("Wait"));
        // take() also has to clear the buffer, because the save further down is compared with its
        // own request alone.
        QCOMPARE(h.serial->take(), request(r.entry().readId, sub + "FFFFFF"));
        reply(h, QByteArray::fromStdString(params::replyId(r.entry().readId)), valueD1, valueD2);
        // The label leaves Wait as soon as the value arrives; no second click is involved.
        QCOMPARE(text(h, display), shown);

        enter(h, QString::fromUtf16(r.input), input);
        // The save is started by its button's name, the same way factorySequence() runs its steps,
        // while the read above went through a click.
        ui::actionsOf(h.window.get()).run(QString::fromUtf16(r.saveButton));
        QCOMPARE(text(h, display), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request(r.entry().saveId, saveD1, saveD2));
        const QByteArray ack = QByteArray::fromStdString(params::replyId(r.entry().saveId));
        // Neither of these two replies may end the wait, so one check after both is enough. The
        // first is a refusal; the second has AA in the place where the sub-code belongs.
        reply(h, ack, sub + "55FFFF");
        reply(h, ack, "AAFFFFFF"); // these rows echo their sub-code
        QCOMPARE(text(h, display), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        reply(h, ack, sub + "AAFFFF");
        QCOMPARE(text(h, display), QStringLiteral("Done"));
    }

    void saves_data() {
        // The stem is the common part of a row's widget names. An empty sent stands for input that
        // must be refused.
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("sent");
        const QString soc = QStringLiteral("报告给充电机最高的SOC");
        const QString protect = QStringLiteral("充电插座温度保护值");
        const QString warn = QStringLiteral("充电插座温度预警值");
        const QString limit = QStringLiteral("充电插座电流限制值");
        // Zero is a valid state of charge here, and 100, tested in rows_data(), is the highest;
        // 101 is the first value refused.
        QTest::newRow("SOC 0") << soc << QStringLiteral("0") << request("09A0FA12", "0100FFFF");
        QTest::newRow("SOC 101") << soc << QStringLiteral("101") << QByteArray();
        // Just digits are accepted: a sign, a decimal point, a leading space or an empty box is
        // refused even where the number itself would be in range, as with +5 and 5.0.
        for (const char *bad : {"-1", "+5", "5.0", "", " 5", "a"})
            QTest::newRow(QByteArray("SOC ") + bad) << soc << QString::fromLatin1(bad) << QByteArray();
        // Both temperature rows end at 95, which is 5F; 96 is refused for each of them.
        QTest::newRow("protection 96") << protect << QStringLiteral("96") << QByteArray();
        QTest::newRow("warning 95") << warn << QStringLiteral("95") << request("09A0FA12", "035FFFFF");
        QTest::newRow("warning 96") << warn << QStringLiteral("96") << QByteArray();
        // The lower limit is itself allowed. 0.1 has no exact binary form, so the expected word is
        // the nearest 32-bit float, 3DCCCCCD.
        QTest::newRow("limit 0.1") << limit << QStringLiteral("0.1")
                                   << request("09A0FA16", "00FFFFFF", "3DCCCCCD");
        QTest::newRow("limit 400") << limit << QStringLiteral("400")
                                   << request("09A0FA16", "00FFFFFF", "43C80000");
        // 0.09 and 400.5 lie just outside 0.1 to 400. "2." and ".5" are inside it and are still
        // refused, because a decimal point needs a digit on both sides.
        for (const char *bad : {"0.09", "400.5", "-250", "abc", "", "2.", ".5"})
            QTest::newRow(QByteArray("limit ") + bad) << limit << QString::fromLatin1(bad) << QByteArray();
    }
    void saves() {
        QFETCH(QString, stem);
        QFETCH(QString, input);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        // The edit box, the save button and the display label all follow from the stem, so a new
        // case needs no further names.
        h.get<QLineEdit>(stem + QStringLiteral("设定编辑框"))->setText(input);
        h.click(QStringLiteral("保存") + stem + QStringLiteral("按钮"));
        QCOMPARE(h.serial->take(), sent);
        // Sending and raising the flag exclude each other: either a request went out or errorFlag
        // is set.
        QCOMPARE(h.state().errorFlag, sent.isEmpty());
        QCOMPARE(text(h, stem + QStringLiteral("显示标签")),
                 sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    void comboWithoutSelectionIsRefused_data() {
        QTest::addColumn<QString>("stem");
        QTest::newRow("source") << QStringLiteral("测量电流值来源");
        QTest::newRow("sensors") << QStringLiteral("充电插座温度传感器数量");
    }
    void comboWithoutSelectionIsRefused() {
        QFETCH(QString, stem);
        Harness h;
        start(h);
        // Index -1 clears the selection. The index is what gets sent as the value byte, so without
        // a selection there is nothing valid to send.
        h.get<QComboBox>(stem + QStringLiteral("选择组合框"))->setCurrentIndex(-1);
        h.click(QStringLiteral("保存") + stem + QStringLiteral("按钮"));
        QVERIFY(h.serial->take().isEmpty());
        QVERIFY(h.state().errorFlag);
        QCOMPARE(text(h, stem + QStringLiteral("显示标签")), QStringLiteral("*"));
    }

    void repliesTouchOnlyTheirRow() {
        Harness h;
        start(h);
        // 03 is no known current source, and the label then shows the text for "not set" instead
        // of staying at "*".
        reply(h, "09A1FA11", "0003FFFF");
        QCOMPARE(text(h, QStringLiteral("测量电流值来源显示标签")), QStringLiteral("未设置"));
        reply(h, "09A1FA11", "0550FFFF"); // no row has sub-code 05
        // The id belongs to the current limit row, but its sub-code is 00, so a reply with 01 must
        // leave that label at "*" although the float is a valid 250.
        reply(h, "09A1FA15", "01FFFFFF", "437A0000");
        // A save reply, recognised by its id FA13 where the value replies above use FA11. Sub-code
        // 01 puts Done in the SOC row alone.
        reply(h, "09A1FA13", "01AAFFFF");
        QCOMPARE(text(h, QStringLiteral("报告给充电机最高的SOC显示标签")), QStringLiteral("Done"));
        QCOMPARE(text(h, QStringLiteral("测量电流值来源显示标签")), QStringLiteral("未设置"));
        QCOMPARE(text(h, QStringLiteral("充电插座电流限制值显示标签")), QStringLiteral("*"));
        for (const char16_t *l : {u"充电插座温度保护值显示标签", u"充电插座温度预警值显示标签",
                                  u"充电插座温度传感器数量显示标签"})
            QCOMPARE(text(h, QString::fromUtf16(l)), QStringLiteral("*"));
    }

    // The calibration group's buttons: what each sends and into which label
    // it writes "Wait"; refused inputs send nothing.
    void calibration_data() {
        // The columns hold the state of all four inputs, used by the button or not, so every row
        // starts from known values. A model or step of -1 means no selection.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("perMillivolt");
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("zero");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("sent");
        const QString sensor = QStringLiteral("直流充电口电流检测标定按钮");
        const QString up = QStringLiteral("直流充电口电流检测步进微调加大按钮");
        const QString down = QStringLiteral("直流充电口电流检测步进微调减小按钮");
        const QString manual = QStringLiteral("直流充电口手动设置电流传感器零位按钮");
        const QString range = QStringLiteral("直流充电口电流量程显示标签");
        const QString zeroLabel = QStringLiteral("直流充电口电流传感器零位显示标签");
        const QString realtime = QStringLiteral("独立的直流充电口电流检测标定界面_实时电流值显示标签");
        // The second word is the float 0.00305185, which equals 2 * 50 / 32767: amperes per
        // millivolt times the module's range, divided by 32767.
        QTest::newRow("sensor 2 A/mV 50 mV")
            << sensor << "2" << 0 << 0 << "" << range << request("09A0FA1A", "00FFFFFF", "3B480190");
        // Item 2 is the 25 mV module, and a negative factor is allowed: -2 * 25 / 32767 is
        // -0.00152593, which is BAC80190.
        QTest::newRow("sensor -2 A/mV 25 mV")
            << sensor << "-2" << 2 << 0 << "" << range << request("09A0FA1A", "00FFFFFF", "BAC80190");
        QTest::newRow("sensor trailing point") << sensor << "2." << 0 << 0 << "" << range << QByteArray();
        QTest::newRow("sensor leading point") << sensor << ".5" << 0 << 0 << "" << range << QByteArray();
        QTest::newRow("sensor empty") << sensor << "" << 0 << 0 << "" << range << QByteArray();
        QTest::newRow("sensor no model") << sensor << "2" << -1 << 0 << "" << range << QByteArray();
        // A step is sent as a multiplier close to 1, not as a difference. Item 0 going up gives
        // 1.0001, or 3F800347; item 3 going down gives 0.9, or 3F666666. The leading 01 sets this
        // apart from the sensor calibration's 00 under the same id.
        QTest::newRow("increase 0.01%")
            << up << "" << 0 << 0 << "" << range << request("09A0FA1A", "01FFFFFF", "3F800347");
        QTest::newRow("decrease 10%")
            << down << "" << 0 << 3 << "" << range << request("09A0FA1A", "01FFFFFF", "3F666666");
        QTest::newRow("increase no step") << up << "" << 0 << -1 << "" << range << QByteArray();
        QTest::newRow("decrease no step") << down << "" << 0 << -1 << "" << range << QByteArray();
        QTest::newRow("read range") << QStringLiteral("直流充电口读电流量程按钮") << "" << 0 << 0 << ""
                                    << range << request("09A0FA18", "FFFFFFFF");
        QTest::newRow("read zero") << QStringLiteral("直流充电口读电流传感器零位按钮") << "" << 0 << 0 << ""
                                   << zeroLabel << request("09A0FA1C", "FFFFFFFF");
        // Automatic and manual zero share an id. The first byte is 00 for automatic and 01 for
        // manual, which is followed by the zero value in two bytes.
        QTest::newRow("automatic zero") << QStringLiteral("直流充电口自动设置电流传感器零位按钮") << "" << 0
                                        << 0 << "" << zeroLabel << request("09A0FA1E", "00FFFFFF");
        // 20000 is 4E20 and 40000 is 9C40; both ends of the range are accepted.
        QTest::newRow("manual 20000")
            << manual << "" << 0 << 0 << "20000" << zeroLabel << request("09A0FA1E", "014E20FF");
        QTest::newRow("manual 40000")
            << manual << "" << 0 << 0 << "40000" << zeroLabel << request("09A0FA1E", "019C40FF");
        // The fraction is cut off, not rounded: 61A8 is 25000, while rounding would give 25001, or
        // 61A9.
        QTest::newRow("manual 25000.7")
            << manual << "" << 0 << 0 << "25000.7" << zeroLabel << request("09A0FA1E", "0161A8FF");
        // One below and one above the range are refused. So is 25000abc: a valid number at the
        // start does not rescue the text behind it.
        for (const char *bad : {"19999", "40001", "abc", "", "25000abc"})
            QTest::newRow(QByteArray("manual ") + bad)
                << manual << "" << 0 << 0 << QString::fromLatin1(bad) << zeroLabel << QByteArray();
        QTest::newRow("read realtime current")
            << QStringLiteral("读直流充电口独立电流检测标定界面_实时电流值按钮") << "" << 0 << 0 << ""
            << realtime << request("09A0FA32", "FFFFFFFF");
    }
    void calibration() {
        QFETCH(QString, button);
        QFETCH(QString, perMillivolt);
        QFETCH(int, model);
        QFETCH(int, step);
        QFETCH(QString, zero);
        QFETCH(QString, display);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        h.get<QLineEdit>(QStringLiteral("直流充电口电流传感器参数输入编辑框"))->setText(perMillivolt);
        // The inputs a button does not need are often empty, as the sensor factor is in the manual
        // zero rows. Those rows also show that a button checks none of the other buttons' inputs.
        h.get<QComboBox>(QStringLiteral("直流充电口模块型号选择组合框"))->setCurrentIndex(model);
        h.get<QComboBox>(QStringLiteral("直流充电口电流步进标定选择组合框"))->setCurrentIndex(step);
        h.get<QLineEdit>(QStringLiteral("直流充电口电流传感器零位值编辑框"))->setText(zero);
        h.click(button);
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(h.state().errorFlag, sent.isEmpty());
        QCOMPARE(text(h, display), sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    void calibrationReplies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("shown");
        const QString range = QStringLiteral("直流充电口电流量程显示标签");
        const QString zero = QStringLiteral("直流充电口电流传感器零位显示标签");
        // The range arrives as a float in the first data word: 43CA8000 is 1.58203125 * 256 = 405,
        // shown with three decimals.
        QTest::newRow("range") << QByteArray("09A1FA19") << QByteArray("43CA8000") << range << "405.000";
        // These acknowledgements put AA first, unlike those of the parameter rows. The reply with
        // a sub-code in front must therefore be ignored, which leaves Wait in the label.
        QTest::newRow("factor done") << QByteArray("09A1FA1B") << QByteArray("AAFFFFFF") << range << "Done";
        QTest::newRow("factor echoing sub-code")
            << QByteArray("09A1FA1B") << QByteArray("00AAFFFF") << range << "Wait";
        // The zero value is a whole number in the first two bytes: 7530 is 30000.
        QTest::newRow("zero value") << QByteArray("09A1FA1D") << QByteArray("7530FFFF") << zero << "30000";
        QTest::newRow("zero done") << QByteArray("09A1FA1F") << QByteArray("AAFFFFFF") << zero << "Done";
        QTest::newRow("zero echoing sub-code")
            << QByteArray("09A1FA1F") << QByteArray("01AAFFFF") << zero << "Wait";
    }
    void calibrationReplies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        // Wait is written by hand because no button is pressed here. An ignored reply is then
        // visible as an unchanged Wait.
        h.get<QLabel>(display)->setText(QStringLiteral("Wait"));
        reply(h, id, d1);
        QCOMPARE(text(h, display), shown);
        QVERIFY(!h.state().errorFlag);
    }

    // One reply, two labels: the run page's row and the calibration group's.
    void dcPortCurrent_data() {
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<QString>("calibration");
        // The first byte names the current source and affects just the run page's label: 00 gives
        // "Not used", 01 shows the value, and the unknown 07 leaves the label alone. The
        // calibration label shows the current in all three cases, with four decimals. 41200000 is
        // 10.0.
        QTest::newRow("charger source") << QByteArray("00FFFFFF") << "Not used"
                                        << "10.0000";
        QTest::newRow("port sensor") << QByteArray("01FFFFFF") << "10.000"
                                     << "10.0000";
        QTest::newRow("unknown source") << QByteArray("07FFFFFF") << "*"
                                        << "10.0000";
    }
    void dcPortCurrent() {
        QFETCH(QByteArray, d1);
        QFETCH(QString, measured);
        QFETCH(QString, calibration);
        Harness h;
        start(h);
        reply(h, "09A1FA33", d1, "41200000");
        QCOMPARE(text(h, QStringLiteral("直流充电口电流检测值显示标签")), measured);
        QCOMPARE(text(h, QStringLiteral("独立的直流充电口电流检测标定界面_实时电流值显示标签")), calibration);
    }

    // The factory window's module preset, then its pre-calibration run by name.
    void factorySequence() {
        Harness h;
        start(h);
        auto combo = [&h](const char16_t *n, int i) {
            h.get<QComboBox>(QString::fromUtf16(n))->setCurrentIndex(i);
        };
        auto edit = [&h](const char16_t *n, const char *t) {
            h.get<QLineEdit>(QString::fromUtf16(n))->setText(QString::fromLatin1(t));
        };
        combo(u"测量电流值来源选择组合框", 1);
        edit(u"报告给充电机最高的SOC设定编辑框", "100");
        edit(u"充电插座温度保护值设定编辑框", "60");
        edit(u"充电插座温度预警值设定编辑框", "50");
        combo(u"充电插座温度传感器数量选择组合框", 2);
        // Item 1 goes with the factor set below: 3A5556FF is about 0.00081383, or 0.6666666 * 40 /
        // 32767.
        combo(u"直流充电口模块型号选择组合框", 1);
        edit(u"直流充电口电流传感器参数输入编辑框", "0.6666666");
        // The order of the names is the order of the frames expected below. All seven run without
        // a reply in between, so a save must not wait for the previous one to be acknowledged.
        for (const char16_t *b :
             {u"保存测量电流值来源按钮", u"保存报告给充电机最高的SOC按钮", u"保存充电插座温度保护值按钮",
              u"保存充电插座温度预警值按钮", u"保存充电插座温度传感器数量按钮", u"直流充电口电流检测标定按钮",
              u"直流充电口自动设置电流传感器零位按钮"})
            ui::actionsOf(h.window.get()).run(QString::fromUtf16(b));
        QCOMPARE(h.serial->take(), request("09A0FA12", "0001FFFF") + request("09A0FA12", "0164FFFF") +
                                       request("09A0FA12", "023CFFFF") + request("09A0FA12", "0332FFFF") +
                                       request("09A0FA12", "0402FFFF") +
                                       request("09A0FA1A", "00FFFFFF", "3A5556FF") +
                                       request("09A0FA1E", "00FFFFFF"));
        // A single refused step would raise the flag.
        QVERIFY(!h.state().errorFlag);
    }

    void readWhileIdle() {
        Harness h;
        // The port was never started, so the send fails; Wait is written regardless, and errorFlag
        // is the sign of the failure.
        h.click(QStringLiteral("读充电插座电流限制值按钮"));
        QCOMPARE(text(h, QStringLiteral("充电插座电流限制值显示标签")), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
    }
};

// Provides main() and the QApplication. The .moc include below it is needed because the Q_OBJECT
// class sits in this .cpp.
QTEST_MAIN(TestGbtBasic)
#include "test_gbt_basic.moc"
