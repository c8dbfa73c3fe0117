// The cell group: frames in over the serial link, label texts and colours out.
#include "live/cells.h"
#include "support/harness.h"
#include "ui/lamp.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using test::Harness;

namespace {

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kCellBackground(128, 255, 0);
const QColor kTemperatureBackground(255, 205, 155);

QString n(int i) {
    return QString::number(i);
}
QString voltageName(int i) {
    return QStringLiteral("单体%1电压标签").arg(i);
}
QString balanceName(int i) {
    return QStringLiteral("单体%1平衡标签").arg(i);
}
QString temperatureName(int i) {
    return QStringLiteral("温度%1标签").arg(i);
}

// Gives four upper-case hex digits, padded with zeros on the left, which is the width of one cell
// voltage in a frame: 3300 becomes 0CE4. Padding does not cut, so a value above FFFF would come
// out longer and shift what follows it.
QByteArray hex4(int v) {
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}
// Masking to the low byte turns a negative number into its two's complement, so -2 becomes FE and
// the result stays two digits long.
QByteArray hex2(int v) {
    return QByteArray::number(v & 0xFF, 16).rightJustified(2, '0').toUpper();
}

// The values every full set of frames below carries.
int cellMillivolts(int cell) {
    // Gives each cell a value of its own, 3300 mV for cell 1 up to 3315 mV for cell 16, so a value
    // that lands on the wrong label is noticed.
    return 3299 + cell;
}
int sensorDegrees(int sensor) {
    // Odd sensors lie above zero and even ones below it: sensor 1 is 21, sensor 2 is -2, sensor 8
    // is -8. A decoder that took the byte as unsigned would show 254 for sensor 2 and fail the
    // pattern check.
    return sensor % 2 ? 20 + sensor : -sensor;
}
QString cellText(int cell) {
    // Three fixed decimals keep trailing zeros, so 3300 mV is expected as 3.300V and not 3.3V.
    return QString::number(cellMillivolts(cell) / 1000.0, 'f', 3) + u'V';
}

// Builds one received line with the id and two data halves; the callers pass eight characters for
// each half. 05F5E100 is 100000000 in hex, the BMC number that ready() types into the edit box.
QByteArray frame(const QByteArray &id, const QByteArray &d1, const QByteArray &d2) {
    return "T,05F5E100,7," + id + "," + d1 + "," + d2 + ",\n";
}

} // namespace

// Drives the cell group through the real main window. Each test body builds its own Harness, so
// counts, masks and the planned BIC start afresh; most bodies then call ready(), because value
// frames are shown only while the box is ticked. Frame 1 must come before the value frames, since
// it carries the counts and masks that decide what they may show.
class TestCells : public QObject {
    Q_OBJECT

    static QString text(Harness &h, const QString &name) { return h.get<QLabel>(name)->text(); }
    static QColor textColour(Harness &h, const QString &name) {
        return h.get<QLabel>(name)->palette().color(QPalette::WindowText);
    }
    static QColor back(Harness &h, const QString &name) { return ui::background(h.get<QLabel>(name)); }
    static QCheckBox *box(Harness &h) { return h.get<QCheckBox>(QStringLiteral("读取单体信息选择框")); }
    static live::Cells *cells(Harness &h) {
        auto *c = h.window->findChild<live::Cells *>();
        // qFatal ends the program here, so callers can use the returned pointer without a check.
        if (!c)
            qFatal("no live::Cells under the main window");
        return c;
    }

    // What the cell group told the status refresh it showed since the last look.
    struct Shown {
        // The lambdas hold the address of this object, so it must not be copied or moved once it
        // is connected. Tests create it before they inject frames, otherwise earlier signals would
        // be missed.
        explicit Shown(Harness &h) {
            live::Cells *c = cells(h);
            QObject::connect(c, &live::Cells::groupShown, c,
                             [this](int g) { groups[static_cast<std::size_t>(g)] = true; });
            QObject::connect(c, &live::Cells::balanceShown, c, [this] { balance = true; });
        }
        // Index 0 stands for value frame 2 and index 5 for frame 7. The flags are only ever set
        // here, so a test that wants to look at a single frame has to clear them first.
        std::array<bool, 6> groups{};
        bool balance = false;
    };

