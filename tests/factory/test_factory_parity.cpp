// The pre-calibration bms-cli runs sends what the factory window sends: the
// same requests, in the same order, byte for byte, from the same preset.
#include "core/factory_steps.h"
#include "factory/factory_window.h"
#include "session/device.h"
#include "session/factory_jobs.h"
#include "support/harness.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using factory::FactoryWindow;

// Each row runs one sequence twice through a Harness link, first by clicking the window's buttons
// and then through a FactoryJob, and compares the bytes written.
class TestFactoryParity : public QObject {
    Q_OBJECT

private slots:
    void windowAndParametersSendTheSame_data() {
        QTest::addColumn<bool>("ccm");
        QTest::newRow("BMC") << false;
        QTest::newRow("CCM") << true;
    }
    void windowAndParametersSendTheSame() {
        QFETCH(bool, ccm);
        // "09A0FF" is the factory file content; without it the main window's button would not open
        // the factory window.
        test::Harness h(QByteArray(), QByteArray("09A0FF"));
        h.startSerial();
        // A poll sent in the middle would mix its bytes into one of the two captures.
        h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        h.click(QStringLiteral("打开出厂标定功能按钮"));
        FactoryWindow *w = h.window->findChild<FactoryWindow *>();
        QVERIFY(w);
        // With a pause that returns at once, the click below returns after the whole sequence has
        // run.
        w->setPause([](int, const QObject *) {});
        ui::child<QPushButton>(w, ccm ? QStringLiteral("已预置CCM参数组1按钮1")
                                      : QStringLiteral("预置BMC参数组1按钮"))
            ->click();
        h.serial->take();
        ui::child<QPushButton>(w, ccm ? QStringLiteral("预标定CCM模块按钮")
                                      : QStringLiteral("预标定BMC模块按钮"))
            ->click();
        const QByteArray byWindow = h.serial->take();
        // This also rules out a comparison of two empty captures: 7 requests for CCM, 43 for BMC.
        QCOMPARE(byWindow.count("\r\n"), ccm ? 7 : 43);

        session::Device device(h.link());
        auto driver = std::make_unique<session::ParameterDriver>(device);
        if (ccm)
            driver->preset(core::factory::ccmPage().catalogue);
        else
            for (const core::factory::StepPage &page : core::factory::bmcPages())
                driver->preset(page.catalogue);
        session::FactoryJob job(h.link(),
                                ccm ? session::FactorySequence::CcmPreCalibration
                                    : session::FactorySequence::BmcPreCalibration,
                                std::move(driver), 500);
        job.setPauseHook([](int, const QObject *) {});
        job.start();
        // start() must likewise have finished by now, or the capture would be cut short.
        QVERIFY(!job.running());
        QCOMPARE(h.serial->take(), byWindow);
    }
};

QTEST_MAIN(TestFactoryParity)
#include "test_factory_parity.moc"
