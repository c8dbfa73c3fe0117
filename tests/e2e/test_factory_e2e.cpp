// The factory pre-calibration against bms-sim: the preset goes out through
// the real link, and every row read back afterwards equals the preset.
#include "app/main_window.h"
#include "factory/factory_window.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/pack.h"
#include "params/temperature.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "ui/window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

using test::SimProcess;

class TestFactoryEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void bmcPreCalibrationReadsBack() {
        // The simulator and the tool must be given the same factory prefix, here 09A0FF, for the
        // factory lines to be understood on both sides.
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--factory-prefix"), QStringLiteral("09A0FF")});
        const quint16 port = sim.port();
        // The port is the one the simulator got, and the fourth field is the BMC number, 05F5E100
        // on the wire.
        test::Tool tool("127.0.0.1," + QByteArray::number(port) + ",,100000000,1,0,1,1,", "09A0FF");
        app::MainWindow &main = *tool.window;
        ui::child<QPushButton>(&main, QStringLiteral("通信按钮"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(main.link().isLinkRunning(), 5000);

        ui::child<QPushButton>(&main, QStringLiteral("打开出厂标定功能按钮"))->click();
        // The factory window is found by name in the main window's object tree, so the main window
        // has to outlive this pointer.
        auto *factory = main.findChild<factory::FactoryWindow *>(QStringLiteral("出厂参数标定"));
        QVERIFY(factory);
        // Short real pauses: replies keep flowing while the sequence waits.
        factory->setPause([](int, const QObject *until) { ui::waitWithEvents(20, until); });
        ui::child<QPushButton>(factory, QStringLiteral("预置BMC参数组1按钮"))->click();
        // The preset fills the input boxes of the main window, and the calibration afterwards
        // sends what it finds there.
        QCOMPARE(ui::child<QLineEdit>(&main, QStringLiteral("最高极限电压设定编辑框"))->text(),
                 QStringLiteral("3700"));
        ui::child<QPushButton>(factory, QStringLiteral("预标定BMC模块按钮"))->click();
        // 0E74 is the 3700 typed by the preset; the rest of the data is filled with F.
        QVERIFY(!sim.waitFor(QStringLiteral("^< T,05F5E100,6,09A00176,0E74FFFF,FFFFFFFF,$")).isEmpty());

        // Every saved row was acknowledged.
        std::vector<params::ParamRow> rows;
        // The six tables are copied into one list, so the same loops cover the save, the read and
        // the comparison.
        for (auto table :
             {params::cellVoltageLimitRows(), params::cellVoltageRunRows(), params::temperatureRows(),
              params::packRows(), params::batteryTypeRows(), params::signalRows()})
            rows.insert(rows.end(), table.begin(), table.end());
        auto display = [&](const params::ParamRow &r) {
            return ui::child<QLabel>(&main, QString::fromUtf16(r.display));
        };
        for (const params::ParamRow &r : rows)
            QTRY_COMPARE_WITH_TIMEOUT(display(r)->text(), QStringLiteral("Done"), 5000);

        // Read every row back and compare with what the preset typed or chose.
        for (const params::ParamRow &r : rows)
            ui::child<QPushButton>(&main, QString::fromUtf16(r.readButton))->click();
        for (const params::ParamRow &r : rows) {
            QLabel *label = display(r);
            // The labels still said Done from the save. The click on the read button replaces that
            // with Wait, so a text other than Wait is the reply.
            QTRY_VERIFY_WITH_TIMEOUT(label->text() != QStringLiteral("Wait"), 5000);
            const QString name = QString::fromUtf16(r.input);
            // Rows with a list of items are compared by the chosen text. The others are compared
            // as numbers within 0.001, because the reply may be written with other decimals than
            // the typed text: 3700 and 3700.000 agree.
            if (r.entry().items) {
                QCOMPARE(label->text(), ui::child<QComboBox>(&main, name)->currentText());
            } else {
                const QString typed = ui::child<QLineEdit>(&main, name)->text();
                QVERIFY2(
                    qAbs(label->text().toDouble() - typed.toDouble()) < 1e-3,
                    qPrintable(name + QStringLiteral(": ") + label->text() + QStringLiteral(" vs ") + typed));
            }
        }
        // The link must have survived the whole sequence of saves and reads.
        QVERIFY(main.link().isLinkRunning());
    }

    // A BMC that refuses every save: the run's record pairs each real reply
    // (plain or with its sub-code echoed) with its step.
    void everyStepRefused() {
        // With --nak the simulator answers a save with a refusal instead of staying silent, so the
        // steps end as refused and not as unanswered.
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--factory-prefix"), QStringLiteral("09A0FF"),
                        QStringLiteral("--nak")});
        test::Tool tool(test::tcpSettings(sim.port(), 1), "09A0FF");
        tool.start();
        QTRY_VERIFY_WITH_TIMEOUT(tool.link().isLinkRunning(), 5000);
        tool.get<QPushButton>(QStringLiteral("打开出厂标定功能按钮"))->click();
        auto *factory = tool.window->findChild<factory::FactoryWindow *>(QStringLiteral("出厂参数标定"));
        QVERIFY(factory);
        // The pause turns the event loop, giving a refusal time to arrive before the next step
        // goes out, so that it is recorded against its own step.
        factory->setPause([](int, const QObject *until) { ui::waitWithEvents(100, until); });
        ui::child<QPushButton>(factory, QStringLiteral("预置BMC参数组1按钮"))->click();
        ui::child<QPushButton>(factory, QStringLiteral("预标定BMC模块按钮"))->click();
        // The text is compared without waiting, so the click has to run the whole sequence before
        // it returns. 43 refused out of 43 steps means that no reply was lost or paired with the
        // wrong step.
        QCOMPARE(ui::child<QLabel>(factory, QStringLiteral("factoryStepLabel"))->text(),
                 QStringLiteral("BMC pre-calibration done, 43 steps: 43 refused"));
    }
};

QTEST_MAIN(TestFactoryEndToEnd)
#include "test_factory_e2e.moc"
