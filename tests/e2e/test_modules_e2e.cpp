// The module windows and the update check against bms-sim: the real main
// window over the real TCP transport, the simulator as BMC and update server.
#include "app/main_window.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "ui/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using test::SimProcess;

namespace {

// Drives the real main window against a bms-sim process and judges each feature from both ends:
// the text of labels in the module windows, and the lines the simulator prints. Every test builds
// its own Running, which starts the simulator first and then a tool set to its port. The link
// stays down until a test toggles it, so a test can prepare windows before traffic flows. Replies
// arrive through the event loop, so results are polled up to a time limit instead of being read
// right after a click.
constexpr int kTimeout = 10000;

struct Running {
    // English, direct mode over TCP; updateServer: the tool's "HOST:PORT" setting.
    explicit Running(const QStringList &simArgs, bool withUpdateServer = false)
        : sim(QStringList{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                          QStringLiteral("0")} +
              simArgs) {
        // The simulator is started with port 0, so the port to connect to is known only by asking
        // the running process.
        const quint16 port = sim.port();
        const QString update = withUpdateServer
                                   ? QStringLiteral("127.0.0.1:") +
                                         sim.waitFor(QStringLiteral("^update listening ")).section(u':', -1)
                                   : QString();
        // Built in the body, not in the initialiser list, because the settings need the port and
        // the update address worked out just above.
        tool = std::make_unique<test::Tool>(test::tcpSettings(port, 1), QByteArray(), update);
        // Borrowed from the tool, which owns the window; valid only as long as the tool lives.
        main = tool->window.get();
    }
    template <class T> T *get(const QString &name) const { return ui::child<T>(main, name); }
    void click(const QString &name) const { get<QPushButton>(name)->click(); }
    bool running() const { return main->link().isLinkRunning(); }
    // Start or Stop, whichever the button offers.
    void toggle() const { click(QStringLiteral("通信按钮")); }
    // Counts what has been printed up to the call and does not wait. Callers first wait for
    // something that shows the traffic of interest is over, or the count could be too low.
    qsizetype printed(const QString &prefix) {
        const QStringList lines = sim.lines();
        return std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.startsWith(prefix); });
    }

    // Declared before the tool, so it is destroyed after it: the window and its link go away while
    // the simulator still exists.
    SimProcess sim;
    std::unique_ptr<test::Tool> tool;
    app::MainWindow *main = nullptr;
};

QString text(const QWidget *window, const QString &label) {
    return ui::child<QLabel>(window, label)->text();
}
QString temperature(const QWidget *w, int row) {
    return text(w, QStringLiteral("温湿度传感器%1温度值标签").arg(row));
}
QString humidity(const QWidget *w, int row) {
    return text(w, QStringLiteral("温湿度传感器%1湿度值标签").arg(row));
}
QString age(const QWidget *w, int row) {
    return text(w, QStringLiteral("温湿度传感器%1时间标签").arg(row));
}
// Tells a counted age from the "*" and "Invalid" texts. A bare toInt() gives 0 for those, which
// would look like a fresh age.
bool isNumber(const QString &t) {
    bool ok = false;
    t.toInt(&ok);
    return ok;
}

} // namespace

class TestModulesEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // Three sensors, the second silent after its first frame: it shows once,
    // ages while the others keep reporting, and a window opened later only
    // ever shows it as "Invalid".
    void environmentAgesTheSilentSensor() {
        Running r({QStringLiteral("--env-sensors"), QStringLiteral("3"), QStringLiteral("--env-silent"),
                   QStringLiteral("2")});
        const QString windowName = QStringLiteral("BMS系统环境湿度监测数据");
        // Open before the link starts, so that the silent sensor's one frame is shown.
        r.click(QStringLiteral("打开环境温湿度窗口按钮"));
        // Looked up straight after the click with no wait, so the button has to create the window
        // before click() returns.
        QWidget *first = r.get<QWidget>(windowName);
        r.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(r.running(), kTimeout);
        // "*" is what a row shows before its first report. All three rows must have left it,
        // including the one that reports once.
        QTRY_VERIFY_WITH_TIMEOUT(temperature(first, 1) != u"*" && temperature(first, 2) != u"*" &&
                                     temperature(first, 3) != u"*",
                                 kTimeout);
        for (int row = 1; row <= 3; ++row) {
            QVERIFY2(temperature(first, row).toDouble() > 15 && temperature(first, row).toDouble() < 35,
                     qPrintable(temperature(first, row)));
            QVERIFY2(humidity(first, row).toDouble() > 20 && humidity(first, row).toDouble() < 95,
                     qPrintable(humidity(first, row)));
        }
        // Three sensors are simulated, so the remaining five rows must stay untouched.
        for (int row = 4; row <= 8; ++row)
            QCOMPARE(temperature(first, row), QStringLiteral("*"));
        // Its age counts on from its one frame.
        QTRY_VERIFY_WITH_TIMEOUT(isNumber(age(first, 2)) && age(first, 2).toInt() >= 3, kTimeout);

        first->close();
        // Closing may delete the window only later, from the event loop. Without this wait the
        // lookup after reopening could return the old window, with its old readings.
        QTRY_VERIFY_WITH_TIMEOUT(!r.main->findChild<QWidget *>(windowName), kTimeout);
        r.click(QStringLiteral("打开环境温湿度窗口按钮"));
        QWidget *second = r.get<QWidget>(windowName);
        QVERIFY(second != nullptr);
        // Ages start at the limit: the first tick shows every row that has not
        // reported since the window opened as "Invalid".
        QTRY_VERIFY_WITH_TIMEOUT(
            isNumber(age(second, 1)) && isNumber(age(second, 3)) && age(second, 2) == u"Invalid", kTimeout);
        // The reading shown in the first window is not carried over to the new one.
        QCOMPARE(temperature(second, 2), QStringLiteral("*"));
        for (int row = 4; row <= 8; ++row)
            QCOMPARE(age(second, row), QStringLiteral("Invalid"));
        // Checked last so that it covers the whole run: the silent sensor's frame was printed
        // exactly once, so both windows were tested against a sensor that really stopped.
        QCOMPARE(r.printed(QStringLiteral("> T,05F5E100,7,09A20015,02")), 1);
    }

    void switchCommandDone_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button"); // after "开关<row>"
        QTest::addColumn<QString>("onTime");
        QTest::addColumn<QString>("request"); // the line bms-sim receives
        QTest::newRow("on") << 3 << QStringLiteral("持续开_按钮被单击") << QString()
                            << QStringLiteral("< T,05F5E100,6,09A20010,030001FE,FFFFFFFF,");
        // The row number leads the first data field as 05, and 600 seconds is 258 in hex, sent as
        // the eight digits 00000258. The untimed rows carry FFFFFFFF in that place.
        QTest::newRow("on for 600 s") << 5 << QStringLiteral("按时间开_按钮") << QStringLiteral("600")
                                      << QStringLiteral("< T,05F5E100,6,09A20010,050001FE,00000258,");
        QTest::newRow("off") << 8 << QStringLiteral("关闭_按钮") << QString()
                             << QStringLiteral("< T,05F5E100,6,09A20010,080000FF,FFFFFFFF,");
    }
    void switchCommandDone() {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, onTime);
        QFETCH(QString, request);
        Running r({});
        r.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(r.running(), kTimeout);
        r.click(QStringLiteral("打开开关量控制窗口按钮"));
        auto *window = r.get<QWidget>(QStringLiteral("开关量控制"));
        const QString n = QString::number(row);
        // Only the timed case fills the edit, and it does so before the click that sends the
        // command.
        if (!onTime.isEmpty())
            ui::child<QLineEdit>(window, QStringLiteral("开关") + n + QStringLiteral("设定时间编辑框"))
                ->setText(onTime);
        ui::child<QPushButton>(window, QStringLiteral("开关") + n + button)->click();
        auto *feedback =
            ui::child<QLabel>(window, QStringLiteral("开关") + n + QStringLiteral("反馈信息标签"));
        QTRY_COMPARE_WITH_TIMEOUT(feedback->text(), QStringLiteral("Done"), kTimeout);
        // The request is escaped and anchored at both ends, so the whole printed line has to match
        // literally, including its closing comma.
        QVERIFY(!r.sim.waitFor(QStringLiteral("^") + QRegularExpression::escape(request) + u'$').isEmpty());
        // Only the row acknowledged.
        for (int other = 1; other <= 8; ++other)
            if (other != row)
                QCOMPARE(text(window, QStringLiteral("开关%1反馈信息标签").arg(other)), QStringLiteral("*"));
        QVERIFY(!r.main->state().errorFlag);
    }

    void positionContinuous() {
        Running r({});
        r.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(r.running(), kTimeout);
        r.click(QStringLiteral("打开定位信息窗口按钮"));
        auto *window = r.get<QWidget>(QStringLiteral("定位信息"));
        ui::child<QPushButton>(window, QStringLiteral("持续读取GPS信息按钮"))->click();
        const QStringList labels{QStringLiteral("定位有效性显示标签"), QStringLiteral("卫星UTC时间显示标签"),
                                 QStringLiteral("纬度显示标签"), QStringLiteral("经度显示标签")};
        // The four labels must all be filled at the same moment before any is checked, so the
        // checks below never meet a placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(labels.cbegin(), labels.cend(),
                                              [&](const QString &l) { return text(window, l) == u"*"; }),
                                 kTimeout);
        QCOMPARE(text(window, labels[0]), QStringLiteral("Valid"));
        const QRegularExpression time(QStringLiteral("^Time: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
        QVERIFY2(time.match(text(window, labels[1])).hasMatch(), qPrintable(text(window, labels[1])));
        // Fixes the hemisphere, the whole degrees and the count of eight decimals, but leaves the
        // decimals themselves open.
        QVERIFY2(text(window, labels[2]).contains(QRegularExpression(QStringLiteral("^North:22\\.\\d{8}$"))),
                 qPrintable(text(window, labels[2])));
        QVERIFY2(text(window, labels[3]).contains(QRegularExpression(QStringLiteral("^East:113\\.\\d{8}$"))),
                 qPrintable(text(window, labels[3])));
        // Reports keep coming: the time moves on.
        const QString before = text(window, labels[1]);
        QTRY_VERIFY_WITH_TIMEOUT(text(window, labels[1]) != before, kTimeout);

        ui::child<QPushButton>(window, QStringLiteral("停止读取GPS信息按钮"))->click();
        // The stop is confirmed at the simulator's end, by the complete line it received, not by
        // the labels standing still.
        QVERIFY(!r.sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A20016,1000FFFF,FFFFFFFF,$")).isEmpty());
    }

    // Start, stop, start: one query in the run, and the hint stays.
    void updateHintOncePerRun() {
        Running r({QStringLiteral("--update-port"), QStringLiteral("0")}, true);
        // The hint and the timer are fetched once and used across the restart, so both must
        // outlive a stop of the link.
        auto *hint = r.get<QLabel>(QStringLiteral("新版提示"));
        auto *timer = r.get<QTimer>(QStringLiteral("升级查询控制定时器"));
        QCOMPARE(hint->text(), QString());
        r.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(r.running(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(hint->text(), QStringLiteral("Please upgrade to a new version"), kTimeout);
        QVERIFY(r.main->updateCheck().newVersionAvailable());
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), kTimeout);

        r.toggle();
        // Checked without waiting: the stop has to take effect within the click itself.
        QVERIFY(!r.running());
        r.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(r.running(), kTimeout);
        // The start set the timer again; its first tick stops it for good.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), kTimeout);
        // Counted only after the timer has stopped, since a query sent by the second start could
        // otherwise still be on its way.
        QCOMPARE(r.printed(QStringLiteral("< BMS-VX58")), 1);
        QCOMPARE(hint->text(), QStringLiteral("Please upgrade to a new version"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestModulesEndToEnd)
#include "test_modules_e2e.moc"
