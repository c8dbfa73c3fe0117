// Windows on screens smaller than their form size: the main window, its
// child windows and the protocol monitor stay inside the available area,
// and the pages scroll to what does not fit.
//
// One screen is fixed per process, so main() runs this program once per
// screen of the table below, each on an offscreen screen of that size and
// scale.
#include "live/status_refresh.h"
#include "monitor/monitor.h"
#include "support/harness.h"
#include "ui/controls.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>

using test::Harness;

namespace {

// Checks that windows fit their screen, in a program that plays two roles. Started plainly, main()
// is a launcher: for each row of kScreens it writes a configuration for Qt's offscreen platform,
// runs the same executable again with kScreenVariable set, and counts the runs that fail. Started
// with the variable set, it creates the application on that screen and runs the tests. These show
// the main window first, because frames and layouts can only be measured once they exist, and then
// compare rectangles with the screen's available area.
struct Screen {
    const char *name;
    // Width and height are the size before scaling. Qt's coordinates shrink by the scale: 1366x768
    // at 1.5 leaves about 910x512 for the windows, the tightest row, and 1920x1080 at 2 leaves
    // 960x540.
    int width;
    int height;
    // Kept as text because it is handed on unchanged in an environment variable.
    const char *scale;
};

const Screen kScreens[] = {
    {"1920x1080 at 1", 1920, 1080, "1"},   {"1920x1080 at 1.5", 1920, 1080, "1.5"},
    {"1920x1080 at 2", 1920, 1080, "2"},   {"1366x768 at 1", 1366, 768, "1"},
    {"1366x768 at 1.5", 1366, 768, "1.5"},
};

// Being set is what makes a process run the tests; its value, the screen's name, is not read.
const char *const kScreenVariable = "BMS_TEST_SCREEN";

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

QRect available(const QWidget *w) {
    return w->screen()->availableGeometry();
}

// Position, then size: a rectangle at 10,20 that is 300 wide and 200 high reads "10,20 300x200".
QByteArray describe(const QRect &r) {
    return QByteArray::number(r.x()) + ',' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width()) +
           'x' + QByteArray::number(r.height());
}

// A macro and not a function, so that a failure returns from the test itself and is reported at
// the line that uses it. A frame that exactly touches the edge of the area still counts as inside.
#define VERIFY_INSIDE(frame, area)                                                                           \
    QVERIFY2((area).contains(frame), describe(frame) + " is not inside " + describe(area))

