// The BIC page: requests of every button, the specified board, refusals in
// their order, masks and their read-back, replies and acknowledgements.
#include "app/captions.h"
#include "bic/bic_page.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using test::Harness;

namespace {

// Both helpers are bound to the same constant, which has to stay in step with the 123 that start()
// types into the edit box: the tests compare whole frames byte for byte, and the injected replies
// are built for that number too.
const test::Requests request{test::kBmc123};
const test::Replies reply{test::kBmc123};

// Brings a Harness to the state the request and reply tests begin from: serial link running and
// BMC number 123 entered. A test that leaves this call out works on an idle link, as
// idleLinkLeavesWait() does on purpose.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
    // Throws away whatever was sent so far, so that the next take() returns just the bytes caused
    // by the test's own action.
    h.serial->take();
}

// Checks 指定BIC地址选择框 (by a click, as the user does) and types the address.
void specify(Harness &h, const QString &address) {
    // Null and empty are different here. A null string leaves the box unchecked, so no board is
    // specified; an empty one goes on to check the box with nothing typed, which the "address
    // empty" rows expect to be refused.
    if (address.isNull())
        return;
    h.get<QCheckBox>(QStringLiteral("指定BIC地址选择框"))->click();
    h.get<QLineEdit>(QStringLiteral("指定BIC地址编辑框"))->setText(address);
}

// Finds a channel box by its stem and its number. Channels count from 1 and the number is appended
// without padding, so channel 10 is the stem followed by "10".
QCheckBox *box(Harness &h, const char16_t *stem, int channel) {
    return h.get<QCheckBox>(QString::fromUtf16(stem) + QString::number(channel));
}

const QString kNone; // no specified address

} // namespace

