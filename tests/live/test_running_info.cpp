// The running-information page through the main window: replies in, label
// texts and colours out.
#include "support/harness.h"
#include "support/wire.h"
#include "ui/lamp.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kGrey(192, 192, 192);
const QColor kGreen(0, 255, 0);

// Called like a function: an eight-digit hex identifier, then the two 4-byte data words as hex
// text. In the pack reply, for example, d1 "451C4000" is the float 2500 (amperes) and d2
// "43C80000" is 400 (volts).
const test::Replies reply{test::kBmcDefault};

QString text(Harness &h, const QString &label) {
    return h.get<QLabel>(label)->text();
}

QStringList texts(Harness &h, const QStringList &labels) {
    QStringList out;
    for (const QString &l : labels)
        out << text(h, l);
    return out;
}

// WindowText is the palette role a QLabel draws its text with, so this is the foreground that goes
// with ui::background.
QColor textColour(QLabel *l) {
    return l->palette().color(QPalette::WindowText);
}

// Cleared by Start/Stop.
const QStringList kReset{
    QStringLiteral("电量标签"),
    QStringLiteral("电流标签"),
    QStringLiteral("功率标签"),
    QStringLiteral("总电压标签"),
    QStringLiteral("最高单体电压标签"),
    QStringLiteral("最低单体电压标签"),
    QStringLiteral("最高单体温度标签"),
    QStringLiteral("最低单体温度标签"),
    QStringLiteral("充电控制标签"),
    QStringLiteral("放电控制标签"),
    QStringLiteral("管理器主机温度标签"),
    QStringLiteral("最高BIC温度显示标签"),
    QStringLiteral("最低BIC温度显示标签"),
    QStringLiteral("低压供电12V值显示标签"),
};
// Kept by Start/Stop.
const QStringList kKept{
    QStringLiteral("最大充电功率标签"),
    QStringLiteral("最大放电功率标签"),
    QStringLiteral("充放电预计时间标签"),
    QStringLiteral("分压继电器指示灯"),
    QStringLiteral("参数标定界面实时总电压值标签"),
    QStringLiteral("参数标定界面实时电流值标签"),
    QStringLiteral("直流充电界面BMS当前电压显示值标签"),
    QStringLiteral("直流充电界面BMS当前电流显示值标签"),
    QStringLiteral("直流充电界面电池组当前功率显示值标签"),
};
// Order and size both matter. The "pack" row appends this list to its labels and matches texts by
// position, and heartbeat() compares against lists of exactly 5 colours. All five names are also
// in kKept, so Start/Stop must leave them alone.
const QStringList kHeartbeat{
    QStringLiteral("参数标定界面实时总电压值标签"),
    QStringLiteral("参数标定界面实时电流值标签"),
    QStringLiteral("直流充电界面BMS当前电压显示值标签"),
    QStringLiteral("直流充电界面BMS当前电流显示值标签"),
    QStringLiteral("直流充电界面电池组当前功率显示值标签"),
};

// Sends one of each reply with non-zero values, so a later reset has something to clear. It holds
// exactly one pack reply (09A10003), which flips the heartbeat colour once, and its last reply
// leaves fault byte A5 and warning byte 5A behind. Changing either affects heartbeat() and
// resetOnStartStop().
void feedAll(Harness &h) {
    reply(h, "09A10001", "42C80000", "43C80000");
    reply(h, "09A10002", "447A0000", "43C80000");
    reply(h, "09A10003", "451C4000", "43C80000");
    reply(h, "09A10004", "83E80CE4", "0C1C19FF");
    reply(h, "09A10005", "A55A197F", "80C03C37");
}

} // namespace