// Null when no visible top-level widget has that object name, so a window that failed to open is
// caught by the caller's QVERIFY.
QWidget *openTopLevel(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class TestScreens : public QObject {
    Q_OBJECT

    static void showMain(Harness &h, bool chinese) {
        // Chosen before the window is shown, so that the first frame already has the texts and
        // sizes of that language.
        h.get<QRadioButton>(chinese ? str(u"简体中文单选框") : str(u"英文单选框"))->click();
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    }

private slots:
    void firstFrameInsideTheScreen_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("startOffScreen");
        QTest::newRow("english") << false << false;
        QTest::newRow("chinese") << true << false;
        QTest::newRow("english, placed past the corner") << false << true;
    }
    void firstFrameInsideTheScreen() {
        QFETCH(bool, chinese);
        QFETCH(bool, startOffScreen);
        Harness h;
        const QRect area = available(h.window.get());
        // Leaves only 100 units to the corner, so the window has to move itself inside when it is
        // shown. On 1366x768 at 1, right() is 1365 and bottom() is 767, which puts it at 1265,667.
        if (startOffScreen)
            h.window->move(area.right() - 100, area.bottom() - 100);
        showMain(h, chinese);
        VERIFY_INSIDE(h.window->frameGeometry(), area);
        // The user can make it as small as the screen, too.
        const QSize border = h.window->frameGeometry().size() - h.window->size();
        // Takes the larger of the layout's hint and the explicit minimum in each direction, then
        // adds the frame, because the area has to hold the borders as well as the contents.
        const QSize smallest = h.window->minimumSizeHint().expandedTo(h.window->minimumSize()) + border;
        QVERIFY2(smallest.width() <= area.width() && smallest.height() <= area.height(),
                 describe(QRect(QPoint(), smallest)));
    }

    // The last cell, the last sensor and the button under them can be scrolled into view.
    void cellTableReachable() {
        Harness h;
        showMain(h, false);
        h.get<QTabWidget>(str(u"总选择夹"))->setCurrentIndex(0);
        auto *area = h.get<QWidget>(str(u"运行监视页"))->findChild<QScrollArea *>();
        QVERIFY(area);
        for (const char16_t *name : {u"单体16电压标签", u"单体16平衡标签", u"温度8标签", u"单体1电压标签",
                                     u"临时查看一次被屏蔽的单体数据按钮"}) {
            QWidget *w = h.get<QWidget>(str(name));
            // With margins of 0 the area scrolls just far enough to show the widget, so a widget
            // that does not fit fails the check below.
            area->ensureWidgetVisible(w, 0, 0);
            QApplication::processEvents();
            // A widget scrolled out of sight still counts as visible in Qt; that it can really be
            // seen is proved by the rectangle, mapped to the viewport, lying inside it.
            QVERIFY(w->isVisible());
            const QRect shown(w->mapTo(area->viewport(), QPoint()), w->size());
            QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(str(name)));
        }
    }

    void childWindowsInsideTheScreen_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("mainInCorner");
        // Pairs of the button to click and the object name of the window it opens. The null button
        // stands for the error window, which the test opens through the error flag. Six pairs with
        // two positions of the main window each give twelve rows.
        const std::pair<const char16_t *, const char16_t *> windows[] = {
            {u"打开出厂标定功能按钮", u"出厂参数标定"},
            {u"BIC校准按钮", u"BIC校准"},
            {u"打开环境温湿度窗口按钮", u"BMS系统环境湿度监测数据"},
            {u"打开开关量控制窗口按钮", u"开关量控制"},
            {u"打开定位信息窗口按钮", u"定位信息"},
            {nullptr, u"出现了错误"},
        };
        for (const auto &[button, window] : windows) {
            for (bool corner : {false, true}) {
                const QString row =
                    str(window) + (corner ? QStringLiteral(", main in the corner") : QString());
                QTest::newRow(qPrintable(row)) << (button ? str(button) : QString()) << str(window) << corner;
            }
        }
    }
    void childWindowsInsideTheScreen() {
        QFETCH(QString, button);
        QFETCH(QString, window);
        QFETCH(bool, mainInCorner);
        Harness h({}, "09A3");
        showMain(h, true);
        const QRect area = available(h.window.get());
        if (mainInCorner) // the user dragged it mostly off the screen
            h.window->move(area.right() - 150, area.bottom() - 120);
        if (button.isEmpty()) {
            h.state().errorFlag = true;
            h.window->statusRefresh().tick();
        } else {
            h.click(button);
        }
        QWidget *w = openTopLevel(window);
        QVERIFY(w);
        // Checked without waiting, right after opening: the window must be placed inside from the
        // start and not moved there later.
        VERIFY_INSIDE(w->frameGeometry(), area);
    }

    // The whole main window is on the screen, its status bar included, in
    // either language.
    void statusBarOnTheScreen_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }
    void statusBarOnTheScreen() {
        QFETCH(bool, chinese);
        Harness h;
        showMain(h, chinese);
        auto *bar = h.get<QWidget>(QStringLiteral("mainStatusBar"));
        QVERIFY(bar->isVisible());
        // The bar's own geometry is relative to its parent, while the available area is in global
        // coordinates, so the bar is mapped before the two are compared.
        const QRect shown(bar->mapToGlobal(QPoint()), bar->size());
        VERIFY_INSIDE(shown, available(h.window.get()));
        // Being inside is not enough, since a bar squeezed flat would pass; it must keep the
        // height it asks for.
        QVERIFY(bar->height() >= bar->sizeHint().height());
    }

    // The tool windows open inside the screen, shrunk to it where their
    // first size is larger.
    void toolWindowsInsideTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("plots") << "plotWindow";
        QTest::newRow("pack map") << "packMapWindow";
        QTest::newRow("profiles") << "profileWindow";
    }
    void toolWindowsInsideTheScreen() {
        QFETCH(QString, window);
        Harness h;
        showMain(h, false);
        // Any name but the first two opens the profile window, so a new row needs a branch of its
        // own here or openTopLevel() will not find its window.
        if (window == u"plotWindow")
            h.window->openPlotWindow();
        else if (window == u"packMapWindow")
            h.window->openPackMap();
        else
            h.window->openProfileWindow();
        QWidget *w = openTopLevel(window);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        VERIFY_INSIDE(w->frameGeometry(), available(h.window.get()));
    }

    // Opening the monitor leaves the main window where the user put it; a
    // language switch moves nothing of the outline.
    void nothingJumps() {
        Harness h;
        showMain(h, false);
        const QRect area = available(h.window.get());
        h.window->move(area.left() + 10, area.top() + 60);
        // Waits for the move to take effect, as the position read next is the reference for the
        // comparison after the monitor opens.
        QTRY_COMPARE(h.window->pos(), QPoint(area.left() + 10, area.top() + 60));
        const QPoint before = h.window->pos();
        h.click(QStringLiteral("Debug按钮"));
        QVERIFY(h.window->monitor().window());
        QCOMPARE(h.window->pos(), before);
        h.window->monitor().window()->close();

        auto *tabs = h.get<QWidget>(str(u"总选择夹"));
        // Runs pending events before measuring, so that a relayout caused by a language switch has
        // been applied and cannot slip past the comparison.
        const auto place = [&] {
            QApplication::processEvents();
            return QRect(tabs->mapTo(h.window.get(), QPoint()), tabs->size());
        };
        const QRect english = place();
        // The window starts in English, so each of the three clicks really switches the language:
        // both directions, and Chinese a second time.
        for (bool chinese : {true, false, true}) {
            h.get<QRadioButton>(chinese ? str(u"简体中文单选框") : str(u"英文单选框"))->click();
            QCOMPARE(place(), english);
        }
    }

    // The monitor's buttons, options and note are whole inside its page
    // however narrow the screen makes the window; the panes keep their room.
    void monitorControlsWhole() {
        Harness h;
        showMain(h, true);
        h.click(QStringLiteral("Debug按钮"));
        monitor::MonitorWindow *w = h.window->monitor().window();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        VERIFY_INSIDE(w->frameGeometry(), available(w));
        QWidget *page = ui::child<QWidget>(w, str(u"Debug message页"));
        QApplication::processEvents();
        for (const char16_t *name : {u"通信协议暂停显示按钮", u"清除接收显示区按钮", u"清除发送显示区按钮",
                                     u"清除接收和发送显示区按钮", u"窗口最高按钮", u"monitorTimestampsCheck",
                                     u"monitorFilterEdit", u"saveCaptureButton", u"标签52"}) {
            QWidget *c = ui::child<QWidget>(w, str(name));
            // Mapped to the page, because a control's own geometry is relative to its parent,
            // which need not be the page itself.
            const QRect shown(c->mapTo(page, QPoint()), c->size());
            QVERIFY2(page->rect().contains(shown),
                     qPrintable(str(name) + u' ' + QString::fromLatin1(describe(shown)) +
                                QStringLiteral(" in ") + QString::fromLatin1(describe(page->rect()))));
        }
        auto *note = ui::child<QLabel>(w, str(u"标签52"));
        // The note is cut off if its text, wrapped at the width it was given, needs more height
        // than it has.
        QVERIFY(note->heightForWidth(note->width()) <= note->height());
        auto *tx = ui::child<QWidget>(w, str(u"发送数据编辑框"));
        auto *pause = ui::child<QWidget>(w, str(u"通信协议暂停显示按钮"));
        QVERIFY(tx->geometry().right() < pause->geometry().left());
        // A narrow window must not make room for the buttons by squeezing the pane away.
        QVERIFY(tx->width() >= 150);
    }

    // Below the main window where it fits there; otherwise moved inside.
    void monitorPlacement_data() {
        // 0 leaves the main window at the height it opened with; other values are set before the
        // monitor opens.
        QTest::addColumn<int>("mainHeight");
        QTest::addColumn<int>("mainTop");
        QTest::newRow("main window at its first size") << 0 << 0;
        QTest::newRow("short main window") << 150 << 0;
        QTest::newRow("short main window moved down") << 150 << 200;
    }
    void monitorPlacement() {
        QFETCH(int, mainHeight);
        QFETCH(int, mainTop);
        Harness h;
        showMain(h, false);
        const QRect area = available(h.window.get());
        if (mainHeight > 0)
            h.window->resize(h.window->width(), mainHeight);
        h.click(QStringLiteral("Debug按钮"));
        monitor::MonitorWindow *w = h.window->monitor().window();
        QVERIFY(w);
        // The first round checks the placement on opening, the second the placement after the main
        // window moved to mainTop and the button was clicked again with the monitor still open.
        for (int round = 0; round < 2; ++round) {
            const QRect main = h.window->frameGeometry();
            const QRect frame = w->frameGeometry();
            VERIFY_INSIDE(frame, area);
            // QRect's bottom() is the last row inside, hence the 1: a main frame from 0 with
            // height 150 has bottom() 149, and the monitor starts at 150. The position is only
            // required where the whole frame fits there; otherwise being inside the area is
            // enough.
            const QRect below(main.left(), main.bottom() + 1, frame.width(), frame.height());
            if (area.contains(below))
                QCOMPARE(frame.topLeft(), below.topLeft());
            // Again after the user moved the main window.
            h.window->move(main.left(), mainTop);
            h.click(QStringLiteral("Debug按钮"));
        }
        // Where it fits below at its form size, it keeps that size.
        const QRect main = h.window->frameGeometry();
        // size() leaves out the window's borders, so they are added before asking whether 1024x500
        // fits. With the main frame's bottom at 149 and no borders, the monitor would end at 649,
        // which fits an area whose bottom is 767.
        const QSize border = w->frameGeometry().size() - w->size();
        if (main.bottom() + 500 + border.height() <= area.bottom() && 1024 + border.width() <= area.width())
            QCOMPARE(w->size(), QSize(1024, 500));
    }
};

