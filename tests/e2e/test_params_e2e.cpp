// One row of every calibration page saved to bms-sim and read back.
#include "app/main_window.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using test::SimProcess;

namespace {

// Checks that values entered on the calibration pages reach bms-sim and come back. Running starts
// a simulator, connects a tool to it and starts the link at once, so tests begin by waiting for
// the link instead of clicking Start. The table-driven test pushes a value through edit or combo
// box, save button, read button and display label; two further tests step a current range and
// enter the setting mode. One label often serves several stages, showing "Wait", "Done" or a
// value, so the order of clicks and waits matters.
struct Running {
    Running()
        : sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
               QStringLiteral("0")}),
          tool(test::tcpSettings(sim.port(), 1)), main(tool.window.get()) {
        tool.start();
    }
    template <class T> T *get(const QString &name) const { return tool.get<T>(name); }
    void click(const QString &name) const { get<QPushButton>(name)->click(); }
    // Members are initialised in declaration order: the tool's settings use the simulator's port,
    // and main is taken from the tool's window. Reordering these three would read objects that are
    // not built yet.
    SimProcess sim;
    test::Tool tool;
    app::MainWindow *main;
};

} // namespace

class TestParamsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // Each row names the widgets of one parameter. The display label is used twice, first for the
    // save's "Done" and then for the value read back.
    void saveThenRead_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value"); // edit text, or "#n" for combo item n
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cell voltage")
            << QStringLiteral("最高极限电压设定编辑框") << QStringLiteral("4100")
            << QStringLiteral("保存最高极限电压按钮") << QStringLiteral("读最高极限电压按钮")
            << QStringLiteral("最高极限电压显示标签") << QStringLiteral("4100");
        // A negative value, so the sign has to survive the round trip.
        QTest::newRow("temperature") << QStringLiteral("充电高温保护设定编辑框") << QStringLiteral("-7")
                                     << QStringLiteral("保存充电高温保护按钮")
                                     << QStringLiteral("读充电高温保护按钮")
                                     << QStringLiteral("充电高温保护显示标签") << QStringLiteral("-7");
        // Typed as 120.5 but shown with three decimals; the comparison is numeric, so the number
        // of decimals does not decide the result.
        QTest::newRow("pack") << QStringLiteral("修改额定容量编辑框") << QStringLiteral("120.5")
                              << QStringLiteral("保存额定容量按钮") << QStringLiteral("读取额定容量按钮")
                              << QStringLiteral("额定容量Ah显示标签") << QStringLiteral("120.500");
        // Combo indexes start at 0, so "#3" picks the fourth item, which reads back as 04.
        QTest::newRow("characteristic")
            << QStringLiteral("电池类型选择组合框") << QStringLiteral("#3")
            << QStringLiteral("保存电池类型按钮") << QStringLiteral("读电池类型按钮")
            << QStringLiteral("电池类型显示标签") << QStringLiteral("04");
        // "YES" does not parse as a number, so this row is compared as exact text.
        QTest::newRow("signal") << QStringLiteral("是否打开蜂鸣器选择组合框") << QStringLiteral("#1")
                                << QStringLiteral("保存是否打开蜂鸣器按钮")
                                << QStringLiteral("读是否打开蜂鸣器按钮")
                                << QStringLiteral("是否打开蜂鸣器显示标签") << QStringLiteral("YES");
        QTest::newRow("BIC, all boards")
            << QStringLiteral("安装BIC数量设定编辑框") << QStringLiteral("3")
            << QStringLiteral("保存安装BIC数量按钮") << QStringLiteral("读安装BIC数量按钮")
            << QStringLiteral("参数标定界面安装BIC数量显示标签") << QStringLiteral("3");
        QTest::newRow("BIC, each board")
            << QStringLiteral("BIC安装单体数量设定编辑框") << QStringLiteral("12")
            << QStringLiteral("保存BIC单体数量按钮") << QStringLiteral("读BIC单体数量按钮")
            << QStringLiteral("BIC安装单体数量显示标签") << QStringLiteral("12");
        QTest::newRow("GB/T basic") << QStringLiteral("充电插座电流限制值设定编辑框")
                                    << QStringLiteral("125.5") << QStringLiteral("保存充电插座电流限制值按钮")
                                    << QStringLiteral("读充电插座电流限制值按钮")
                                    << QStringLiteral("充电插座电流限制值显示标签")
                                    << QStringLiteral("125.5");
        QTest::newRow("GB/T run") << QStringLiteral("充电电流调节编辑框") << QStringLiteral("30")
                                  << QStringLiteral("调节充电电流按钮")
                                  << QStringLiteral("读取调节充电电流值按钮")
                                  << QStringLiteral("调节充电电流显示标签") << QStringLiteral("30");
    }
    void saveThenRead() {
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(QString, save);
        QFETCH(QString, read);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        // A new simulator and tool for each data row, so no row sees a value saved by another.
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        // Until the count is known the poll asks for it, and its reply could
        // replace the count row's "Done" before a slow run looks.
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().bicCountKnown(), 5000);
        // "#3" becomes index 3 by dropping the first character; anything else is typed into a line
        // edit.
        if (value.startsWith(u'#'))
            r.get<QComboBox>(input)->setCurrentIndex(value.mid(1).toInt());
        else
            r.get<QLineEdit>(input)->setText(value);
        auto *label = r.get<QLabel>(display);
        r.click(save);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Done"), 5000);
        r.click(read);
        // Relies on the read click replacing "Done" with "Wait" before it returns. If "Done" were
        // still there, this wait would end at once and the checks below would judge the save's
        // reply.
        QTRY_VERIFY_WITH_TIMEOUT(label->text() != QStringLiteral("Wait"), 5000);
        bool numeric = false;
        const double expected = shown.toDouble(&numeric);
        // Whether the expected text parses as a number picks the comparison. Label text that is
        // not a number converts to 0, which fails because none of the expected numbers is 0.
        if (numeric)
            QVERIFY2(qAbs(label->text().toDouble() - expected) < 1e-3, qPrintable(label->text()));
        else
            QCOMPARE(label->text(), shown);
        QVERIFY(!r.main->state().errorFlag);
    }

    // Step the current range up by 10 %: the range read afterwards follows.
    void powerMeterStep() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        auto *range = r.get<QLabel>(QStringLiteral("总电流量程显示标签"));
        r.click(QStringLiteral("读总电流量程按钮"));
        QTRY_VERIFY_WITH_TIMEOUT(range->text() != QStringLiteral("Wait"), 5000);
        const double before = range->text().toDouble();
        // The value is the divisor of the final check, and text that is not a number would arrive
        // here as 0.
        QVERIFY(before > 0);
        r.get<QComboBox>(QStringLiteral("总电流步进标定选择组合框"))->setCurrentIndex(3);
        r.click(QStringLiteral("总电流检测步进微调加大按钮"));
        QTRY_COMPARE_WITH_TIMEOUT(range->text(), QStringLiteral("Done"), 5000);
        // The step is answered with "Done" in the same label, not with the new range, so the range
        // has to be read again.
        r.click(QStringLiteral("读总电流量程按钮"));
        QTRY_VERIFY_WITH_TIMEOUT(range->text() != QStringLiteral("Wait"), 5000);
        // Compares the ratio, so the starting range does not matter: 200 must become 220, with the
        // ratio within 0.001 of 1.1.
        QVERIFY2(qAbs(range->text().toDouble() / before - 1.1) < 1e-3, qPrintable(range->text()));
    }

    void settingMode() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        r.click(QStringLiteral("发送进入设定模式的按钮"));
        // The reply goes to a label of its own, so waiting for its final text is enough and no
        // "Wait" stage needs handling.
        QTRY_COMPARE_WITH_TIMEOUT(r.get<QLabel>(QStringLiteral("BMC响应设定模式命令的标签"))->text(),
                                  QStringLiteral("The setting mode has been entered"), 5000);
    }
};

QTEST_MAIN(TestParamsEndToEnd)
#include "test_params_e2e.moc"
