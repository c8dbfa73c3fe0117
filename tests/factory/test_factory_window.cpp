// The factory pre-calibration window: opening, the factory commands and their
// replies, the delay, the presets and the sequences that drive the main
// window's buttons, and what happens when windows go away during a pause.
#include "core/line.h"
#include "factory/factory_window.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using factory::FactoryWindow;
using test::Harness;

namespace {

// The content of the factory file, and the start of the identifiers of the four row commands:
// kPrefix + "02" gives "09A0FF02". Replies do not use it, they come under "09A130".
const QByteArray kPrefix("09A0FF");
// One hour in milliseconds. A pause this long can end within a test only because the object it
// watches is destroyed.
constexpr int kForever = 3'600'000;

// Builds the expected request for an identifier and one or two data words. It is bound to kBmc123,
// which is why Fixture types 123 into the main window's BMC number box.
const test::Requests request{test::kBmc123};

// Builds a reply from an identifier and its first data word, ready to be injected into the serial
// port.
const test::Replies reply{test::kBmc123, "00000000"};

// Counts requests by their line endings, so text without an ending does not count and nothing
// written gives 0.
int lineCount(const QByteArray &written) {
    return static_cast<int>(written.count("\r\n"));
}

// A closed window stays a child of the main window until its deferred deletion has run, so being
// found is not enough: isOpen() tells the live one from one about to go. Returns null when none is
// open.
FactoryWindow *openWindow(const QWidget *main) {
    for (FactoryWindow *w : main->findChildren<FactoryWindow *>(Qt::FindDirectChildrenOnly)) {
        if (w->isOpen())
            return w;
    }
    return nullptr;
}

// Gives the outer and the inner tab index as one string. "2/7" means that the outer tab widget is
// at index 2 and the calibration tabs inside it at index 7.
QString pageOf(const QWidget *main) {
    return QStringLiteral("%1/%2")
        .arg(ui::child<QTabWidget>(main, QStringLiteral("总选择夹"))->currentIndex())
        .arg(ui::child<QTabWidget>(main, QStringLiteral("参数标定选择夹"))->currentIndex());
}

// What a main-window control holds: an edit box's text, a combo box's index.
QString valueOf(const QWidget *main, const QString &name) {
    // The search is by type as well as by name, so an edit box's name gives null here and falls
    // through to the text below. The index is turned into text so that one table can hold the
    // expected values of both kinds.
    if (auto *combo = main->findChild<QComboBox *>(name))
        return QString::number(combo->currentIndex());
    return ui::child<QLineEdit>(main, name)->text();
}

// The BMC pre-calibration: calibration page index and its buttons, in order.
const QList<QPair<int, QStringList>> kBmcSteps = {
    {7,
     {"保存单信号充放电设置按钮", "保存自动开启放电按钮", "保存放电唤醒信号按钮", "保存是否打开蜂鸣器按钮",
      "保存是否安装PCC按钮", "保存是否安装漏电检测模块按钮", "保存是否安装烧结检测模块按钮"}},
    {6, {"保存电池类型按钮"}},
    {5,
     {"保存额定容量按钮", "保存额定总电压按钮", "保存最高充电总电压按钮", "保存最大充电电流按钮",
      "保存最小充电电流按钮", "保存最低放电总电压按钮", "保存最大放电电流按钮", "保存最小放电电流按钮"}},
    {4, {"电流检测标定按钮", "自动设置电流传感器零位按钮", "总电压检测标定按钮"}},
    {3, {"保存安装BIC数量按钮", "保存热敏电阻类型按钮"}},
    {2,
     {"保存极限高温保护按钮", "保存极限低温保护按钮", "保存充电高温保护按钮", "保存降电流充电高温值按钮",
      "保存降电流充电低温值按钮", "保存充电低温保护按钮", "保存放电高温保护按钮", "保存降电流放电高温值按钮",
      "保存降电流放电低温值按钮", "保存放电低温保护按钮", "保存温度恢复回差按钮", "保存允许均衡温差按钮"}},
    {1,
     {"保存最高极限电压按钮", "保存最低极限电压按钮", "保存充电终止电压按钮", "保存恢复充电电压按钮",
      "保存降电流充电电压按钮", "保存降电流放电电压按钮", "保存恢复放电电压按钮", "保存放电终止电压按钮",
      "保存均衡开启压差按钮", "保存开始均衡电压按钮"}},
};

// The CCM pre-calibration in order. All seven buttons are used with the page at "2/8", so no page
// index is kept with them as there is for the BMC steps.
const QStringList kCcmSteps = {"保存测量电流值来源按钮",
                               "保存报告给充电机最高的SOC按钮",
                               "保存充电插座温度保护值按钮",
                               "保存充电插座温度预警值按钮",
                               "保存充电插座温度传感器数量按钮",
                               "直流充电口电流检测标定按钮",
                               "直流充电口自动设置电流传感器零位按钮"};

// The one-key sequence in order. The position in this list is also the row number used for a
// refused row, and the requests go out under 00, 02, 04 and 06 in the same order.
const QStringList kOneKeySteps = {"标定BMC编号按钮", "标定累计工作时间按钮", "标定累计充电电量按钮",
                                  "标定累计放电电量按钮"};

// Flattens the pages into one list of 7 + 1 + 8 + 3 + 2 + 12 + 10 = 43 buttons. Step k is at index
// k - 1, and mid(0, 3) is what has run once step 3 is done.
QStringList bmcActions() {
    QStringList all;
    for (const auto &[page, actions] : kBmcSteps)
        all += actions;
    return all;
}

// Steps and pauses of the sequences, as "pause" and the buttons' names, and
// the page shown at every pause. atPause runs inside pause n (counted from 1).
struct Recorder {
    // Steps and pauses share one list, so that a comparison checks how they interleave and not
    // just that they occurred.
    QStringList events;
    // One entry for each pause during which the main window still existed.
    QStringList pages;
    // Its size is the number of pauses so far, which makes it the source of the n passed to
    // atPause.
    QList<int> delays;
    // `until` is the object the sequence gives its pause to watch. A test that waits for real
    // hands it on to ui::waitWithEvents, so that the wait ends when that object is destroyed.
    std::function<void(int n, const QObject *until)> atPause;
    // Becomes null when the main window is destroyed, so a later pause does not read tabs that are
    // gone.
    QPointer<QWidget> main;

    // Puts the recorder in place of the window's real waiting. The pause returns at once unless
    // atPause waits itself, so a click on a sequence button normally returns with the sequence
    // finished. The hooks belong to one window and have to be attached again to each reopened one.
    void attach(FactoryWindow *w, QWidget *mainWindow) {
        main = mainWindow;
        w->setPause([this](int ms, const QObject *until) {
            // Stored before atPause is called, so the size already counts this pause and the first
            // one is number 1.
            delays << ms;
            events << QStringLiteral("pause");
            if (main)
                pages << pageOf(main);
            // Comes last because a test may destroy windows in here; the page has been noted by
            // then.
            if (atPause)
                atPause(static_cast<int>(delays.size()), until);
        });
        w->setStepObserver([this](const QString &action) { events << action; });
    }
    // Forgets what was recorded but keeps atPause and the main window. Since pauses are counted by
    // `delays`, the next one is number 1 again.
    void clear() {
        events.clear();
        pages.clear();
        delays.clear();
    }
};

// A main window with the serial link started and the factory window open and recorded. Tests that
// need the moments before this, such as a link not yet started, build a bare Harness instead.
struct Fixture {
    Harness h{QByteArray(), kPrefix};
    Recorder rec;
    // The window is deleted after it closes. This pointer turns null then, and the tests use that
    // to see whether the deletion has happened.
    QPointer<FactoryWindow> w;

