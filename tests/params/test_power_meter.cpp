// The power-meter page: voltage and current calibration, range reads and
// the current sensor's zero point.
#include "app/captions.h"
#include "params/power_meter.h"
#include "session/parameter.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

// Builds the bytes a test expects on the wire: an identifier, the first data word and, where a
// command needs it, a second one. It is bound to BMC number 123, which has to stay the number that
// start types into the window; change one without the other and the comparisons in buttonsSend and
// factorySequence fail.
const test::Requests request{test::kBmc123};

// Opens the serial side and picks the BMC that the expected requests and the injected replies are
// addressed to: 123 is the 0000007B in those frames. A test that expects bytes needs this first;
// readWhileIdle leaves it out and sees its read fail.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}

// Inputs of a case: "edit=text" fills an edit box, "combo#index" picks an
// item, "check" ticks the built-in resistor box as a user click does.
void apply(Harness &h, const QStringList &inputs) {
    // Entries are applied in list order. QLineEdit::setText does not consult a validator, so a
    // text such as "8k" reaches the page's own check even if a user could not type it.
    for (const QString &input : inputs) {
        // click() toggles, so "check" twice in one list would untick the box again and, as
        // builtInResistors shows, put 800 and 10 back.
        if (input == QStringLiteral("check")) {
            h.get<QCheckBox>(QStringLiteral("修改内置分压电阻选择框"))->click();
        } else if (const qsizetype eq = input.indexOf(u'='); eq >= 0) {
            // The split is at the first equals sign and the rest is taken as it stands, so
            // "name=-2" gives the text "-2" and "name=" would empty the box.
            h.get<QLineEdit>(input.left(eq))->setText(input.mid(eq + 1));
        } else {
            // Reached only without an equals sign, so a combo's name must not contain one. "#-1"
            // becomes setCurrentIndex(-1), which leaves the combo with nothing chosen; the
            // refusals use this.
            const qsizetype hash = input.indexOf(u'#');
            h.get<QComboBox>(input.left(hash))->setCurrentIndex(input.mid(hash + 1).toInt());
        }
    }
}

// Object names of the three result labels, used to find a label and as the display column of the
// data tables. replies compares them with that column to tell the label that may change from the
// two that must not.
const QString kVoltageRange = QStringLiteral("总电压量程显示标签");
const QString kCurrentRange = QStringLiteral("总电流量程显示标签");
const QString kZero = QStringLiteral("电流传感器零位显示标签");

} // namespace