// Each test builds its own Harness, so no window or link state carries over between slots or data
// rows. Those that send replies start the serial link first, then read the result back from
// widgets found by object name or from the link's own flags.
class TestRunningInfo : public QObject {
    Q_OBJECT
private slots:
    void initialForm() {
        Harness h;
        for (const QString &name : kReset)
            QCOMPARE(text(h, name), QStringLiteral("*"));
        QCOMPARE(text(h, QStringLiteral("充放电预计时间标签")), QStringLiteral("预计时间"));
        QCOMPARE(h.get<QProgressBar>(QStringLiteral("电量进度条"))->value(), 0);
        QCOMPARE(h.get<QProgressBar>(QStringLiteral("电量进度条"))->maximum(), 100);
        auto *relay = h.get<QLabel>(QStringLiteral("分压继电器指示灯"));
        QCOMPARE(relay->text(), QStringLiteral("OFF"));
        QCOMPARE(ui::background(relay), kBlack);
        QCOMPARE(textColour(relay), kWhite);
        QCOMPARE(h.get<ui::Lamp>(QStringLiteral("运行信息指示灯"))->fill(), kGrey);
        for (const char16_t *lamp :
             {u"BIC通信故障指示灯", u"其他故障指示灯", u"触点预警指示灯", u"其他预警指示灯"})
            QCOMPARE(h.get<ui::Lamp>(QString::fromUtf16(lamp))->fill(), kWhite);
        QCOMPARE(text(h, QStringLiteral("故障信息显示标签2")), QStringLiteral("FAU"));
        QCOMPARE(text(h, QStringLiteral("故障信息显示标签10")), QStringLiteral("Contact"));
        // Grey is the starting colour that heartbeat() relies on: its first pack reply has to turn
        // these labels white.
        for (const QString &name : kHeartbeat) {
            QCOMPARE(text(h, name), QStringLiteral("*"));
            QCOMPARE(ui::background(h.get<QLabel>(name)), kGrey);
        }
        // The live values sit in the calibration groups of the power-meter page.
        auto *meter = h.get<QWidget>(QStringLiteral("功率表页"));
        QVERIFY(ui::child<QLabel>(ui::child<QGroupBox>(meter, QStringLiteral("总电压检测标定分组框")),
                                  QStringLiteral("参数标定界面实时总电压值标签")));
        QVERIFY(ui::child<QLabel>(ui::child<QGroupBox>(meter, QStringLiteral("电流检测标定分组框")),
                                  QStringLiteral("参数标定界面实时电流值标签")));
        QVERIFY(ui::child<QLabel>(h.get<QWidget>(QStringLiteral("GB/T直流充电页")),
                                  QStringLiteral("直流充电界面电池组当前功率显示值标签")));
    }