    // Link running over serial, the BMC reports `installed` BICs, the box is ticked.
    static void ready(Harness &h, int installed = 3) {
        // The order matters: the check box is disabled until the link runs and a BIC count has
        // arrived, and a click on a disabled box does nothing. The count frame therefore goes in
        // before the click.
        h.startSerial();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("100000000"));
        // The first byte of the first half is the number of installed BICs in hex, so 12 is sent
        // as 0CFFFFFF.
        h.serial->inject(frame("09A10101", hex2(installed) + "FFFFFF", "FFFFFFFF"));
        box(h)->click();
        // A failing QVERIFY returns from this helper only; by default the calling test runs on,
        // although it is already marked as failed.
        QVERIFY(box(h)->isChecked());
    }

    // The digit k selects the frame, 1 for the summary and 2 to 7 for values, and the last two
    // digits are the BIC in hex. Frame 2 of BIC 12 is 09A1120C. A k of two digits would make the
    // id too long.
    static QByteArray cellId(int k, int bic) { return "09A11" + QByteArray::number(k) + hex2(bic); }

    static void sendSummary(Harness &h, const QByteArray &counts, const QByteArray &balance,
                            const QByteArray &mask, int bic = 1) {
        // The first half holds the cell count, the sensor count and the balance word: 1008
        // followed by 8001 means 16 cells, 8 sensors, and cells 1 and 16 balancing. E7 is the
        // circuit temperature as a signed byte, -25, and the mask word closes the second half.
        h.serial->inject(frame(cellId(1, bic), counts + balance, "E7AB" + mask));
    }
    static void sendCells(Harness &h, int k, int bic = 1) {
        // Four cells travel in each frame: k = 2 starts at cell 1, k = 3 at cell 5 and k = 5 at
        // cell 13, so a k outside 2 to 5 would give cells that do not exist.
        const int first = 4 * (k - 2) + 1;
        h.serial->inject(frame(cellId(k, bic), hex4(cellMillivolts(first)) + hex4(cellMillivolts(first + 1)),
                               hex4(cellMillivolts(first + 2)) + hex4(cellMillivolts(first + 3))));
    }
    static void sendSensors(Harness &h, int k, int bic = 1) {
        // Frame 6 starts at sensor 1 and frame 7 at sensor 5. With the filler, frame 6 reads
        // 155AFEA5 and 1777FC88, which stands for 21, -2, 23 and -4. The filler bytes differ from
        // the values, so a decoder that read the wrong position would be caught.
        const int first = 4 * (k - 6) + 1;
        // Characters 3-4 of each half are filler.
        h.serial->inject(
            frame(cellId(k, bic), hex2(sensorDegrees(first)) + "5A" + hex2(sensorDegrees(first + 1)) + "A5",
                  hex2(sensorDegrees(first + 2)) + "77" + hex2(sensorDegrees(first + 3)) + "88"));
    }
    static void sendValues(Harness &h, int bic = 1) {
        // Frames 2 to 7 go out without a frame 1, so the counts and masks of the last summary
        // still apply to them.
        for (int k = 2; k <= 5; ++k)
            sendCells(h, k, bic);
        for (int k = 6; k <= 7; ++k)
            sendSensors(h, k, bic);
    }

    // Per cell: '*' or 'v' (and then the label must show the cell's value).
    static QString cellPattern(Harness &h) {
        // Folds the 16 labels into one string that a test can compare in a single step. A label
        // counts as v only if it shows the value of its own cell, so swapped cells do not pass.
        QString p;
        for (int i = 1; i <= 16; ++i) {
            const QString t = text(h, voltageName(i));
            if (t == QStringLiteral("*")) {
                p += u'*';
            } else if (t == cellText(i)) {
                p += u'v';
            } else {
                // Returning the text itself in place of a pattern makes the comparison fail and
                // puts the wrong text into its message.
                return QStringLiteral("wrong value ") + t;
            }
        }
        return p;
    }
    static QString sensorPattern(Harness &h) {
        // Works like cellPattern() for the eight temperature labels, which show a plain signed
        // number without a unit.
        QString p;
        for (int i = 1; i <= 8; ++i) {
            const QString t = text(h, temperatureName(i));
            if (t == QStringLiteral("*"))
                p += u'*';
            else if (t == n(sensorDegrees(i)))
                p += u'v';
            else
                return QStringLiteral("wrong value ") + t;
        }
        return p;
    }

