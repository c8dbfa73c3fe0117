// The factory pre-calibration as a session job against bms-sim over loopback
// TCP, without a window: the preset pressed straight into the parameters,
// each step's record from the replies, the pause on the job's own timer, a
// cancel, and the job ending when its driver's object goes.
#include "core/calibration.h"
#include "core/factory_steps.h"
#include "core/line.h"
#include "core/param_catalogue.h"
#include "session/device.h"
#include "session/factory_jobs.h"
#include "session/link.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using core::factory::StepResult;
using session::FactoryJob;
using session::FactorySequence;

namespace {

bool isRead(const QString &id) {
    for (const core::ParamEntry &e : core::paramCatalogue())
        if (id == QLatin1String(e.readId))
            return true;
    return false;
}

struct Bench {
    explicit Bench(const QStringList &extra = {})
        : sim(QStringList{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                          QStringLiteral("0")} +
              extra) {
        // The steps' saves; the link's own poll reads are not theirs.
        QObject::connect(&link, &comm::Link::lineSent, &link, [this](const std::string &l) {
            const QString line = QString::fromStdString(l);
            if (isRead(line.section(u',', 3, 3)))
                return;
            sent << line;
        });
        // The runs' summaries for the event history.
        QObject::connect(&link, &comm::Link::eventNoted, &link,
                         [this](const QString &kind, const QString &english, const QString &, const QString &,
                                const QString &detail) {
                             if (kind == u"factory-run")
                                 runs << english + u' ' + detail;
                         });
        link.setChinese(false);
        clock.start();
    }
    bool start() {
        const quint16 port = sim.port();
        if (port == 0)
            return false;
        comm::LinkSettings s;
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = port;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.toggleLink();
        return QTest::qWaitFor([this] { return link.isLinkRunning(); }, 5000);
    }
    // A pre-calibration with the preset applied, as bms-cli runs it.
    std::unique_ptr<FactoryJob> job(bool ccm, int ms,
                                    const std::function<void(session::ParameterDriver &)> &inputs = {}) {
        auto driver = std::make_unique<session::ParameterDriver>(device);
        if (inputs)
            inputs(*driver);
        if (ccm)
            driver->preset(core::factory::ccmPage().catalogue);
        else
            for (const core::factory::StepPage &page : core::factory::bmcPages())
                driver->preset(page.catalogue);
        return std::make_unique<FactoryJob>(
            link, ccm ? FactorySequence::CcmPreCalibration : FactorySequence::BmcPreCalibration,
            std::move(driver), ms);
    }
    // The identifier of each request line sent.
    QStringList sentIds() const {
        QStringList ids;
        for (const QString &l : sent)
            ids << l.section(u',', 3, 3);
        return ids;
    }

    test::SimProcess sim;
    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    session::Device device{link};
    QElapsedTimer clock;
    QStringList sent;
    QStringList runs;
};

QStringList saveIds(std::span<const core::factory::PreStep> steps) {
    QStringList ids;
    for (const core::factory::PreStep &s : steps)
        ids << QString::fromLatin1(core::paramEntry(s.key).saveId);
    return ids;
}

// A driver whose object can go away, like the factory window.
class GuardedDriver : public session::ParameterDriver {
public:
    GuardedDriver(session::Device &device, const QObject *guard) : ParameterDriver(device), guard_(guard) {}
    bool alive() const override { return guard_ != nullptr; }

private:
    QPointer<const QObject> guard_;
};

} // namespace

class TestFactoryJobs : public QObject {
    Q_OBJECT

private slots:
    // Every step saves its preset value in order; acknowledged, refused and
    // unanswered come from the replies, matched to the step that sent them.
    void bmcPreCalibrationRecordsEachStep() {
        Bench b({QStringLiteral("--refuse"), QStringLiteral("pack.max_charge_current"),
                 QStringLiteral("--ignore"), QStringLiteral("power_meter.voltage_range")});
        QVERIFY(b.start());
        auto job = b.job(false, 30);
        QSignalSpy done(job.get(), &FactoryJob::finished);
        job->start();
        QVERIFY(done.wait(20000));
        QVERIFY(!job->running());
        QVERIFY(!job->cancelled());
        QCOMPARE(b.sentIds(), saveIds(core::factory::bmcSteps()));
        const core::factory::RunRecord &r = job->record();
        QCOMPARE(r.size(), std::size_t(43));
        for (std::size_t i = 0; i < r.size(); ++i) {
            const StepResult expected = i == 11   ? StepResult::Refused
                                        : i == 18 ? StepResult::Waiting
                                                  : StepResult::Acknowledged;
            QVERIFY2(r.result(i) == expected, qPrintable(QString::number(i + 1)));
        }
        // The preset's texts and items, as the window's boxes hold them.
        QCOMPARE(b.sent[8].section(u',', 3, 3), QStringLiteral("09A00132"));
        QVERIFY(b.sent[8].section(u',', 4, 4).startsWith(QStringLiteral("00"))); // rated capacity
        QCOMPARE(b.sent[7].section(u',', 4, 4), QStringLiteral("03FFFFFF"));     // battery type item 2
        const core::Words current =
            core::factorRequest(core::kAbsoluteFactor, *core::sensorFactor("0.2666666", 1));
        QCOMPARE(b.sent[16].section(u',', 4, 5), QString::fromStdString(current.d1 + "," + current.d2));
        QCOMPARE(b.runs,
                 QStringList{QStringLiteral(
                     "BMC pre-calibration: 43 of 43 steps, fail "
                     R"({"acknowledged":41,"done":43,"not_sent":0,"refused":1,"sequence":"bmc","steps":43,)"
                     R"("unanswered":1,"verdict":"fail"})")});
    }

