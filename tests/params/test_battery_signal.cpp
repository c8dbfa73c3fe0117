// The characteristic page (battery type code) and the signal page (seven
// option switches): rows whose input is a combo box.
#include "params/battery_signal.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using test::Harness;

namespace {

// Checks the settings rows that are edited through a combo box: what a read or save sends, and
// what a reply or acknowledgement does to the row's label. The table kRows describes the rows by
// widget name, and the tests look up their widgets and expected texts there. Tests that touch the
// window build a Harness and call start() before any click or reply. Expected requests and
// injected replies share one board number, so a mismatch there would upset both directions.
const test::Requests request{test::kBmc123};
const test::Replies reply{test::kBmc123, "00000000"};
// Opens the port and enters the board number. Both must be in place before a test compares sent
// bytes, because the expected requests are built for a fixed board.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}
// Turns a table literal into a QString. No length is passed, so the text must end in a null, as
// string literals do.
QString q(const char16_t *s) {
    return QString::fromUtf16(s);
}

// One settings row as the window should show it. The char16_t fields other than items are object
// names, used to find the widgets and to check which one contains which.
struct Row {
    const char *tag;
    // Leads the first data word of the signal frames. For "06" a read carries "06FFFFFF" and
    // saving the second item carries "0601FFFF".
    const char *sub; // "" for the battery type
    const char16_t *page;
    const char16_t *group;
    const char16_t *caption;
    const char16_t *display;
    const char16_t *read;
    const char16_t *combo;
    const char16_t *save;
    // Combo entries in order, split at '|'. On signal rows the position is the byte on the wire (0
    // is 00, 1 is 01); for the battery type the text itself is the byte.
    const char16_t *items;
};
// The order matters: NO must come first because its index is sent as 00.
constexpr const char16_t *kNoYes = u"NO|YES";
constexpr const char16_t *kSignal = u"信号页";
constexpr const char16_t *kOptional = u"选装模块设置分组框";
// The battery type, then the signal page in tag order (the factory's save order).
constexpr Row kRows[] = {
    {"type", "", u"特性页", u"分组框9", u"电池类型标记标签", u"电池类型显示标签", u"读电池类型按钮",
     u"电池类型选择组合框", u"保存电池类型按钮", u"01|02|03|04|05|06|07|08|FF"},
    {"P1", "06", kSignal, u"充放电唤醒设置分组框", u"单信号控制充放电标题标签",
     u"是否单信号充放电参数显示标签", u"读取单信号充放电设置按钮", u"单信号充放电设置选择组合框",
     u"保存单信号充放电设置按钮", kNoYes},
    {"P2", "00", kSignal, u"如果不使用单信号控制充放电程序分组框", u"自动开启放电标记标签",
     u"自动开启放电显示标签", u"读自动开启放电按钮", u"自动开放电选择组合框", u"保存自动开启放电按钮",
     kNoYes},
    {"P3", "01", kSignal, u"如果不使用单信号控制充放电程序分组框", u"放电唤醒信号标记标签",
     u"放电唤醒信号显示标签", u"读放电唤醒信号按钮", u"放电唤醒信号选择组合框", u"保存放电唤醒信号按钮",
     u"Turn ON/OFF|Only Turn ON"},
    {"P4", "05", kSignal, u"蜂鸣器分组框", u"是否打开蜂鸣器标记标签", u"是否打开蜂鸣器显示标签",
     u"读是否打开蜂鸣器按钮", u"是否打开蜂鸣器选择组合框", u"保存是否打开蜂鸣器按钮", kNoYes},
    {"P5", "02", kSignal, kOptional, u"是否安装预充电模块标题标签", u"是否安装PCC显示标签",
     u"读是否安装PCC按钮", u"是否安装PCC选择组合框", u"保存是否安装PCC按钮", kNoYes},
    {"P6", "03", kSignal, kOptional, u"是否安装漏电检测模块标题标签", u"是否安装漏电检测模块显示标签",
     u"读是否安装漏电检测模块按钮", u"是否安装漏电检测模块选择组合框", u"保存是否安装漏电检测模块按钮",
     kNoYes},
    {"P7", "04", kSignal, kOptional, u"是否安装接触器烧结检测模块标题标签", u"是否安装烧结检测模块显示标签",
     u"读是否安装烧结检测模块按钮", u"是否安装烧结检测模块选择组合框", u"保存是否安装烧结检测模块按钮",
     kNoYes},
};

// Texts come in kRows order, so a row's index there is also its index in this list. everyRow and
// replies both rely on that.
QStringList displays(const Harness &h) {
    QStringList texts;
    for (const Row &r : kRows)
        texts << h.get<QLabel>(q(r.display))->text();
    return texts;
}
// Gives -1 for an unknown name. replies() uses the result directly as a list index, so a display
// named in replies_data must exist in kRows.
int indexOf(const QString &display) {
    for (int i = 0; i < int(std::size(kRows)); ++i)
        if (q(kRows[i].display) == display)
            return i;
    return -1;
}

} // namespace

