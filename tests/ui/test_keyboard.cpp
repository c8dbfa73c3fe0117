// The tool by keyboard alone: menus by Alt and their letter or F10, the tool
// windows by their shortcuts, Escape to close them, Enter to save a value.
#include "live/status_refresh.h"
#include "support/harness.h"
#include "ui/controls.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using test::Harness;

namespace {

// Sends synthetic key events to the program's windows and checks what each key brings about: a
// menu shows, an action triggers once, a window hides, or the serial line carries the same bytes
// as a button click. Each _data slot builds the rows that Qt Test feeds to the slot of the same
// name, and each row builds its own harness. The menu, shortcut and Escape tests go through Shown,
// because they need an active window, and through keys sent to a window or its focused control.
// The Enter test sends its key straight to the value box, so its window is not shown.
QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// A shown, active main window with the factory file, so every window can open.
struct Shown {
    Shown() : h({}, QByteArray("09A0FF")) {
        h.window->show();
        h.window->activateWindow();
        // Qt hands shortcuts and menu letters only to the active window, so no key may be sent
        // before this wait has run the events that activate it.
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    }
    // Matches on object name and visibility together, so a closed window that still exists is not
    // found. Gives null when nothing matches; callers check that before they use the result.
    QWidget *topLevel(const QString &name) const {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }
    Harness h;
};

// The key goes where a person's would: to the window's focused control.
void press(QWidget *window, QKeyCombination key) {
    // focusWidget() is null until some child has had the focus; the key then goes to the window
    // itself. A key that the focused control does not accept travels up through its parents, which
    // is how Escape can reach the window from a control inside it.
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // Each menu opens by Alt and its marked letter in both languages; F10
    // opens the first.
    void menusByKey_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("menu");
        // Key and modifiers packed into one int by toCombined(); the test unpacks them with
        // fromCombined(). F10 has no modifier, so its plain key value is already the combined one.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Alt+T, English")
            << false << "toolsMenu" << (Qt::ALT | Qt::Key_T).toCombined() << "&Tools";
        QTest::newRow("Alt+H, English")
            << false << "helpMenu" << (Qt::ALT | Qt::Key_H).toCombined() << "&Help";
        QTest::newRow("Alt+T, Chinese")
            << true << "toolsMenu" << (Qt::ALT | Qt::Key_T).toCombined() << str(u"工具(&T)");
        QTest::newRow("Alt+H, Chinese")
            << true << "helpMenu" << (Qt::ALT | Qt::Key_H).toCombined() << str(u"帮助(&H)");
        QTest::newRow("F10") << false << "toolsMenu" << int(Qt::Key_F10) << "&Tools";
    }
    void menusByKey() {
        QFETCH(bool, chinese);
        QFETCH(QString, menu);
        QFETCH(int, key);
        QFETCH(QString, caption);
        Shown s;
        // The language comes first, since both the caption and the letter marked in it belong to
        // the language chosen.
        s.h.get<QRadioButton>(chinese ? str(u"简体中文单选框") : str(u"英文单选框"))->click();
        auto *m = s.h.get<QMenu>(menu);
        QCOMPARE(m->title(), caption);
        // Shows that the menu was closed before, so that only the key can account for its being
        // visible below.
        QVERIFY(!m->isVisible());
        press(s.h.window.get(), QKeyCombination::fromCombined(key));
        QTRY_VERIFY(m->isVisible());
        m->close();
    }

