// The BIC calibration window over a serial link: its form, requests per
// button and their refusals, replies, the sync timer, BIC stepping, the
// switch to the cell view, placement and closing with the main window.
#include "bic/bic_calibration.h"
#include "live/cells.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using bic::BicCalibrationWindow;
using test::Harness;

namespace {

// Drives the BIC calibration window through the main window's own controls and compares what goes
// out on the serial link with what the labels then show. A test builds a Fixture, opens the
// window, presses buttons found by object name, reads outgoing lines with take() and feeds answers
// with inject(). The number of the addressed BIC comes from the main window's cell group, so tests
// set it there and not in the calibration window. Nothing here waits for the event loop: timer
// ticks are called directly and pending deletions are delivered by hand, which makes the order of
// steps inside a test significant.
const QString kSyncTimer = QStringLiteral("与主窗口IC详情状态同步时钟");
// These strings are Qt object names used for lookup, not captions, so they have to equal the names
// set in the user interface character for character.
const QString kResult = QStringLiteral("BIC基准电压显示标签");
const QString kRefEdit = QStringLiteral("BIC基准电压设定编辑框");
const QString kCellEdit = QStringLiteral("BIC某节单体编号输入编辑框");
const QString kVoltageEdit = QStringLiteral("BIC某节单体电压输入编辑框");
const QString kRead = QStringLiteral("读BIC基准电压按钮");
const QString kSave = QStringLiteral("保存BIC基准电压按钮");
const QString kCalibrate = QStringLiteral("校准BIC某节单体电压按钮");
const QString kCopy = QStringLiteral("复制BIC基准电压按钮");
const QString kUp = QStringLiteral("增加BIC基准电压按钮");
const QString kDown = QStringLiteral("减少BIC基准电压按钮");
// This name and the next exist twice, in the main window's cell group and in the calibration
// window; inMain() reaches the first and in() the second.
const QString kCurrent = QStringLiteral("实时返回的BIC编号标签");
const QString kPlanned = QStringLiteral("计划读取的BIC编号标签");

// Both helpers take an eight-digit identifier and the data digits. They are built for kBmc123 and
// the fixture enters 123 as the BMC number, so the two have to change together.
const test::Requests request{test::kBmc123};
const test::Replies reply{test::kBmc123};

// A main window with the factory tools shown, the serial link running.
struct Fixture {
    // With start false the link stays stopped and no BMC number is entered, which suits tests of
    // the form itself and of a press without a running link.
    explicit Fixture(bool start = true) : h({}, "09A3") {
        if (!start)
            return;
        h.startSerial();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
        // Discards whatever starting the link and entering the number put out, so the first take()
        // in a test sees just that test's own requests.
        h.serial->take();
    }

    // The main window's own cell group (the window reuses its label names).
    template <class T> T *inMain(const QString &name) {
        // The search begins at the group box because the calibration window is a child of the main
        // window: a search from the top could find its labels of the same name.
        return ui::child<T>(h.get<QWidget>(QStringLiteral("分组框1")), name);
    }
    void setMainCurrent(const QString &text) { inMain<QLabel>(kCurrent)->setText(text); }

    // Goes through the real button, so a second call exercises the path for a window that is
    // already open. Returns null if no window is open afterwards.
    BicCalibrationWindow *open() {
        h.click(QStringLiteral("BIC校准按钮"));
        return window();
    }
    // The open window; a closed one waiting for deletion does not count.
    BicCalibrationWindow *window() {
        BicCalibrationWindow *found = nullptr;
        // WA_DeleteOnClose leaves a closed window among the children until its deferred deletion
        // is delivered, hence the isOpen() filter. The loop runs on after a match so that a second
        // open window aborts the run and is not silently passed over.
        for (auto *w : h.window->findChildren<BicCalibrationWindow *>()) {
            if (w->isOpen()) {
                if (found)
                    qFatal("two BIC calibration windows open");
                found = w;
            }
        }
        return found;
    }
    // Looks the window up anew at each call, so it follows a reopened one. A window has to be open
    // when this or the helpers below are used.
    template <class T> T *in(const QString &name) { return ui::child<T>(window(), name); }
    void click(const QString &name) { in<QPushButton>(name)->click(); }
    void type(const QString &edit, const QString &text) { in<QLineEdit>(edit)->setText(text); }
    QString text(const QString &label) { return in<QLabel>(label)->text(); }
    QString result() { return text(kResult); }
    // Reports n BICs to the main window, the count going as two hex digits at the front of the
    // data: 3 becomes 03FFFFFF. Stepping and the cell-view checkbox depend on this count.
    void installBics(int n) {
        h.serial->inject(reply("09A10101", QByteArray::number(n, 16).rightJustified(2, '0') + "FFFFFF"));
    }

