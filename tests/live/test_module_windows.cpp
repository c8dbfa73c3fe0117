// The environment, switch-control and positioning windows through the main
// window: opening and placement, captions in both languages, requests,
// decoders fed through the link, sensor ageing, on-time refusals and the
// replies dropped while a window is closed.
#include "live/env_window.h"
#include "live/position_window.h"
#include "live/switch_window.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/window.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using test::Harness;

namespace {

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// Pairs a control with its expected text in both languages. The control is given by object name,
// which does not change with the language.
struct Caption {
    QString control;
    QString chinese;
    QString english;
};

// What the tests expect of one module window. The button opens it, the object name finds it among
// the children of the main window, and size and captions are compared after opening.
struct ModuleWindow {
    QString button;
    QString name;
    QString titleChinese;
    QString titleEnglish;
    QSize size;
    QList<Caption> captions;
};

QList<Caption> environmentCaptions() {
    QList<Caption> c = {
        {str(u"温湿度传感器编号标签"), str(u"传感器"), QStringLiteral("Sensor")},
        {str(u"温湿度传感器温度值标签"), str(u"温度值"), QStringLiteral("Temperature")},
        {str(u"温湿度传感器相对湿度标签"), str(u"相对湿度"), QStringLiteral("Humidity")},
        {str(u"温湿度传感器更新计时标签"), str(u"最近更新到现在"), QStringLiteral("Last update to now")},
    };
    // The eight unit labels join the four column headings, so twelve captions are checked for this
    // window.
    for (int i = 1; i <= 8; ++i)
        c.append({str(u"温湿度传感器计时秒单位标签%1").arg(i), str(u"秒"), QStringLiteral("Seconds")});
    return c;
}

QList<Caption> switchCaptions() {
    QList<Caption> c;
    // Each switch brings five captions, which makes forty for the window. The object names must be
    // spelled exactly as the form has them, including the odd ending on the continuous-on button,
    // or the lookup fails.
    for (int n = 1; n <= 8; ++n) {
        c.append({str(u"开关%1标记标签").arg(n), str(u"开关%1").arg(n), QStringLiteral("SW%1").arg(n)});
        c.append({str(u"开关%1时间单位标签").arg(n), str(u"秒"), QStringLiteral("Seconds")});
        c.append({str(u"开关%1按时间开_按钮").arg(n), str(u"按时间开"), QStringLiteral("ON of time")});
        c.append({str(u"开关%1持续开_按钮被单击").arg(n), str(u"开"), QStringLiteral("ON")});
        c.append({str(u"开关%1关闭_按钮").arg(n), str(u"关"), QStringLiteral("OFF")});
    }
    return c;
}

QList<Caption> positionCaptions() {
    return {
        {str(u"持续读取GPS信息按钮"), str(u"持续读取"), QStringLiteral("Continuous reading")},
        {str(u"读取5秒GPS信息按钮"), str(u"读取5秒"), QStringLiteral("Read 5 second")},
        {str(u"停止读取GPS信息按钮"), str(u"停止读取"), QStringLiteral("Stop reading")},
    };
}

// Chooses the description by the name used in the data tables. Any name other than environment and
// switch yields the positioning window, so a misspelt name would not be noticed here.
ModuleWindow moduleWindow(const QString &which) {
    if (which == QStringLiteral("environment"))
        return {str(u"打开环境温湿度窗口按钮"),
                str(u"BMS系统环境湿度监测数据"),
                str(u"BMS系统环境湿度监测数据"),
                QStringLiteral("BMS Environmental humidity monitoring data"),
                QSize(555, 340),
                environmentCaptions()};
    if (which == QStringLiteral("switch"))
        return {str(u"打开开关量控制窗口按钮"),   str(u"开关量控制"), str(u"开关量控制"),
                QStringLiteral("Switch control"), QSize(542, 348),    switchCaptions()};
    return {str(u"打开定位信息窗口按钮"),        str(u"定位信息"), str(u"定位信息"),
            QStringLiteral("GPS position info"), QSize(423, 178),  positionCaptions()};
}

QString caption(QWidget *window, const QString &control) {
    // Labels and buttons both have a text but share no base class that offers it, so the control
    // is looked up as a plain widget first and then read as whichever of the two it is.
    QWidget *w = ui::child<QWidget>(window, control);
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    return ui::child<QAbstractButton>(window, control)->text();
}

// Every caption and the title in one language; the first mismatch is named.
void verifyLanguage(QWidget *window, const ModuleWindow &s, bool chinese) {
    QCOMPARE(window->windowTitle(), chinese ? s.titleChinese : s.titleEnglish);
    // Putting the control name in front of both sides lets a failure message say which control is
    // wrong. QCOMPARE returns only from this function, so callers that go on have to ask
    // currentTestFailed() themselves.
    for (const Caption &c : s.captions)
        QCOMPARE(c.control + QStringLiteral(": ") + caption(window, c.control),
                 c.control + QStringLiteral(": ") + (chinese ? c.chinese : c.english));
}

void selectLanguage(Harness &h, bool chinese) {
    h.get<QRadioButton>(chinese ? str(u"简体中文单选框") : str(u"英文单选框"))->click();
}

// The window that is open now, or nullptr.
template <class W> W *openWindow(Harness &h, const QString &name) {
    // A closed window remains a child of the main window until its deferred deletion runs, so the
    // same name can be found twice after a reopening. Asking isOpen() leaves the closed one out.
    for (W *w : h.window->findChildren<W *>(name)) {
        if (w->isOpen())
            return w;
    }
    return nullptr;
}

// Returns nullptr if the click did not lead to an open window.
template <class W> W *open(Harness &h, const QString &button, const QString &name) {
    h.click(button);
    return openWindow<W>(h, name);
}

live::EnvironmentWindow *openEnvironment(Harness &h) {
    return open<live::EnvironmentWindow>(h, str(u"打开环境温湿度窗口按钮"), str(u"BMS系统环境湿度监测数据"));
}
live::SwitchWindow *openSwitches(Harness &h) {
    return open<live::SwitchWindow>(h, str(u"打开开关量控制窗口按钮"), str(u"开关量控制"));
}
live::PositionWindow *openPosition(Harness &h) {
    return open<live::PositionWindow>(h, str(u"打开定位信息窗口按钮"), str(u"定位信息"));
}

// BMC number 019 is field "00000013".
void startAt019(Harness &h) {
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("019"));
    h.startSerial();
    // Discards whatever starting the link has sent, so the next take() in a test holds only the
    // request under test.
    h.serial->take();
}

