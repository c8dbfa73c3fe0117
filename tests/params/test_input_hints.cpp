// Edit boxes that say what they accept: the placeholder, the red frame
// exactly when the save would refuse the text, and the reason a refused save
// reports (field and range, in the language of the moment).
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/gbt_run.h"
#include "params/pack.h"
#include "params/temperature.h"
#include "support/harness.h"
#include "ui/actions.h"
#include "ui/hints.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using test::Harness;

namespace {

QString s(const char16_t *t) {
    return QString::fromUtf16(t);
}

// Every row of the parameter pages, in page order.
std::vector<params::ParamRow> allRows() {
    // Built afresh on every call. The index that redFrameMatchesTheSave_data stores is a position
    // in this sequence, so the order must come out the same each time.
    std::vector<params::ParamRow> out;
    // The braced list compiles only while these functions all return the same type, and a new
    // page's rows must be added here to be covered by the red-frame test.
    for (auto rows :
         {params::cellVoltageLimitRows(), params::cellVoltageRunRows(), params::temperatureRows(),
          params::packRows(), params::batteryTypeRows(), params::signalRows(), params::gbtBasicRows(),
          params::gbtAdjustRows(), params::gbtRunReadRows(), params::gbtChargerRows()})
        out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// Brings the link up and types the BMC number the frames are addressed to. The final take() throws
// away whatever was sent on the way, so a later take() shows just what the tested save sent.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
    h.serial->take();
}

} // namespace