    Fixture() {
        // Without a started link an accepted command sends nothing and raises the error flag,
        // which would upset the tests that count requests.
        h.startSerial();
        // A poll going out during a pause is not what these tests count.
        h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
        open();
    }
    // Also used to reopen after a close. It points `w` at the new window and attaches the recorder
    // to it; if none opened, `w` and the result are null.
    FactoryWindow *open() {
        h.click(QStringLiteral("打开出厂标定功能按钮"));
        w = openWindow(h.window.get());
        if (w)
            rec.attach(w, h.window.get());
        return w;
    }
    // Needs a live window, as the button is looked up at each call. A disabled button ignores
    // click(), as in any Qt program.
    void click(const QString &name) const { ui::child<QPushButton>(w.data(), name)->click(); }
    QLabel *label(const QString &name) const { return ui::child<QLabel>(w.data(), name); }
    QLineEdit *edit(const QString &name) const { return ui::child<QLineEdit>(w.data(), name); }
    // Both presets, with their pauses forgotten.
    void preset() {
        // A pre-calibration is refused with a message box until its own preset has been run, so
        // tests of either sequence call this first.
        click(QStringLiteral("预置BMC参数组1按钮"));
        click(QStringLiteral("已预置CCM参数组1按钮1"));
        // The two presets have used 13 + 1 pauses by now. Clearing them makes the next click start
        // at pause 1, which the pause numbers in the test tables rely on.
        rec.clear();
        h.serial->take();
    }
};

// A BMC that acknowledges every request, answering sub-coded ones with their
// sub-code echoed, except two: one it refuses and one it never answers.
struct Peer {
    QByteArray refuse; // "id,d1" of the request refused
    QByteArray ignore; // and of the one left unanswered
    // Takes everything written since the last call and injects one reply for each request found.
    // Called in each pause, it answers a step before the next one runs. The requests are used up
    // by this, so a later count of written lines will not see them.
    void answer(test::Harness &h) const {
        const QByteArray written = h.serial->take();
        for (const QByteArray &line : written.split('\n')) {
            const QList<QByteArray> f = line.split(',');
            // Splitting at the line feed leaves an empty piece after the last request; it has one
            // field and is dropped here, before the higher fields are read. The third field must
            // be "6" for a line to be answered.
            if (f.size() < 6 || f[2] != "6")
                continue;
            // Identifier and first data word together, since sub-coded requests share an
            // identifier: "09A00132,03FFFFFF" picks out the one with sub-code 03.
            const QByteArray key = f[3] + "," + f[4];
            if (key == ignore)
                continue;
            static const QList<QByteArray> echoing = {"09A00162", "09A00132", "09A00192", "09A00182"};
            const QByteArray status = key == refuse ? "55" : "AA";
            // Both forms fill eight digits. For the request "09A00132,03FFFFFF" a refusal is
            // "0355FFFF" and an acknowledgement "03AAFFFF"; for an identifier that is not listed
            // they are "55FFFFFF" and "AAFFFFFF".
            const QByteArray d1 = echoing.contains(f[3]) ? f[4].left(2) + status + "FFFF" : status + "FFFFFF";
            // The reply's identifier comes from core::replyIdOf, so the peer keeps no mapping of
            // its own.
            h.serial->inject(reply(QByteArray::fromStdString(core::replyIdOf(f[3].toStdString())), d1));
        }
    }
};

// Read afresh at each call, since the same label carries the step during a run and the summary
// after it. It is empty in a window that has had no run yet.
QString stepText(const FactoryWindow *w) {
    return ui::child<QLabel>(w, QStringLiteral("factoryStepLabel"))->text();
}
QPushButton *cancelButton(const FactoryWindow *w) {
    return ui::child<QPushButton>(w, QStringLiteral("factoryCancelButton"));
}

} // namespace