// The tests build their own window, so no label, box or flag carries over from one to the next.
// The usual course is start(), fill in boxes and edits, click, then compare the bytes from
// serial->take(), the text of the label and errorFlag. A label begins at "*", turns to "Wait" when
// a request is made, and a reply can turn it into a value, "Done" or "Error". Slots ending in
// _data supply the rows that the slot of the same name fetches by column name.
class TestBicPage : public QObject {
    Q_OBJECT

private slots:
    // Every button's request, without and with a specified board.
    void requests_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("label");
        // One button with its expected frame. The edit is null for buttons that take no typed
        // number, and requests() then leaves the edits alone. The strings d1 and d2 are the two
        // halves of the data as hex text.
        struct Case {
            const char16_t *button;
            const char16_t *edit;
            const char *input;
            const char *id; // "09A024" + target when it ends in "..": per board
            const char *d1;
            const char *d2;
            const char16_t *label;
        };
        // A typed number travels as one hex byte and the bytes after it are filled with FF: 253
        // becomes FDFFFFFF and 18 becomes 12FFFFFF. The per-board saves carry it in d2 instead,
        // because d1 holds the item and its leading 01 for save or 00 for read. The mask saves
        // expect zero bits, since the write boxes start checked.
        const Case cases[] = {
            {u"读安装BIC数量按钮", nullptr, "", "09A00100", "FFFFFFFF", "FFFFFFFF",
             u"参数标定界面安装BIC数量显示标签"},
            {u"保存安装BIC数量按钮", u"安装BIC数量设定编辑框", "253", "09A00102", "FDFFFFFF", "FFFFFFFF",
             u"参数标定界面安装BIC数量显示标签"},
            {u"读热敏电阻类型按钮", nullptr, "", "09A00104", "FFFFFFFF", "FFFFFFFF", u"热敏电阻类型显示标签"},
            {u"保存热敏电阻类型按钮", u"热敏电阻类型设定编辑框", "0", "09A00106", "00FFFFFF", "FFFFFFFF",
             u"热敏电阻类型显示标签"},
            {u"读取BIC地址按钮", nullptr, "", "09A02000", "FFFFFFFF", "FFFFFFFF", u"BIC地址显示标签"},
            {u"保存BIC地址按钮", u"BIC地址设定编辑框", "18", "09A02200", "12FFFFFF", "FFFFFFFF",
             u"BIC地址显示标签"},
            // The firmware read always asks board 00.
            {u"读取BIC固件版本按钮", nullptr, "", "09A02400", "000000FF", "FFFFFFFF", u"BIC固件版本显示标签"},
            {u"读BIC单体数量按钮", nullptr, "", "09A024..", "000101FF", "FFFFFFFF",
             u"BIC安装单体数量显示标签"},
            {u"保存BIC单体数量按钮", u"BIC安装单体数量设定编辑框", "16", "09A024..", "010101FF", "10FFFFFF",
             u"BIC安装单体数量显示标签"},
            {u"读BIC温感数量按钮", nullptr, "", "09A024..", "000102FF", "FFFFFFFF",
             u"BIC温度传感器数量显示标签"},
            {u"保存BIC温感数量按钮", u"BIC温度传感器数量设定编辑框", "0", "09A024..", "010102FF", "00FFFFFF",
             u"BIC温度传感器数量显示标签"},
            {u"读取BIC电压通道屏蔽设置按钮", nullptr, "", "09A024..", "000200FF", "FFFFFFFF",
             u"读写电压通道设置提示信息标签"},
            {u"保存BIC电压通道屏蔽设置按钮", nullptr, "", "09A024..", "010200FF", "0000FFFF",
             u"读写电压通道设置提示信息标签"},
            {u"读取BIC温感通道屏蔽设置按钮", nullptr, "", "09A024..", "000100FF", "FFFFFFFF",
             u"读写温感通道设置提示信息标签"},
            {u"保存BIC温感通道屏蔽设置按钮", nullptr, "", "09A024..", "010100FF", "00FFFFFF",
             u"读写温感通道设置提示信息标签"},
        };
        // Multiplies the cases by three addresses: none, 3 and 255. Cases with a complete id
        // expect the same frame for all three, which proves that a specified board does not leak
        // into requests that are not per board.
        for (const Case &c : cases) {
            const QString button = QString::fromUtf16(c.button);
            const QByteArray id(c.id);
            const bool perBoard = id.endsWith("..");
            for (const auto &[address, target] :
                 {std::pair{kNone, QByteArray("00")}, std::pair{QStringLiteral("3"), QByteArray("03")},
                  std::pair{QStringLiteral("255"), QByteArray("FF")}}) {
                // Replaces the two dots with the board: "09A024.." with target "03" gives
                // "09A02403", and without a specified board it gives "09A02400".
                const QByteArray sentId = perBoard ? id.left(6) + target : id;
                // The address is part of the row name because the same button appears three times,
                // and a failure has to show which of the three it was.
                QTest::addRow("%s %s", qPrintable(button),
                              address.isNull() ? "unspecified" : qPrintable(address))
                    << button << (c.edit ? QString::fromUtf16(c.edit) : QString())
                    << QString::fromLatin1(c.input) << address << request(sentId, c.d1, c.d2)
                    << QString::fromUtf16(c.label);
            }
        }
        // Only the board requests look at the address box.
        QTest::newRow("firmware ignores a bad address")
            << QStringLiteral("读取BIC固件版本按钮") << QString() << QString() << QStringLiteral("abc")
            << request("09A02400", "000000FF") << QStringLiteral("BIC固件版本显示标签");
        // An address of "x" would be refused by a per-board button, so a frame going out shows
        // that this button does not read the address box at all.
        QTest::newRow("BMC rows ignore a bad address")
            << QStringLiteral("保存安装BIC数量按钮") << QStringLiteral("安装BIC数量设定编辑框")
            << QStringLiteral("1") << QStringLiteral("x") << request("09A00102", "01FFFFFF")
            << QStringLiteral("参数标定界面安装BIC数量显示标签");
    }
    // The address and the edit are filled in before the click because the action reads them at
    // that moment. The frame, the label and the error flag are then checked together: a request
    // that is sent must also show "Wait" and raise nothing.
    void requests() {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, input);
        QFETCH(QString, address);
        QFETCH(QByteArray, sent);
        QFETCH(QString, label);
        Harness h;
        start(h);
        specify(h, address);
        if (!edit.isEmpty())
            h.get<QLineEdit>(edit)->setText(input);
        auto *display = h.get<QLabel>(label);
        // Fixes the starting text, so that the "Wait" seen after the click is known to come from
        // the click.
        QCOMPARE(display->text(), QStringLiteral("*"));
        h.click(button);
        QCOMPARE(h.serial->take(), sent);
        QCOMPARE(display->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
    }

    // A refusal raises only the error flag: nothing is sent, no label changes.
    // Counts are checked before the specified address.
    void refusals_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label");
        // One input that must be refused. The label is the one the button would have set to "Wait"
        // had the request gone out.
        struct Case {
            const char *tag;
            const char16_t *button;
            const char16_t *edit;
            const char *input;
            const char *address; // nullptr: not specified
            const char16_t *label;
        };
        const char16_t *bics = u"安装BIC数量设定编辑框";
        const char16_t *bicsLabel = u"参数标定界面安装BIC数量显示标签";
        const char16_t *cells = u"BIC安装单体数量设定编辑框";
        const char16_t *cellsLabel = u"BIC安装单体数量显示标签";
        const char16_t *temps = u"BIC温度传感器数量设定编辑框";
        const char16_t *tempsLabel = u"BIC温度传感器数量显示标签";
        // The limits differ between the edits. The BIC count is accepted up to 253, so 254 is the
        // first refused; the others go up to 255. Zero is refused for the BIC count, the BIC
        // address and the cell count, but it is a valid thermistor type and a valid number of
        // temperature sensors, so those two are tested with -1 instead. Addresses must be plain
        // whole numbers: "1.0" and " 2" with its leading blank are refused as well.
        const Case cases[] = {
            {"BIC count 0", u"保存安装BIC数量按钮", bics, "0", nullptr, bicsLabel},
            {"BIC count 254", u"保存安装BIC数量按钮", bics, "254", nullptr, bicsLabel},
            {"BIC count -1", u"保存安装BIC数量按钮", bics, "-1", nullptr, bicsLabel},
            {"BIC count 1.5", u"保存安装BIC数量按钮", bics, "1.5", nullptr, bicsLabel},
            {"BIC count empty", u"保存安装BIC数量按钮", bics, "", nullptr, bicsLabel},
            {"thermistor -1", u"保存热敏电阻类型按钮", u"热敏电阻类型设定编辑框", "-1", nullptr,
             u"热敏电阻类型显示标签"},
            {"thermistor 256", u"保存热敏电阻类型按钮", u"热敏电阻类型设定编辑框", "256", nullptr,
             u"热敏电阻类型显示标签"},
            {"address 0", u"保存BIC地址按钮", u"BIC地址设定编辑框", "0", nullptr, u"BIC地址显示标签"},
            {"address -3", u"保存BIC地址按钮", u"BIC地址设定编辑框", "-3", nullptr, u"BIC地址显示标签"},
            {"address 256", u"保存BIC地址按钮", u"BIC地址设定编辑框", "256", nullptr, u"BIC地址显示标签"},
            {"cells 0", u"保存BIC单体数量按钮", cells, "0", nullptr, cellsLabel},
            {"cells bad, address bad", u"保存BIC单体数量按钮", cells, "x", "y", cellsLabel},
            {"cells bad, address good", u"保存BIC单体数量按钮", cells, "0", "3", cellsLabel},
            {"cells good, address letters", u"保存BIC单体数量按钮", cells, "4", "abc", cellsLabel},
            {"cells good, address empty", u"保存BIC单体数量按钮", cells, "4", "", cellsLabel},
            {"temps -1", u"保存BIC温感数量按钮", temps, "-1", nullptr, tempsLabel},
            {"temps 256", u"保存BIC温感数量按钮", temps, "256", nullptr, tempsLabel},
            {"temps good, address 0", u"保存BIC温感数量按钮", temps, "2", "0", tempsLabel},
            {"cell read, address letters", u"读BIC单体数量按钮", nullptr, "", "abc", cellsLabel},
            {"cell read, address empty", u"读BIC单体数量按钮", nullptr, "", "", cellsLabel},
            {"temp read, address 256", u"读BIC温感数量按钮", nullptr, "", "256", tempsLabel},
            {"voltage mask read, address -1", u"读取BIC电压通道屏蔽设置按钮", nullptr, "", "-1",
             u"读写电压通道设置提示信息标签"},
            {"voltage mask save, address 0", u"保存BIC电压通道屏蔽设置按钮", nullptr, "", "0",
             u"读写电压通道设置提示信息标签"},
            {"temp mask read, address 1.0", u"读取BIC温感通道屏蔽设置按钮", nullptr, "", "1.0",
             u"读写温感通道设置提示信息标签"},
            {"temp mask save, address blank", u"保存BIC温感通道屏蔽设置按钮", nullptr, "", " 2",
             u"读写温感通道设置提示信息标签"},
        };
        // A null address pointer becomes a null QString, which specify() takes as "leave the box
        // unchecked", while "" becomes an empty but non-null one. Turning both into the same value
        // would make the "address empty" rows ordinary accepted requests.
        for (const Case &c : cases)
            QTest::newRow(c.tag) << QString::fromUtf16(c.button)
                                 << (c.edit ? QString::fromUtf16(c.edit) : QString())
                                 << QString::fromLatin1(c.input)
                                 << (c.address ? QString::fromLatin1(c.address) : QString())
                                 << QString::fromUtf16(c.label);
    }
    void refusals() {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, input);
        QFETCH(QString, address);
        QFETCH(QString, label);
        Harness h;
        start(h);
        specify(h, address);
        if (!edit.isEmpty())
            h.get<QLineEdit>(edit)->setText(input);
        // Runs the action by the button's name through the window's action table, the same table
        // that inertRows() and actionsAreRegistered() look into.
        ui::actionsOf(h.window.get()).run(button);
        QVERIFY(h.state().errorFlag);
        QCOMPARE(h.serial->take(), QByteArray());
        // The label still showing "*" means that the checks come before the label is set to
        // "Wait". An idle link behaves differently, see idleLinkLeavesWait().
        QCOMPARE(h.get<QLabel>(label)->text(), QStringLiteral("*"));
    }

    // The count travels as one byte: the board, not the tool, decides how
    // many cells it has. Only what does not fit a byte is refused here.
    void cellCountSave_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("d2"); // empty: refused before sending
        QTest::newRow("1") << QStringLiteral("1") << QByteArray("01FFFFFF");
        QTest::newRow("16") << QStringLiteral("16") << QByteArray("10FFFFFF");
        QTest::newRow("17") << QStringLiteral("17") << QByteArray("11FFFFFF");
        // 255 is FF, the same as the filler, so d2 alone looks like that of a read. The leading 01
        // in d1 is what makes the frame a save.
        QTest::newRow("255") << QStringLiteral("255") << QByteArray("FFFFFFFF");
        QTest::newRow("0") << QStringLiteral("0") << QByteArray();
        QTest::newRow("256") << QStringLiteral("256") << QByteArray();
        QTest::newRow("letters") << QStringLiteral("abc") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }
    // An empty d2 stands for a refusal and decides all three expectations at once: no bytes, the
    // label still at "*", and the error flag raised. With a value, the frame goes to board 00, as
    // no address is specified here.
    void cellCountSave() {
        QFETCH(QString, input);
        QFETCH(QByteArray, d2);
        Harness h;
        start(h);
        h.get<QLineEdit>(QStringLiteral("BIC安装单体数量设定编辑框"))->setText(input);
        h.click(QStringLiteral("保存BIC单体数量按钮"));
        const bool sent = !d2.isEmpty();
        QCOMPARE(h.serial->take(), sent ? request("09A02400", "010101FF", d2) : QByteArray());
        QCOMPARE(h.get<QLabel>(QStringLiteral("BIC安装单体数量显示标签"))->text(),
                 sent ? QStringLiteral("Wait") : QStringLiteral("*"));
        QCOMPARE(h.state().errorFlag, !sent);
    }

    // bms-sim boards have 16 cell inputs: 17 goes out and comes back "55",
    // which leaves "Wait" and raises nothing, and the board keeps its count.
    void cellCountAboveTheBoardIsRefusedByIt() {
        // Port 0 leaves the choice of a free port to the system, and sim.port() tells which one it
        // was. The board is set up with 12 cells so that the last read can tell the old count from
        // the 17 that was sent.
        test::SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--board"), QStringLiteral("1:cells=12")});
        test::Tool tool(test::tcpSettings(sim.port(), 1));
        tool.start();
        QTRY_VERIFY_WITH_TIMEOUT(tool.link().isLinkRunning(), 5000);
        auto *cells = tool.get<QLabel>(QStringLiteral("BIC安装单体数量显示标签"));
        auto *temps = tool.get<QLabel>(QStringLiteral("BIC温度传感器数量显示标签"));
        tool.get<QLineEdit>(QStringLiteral("BIC安装单体数量设定编辑框"))->setText(QStringLiteral("17"));
        tool.get<QPushButton>(QStringLiteral("保存BIC单体数量按钮"))->click();
        // Waits for the simulator's own record of the answer: the save's 010101 comes back,
        // followed by 55 where an accepted reply has AA. Without this the test could not tell a
        // refusal from a request that never arrived.
        QVERIFY(!sim.waitFor(QStringLiteral("^> T,[0-9A-F]{8},7,09A12500,01010155,")).isEmpty());
        // Replies come in order: once the next one is shown, the refusal was handled.
        tool.get<QPushButton>(QStringLiteral("读BIC温感数量按钮"))->click();
        // The click has already put "Wait" into this label, so the loop cannot end early on the
        // text from before the request.
        QTRY_VERIFY_WITH_TIMEOUT(temps->text() != QStringLiteral("Wait"), 5000);
        QCOMPARE(cells->text(), QStringLiteral("Wait"));
        QVERIFY(!tool.state().errorFlag);
        // Reading the count again shows 12, the number the board was started with, so the refused
        // 17 was not stored.
        tool.get<QPushButton>(QStringLiteral("读BIC单体数量按钮"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(cells->text(), QStringLiteral("12"), 5000);
    }

    // Without start() there is no running link. The label turns to "Wait" before the sending
    // fails, and the failure raises the error flag without putting the label back, unlike a
    // refused input, which leaves "*".
    void idleLinkLeavesWait() {
        Harness h;
        h.click(QStringLiteral("读安装BIC数量按钮"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("参数标定界面安装BIC数量显示标签"))->text(),
                 QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        QCOMPARE(h.serial->take(), QByteArray());
    }

    // A set bit stands for an unchecked channel, counting from bit 0 for the first channel of a
    // byte. Channels 2 and 10 are both bit 1 of their byte, hence 02 and 02; unchecking
    // temperature channels 1 to 7 gives 7F. The bytes after the mask are FF filler.
    void maskSavesSendTheWriteBoxes() {
        Harness h;
        start(h);
        box(h, u"电压通道写入选择框", 2)->click();
        box(h, u"电压通道写入选择框", 10)->click();
        h.click(QStringLiteral("保存BIC电压通道屏蔽设置按钮"));
        QCOMPARE(h.serial->take(), request("09A02400", "010200FF", "0202FFFF"));
        for (int c = 1; c <= 7; ++c)
            box(h, u"温感通道写入选择框", c)->click();
        h.click(QStringLiteral("保存BIC温感通道屏蔽设置按钮"));
        QCOMPARE(h.serial->take(), request("09A02400", "010100FF", "7FFFFFFF"));

        // "All" sends nothing and checks every box that has a bit.
        h.click(QStringLiteral("电压通道全部置有效按钮"));
        h.click(QStringLiteral("温感通道全部置有效按钮"));
        QCOMPARE(h.serial->take(), QByteArray());
        h.click(QStringLiteral("保存BIC电压通道屏蔽设置按钮"));
        h.click(QStringLiteral("保存BIC温感通道屏蔽设置按钮"));
        // take() returns everything sent since the last call, so the two saves arrive as one array
        // in the order of the clicks. Zero masks show that the boxes unchecked above are checked
        // again.
        QCOMPARE(h.serial->take(),
                 request("09A02400", "010200FF", "0000FFFF") + request("09A02400", "010100FF", "00FFFFFF"));
        QVERIFY(!h.state().errorFlag);
    }

    // Voltage channel 16 and temperature channel 8 have a write box that is checked but disabled,
    // so the user can change 15 and 7 channels. The status boxes are disabled throughout, as they
    // show only what a board reported.
    void lastChannelsHaveNoBit() {
        Harness h;
        for (const auto &[write, status, last] :
             {std::tuple{u"电压通道写入选择框", u"电压通道设置状态选择框", 16},
              std::tuple{u"温感通道写入选择框", u"温感通道设置状态选择框", 8}}) {
            for (int c = 1; c <= last; ++c) {
                QVERIFY(box(h, write, c)->isChecked());
                QCOMPARE(box(h, write, c)->isEnabled(), c < last);
                QVERIFY(box(h, status, c)->isChecked());
                QVERIFY(!box(h, status, c)->isEnabled());
            }
        }
    }

    // Read-back sets the status boxes from the reply and never the write boxes.
    void maskReadBack() {
        Harness h;
        start(h);
        // These boxes are put into states that the reply must change or must leave alone: status
        // box 5 has to become checked, while status box 16 and write box 3 have to stay unchecked.
        box(h, u"电压通道设置状态选择框", 5)->setChecked(false);
        box(h, u"电压通道设置状态选择框", 16)->setChecked(false);
        box(h, u"电压通道写入选择框", 3)->setChecked(false);
        // The mask 8001 is read with its high byte first: bit 0 is set, so channel 1 comes out
        // unchecked, and channels 2 to 15 have zero bits and come out checked. Bit 15 would be
        // channel 16, which has no bit of its own.
        h.serial->inject(reply("09A12500", "000200AA", "8001FFFF"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("读写电压通道设置提示信息标签"))->text(),
                 QStringLiteral("Done"));
        for (int c = 1; c <= 15; ++c)
            QCOMPARE(box(h, u"电压通道设置状态选择框", c)->isChecked(), c != 1);
        QVERIFY(!box(h, u"电压通道设置状态选择框", 16)->isChecked());
        QVERIFY(!box(h, u"电压通道写入选择框", 3)->isChecked());

        // Unlike voltage box 16, this one does change: after a reply of FF, which has bit 7 set
        // too, channels 1 to 7 are unchecked and box 8 is checked again.
        box(h, u"温感通道设置状态选择框", 8)->setChecked(false);
        h.serial->inject(reply("09A12507", "000100AA", "FFFFFFFF"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("读写温感通道设置提示信息标签"))->text(),
                 QStringLiteral("Done"));
        for (int c = 1; c <= 8; ++c)
            QCOMPARE(box(h, u"温感通道设置状态选择框", c)->isChecked(), c == 8);
        for (int c = 1; c <= 8; ++c)
            QVERIFY(box(h, u"温感通道写入选择框", c)->isChecked());

        // Not accepted: nothing changes.
        h.serial->inject(reply("09A12500", "00010055", "00FFFFFF"));
        // The reply carries the mask 00, which would have checked this box, but its status is 55
        // instead of AA, so the box keeps what the previous reply gave it.
        QCOMPARE(box(h, u"温感通道设置状态选择框", 1)->isChecked(), false);
    }

    // Rows that expect "*" are replies that must leave the label untouched. The replies to the BMC
    // requests have their value or status in the first data byte; the 09A125 replies repeat the
    // item in the first three bytes and have the status in the fourth, with the value in the
    // second half.
    void replies_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        const QString bics = QStringLiteral("参数标定界面安装BIC数量显示标签");
        const QString thermistor = QStringLiteral("热敏电阻类型显示标签");
        const QString address = QStringLiteral("BIC地址显示标签");
        const QString firmware = QStringLiteral("BIC固件版本显示标签");
        const QString cells = QStringLiteral("BIC安装单体数量显示标签");
        const QString temps = QStringLiteral("BIC温度传感器数量显示标签");
        const QString vmask = QStringLiteral("读写电压通道设置提示信息标签");
        const QString tmask = QStringLiteral("读写温感通道设置提示信息标签");
        const QString star = QStringLiteral("*");
        const QString done = QStringLiteral("Done");
        const QString err = QStringLiteral("Error");
        // The installed-count read is decoded by the cell room into this label too.
        QTest::newRow("09A10101 count") << reply("09A10101", "05FFFFFF") << bics << "5" << false;
        QTest::newRow("09A10103 ack") << reply("09A10103", "AAFFFFFF") << bics << done << false;
        QTest::newRow("09A10103 refused") << reply("09A10103", "55FFFFFF") << bics << err << true;
        QTest::newRow("09A10105 value") << reply("09A10105", "0AFFFFFF") << thermistor << "10" << false;
        QTest::newRow("09A10107 ack") << reply("09A10107", "AAFFFFFF") << thermistor << done << false;
        // The AA in the second byte does not help: the status is the first byte, here 00, and
        // anything but AA there is shown as an error in this row.
        QTest::newRow("09A10107 refused") << reply("09A10107", "00AAFFFF") << thermistor << err << true;
        QTest::newRow("09A121 address") << reply("09A12100", "12FFFFFF") << address << "18" << false;
        QTest::newRow("09A121 any tail, no status")
            << reply("09A121FE", "FF00FFFF") << address << "255" << false;
        QTest::newRow("09A123 ack") << reply("09A12301", "AAFFFFFF") << address << done << false;
        // A refused address save is handled differently from the two refusals above: the label
        // keeps its text and no error is raised.
        QTest::newRow("09A123 refused") << reply("09A12300", "55FFFFFF") << address << star << false;
        // The version number sits at the end of the second half: hex 64 is 100. The counts below
        // have theirs at the start, as in 10FFFFFF for 16.
        QTest::newRow("firmware") << reply("09A12500", "000000AA", "00000064") << firmware << "100" << false;
        QTest::newRow("firmware not accepted")
            << reply("09A12500", "000000BB", "00000064") << firmware << star << false;
        // The reply comes from board 03 although no board is specified, and its count is shown all
        // the same.
        QTest::newRow("cells") << reply("09A12503", "000101AA", "10FFFFFF") << cells << "16" << false;
        QTest::newRow("cells saved") << reply("09A12503", "010101AA") << cells << done << false;
        QTest::newRow("cells save refused") << reply("09A12503", "01010155") << cells << star << false;
        QTest::newRow("temps") << reply("09A12500", "000102AA", "08FFFFFF") << temps << "8" << false;
        QTest::newRow("temps saved") << reply("09A12500", "010102AA") << temps << done << false;
        QTest::newRow("voltage mask saved") << reply("09A12500", "010200AA") << vmask << done << false;
        QTest::newRow("temperature mask saved") << reply("09A12500", "010100AA") << tmask << done << false;
        QTest::newRow("unknown item") << reply("09A12500", "000300AA") << cells << star << false;
    }
    // The line is injected without a request before it, so replies are handled by their id and
    // content alone and do not depend on a button having been clicked.
    void replies() {
        QFETCH(QByteArray, line);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(bool, error);
        Harness h;
        start(h);
        h.serial->inject(line);
        QCOMPARE(h.get<QLabel>(label)->text(), text);
        QCOMPARE(h.state().errorFlag, error);
    }

    // Uses isHidden() because it tells whether the widget itself was hidden. isVisible() would
    // also be false whenever the window or the tab page around it is not shown.
    void specifyAddressVisibility() {
        Harness h;
        auto *check = h.get<QCheckBox>(QStringLiteral("指定BIC地址选择框"));
        auto *title = h.get<QLabel>(QStringLiteral("指定BIC地址标题标签"));
        auto *edit = h.get<QLineEdit>(QStringLiteral("指定BIC地址编辑框"));
        // Start-up hides them: the box starts unchecked.
        QVERIFY(!check->isChecked());
        QVERIFY(title->isHidden());
        QVERIFY(edit->isHidden());
        check->click();
        QVERIFY(!title->isHidden());
        QVERIFY(!edit->isHidden());
        check->click();
        QVERIFY(title->isHidden());
        QVERIFY(edit->isHidden());
    }

    void layout() {
        Harness h;
        // The tab texts below are compared in Chinese, so the language has to be chosen first.
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        auto *sub = h.get<QTabWidget>(QStringLiteral("BIC分项设置选择夹"));
        QCOMPARE(sub->count(), 2);
        QCOMPARE(sub->tabText(0), QStringLiteral("所有BIC"));
        QCOMPARE(sub->tabText(1), QStringLiteral("每个BIC"));
        auto *methods = h.get<QTabWidget>(QStringLiteral("BIC传感器通道设置方法选择夹"));
        QCOMPARE(methods->count(), 2);
        QCOMPARE(methods->tabText(0), QStringLiteral("方法1"));
        QCOMPARE(methods->tabText(1), QStringLiteral("方法2"));
        QVERIFY(sub->widget(1)->isAncestorOf(methods));
        QVERIFY(h.get<QWidget>(QStringLiteral("BIC传感器通道设置分组框"))->isAncestorOf(methods));
        auto *frame = h.get<QWidget>(QStringLiteral("分组框14"));
        QVERIFY(h.get<QWidget>(QStringLiteral("BIC连接设定分组框"))->isAncestorOf(frame));
        for (const char16_t *n : {u"BIC检测周期显示标签", u"BIC检测周期显示标签1", u"BIC检测周期显示标签2"})
            QVERIFY(frame->isAncestorOf(h.get<QWidget>(QString::fromUtf16(n))));
        QVERIFY(sub->widget(0)->isAncestorOf(h.get<QWidget>(QStringLiteral("热敏电阻类型设定分组框"))));
        QVERIFY(sub->widget(1)->isAncestorOf(h.get<QWidget>(QStringLiteral("BIC地址设定分组框"))));
    }

    // The outline's button moves to the board page and keeps its factory-only visibility.
    void calibrationButton_data() {
        QTest::addColumn<QByteArray>("factory");
        QTest::newRow("factory file") << QByteArray("ABC");
        QTest::newRow("no factory file") << QByteArray();
    }
    void calibrationButton() {
        QFETCH(QByteArray, factory);
        Harness h({}, factory);
        const auto all = h.window->findChildren<QPushButton *>(QStringLiteral("BIC校准按钮"));
        // Searching the whole window and expecting one hit proves that the button was moved and
        // not added a second time, where h.get() would give back one button in either case.
        QCOMPARE(all.size(), 1);
        QVERIFY(h.get<QTabWidget>(QStringLiteral("BIC分项设置选择夹"))->widget(1)->isAncestorOf(all.front()));
        QCOMPARE(all.front()->isHidden(), factory.isEmpty());
    }

    // These buttons exist in the layout but must do nothing: they are disabled, have no entry in
    // the action table, and a click on them sends no bytes even with the link running.
    void inertRows() {
        Harness h;
        start(h);
        for (const char16_t *n : {u"读BIC检测周期按钮", u"保存BIC检测周期按钮", u"读BIC检测周期按钮1",
                                  u"保存BIC检测周期按钮1", u"读BIC检测周期按钮2", u"保存BIC检测周期按钮2"}) {
            const QString name = QString::fromUtf16(n);
            QVERIFY(!h.get<QPushButton>(name)->isEnabled());
            QVERIFY(!ui::actionsOf(h.window.get()).has(name));
            h.click(name);
        }
        QCOMPARE(h.serial->take(), QByteArray());
    }

    // Walks the row tables that describe the page, so a row added there is checked without a
    // change here, apart from the total below. A row may lack one of its two buttons, hence the
    // null check.
    void actionsAreRegistered() {
        Harness h;
        int buttons = 0;
        for (auto rows :
             {bic::connectionRows(), bic::thermistorRows(), bic::addressRows(), bic::channelCountRows()}) {
            for (const bic::BicRow &r : rows) {
                for (const char16_t *b : {r.readButton, r.saveButton}) {
                    if (!b)
                        continue;
                    QVERIFY(h.get<QPushButton>(QString::fromUtf16(b))->isEnabled() != r.inert);
                    QCOMPARE(ui::actionsOf(h.window.get()).has(QString::fromUtf16(b)), !r.inert);
                    buttons += r.inert ? 0 : 1;
                }
            }
        }
        // Eleven are the buttons of the requests table without the four for masks: reading and
        // saving of the BIC count, the thermistor type, the address, the cell count and the sensor
        // count, and the firmware read, which has no save.
        QCOMPARE(buttons, 11);
        // The mask buttons are not counted in the rows above, so they are checked by name.
        for (const char16_t *b :
             {u"读取BIC电压通道屏蔽设置按钮", u"保存BIC电压通道屏蔽设置按钮", u"读取BIC温感通道屏蔽设置按钮",
              u"保存BIC温感通道屏蔽设置按钮", u"电压通道全部置有效按钮", u"温感通道全部置有效按钮"})
            QVERIFY(ui::actionsOf(h.window.get()).has(QString::fromUtf16(b)));
    }

    // The switched captions of the page: exactly these rows of the caption table.
    void captionRows() {
        Harness h;
        const QStringList expected = {
            u"BIC连接设定分组框"_qs,
            u"安装BIC数量标记标签"_qs,
            u"BIC检测周期标记标签"_qs,
            u"读安装BIC数量按钮"_qs,
            u"读BIC检测周期按钮"_qs,
            u"保存安装BIC数量按钮"_qs,
            u"保存BIC检测周期按钮"_qs,
            u"热敏电阻类型设定分组框"_qs,
            u"热敏电阻类型标记标签"_qs,
            u"读热敏电阻类型按钮"_qs,
            u"保存热敏电阻类型按钮"_qs,
            u"BIC地址设定分组框"_qs,
            u"BIC传感器通道设置分组框"_qs,
            u"BIC地址标记标签"_qs,
            u"安装单体数量标记标签"_qs,
            u"温度传感器数量标记标签"_qs,
            u"读取BIC地址按钮"_qs,
            u"保存BIC地址按钮"_qs,
            u"读BIC单体数量按钮"_qs,
            u"保存BIC单体数量按钮"_qs,
            u"读BIC温感数量按钮"_qs,
            u"保存BIC温感数量按钮"_qs,
            u"读取BIC固件版本按钮"_qs,
            u"读取BIC电压通道屏蔽设置按钮"_qs,
            u"保存BIC电压通道屏蔽设置按钮"_qs,
            u"读取BIC温感通道屏蔽设置按钮"_qs,
            u"保存BIC温感通道屏蔽设置按钮"_qs,
            u"电压通道标记标签"_qs,
            u"温感通道标记标签"_qs,
            u"BIC固件版本标记标签"_qs,
            u"指定BIC地址选择框"_qs,
            u"指定BIC地址标题标签"_qs,
        };
        const QWidget *page = h.get<QWidget>(QStringLiteral("BIC页"));
        QSet<QString> controls;
        int tabPages = 0;
        // Takes the caption rows whose control lies inside the BIC page and skips the rest. Rows
        // with a page number name a tab and are merely counted: two tab widgets with two tabs
        // each, as layout() checks, make four. The other names go into a set, so neither the order
        // of the table nor that of the list above matters.
        for (const app::CaptionRow &r : app::captionRows(app::Window::Main)) {
            const QString name = QString::fromUtf16(r.control);
            const QWidget *w = h.window->findChild<QWidget *>(name);
            if (!w || !page->isAncestorOf(w))
                continue;
            QVERIFY(!QString::fromUtf16(r.english).isEmpty());
            if (r.page > 0)
                ++tabPages;
            else
                controls.insert(name);
        }
        QCOMPARE(tabPages, 4);
        QCOMPARE(controls, QSet<QString>(expected.begin(), expected.end()));
    }
};

QTEST_MAIN(TestBicPage)
#include "test_bic_page.moc"