// Builds the expected line for a request from its id and two data halves, with the BMC number that
// startAt019() sets.
const test::Requests request{test::kBmc19};

// Feeds one reply from the same BMC into the harness. The second data half may be left out, as the
// switch tests do.
const test::Replies reply{test::kBmc19};

QString text(QWidget *window, const QString &label) {
    return ui::child<QLabel>(window, label)->text();
}

// The list starts at 0 while sensors start at 1, so entry 2 belongs to sensor 3.
QStringList ageTexts(live::EnvironmentWindow *w) {
    QStringList out;
    for (int i = 1; i <= 8; ++i)
        out << text(w, str(u"温湿度传感器%1时间标签").arg(i));
    return out;
}

void flushDeletes() {
    // A window that deletes itself on closing only posts the deletion, which normally waits for
    // the event loop. The tests do not return to that loop, so the pending deletions are carried
    // out here, for all objects because the receiver is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Opens the three windows by their real buttons and feeds replies through the link, so dispatching
// is tested together with decoding. Each test body has its own Harness. Tests that exchange frames
// call startAt019() before they open a window; the others leave the link idle.
class TestModuleWindows : public QObject {
    Q_OBJECT

private slots:
    void windowsOnTheirButtons() {
        Harness h;
        QWidget *control = h.get<QWidget>(str(u"控制页"));
        QVERIFY(control->isAncestorOf(h.get<QPushButton>(str(u"打开开关量控制窗口按钮"))));
        QWidget *extra = h.get<QWidget>(str(u"附加信息页"));
        QVERIFY(extra->isAncestorOf(h.get<QPushButton>(str(u"打开环境温湿度窗口按钮"))));
        QVERIFY(extra->isAncestorOf(h.get<QPushButton>(str(u"打开定位信息窗口按钮"))));
    }

    void opening_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("environment") << "environment";
        QTest::newRow("switch") << "switch";
        QTest::newRow("position") << "position";
    }
    // A separate window of main, of its size, centred, at most once; a second
    // click places the open one again.
    void opening() {
        QFETCH(QString, which);
        const ModuleWindow s = moduleWindow(which);
        Harness h;
        // A fixed place and size away from the screen corner keeps the centred position different
        // from the 0, 0 used further down.
        h.window->setGeometry(100, 80, 1280, 760);
        h.click(s.button);
        const QList<QWidget *> found = h.window->findChildren<QWidget *>(s.name);
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();
        QVERIFY(w->isVisible());
        QCOMPARE(w->parentWidget(), h.window.get());
        // The window has a parent, which ties its lifetime to the main window, and must still be a
        // top-level window of its own.
        QVERIFY(w->isWindow());
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(w->size(), s.size);
        // Frame sizes are used on both sides, so the title bar and borders count towards the
        // centring.
        const QPoint centred = ui::centredOn(h.window->frameGeometry(), w->frameGeometry().size());
        QCOMPARE(w->pos(), centred);

        // Moved away on purpose: only then does the second click show that it places the existing
        // window again instead of leaving it alone.
        w->move(0, 0);
        h.click(s.button);
        QCOMPARE(h.window->findChildren<QWidget *>(s.name).size(), 1);
        QCOMPARE(w->pos(), centred);

        // Closed and reopened: a new window.
        QPointer<QWidget> first = w;
        w->close();
        // The close has only posted the deletion; after this call the guarded pointer must be
        // null, which proves that the next click creates a new object.
        flushDeletes();
        QVERIFY(!first);
        h.click(s.button);
        QCOMPARE(h.window->findChildren<QWidget *>(s.name).size(), 1);
    }

    void captions_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("chinese");
        // Three windows in two starting languages give six rows.
        for (const char *which : {"environment", "switch", "position"}) {
            QTest::addRow("%s opened in Chinese", which) << which << true;
            QTest::addRow("%s opened in English", which) << which << false;
        }
    }
    // The language of the moment at opening, then every switch while open.
    void captions() {
        QFETCH(QString, which);
        QFETCH(bool, chinese);
        const ModuleWindow s = moduleWindow(which);
        Harness h;
        // The language is chosen before the window exists, so the first check covers the captions
        // set at opening and the later ones cover changes while it is open.
        selectLanguage(h, chinese);
        h.click(s.button);
        QWidget *w = ui::child<QWidget>(h.window.get(), s.name);
        verifyLanguage(w, s, chinese);
        // A mismatch inside verifyLanguage() does not stop this function, and without the return
        // the following checks would only add further failures.
        if (QTest::currentTestFailed())
            return;
        selectLanguage(h, !chinese);
        verifyLanguage(w, s, !chinese);
        if (QTest::currentTestFailed())
            return;
        // Switching back shows that the captions can be replaced more than once and were not
        // merely set at opening.
        selectLanguage(h, chinese);
        verifyLanguage(w, s, chinese);
    }

    // All three open at once follow one switch.
    void switchReachesEveryOpenWindow() {
        Harness h;
        // Starting in English makes the later change to Chinese a real one for all three windows.
        selectLanguage(h, false);
        for (const char *which : {"environment", "switch", "position"})
            h.click(moduleWindow(QString::fromLatin1(which)).button);
        selectLanguage(h, true);
        for (const char *which : {"environment", "switch", "position"}) {
            const ModuleWindow s = moduleWindow(QString::fromLatin1(which));
            verifyLanguage(ui::child<QWidget>(h.window.get(), s.name), s, true);
        }
        // Row 1's title shares its name with a label of the running-information
        // page; the main window's captions must stay on that page.
        auto *environment = ui::child<QWidget>(h.window.get(), str(u"BMS系统环境湿度监测数据"));
        // The label inside the window must keep its row number; a language change that searched by
        // name across all children could overwrite it with the caption of the label on the page.
        QCOMPARE(text(environment, str(u"最高BIC温度标记标签")), QStringLiteral("1#"));
        QVERIFY(!environment->isAncestorOf(h.get<QLabel>(str(u"最高BIC温度标记标签"))));
    }

    void environmentStartsUnknown() {
        Harness h;
        live::EnvironmentWindow *w = openEnvironment(h);
        QVERIFY(w);
        for (int i = 1; i <= 8; ++i) {
            QCOMPARE(text(w, str(u"温湿度传感器%1温度值标签").arg(i)), QStringLiteral("*"));
            QCOMPARE(text(w, str(u"温湿度传感器%1湿度值标签").arg(i)), QStringLiteral("*"));
            // 600 is the age at which a reading stops being valid, so a sensor that has never
            // reported starts out as expired, not as fresh.
            QCOMPARE(w->sensorAge(i), 600);
        }
        // The stars last only until the first tick, which replaces them by the word for invalid.
        QCOMPARE(ageTexts(w), QStringList(8, QStringLiteral("*")));
        QCOMPARE(text(w, str(u"最高BIC温度标记标签")), QStringLiteral("1#"));
        QCOMPARE(text(w, str(u"最高BIC温度标记标签10")), QStringLiteral("8#"));
        auto *timer = ui::child<QTimer>(w, str(u"环境温湿度监测窗口时钟1"));
        QVERIFY(timer->isActive());
        // One tick stands for one second. The ageing tests call tick() directly and so do not have
        // to wait for this timer.
        QCOMPARE(timer->interval(), 1000);
    }

    void environmentFrames() {
        Harness h;
        startAt019(h);
        live::EnvironmentWindow *w = openEnvironment(h);
        // The fields are sensor 01, status 00, humidity 03E8 and temperature FF9C, both in tenths:
        // 1000 gives 100.0, and FF9C as a signed word is -100 and gives -10.0.
        reply(h, "09A20015", "010003E8", "FF9C0000");
        // Sensor 8 is the last row; 01F4 is 500 and gives 50.0, and 00FA is 250 and gives 25.0.
        reply(h, "09A20015", "080001F4", "00FA0000");
        QCOMPARE(text(w, str(u"温湿度传感器1湿度值标签")), QStringLiteral("100.0"));
        QCOMPARE(text(w, str(u"温湿度传感器1温度值标签")), QStringLiteral("-10.0"));
        QCOMPARE(text(w, str(u"温湿度传感器8湿度值标签")), QStringLiteral("50.0"));
        QCOMPARE(text(w, str(u"温湿度传感器8温度值标签")), QStringLiteral("25.0"));
        QCOMPARE(w->sensorAge(1), 0);
        QCOMPARE(w->sensorAge(8), 0);
        // A reply resets only the age of the sensor it names.
        QCOMPARE(w->sensorAge(2), 600);

        // A status other than 00 leaves the row alone.
        w->tick();
        reply(h, "09A20015", "01010000", "80000000");
        QCOMPARE(text(w, str(u"温湿度传感器1湿度值标签")), QStringLiteral("100.0"));
        QCOMPARE(text(w, str(u"温湿度传感器1温度值标签")), QStringLiteral("-10.0"));
        QCOMPARE(w->sensorAge(1), 1);
        // A sensor status other than 00 counts as a normal answer and does not raise the error
        // indication.
        QVERIFY(!h.state().errorFlag);
    }

    // Silent sensors show Invalid after the first second; one that reports
    // counts 1 .. 600 and turns Invalid on the 601st second, keeping its values.
    void environmentAgeing() {
        Harness h;
        startAt019(h);
        live::EnvironmentWindow *w = openEnvironment(h);
        // The ages start at the limit of 600, so a single second is enough to turn all eight texts
        // into Invalid.
        w->tick();
        QCOMPARE(ageTexts(w), QStringList(8, QStringLiteral("Invalid")));

        // Sensor 3 reports 0258, which is 600 and shows as 60.0, and 00C8, which is 200 and shows
        // as 20.0. The age is reset at once, but its text is only written by tick().
        reply(h, "09A20015", "03000258", "00C80000");
        QCOMPARE(ageTexts(w)[2], QStringLiteral("Invalid")); // until the next tick
        w->tick();
        QCOMPARE(ageTexts(w)[2], QStringLiteral("1"));
        QCOMPARE(ageTexts(w)[1], QStringLiteral("Invalid"));
        // These 599 ticks follow the one above, so the text has gone through 1 to 600 when the
        // loop ends.
        for (int second = 2; second <= 600; ++second)
            w->tick();
        QCOMPARE(ageTexts(w)[2], QStringLiteral("600"));
        // The 601st tick finds the age at its limit: the text changes to Invalid, and the number
        // stays at 600 instead of growing further.
        w->tick();
        QCOMPARE(ageTexts(w)[2], QStringLiteral("Invalid"));
        QCOMPARE(w->sensorAge(3), 600);
        QCOMPARE(text(w, str(u"温湿度传感器3湿度值标签")), QStringLiteral("60.0"));
        QCOMPARE(text(w, str(u"温湿度传感器3温度值标签")), QStringLiteral("20.0"));

        // The word follows the language at the next tick, not at the switch.
        selectLanguage(h, true);
        // The invalid text is no caption, so the language change leaves it as it is until tick()
        // writes it again.
        QCOMPARE(ageTexts(w)[2], QStringLiteral("Invalid"));
        w->tick();
        QCOMPARE(ageTexts(w), QStringList(8, str(u"无效")));
    }

    void switchCommands_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("onTime");
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        // The first half holds the switch number, 00, then 01 for on or 00 for off, and last the
        // complement of that byte, FE or FF. The second half is the on-time in seconds, or all F
        // when no time applies.
        QTest::newRow("5 on") << str(u"开关5持续开_按钮被单击") << "" << 5 << QByteArray("050001FE")
                              << QByteArray("FFFFFFFF");
        QTest::newRow("5 off") << str(u"开关5关闭_按钮") << "" << 5 << QByteArray("050000FF")
                               << QByteArray("FFFFFFFF");
        QTest::newRow("1 off") << str(u"开关1关闭_按钮") << "" << 1 << QByteArray("010000FF")
                               << QByteArray("FFFFFFFF");
        // 600 seconds are sent as 258 in hex, filled up to eight digits.
        QTest::newRow("3 for 600 s") << str(u"开关3按时间开_按钮") << "600" << 3 << QByteArray("030001FE")
                                     << QByteArray("00000258");
        // The longest time allowed, 86400 seconds or one day, which is 15180 in hex; the row for
        // switch 4 covers the shortest, 1 second.
        QTest::newRow("8 for 86400 s")
            << str(u"开关8按时间开_按钮") << "86400" << 8 << QByteArray("080001FE") << QByteArray("00015180");
        // Leading zeros are accepted and the text is read as decimal, so 007 means 7.
        QTest::newRow("2 for 007 s") << str(u"开关2按时间开_按钮") << "007" << 2 << QByteArray("020001FE")
                                     << QByteArray("00000007");
        QTest::newRow("4 for 1 s") << str(u"开关4按时间开_按钮") << "1" << 4 << QByteArray("040001FE")
                                   << QByteArray("00000001");
    }
    void switchCommands() {
        QFETCH(QString, button);
        QFETCH(QString, onTime);
        QFETCH(int, row);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        Harness h;
        startAt019(h);
        live::SwitchWindow *w = openSwitches(h);
        // The edit box must belong to the same row as the button. For the plain on and off rows it
        // is left empty, which must not hold back the command.
        ui::child<QLineEdit>(w, str(u"开关%1设定时间编辑框").arg(row))->setText(onTime);
        ui::child<QPushButton>(w, button)->click();
        QCOMPARE(h.serial->take(), request("09A20010", d1, d2));
        // The label changes to Wait as soon as the command goes out; only an acknowledgement turns
        // it into Done.
        QCOMPARE(text(w, str(u"开关%1反馈信息标签").arg(row)), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
    }

    void onTimeRefused_data() {
        QTest::addColumn<QString>("onTime");
        QTest::addColumn<bool>("chinese");
        // 0 and 86401 lie just outside the allowed range of 1 to 86400. The others are not plain
        // digits: a sign is refused even in +5, where the number itself would fit.
        for (const char *t : {"86401", "0", "-5", "1.5", "", "abc", "+5"})
            QTest::addRow("'%s'", t) << QString::fromLatin1(t) << false;
        QTest::newRow("Chinese") << "0" << true;
    }
    // A message box, nothing sent, the label as it was and no error indication.
    void onTimeRefused() {
        QFETCH(QString, onTime);
        QFETCH(bool, chinese);
        Harness h;
        startAt019(h);
        selectLanguage(h, chinese);
        live::SwitchWindow *w = openSwitches(h);
        ui::child<QLineEdit>(w, str(u"开关6设定时间编辑框"))->setText(onTime);
        // Has to be in place before the click, because the message box comes up during that click;
        // its title and text are read afterwards.
        test::MessageBoxCatcher box;
        ui::child<QPushButton>(w, str(u"开关6按时间开_按钮"))->click();
        QCOMPARE(box.title, chinese ? str(u"错误") : QStringLiteral("Error"));
        QCOMPARE(box.text, chinese ? str(u"开关开启时间需要设置为 1秒 ~ 86400秒之间，请检查！")
                                   : QStringLiteral("The switch on time needs to be set between 1 second "
                                                    "and 86400 seconds. Please check!"));
        // The time is checked before the command is built, so a refused value leaves no trace on
        // the line.
        QCOMPARE(h.serial->take(), QByteArray());
        QCOMPARE(text(w, str(u"开关6反馈信息标签")), QStringLiteral("*"));
        QVERIFY(!h.state().errorFlag);
    }

    void switchAcknowledgements() {
        Harness h;
        startAt019(h);
        live::SwitchWindow *w = openSwitches(h);
        // Reads the eight labels anew on each call, which lets the test compare the whole window
        // before and after a reply. Entry 0 is switch 1.
        auto feedback = [w] {
            QStringList out;
            for (int n = 1; n <= 8; ++n)
                out << text(w, str(u"开关%1反馈信息标签").arg(n));
            return out;
        };
        QCOMPARE(feedback(), QStringList(8, QStringLiteral("*")));
        ui::child<QPushButton>(w, str(u"开关5持续开_按钮被单击"))->click();
        ui::child<QPushButton>(w, str(u"开关2关闭_按钮"))->click();
        const QString W = QStringLiteral("Wait");
        const QString S = QStringLiteral("*");
        QCOMPARE(feedback(), (QStringList{S, W, S, S, W, S, S, S}));
        // These three replies must change nothing. The first and the third have 55 and AB where AA
        // marks success, and the second names switch 9, while the window has only 8.
        reply(h, "09A20011", "0555FFFF");
        reply(h, "09A20011", "09AAFFFF");
        reply(h, "09A20011", "02AB0000");
        QCOMPARE(feedback(), (QStringList{S, W, S, S, W, S, S, S}));
        // AA in the second byte acknowledges switch 5 alone; switch 2 goes on waiting.
        reply(h, "09A20011", "05AAFFFF");
        QCOMPARE(feedback(), (QStringList{S, W, S, S, QStringLiteral("Done"), S, S, S}));
        // An acknowledgement nobody waited for is applied as well.
        reply(h, "09A20011", "07AA0000");
        // This reply ends in 0000 and the one for switch 5 in FFFF, and both are applied, so the
        // bytes after AA play no part.
        QCOMPARE(feedback()[6], QStringLiteral("Done"));
    }

    void switchWithLinkIdle() {
        Harness h;
        // The link is not started here, unlike in the other switch tests.
        live::SwitchWindow *w = openSwitches(h);
        ui::child<QPushButton>(w, str(u"开关1持续开_按钮被单击"))->click();
        // The label says Wait even though nothing could be sent; the error indication is what
        // tells the user of the failure.
        QCOMPARE(text(w, str(u"开关1反馈信息标签")), QStringLiteral("Wait"));
        QVERIFY(h.state().errorFlag);
        QCOMPARE(h.serial->take(), QByteArray());
    }

    void positionRequests_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("d1");
        // The first byte is 10 in all three requests and the second gives the duration: FF reads
        // without end, 05 reads for five seconds and 00 stops.
        QTest::newRow("continuous") << str(u"持续读取GPS信息按钮") << QByteArray("10FFFFFF");
        QTest::newRow("5 seconds") << str(u"读取5秒GPS信息按钮") << QByteArray("1005FFFF");
        QTest::newRow("stop") << str(u"停止读取GPS信息按钮") << QByteArray("1000FFFF");
    }
    void positionRequests() {
        QFETCH(QString, button);
        QFETCH(QByteArray, d1);
        Harness h;
        startAt019(h);
        live::PositionWindow *w = openPosition(h);
        ui::child<QPushButton>(w, button)->click();
        QCOMPARE(h.serial->take(), request("09A20016", d1, "FFFFFFFF"));
        // A request by itself leaves the four labels as they were; they are filled only by
        // replies.
        for (const char16_t *l :
             {u"定位有效性显示标签", u"卫星UTC时间显示标签", u"纬度显示标签", u"经度显示标签"})
            QCOMPARE(text(w, str(l)), QStringLiteral("*"));
        QVERIFY(!h.state().errorFlag);
    }

    // Texts in the language of decoding time; a switch does not rewrite them.
    void positionFrames() {
        Harness h;
        startAt019(h);
        live::PositionWindow *w = openPosition(h);
        // Kind 10 carries validity and time: 80 means valid, 007B is 123 milliseconds, and
        // 000255B4 is 153012 in decimal, which is read as 15:30:12.
        reply(h, "09A20017", "1080007B", "000255B4");
        // Kind 11 is the latitude, 80 meaning north. 08B6 is 2230, that is 22 degrees and 30
        // minutes, and 3F000000 is the float 0.5 for the fraction of a minute. 30.5 / 60 is
        // 0.50833333, which gives 22.50833333.
        reply(h, "09A20017", "118008B6", "3F000000");
        // Kind 12 is the longitude, where 00 means west. 2C42 is 11330, so 113 degrees and 30
        // minutes, or 113.5 degrees.
        reply(h, "09A20017", "12002C42", "00000000");
        // Kind 13 has no effect on the four labels compared below.
        reply(h, "09A20017", "13800000", "00000000");
        const QStringList english = {QStringLiteral("Valid"), QStringLiteral("Time: 15:30:12.123"),
                                     QStringLiteral("North:22.50833333"),
                                     QStringLiteral("West:113.50000000")};
        auto shown = [w] {
            return QStringList{text(w, str(u"定位有效性显示标签")), text(w, str(u"卫星UTC时间显示标签")),
                               text(w, str(u"纬度显示标签")), text(w, str(u"经度显示标签"))};
        };
        QCOMPARE(shown(), english);
        selectLanguage(h, true);
        QCOMPARE(shown(), english);
        // With 00 in the second byte the fix is invalid, and the time is still shown: 00016B48 is
        // 93000, and the leading zero has to be restored to give 09:30:00.
        reply(h, "09A20017", "10000005", "00016B48");
        reply(h, "09A20017", "110008B6", "3F000000");
        // The same position with the direction bytes swapped, so latitude turns south and
        // longitude turns east while the numbers stay.
        reply(h, "09A20017", "12802C42", "00000000");
        QCOMPARE(shown(), (QStringList{str(u"无效"), str(u"时间： 09:30:00.005"), str(u"南纬：22.50833333"),
                                       str(u"东经：113.50000000")}));
    }

    void droppedWhileClosed_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("label");
        // The reply in each row is a valid one that would change the named label, so a star
        // afterwards means that it was dropped and not that it was refused.
        QTest::newRow("environment") << "environment" << QByteArray("09A20015") << QByteArray("020003E8")
                                     << QByteArray("00FA0000") << str(u"温湿度传感器2湿度值标签");
        QTest::newRow("switch") << "switch" << QByteArray("09A20011") << QByteArray("02AAFFFF")
                                << QByteArray("FFFFFFFF") << str(u"开关2反馈信息标签");
        QTest::newRow("position") << "position" << QByteArray("09A20017") << QByteArray("118008B6")
                                  << QByteArray("3F000000") << str(u"纬度显示标签");
    }
    // A closed window awaiting deletion gets nothing, a deleted one costs
    // nothing, and the reopened one starts at "*".
    void droppedWhileClosed() {
        QFETCH(QString, which);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, label);
        const ModuleWindow s = moduleWindow(which);
        Harness h;
        startAt019(h);
        h.click(s.button);
        // The guarded pointer turns null on deletion, which lets the test tell a window that is
        // closed from one that is gone.
        QPointer<QWidget> closed = ui::child<QWidget>(h.window.get(), s.name);
        closed->close();
        // The window still exists here, because closing has only posted its deletion. This is the
        // state in which a reply could reach it by mistake.
        QVERIFY(closed);
        reply(h, id, d1, d2);
        QCOMPARE(text(closed, label), QStringLiteral("*"));
        flushDeletes();
        QVERIFY(!closed);
        // Now there is no window object at all, and the reply must neither crash nor be stored for
        // the next one.
        reply(h, id, d1, d2);
        h.click(s.button);
        QWidget *reopened = ui::child<QWidget>(h.window.get(), s.name);
        QCOMPARE(text(reopened, label), QStringLiteral("*"));
        // Open again: the same reply is applied.
        reply(h, id, d1, d2);
        // Proves that the reply was good and that the reopened window is connected to the link,
        // without which the stars above would mean little.
        QVERIFY(text(reopened, label) != QStringLiteral("*"));
        QVERIFY(!h.state().errorFlag);
    }

    // Closing the main window closes the module windows.
    void closedWithTheMainWindow() {
        Harness h;
        h.window->show();
        // The guarded pointers outlive the windows and become null as these are deleted, so they
        // can be checked at the end.
        QList<QPointer<QWidget>> windows;
        for (const char *which : {"environment", "switch", "position"}) {
            const ModuleWindow s = moduleWindow(QString::fromLatin1(which));
            h.click(s.button);
            windows << QPointer<QWidget>(ui::child<QWidget>(h.window.get(), s.name));
        }
        h.window->close();
        // The main window object is still held by the harness at this point, so the module windows
        // must be gone because they were closed, not because their parent was destroyed.
        flushDeletes();
        for (const QPointer<QWidget> &w : windows)
            QVERIFY(!w);
    }
};

QTEST_MAIN(TestModuleWindows)
#include "test_module_windows.moc"