private slots:
    void form() {
        Harness h;
        // Without a running link neither the box nor the step buttons may be used, since there is
        // no count to step within.
        QVERIFY(!box(h)->isEnabled());
        QVERIFY(!box(h)->isChecked());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        // Both numbers start at 1 and not at 0, although no frame has reported a count yet;
        // bicCountKnown() is what tells a reported count from this default.
        QCOMPARE(h.link().installedBicCount(), 1);
        QCOMPARE(h.link().plannedBic(), 1);
        for (int i = 1; i <= 16; ++i) {
            for (const QString &name : {voltageName(i), balanceName(i)}) {
                QCOMPARE(text(h, name), QStringLiteral("*"));
                QCOMPARE(back(h, name), kCellBackground);
                QCOMPARE(textColour(h, name), kBlack);
            }
            QCOMPARE(text(h, QStringLiteral("电压编号标签") + n(i)), n(i));
            QCOMPARE(back(h, QStringLiteral("电压编号标签") + n(i)), QColor(128, 224, 0));
        }
        for (int i = 1; i <= 8; ++i) {
            QCOMPARE(text(h, temperatureName(i)), QStringLiteral("*"));
            QCOMPARE(back(h, temperatureName(i)), kTemperatureBackground);
            QCOMPARE(textColour(h, temperatureName(i)), kBlack);
            QCOMPARE(text(h, QStringLiteral("温度编号标签") + n(i)), n(i));
            QCOMPARE(back(h, QStringLiteral("温度编号标签") + n(i)), QColor(216, 216, 0));
        }
        for (const char16_t *name : {u"计划读取的BIC编号标签", u"实时返回的BIC编号标签",
                                     u"实时返回的BIC电路温度标签", u"监视界面的安装BIC数量显示标签"})
            QCOMPARE(text(h, QString::fromUtf16(name)), QStringLiteral("*"));
        QCOMPARE(h.get<ui::Lamp>(QStringLiteral("均衡详情指示灯"))->fill(), QColor(192, 192, 192));
        QCOMPARE(h.get<QPushButton>(QStringLiteral("临时查看一次被屏蔽的单体数据按钮"))->text(),
                 QStringLiteral("*"));
        // Every control of the group sits inside it.
        auto *group = h.get<QWidget>(QStringLiteral("分组框1"));
        for (const char16_t *name : {u"读取单体信息选择框", u"单体16电压标签", u"温度8标签",
                                     u"均衡详情指示灯", u"系统安装BIC数量标记标签2", u"温度值标记标签"})
            QVERIFY(ui::maybeChild<QWidget>(group, QString::fromUtf16(name)));
    }

    void installedCount() {
        Harness h;
        h.startSerial();
        QVERIFY(!h.link().bicCountKnown());
        // FD is 253, above 127, so the count has to be read as an unsigned byte, unlike the
        // temperatures.
        h.serial->inject(frame("09A10101", "FDFFFFFF", "FFFFFFFF"));
        QVERIFY(h.link().bicCountKnown());
        QCOMPARE(h.link().installedBicCount(), 253);
        QCOMPARE(text(h, QStringLiteral("监视界面的安装BIC数量显示标签")), QStringLiteral("253"));
        QVERIFY(box(h)->isEnabled());
        // A reported count enables the box but does not tick it; reading cells remains the user's
        // choice.
        QVERIFY(!box(h)->isChecked());
        // The planned BIC is not brought within a smaller count.
        h.link().setPlannedBic(5);
        h.serial->inject(frame("09A10101", "02FFFFFF", "FFFFFFFF"));
        QCOMPARE(h.link().installedBicCount(), 2);
        QCOMPARE(h.link().plannedBic(), 5);
    }

    void summaryAndBalance_data() {
        QTest::addColumn<QByteArray>("counts");
        QTest::addColumn<QByteArray>("balance");
        // The balance word runs from bit 0 for cell 1 to bit 15 for cell 16, so 8001 marks the
        // first and the last cell.
        QTest::addColumn<QString>("pattern"); // per cell: O = ON in red, - = OFF, * = not fitted
        QTest::newRow("8001, 16 cells")
            << QByteArray("1008") << QByteArray("8001") << QStringLiteral("O") + QString(14, u'-') + u'O';
        // Bit 15 is set here too, but with 0F, that is 15 cells, cell 16 is not fitted and shows a
        // star instead of ON.
        QTest::newRow("8001, 15 cells")
            << QByteArray("0F08") << QByteArray("8001") << QStringLiteral("O") + QString(14, u'-') + u'*';
        QTest::newRow("no cells") << QByteArray("0008") << QByteArray("FFFF") << QString(16, u'*');
        // A count that cannot be read as hex has the same effect as no cells: the set balance bits
        // are not shown, and the labels go back to stars although the frame before had reported 16
        // cells.
        QTest::newRow("counts not hex") << QByteArray("ZZ08") << QByteArray("FFFF") << QString(16, u'*');
    }
    void summaryAndBalance() {
        QFETCH(QByteArray, counts);
        QFETCH(QByteArray, balance);
        QFETCH(QString, pattern);
        Harness h;
        Shown shown(h);
        // The signals are already connected at this point, so nothing shown from here on is
        // missed.
        ready(h);
        // A cell that was ON turns black again when it stops balancing.
        sendSummary(h, "1008", "FFFF", "0000");
        // The frame before left all 16 labels ON and red, so an OFF, a star or black text found
        // below must come from this one.
        sendSummary(h, counts, balance, "0000");
        QString got;
        for (int i = 1; i <= 16; ++i) {
            const QString t = text(h, balanceName(i));
            // Text other than the three known words becomes a question mark, which no pattern in
            // the table contains, so it fails the comparison.
            got += t == QStringLiteral("ON")    ? u'O'
                   : t == QStringLiteral("OFF") ? u'-'
                   : t == QStringLiteral("*")   ? u'*'
                                                : u'?';
            QCOMPARE(textColour(h, balanceName(i)), t == QStringLiteral("ON") ? kRed : kBlack);
            QCOMPARE(back(h, balanceName(i)), kCellBackground);
        }
        QCOMPARE(got, pattern);
        QCOMPARE(text(h, QStringLiteral("实时返回的BIC编号标签")), QStringLiteral("1"));
        // E7 from sendSummary() is 231 as an unsigned byte and -25 as a signed one.
        QCOMPARE(text(h, QStringLiteral("实时返回的BIC电路温度标签")), QStringLiteral("-25"));
        QVERIFY(shown.balance);
        // Only frames 2 to 7 count as value groups; the summary reports through balanceShown and
        // must leave all six flags clear.
        QCOMPARE(shown.groups, (std::array<bool, 6>{}));
        // Frame 1 leaves the cell and temperature labels alone.
        QCOMPARE(text(h, voltageName(1)), QStringLiteral("*"));
        QCOMPARE(text(h, temperatureName(1)), QStringLiteral("*"));
    }

    void valueFrames() {
        Harness h;
        Shown shown(h);
        ready(h, 12);
        // Eleven presses lead from BIC 1 to BIC 12. A number above 9 shows that the id is read as
        // hex, 0C, while the label is written in decimal.
        for (int i = 0; i < 11; ++i)
            h.click(QStringLiteral("下一个BIC按钮"));
        QCOMPARE(h.link().plannedBic(), 12);
        // 1003 reports 16 cells but only 3 sensors, so the later sensor frames carry values for
        // five sensors that are not fitted.
        sendSummary(h, "1003", "0000", "0000", 12);
        QCOMPARE(text(h, QStringLiteral("实时返回的BIC编号标签")), QStringLiteral("12"));
        const std::array<bool, 6> none{};
        std::array<bool, 6> expected{};
        for (int k = 2; k <= 7; ++k) {
            // Clearing before each frame makes the comparison prove that the frame reported its
            // own group and no other.
            shown.groups = none;
            if (k <= 5)
                sendCells(h, k, 12);
            else
                sendSensors(h, k, 12);
            expected = none;
            expected[static_cast<std::size_t>(k - 2)] = true;
            QCOMPARE(shown.groups, expected);
            // The status refresh hears of it: the numbers flash on its next tick.
            QVERIFY(h.window->statusRefresh().groupUpdated()[static_cast<std::size_t>(k - 2)]);
        }
        QCOMPARE(cellPattern(h), QString(16, u'v'));
        // Sensors 4 to 8 stay stars although frames 6 and 7 brought numbers for them, because the
        // count from frame 1 limits what is shown.
        QCOMPARE(sensorPattern(h), QStringLiteral("vvv*****"));
        QCOMPARE(text(h, voltageName(16)), QStringLiteral("3.315V"));
        QCOMPARE(text(h, temperatureName(2)), QStringLiteral("-2"));
        for (int i = 1; i <= 16; ++i)
            QCOMPARE(back(h, voltageName(i)), kCellBackground);
        for (int i = 1; i <= 8; ++i)
            QCOMPARE(back(h, temperatureName(i)), kTemperatureBackground);
    }

    // Frames the cell group must not show: through the link, and handed to
    // the decoder directly (it must not rely on the dispatcher's filter).
    void acceptance_data() {
        // The id is sent as written in the row, while plannedBic is what the link waits for. Apart
        // from the unticked box, a row fails or passes by the id alone.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("plannedBic");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("shown");
        QTest::newRow("planned BIC") << QByteArray("09A11201") << 1 << true << true;
        QTest::newRow("other BIC") << QByteArray("09A11202") << 1 << true << false;
        QTest::newRow("box unticked") << QByteArray("09A11201") << 1 << false << false;
        QTest::newRow("BIC 10 upper case") << QByteArray("09A1120A") << 10 << true << true;
        // The BIC digits have to match in upper case; 0a is refused where 0A in the row above is
        // accepted.
        QTest::newRow("BIC 10 lower case") << QByteArray("09A1120a") << 10 << true << false;
        // The digits 0 and 8 lie just outside the frames 1 to 7 that exist, so they cover both
        // ends of the range.
        QTest::newRow("frame digit 8") << QByteArray("09A11801") << 1 << true << false;
        QTest::newRow("frame digit 0") << QByteArray("09A11001") << 1 << true << false;
    }
    void acceptance() {
        QFETCH(QByteArray, id);
        QFETCH(int, plannedBic);
        QFETCH(bool, ticked);
        QFETCH(bool, shown);
        Harness h;
        Shown told(h);
        ready(h, 20);
        h.link().setPlannedBic(plannedBic);
        // The summary makes all 16 cells fitted and unmasked. A star on cell 1 afterwards can then
        // only mean that the frame was refused, not that the cell is absent.
        sendSummary(h, "1008", "0000", "0000", plannedBic);
        QCOMPARE(cells(h)->cellCount(), 16);
        // The box is changed only after the summary, which would not be accepted without the tick;
        // the cell count outlives an untick.
        box(h)->setChecked(ticked);
        told.groups = {};

        const QByteArray d1 = hex4(cellMillivolts(1)) + hex4(cellMillivolts(2));
        const QByteArray d2 = hex4(cellMillivolts(3)) + hex4(cellMillivolts(4));
        const QString expected = shown ? cellText(1) : QStringLiteral("*");
        // Only refused frames go through the link as well. An accepted one would already show the
        // value there, and the direct call below would prove nothing.
        if (!shown) {
            h.serial->inject(frame(id, d1, d2));
            QCOMPARE(text(h, voltageName(1)), expected);
        }
        cells(h)->decodeCellFrame(id.toStdString(), d1.toStdString(), d2.toStdString());
        QCOMPARE(text(h, voltageName(1)), expected);
        QCOMPARE(told.groups[0], shown);
        // The stored value must stay 0 too, so a refused frame may not be kept for a later redraw.
        QCOMPARE(cells(h)->cellVoltages()[0], shown ? cellMillivolts(1) : 0);
    }

    void masks_data() {
        QTest::addColumn<QByteArray>("counts");
        // The top bit of a mask word chooses its target. With it set, bits 0 to 14 hide cells 1 to
        // 15; with it clear, bits 0 to 6 hide sensors 1 to 7. So 8001 hides cell 1 and 0003 hides
        // sensors 1 and 2.
        QTest::addColumn<QList<QByteArray>>("maskWords"); // one frame 1 each, in order
        QTest::addColumn<QString>("cellsShown");
        QTest::addColumn<QString>("sensorsShown");
        const QString allCells(16, u'v');
        const QString allSensors(8, u'v');
        QTest::newRow("no mask") << QByteArray("1008") << QList<QByteArray>{"0000"} << allCells << allSensors;
        QTest::newRow("8001 masks cell 1")
            << QByteArray("1008") << QList<QByteArray>{"8001"} << u'*' + QString(15, u'v') << allSensors;
        QTest::newRow("0003 masks sensors 1, 2")
            << QByteArray("1008") << QList<QByteArray>{"0003"} << allCells << QStringLiteral("**vvvvvv");
        QTest::newRow("each word keeps the other mask")
            << QByteArray("1008") << QList<QByteArray>{"8001", "0003"} << u'*' + QString(15, u'v')
            << QStringLiteral("**vvvvvv");
        // The second word replaces the voltage mask and is not added to it: after 8001 and then
        // 8002, cell 1 is back and only cell 2 is hidden.
        QTest::newRow("voltage mask renewed") << QByteArray("1008") << QList<QByteArray>{"8001", "8002"}
                                              << QStringLiteral("v*") + QString(14, u'v') << allSensors;
        // The bit that would belong to cell 16 is the one that selects the voltage mask, so FFFF
        // hides only cells 1 to 15.
        QTest::newRow("cell 16 never masked")
            << QByteArray("1008") << QList<QByteArray>{"FFFF"} << QString(15, u'*') + u'v' << allSensors;
        QTest::newRow("sensor 8 never masked")
            << QByteArray("1008") << QList<QByteArray>{"00FF"} << allCells << QStringLiteral("*******v");
        QTest::newRow("3 sensors") << QByteArray("1003") << QList<QByteArray>{"0000"} << allCells
                                   << QStringLiteral("vvv*****");
        QTest::newRow("no cells") << QByteArray("0008") << QList<QByteArray>{"0000"} << QString(16, u'*')
                                  << allSensors;
        // 0403 means 4 cells and 3 sensors. 8002 hides cell 2 and 0001 hides sensor 1, and the
        // positions past the counts are stars in any case.
        QTest::newRow("masked and not fitted")
            << QByteArray("0403") << QList<QByteArray>{"8002", "0001"}
            << QStringLiteral("v*vv") + QString(12, u'*') << QStringLiteral("*vv*****");
    }
    void masks() {
        QFETCH(QByteArray, counts);
        QFETCH(QList<QByteArray>, maskWords);
        QFETCH(QString, cellsShown);
        QFETCH(QString, sensorsShown);
        Harness h;
        ready(h);
        for (const QByteArray &word : maskWords)
            sendSummary(h, counts, "0000", word);
        // The values come last because a summary alone does not redraw the value labels.
        sendValues(h);
        QCOMPARE(cellPattern(h), cellsShown);
        QCOMPARE(sensorPattern(h), sensorsShown);
    }

    // A new mask shows from the next value frame; the button shows masked
    // channels until a frame 1 brings a mask again.
    void maskTiming() {
        Harness h;
        ready(h);
        sendSummary(h, "1008", "0000", "0000");
        sendValues(h);
        sendSummary(h, "1008", "0000", "8001");
        sendSummary(h, "1008", "0000", "0001");
        // Both masks have arrived by now, but no value frame has followed, so the old texts are
        // still on display.
        QCOMPARE(cellPattern(h), QString(16, u'v'));
        QCOMPARE(sensorPattern(h), QString(8, u'v'));
        // Frame 3 carries cells 5 to 8, yet it is cell 1 that turns into a star below: a value
        // frame redraws the whole row from the stored values. Frame 7 does the same for sensor 1.
        sendCells(h, 3);
        sendSensors(h, 7);
        QCOMPARE(cellPattern(h), u'*' + QString(15, u'v'));
        QCOMPARE(sensorPattern(h), u'*' + QString(7, u'v'));

        h.click(QStringLiteral("临时查看一次被屏蔽的单体数据按钮"));
        // The button drops both masks and redraws at once from the stored values, with no new
        // frame needed.
        QCOMPARE(cellPattern(h), QString(16, u'v'));
        QCOMPARE(sensorPattern(h), QString(8, u'v'));
        QCOMPARE(int(cells(h)->voltageMask()), 0);
        QCOMPARE(int(cells(h)->temperatureMask()), 0);
        sendCells(h, 4);
        sendSensors(h, 6);
        QCOMPARE(cellPattern(h), QString(16, u'v'));
        QCOMPARE(sensorPattern(h), QString(8, u'v'));
        // The next frame 1 renews only the voltage mask.
        sendSummary(h, "1008", "0000", "8001");
        sendValues(h);
        QCOMPARE(cellPattern(h), u'*' + QString(15, u'v'));
        // The temperature mask was cleared by the button and the word 8001 does not touch it, so
        // sensor 1 stays visible.
        QCOMPARE(sensorPattern(h), QString(8, u'v'));
    }

    void stepping_data() {
        QTest::addColumn<int>("installed");
        QTest::addColumn<QString>("presses"); // < previous, > next
        QTest::addColumn<QList<int>>("planned");
        QTest::newRow("up to the count") << 3 << QStringLiteral(">>>") << QList<int>{2, 3, 3};
        QTest::newRow("down to 1") << 3 << QStringLiteral(">><<<") << QList<int>{2, 3, 2, 1, 1};
        QTest::newRow("previous at 1") << 3 << QStringLiteral("<") << QList<int>{1};
        QTest::newRow("one BIC") << 1 << QStringLiteral("><") << QList<int>{1, 1};
        // With a count of 0 the upper limit lies below the lower one: next brings the planned BIC
        // from 1 down to 0, and previous then lifts it back to 1.
        QTest::newRow("no BICs") << 0 << QStringLiteral("><") << QList<int>{0, 1};
    }
    void stepping() {
        QFETCH(int, installed);
        QFETCH(QString, presses);
        QFETCH(QList<int>, planned);
        Harness h;
        ready(h, installed);
        QCOMPARE(text(h, QStringLiteral("计划读取的BIC编号标签")), QStringLiteral("1"));
        for (qsizetype i = 0; i < presses.size(); ++i) {
            // A mask is set before each press so that its clearing can be seen, a sensor mask
            // before previous and a cell mask before next. The summary must carry the BIC planned
            // at that moment, which is 0 for the second press of the last row, or it would be
            // refused.
            sendSummary(h, "1008", "0000", presses[i] == u'<' ? "0001" : "8001", h.link().plannedBic());
            QVERIFY(int(cells(h)->voltageMask()) != 0 || int(cells(h)->temperatureMask()) != 0);
            h.click(presses[i] == u'<' ? QStringLiteral("上一个BIC按钮") : QStringLiteral("下一个BIC按钮"));
            QCOMPARE(h.link().plannedBic(), planned[i]);
            QCOMPARE(text(h, QStringLiteral("计划读取的BIC编号标签")), n(planned[i]));
            // The masks are cleared by the press itself, even when the number stays where it is,
            // as on the third press of the first row.
            QCOMPARE(int(cells(h)->voltageMask()), 0);
            QCOMPARE(int(cells(h)->temperatureMask()), 0);
        }
    }

    void tickAndUntick() {
        Harness h;
        ready(h);
        // Moving to BIC 2 first makes the return to BIC 1 after the untick visible.
        h.click(QStringLiteral("下一个BIC按钮"));
        sendSummary(h, "1008", "0001", "8001", 2);
        sendValues(h, 2);
        QCOMPARE(text(h, balanceName(1)), QStringLiteral("ON"));

        box(h)->click();
        QVERIFY(!box(h)->isChecked());
        QCOMPARE(h.link().plannedBic(), 1);
        QVERIFY(!h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        for (const char16_t *name :
             {u"计划读取的BIC编号标签", u"实时返回的BIC编号标签", u"实时返回的BIC电路温度标签"})
            QCOMPARE(text(h, QString::fromUtf16(name)), QStringLiteral("*"));
        QCOMPARE(cellPattern(h), QString(16, u'*'));
        QCOMPARE(sensorPattern(h), QString(8, u'*'));
        QCOMPARE(textColour(h, balanceName(1)), kBlack);
        QCOMPARE(text(h, balanceName(1)), QStringLiteral("*"));
        // The stored values are zeroed along with the labels, so a later redraw cannot bring back
        // old readings.
        QCOMPARE(cells(h)->cellVoltages(), (std::array<int, 16>{}));
        // Counts and masks survive the reset.
        QCOMPARE(cells(h)->cellCount(), 16);
        // The mask word 8001 is kept without its selecting top bit, which leaves 1.
        QCOMPARE(int(cells(h)->voltageMask()), 1);

        box(h)->click();
        QVERIFY(box(h)->isChecked());
        QCOMPARE(text(h, QStringLiteral("计划读取的BIC编号标签")), QStringLiteral("1"));
        QVERIFY(h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(h.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        // Unticking kept the mask, and it is the new tick that clears it.
        QCOMPARE(int(cells(h)->voltageMask()), 0);
    }

    void startStopResets() {
        Harness h;
        ready(h);
        h.click(QStringLiteral("下一个BIC按钮"));
        // The summary reports 3 sensors and hides sensor 2, which gives the test a count and a
        // mask to look for after the stop.
        sendSummary(h, "1003", "0001", "0002", 2);
        sendValues(h, 2);
        QCOMPARE(text(h, temperatureName(1)), QStringLiteral("21"));

        h.click(QStringLiteral("通信按钮"));
        QVERIFY(!h.link().isLinkRunning());
        QVERIFY(!box(h)->isEnabled());
        QVERIFY(!box(h)->isChecked());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        QCOMPARE(h.link().plannedBic(), 1);
        // The count belongs to the stopped link and is forgotten with it, whereas the sensor count
        // and the temperature mask checked below are kept.
        QVERIFY(!h.link().bicCountKnown());
        QCOMPARE(text(h, QStringLiteral("计划读取的BIC编号标签")), QStringLiteral("*"));
        QCOMPARE(text(h, QStringLiteral("实时返回的BIC编号标签")), QStringLiteral("*"));
        QCOMPARE(cellPattern(h), QString(16, u'*'));
        QCOMPARE(sensorPattern(h), QString(8, u'*'));
        QCOMPARE(textColour(h, balanceName(1)), kBlack);
        QCOMPARE(cells(h)->cellTemperatures(), (std::array<int, 8>{}));
        QCOMPARE(cells(h)->sensorCount(), 3);
        QCOMPARE(int(cells(h)->temperatureMask()), 2);
    }

    // A lost connection resets the selection only; the values stay.
    void lostConnectionKeepsValues() {
        Harness h;
        ready(h);
        h.click(QStringLiteral("下一个BIC按钮"));
        sendSummary(h, "1008", "0000", "0000", 2);
        sendValues(h, 2);
        h.serial->drop();
        QVERIFY(!box(h)->isEnabled());
        QVERIFY(!box(h)->isChecked());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        // The planned BIC is back at 1, but its label still shows 2: a dropped connection does not
        // rewrite the texts, unlike the stop button in startStopResets().
        QCOMPARE(h.link().plannedBic(), 1);
        QCOMPARE(text(h, QStringLiteral("计划读取的BIC编号标签")), QStringLiteral("2"));
        QCOMPARE(cellPattern(h), QString(16, u'v'));
        QCOMPARE(sensorPattern(h), QString(8, u'v'));
    }

    void pollRequestsPlannedBic() {
        Harness h;
        ready(h);
        h.click(QStringLiteral("下一个BIC按钮"));
        // Taking what has been sent so far empties the buffer, so the next take() returns the poll
        // request alone.
        h.serial->take();
        auto *main = h.get<QTabWidget>(QStringLiteral("总选择夹"));
        QCOMPARE(main->currentIndex(), 0);
        h.link().pollTick();
        // The last two digits of the id are the planned BIC, 02 here and 03 after the next press.
        // Sent lines end in a carriage return and a line feed, while the injected frames end in a
        // line feed only.
        QCOMPARE(h.serial->take(), QByteArray("T,05F5E100,6,09A01002,FFFFFFFF,FFFFFFFF,\r\n"));
        h.click(QStringLiteral("下一个BIC按钮"));
        h.link().pollTick();
        QCOMPARE(h.serial->take(), QByteArray("T,05F5E100,6,09A01003,FFFFFFFF,FFFFFFFF,\r\n"));
        main->setCurrentIndex(1);
        h.link().pollTick();
        // Cell data is requested only while the first tab is in front and the box is ticked.
        // Otherwise the poll falls back to this short request, as the untick at the end shows for
        // the other condition.
        QCOMPARE(h.serial->take(), QByteArray("T,05F5E100,5,\r\n"));
        main->setCurrentIndex(0);
        box(h)->click();
        h.link().pollTick();
        QCOMPARE(h.serial->take(), QByteArray("T,05F5E100,5,\r\n"));
    }
};

QTEST_MAIN(TestCells)
#include "test_cells.moc"
