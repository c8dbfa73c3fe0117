// The status refresh and warning blink driven tick by tick: activity flashes,
// the error indication and its window, the lamp blink and the retry start.
#include "live/status_refresh.h"
#include "session/reconnect.h"
#include "support/harness.h"
#include "ui/lamp.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

using test::Harness;

namespace {

// Drives the status refresh by direct calls and checks what the widgets show, so time is counted
// in ticks and not in seconds. A test builds its own Fixture, raises the error flag, injects
// serial lines or sets alarm flags, then calls tick() or blinkTick() and reads colours and texts
// back from the main window. The error count, the age of the error window and the blink phase
// carry over from one call to the next, so the number and order of ticks are part of what is
// checked. The retry tests work through the button instead and look at the line sent.
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kGrey(192, 192, 192);
const QColor kCyan(0, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kOrange(255, 128, 0);

// A main window whose beeps are counted.
struct Fixture {
    // The hook keeps a pointer to this Fixture, so the object must stay where it was built; a
    // moved one would have its beeps counted in the old place.
    Fixture() {
        status().setBeep([this] { ++beeps; });
    }
    live::StatusRefresh &status() { return h.window->statusRefresh(); }
    // Calls the refresh directly, so n ticks pass at once without waiting for a timer.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            status().tick();
    }
    QLabel *label(const QString &name) { return h.get<QLabel>(name); }
    ui::Lamp *lamp(const QString &name) { return h.get<ui::Lamp>(name); }
    QLabel *err() { return label(QStringLiteral("错误指示灯标签")); }
    // Colour and text must both match. A half-changed label, such as red without the text,
    // satisfies neither errShown() nor errIdle(), so one is not simply the negation of the other.
    bool errShown() { return ui::background(err()) == kRed && err()->text() == QStringLiteral("ERR"); }
    bool errIdle() { return ui::background(err()) == kGrey && err()->text().isEmpty(); }

    Harness h;
    int beeps = 0;
};

// Attempt waits that end when the test says.
struct AttemptsByHand : comm::AttemptTimer {
    // The delay is ignored: the callback is only stored, and nothing runs until expire().
    void start(int, std::function<void()> d) override { due = std::move(d); }
    void stop() override { due = nullptr; }
    void expire() {
        // A failed check returns from expire() alone; the calling test goes on, but is already
        // marked as failed.
        QVERIFY(due);
        // The callback is moved out and the member emptied before the call, because a failed
        // attempt may call start() again from inside it. Clearing the member afterwards would wipe
        // that new wait, and assigning to it during the call would destroy the function being run.
        const auto d = std::exchange(due, nullptr);
        d();
    }
    std::function<void()> due;
};

// Counts palette changes, i.e. colour writes that reached the widget.
struct PaletteWrites : QObject {
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::PaletteChange)
            ++count;
        // False lets the event travel on, so the widget still handles the change that was counted.
        return false;
    }
    int count = 0;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data is not a test: it supplies the rows for the slot of the same name without the ending,