// Each test builds its own window in a Harness, and Qt Test runs a slot with a matching _data
// function once per row, so no row sees the edits, error flag or sent bytes of another. The usual
// path is start, apply, a click, then a look at the sent bytes, the label and the error flag. A
// label begins at "*", shows "Wait" once a request is made, and gets a value or "Done" from the
// reply.
class TestPowerMeter : public QObject {
    Q_OBJECT

private slots:
    // Runs without start, so these are the texts the window itself comes up with. Other tests lean
    // on them: the first voltage case of buttonsSend computes from 800, 10 and 0, and step cases
    // without a combo entry rely on index 0.
    void startState() {
        Harness h;
        for (const QString &d : {kVoltageRange, kCurrentRange, kZero})
            QCOMPARE(h.get<QLabel>(d)->text(), QStringLiteral("*"));
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("扩展电阻编辑框"))->text(), QStringLiteral("0"));
        auto *ra = h.get<QLineEdit>(QStringLiteral("内置电阻RA编辑框"));
        auto *rb = h.get<QLineEdit>(QStringLiteral("内置电阻RB编辑框"));
        QCOMPARE(ra->text(), QStringLiteral("800"));
        QCOMPARE(rb->text(), QStringLiteral("10"));
        // Locked until the box is ticked, which is why the cases that change RA or RB open with
        // "check".
        QVERIFY(!ra->isEnabled() && !rb->isEnabled());
        QVERIFY(!h.get<QCheckBox>(QStringLiteral("修改内置分压电阻选择框"))->isChecked());
        // The order is part of the contract: the cases pick a step by index, so "#1", "#2" and
        // "#3" mean 0.1%, 1% and 10% by this list.
        const QStringList steps = {QStringLiteral("0.01%"), QStringLiteral("0.1%"), QStringLiteral("1%"),
                                   QStringLiteral("10%")};
        for (const char16_t *name : {u"总电压步进标定选择组合框", u"总电流步进标定选择组合框"}) {
            auto *c = h.get<QComboBox>(QString::fromUtf16(name));
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            QCOMPARE(items, steps);
            QCOMPARE(c->currentIndex(), 0);
        }
        auto *model = h.get<QComboBox>(QStringLiteral("BMC型号选择组合框"));
        QCOMPARE(model->count(), 3);
        // The number in brackets enters the current calibration, so the item order matters too:
        // index 1 stands for 40 mV, while the cases of buttonsSend count on 50 mV for index 0 and
        // 25 mV for index 2.
        QCOMPARE(model->itemText(1), QStringLiteral("BMC-RK42(40mV)"));
        QCOMPARE(model->currentIndex(), 0);
    }

    // The calibration rows sit in the groups that hold the live values; no
    // second copy of a group exists.
    void controlsShareTheLiveGroups() {
        Harness h;
        const QWidget *page = h.get<QWidget>(QStringLiteral("功率表页"));
        for (const auto &[group, live, control] :
             {std::tuple{u"总电压检测标定分组框", u"参数标定界面实时总电压值标签", u"总电压检测标定按钮"},
              std::tuple{u"电流检测标定分组框", u"参数标定界面实时电流值标签",
                         u"手动设置电流传感器零位按钮"}}) {
            QCOMPARE(page->findChildren<QGroupBox *>(QString::fromUtf16(group)).size(), 1);
            auto *g = h.get<QGroupBox>(QString::fromUtf16(group));
            // parentWidget() is the direct parent. A Qt layout gives its widgets the widget it is
            // set on as their parent, so nested layouts in the group pass, but a container widget
            // put between group and control fails here.
            QCOMPARE(h.get<QWidget>(QString::fromUtf16(live))->parentWidget(), g);
            QCOMPARE(h.get<QWidget>(QString::fromUtf16(control))->parentWidget(), g);
        }
    }

    // The first data byte tells the variants of one identifier apart: 00 for a calibration or the
    // automatic zero, 01 for a step or the manual zero. Factors travel in the second data word as
    // IEEE 754 single-precision numbers in hex, high byte first; a manual zero is a 16-bit number
    // inside the first word. Bytes without content are FF.
    void buttonsSend_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("sent");
        // The word is 405 / 65535, about 0.0061799. The start values give the 405: (800 + 10) / 10
        // = 81, times 5. The divisor shows in the last digits: with 65536 the word would be
        // 3BCA8000.
        QTest::newRow("voltage method 1, start values")
            << QStringLiteral("总电压检测标定按钮") << QStringList() << kVoltageRange
            << request("09A0011A", "00FFFFFF", "3BCA80CB");
        // (800 + 0.5) / 0.5 = 1601, times 5 is 8005, and 8005 / 65535 is about 0.122149. A
        // fractional RB has to survive parsing; cut to 0 it would be the "rb 0" refusal.
        QTest::newRow("voltage method 1, rb 0.5")
            << QStringLiteral("总电压检测标定按钮")
            << QStringList{QStringLiteral("check"), QStringLiteral("内置电阻RB编辑框=0.5")} << kVoltageRange
            << request("09A0011A", "00FFFFFF", "3DFA28FA");
        // A step sends a factor near 1 rather than a new range: 1 + 0.0001 = 1.0001 here, from the
        // combo's start index 0.
        QTest::newRow("voltage increase 0.01%")
            << QStringLiteral("总电压检测步进微调加大按钮") << QStringList() << kVoltageRange
            << request("09A0011A", "01FFFFFF", "3F800347");
        // The factor is 1 - 0.1 = 0.9, not 1 / 1.1. An increase and a decrease of the same step
        // are therefore not inverses: 1.1 times 0.9 is 0.99.
        QTest::newRow("voltage decrease 10%") << QStringLiteral("总电压检测步进微调减小按钮")
                                              << QStringList{QStringLiteral("总电压步进标定选择组合框#3")}
                                              << kVoltageRange << request("09A0011A", "01FFFFFF", "3F666666");
        QTest::newRow("read voltage range") << QStringLiteral("读总电压量程按钮") << QStringList()
                                            << kVoltageRange << request("09A00118", "FFFFFFFF");
        // 2 times 50 is 100, doubled 200, and 200 / 65535 is about 0.0030518. The model is left at
        // its start index 0, which supplies the 50.
        QTest::newRow("current method 1, 2 A/mV 50 mV")
            << QStringLiteral("电流检测标定按钮") << QStringList{QStringLiteral("电流传感器参数输入编辑框=2")}
            << kCurrentRange << request("09A0011E", "00FFFFFF", "3B480190");
        // A negative ratio is accepted and its sign kept: against the case before, just the top
        // bit differs, turning 3B into BB.
        QTest::newRow("current method 1, negative")
            << QStringLiteral("电流检测标定按钮")
            << QStringList{QStringLiteral("电流传感器参数输入编辑框=-2")} << kCurrentRange
            << request("09A0011E", "00FFFFFF", "BB480190");
        // 0.5 times 25, doubled, is 25, and 25 / 65535 is about 0.00038147. That is an eighth of
        // the 2 A/mV, 50 mV result, so the fraction bits are the same and the exponent is three
        // lower.
        QTest::newRow("current method 1, 25 mV")
            << QStringLiteral("电流检测标定按钮")
            << QStringList{QStringLiteral("电流传感器参数输入编辑框=0.5"),
                           QStringLiteral("BMC型号选择组合框#2")}
            << kCurrentRange << request("09A0011E", "00FFFFFF", "39C80190");
        // Current steps take the same form under their own identifier: 1.001 here and 0.99 in the
        // next case.
        QTest::newRow("current increase 0.1%")
            << QStringLiteral("总电流检测步进微调加大按钮")
            << QStringList{QStringLiteral("总电流步进标定选择组合框#1")} << kCurrentRange
            << request("09A0011E", "01FFFFFF", "3F8020C5");
        QTest::newRow("current decrease 1%") << QStringLiteral("总电流检测步进微调减小按钮")
                                             << QStringList{QStringLiteral("总电流步进标定选择组合框#2")}
                                             << kCurrentRange << request("09A0011E", "01FFFFFF", "3F7D70A4");
        QTest::newRow("read current range") << QStringLiteral("读总电流量程按钮") << QStringList()
                                            << kCurrentRange << request("09A0011C", "FFFFFFFF");
        QTest::newRow("read zero") << QStringLiteral("读电流传感器零位按钮") << QStringList() << kZero
                                   << request("09A00120", "FFFFFFFF");
        QTest::newRow("automatic zero") << QStringLiteral("自动设置电流传感器零位按钮") << QStringList()
                                        << kZero << request("09A00122", "00FFFFFF");
        // 20000 is 4E20 in hex, set between the sub-code 01 and a filling FF. This case and 40000
        // are the two ends of the accepted range; refusals_data holds the neighbours 19999 and
        // 40001.
        QTest::newRow("manual zero 20000") << QStringLiteral("手动设置电流传感器零位按钮")
                                           << QStringList{QStringLiteral("电流传感器零位值编辑框=20000")}
                                           << kZero << request("09A00122", "014E20FF");
        QTest::newRow("manual zero 40000") << QStringLiteral("手动设置电流传感器零位按钮")
                                           << QStringList{QStringLiteral("电流传感器零位值编辑框=40000")}
                                           << kZero << request("09A00122", "019C40FF");
        // The fraction is cut off, not rounded: 61A8 is 25000, where rounding would send 25001 as
        // 61A9.
        QTest::newRow("manual zero 25000.7") << QStringLiteral("手动设置电流传感器零位按钮")
                                             << QStringList{QStringLiteral("电流传感器零位值编辑框=25000.7")}
                                             << kZero << request("09A00122", "0161A8FF");
    }
    void buttonsSend() {
        QFETCH(QString, button);
        QFETCH(QStringList, inputs);
        QFETCH(QString, display);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        apply(h, inputs);
        h.click(button);
        // Comparing the whole output also proves that the click sent nothing besides this one
        // frame.
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(h.get<QLabel>(display)->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
    }

    // Clicks that must stop before anything is sent. The two rows without inputs fail on the start
    // state itself: the A/mV box and the zero box are empty until someone fills them.
    void refusals_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("inputs");
        // RB is the divisor of the voltage calculation, so 0 has no result to send.
        QTest::newRow("rb 0") << QStringLiteral("总电压检测标定按钮")
                              << QStringList{QStringLiteral("check"), QStringLiteral("内置电阻RB编辑框=0")};
        QTest::newRow("ra not a number")
            << QStringLiteral("总电压检测标定按钮")
            << QStringList{QStringLiteral("check"), QStringLiteral("内置电阻RA编辑框=8k")};
        QTest::newRow("negative extension")
            << QStringLiteral("总电压检测标定按钮") << QStringList{QStringLiteral("扩展电阻编辑框=-1")};
        QTest::newRow("empty A/mV") << QStringLiteral("电流检测标定按钮") << QStringList();
        // C's strtod would take both "2." and ".5"; the page wants digits on either side of the
        // point.
        QTest::newRow("A/mV trailing point") << QStringLiteral("电流检测标定按钮")
                                             << QStringList{QStringLiteral("电流传感器参数输入编辑框=2.")};
        QTest::newRow("A/mV leading point") << QStringLiteral("电流检测标定按钮")
                                            << QStringList{QStringLiteral("电流传感器参数输入编辑框=.5")};
        // Forty nines are about 1e40, fine for a double but beyond the largest float, about
        // 3.4e38. The check cannot be left to the final factor: 1e40 times 50, doubled and divided
        // by 65535, is about 1.5e37 and would fit again.
        QTest::newRow("A/mV past the single range")
            << QStringLiteral("电流检测标定按钮")
            << QStringList{QStringLiteral("电流传感器参数输入编辑框=") + QString(40, u'9')};
        QTest::newRow("no model") << QStringLiteral("电流检测标定按钮")
                                  << QStringList{QStringLiteral("电流传感器参数输入编辑框=2"),
                                                 QStringLiteral("BMC型号选择组合框#-1")};
        QTest::newRow("no voltage step") << QStringLiteral("总电压检测步进微调加大按钮")
                                         << QStringList{QStringLiteral("总电压步进标定选择组合框#-1")};
        QTest::newRow("no current step") << QStringLiteral("总电流检测步进微调减小按钮")
                                         << QStringList{QStringLiteral("总电流步进标定选择组合框#-1")};
        QTest::newRow("zero 19999") << QStringLiteral("手动设置电流传感器零位按钮")
                                    << QStringList{QStringLiteral("电流传感器零位值编辑框=19999")};
        QTest::newRow("zero 40001") << QStringLiteral("手动设置电流传感器零位按钮")
                                    << QStringList{QStringLiteral("电流传感器零位值编辑框=40001")};
        QTest::newRow("zero letters") << QStringLiteral("手动设置电流传感器零位按钮")
                                      << QStringList{QStringLiteral("电流传感器零位值编辑框=abc")};
        QTest::newRow("zero empty") << QStringLiteral("手动设置电流传感器零位按钮") << QStringList();
    }
    void refusals() {
        QFETCH(QString, button);
        QFETCH(QStringList, inputs);
        Harness h;
        start(h);
        apply(h, inputs);
        h.click(button);
        QCOMPARE(h.serial->take(), QByteArray());
        QVERIFY(h.state().errorFlag);
        // The labels keep "*", so the inputs are checked before a label is set to "Wait". In
        // readWhileIdle the input is no obstacle, and there the label has already changed when
        // sending fails.
        for (const QString &d : {kVoltageRange, kCurrentRange, kZero})
            QCOMPARE(h.get<QLabel>(d)->text(), QStringLiteral("*"));
    }

    // A reply's identifier is the request's with A0 turned into A1 and the last byte one higher:
    // 09A00118 is answered by 09A10119. A range comes back as a float in the first word and is
    // shown with three decimals; 43CA8000 is 405.0.
    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("text");
        QTest::newRow("voltage range")
            << QByteArray("09A10119") << QByteArray("43CA8000") << kVoltageRange << QStringLiteral("405.000");
        QTest::newRow("current range")
            << QByteArray("09A1011D") << QByteArray("42C80000") << kCurrentRange << QStringLiteral("100.000");
        // The zero is the upper 16 bits of the word, unsigned: 7530 in hex is 30000.
        QTest::newRow("zero") << QByteArray("09A10121") << QByteArray("7530FFFF") << kZero
                              << QStringLiteral("30000");
        QTest::newRow("voltage ack") << QByteArray("09A1011B") << QByteArray("AAFFFFFF") << kVoltageRange
                                     << QStringLiteral("Done");
        // AA counts as an acceptance in the first byte only. An answer that repeats the sub-code
        // before it, the form the temperature page expects, changes nothing here.
        QTest::newRow("voltage ack after sub-code")
            << QByteArray("09A1011B") << QByteArray("00AAFFFF") << kVoltageRange << QStringLiteral("Wait");
        QTest::newRow("current ack") << QByteArray("09A1011F") << QByteArray("AAFFFFFF") << kCurrentRange
                                     << QStringLiteral("Done");
        QTest::newRow("current ack after sub-code")
            << QByteArray("09A1011F") << QByteArray("01AAFFFF") << kCurrentRange << QStringLiteral("Wait");
        QTest::newRow("zero ack") << QByteArray("09A10123") << QByteArray("AAFFFFFF") << kZero
                                  << QStringLiteral("Done");
        QTest::newRow("zero refused")
            << QByteArray("09A10123") << QByteArray("55FFFFFF") << kZero << QStringLiteral("Wait");
    }
    // Each reply writes its own label only, whether or not it was asked for.
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QString, display);
        QFETCH(QString, text);
        Harness h;
        start(h);
        // All three labels get the same known text first, so a missing write and a write to the
        // wrong label both show. For the cases that expect "Wait" it means that no label may
        // change.
        for (const QString &d : {kVoltageRange, kCurrentRange, kZero})
            h.get<QLabel>(d)->setText(QStringLiteral("Wait"));
        h.serial->inject("T,0000007B,7," + id + "," + d1 + ",FFFFFFFF,\n");
        for (const QString &d : {kVoltageRange, kCurrentRange, kZero})
            QCOMPARE(h.get<QLabel>(d)->text(), d == display ? text : QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
    }

    // One saving button for each label, with the inputs it needs to be accepted: the A/mV box
    // starts empty, so the current case has to fill it. The reply column holds just the
    // identifier; the test itself adds the 55 and the AA.
    void answerAfterSave_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("display");
        QTest::newRow("voltage") << QStringLiteral("总电压检测步进微调加大按钮") << QStringList()
                                 << QByteArray("09A1011B") << kVoltageRange;
        QTest::newRow("current") << QStringLiteral("电流检测标定按钮")
                                 << QStringList{QStringLiteral("电流传感器参数输入编辑框=0.5")}
                                 << QByteArray("09A1011F") << kCurrentRange;
        QTest::newRow("zero") << QStringLiteral("自动设置电流传感器零位按钮") << QStringList()
                              << QByteArray("09A10123") << kZero;
    }
    // A refusal keeps the wait on show and names the reason as the tooltip;
    // a later acceptance clears it.
    void answerAfterSave() {
        QFETCH(QString, button);
        QFETCH(QStringList, inputs);
        QFETCH(QByteArray, reply);
        QFETCH(QString, display);
        Harness h;
        start(h);
        apply(h, inputs);
        h.click(button);
        // Proves that a request went out. Without it the answers below could pass as the unasked
        // ones that replies covers.
        QVERIFY(!h.serial->take().isEmpty());
        auto *label = h.get<QLabel>(display);
        QCOMPARE(label->text(), QStringLiteral("Wait"));
        QVERIFY(label->toolTip().isEmpty());
        h.serial->inject("T,0000007B,7," + reply + ",55FFFFFF,FFFFFFFF,\n");
        QCOMPARE(label->text(), QStringLiteral("Wait"));
        // The reason is looked up in the window's current language, so the test holds whichever
        // language the window starts in.
        QCOMPARE(label->toolTip(),
                 session::reasonText(session::RefusalReason::RefusedByBmc, h.window->language().chinese()));
        // A second answer to the same save, with nothing sent in between: a refusal must not stop
        // the page from taking a later acceptance.
        h.serial->inject("T,0000007B,7," + reply + ",AAFFFFFF,FFFFFFFF,\n");
        QCOMPARE(label->text(), QStringLiteral("Done"));
        QVERIFY(label->toolTip().isEmpty());
        QVERIFY(!h.state().errorFlag);
    }

    // Without start nothing can be sent, yet the label goes to "Wait", because it is written
    // before the send is tried; the error flag reports the failure. So "Wait" alone is no proof
    // that a request left.
    void readWhileIdle() {
        Harness h;
        h.click(QStringLiteral("读总电流量程按钮"));
        QCOMPARE(h.get<QLabel>(kCurrentRange)->text(), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        QCOMPARE(h.serial->take(), QByteArray());
    }

    // Follows the box through tick, untick and tick. Unticking locks both edits and puts 800 and
    // 10 back, so 900 and 12 are lost and a calibration made with the box unticked uses the start
    // values.
    void builtInResistors() {
        Harness h;
        auto *box = h.get<QCheckBox>(QStringLiteral("修改内置分压电阻选择框"));
        auto *ra = h.get<QLineEdit>(QStringLiteral("内置电阻RA编辑框"));
        auto *rb = h.get<QLineEdit>(QStringLiteral("内置电阻RB编辑框"));
        box->click();
        QVERIFY(ra->isEnabled() && rb->isEnabled());
        ra->setText(QStringLiteral("900"));
        rb->setText(QStringLiteral("12"));
        box->click();
        QVERIFY(!ra->isEnabled() && !rb->isEnabled());
        QCOMPARE(ra->text(), QStringLiteral("800"));
        QCOMPARE(rb->text(), QStringLiteral("10"));
        // Ticking again leaves the texts alone.
        box->click();
        QCOMPARE(ra->text(), QStringLiteral("800"));
        QVERIFY(ra->isEnabled());
    }

    // What the BMC pre-calibration runs by name after its preset.
    void factorySequence() {
        Harness h;
        start(h);
        // 0.2666666 times 40, doubled, is about 21.3333, and that over 65535 is about 0.00032553,
        // the 39AAABFD expected below. The 40 comes from model index 1.
        h.get<QLineEdit>(QStringLiteral("电流传感器参数输入编辑框"))->setText(QStringLiteral("0.2666666"));
        h.get<QComboBox>(QStringLiteral("BMC型号选择组合框"))->setCurrentIndex(1);
        const ui::Actions &actions = ui::actionsOf(h.window.get());
        for (const char16_t *b : {u"电流检测标定按钮", u"自动设置电流传感器零位按钮", u"总电压检测标定按钮"})
            actions.run(QString::fromUtf16(b));
        // The frames must come out in the order the actions ran. No reply is injected between
        // them, so no action may hold back until the one before it is answered.
        QCOMPARE(h.serial->take(), request("09A0011E", "00FFFFFF", "39AAABFD") +
                                       request("09A00122", "00FFFFFF") +
                                       request("09A0011A", "00FFFFFF", "3BCA80CB"));
        QVERIFY(!h.state().errorFlag);
    }

    // Every action of the page can be run by its button's name.
    void everyButtonIsAnAction() {
        Harness h;
        const ui::Actions &actions = ui::actionsOf(h.window.get());
        const QWidget *page = h.get<QWidget>(QStringLiteral("功率表页"));
        int buttons = 0;
        for (const QPushButton *b : page->findChildren<QPushButton *>()) {
            QVERIFY2(actions.has(b->objectName()), qPrintable(b->objectName()));
            ++buttons;
        }
        // Keeps the loop from passing on an empty list. buttonsSend_data clicks eleven different
        // buttons as well, so a new button needs a case there and a new count here.
        QCOMPARE(buttons, 11);
    }

    // Every captioned control of the page has a row in the caption table, and
    // the switch writes that row's text in either language.
    void captionTable() {
        Harness h;
        const QWidget *page = h.get<QWidget>(QStringLiteral("功率表页"));
        // Chinese comes first because the window starts in English: already the first pass has to
        // change the texts, and the second has to change them back.
        for (const bool chinese : {true, false}) {
            h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
                ->click();
            for (const params::PowerMeterCaption &c : params::powerMeterCaptions()) {
                const QString name = QString::fromUtf16(c.control);
                const QString expected = app::captionText(app::Window::Main, name, chinese);
                QVERIFY2(!expected.isEmpty(), qPrintable(name));
                const QObject *o = page->findChild<QObject *>(name);
                QVERIFY2(o, qPrintable(name));
                // A group box has a title where buttons and labels have a text. The last branch
                // takes whatever is left for a label, so another kind of control in the table
                // needs a branch of its own.
                if (auto *g = qobject_cast<const QGroupBox *>(o))
                    QCOMPARE(g->title(), expected);
                else if (auto *b = qobject_cast<const QAbstractButton *>(o))
                    QCOMPARE(b->text(), expected);
                else
                    QCOMPARE(qobject_cast<const QLabel *>(o)->text(), expected);
            }
        }
        // An empty or shortened table would pass the loops unnoticed, so the size is fixed here;
        // adding a caption means raising it.
        QCOMPARE(params::powerMeterCaptions().size(), std::size_t{24});
    }
};

QTEST_MAIN(TestPowerMeter)
#include "test_power_meter.moc"