    // Every tool window has its shortcut, which the menu shows beside it.
    // (What an action opens is its own room's test.)
    void toolShortcuts_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("profiles") << "profileAction" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
        QTest::newRow("plots") << "plotAction" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G);
        QTest::newRow("pack map") << "packMapAction" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M);
        QTest::newRow("events") << "eventsAction" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        // Save and Open are standard keys that Qt resolves for the platform, so these two rows
        // name the role and not the letters.
        QTest::newRow("save capture") << "saveCaptureAction" << QKeySequence(QKeySequence::Save);
        QTest::newRow("replay") << "openCaptureAction" << QKeySequence(QKeySequence::Open);
        QTest::newRow("recording") << "recordAction" << QKeySequence(Qt::CTRL | Qt::Key_R);
    }
    void toolShortcuts() {
        QFETCH(QString, action);
        QFETCH(QKeySequence, key);
        Shown s;
        auto *a = s.h.get<QAction>(action);
        QCOMPARE(a->shortcut(), key);
        QVERIFY(!key.isEmpty());
        // Cuts the action off from its handlers, so the key triggers it without opening anything.
        // This has to come before the spy is made: the spy listens to the same signal and would be
        // cut off too.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QSignalSpy triggered(a, &QAction::triggered);
        QTest::keySequence(s.h.window.get(), key);
        // Qt triggers neither of two enabled actions that share a key in the same context, so a
        // count of 0 can mean a clash as well as a missing shortcut.
        QCOMPARE(triggered.size(), 1);
        // No two actions share a key.
        for (QAction *other : s.h.window->findChildren<QAction *>())
            QVERIFY(other == a || other->shortcut() != key);
    }

    // Escape closes each tool window, whatever control has the focus.
    void escapeCloses_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("profiles") << "profileWindow";
        QTest::newRow("plots") << "plotWindow";
        QTest::newRow("pack map") << "packMapWindow";
        QTest::newRow("events") << "eventsWindow";
        QTest::newRow("monitor") << "Debug message";
        QTest::newRow("error") << str(u"出现了错误");
        QTest::newRow("factory") << str(u"出厂参数标定");
        QTest::newRow("BIC calibration") << str(u"BIC校准");
    }
    void escapeCloses() {
        QFETCH(QString, window);
        Shown s;
        // Keyed by the window names of the data rows. A row without an entry here would get an
        // empty function from the lookup, and calling that throws, so a new row needs its opener
        // too.
        const QHash<QString, std::function<void()>> open{
            {"profileWindow", [&] { s.h.window->openProfileWindow(); }},
            {"plotWindow", [&] { s.h.window->openPlotWindow(); }},
            {"packMapWindow", [&] { s.h.window->openPackMap(); }},
            {"eventsWindow", [&] { s.h.window->eventHistory().open(); }},
            {"Debug message", [&] { s.h.click(QStringLiteral("Debug按钮")); }},
            {str(u"出现了错误"),
             [&] {
                 // The error window has no button: the status refresh opens it when it finds this
                 // flag set. The tick is called by hand so that the test need not wait for the
                 // timer.
                 s.h.state().errorFlag = true;
                 s.h.window->statusRefresh().tick();
             }},
            {str(u"出厂参数标定"), [&] { s.h.click(str(u"打开出厂标定功能按钮")); }},
            {str(u"BIC校准"), [&] { s.h.click(str(u"BIC校准按钮")); }},
        };
        open[window]();
        QWidget *w = s.topLevel(window);
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        press(w, Qt::Key_Escape);
        // The key click is handled before press() returns, so the window must already be hidden
        // without further waiting.
        QVERIFY(!w->isVisible());
        QVERIFY(s.h.window->isVisible());
        // The main window itself stays open on Escape.
        press(s.h.window.get(), Qt::Key_Escape);
        QVERIFY(s.h.window->isVisible());
    }

    // Enter in a value box sends what that row's Save sends, a refusal included.
    void enterSaves_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("value");
        QTest::newRow("cell voltage")
            << str(u"充电终止电压设定编辑框") << str(u"保存充电终止电压按钮") << "3650";
        QTest::newRow("GB/T") << str(u"报告给充电机最高的SOC设定编辑框")
                              << str(u"保存报告给充电机最高的SOC按钮") << "95";
        QTest::newRow("refused") << str(u"充电终止电压设定编辑框") << str(u"保存充电终止电压按钮") << "";
    }
    void enterSaves() {
        QFETCH(QString, edit);
        QFETCH(QString, save);
        QFETCH(QString, value);
        // Index 0 holds the result of the Save button, index 1 that of Enter. Each pass has a
        // harness of its own, so the second starts from the same state as the first.
        QByteArray sent[2];
        bool refused[2];
        for (int byEnter = 0; byEnter < 2; ++byEnter) {
            Harness h;
            h.startSerial();
            // The result is dropped on purpose: what starting the line sent must not count as part
            // of the save.
            h.serial->take();
            h.state().errorFlag = false;
            auto *box = h.get<QLineEdit>(edit);
            box->setText(value);
            if (byEnter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                h.click(save);
            sent[byEnter] = h.serial->take();
            refused[byEnter] = h.state().errorFlag;
        }
        QCOMPARE(sent[1], sent[0]);
        QCOMPARE(refused[1], refused[0]);
        // Equal results alone would also hold if neither way sent anything. This ties them to the
        // row: 3650 must send something, the empty value nothing.
        QCOMPARE(sent[1].isEmpty(), value.isEmpty());
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