// which then runs once per row on a new Fixture.
class TestStatusRefresh : public QObject {
    Q_OBJECT
private slots:
    // One error: ERR for five ticks with one beep; the window closes 30
    // ticks after the last of them.
    void singleError() {
        Fixture f;
        // Raised once here and not again: that the indication lasts five ticks is the work of the
        // refresh.
        f.h.state().errorFlag = true;
        f.tick();
        QVERIFY(f.errShown());
        QCOMPARE(f.beeps, 1);
        QWidget *window = f.status().errorWindow();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("出现了错误"));
        for (int t = 2; t <= 5; ++t) {
            // Checked before the tick, so the flag is known to survive ticks 1 to 4; the check
            // after the loop shows that tick 5 took it down.
            QVERIFY2(f.h.state().errorFlag, qPrintable(QStringLiteral("tick %1").arg(t)));
            f.tick();
            QVERIFY(f.errShown());
        }
        QVERIFY(!f.h.state().errorFlag);
        f.tick(); // 6
        QVERIFY(f.errIdle());
        QCOMPARE(f.status().errorTicks(), 0);
        // Six ticks are done, so 28 more lead to tick 34. The age is 30 there and the window is
        // still open; tick 35, thirty after the last ERR tick, closes it.
        f.tick(34 - 6);
        QVERIFY(f.status().errorWindow());
        QCOMPARE(f.status().errorWindowAge(), 30);
        f.tick(); // 35
        QVERIFY(!f.status().errorWindow());
        // The old pointer is still read after the closing, so the tick may hide the window but
        // must not delete it on the spot.
        QVERIFY(!window->isVisible());
        QCOMPARE(f.beeps, 1);
    }

    // Errors before every tick for 2 s: one beep, ERR throughout, and the
    // window lives 30 ticks past the last one.
    void sustainedErrors() {
        Fixture f;
        for (int t = 0; t < 20; ++t) {
            // The refresh takes the flag down by itself, so it is raised anew before each tick to
            // stand for errors that keep coming.
            f.h.state().errorFlag = true;
            f.tick();
            QVERIFY(f.errShown());
            QVERIFY(f.status().errorTicks() > 0);
        }
        // The beep belongs to the start of an indication. As ERR never lapsed in the twenty ticks,
        // the errors after the first one add no sound.
        QCOMPARE(f.beeps, 1);
        QWidget *window = f.status().errorWindow();
        f.tick();
        QVERIFY(f.errIdle());
        // Tick 20 was the last with an error. One idle tick and these 28 lead to tick 49, where
        // the same window is still open; the next, tick 50, is thirty past the error and closes
        // it.
        f.tick(28);
        QCOMPARE(f.status().errorWindow(), window);
        f.tick();
        QVERIFY(!f.status().errorWindow());

        // A new error after the indication ended beeps again.
        f.h.state().errorFlag = true;
        f.tick();
        // ERR had gone idle in between, so this error starts a new indication, with its own beep.
        QCOMPARE(f.beeps, 2);
    }

    void closeButtonWhileErrorsContinue() {
        Fixture f;
        f.h.state().errorFlag = true;
        f.tick();
        QWidget *first = f.status().errorWindow();
        QVERIFY(first);
        ui::child<QPushButton>(first, QStringLiteral("关闭错误提示窗口的按钮"))->click();
        // The window is asked after its own button closed it, so the click must not delete it at
        // once.
        QVERIFY(!first->isVisible());
        QVERIFY(!f.status().errorWindow());
        f.tick(); // the flag is still set: a new window
        QWidget *second = f.status().errorWindow();
        QVERIFY(second);
        QVERIFY(second != first);
        // The second window opens within the same indication, so it makes no second beep: windows
        // and beeps are counted apart.
        QCOMPARE(f.beeps, 1);
    }

    void mainWindowClosesErrorWindow() {
        Fixture f;
        f.h.state().errorFlag = true;
        f.tick();
        QVERIFY(f.status().errorWindow());
        // close() hides the main window but the Harness still owns it, so the status refresh can
        // be asked afterwards.
        f.h.window->close();
        QVERIFY(!f.status().errorWindow());
    }

    void errorWindowForm_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("chinese")
            << true << QStringLiteral("出现了错误") << QStringLiteral("关闭提示")
            << QStringLiteral("1、请检查输入的参数、数值、密码等是否符合要求；\r\n2、通信连接出现了问题"
                              "，比如串口、网络等；\r\n3、几秒后本提示窗自动关闭");
        QTest::newRow("english")
            << false << "An error has occurred"
            << "Close prompt"
            << "1. Please check whether the input parameters, values and passwords meet the "
               "requirements;\r\n2, communication connection problems, such as serial port, "
               "network, etc.;\r\n3. This prompt window will close automatically after a few "
               "seconds";
    }
    void errorWindowForm() {
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, message);
        Fixture f;
        // A position away from the origin, so that a window centred on the screen or left at a
        // default place would not pass for one centred on the main window.
        f.h.window->move(100, 50);
        // The language has to be chosen before the tick, because that tick builds the window and
        // fixes its texts.
        f.h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        f.h.state().errorFlag = true;
        f.tick();
        QWidget *w = f.status().errorWindow();
        QVERIFY(w);
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowTitle(), title);
        // The fixed form, with the reason label below it adding its height.
        auto *reason = ui::child<QLabel>(w, QStringLiteral("errorReasonLabel"));
        // The height is computed from the label because the room for the reason depends on the
        // font; the width stays at 380.
        QCOMPARE(w->size(), QSize(380, 200 + reason->height()));
        // Room for at least two lines of text is kept even though this error has no reason to
        // show.
        QVERIFY(reason->height() >= 2 * reason->fontMetrics().height());
        // The close button starts at 136 and is 32 high, so the reason must begin at 168 or lower
        // to stay clear of it.
        QVERIFY(reason->geometry().top() >= 136 + 32);
        QVERIFY(w->rect().contains(reason->geometry()));
        QCOMPARE(w->pos(), ui::centredOn(f.h.window->frameGeometry(), w->size()));
        auto *close = ui::child<QPushButton>(w, QStringLiteral("关闭错误提示窗口的按钮"));
        QCOMPARE(close->text(), button);
        QCOMPARE(close->geometry(), QRect(136, 136, 112, 32));
        auto *text = ui::child<QLabel>(w, QStringLiteral("错误提示内容标签"));
        QCOMPARE(text->text(), message);
        QCOMPARE(text->geometry(), QRect(8, 8, 360, 120));

        // Texts are chosen once, at creation.
        f.h.get<QRadioButton>(chinese ? QStringLiteral("英文单选框") : QStringLiteral("简体中文单选框"))
            ->click();
        f.h.state().errorFlag = true;
        f.tick();
        // A further error reuses the open window, which is why the language switched above does
        // not reach its title.
        QCOMPARE(f.status().errorWindow(), w);
        QCOMPARE(w->windowTitle(), title);
    }

    // The window names the failure as the status bar does; an error without
    // words leaves an earlier reason behind.
    void errorWindowReason_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("reason");
        QTest::newRow("chinese") << true << QStringLiteral("停止充电电压：请输入 1 到 65535 的整数");
        QTest::newRow("english") << false
                                 << QStringLiteral(
                                        "Stop charge voltage: enter a whole number from 1 to 65535");
    }
    void errorWindowReason() {
        QFETCH(bool, chinese);
        QFETCH(QString, reason);
        Fixture f;
        f.h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        // Both languages are handed over and the chosen one is shown. The test does not set the
        // error flag here, so the report itself has to raise it for the next tick to open the
        // window.
        f.h.link().reportFailure(QStringLiteral("停止充电电压：请输入 1 到 65535 的整数"),
                                 QStringLiteral("Stop charge voltage: enter a whole number from 1 to 65535"));
        f.tick();
        QWidget *w = f.status().errorWindow();
        QVERIFY(w);
        auto *label = ui::child<QLabel>(w, QStringLiteral("errorReasonLabel"));
        QCOMPARE(label->text(), reason);
        // Only the end of the message is compared, which leaves the status bar free to put
        // something before the reason.
        QVERIFY(f.h.get<QStatusBar>(QStringLiteral("mainStatusBar"))->currentMessage().endsWith(reason));

        // A later failure while the window is open replaces it.
        f.h.link().reportFailure(QStringLiteral("第二"), QStringLiteral("second"));
        f.tick();
        // The label found earlier is read again, so the new reason must be written into the
        // existing window and not into a replacement.
        QCOMPARE(label->text(), chinese ? QStringLiteral("第二") : QStringLiteral("second"));

        // A fresh window for an error without words has an empty reason.
        w->close();
        // Closing is not enough, since the flag may still be up and the next tick would then open
        // another window. Forty ticks outlast the five of ERR and the thirty of a window, so the
        // next error starts from nothing.
        f.tick(40);
        f.h.state().errorFlag = true;
        f.tick();
        QVERIFY(f.status().errorWindow());
        QVERIFY(ui::child<QLabel>(f.status().errorWindow(), QStringLiteral("errorReasonLabel"))
                    ->text()
                    .isEmpty());
    }

    // The loss opens the window; the automatic attempts that fail after it
    // light ERR but never open it again.
    void reconnectAttemptsStayQuiet() {
        Fixture f;
        AttemptsByHand timer;
        // With the timer replaced, no attempt starts until the test calls expire().
        f.h.window->reconnect().setTimer(&timer);
        f.h.get<QCheckBox>(QStringLiteral("autoReconnectCheck"))->setChecked(true);
        f.h.startSerial();
        f.tick();
        f.h.serial->drop();
        f.tick();
        QWidget *lossWindow = f.status().errorWindow();
        QVERIFY(lossWindow);
        // Long enough for ERR to end, yet short of the thirty ticks after which the window would
        // close by itself. Were the flag still up, a tick after the closing below would open a new
        // window.
        f.tick(10);
        lossWindow->close();
        QVERIFY(!f.status().errorWindow());

        f.h.serial->failOpen = true;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // From the second round on this also shows that a failed attempt has arranged the next
            // wait.
            QVERIFY(f.h.window->reconnect().waiting());
            timer.expire();
            QVERIFY(f.h.state().errorFlag);
            f.tick();
            QVERIFY(f.errShown());
            QVERIFY2(!f.status().errorWindow(), qPrintable(QStringLiteral("attempt %1").arg(attempt)));
            // Lets ERR run out, so that the next round's check proves a fresh indication and not
            // the tail of this one.
            f.tick(10);
        }
        // Stopped by hand: errors open the window again.
        f.h.get<QCheckBox>(QStringLiteral("autoReconnectCheck"))->setChecked(false);
        f.tick();
        f.h.state().errorFlag = true;
        f.tick();
        QVERIFY(f.status().errorWindow());
    }

    void activityFlashes() {
        Fixture f;
        auto *tx = f.label(QStringLiteral("TX标签"));
        auto *rx = f.label(QStringLiteral("RX标签"));
        auto *count = f.label(QStringLiteral("发送计数标签"));
        f.h.startSerial();
        f.tick();
        // Read after the start and one tick, so whatever the start itself sent is not part of the
        // difference.
        const quint64 before = f.h.link().txCount();
        // Two lines in one tick count once.
        f.h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        f.h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        f.h.serial->inject("T,05F5E100,7,00000000,00000000,00000000,\n");
        f.tick();
        QCOMPARE(f.h.link().txCount(), before + 1);
        QCOMPARE(count->text(), QString::number(before + 1));
        // White is the flash. RX is white in the tick that handles the line and green again in the
        // next, while TX turns white one tick later than the count and is red again after that.
        QCOMPARE(ui::background(rx), kWhite);
        QCOMPARE(ui::background(tx), kRed);
        f.tick();
        QCOMPARE(ui::background(tx), kWhite);
        QCOMPARE(ui::background(rx), kGreen);
        f.tick();
        QCOMPARE(ui::background(tx), kRed);
        QCOMPARE(f.h.link().txCount(), before + 1);
    }

    void runningInfoLamp() {
        Fixture f;
        ui::Lamp *lamp = f.lamp(QStringLiteral("运行信息指示灯"));
        f.h.startSerial();
        for (const char *id : {"09A10001", "09A10002", "09A10003", "09A10004", "09A10005"})
            f.h.serial->inject(QByteArray("T,05F5E100,7,") + id + ",00000000,00000000,\n");
        QVERIFY(f.h.link().runningInfoComplete());
        f.tick();
        QCOMPARE(lamp->fill(), kCyan);
        // The tick that lights the lamp also takes the mark back, which is why the lamp is lit for
        // one tick and grey in the next.
        QVERIFY(!f.h.link().runningInfoComplete());
        f.tick();
        QCOMPARE(lamp->fill(), kGrey);
    }

    // The number labels of the cell group, when it has them.
    void cellGroupFlashes() {
        Fixture f;
        // The highest number of each series stands for the whole series; without both labels the
        // test is skipped and not failed.
        if (!ui::maybeChild<QLabel>(f.h.window.get(), QStringLiteral("电压编号标签16")) ||
            !ui::maybeChild<QLabel>(f.h.window.get(), QStringLiteral("温度编号标签8")))
            QSKIP("the cell group has no number labels");
        auto bg = [&f](const QString &prefix, int n) {
            return ui::background(f.label(prefix + QString::number(n)));
        };
        const QString cell = QStringLiteral("电压编号标签");
        const QString sensor = QStringLiteral("温度编号标签");
        // Groups are numbered from 0 and hold four labels. Group 1 is cells 5 to 8; the sensors
        // follow the four cell groups, so group 5 is sensors 5 to 8.
        f.status().markGroupUpdated(1);
        f.status().markGroupUpdated(5);
        f.status().markBalanceUpdated();
        f.tick();
        for (int n = 1; n <= 16; ++n)
            QCOMPARE(bg(cell, n), n >= 5 && n <= 8 ? kCyan : QColor(128, 224, 0));
        for (int n = 1; n <= 8; ++n)
            QCOMPARE(bg(sensor, n), n >= 5 ? kCyan : QColor(216, 216, 0));
        if (auto *balance = ui::maybeChild<ui::Lamp>(f.h.window.get(), QStringLiteral("均衡详情指示灯")))
            QCOMPARE(balance->fill(), kCyan);
        // The tick uses the marks up. Left set, they would keep the labels cyan in the next tick
        // as well.
        QVERIFY((f.status().groupUpdated() == std::array<bool, 6>{}));
        QVERIFY(!f.status().balanceUpdated());
        f.tick();
        QCOMPARE(bg(cell, 5), QColor(128, 224, 0));
        QCOMPARE(bg(sensor, 8), QColor(216, 216, 0));
        if (auto *balance = ui::maybeChild<ui::Lamp>(f.h.window.get(), QStringLiteral("均衡详情指示灯")))
            QCOMPARE(balance->fill(), kGrey);
    }

    // Idle ticks write no colour to the lamps and labels that hold theirs.
    void idleTicksWriteNothing() {
        Fixture f;
        f.h.state().errorFlag = true;
        // Covers the five ERR ticks and the return to grey, so those colour changes are over
        // before the filters begin to count.
        f.tick(8);
        PaletteWrites writes;
        const QStringList names{QStringLiteral("TX标签"), QStringLiteral("RX标签"),
                                QStringLiteral("错误指示灯标签")};
        for (const QString &n : names)
            f.label(n)->installEventFilter(&writes);
        f.tick(20);
        QCOMPARE(writes.count, 0);
        QCOMPARE(f.lamp(QStringLiteral("运行信息指示灯"))->fill(), kGrey);
    }

    void warningBlink() {
        Fixture f;
        auto *hint = f.label(QStringLiteral("设置提示信息标签"));
        auto *version = f.label(QStringLiteral("新版提示"));
        ui::Lamp *fault = f.lamp(QStringLiteral("温度故障指示灯"));
        ui::Lamp *warning = f.lamp(QStringLiteral("其他预警指示灯"));
        ui::Lamp *quiet = f.lamp(QStringLiteral("BIC通信故障指示灯"));
        const QColor versionBefore = ui::background(version);
        comm::Link::AlarmFlags faults{};
        comm::Link::AlarmFlags warnings{};
        // The index picks the lamp: 2 is the temperature one among the faults, 7 the last one
        // among the warnings. Faults blink red and warnings orange.
        faults[2] = warnings[7] = true;
        f.h.link().setAlarmFlags(faults, warnings);

        f.status().blinkTick();
        QCOMPARE(ui::background(hint), kRed);
        QCOMPARE(ui::background(version), versionBefore); // no new version: untouched
        QCOMPARE(fault->fill(), kRed);
        QCOMPARE(warning->fill(), kOrange);
        QCOMPARE(quiet->fill(), kWhite);

        // The answer arrives between two blinks, so the version label joins in the phase the
        // others are in: white on this call, cyan on the next.
        f.h.window->updateCheck().onAnswer("1");
        f.status().blinkTick();
        QCOMPARE(ui::background(hint), kYellow);
        QCOMPARE(ui::background(version), kWhite);
        QCOMPARE(fault->fill(), kWhite);
        QCOMPARE(warning->fill(), kWhite);

        f.status().blinkTick();
        QCOMPARE(ui::background(hint), kRed);
        QCOMPARE(ui::background(version), kCyan);
        QCOMPARE(fault->fill(), kRed);

        // A lamp left red by a flag just cleared turns white on the next tick.
        f.h.link().setAlarmFlags({}, warnings);
        f.status().blinkTick();
        QCOMPARE(fault->fill(), kWhite);
        // The call before this one falls in the white phase, where the lamp would be white with
        // the flag still set. This one is in the lit phase and so proves that the cleared flag
        // counts.
        f.status().blinkTick();
        QCOMPARE(fault->fill(), kWhite);
    }

    // Only the exact code sends the retry request.
    void retryStart_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("019") << "019" << true;
        // Equal to 019 as a number but refused, as 0019 is: the code is compared as text. The rows
        // with spaces show that it is not trimmed either.
        QTest::newRow("19") << "19" << false;
        QTest::newRow("0019") << "0019" << false;
        QTest::newRow("trailing space") << "019 " << false;
        QTest::newRow("leading space") << " 019" << false;
        QTest::newRow("123") << "123" << false;
        QTest::newRow("empty") << "" << false;
    }
    void retryStart() {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        Fixture f;
        // This is the board number, not the confirmation code, though both read 019 here. It
        // appears in the expected line as 00000013, which is 19 in hexadecimal.
        f.h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("019"));
        f.h.startSerial();
        // Throws away what the start wrote, so the next take() holds nothing but the effect of the
        // click.
        f.h.serial->take();
        auto *box = f.h.get<QLineEdit>(QStringLiteral("重新尝试启动确认码编辑框"));
        auto *answer = f.label(QStringLiteral("重新尝试启动回应显示标签"));
        QCOMPARE(answer->text(), QStringLiteral("*"));
        box->setText(code);
        f.h.click(QStringLiteral("重新尝试启动按钮"));
        if (accepted) {
            QCOMPARE(f.h.serial->take(), QByteArray("T,00000013,6,09A0001E,01FFFFFF,FFFFFFFF,\r\n"));
            QVERIFY(box->text().isEmpty());
            QCOMPARE(answer->text(), QStringLiteral("Wait"));
            QVERIFY(!f.h.state().errorFlag);
        } else {
            QVERIFY(f.h.serial->take().isEmpty());
            // A refused code stays in the box, so the user can correct it; an accepted one is
            // cleared.
            QCOMPARE(box->text(), code);
            QCOMPARE(answer->text(), QStringLiteral("*"));
            QVERIFY(f.h.state().errorFlag);
            f.tick();
            QVERIFY(f.errShown());
            QCOMPARE(f.beeps, 1);
        }
    }

    // Idle link: the code is taken, the send is refused, the label waits.
    void retryStartWhileIdle() {
        Fixture f;
        f.h.get<QLineEdit>(QStringLiteral("重新尝试启动确认码编辑框"))->setText(QStringLiteral("019"));
        f.h.click(QStringLiteral("重新尝试启动按钮"));
        // The error flag is what tells this case from a real send: the emptied box and the waiting
        // label look the same in both.
        QVERIFY(f.h.state().errorFlag);
        QCOMPARE(f.label(QStringLiteral("重新尝试启动回应显示标签"))->text(), QStringLiteral("Wait"));
        QVERIFY(f.h.get<QLineEdit>(QStringLiteral("重新尝试启动确认码编辑框"))->text().isEmpty());
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
QTEST_MAIN(TestStatusRefresh)
#include "test_status_refresh.moc"