// The tests click real buttons in offscreen-style harness windows and judge the result by the
// bytes written, the labels and the error flag. Sequences are observed through the pause and step
// hooks: most tests let each pause return at once, while those about windows going away or
// overlapping sequences run a real event loop inside a chosen pause. Pause numbers count on across
// nested sequences, and a BMC run has 50 of them against 7 for CCM.
class TestFactoryWindow : public QObject {
    Q_OBJECT

private slots:
    void opensOnlyWithAFactoryFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray("") << false;
        QTest::newRow("prefix") << kPrefix << true;
    }
    void opensOnlyWithAFactoryFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, opens);
        Harness h(QByteArray(), file);
        auto *button = h.get<QPushButton>(QStringLiteral("打开出厂标定功能按钮"));
        QCOMPARE(button->isHidden(), !opens);
        // click() works on a hidden button too, as long as it is enabled. Trying it in each row
        // shows that hiding the button is not all that keeps the window shut.
        button->click();
        FactoryWindow *w = openWindow(h.window.get());
        QCOMPARE(w != nullptr, opens);
        if (!w)
            return;
        QCOMPARE(w->objectName(), QStringLiteral("出厂参数标定"));
        QCOMPARE(w->windowTitle(), QStringLiteral("出厂参数标定"));
        QVERIFY(w->isWindow());
        // Tests further down depend on this: close() only schedules the deletion, and the window
        // is gone once the event loop has run.
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(w->size(), QSize(461, 501));
        // Both sizes include the window frame, so the expected position is that of the whole frame
        // and not of the client area.
        QCOMPARE(w->pos(), ui::centredOn(h.window->frameGeometry(), w->frameGeometry().size()));
        // These texts are also the input of the rows "as opened" below: 100, 000 and 000 joined
        // make the BMC number 100000000.
        for (const auto &[name, text] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"操作迟延时间编辑框", "500"},
                 {"编号1至3位编辑框", "100"},
                 {"编号4至6位编辑框", "000"},
                 {"编号7至9位编辑框", "000"},
                 {"标定累计工作时间编辑框", "0"},
                 {"标定累计充电电量整数编辑框", "0"},
                 {"标定累计充电电量浮点编辑框", "0.0"},
                 {"标定累计放电电量整数编辑框", "0"},
                 {"标定累计放电电量浮点编辑框", "0.0"}})
            QCOMPARE(ui::child<QLineEdit>(w, QString::fromUtf8(name))->text(), QString::fromUtf8(text));
        // "*" stands for a label that nothing has happened to yet. Reopened windows are checked
        // for it too, to show that they carry nothing over.
        for (const char *name : {"标定BMC编号回应显示标签", "标定累计工作时间回应显示标签",
                                 "标定累计充电电量回应显示标签", "标定累计放电电量回应显示标签",
                                 "已经预置BMC模块参数组提示标签", "已经预置CCM模块参数组提示标签"})
            QCOMPARE(ui::child<QLabel>(w, QString::fromUtf8(name))->text(), QStringLiteral("*"));

        // A second click places the same window again.
        w->move(0, 0);
        // The window was moved to the corner first, so the position check below can pass only if
        // this click centred it again.
        button->click();
        QCOMPARE(openWindow(h.window.get()), w);
        // This search does not look at isOpen(), so a second window left behind closed or hidden
        // would be found as well.
        QCOMPARE(h.window->findChildren<FactoryWindow *>().size(), 1);
        QCOMPARE(w->pos(), ui::centredOn(h.window->frameGeometry(), w->frameGeometry().size()));
    }

    // The captions of this window are fixed, while its placeholders, refusal reasons, step label
    // and cancel button follow the language. Switching to English, back and to English again would
    // show a caption that changes in either direction.
    void staysChineseWhenTheLanguageChanges() {
        Fixture f;
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        f.h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(f.w->windowTitle(), QStringLiteral("出厂参数标定"));
        QCOMPARE(f.label(QStringLiteral("已经预置BMC模块参数组提示标签1"))->text(),
                 QStringLiteral("操作间隔延时(mS)"));
        QCOMPARE(f.label(QStringLiteral("窗口2标签5"))->text(), QStringLiteral("标定 累计充电电量"));
        QCOMPARE(ui::child<QPushButton>(f.w.data(), QStringLiteral("标定BMC编号按钮"))->text(),
                 QStringLiteral("标定"));
        QCOMPARE(ui::child<QPushButton>(f.w.data(), QStringLiteral("预标定CCM模块按钮"))->text(),
                 QStringLiteral("预标定CCM模块"));
    }

    void rowCommands_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("edits"); // name=text pairs
        QTest::addColumn<QString>("response");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        const QString number = QStringLiteral("标定BMC编号按钮");
        const QString numberResponse = QStringLiteral("标定BMC编号回应显示标签");
        // The three boxes are joined as text and read as one decimal number: 100, 000, 000 gives
        // 100000000, which is 05F5E100 in hexadecimal.
        QTest::newRow("BMC number as opened")
            << number << QStringList() << numberResponse << request(kPrefix + "00", "05F5E100");
        // 123456789 is 075BCD15, so the first box holds the leading digits.
        QTest::newRow("BMC number 123456789")
            << number << QStringList{"编号1至3位编辑框=123", "编号4至6位编辑框=456", "编号7至9位编辑框=789"}
            << numberResponse << request(kPrefix + "00", "075BCD15");
        QTest::newRow("BMC number box of two")
            << number << QStringList{"编号1至3位编辑框=12"} << numberResponse << QByteArray();
        // Four zeros would add nothing to the value, yet the box is refused: each box must hold
        // exactly three characters.
        QTest::newRow("BMC number box of four")
            << number << QStringList{"编号7至9位编辑框=0000"} << numberResponse << QByteArray();
        const QString time = QStringLiteral("标定累计工作时间按钮");
        const QString timeResponse = QStringLiteral("标定累计工作时间回应显示标签");
        QTest::newRow("working time 0")
            << time << QStringList() << timeResponse << request(kPrefix + "02", "00000000");
        // 86400 is 00015180. The number goes out as typed, with no conversion of units.
        QTest::newRow("working time 86400") << time << QStringList{"标定累计工作时间编辑框=86400"}
                                            << timeResponse << request(kPrefix + "02", "00015180");
        QTest::newRow("working time empty")
            << time << QStringList{"标定累计工作时间编辑框="} << timeResponse << QByteArray();
        const QString charge = QStringLiteral("标定累计充电电量按钮");
        const QString chargeResponse = QStringLiteral("标定累计充电电量回应显示标签");
        QTest::newRow("charge as opened")
            << charge << QStringList() << chargeResponse << request(kPrefix + "04", "00000000", "00000000");
        // The integer and the floating-point box fill one data word each: 1200 is 000004B0, and
        // 0.5 as a 32-bit float is 3F000000.
        QTest::newRow("charge 1200 and 0.5")
            << charge << QStringList{"标定累计充电电量整数编辑框=1200", "标定累计充电电量浮点编辑框=0.5"}
            << chargeResponse << request(kPrefix + "04", "000004B0", "3F000000");
        // One empty box refuses the whole row, so the integer part is not sent by itself.
        QTest::newRow("charge float empty")
            << charge << QStringList{"标定累计充电电量浮点编辑框="} << chargeResponse << QByteArray();
        const QString discharge = QStringLiteral("标定累计放电电量按钮");
        const QString dischargeResponse = QStringLiteral("标定累计放电电量回应显示标签");
        // 7 is 00000007 and 2.5 as a 32-bit float is 40200000. The layout is that of the charge
        // row under another identifier.
        QTest::newRow("discharge 7 and 2.5")
            << discharge << QStringList{"标定累计放电电量整数编辑框=7", "标定累计放电电量浮点编辑框=2.5"}
            << dischargeResponse << request(kPrefix + "06", "00000007", "40200000");
        QTest::newRow("discharge integer empty")
            << discharge << QStringList{"标定累计放电电量整数编辑框="} << dischargeResponse << QByteArray();
    }
    void rowCommands() {
        QFETCH(QString, button);
        QFETCH(QStringList, edits);
        QFETCH(QString, response);
        QFETCH(QByteArray, sent);
        Fixture f;
        // Each entry is cut at its first equals sign. "name=" therefore has an empty second part
        // and clears the box.
        for (const QString &e : edits)
            f.edit(e.section(u'=', 0, 0))->setText(e.section(u'=', 1));
        f.click(button);
        QCOMPARE(f.h.serial->take(), sent);
        // No reply is injected here, so an accepted row stays at "Wait".
        QCOMPARE(f.label(response)->text(),
                 sent.isEmpty() ? QStringLiteral("Error") : QStringLiteral("Wait"));
        QCOMPARE(f.h.state().errorFlag, sent.isEmpty());
    }

    // Each row box is red exactly while its button refuses the text (so the
    // boxes that refuse only an empty text are never red); the other boxes
    // of the row keep their opening texts.
    void redFrameMatchesTheButton_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        const QString number = QStringLiteral("标定BMC编号按钮");
        QTest::newRow("number 1-3") << QStringLiteral("编号1至3位编辑框") << number;
        QTest::newRow("number 4-6") << QStringLiteral("编号4至6位编辑框") << number;
        QTest::newRow("number 7-9") << QStringLiteral("编号7至9位编辑框") << number;
        QTest::newRow("working time")
            << QStringLiteral("标定累计工作时间编辑框") << QStringLiteral("标定累计工作时间按钮");
        QTest::newRow("charge integer")
            << QStringLiteral("标定累计充电电量整数编辑框") << QStringLiteral("标定累计充电电量按钮");
        QTest::newRow("charge float")
            << QStringLiteral("标定累计充电电量浮点编辑框") << QStringLiteral("标定累计充电电量按钮");
        QTest::newRow("discharge integer")
            << QStringLiteral("标定累计放电电量整数编辑框") << QStringLiteral("标定累计放电电量按钮");
        QTest::newRow("discharge float")
            << QStringLiteral("标定累计放电电量浮点编辑框") << QStringLiteral("标定累计放电电量按钮");
    }
    void redFrameMatchesTheButton() {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        Fixture f;
        QVERIFY(!f.edit(edit)->placeholderText().isEmpty());
        // The list mixes lengths, digits, letters, a sign and three Chinese characters, which take
        // nine bytes in UTF-8. The test does not say which of these a box accepts; it checks that
        // the frame and the button agree on each of them.
        for (const char *text : {"", "1", "12", "123", "000", "abc", "中文字", "1234", "0.5", " ", "-7"}) {
            f.edit(edit)->setText(QString::fromUtf8(text));
            // Read before the button is clicked, so the frame has to come from the text alone and
            // not from a refusal.
            const bool red = ui::showsRefusal(f.edit(edit));
            // Cleared for each text, so that `refused` tells about this click and not about an
            // earlier one.
            f.h.state().errorFlag = false;
            f.click(button);
            const bool refused = f.h.state().errorFlag;
            // Refused and nothing sent must go together. take() also empties the port for the next
            // text.
            QVERIFY2(refused == f.h.serial->take().isEmpty(), text);
            QVERIFY2(*text || refused, "an empty box is refused");
            // For the empty text `*text` is the terminating zero, so no red is expected although
            // the button refuses it.
            QVERIFY2(red == (*text && refused), text);
        }
    }

    // The refusal names the first refused box of the row and what it
    // accepts, and the placeholders speak the main window's language.
    void refusalNamesFieldAndForm_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("edits"); // name=text pairs
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("placeholder"); // of the first edit
        const QString number = QStringLiteral("标定BMC编号按钮");
        QTest::newRow("number, en")
            << false << number << QStringList{"编号4至6位编辑框=12"}
            << QStringLiteral("BMC number, characters 4–6: enter exactly 3 characters in each box")
            << QStringLiteral("3 chars");
        // Both boxes are wrong and the third is filled in first, yet the reason names the first:
        // the order of the row decides, not that of typing. The placeholder, however, is read from
        // the first edit listed, here the third box, and all three number boxes are expected to
        // share it.
        QTest::newRow("first number box named, zh")
            << true << number << QStringList{"编号7至9位编辑框=1234", "编号1至3位编辑框="}
            << QStringLiteral("标定 BMC编号（1至3位）：每格请输入 3 个字符") << QStringLiteral("3位");
        QTest::newRow("working time, zh")
            << true << QStringLiteral("标定累计工作时间按钮") << QStringList{"标定累计工作时间编辑框="}
            << QStringLiteral("标定 累计工作时间：请输入整数，不能为空") << QStringLiteral("整数，不能为空");
        QTest::newRow("working time, en")
            << false << QStringLiteral("标定累计工作时间按钮") << QStringList{"标定累计工作时间编辑框="}
            << QStringLiteral("Accumulated working time: enter a whole number; the box must not be empty")
            << QStringLiteral("whole number, required");
        QTest::newRow("charge float, en")
            << false << QStringLiteral("标定累计充电电量按钮") << QStringList{"标定累计充电电量浮点编辑框="}
            << QStringLiteral(
                   "Accumulated charge energy (floating-point): enter a number; the box must not be empty")
            << QStringLiteral("number");
        // With both boxes of the row empty the integer box is the one reported, and one click
        // gives one reason, not two.
        QTest::newRow("discharge integer first, zh")
            << true << QStringLiteral("标定累计放电电量按钮")
            << QStringList{"标定累计放电电量整数编辑框=", "标定累计放电电量浮点编辑框="}
            << QStringLiteral("标定 累计放电电量（整数）：请输入整数，不能为空") << QStringLiteral("整数");
    }
    void refusalNamesFieldAndForm() {
        QFETCH(bool, chinese);
        QFETCH(QString, button);
        QFETCH(QStringList, edits);
        QFETCH(QString, reason);
        QFETCH(QString, placeholder);
        Fixture f;
        // Switched with the window open: the placeholders follow.
        f.h.get<QRadioButton>(chinese ? QStringLiteral("英文单选框") : QStringLiteral("简体中文单选框"))
            ->click();
        // The other language was clicked first, so this click is a real change whichever language
        // the window started in.
        f.h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        for (const QString &e : edits)
            f.edit(e.section(u'=', 0, 0))->setText(e.section(u'=', 1));
        // Checked on a box that has text in it: the placeholder is a property of its own and keeps
        // the accepted form even while it is not visible.
        QCOMPARE(f.edit(edits.front().section(u'=', 0, 0))->placeholderText(), placeholder);
        QCOMPARE(f.edit(QStringLiteral("操作迟延时间编辑框"))->placeholderText(),
                 QStringLiteral("200 – 3000"));
        // Set up after the edits, so that the count below covers the click and nothing before it.
        QSignalSpy reported(&f.h.link(), &comm::Link::failureReported);
        f.click(button);
        QCOMPARE(reported.size(), 1);
        // The first argument of the first emission, which carries the reason.
        QCOMPARE(reported.front().front().toString(), reason);
        QVERIFY(f.h.state().errorFlag);
        QVERIFY(f.h.serial->take().isEmpty());
    }

    // The input is valid but the link was never started. The label goes to "Wait" because the row
    // was accepted, and the failure shows in the error flag instead. "Wait" therefore does not
    // prove that a request went out, and "Error" is kept for refused input.
    void idleLinkRaisesTheErrorAndKeepsWait() {
        Harness h(QByteArray(), kPrefix);
        h.click(QStringLiteral("打开出厂标定功能按钮"));
        FactoryWindow *w = openWindow(h.window.get());
        QVERIFY(w);
        ui::child<QPushButton>(w, QStringLiteral("标定累计工作时间按钮"))->click();
        QCOMPARE(ui::child<QLabel>(w, QStringLiteral("标定累计工作时间回应显示标签"))->text(),
                 QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        QVERIFY(h.serial->take().isEmpty());
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("done"); // the label that shows "Done", or empty
        // A row's reply ends in the request's last byte plus one: 00 is answered by 01, 02 by 03,
        // 04 by 05 and 06 by 07.
        QTest::newRow("BMC number") << QByteArray("09A13001") << QByteArray("AA000000")
                                    << QStringLiteral("标定BMC编号回应显示标签");
        // Other bytes after AA than in the neighbouring rows: the reply still counts as done, so
        // these bytes do not decide it.
        QTest::newRow("working time") << QByteArray("09A13003") << QByteArray("AAFFFFFF")
                                      << QStringLiteral("标定累计工作时间回应显示标签");
        QTest::newRow("charge energy") << QByteArray("09A13005") << QByteArray("AA000000")
                                       << QStringLiteral("标定累计充电电量回应显示标签");
        QTest::newRow("discharge energy") << QByteArray("09A13007") << QByteArray("AA000000")
                                          << QStringLiteral("标定累计放电电量回应显示标签");
        QTest::newRow("unknown row") << QByteArray("09A13009") << QByteArray("AA000000") << QString();
        // A known identifier whose data does not begin with AA leaves the label waiting; it is not
        // turned into "Error".
        QTest::newRow("without AA") << QByteArray("09A13005") << QByteArray("55000000") << QString();
        // Replies carry the fixed prefix, not the factory file's.
        QTest::newRow("factory prefix") << QByteArray("09A0FF05") << QByteArray("AA000000") << QString();
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QString, done);
        Fixture f;
        const QStringList labels = {"标定BMC编号回应显示标签", "标定累计工作时间回应显示标签",
                                    "标定累计充电电量回应显示标签", "标定累计放电电量回应显示标签"};
        // Brings all four labels to "Wait" at once, so that a reply which changed the wrong one
        // would show.
        f.click(QStringLiteral("一键内部参数标定按钮"));
        for (const QString &l : labels)
            QCOMPARE(f.label(l)->text(), QStringLiteral("Wait"));
        f.h.serial->inject(reply(id, d1));
        for (const QString &l : labels)
            QCOMPARE(f.label(l)->text(), l == done ? QStringLiteral("Done") : QStringLiteral("Wait"));
        // Replies that match no row, or that do not acknowledge, are passed over without raising
        // the error.
        QVERIFY(!f.h.state().errorFlag);
    }

    void repliesWhileClosedAreDropped() {
        Fixture f;
        f.w->close();
        // Closed but not yet deleted: the reply must not reach it.
        QVERIFY(f.w);
        f.h.serial->inject(reply("09A13001", "AA000000"));
        QCOMPARE(f.label(QStringLiteral("标定BMC编号回应显示标签"))->text(), QStringLiteral("*"));
        // Lets the event loop run once, which carries out the deletion that close() had scheduled.
        QTest::qWait(0);
        QVERIFY(!f.w);
        // This reply arrives while there is no factory window at all. The new window below must
        // still show "*", so it must not be kept for later.
        f.h.serial->inject(reply("09A13001", "AA000000"));
        QVERIFY(f.open());
        QCOMPARE(f.label(QStringLiteral("标定BMC编号回应显示标签"))->text(), QStringLiteral("*"));
        // The same reply does reach the open window, which shows that it was the closed state that
        // dropped the earlier ones.
        f.h.serial->inject(reply("09A13001", "AA000000"));
        QCOMPARE(f.label(QStringLiteral("标定BMC编号回应显示标签"))->text(), QStringLiteral("Done"));
    }

    void delayIsClampedBeforeTheFirstStep_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("after");
        const QStringList buttons = {"一键内部参数标定按钮", "预置BMC参数组1按钮", "已预置CCM参数组1按钮1",
                                     "预标定BMC模块按钮", "预标定CCM模块按钮"};
        // One row for each sequence button with the same too small delay, because every one of
        // them has to correct the box, whichever is clicked first.
        for (const QString &b : buttons)
            QTest::addRow("%s 50", qPrintable(b)) << b << "50"
                                                  << "200";
        const QString oneKey = buttons.first();
        // The remaining rows use one button for the rule itself: values above 3000 become 3000,
        // text that is not a number becomes the lower limit of 200, and a value in between is left
        // alone.
        QTest::newRow("5000") << oneKey << "5000"
                              << "3000";
        QTest::newRow("letters") << oneKey << "abc"
                                 << "200";
        QTest::newRow("1234 kept") << oneKey << "1234"
                                   << "1234";
    }
    void delayIsClampedBeforeTheFirstStep() {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, after);
        Fixture f;
        // Needed for the two pre-calibration rows, which would otherwise stop at their message
        // box. It runs with the opening delay of 500, before the box is changed.
        f.preset();
        QLineEdit *delay = f.edit(QStringLiteral("操作迟延时间编辑框"));
        delay->setText(box);
        QStringList seen;
        // The box is read in pauses and in steps alike, since CCM pre-calibration begins with a
        // step and the other sequences with a pause. Whichever comes first must already see the
        // corrected text.
        f.rec.atPause = [&](int, const QObject *) { seen << delay->text(); };
        f.w->setStepObserver([&](const QString &) { seen << delay->text(); });
        f.click(button);
        QVERIFY(!f.rec.delays.isEmpty());
        QCOMPARE(seen.first(), after);
        QCOMPARE(delay->text(), after);
        // The corrected value must also be the one waited for, not just the one displayed.
        for (int ms : std::as_const(f.rec.delays))
            QCOMPARE(ms, after.toInt());
    }

    void oneKeyRunsTheFourRows_data() {
        QTest::addColumn<QString>("badEdit"); // emptied before the run, or empty
        QTest::addColumn<int>("refusedRow");
        QTest::newRow("all accepted") << QString() << -1;
        // The number is the refused row's place in the sequence, counted from 0.
        QTest::newRow("BMC number refused") << QStringLiteral("编号4至6位编辑框") << 0;
        QTest::newRow("working time refused") << QStringLiteral("标定累计工作时间编辑框") << 1;
        QTest::newRow("discharge refused") << QStringLiteral("标定累计放电电量浮点编辑框") << 3;
    }
    void oneKeyRunsTheFourRows() {
        QFETCH(QString, badEdit);
        QFETCH(int, refusedRow);
        Fixture f;
        if (!badEdit.isEmpty())
            f.edit(badEdit)->clear();
        f.click(QStringLiteral("一键内部参数标定按钮"));
        QStringList expected;
        for (const QString &row : kOneKeySteps)
            expected << QStringLiteral("pause") << row;
        // A pause stands before each row and none after the last, so the run has four pauses and
        // ends with a step.
        QCOMPARE(f.rec.events, expected);
        QCOMPARE(f.rec.delays, QList<int>(4, 500));

        const QByteArray requests[] = {
            request(kPrefix + "00", "05F5E100"), request(kPrefix + "02", "00000000"),
            request(kPrefix + "04", "00000000", "00000000"), request(kPrefix + "06", "00000000", "00000000")};
        const QStringList labels = {"标定BMC编号回应显示标签", "标定累计工作时间回应显示标签",
                                    "标定累计充电电量回应显示标签", "标定累计放电电量回应显示标签"};
        QByteArray sent;
        for (int i = 0; i < 4; ++i) {
            // A refused row leaves a gap in what is sent while the rows after it go out as usual.
            // With the working time refused, the requests 00, 04 and 06 remain.
            if (i != refusedRow)
                sent += requests[i];
            QCOMPARE(f.label(labels[i])->text(),
                     i == refusedRow ? QStringLiteral("Error") : QStringLiteral("Wait"));
        }
        QCOMPARE(f.h.serial->take(), sent);
        // The flag is still up at the end even when the rows after the refused one were accepted.
        QCOMPARE(f.h.state().errorFlag, refusedRow >= 0);
    }

    void bmcPresetFillsTheMainWindow() {
        Fixture f;
        QLabel *state = f.label(QStringLiteral("已经预置BMC模块参数组提示标签"));
        QStringList during;
        f.rec.atPause = [&](int, const QObject *) { during << state->text(); };
        f.click(QStringLiteral("预置BMC参数组1按钮"));
        QCOMPARE(state->text(), QStringLiteral("OK"));
        // "Wait" in all 13 pauses: the label changes before the first one and turns to "OK" after
        // the last.
        QCOMPARE(during, QStringList(13, QStringLiteral("Wait")));
        QCOMPARE(f.rec.events, QStringList(13, QStringLiteral("pause")));
        // Pages 7 down to 2 are shown for two pauses each and page 1 for one, which makes 6 x 2 +
        // 1 = 13.
        QCOMPARE(f.rec.pages, (QStringList{"2/7", "2/7", "2/6", "2/6", "2/5", "2/5", "2/4", "2/4", "2/3",
                                           "2/3", "2/2", "2/2", "2/1"}));
        // A preset fills in the main window's controls and sends nothing; the requests come from
        // the pre-calibration.
        QVERIFY(f.h.serial->take().isEmpty());

        // Combo boxes by item position, edit boxes by text.
        const std::pair<const char *, const char *> values[] = {
            {"单信号充放电设置选择组合框", "1"},
            {"自动开放电选择组合框", "1"},
            {"放电唤醒信号选择组合框", "1"},
            {"是否打开蜂鸣器选择组合框", "1"},
            {"是否安装PCC选择组合框", "1"},
            {"是否安装漏电检测模块选择组合框", "0"},
            {"是否安装烧结检测模块选择组合框", "0"},
            {"电池类型选择组合框", "2"},
            {"修改额定容量编辑框", "135"},
            {"修改额定总电压编辑框", "320"},
            {"修改最高充电总电压编辑框", "380"},
            {"修改最大充电电流编辑框", "8"},
            {"修改最小充电电流编辑框", "1"},
            {"修改最低放电总电压编辑框", "275"},
            {"修改最大放电电流编辑框", "8"},
            {"修改最小放电电流编辑框", "1"},
            {"电流传感器参数输入编辑框", "0.2666666"},
            {"BMC型号选择组合框", "1"},
            {"安装BIC数量设定编辑框", "1"},
            {"热敏电阻类型设定编辑框", "1"},
            {"极限高温保护设定编辑框", "55"},
            {"极限低温保护设定编辑框", "-10"},
            {"充电高温保护设定编辑框", "45"},
            {"降电流充电高温值设定编辑框", "35"},
            {"降电流充电低温值设定编辑框", "18"},
            {"充电低温保护设定编辑框", "0"},
            {"放电高温保护设定编辑框", "50"},
            {"降电流放电高温值设定编辑框", "35"},
            {"降电流放电低温值设定编辑框", "15"},
            {"放电低温保护设定编辑框", "0"},
            {"温度恢复回差设定编辑框", "1"},
            {"允许均衡温差设定编辑框", "10"},
            {"最高极限电压设定编辑框", "3700"},
            {"最低极限电压设定编辑框", "2400"},
            {"充电终止电压设定编辑框", "3600"},
            {"恢复充电电压设定编辑框", "3550"},
            {"降电流充电电压设定编辑框", "3500"},
            {"降电流放电电压设定编辑框", "3050"},
            {"恢复放电电压设定编辑框", "2900"},
            {"放电终止电压设定编辑框", "2700"},
            {"均衡开启压差设定编辑框", "5"},
            {"开始均衡电压设定编辑框", "3200"},
        };
        // QVERIFY2 is used so that a failure names the control, which a plain comparison in a loop
        // would not do.
        for (const auto &[name, value] : values)
            QVERIFY2(valueOf(f.h.window.get(), QString::fromUtf8(name)) == QString::fromUtf8(value), name);
    }

    void ccmPresetFillsTheGbtPage() {
        Fixture f;
        auto *sub = f.h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"));
        // Moved away from 0 beforehand, so that index 0 at the end shows the preset has switched
        // back.
        sub->setCurrentIndex(1);
        f.click(QStringLiteral("已预置CCM参数组1按钮1"));
        QCOMPARE(f.label(QStringLiteral("已经预置CCM模块参数组提示标签"))->text(), QStringLiteral("OK"));
        QCOMPARE(f.rec.events, QStringList{"pause"});
        QCOMPARE(f.rec.pages, QStringList{"2/8"});
        QCOMPARE(sub->currentIndex(), 0);
        const std::pair<const char *, const char *> values[] = {
            {"测量电流值来源选择组合框", "1"},
            {"报告给充电机最高的SOC设定编辑框", "100"},
            {"充电插座温度保护值设定编辑框", "60"},
            {"充电插座温度预警值设定编辑框", "50"},
            {"充电插座温度传感器数量选择组合框", "2"},
            {"直流充电口模块型号选择组合框", "1"},
            {"直流充电口电流传感器参数输入编辑框", "0.6666666"},
        };
        for (const auto &[name, value] : values)
            QVERIFY2(valueOf(f.h.window.get(), QString::fromUtf8(name)) == QString::fromUtf8(value), name);
    }

    void bmcPreCalibrationRunsThe43Buttons() {
        Fixture f;
        f.preset();
        f.click(QStringLiteral("预标定BMC模块按钮"));
        QStringList events;
        QStringList pages;
        // Rebuilds the expected run from the table: one pause after turning to a page, then each
        // button followed by a pause of its own. For the first page that is pause 1, then steps 1
        // to 7 with pauses 2 to 8; the next page's pause is number 9.
        for (const auto &[page, actions] : kBmcSteps) {
            const QString shown = QStringLiteral("2/%1").arg(page);
            events << QStringLiteral("pause");
            pages << shown;
            for (const QString &a : actions) {
                events << a << QStringLiteral("pause");
                pages << shown;
            }
        }
        QCOMPARE(f.rec.events, events);
        QCOMPARE(f.rec.pages, pages);
        // 7 page pauses and 43 step pauses. These fixed numbers also catch an entry lost from the
        // table, which the comparisons above would follow.
        QCOMPARE(f.rec.events.count(QStringLiteral("pause")), 50);
        QCOMPARE(f.rec.events.size() - 50, 43);
        // Every button sent its request with the preset's values.
        QCOMPARE(lineCount(f.h.serial->take()), 43);
        QVERIFY(!f.h.state().errorFlag);
    }

    void ccmPreCalibrationRunsTheSevenButtons() {
        Fixture f;
        f.preset();
        // Both tab widgets are put on a wrong page, so the run has to turn to the right one before
        // its first step.
        f.h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"))->setCurrentIndex(1);
        f.h.get<QTabWidget>(QStringLiteral("总选择夹"))->setCurrentIndex(0);
        f.click(QStringLiteral("预标定CCM模块按钮"));
        QStringList events;
        for (const QString &a : kCcmSteps)
            events << a << QStringLiteral("pause");
        // Unlike the BMC run there is no pause for turning the page: the first event is a step.
        QCOMPARE(f.rec.events, events);
        QCOMPARE(f.rec.pages, QStringList(7, QStringLiteral("2/8")));
        QCOMPARE(f.h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"))->currentIndex(), 0);
        QCOMPARE(lineCount(f.h.serial->take()), 7);
        QVERIFY(!f.h.state().errorFlag);
    }

    void refusedInputsDoNotStopASequence() {
        Fixture f;
        f.preset();
        f.h.get<QLineEdit>(QStringLiteral("修改额定容量编辑框"))->clear();
        f.click(QStringLiteral("预标定BMC模块按钮"));
        // Still 43 steps and 50 pauses. The step with the empty box is pressed and paused after
        // like the others.
        QCOMPARE(f.rec.events.size(), 93);
        // One fewer than the number of steps, as the button with the empty box sends nothing.
        QCOMPARE(lineCount(f.h.serial->take()), 42);
        QVERIFY(f.h.state().errorFlag);
    }

    void preCalibrationNeedsItsPreset_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("BMC") << QStringLiteral("预置BMC参数组1按钮") << QStringLiteral("预标定BMC模块按钮")
                             << QStringLiteral("请先预置BMC参数组");
        QTest::newRow("CCM") << QStringLiteral("已预置CCM参数组1按钮1") << QStringLiteral("预标定CCM模块按钮")
                             << QStringLiteral("请先预置CCM参数组");
    }
    void preCalibrationNeedsItsPreset() {
        QFETCH(QString, preset);
        QFETCH(QString, button);
        QFETCH(QString, text);
        Fixture f;
        // Out of range on purpose. The delay is corrected even when the click is then refused for
        // want of a preset.
        f.edit(QStringLiteral("操作迟延时间编辑框"))->setText(QStringLiteral("50"));
        // Clicks the button and expects the message box and nothing else: no pause, no step, no
        // request and no error flag. It is called in three states below, so it clears the recorder
        // itself.
        auto refused = [&] {
            f.rec.clear();
            // Has to exist before the click, because a modal box would hold up the test inside it.
            test::MessageBoxCatcher box;
            f.click(button);
            QCOMPARE(box.text, text);
            QCOMPARE(box.title, QStringLiteral("提示"));
            QVERIFY(f.rec.events.isEmpty());
            const QByteArray sent = f.h.serial->take();
            QVERIFY2(sent.isEmpty(), sent.constData());
            QVERIFY(!f.h.state().errorFlag);
        };
        refused();
        QCOMPARE(f.edit(QStringLiteral("操作迟延时间编辑框"))->text(), QStringLiteral("200"));
        // The other preset does not count.
        f.click(preset == QStringLiteral("预置BMC参数组1按钮") ? QStringLiteral("已预置CCM参数组1按钮1")
                                                               : QStringLiteral("预置BMC参数组1按钮"));
        refused();
        f.click(preset);
        f.rec.clear();
        f.click(button);
        QVERIFY(!f.rec.events.isEmpty());
        QVERIFY(!f.h.serial->take().isEmpty());
        // A reopened window has forgotten the preset.
        f.w->close();
        // Waits for the closed window to be deleted, so that the next open() builds a new one.
        QTest::qWait(0);
        QVERIFY(f.open());
        refused();
    }

    // The label names each step, 1 of N to N of N, while the run goes on, and
    // cancel is live only then.
    void stepLabelCountsThroughARun_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("summary");
        // The summary says 43 unanswered because this test injects no replies. A run comes to its
        // end without them.
        QTest::newRow("BMC") << QStringLiteral("预标定BMC模块按钮")
                             << QStringLiteral("Step 1 of 43: save single-signal charge and discharge")
                             << QStringLiteral("Step 43 of 43: save balancing start voltage")
                             << QStringLiteral("BMC pre-calibration done, 43 steps: 43 unanswered");
        QTest::newRow("CCM") << QStringLiteral("预标定CCM模块按钮")
                             << QStringLiteral("Step 1 of 7: save current measurement source")
                             << QStringLiteral("Step 7 of 7: set DC port current sensor zero")
                             << QStringLiteral("CCM pre-calibration done, 7 steps: 7 unanswered");
    }
    void stepLabelCountsThroughARun() {
        QFETCH(QString, button);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, summary);
        Fixture f;
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        f.preset();
        // The presets have run by now, but they leave the step label empty and cancel disabled:
        // they are not counted as runs.
        QCOMPARE(stepText(f.w), QString());
        QVERIFY(!cancelButton(f.w)->isEnabled());
        QStringList shown;
        bool cancelLive = true;
        f.rec.atPause = [&](int, const QObject *) {
            // Collects changes of the text only. The 50 pauses of a BMC run must give 43 texts, so
            // page pauses add none of their own, and the pause before the first step must already
            // read "Step 1 of 43".
            if (shown.isEmpty() || shown.last() != stepText(f.w))
                shown << stepText(f.w);
            // Once false it stays false, so a single pause with cancel disabled fails the check
            // after the run.
            cancelLive = cancelLive && cancelButton(f.w)->isEnabled();
        };
        f.click(button);
        QVERIFY(cancelLive);
        // The number of steps is read from the run that the window shows, and the label's "of N"
        // has to agree with it.
        const int total = static_cast<int>(f.w->shownRun()->steps.size());
        QCOMPARE(shown.size(), total);
        QCOMPARE(shown.first(), first);
        QCOMPARE(shown.last(), last);
        for (int k = 0; k < total; ++k)
            QVERIFY2(shown[k].startsWith(QStringLiteral("Step %1 of %2: ").arg(k + 1).arg(total)),
                     qPrintable(shown[k]));
        QCOMPARE(stepText(f.w), summary);
        QVERIFY(!cancelButton(f.w)->isEnabled());
    }

    // Acknowledged, refused and unanswered come from the replies, matched to
    // the step that sent the request, sub-coded rows sharing an identifier too.
    void summaryFromTheReplies() {
        Fixture f;
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        f.preset();
        // The fourth pack row (sub-code 03) and the total-voltage calibration.
        const Peer peer{"09A00132,03FFFFFF", "09A0011A,00FFFFFF"};
        // Each request is answered in the pause after its step. The peer runs before the next
        // step, so replies arrive in the order of the steps.
        f.rec.atPause = [&](int, const QObject *) { peer.answer(f.h); };
        f.click(QStringLiteral("预标定BMC模块按钮"));
        QCOMPARE(
            stepText(f.w),
            QStringLiteral("BMC pre-calibration done, 43 steps: 41 acknowledged, 1 refused, 1 unanswered"));
        const QStringList lines =
            ui::child<QLabel>(f.w.data(), QStringLiteral("factoryStepLabel"))->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 43);
        QCOMPARE(lines[0], QStringLiteral("1. save single-signal charge and discharge: acknowledged"));
        // Step 12 is the fourth button of the page of eight: 7 + 1 steps come before that page.
        // Its request shares an identifier with its neighbours, so the refusal can be placed only
        // by the sub-code.
        QCOMPARE(lines[11], QStringLiteral("12. save largest charge current: refused"));
        QCOMPARE(lines[18], QStringLiteral("19. calibrate total voltage measurement: unanswered"));
        QCOMPARE(lines[19], QStringLiteral("20. save installed BIC count: acknowledged"));
        const core::factory::RunRecord &r = f.w->shownRun()->record;
        for (std::size_t i = 0; i < r.size(); ++i) {
            // The record counts from 0, so steps 12 and 19 are entries 11 and 18. An unanswered
            // step stays at Waiting after the run has ended; there is no separate result for it.
            const auto expected = i == 11   ? core::factory::StepResult::Refused
                                  : i == 18 ? core::factory::StepResult::Waiting
                                            : core::factory::StepResult::Acknowledged;
            QVERIFY2(r.result(i) == expected, qPrintable(QString::number(i + 1)));
        }

        // The summary and the cancel button switch with the language.
        f.h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        // The run is over by now, so the summary has to be made again from the stored record and
        // not just translated when it is first shown.
        QCOMPARE(stepText(f.w), QStringLiteral("BMC模块预标定完成（共43步）：已确认41，被拒绝1，无回应1"));
        QCOMPARE(cancelButton(f.w)->text(), QStringLiteral("取消"));
        QCOMPARE(ui::child<QLabel>(f.w.data(), QStringLiteral("factoryStepLabel"))
                     ->toolTip()
                     .section(u'\n', 11, 11),
                 QStringLiteral("12. 保存最大充电电流：被拒绝"));
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(cancelButton(f.w)->text(), QStringLiteral("Cancel"));
    }

    // Cancel in pause n: the step whose pause it is finishes, nothing further
    // is pressed or sent. A page pause belongs to the step before it.
    void cancelStopsAfterTheCurrentStep_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pause");
        QTest::addColumn<int>("steps"); // run before the stop
        QTest::addColumn<QString>("summary");
        // Pause 1 belongs to the page, so pause 4 is the one after step 3. Replies are held back
        // by one pause: those to steps 1 and 2 have arrived, the one to step 3 has not, and 43 - 3
        // = 40 steps are not run.
        QTest::newRow("BMC, after step 3")
            << QStringLiteral("预标定BMC模块按钮") << 4 << 3
            << QStringLiteral("BMC pre-calibration cancelled after step 3 of 43: "
                              "2 acknowledged, 1 unanswered, 40 not run");
        // Step 7's reply arrives in the page pause that follows it.
        QTest::newRow("BMC, in a page pause")
            << QStringLiteral("预标定BMC模块按钮") << 9 << 7
            << QStringLiteral("BMC pre-calibration cancelled after step 7 of 43: 7 acknowledged, 36 not run");
        // The pause after turning to the first page comes before any button is pressed, so a
        // cancel there leaves nothing sent.
        QTest::newRow("BMC, before the first step")
            << QStringLiteral("预标定BMC模块按钮") << 1 << 0
            << QStringLiteral("BMC pre-calibration cancelled after step 0 of 43: 43 not run");
        // CCM has no page pause, so pause number and step number are the same here.
        QTest::newRow("CCM, after step 2")
            << QStringLiteral("预标定CCM模块按钮") << 2 << 2
            << QStringLiteral(
                   "CCM pre-calibration cancelled after step 2 of 7: 1 acknowledged, 1 unanswered, "
                   "5 not run");
        // Cancelled in the last pause, nothing was left out: the run is done.
        QTest::newRow("CCM, in the last pause")
            << QStringLiteral("预标定CCM模块按钮") << 7 << 7
            << QStringLiteral("CCM pre-calibration done, 7 steps: 6 acknowledged, 1 unanswered");
    }
    void cancelStopsAfterTheCurrentStep() {
        QFETCH(QString, button);
        QFETCH(int, pause);
        QFETCH(int, steps);
        QFETCH(QString, summary);
        Fixture f;
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        f.preset();
        QStringList actions;
        f.w->setStepObserver([&](const QString &a) { actions << a; });
        // Acknowledges all but the last request before the cancel.
        int lines = 0;
        QByteArray held;
        f.rec.atPause = [&](int n, const QObject *) {
            // Each pause empties the port, so the requests are added up in `lines` as the run goes
            // on.
            const QByteArray written = f.h.serial->take();
            lines += lineCount(written);
            // Replies built in the previous pause are delivered now, one pause late. This leaves
            // the newest request without an answer at the moment of the cancel.
            f.h.serial->inject(held);
            held.clear();
            for (const QByteArray &line : written.split('\n')) {
                const QList<QByteArray> w = line.split(',');
                // Drops the empty piece after the last line ending, and makes sure that the data
                // word read below is there.
                if (w.size() > 4)
                    held += reply(QByteArray::fromStdString(core::replyIdOf(w[3].toStdString())),
                                  w[3] == "09A00162" ? w[4].left(2) + "AAFFFF" : QByteArray("AAFFFFFF"));
            }
            if (n == pause) {
                QVERIFY(cancelButton(f.w)->isEnabled());
                cancelButton(f.w)->click();
                // The button goes dead with the click itself, before the run has noticed the
                // cancel, so it cannot be pressed twice.
                QVERIFY(!cancelButton(f.w)->isEnabled());
            }
        };
        f.click(button);
        const QStringList all = button == QStringLiteral("预标定BMC模块按钮") ? bmcActions() : kCcmSteps;
        QCOMPARE(actions, all.mid(0, steps));
        // No further pause begins after the one in which cancel was clicked, not even one for
        // turning the page.
        QCOMPARE(f.rec.delays.size(), pause);
        // Adds whatever was written after the last pause, so a request sent after the cancel would
        // be counted and fail here.
        QCOMPARE(lines + lineCount(f.h.serial->take()), steps);
        QCOMPARE(stepText(f.w), summary);
        QVERIFY(!cancelButton(f.w)->isEnabled());

        // A later run is not cancelled by the earlier click.
        f.rec.atPause = {};
        f.rec.clear();
        f.click(button);
        // The full number of pauses, 7 or 50, shows that the second run went to its end.
        QCOMPARE(f.rec.events.count(QStringLiteral("pause")), all.size() == 7 ? 7 : 50);
    }

    // Cancel pending when the window goes away in the pause: the run ends at
    // the next check, touching neither window.
    void cancelPendingWhenTheWindowGoes_data() {
        QTest::addColumn<bool>("deleteMain");
        QTest::newRow("factory window closed") << false;
        QTest::newRow("main window deleted") << true;
    }
    void cancelPendingWhenTheWindowGoes() {
        QFETCH(bool, deleteMain);
        auto f = std::make_unique<Fixture>();
        f->preset();
        QPointer<FactoryWindow> window = f->w;
        f->rec.atPause = [&](int n, const QObject *until) {
            // In the BMC run pause 3 follows step 2, which is why two requests are expected at the
            // end.
            if (n != 3)
                return;
            cancelButton(window)->click();
            // Queued and not called here, so that it runs in the event loop started below, while
            // the sequence is still on the stack underneath.
            QTimer::singleShot(0, [&] {
                if (deleteMain)
                    f->h.window.reset();
                else
                    window->close();
            });
            // Returns once `until` has been destroyed. The sequence then goes on in a state where
            // both the cancel and the loss of the window are waiting to be noticed.
            ui::waitWithEvents(kForever, until);
        };
        ui::child<QPushButton>(window.data(), QStringLiteral("预标定BMC模块按钮"))->click();
        QVERIFY(!window);
        // The run must stop without another pause, whichever of the two reasons it finds first.
        QCOMPARE(f->rec.delays.size(), 3);
        if (deleteMain)
            return;
        QCOMPARE(lineCount(f->h.serial->take()), 2);
        // A fresh window starts idle.
        QVERIFY(f->open());
        QCOMPARE(stepText(f->w), QString());
        QVERIFY(!cancelButton(f->w)->isEnabled());
    }

    // Cancel stops every run going, the one inside the other's pause too.
    void cancelStopsNestedRuns() {
        Fixture f;
        f.preset();
        QStringList seen;
        f.w->setStepObserver([&](const QString &a) { seen << a; });
        f.rec.atPause = [&](int n, const QObject *) {
            // Pauses are counted across both runs. Number 1 is the BMC page pause and 2 follows
            // BMC step 1, where CCM is started; 3 and 4 follow CCM steps 1 and 2, and cancel is
            // clicked in the last of these.
            if (n == 2)
                f.click(QStringLiteral("预标定CCM模块按钮"));
            else if (n == 4)
                cancelButton(f.w)->click();
        };
        f.click(QStringLiteral("预标定BMC模块按钮"));
        // One BMC step and two CCM steps. Had the cancel reached the inner run alone, the other 42
        // BMC steps would follow.
        QCOMPARE(seen, bmcActions().mid(0, 1) + kCcmSteps.mid(0, 2));
        QVERIFY(!cancelButton(f.w)->isEnabled());
        QVERIFY(f.w->shownRun()->ended);
    }

    // A real nested event loop in pause n, during which `when` runs.
    void windowsGoAwayDuringAPause_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("pause");
        QTest::addColumn<QStringList>("before"); // the steps run before that pause
        QTest::addColumn<QString>("gone");
        // Each way differs in when the window dies: after its own close, after the main window's
        // close, by a deferred deletion of the main window, or at once while the sequence's caller
        // is still on the stack.
        const QStringList goners = {"factory window closed", "main window closed",
                                    "main window deleted later", "main window deleted at once"};
        for (const QString &g : goners) {
            // The one-key run pauses before each row, so only the first row has run in pause 2.
            QTest::addRow("one-key, %s", qPrintable(g))
                << "一键内部参数标定按钮" << 2 << kOneKeySteps.mid(0, 1) << g;
            QTest::addRow("BMC preset, %s", qPrintable(g)) << "预置BMC参数组1按钮" << 5 << QStringList() << g;
            QTest::addRow("BMC pre-calibration, %s", qPrintable(g))
                << "预标定BMC模块按钮" << 3 << bmcActions().mid(0, 2) << g;
            // Pause 50 is the last one. No step is left to suppress, but the end of the run must
            // still cope with the window being gone.
            QTest::addRow("BMC pre-calibration at its end, %s", qPrintable(g))
                << "预标定BMC模块按钮" << 50 << bmcActions() << g;
            QTest::addRow("CCM pre-calibration, %s", qPrintable(g))
                << "预标定CCM模块按钮" << 1 << kCcmSteps.mid(0, 1) << g;
        }
    }
    // Closes or deletes a window from inside a running sequence and checks that the sequence stops
    // there, with no further step, and returns to the click that started it.
    void windowsGoAwayDuringAPause() {
        QFETCH(QString, button);
        QFETCH(int, pause);
        QFETCH(QStringList, before);
        QFETCH(QString, gone);
        auto f = std::make_unique<Fixture>();
        f->preset();
        // Guarded pointers, since both windows may be gone by the time they are looked at again.
        QPointer<QWidget> main = f->h.window.get();
        QPointer<FactoryWindow> window = f->w;
        QStringList actions;
        window->setStepObserver([&](const QString &a) { actions << a; });
        bool nested = false;
        f->rec.atPause = [&](int n, const QObject *until) {
            if (n != pause)
                return;
            nested = true;
            // Runs inside the loop started by waitWithEvents below, which is how a user's click
            // would arrive during a real pause.
            QTimer::singleShot(0, [&] {
                if (gone == QStringLiteral("factory window closed"))
                    window->close();
                else if (gone == QStringLiteral("main window closed"))
                    main->close();
                else if (gone == QStringLiteral("main window deleted later"))
                    f->h.window.release()->deleteLater();
                else
                    f->h.window.reset();
            });
            // Far longer than the test may take: only the window's destruction
            // ends this pause.
            ui::waitWithEvents(kForever, until);
            // When the wait is over the window must already be destroyed and not merely closed.
            QVERIFY(!window);
        };
        ui::child<QPushButton>(window.data(), button)->click();
        // Guards against a sequence that never reached the chosen pause, in which case nothing
        // would have been tested.
        QVERIFY(nested);
        QCOMPARE(actions, before);
        QVERIFY(!window);
        const bool mainStays =
            gone == QStringLiteral("factory window closed") || gone == QStringLiteral("main window closed");
        // Closing the main window takes the factory window with it but leaves the main window
        // object alive; the two deletions remove both.
        QCOMPARE(main.isNull(), !mainStays);
        if (!mainStays)
            return;
        // The main window goes on working, and the window opens afresh.
        QCOMPARE(lineCount(f->h.serial->take()), before.size());
        QVERIFY(f->open());
        // The preset made before the pause belonged to the old window, so the new one shows no
        // sign of it.
        QCOMPARE(f->label(QStringLiteral("已经预置BMC模块参数组提示标签"))->text(), QStringLiteral("*"));
    }

    // The second sequence runs inside a pause of the first, which then goes on.
    void aSecondSequenceDuringAPause_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("pause");
        QTest::addColumn<QStringList>("actions");
        const QStringList bmc = bmcActions();
        // Pause 4 follows BMC step 3. The whole CCM run fits in there, and BMC then goes on with
        // step 4.
        QTest::newRow("CCM inside BMC") << "预标定BMC模块按钮"
                                        << "预标定CCM模块按钮" << 4 << bmc.mid(0, 3) + kCcmSteps + bmc.mid(3);
        // Steps 1 to 7 end at pause 8, the next page has pause 9, and pause 10 follows step 8. All
        // 43 steps of the inner run come before step 9 of the outer one.
        QTest::newRow("BMC inside BMC") << "预标定BMC模块按钮"
                                        << "预标定BMC模块按钮" << 10 << bmc.mid(0, 8) + bmc + bmc.mid(8);
        // A preset reports no steps, so the list is that of an undisturbed BMC run.
        QTest::newRow("BMC preset inside BMC") << "预标定BMC模块按钮"
                                               << "预置BMC参数组1按钮" << 2 << bmc;
        QTest::newRow("one-key inside CCM") << "预标定CCM模块按钮"
                                            << "一键内部参数标定按钮" << 7 << kCcmSteps + kOneKeySteps;
    }
    void aSecondSequenceDuringAPause() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, pause);
        QFETCH(QStringList, actions);
        Fixture f;
        f.preset();
        QStringList seen;
        f.w->setStepObserver([&](const QString &a) { seen << a; });
        bool nested = false;
        f.rec.atPause = [&](int n, const QObject *until) {
            if (n != pause || nested)
                return;
            nested = true;
            // The window is the context object, so Qt drops the queued click if the window is
            // destroyed first.
            QTimer::singleShot(0, f.w, [&] { f.click(second); });
            // The queued click runs within this wait, and the second sequence finishes inside it
            // because its own pauses return at once. The first sequence continues when the wait is
            // over.
            ui::waitWithEvents(200, until);
        };
        f.click(first);
        QVERIFY(nested);
        QCOMPARE(seen, actions);
        QVERIFY(f.w && f.w->isOpen());
    }

    // Closing the window inside the second of two nested sequences ends both.
    void closingEndsNestedSequences() {
        auto f = std::make_unique<Fixture>();
        f->preset();
        QPointer<FactoryWindow> window = f->w;
        QStringList seen;
        window->setStepObserver([&](const QString &a) { seen << a; });
        f->rec.atPause = [&](int n, const QObject *until) {
            // The numbers run across both sequences: CCM is started in the pause after BMC step 1,
            // and pause 4 follows CCM step 2. The main window is destroyed there, with both
            // sequences on the stack.
            if (n == 2)
                QTimer::singleShot(0, [&] { f->click(QStringLiteral("预标定CCM模块按钮")); });
            else if (n == 4)
                QTimer::singleShot(0, [&] { f->h.window.reset(); });
            else
                return;
            // Two of these waits are nested by pause 4. Destroying the window has to end the inner
            // one and then the outer one, or the test would hang for an hour.
            ui::waitWithEvents(kForever, until);
        };
        f->click(QStringLiteral("预标定BMC模块按钮"));
        // After the inner run has stopped, the outer one must stop as well and not press its
        // second button.
        QCOMPARE(seen, bmcActions().mid(0, 1) + kCcmSteps.mid(0, 2));
        QVERIFY(!window);
        QVERIFY(!f->h.window);
    }
};

QTEST_MAIN(TestFactoryWindow)
#include "test_factory_window.moc"