    // Each row is one reply and the labels it must change; labels and texts are paired by
    // position, so both lists need the same length and order.
    void decodedTexts_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("texts");
        // The first word is a current and the second a voltage; the power is their product. 100 A
        // x 400 V = 40000 W, shown as 40.000kW.
        QTest::newRow("charge ability")
            << QByteArray("09A10001") << QByteArray("42C80000") << QByteArray("43C80000")
            << QStringList{"充电控制标签", "最大充电功率标签"} << QStringList{"100.000A", "x400.0V=40.000kW"};
        QTest::newRow("discharge ability")
            << QByteArray("09A10002") << QByteArray("447A0000") << QByteArray("43C80000")
            << QStringList{"放电控制标签", "最大放电功率标签"} << QStringList{"1.000kA", "x400.0V=400.000kW"};
        // 2500 A x 400 V = 1000000 W, hence 1.000MW. The running labels scale to kA and MW, while
        // the two calibration labels show the same values unscaled with five decimals.
        QTest::newRow("pack") << QByteArray("09A10003") << QByteArray("451C4000") << QByteArray("43C80000")
                              << (QStringList{"总电压标签", "电流标签", "功率标签"} + kHeartbeat)
                              << QStringList{"400.0V",      "2.500kA", "1.000MW", "400.00000V",
                                             "2500.00000A", "400.0V",  "2.500kA", "1.000MW"};
        // 7FC00000 is a NaN and FF800000 is minus infinity, so the product is NaN too. Such values
        // are shown as words with the plain unit, without decimals or a k or M prefix.
        QTest::newRow("pack, not finite")
            << QByteArray("09A10003") << QByteArray("7FC00000") << QByteArray("FF800000")
            << QStringList{"总电压标签", "电流标签", "功率标签", "参数标定界面实时总电压值标签"}
            << QStringList{"-InfV", "NaNA", "NaNW", "-InfV"};
        // 83E8 carries the charge in its low bits: 03E8 = 1000 tenths, so 100.0%. 0CE4 = 3300 mV
        // and 0C1C = 3100 mV. The last two bytes are signed temperatures: 19 = 25 and FF = -1.
        QTest::newRow("state of charge")
            << QByteArray("09A10004") << QByteArray("83E80CE4") << QByteArray("0C1C19FF")
            << QStringList{"电量标签", "最高单体电压标签", "最低单体电压标签", "最高单体温度标签",
                           "最低单体温度标签"}
            << QStringList{"100.0%", "3.300V", "3.100V", "25", "-1"};
        // The temperatures are signed bytes: 19 = 25, 7F = 127, 80 = -128. In C03C the top bit
        // selects charging and the low bits give 3C = 60 minutes, which is still worded in minutes
        // only.
        QTest::newRow("alarms and status")
            << QByteArray("09A10005") << QByteArray("0000197F") << QByteArray("80C03CEC")
            << QStringList{"管理器主机温度标签", "最高BIC温度显示标签", "最低BIC温度显示标签",
                           "低压供电12V值显示标签", "充放电预计时间标签"}
            << QStringList{"25", "127", "-128", ">30V", QStringLiteral("预计充电需要时间60分钟")};
        // 403D has the top bit clear, so it is a discharge estimate; 3D = 61 minutes, which is
        // past the hour and is split into 1 hour 1 minute.
        QTest::newRow("discharge estimate")
            << QByteArray("09A10005") << QByteArray("00000000") << QByteArray("00403D37")
            << QStringList{"充放电预计时间标签", "低压供电12V值显示标签"}
            << QStringList{QStringLiteral("预计放电可持续时间1小时1分钟"), "12.0V"};
        // A data word cut down to a single "0" must read as zero in every field checked here, and
        // must not raise errorFlag.
        QTest::newRow("missing words") << QByteArray("09A10004") << QByteArray("0") << QByteArray("0")
                                       << QStringList{"电量标签", "最高单体电压标签", "最低单体温度标签"}
                                       << QStringList{"0.0%", "0.000V", "0"};
    }
    void decodedTexts() {
        // QFETCH finds a column by the variable's name and type, so both must match the addColumn
        // calls above.
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, texts);
        Harness h;
        // The language has to be chosen before the reply, because the time estimate is worded on
        // arrival and the rows expect Chinese.
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        h.startSerial();
        reply(h, id, d1, d2);
        // The fetched variable texts hides the helper of the same name; the leading :: reaches the
        // function.
        QCOMPARE(::texts(h, labels), texts);
        QVERIFY(!h.state().errorFlag);
    }

    void relayAndBar_data() {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QString>("soc");
        QTest::addColumn<int>("bar");
        // The top bit is the relay. The rest of the table pins the charge field's edges: 0400
        // shows 0.0%, so that bit is not part of it; 03FF = 1023 gives 102.3% in the label but a
        // bar held at 100; 8257 holds 599, giving 59.9% and a bar cut down to 59, not rounded.
        QTest::newRow("83E8") << QByteArray("83E8") << "ON" << kGreen << kBlack << "100.0%" << 100;
        QTest::newRow("0400") << QByteArray("0400") << "OFF" << kBlack << kWhite << "0.0%" << 0;
        QTest::newRow("03FF") << QByteArray("03FF") << "OFF" << kBlack << kWhite << "102.3%" << 100;
        QTest::newRow("8257") << QByteArray("8257") << "ON" << kGreen << kBlack << "59.9%" << 59;
    }
    void relayAndBar() {
        QFETCH(QByteArray, word);
        QFETCH(QString, relay);
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        QFETCH(QString, soc);
        QFETCH(int, bar);
        Harness h;
        h.startSerial();
        // From the opposite state, so that each colour has to change.
        reply(h, "09A10004", relay == QStringLiteral("ON") ? "01F40000" : "81F40000", "00000000");
        // The row's word fills only the upper half of d1, so four zeros complete it. The reply
        // before this one held 01F4 = 500, or 50.0%, so the label and bar have to move as well.
        reply(h, "09A10004", word + "0000", "00000000");
        auto *label = h.get<QLabel>(QStringLiteral("分压继电器指示灯"));
        QCOMPARE(label->text(), relay);
        QCOMPARE(ui::background(label), background);
        QCOMPARE(textColour(label), foreground);
        QCOMPARE(text(h, QStringLiteral("电量标签")), soc);
        QCOMPARE(h.get<QProgressBar>(QStringLiteral("电量进度条"))->value(), bar);
    }

    // The five live copies alternate grey and white with every pack reply.
    void heartbeat() {
        Harness h;
        h.startSerial();
        // Reads the colours afresh at each call, in kHeartbeat order.
        auto colours = [&h] {
            QList<QColor> out;
            for (const QString &name : kHeartbeat)
                out << ui::background(h.get<QLabel>(name));
            return out;
        };
        // Both pack replies carry the same data, so the colour change must come from the arrival
        // itself and not from a changed value.
        reply(h, "09A10003", "3F800000", "43C80000");
        QCOMPARE(colours(), QList<QColor>(5, kWhite));
        reply(h, "09A10003", "3F800000", "43C80000");
        QCOMPARE(colours(), QList<QColor>(5, kGrey));
        // Other replies leave them alone.
        feedAll(h);
        // The single pack reply inside feedAll took the labels from grey to white; this extra
        // state reply must not flip them back.
        reply(h, "09A10004", "83E80CE4", "0C1C19FF");
        QCOMPARE(colours(), QList<QColor>(5, kWhite));
    }

    // The estimate is worded in the language of the moment it arrives.
    void timeEstimateLanguage() {
        Harness h;
        h.startSerial();
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        reply(h, "09A10005", "00000000", "00403D37");
        const QString english = QStringLiteral("Estimated duration of discharge 1 hours 1 minutes");
        QCOMPARE(text(h, QStringLiteral("充放电预计时间标签")), english);
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        // Switching the language does not reword an estimate already shown; only the next 09A10005
        // reply replaces it.
        QCOMPARE(text(h, QStringLiteral("充放电预计时间标签")), english);
        // BFFF differs from the words that give a time, C03C and 403D, in having bit 14 clear; it
        // shows asterisks in place of an estimate.
        reply(h, "09A10005", "00000000", "00BFFF37");
        QCOMPARE(text(h, QStringLiteral("充放电预计时间标签")), QStringLiteral("****"));
    }

    void alarmBits() {
        Harness h;
        h.startSerial();
        reply(h, "09A10005", "A55A0000", "00000000");
        // Index i is bit i, lowest bit first. A5 = 10100101 therefore reads true, false, true,
        // false, false, true, false, true, and 5A is its exact complement, so swapping the two
        // bytes would show.
        const std::array<bool, 8> faults{true, false, true, false, false, true, false, true};
        const std::array<bool, 8> warnings{false, true, false, true, true, false, true, false};
        QVERIFY(h.link().faultFlags() == faults);
        QVERIFY(h.link().warningFlags() == warnings);
        // A new reply replaces all the flags instead of adding to them: only fault bit 0 stays
        // set, and every warning goes.
        reply(h, "09A10005", "01000000", "00000000");
        QVERIFY((h.link().faultFlags() == std::array<bool, 8>{true}));
        QVERIFY((h.link().warningFlags() == std::array<bool, 8>{}));
    }

    // Start/Stop resets the running values and keeps the rest.
    void resetOnStartStop() {
        Harness h;
        h.startSerial();
        feedAll(h);
        QStringList kept = texts(h, kKept);
        // Makes sure that no kept label still shows the placeholder, so the comparison after Stop
        // is made against received values.
        QVERIFY(!kept.contains(QStringLiteral("*")));
        QCOMPARE(h.get<QProgressBar>(QStringLiteral("电量进度条"))->value(), 100);

        h.click(QStringLiteral("通信按钮")); // stop
        QCOMPARE(texts(h, kReset), QStringList(kReset.size(), QStringLiteral("*")));
        QCOMPARE(h.get<QProgressBar>(QStringLiteral("电量进度条"))->value(), 0);
        QCOMPARE(texts(h, kKept), kept);
        QCOMPARE(text(h, QStringLiteral("分压继电器指示灯")), QStringLiteral("ON"));
        // Bit 0 of each is cleared; the others keep the last reply's value.
        QVERIFY(!h.link().faultFlags()[0]);
        QVERIFY(h.link().faultFlags()[2]);
        QVERIFY(h.link().warningFlags()[1]);

        // Sent while the link is stopped, so whatever these replies leave on the labels must also
        // be gone after the start click.
        feedAll(h);
        h.click(QStringLiteral("通信按钮")); // start
        QCOMPARE(texts(h, kReset), QStringList(kReset.size(), QStringLiteral("*")));
    }

    // All five replies make a set, in any order and with repeats.
    void completeSet() {
        Harness h;
        h.startSerial();
        const QByteArray ids[] = {"09A10001", "09A10002", "09A10003", "09A10004", "09A10005"};
        // Twelve replies, but only four different identifiers: a count of replies would pass five
        // here, while the set still lacks 09A10005.
        for (int round = 0; round < 3; ++round) {
            for (int i = 3; i >= 0; --i)
                reply(h, ids[i], "00000000", "00000000");
        }
        QVERIFY(!h.link().runningInfoComplete());
        reply(h, "09A10005", "00000000", "00000000");
        QVERIFY(h.link().runningInfoComplete());

        // Taking the completed set returns true and also begins a new one. The four replies that
        // follow are therefore not enough, and 09A10001 has to arrive again before the set is
        // complete.
        QVERIFY(h.link().takeRunningInfoComplete());
        reply(h, "09A10005", "00000000", "00000000");
        for (int i = 1; i < 4; ++i)
            reply(h, ids[i], "00000000", "00000000");
        QVERIFY(!h.link().runningInfoComplete());
        reply(h, "09A10001", "00000000", "00000000");
        QVERIFY(h.link().runningInfoComplete());
    }
};

// QTEST_MAIN supplies main() with the application object that the widgets need. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRunningInfo)
#include "test_running_info.moc"