    // An input the preset leaves empty takes the caller's value, else the
    // window's opening text.
    void dividerTakesTheGivenExtension_data() {
        QTest::addColumn<QString>("extension"); // empty: not given
        QTest::newRow("opening text") << QString();
        QTest::newRow("given") << QStringLiteral("120");
    }
    void dividerTakesTheGivenExtension() {
        QFETCH(QString, extension);
        Bench b;
        QVERIFY(b.start());
        auto job = b.job(false, 20, [&](session::ParameterDriver &d) {
            if (!extension.isEmpty())
                d.setInput("power_meter.voltage_range", {.item = -1, .text = extension});
        });
        QSignalSpy done(job.get(), &FactoryJob::finished);
        job->start();
        QVERIFY(done.wait(20000));
        const std::string ext =
            extension.isEmpty() ? std::string(core::factory::kExtensionDefault) : extension.toStdString();
        const core::Words w =
            core::factorRequest(core::kAbsoluteFactor, *core::dividerFactor(ext, "800", "10"));
        QCOMPARE(b.sent[18].section(u',', 3, 5), QString::fromStdString("09A0011A," + w.d1 + "," + w.d2));
        QCOMPARE(job->record().counts().acknowledged, 43);
    }

    // start() returns at once; the steps follow on the job's timer, a delay apart.
    void pausesOnItsTimer() {
        Bench b;
        QVERIFY(b.start());
        auto job = b.job(true, 200);
        QSignalSpy done(job.get(), &FactoryJob::finished);
        QStringList pressed;
        QList<qint64> at;
        job->setStepObserver([&](const QString &action) {
            pressed << action;
            at << b.clock.elapsed();
        });
        QElapsedTimer t;
        t.start();
        job->start();
        QVERIFY(t.elapsed() < 100);
        QVERIFY(job->running());
        QCOMPARE(pressed.size(), 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(pressed.size(), 7);
        QCOMPARE(pressed.last(), QStringLiteral("直流充电口自动设置电流传感器零位按钮"));
        QCOMPARE(b.sentIds(), saveIds(core::factory::ccmPage().steps));
        for (qsizetype i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 195, qPrintable(QString::number(i)));
        QCOMPARE(job->record().counts().acknowledged, 7);
        QCOMPARE(b.runs.size(), 1);
        QVERIFY2(b.runs[0].startsWith(u"CCM pre-calibration: 7 of 7 steps, pass {"), qPrintable(b.runs[0]));
    }

    // A cancel stops after the current step and its pause; the rest is not run.
    void cancelStopsAfterTheCurrentStep() {
        Bench b;
        QVERIFY(b.start());
        auto job = b.job(true, 50);
        QSignalSpy done(job.get(), &FactoryJob::finished);
        QObject::connect(&b.link, &comm::Link::lineSent, job.get(), [&] {
            if (b.sent.size() == 3)
                job->cancel();
        });
        job->start();
        QVERIFY(done.wait(5000));
        QCOMPARE(b.sent.size(), 3);
        QVERIFY(job->cancelled());
        const core::factory::RunRecord::Counts c = job->record().counts();
        QCOMPARE(c.acknowledged, 3);
        QCOMPARE(c.notRun, 4);
        QCOMPARE(b.runs.size(), 1);
        QVERIFY2(b.runs[0].startsWith(u"CCM pre-calibration: 3 of 7 steps, cancelled {"),
                 qPrintable(b.runs[0]));
    }

    // The driver's object goes during a pause: the job ends at its next check.
    void endsWhenTheDriverGoes() {
        Bench b;
        QVERIFY(b.start());
        auto guard = std::make_unique<QObject>();
        FactoryJob job(b.link, FactorySequence::CcmPreCalibration,
                       std::make_unique<GuardedDriver>(b.device, guard.get()), 100);
        QSignalSpy done(&job, &FactoryJob::finished);
        int pressed = 0;
        job.setStepObserver([&](const QString &) { ++pressed; });
        job.start();
        QTimer::singleShot(150, [&] { guard.reset(); });
        QVERIFY(done.wait(5000));
        QCOMPARE(pressed, 2);
        QVERIFY(!job.running());
        QTest::qWait(300);
        QCOMPARE(pressed, 2);
        QCOMPARE(job.record().counts().notRun, 5);
    }
};

QTEST_MAIN(TestFactoryJobs)
#include "test_factory_jobs.moc"