int main(int argc, char *argv[]) {
    // Checked before any application object exists, because a process can hold only one and the
    // two roles need different kinds.
    if (qEnvironmentVariableIsSet(kScreenVariable)) {
        QApplication app(argc, argv);
        TestScreens t;
        return QTest::qExec(&t, argc, argv);
    }
    // The screen is read when the application starts: one run per screen.
    QCoreApplication launcher(argc, argv);
    int failed = 0;
    for (const Screen &s : kScreens) {
        // Lives until the end of this pass and removes its file then, so the file is there for as
        // long as the child process runs. The X's are replaced to give each file a unique name.
        QTemporaryFile config(QDir::tempPath() + QStringLiteral("/bms-screen-XXXXXX.json"));
        if (!config.open())
            return 1;
        // The ratio in the file stays at 1 for every screen; the scale comes from QT_SCALE_FACTOR
        // alone, so it is not applied twice.
        config.write(QStringLiteral(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,)"
                                    R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                         .arg(s.width)
                         .arg(s.height)
                         .toUtf8());
        // Writes out what is still buffered before the child reads the file; closing does not
        // delete it.
        config.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + config.fileName());
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(s.scale));
        // Without this the child would take the launcher's role and start children of its own
        // without end.
        env.insert(QString::fromLatin1(kScreenVariable), QString::fromLatin1(s.name));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args;
        // Hands on the arguments, so that a test name given to the launcher selects that test on
        // every screen.
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        std::printf("*** screen %s\n", s.name);
        // The child writes to the same output directly, so a heading left in this process's buffer
        // could appear after the results it belongs to.
        std::fflush(stdout);
        run.start(QCoreApplication::applicationFilePath(), args);
        // A run counts as failed when it does not start, takes longer than 240000 ms (four
        // minutes), crashes, or returns other than 0, which qExec() does when a test fails. The
        // remaining screens still run.
        if (!run.waitForFinished(240000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            std::printf("*** screen %s failed\n", s.name);
            ++failed;
        }
    }
    // The number of screens that failed, from 0 to 5, so 0 means that all of them passed.
    return failed;
}

#include "test_screens.moc"
