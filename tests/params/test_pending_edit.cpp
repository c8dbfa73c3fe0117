// Each input of the main window is a view of its parameter's pending edit:
// typing or choosing sets it, a pending edit set elsewhere (a preset) shows in
// the control, and a save sends it.
#include "session/device.h"
#include "session/parameter.h"
#include "support/harness.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

class TestPendingEdit : public QObject {
    Q_OBJECT

private slots:
    // control: objectName; item: a combo's part of the edit, else the text's.
    void controlsShowThePendingEdit_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("item");
        QTest::newRow("edit row") << "pack.rated_capacity"
                                  << "修改额定容量编辑框" << false;
        QTest::newRow("combo row") << "characteristic.battery_type"
                                   << "电池类型选择组合框" << true;
        QTest::newRow("sensor output") << "power_meter.current_range"
                                       << "电流传感器参数输入编辑框" << false;
        QTest::newRow("sensor model") << "power_meter.current_range"
                                      << "BMC型号选择组合框" << true;
        QTest::newRow("DC port model") << "gbt.dc_port_current_range"
                                       << "直流充电口模块型号选择组合框" << true;
        QTest::newRow("installed BICs") << "bic.installed_count"
                                        << "安装BIC数量设定编辑框" << false;
    }
    void controlsShowThePendingEdit() {
        QFETCH(QString, key);
        QFETCH(QString, control);
        QFETCH(bool, item);
        test::Harness h;
        session::Parameter *p = h.window->device().bmc(key.toStdString());
        QVERIFY(p);
        if (item) {
            auto *combo = h.get<QComboBox>(control);
            QCOMPARE(p->pending().item, combo->currentIndex());
            combo->setCurrentIndex(2);
            QCOMPARE(p->pending().item, 2);
            p->setPendingItem(1);
            QCOMPARE(combo->currentIndex(), 1);
        } else {
            auto *edit = h.get<QLineEdit>(control);
            QCOMPARE(p->pending().text, edit->text());
            QTest::keyClicks(edit, QStringLiteral("12"));
            QCOMPARE(p->pending().text, edit->text());
            p->setPendingText(QStringLiteral("7"));
            QCOMPARE(edit->text(), QStringLiteral("7"));
        }
    }

    // A save sends the pending edit, set without touching the control.
    void saveSendsThePendingEdit() {
        test::Harness h;
        h.startSerial();
        h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        h.serial->take();
        h.window->device().parameter("cell.charge_end_voltage").setPendingText(QStringLiteral("3600"));
        h.click(QStringLiteral("保存充电终止电压按钮"));
        QCOMPARE(h.serial->take().count(",6,09A00182,000E10FF,"), 1);
    }
};

QTEST_MAIN(TestPendingEdit)
#include "test_pending_edit.moc"