// QtTest runs the private slots as test functions; a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. Each run builds its own Harness, so no
// text, language or error flag carries over from one row to the next.
class TestInputHints : public QObject {
    Q_OBJECT

private slots:
    // Walks the live widget tree instead of the row tables, so a box that was added to a page
    // without a hint is found too.
    void everyEditBoxShowsWhatItAccepts() {
        Harness h;
        auto *tabs = h.get<QWidget>(QStringLiteral("参数标定选择夹"));
        int boxes = 0;
        // Names are collected and checked after the loop, so one failure lists all the boxes
        // without a placeholder at once.
        QStringList bare;
        for (QLineEdit *e : tabs->findChildren<QLineEdit *>()) {
            // A read-only box takes no typing and so has nothing to announce; a box without a name
            // could not be identified in the failure text.
            if (e->isReadOnly() || e->objectName().isEmpty())
                continue;
            ++boxes;
            if (e->placeholderText().isEmpty())
                bare << e->objectName();
            // At this point nothing has been typed, so an untouched box must not start out red.
            QVERIFY2(!ui::showsRefusal(e), qPrintable(e->objectName()));
        }
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(u' ')));
        // Guards against an empty pass: had the search found no boxes, the list of bare ones would
        // be empty as well.
        QVERIFY(boxes > 40);
    }

    // The frame is red exactly while the real save refuses the text; a
    // refused save raises the error and sends nothing, an accepted one sends.
    void redFrameMatchesTheSave_data() {
        QTest::addColumn<int>("index");
        int i = 0;
        for (const params::ParamRow &r : allRows()) {
            // Rows with a list of items are chosen from and not typed, and a row without an input
            // or a save button has nothing to compare, so these are left out.
            if (r.input && !r.entry().items && r.saveButton)
                QTest::newRow(QString::fromUtf16(r.input).toUtf8().constData()) << i;
            // Counts skipped rows too, because the index must remain a position in allRows() and
            // not in the filtered table.
            ++i;
        }
    }
    void redFrameMatchesTheSave() {
        QFETCH(int, index);
        // Copied, not bound by reference: the vector returned by allRows() is gone at the end of
        // this statement, and a reference to its element would dangle.
        const params::ParamRow r = allRows()[static_cast<std::size_t>(index)];
        Harness h;
        start(h);
        auto *edit = h.get<QLineEdit>(s(r.input));
        // One list serves every field, so many texts come in pairs around a limit: 120 and 121 for
        // a temperature, 127 and 128 for a spread, 65535 and 65536 for a cell voltage. The rest
        // try decimals, surrounding blanks, a plus sign, an exponent and plain letters.
        const QStringList texts = {QString(),
                                   QStringLiteral("0"),
                                   QStringLiteral("1"),
                                   QStringLiteral("-100"),
                                   QStringLiteral("-101"),
                                   QStringLiteral("95"),
                                   QStringLiteral("96"),
                                   QStringLiteral("100"),
                                   QStringLiteral("101"),
                                   QStringLiteral("120"),
                                   QStringLiteral("121"),
                                   QStringLiteral("127"),
                                   QStringLiteral("128"),
                                   QStringLiteral("255"),
                                   QStringLiteral("256"),
                                   QStringLiteral("0.1"),
                                   QStringLiteral("0.09"),
                                   QStringLiteral("400"),
                                   QStringLiteral("400.01"),
                                   QStringLiteral("20000"),
                                   QStringLiteral(" 40000 "),
                                   QStringLiteral("40001"),
                                   QStringLiteral("65535"),
                                   QStringLiteral("65536"),
                                   QStringLiteral("abc"),
                                   QStringLiteral("+5"),
                                   QStringLiteral("1e3")};
        for (const QString &text : texts) {
            edit->setText(text);
            // Read before the save runs, so the frame is judged on the typed text alone.
            const bool red = ui::showsRefusal(edit);
            QVERIFY2(!(text.isEmpty() && red), "an empty box is not red");
            // Lowered by hand for each text; otherwise a refusal of the previous one would still
            // be seen below and count against this one.
            h.state().errorFlag = false;
            ui::actionsOf(h.window.get()).run(s(r.saveButton));
            const QByteArray sent = h.serial->take();
            const bool refused = h.state().errorFlag;
            // Ties the two outcomes together: a refusal that still sends, or a silent save without
            // an error, fails here.
            QVERIFY2(refused == sent.isEmpty(), qPrintable(text));
            // The empty text is exempt because there the two differ on purpose: the frame stays
            // plain while the save is refused.
            if (!text.isEmpty())
                QVERIFY2(red == refused, qPrintable(QStringLiteral("\"%1\" red %2").arg(text).arg(red)));
            QVERIFY2(!text.isEmpty() || refused, "an empty box is refused");
        }
    }

    // Each row gives one refused text and the full sentence expected for it, so a changed label,
    // limit or translation shows up here.
    void refusalNamesFieldAndRange_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cell voltage, en")
            << false << QStringLiteral("充电终止电压设定编辑框") << QStringLiteral("保存充电终止电压按钮")
            << QStringLiteral("65536")
            << QStringLiteral("Stop charge voltage: enter a whole number from 1 to 65535");
        QTest::newRow("cell voltage, zh")
            << true << QStringLiteral("充电终止电压设定编辑框") << QStringLiteral("保存充电终止电压按钮")
            << QStringLiteral("0") << QStringLiteral("充电终止电压：请输入 1 到 65535 之间的整数");
        QTest::newRow("temperature, en")
            << false << QStringLiteral("极限高温保护设定编辑框") << QStringLiteral("保存极限高温保护按钮")
            << QStringLiteral("121")
            << QStringLiteral("Max-highest temperature protection: enter a whole number from -100 to 120");
        QTest::newRow("spread, zh") << true << QStringLiteral("温度恢复回差设定编辑框")
                                    << QStringLiteral("保存温度恢复回差按钮") << QStringLiteral("128")
                                    << QStringLiteral("温度恢复回差：请输入 0 到 127 之间的整数");
        QTest::newRow("pack, en") << false << QStringLiteral("修改额定容量编辑框")
                                  << QStringLiteral("保存额定容量按钮") << QStringLiteral("-1")
                                  << QStringLiteral("Rated Ah capacity: enter a number greater than 0");
        // The leading 25000 lies within 20000 to 40000, so this row proves that the whole text
        // must be a number and not just its start.
        QTest::newRow("zero point, en")
            << false << QStringLiteral("电流传感器零位值编辑框")
            << QStringLiteral("手动设置电流传感器零位按钮") << QStringLiteral("25000abc")
            << QStringLiteral("Current sensor zero position: enter a number from 20000 to 40000");
        QTest::newRow("sensor output, zh")
            << true << QStringLiteral("电流传感器参数输入编辑框") << QStringLiteral("电流检测标定按钮")
            << QStringLiteral("x") << QStringLiteral("传感器输出值：请输入一个数");
        QTest::newRow("extension resistor, en")
            << false << QStringLiteral("扩展电阻编辑框") << QStringLiteral("总电压检测标定按钮")
            << QStringLiteral("-1") << QStringLiteral("Res-extend: enter a number of at least 0");
        // Eight characters long, so the length is right and the final G alone makes it invalid.
        QTest::newRow("CAN debug id, zh")
            << true << QStringLiteral("CANID编辑框") << QStringLiteral("CAN调试数据发送按钮")
            << QStringLiteral("09A0017G") << QStringLiteral("CANID：请输入 8 位十六进制数（0–9、A–F）");
        // The opposite case to the G: all nine characters are hexadecimal digits, but one too
        // many.
        QTest::newRow("CAN debug word 2, en")
            << false << QStringLiteral("后4字节编辑框") << QStringLiteral("CAN调试数据发送按钮")
            << QStringLiteral("FFFFFFFFF")
            << QStringLiteral("byte 5~8: enter 8 hexadecimal digits (0–9, A–F)");
    }
    // Checks the two signs of a refusal in turn: the red frame while typing, then the reason
    // reported by the link when the save is tried.
    void refusalNamesFieldAndRange() {
        QFETCH(bool, chinese);
        QFETCH(QString, edit);
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        Harness h;
        start(h);
        // Chosen before the save, since the reason is worded in the language that is active when
        // it is reported.
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        // The debug sender names the first of its boxes it refuses: the others hold a frame.
        for (const char16_t *box : {u"CANID编辑框", u"前4字节编辑框", u"后4字节编辑框"})
            h.get<QLineEdit>(s(box))->setText(QStringLiteral("09A00100"));
        // Created after the set-up, so it counts the reports of the tested save and none from
        // starting the link or switching the language.
        QSignalSpy reported(&h.link(), &comm::Link::failureReported);
        h.get<QLineEdit>(edit)->setText(text);
        QVERIFY(ui::showsRefusal(h.get<QLineEdit>(edit)));
        // A name registered with the actions is run directly; the remaining buttons are reached by
        // a click.
        if (ui::actionsOf(h.window.get()).has(action))
            ui::actionsOf(h.window.get()).run(action);
        else
            h.click(action);
        // Exactly one report, so a refusal is not announced twice; its first argument is the
        // sentence compared next.
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.front().front().toString(), reason);
        QVERIFY(h.state().errorFlag);
        QVERIFY(h.serial->take().isEmpty());
    }
};

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestInputHints)
#include "test_input_hints.moc"