    Harness h;
};

} // namespace

// Each private slot is a test run by Qt Test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Every test builds its own Fixture, so no window or
// link state carries over.
class TestBicCalibration : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row. Deferred deletions normally
    // wait for an event loop, which these tests do not run, so they are delivered here.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Chinese texts whatever the language, before and after a switch.
    void form_data() {
        QTest::addColumn<bool>("english");
        QTest::newRow("chinese") << false;
        QTest::newRow("english") << true;
    }
    void form() {
        QFETCH(bool, english);
        Fixture f(false);
        const QString lang = english ? QStringLiteral("英文单选框") : QStringLiteral("简体中文单选框");
        f.h.get<QRadioButton>(lang)->click();
        QWidget *w = f.open();
        QVERIFY(w);
        // Chosen once more with the window open, so the captions below are compared after a
        // language choice on either side of opening.
        f.h.get<QRadioButton>(lang)->click();
        QCOMPARE(w->objectName(), QStringLiteral("BIC校准"));
        QCOMPARE(w->windowTitle(), QStringLiteral("BIC校准"));
        QCOMPARE(w->parentWidget(), f.h.window.get());
        // It has the main window as parent and is still a top-level window, which ties its
        // lifetime to the main window without embedding it.
        QVERIFY(w->isWindow());
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(w->size(), QSize(382, 270));

        const std::pair<const char16_t *, const char16_t *> labels[] = {
            {u"温度传感器数量标记标签3", u"方法1：直接修改REF(mV)"},
            {u"温度传感器数量标记标签1", u"REF（2485~2515）"},
            {u"BIC基准电压显示标签", u"*"},
            {u"温度传感器数量标记标签4", u"方法2：实际测试值输入(mV)"},
            {u"温度传感器数量标记标签", u"单体号"},
            {u"温度传感器数量标记标签2", u"电压值"},
            {u"实时BIC编号标记标签3", u"切换至需要校准的编号"},
            {u"实时BIC编号标记标签1", u"当前第"},
            {u"实时返回的BIC编号标签", u"*"},
            {u"实时BIC编号标记标签2", u"号BIC"},
            {u"计划读取的BIC编号标签", u"*"},
        };
        for (const auto &[name, caption] : labels)
            QCOMPARE(f.text(QString::fromUtf16(name)), QString::fromUtf16(caption));
        const std::pair<const char16_t *, const char16_t *> buttons[] = {
            {u"读BIC基准电压按钮", u"读取"},
            {u"复制BIC基准电压按钮", u"复制"},
            {u"保存BIC基准电压按钮", u"保存"},
            {u"增加BIC基准电压按钮", u"+"},
            {u"减少BIC基准电压按钮", u"-"},
            {u"校准BIC某节单体电压按钮", u"校准"},
            {u"切换至BIC单体查看按钮", u"切换至BIC单体查看页面"},
            {u"上一个BIC按钮", u"<"},
            {u"下一个BIC按钮", u">"},
        };
        for (const auto &[name, caption] : buttons) {
            auto *b = f.in<QPushButton>(QString::fromUtf16(name));
            QCOMPARE(b->text(), QString::fromUtf16(caption));
            // Enabled even though the link is stopped and no BIC is known: presses are refused
            // when they happen, not prevented by greying out the buttons.
            QVERIFY(b->isEnabled());
        }
        for (const QString &edit : {kRefEdit, kCellEdit, kVoltageEdit})
            QCOMPARE(f.in<QLineEdit>(edit)->text(), QString());
        auto *sync = f.in<QTimer>(kSyncTimer);
        // The timer runs from opening on. Other tests call syncTick() themselves and do not wait
        // for the 100 ms.
        QVERIFY(sync->isActive());
        QCOMPARE(sync->interval(), 100);
    }

    void requests_data() {
        QTest::addColumn<QString>("current"); // the main window's current BIC number
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("mv");
        QTest::addColumn<QByteArray>("sent"); // empty: refused with errorFlag
        // A null string leaves a box empty, marking the columns that do not matter for a row or
        // that are missing on purpose.
        const QString n;
        QTest::newRow("read REF of BIC 1") << "1" << kRead << n << n << n << request("09A02C01", "FFFFFFFF");
        // The last two identifier digits are the BIC number in hex, so 18 goes out as 12. A
        // decimal rendering would pass the row for BIC 1 and fail here.
        QTest::newRow("read REF of BIC 18")
            << "18" << kRead << n << n << n << request("09A02C12", "FFFFFFFF");
        // The value sits in the middle two bytes: 2500 is 09C4, giving 00 09C4 FF.
        QTest::newRow("save 2500 to BIC 2")
            << "2" << kSave << "2500" << n << n << request("09A02E02", "0009C4FF");
        QTest::newRow("save 65535") << "2" << kSave << "65535" << n << n << request("09A02E02", "00FFFFFF");
        // Calibration data is 01, the voltage in two bytes and the cell number counted from zero:
        // 3300 is 0CE4 and cell 16 is 0F, giving 01 0CE4 0F. Cell 1 in the next row ends in 00.
        QTest::newRow("cell 16 of BIC 1 at 3300") << "1" << kCalibrate << n << "16"
                                                  << "3300" << request("09A02E01", "010CE40F");
        QTest::newRow("cell 1 of BIC 3 at 3300") << "3" << kCalibrate << n << "1"
                                                 << "3300" << request("09A02E03", "010CE400");
        // All boxes hold acceptable values here, so the "*" in place of a BIC number is the sole
        // reason for the refusal.
        for (const QString &button : {kRead, kSave, kCalibrate})
            QTest::addRow("no board yet, %s", qPrintable(button)) << "*" << button << "2500"
                                                                  << "1"
                                                                  << "3300" << QByteArray();
        QTest::newRow("save empty") << "2" << kSave << n << n << n << QByteArray();
        QTest::newRow("save 0") << "2" << kSave << "0" << n << n << QByteArray();
        QTest::newRow("save 65536") << "2" << kSave << "65536" << n << n << QByteArray();
        // Fractions are refused, not rounded or cut to 2500.
        QTest::newRow("save 2500.5") << "2" << kSave << "2500.5" << n << n << QByteArray();
        QTest::newRow("cell 17") << "1" << kCalibrate << n << "17"
                                 << "3300" << QByteArray();
        QTest::newRow("cell 0") << "1" << kCalibrate << n << "0"
                                << "3300" << QByteArray();
        QTest::newRow("cell voltage 65536") << "1" << kCalibrate << n << "3"
                                            << "65536" << QByteArray();
        QTest::newRow("cell voltage empty") << "1" << kCalibrate << n << "3" << n << QByteArray();
    }
    void requests() {
        QFETCH(QString, current);
        QFETCH(QString, button);
        QFETCH(QString, ref);
        QFETCH(QString, cell);
        QFETCH(QString, mv);
        QFETCH(QByteArray, sent);
        Fixture f;
        f.setMainCurrent(current);
        f.open();
        // Typed after opening, because a new window starts with empty boxes.
        f.type(kRefEdit, ref);
        f.type(kCellEdit, cell);
        f.type(kVoltageEdit, mv);
        f.click(button);
        QCOMPARE(f.h.serial->take(), sent);
        // An empty expected request doubles as the mark of a refusal: the flag must be set exactly
        // when nothing was sent.
        QCOMPARE(f.h.state().errorFlag, sent.isEmpty());
        // "Wait" appears only once a request has been accepted; a refused press leaves the initial
        // "*" in place.
        QCOMPARE(f.result(), sent.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    // Each box is red exactly while its button refuses the text: a refused
    // press raises the error and sends nothing, an accepted one sends.
    void redFrameMatchesTheButton_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("REF") << kRefEdit << kSave << QStringLiteral("1 – 65535");
        QTest::newRow("cell number") << kCellEdit << kCalibrate << QStringLiteral("1 – 16");
        QTest::newRow("cell voltage") << kVoltageEdit << kCalibrate << QStringLiteral("1 – 65535");
    }
    void redFrameMatchesTheButton() {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        QFETCH(QString, placeholder);
        Fixture f;
        f.setMainCurrent(QStringLiteral("1"));
        f.open();
        // Acceptable values in both method-2 boxes make the box under test the only possible cause
        // of a refusal. The loop then overwrites the one being tested, and Save needs the REF box
        // alone.
        f.type(kCellEdit, QStringLiteral("3"));
        f.type(kVoltageEdit, QStringLiteral("3300"));
        auto *box = f.in<QLineEdit>(edit);
        QCOMPARE(box->placeholderText(), placeholder);
        // The list covers the limits of both ranges: 16 and 17 for the cell number, 65535 and
        // 65536 for the other two, plus a number too long for any integer type. For "+5" and " 5"
        // no verdict is fixed, only that frame and button agree.
        for (const char *text : {"", "0", "1", "16", "17", "2500", "65535", "65536", "2500.5", "+5", " 5",
                                 "-1", "abc", "99999999999999999999"}) {
            f.type(edit, QString::fromUtf8(text));
            const bool red = ui::showsRefusal(box);
            // The flag is cleared before each press, otherwise a refusal of one text would still
            // be counted against the next.
            f.h.state().errorFlag = false;
            f.click(button);
            const bool refused = f.h.state().errorFlag;
            // The take() also empties the link's output for the next round, so it has to run
            // whatever the verdict is.
            QVERIFY2(refused == f.h.serial->take().isEmpty(), text);
            QVERIFY2(*text || refused, "an empty box is refused");
            // An empty box is the exception to the red frame: its button refuses it, yet it is not
            // shown in red.
            QVERIFY2(red == (*text && refused), text);
        }
    }

    // The refusal names the box and what it accepts in the main window's
    // language; with both method-2 boxes refused the cell number is named.
    void refusalNamesFieldAndRange_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("mv");
        QTest::addColumn<QString>("reason");
        const QString n;
        QTest::newRow("REF, en") << false << kSave << "65536" << n << n
                                 << QStringLiteral("REF: enter a whole number from 1 to 65535");
        QTest::newRow("REF empty, zh")
            << true << kSave << n << n << n << QStringLiteral("REF：请输入 1 到 65535 之间的整数");
        QTest::newRow("cell, en") << false << kCalibrate << n << "17"
                                  << "3300"
                                  << QStringLiteral("Cell number: enter a whole number from 1 to 16");
        // Both boxes hold 0 and both are wrong; the single expected message shows that the cell
        // number is examined before the voltage.
        QTest::newRow("cell first, zh") << true << kCalibrate << n << "0"
                                        << "0" << QStringLiteral("单体号：请输入 1 到 16 之间的整数");
        QTest::newRow("voltage, en") << false << kCalibrate << n << "16"
                                     << "3300.5"
                                     << QStringLiteral("Cell voltage: enter a whole number from 1 to 65535");
        QTest::newRow("voltage, zh") << true << kCalibrate << n << "16" << n
                                     << QStringLiteral("电压值：请输入 1 到 65535 之间的整数");
    }
    void refusalNamesFieldAndRange() {
        QFETCH(bool, chinese);
        QFETCH(QString, button);
        QFETCH(QString, ref);
        QFETCH(QString, cell);
        QFETCH(QString, mv);
        QFETCH(QString, reason);
        Fixture f;
        f.h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        f.setMainCurrent(QStringLiteral("1"));
        f.open();
        f.type(kRefEdit, ref);
        f.type(kCellEdit, cell);
        f.type(kVoltageEdit, mv);
        // Attached after the window is open and filled, so it records reports caused by the button
        // press and nothing earlier.
        QSignalSpy reported(&f.h.link(), &comm::Link::failureReported);
        f.click(button);
        // Exactly one report per press, even if two boxes are wrong.
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.front().front().toString(), reason);
        QVERIFY(f.h.state().errorFlag);
        QVERIFY(f.h.serial->take().isEmpty());
        QCOMPARE(f.result(), QStringLiteral("*"));
    }

    // Without a board to address nothing is named: no box is at fault.
    void noBoardNamesNoBox() {
        Fixture f;
        f.open();
        QSignalSpy reported(&f.h.link(), &comm::Link::failureReported);
        // The REF box is empty as well and would be named if it were examined first, so the
        // missing report shows that the check for a board takes precedence.
        f.click(kSave);
        QVERIFY(f.h.state().errorFlag);
        QCOMPARE(reported.size(), 0);
    }

    void linkStopped() {
        Fixture f(false);
        f.setMainCurrent(QStringLiteral("1"));
        f.open();
        f.click(kRead);
        // The input is acceptable, so the label moves to "Wait" although the stopped link sends
        // nothing and raises the error. This differs from refused input, which keeps "*".
        QCOMPARE(f.result(), QStringLiteral("Wait"));
        QVERIFY(f.h.state().errorFlag);
        QVERIFY(f.h.serial->take().isEmpty());
    }

    // The target is the board of the last accepted cell frame 1.
    void targetFollowsTheCellView() {
        Fixture f;
        f.installBics(3);
        // The BIC count has to arrive first, since the checkbox is disabled while it is unknown.
        f.inMain<QCheckBox>(QStringLiteral("读取单体信息选择框"))->click();
        f.open();
        f.click(kRead);
        // Reading is switched on but no cell frame has come in yet, so there is still no board to
        // address.
        QVERIFY(f.h.serial->take().isEmpty());
        QVERIFY(f.h.state().errorFlag);
        f.h.state().errorFlag = false;
        // The trailing 01 of the identifier is the board, and the next request goes to 01. No
        // syncTick() runs in between, so the target does not depend on the window's mirrored
        // label.
        f.h.serial->inject(reply("09A11101", "10080000"));
        f.click(kRead);
        QCOMPARE(f.h.serial->take(), request("09A02C01", "FFFFFFFF"));
        QVERIFY(!f.h.state().errorFlag);
    }

    // Copy, + and - only change the edit box.
    void copyAndStep() {
        Fixture f;
        f.setMainCurrent(QStringLiteral("1"));
        f.open();
        auto *edit = f.in<QLineEdit>(kRefEdit);
        // With "*" as the result there is no number to copy, and 2495 is put in instead.
        f.click(kCopy);
        QCOMPARE(edit->text(), QStringLiteral("2495"));
        f.h.serial->inject(reply("09A12D01", "09C4FFFF"));
        QCOMPARE(f.result(), QStringLiteral("2500"));
        f.click(kCopy);
        QCOMPARE(edit->text(), QStringLiteral("2500"));
        edit->clear();
        // An empty box steps from the same 2495, hence 2496.
        f.click(kUp);
        QCOMPARE(edit->text(), QStringLiteral("2496"));
        // 2400 is the lowest value still stepped as it stands, to 2399. The next press finds 2399,
        // starts again from 2495 and gives 2494.
        edit->setText(QStringLiteral("2400"));
        f.click(kDown);
        QCOMPARE(edit->text(), QStringLiteral("2399"));
        f.click(kDown);
        QCOMPARE(edit->text(), QStringLiteral("2494"));
        QVERIFY(f.h.serial->take().isEmpty());
        QVERIFY(!f.h.state().errorFlag);
        // The label still shows the value from the reply: neither editing nor stepping touches it.
        QCOMPARE(f.result(), QStringLiteral("2500"));
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("result");
        QTest::newRow("REF 2495") << reply("09A12D01", "09BFFFFF") << "2495";
        // The answer comes from board 07 while the request went to board 1, and its value is still
        // shown: REF replies are not matched to the target.
        QTest::newRow("REF of another board") << reply("09A12D07", "09C4AAFF") << "2500";
        // Zero is displayed like any other reading, although the Save button would refuse it as
        // input.
        QTest::newRow("REF without status check") << reply("09A12D01", "00000000") << "0";
        QTest::newRow("save done") << reply("09A12F01", "AAFFFFFF") << "Done";
        // The last two identifier characters need not even be hex digits for a save reply to
        // count.
        QTest::newRow("done, any last digits") << reply("09A12FZZ", "AA000000") << "Done";
        QTest::newRow("save refused") << reply("09A12F01", "55FFFFFF") << "Wait";
        // Only a leading AA means done; one in the second byte leaves the label waiting.
        QTest::newRow("AA after a sub-code") << reply("09A12F01", "00AAFFFF") << "Wait";
        // Identifiers are compared with regard to case, so this line is ignored.
        QTest::newRow("lower-case identifier") << reply("09a12d01", "09BFFFFF") << "Wait";
    }
    void replies() {
        QFETCH(QByteArray, line);
        QFETCH(QString, result);
        Fixture f;
        f.setMainCurrent(QStringLiteral("1"));
        f.open();
        f.type(kRefEdit, QStringLiteral("2500"));
        // Saving first puts the label at "Wait", which makes an ignored reply distinguishable: the
        // text simply stays.
        f.click(kSave);
        QCOMPARE(f.result(), QStringLiteral("Wait"));
        f.h.serial->inject(line);
        QCOMPARE(f.result(), result);
        QVERIFY(!f.h.state().errorFlag);
    }

    // Replies for a closed window are dropped; each opening starts at "*".
    void repliesWhileClosed() {
        Fixture f;
        // Two replies arrive before any window exists; neither may be kept and shown at the first
        // opening.
        f.h.serial->inject(reply("09A12D01", "09BFFFFF"));
        f.h.serial->inject(reply("09A12F01", "AAFFFFFF"));
        BicCalibrationWindow *first = f.open();
        QCOMPARE(f.result(), QStringLiteral("*"));
        f.h.serial->inject(reply("09A12D01", "09BFFFFF"));
        QCOMPARE(f.result(), QStringLiteral("2495"));

        // Closing only schedules the deletion, so first and its children can still be read until
        // the posted events are delivered below.
        first->close();
        QVERIFY(!f.window());
        // Closed, its deletion still pending: the reply does not reach it.
        auto *stale = ui::child<QLabel>(first, kResult);
        // The label would change to "Done" if the closed window were still receiving replies.
        f.h.serial->inject(reply("09A12F01", "AAFFFFFF"));
        QCOMPARE(stale->text(), QStringLiteral("2495"));
        QVERIFY(!ui::child<QTimer>(first, kSyncTimer)->isActive());
        // Destroys the window now; first and stale must not be used past this line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(f.h.window->findChildren<BicCalibrationWindow *>().isEmpty());
        // This time no window object exists at all, and the next opening must again start fresh.
        f.h.serial->inject(reply("09A12D01", "09C4FFFF"));

        f.open();
        QCOMPARE(f.result(), QStringLiteral("*"));
    }

    void syncTimerMirrorsTheMainWindow() {
        Fixture f;
        BicCalibrationWindow *w = f.open();
        f.setMainCurrent(QStringLiteral("3"));
        f.inMain<QLabel>(kPlanned)->setText(QStringLiteral("2"));
        // The main window's labels have changed, but the window copies them on a tick and none has
        // run yet.
        QCOMPARE(f.text(kCurrent), QStringLiteral("*"));
        w->syncTick();
        QCOMPARE(f.text(kCurrent), QStringLiteral("3"));
        QCOMPARE(f.text(kPlanned), QStringLiteral("2"));
        // The mirror also works backwards from a number to "*"; an old number must not stay
        // behind.
        f.setMainCurrent(QStringLiteral("*"));
        w->syncTick();
        QCOMPARE(f.text(kCurrent), QStringLiteral("*"));
        // The main window keeps its own labels.
        QCOMPARE(f.inMain<QLabel>(kPlanned)->text(), QStringLiteral("2"));
    }

    void previousAndNext() {
        Fixture f;
        f.installBics(3);
        BicCalibrationWindow *w = f.open();
        // Stepping starts at 1 with three BICs reported. The repeated 3 and the repeated 1 show
        // that both ends hold and do not wrap round.
        const struct {
            const char16_t *button;
            int planned;
        } steps[] = {{u"下一个BIC按钮", 2}, {u"下一个BIC按钮", 3}, {u"下一个BIC按钮", 3},
                     {u"上一个BIC按钮", 2}, {u"上一个BIC按钮", 1}, {u"上一个BIC按钮", 1}};
        for (const auto &s : steps) {
            f.click(QString::fromUtf16(s.button));
            QCOMPARE(f.h.link().plannedBic(), s.planned);
            QCOMPARE(f.inMain<QLabel>(kPlanned)->text(), QString::number(s.planned));
            // The link and the main window's label change at once, whereas the calibration
            // window's own label follows on the next tick.
            w->syncTick();
            QCOMPARE(f.text(kPlanned), QString::number(s.planned));
        }
        // Stepping only changes the planned number; no request goes out for it.
        QVERIFY(f.h.serial->take().isEmpty());
    }

    // With the BIC count unknown the box is disabled: only the tab changes.
    void switchToCellViewBeforeBicCount() {
        Fixture f;
        auto *tabs = f.h.get<QTabWidget>(QStringLiteral("总选择夹"));
        // Moved off the first tab beforehand, so that the switch to index 0 is a visible change.
        tabs->setCurrentIndex(2);
        f.open();
        f.click(QStringLiteral("切换至BIC单体查看按钮"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!f.inMain<QCheckBox>(QStringLiteral("读取单体信息选择框"))->isChecked());
        QCOMPARE(f.inMain<QLabel>(kPlanned)->text(), QStringLiteral("*"));
        QVERIFY(!f.inMain<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!f.inMain<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
    }

    // Ticks the box without its click handler, which would clear the masks.
    void switchToCellView() {
        Fixture f;
        f.installBics(3);
        auto *box = f.inMain<QCheckBox>(QStringLiteral("读取单体信息选择框"));
        box->click();
        // Has to follow the click above, because ticking by hand clears the masks; this frame then
        // sets the voltage mask to 1.
        f.h.serial->inject(reply("09A11101", "10080000", "E7AB8001"));
        auto *cells = f.h.window->findChild<live::Cells *>();
        QVERIFY(cells);
        QCOMPARE(int(cells->voltageMask()), 1);
        box->click(); // unticked: the masks survive
        QVERIFY(!box->isChecked());
        // A planned number other than the starting 1 reveals whether the switch resets it.
        f.h.link().setPlannedBic(2);
        auto *tabs = f.h.get<QTabWidget>(QStringLiteral("总选择夹"));
        tabs->setCurrentIndex(3);
        f.open();
        f.click(QStringLiteral("切换至BIC单体查看按钮"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(box->isChecked());
        QCOMPARE(f.inMain<QLabel>(kPlanned)->text(), QStringLiteral("2"));
        QVERIFY(f.inMain<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(f.inMain<QPushButton>(QStringLiteral("下一个BIC按钮"))->isEnabled());
        // A mask still at 1 proves that the box was ticked without the click handler, which would
        // have left 0.
        QCOMPARE(int(cells->voltageMask()), 1);
        QCOMPARE(f.h.link().plannedBic(), 2);
    }

    // One instance, centred on the main window; a second click places it again.
    void singleInstanceCentred() {
        Fixture f;
        // Set before opening, since the window's position is computed from the main window's
        // frame.
        f.h.window->setGeometry(100, 80, 1280, 760);
        BicCalibrationWindow *w = f.open();
        const QPoint centred = ui::centredOn(f.h.window->frameGeometry(), w->frameGeometry().size());
        QCOMPARE(w->pos(), centred);
        // Gives the window some content, so the last check can tell a window shown again from a
        // new one, which would be back at "*".
        f.h.serial->inject(reply("09A12D01", "09BFFFFF"));
        // Moved away so that the placement by the second click can be seen.
        w->move(5, 5);
        QCOMPARE(f.open(), w);
        QCOMPARE(f.h.window->findChildren<BicCalibrationWindow *>().size(), 1);
        QCOMPARE(w->pos(), centred);
        QCOMPARE(f.result(), QStringLiteral("2495"));
    }

    void closesWithTheMainWindow() {
        Fixture f;
        // The QPointer turns null when the window is destroyed, which a plain pointer could not
        // show.
        QPointer<BicCalibrationWindow> w = f.open();
        w->syncTick();
        f.h.window->close();
        QVERIFY(!f.window());
        // The object still exists here, hidden and waiting for its deletion, so calling it through
        // w is valid.
        QVERIFY(!w->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        // A late reply with the window gone; the test passes if handling it does not crash.
        f.h.serial->inject(reply("09A12D01", "09BFFFFF"));
    }
};

// Supplies main() with the application object that widgets need. The moc include below it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestBicCalibration)
#include "test_bic_calibration.moc"