class TestBatterySignal : public QObject {
    Q_OBJECT

private slots:
    // Ties the program's own tables to kRows, so that the other tests cover the rows the program
    // really has, in the same order.
    void tablesInTagOrder() {
        const auto type = params::batteryTypeRows();
        const auto signal = params::signalRows();
        QCOMPARE(type.size(), std::size_t(1));
        QCOMPARE(q(type[0].saveButton), q(kRows[0].save));
        // Must pass before the loop, which reads kRows[i + 1]. The offset skips the battery type:
        // signal[0] is compared with kRows[1], tagged P1.
        QCOMPARE(signal.size(), std::size(kRows) - 1);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            QCOMPARE(q(signal[i].entry().tag), QString::fromLatin1(kRows[i + 1].tag));
            QCOMPARE(q(signal[i].saveButton), q(kRows[i + 1].save));
        }
    }

    // Passes the index and not the row, because everyRow also needs it to take the row's own label
    // out of displays().
    void everyRow_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].tag) << i;
    }
    // Takes one row through its life: untouched, read, answered, saved, refused, acknowledged. An
    // empty sub marks the battery type, which has its own frame IDs and no leading sub byte.
    void everyRow() {
        QFETCH(int, index);
        const Row &r = kRows[index];
        const bool type = QByteArray(r.sub).isEmpty();
        const QStringList items = q(r.items).split(u'|');
        const QByteArray sub = r.sub;
        Harness h;
        start(h);
        auto *shown = h.get<QLabel>(q(r.display));
        auto *combo = h.get<QComboBox>(q(r.combo));
        QCOMPARE(shown->text(), QStringLiteral("*"));
        auto *group = h.get<QGroupBox>(q(r.group));
        QCOMPARE(group->parentWidget(), h.get<QWidget>(q(r.page)));
        QCOMPARE(shown->parentWidget(), group);
        QCOMPARE(h.get<QLabel>(q(r.caption))->parentWidget(), group);
        QStringList listed;
        for (int i = 0; i < combo->count(); ++i)
            listed << combo->itemText(i);
        QCOMPARE(listed, items);
        QCOMPARE(combo->currentIndex(), 0);

        h.click(q(r.read));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        // Taking the bytes also removes them, so the later comparison after the save sees that
        // request alone.
        QCOMPARE(h.serial->take(),
                 type ? request("09A0012C", "FFFFFFFF") : request("09A00160", sub + "FFFFFF"));
        if (type) {
            reply(h, "09A1012D", "0AFFFFFF"); // not in the list, shown all the same
            QCOMPARE(shown->text(), QStringLiteral("0A"));
        } else {
            reply(h, "09A10161", sub + "01FFFF");
            QCOMPARE(shown->text(), items[1]);
            // 02 is no known state and must leave the label as it was. It follows 01 so that the
            // label already holds the second item; the 00 after it shows that valid states still
            // get through.
            reply(h, "09A10161", sub + "02FFFF");
            QCOMPARE(shown->text(), items[1]);
            reply(h, "09A10161", sub + "00FFFF");
            QCOMPARE(shown->text(), items[0]);
        }
        QCOMPARE(combo->currentIndex(), 0); // a read leaves the selection alone
        // With this row's label removed, the others must still show "*": the read and its replies
        // touched no other row.
        QStringList others = displays(h);
        others.removeAt(index);
        QCOMPARE(others, QStringList(int(std::size(kRows)) - 1, QStringLiteral("*")));

        // Moves off the default entry so that the sent byte proves the selection was used. Index 2
        // of the type list is "03"; index 1 of a signal row is 01.
        combo->setCurrentIndex(type ? 2 : 1);
        // Starts the save by button name through the window's actions, without a click; saves()
        // covers the click.
        ui::actionsOf(h.window.get()).run(q(r.save));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(),
                 type ? request("09A0012E", "03FFFFFF") : request("09A00162", sub + "01FFFF"));
        const char *ack = type ? "09A1012F" : "09A10163";
        // 55 in the status byte is not an acceptance, so the label stays at "Wait" and no error is
        // raised.
        reply(h, ack, sub + "55FFFF");
        // An acceptance for a different row must not finish this one. P1 has sub 06 and gets 05;
        // the other signal rows get 06. The battery type has no sub to mix up, so it skips this
        // step.
        if (!type)
            reply(h, ack, (sub == "06" ? "05" : "06") + QByteArray("AAFFFF"));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        reply(h, ack, sub + "AAFFFF");
        QCOMPARE(shown->text(), QStringLiteral("Done"));
    }

    void saves_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        QTest::newRow("PCC YES") << QStringLiteral("是否安装PCC选择组合框") << 1
                                 << request("09A00162", "0201FFFF");
        QTest::newRow("one-signal NO")
            << QStringLiteral("单信号充放电设置选择组合框") << 0 << request("09A00162", "0600FFFF");
        QTest::newRow("wake-up only ON")
            << QStringLiteral("放电唤醒信号选择组合框") << 1 << request("09A00162", "0101FFFF");
        // Index 8 sends FF, the entry's text, where an index would have given 08.
        QTest::newRow("type FF") << QStringLiteral("电池类型选择组合框") << 8
                                 << request("09A0012E", "FFFFFFFF");
        QTest::newRow("type 01") << QStringLiteral("电池类型选择组合框") << 0
                                 << request("09A0012E", "01FFFFFF");
        // Index -1 clears a combo box. Each row must then refuse to save, which the empty byte
        // array stands for.
        for (const Row &r : kRows)
            QTest::newRow(QByteArray("nothing selected ").append(r.tag)) << q(r.combo) << -1 << QByteArray();
    }
    void saves() {
        QFETCH(QString, combo);
        QFETCH(int, selected);
        QFETCH(QByteArray, sent);
        Harness h;
        start(h);
        h.get<QComboBox>(combo)->setCurrentIndex(selected);
        const Row *r = nullptr;
        for (const Row &each : kRows)
            if (q(each.combo) == combo)
                r = &each;
        // Stops the test if no row owns the combo box, before r is dereferenced below.
        QVERIFY(r);
        h.click(q(r->save));
        QCOMPARE(h.serial->take(), sent);
        // A refused save raises the error flag, sends nothing and leaves "*", so the label never
        // waits for an answer to a request that did not go out.
        QCOMPARE(h.state().errorFlag, sent.isEmpty());
        QCOMPARE(h.get<QLabel>(q(r->display))->text(),
                 sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    // The replies arrive without a read or save before them. Known ones still update their label;
    // an unknown sub or state changes nothing.
    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("display"); // empty: no label changes
        QTest::addColumn<QString>("shown");
        QTest::newRow("only turn on")
            << QByteArray("09A10161") << QByteArray("0101FFFF") << QStringLiteral("放电唤醒信号显示标签")
            << QStringLiteral("Only Turn ON");
        QTest::newRow("turn on/off") << QByteArray("09A10161") << QByteArray("0100FFFF")
                                     << QStringLiteral("放电唤醒信号显示标签")
                                     << QStringLiteral("Turn ON/OFF");
        QTest::newRow("buzzer yes") << QByteArray("09A10161") << QByteArray("0501FFFF")
                                    << QStringLiteral("是否打开蜂鸣器显示标签") << QStringLiteral("YES");
        QTest::newRow("state 02") << QByteArray("09A10161") << QByteArray("0502FFFF") << QString()
                                  << QString();
        QTest::newRow("unknown sub") << QByteArray("09A10161") << QByteArray("0701FFFF") << QString()
                                     << QString();
        QTest::newRow("ack") << QByteArray("09A10163") << QByteArray("06AAFFFF")
                             << QStringLiteral("是否单信号充放电参数显示标签") << QStringLiteral("Done");
        QTest::newRow("ack unknown sub")
            << QByteArray("09A10163") << QByteArray("07AAFFFF") << QString() << QString();
        QTest::newRow("type 0A") << QByteArray("09A1012D") << QByteArray("0AFFFFFF")
                                 << QStringLiteral("电池类型显示标签") << QStringLiteral("0A");
        QTest::newRow("type ack") << QByteArray("09A1012F") << QByteArray("AAFFFFFF")
                                  << QStringLiteral("电池类型显示标签") << QStringLiteral("Done");
        // The type acknowledgement has its status in the first byte, so the AA in second place
        // does not count. Signal acknowledgements have the sub first and the status second, as in
        // 06AA.
        QTest::newRow("type ack refused")
            << QByteArray("09A1012F") << QByteArray("55AAFFFF") << QString() << QString();
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        reply(h, id.constData(), d1);
        // Starts from untouched labels and changes at most one, then compares the full list, so a
        // reply that lands on the wrong row fails too.
        QStringList expected(int(std::size(kRows)), QStringLiteral("*"));
        if (!display.isEmpty())
            expected[indexOf(display)] = shown;
        QCOMPARE(displays(h), expected);
        // Ignored replies are not errors either; the flag stays down for every row of the data.
        QVERIFY(!h.state().errorFlag);
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in a source file, not
// in a header.
QTEST_MAIN(TestBatterySignal)
#include "test_battery_signal.moc"
