// bms-cli factory precalibrate against bms-sim over loopback TCP: the step
// report on stdout (text and --json), the exit statuses, the factory file
// it needs and the second run it refuses on the same device.
#include "core/param_catalogue.h"
#include "support/sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The outcome of one bms-cli call. The output stays one text here because jsonShape counts its
// newlines; other tests split it themselves. Status -1 means a crash or a kill.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Port 0 asks for any free port, so tests can run side by side; each test reads the real one from
// port(). Further options go after these.
QStringList simArgs(const QStringList &more = {}) {
    return QStringList{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                       QStringLiteral("0")} +
           more;
}

// Saves the simulator received (not the poll's reads).
int received(test::SimProcess &sim) {
    sim.waitFor(QStringLiteral("^$"), 100); // takes in what it printed meanwhile
    int n = 0;
    // Lines that begin with "< " are what the simulator received. The fourth field between commas
    // is the id, and it counts if a savable catalogue entry has it as its save id.
    for (const QString &l : sim.lines()) {
        if (!l.startsWith(QStringLiteral("< ")))
            continue;
        const QString id = l.section(u',', 3, 3);
        for (const core::ParamEntry &e : core::paramCatalogue())
            if (e.savable() && id == QLatin1String(e.saveId)) {
                ++n;
                // Without the break, a line would count twice if two entries shared a save id.
                break;
            }
    }
    return n;
}

} // namespace

// launch() and finish() are separate so that secondRunRefused can have two runs overlap; cli()
// joins them for the tests that need one run at a time. The tests share only dir_ and the factory
// file in it, and each starts its own simulator.
class TestCliFactory : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Empty until initTestCase has run; precalibrate() puts it into each call it builds.
    QString factoryFile_;

    QProcessEnvironment environment(const QString &config = QString()) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A password set in the developer's shell would otherwise reach bms-cli and make the
        // result depend on the machine.
        env.remove(QStringLiteral("BMS_PASSWORD"));
        // Never the user's own settings folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   config.isEmpty() ? dir_.filePath(QStringLiteral("none")) : config);
        return env;
    }
    // Returns without waiting for the process to end. The caller owns p and has to keep it alive
    // until finish() has read its output.
    void launch(QProcess &p, quint16 port, const QStringList &args, const QProcessEnvironment &env) const {
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("BMS_CLI"),
                QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)} + args);
        p.closeWriteChannel();
    }
    Run finish(QProcess &p) const {
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    Run cli(quint16 port, const QStringList &args, const QProcessEnvironment &env) const {
        test::ChildProcess p;
        launch(p, port, args, env);
        return finish(p);
    }
    // precalibrate with the test's factory file and the shortest delay.
    QStringList precalibrate(const QStringList &more) const {
        return QStringList{QStringLiteral("factory"),        QStringLiteral("precalibrate"),
                           QStringLiteral("--delay"),        QStringLiteral("200"),
                           QStringLiteral("--factory-file"), factoryFile_} +
               more;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        factoryFile_ = dir_.filePath(QStringLiteral("BMS_Factory.txt"));
        QFile f(factoryFile_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The spaces in front and the line end belong to the test: the runs with this file only
        // succeed if they are tolerated. The file is closed, and so written out, when f goes out
        // of scope, before any bms-cli reads it.
        f.write("  09A0FF\n");
    }

    // Acknowledged, refused and unanswered steps, and the status they give.
    void reportsEachStep_data() {
        // The status follows from the answers: 0 if all steps are acknowledged, 1 if some are
        // refused or unanswered, 3 if no step gets an answer, which counts as a link failure.
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("lines"); // some of the step lines
        QTest::newRow("all acknowledged")
            << QStringList() << 0 << QStringLiteral("CCM pre-calibration done, 7 steps: 7 acknowledged")
            << QStringList{QStringLiteral("1. save current measurement source: acknowledged"),
                           QStringLiteral("7. set DC port current sensor zero: acknowledged")};
        QTest::newRow("one refused, one unanswered")
            << QStringList{QStringLiteral("--refuse"), QStringLiteral("gbt.max_report_soc"),
                           QStringLiteral("--ignore"), QStringLiteral("gbt.dc_port_current_range")}
            << 1
            << QStringLiteral("CCM pre-calibration done, 7 steps: 5 acknowledged, 1 refused, 1 unanswered")
            << QStringList{QStringLiteral("2. save highest SOC reported to the charger: refused"),
                           QStringLiteral("6. calibrate DC port current measurement: unanswered")};
        // All seven steps of the CCM sequence, each with an --ignore of its own. If a step is
        // added to the sequence, its key has to be added here too, or the row gets an answer and
        // no longer gives status 3.
        QStringList silent;
        for (const char *key :
             {"gbt.current_source", "gbt.max_report_soc", "gbt.socket_temperature_protection",
              "gbt.socket_temperature_warning", "gbt.socket_sensor_count", "gbt.dc_port_current_range",
              "gbt.dc_port_current_zero"})
            silent << QStringLiteral("--ignore") << QString::fromLatin1(key);
        QTest::newRow("nothing answered")
            << silent << 3 << QStringLiteral("CCM pre-calibration done, 7 steps: 7 unanswered")
            << QStringList{QStringLiteral("3. save charging socket temperature "
                                          "protection: unanswered")};
    }
    void reportsEachStep() {
        QFETCH(QStringList, sim);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QStringList, lines);
        test::SimProcess s(simArgs(sim));
        const quint16 port = s.port();
        QVERIFY(port);
        const Run r =
            cli(port, precalibrate({QStringLiteral("--ccm"), QStringLiteral("--yes")}), environment());
        QVERIFY2(r.status == status, qPrintable(r.err));
        const QStringList out = r.out.split(u'\n', Qt::SkipEmptyParts);
        // The summary comes first, then one line for each of the 7 steps, so 1 + 7 = 8.
        QCOMPARE(out.size(), 8);
        QCOMPARE(out.first(), summary);
        for (const QString &l : lines)
            QVERIFY2(out.contains(l), qPrintable(l));
        // All seven saves arrive in every row: a refused or unanswered step doesn't stop the ones
        // after it, and the simulator logs a save even when it is told not to answer it.
        QCOMPARE(received(s), 7);
    }

    // The link ends during the run: what is known so far, and status 3.
    void linkLostMidway() {
        // The simulator drops the connection partway, so some of the seven steps can no longer be
        // sent.
        test::SimProcess s(simArgs({QStringLiteral("--disconnect-after"), QStringLiteral("4")}));
        const quint16 port = s.port();
        QVERIFY(port);
        const Run r =
            cli(port, precalibrate({QStringLiteral("--ccm"), QStringLiteral("--yes")}), environment());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(QStringLiteral("link lost")), qPrintable(r.err));
        const QStringList out = r.out.split(u'\n', Qt::SkipEmptyParts);
        // Guards the first() calls below, which must not be made on an empty list.
        QVERIFY(!out.isEmpty());
        QVERIFY2(out.first().startsWith(QStringLiteral("CCM pre-calibration stopped, 7 steps: ")),
                 qPrintable(out.first()));
        QVERIFY2(out.first().contains(QStringLiteral("not run")), qPrintable(out.first()));
        // A full report has 8 lines. Here steps that were not run are counted in the summary, and
        // fewer than seven step lines follow it.
        QVERIFY(out.size() < 8);
    }

    // --json: one object, a row per step in order, the counts beside them.
    void jsonShape() {
        test::SimProcess s(simArgs({QStringLiteral("--refuse"), QStringLiteral("pack.max_charge_current")}));
        const quint16 port = s.port();
        QVERIFY(port);
        // Without --ccm the longer sequence runs, named bmc in the output. It takes the voltage
        // range as an input, while the CCM sequence turns the same one down in refusedCalls.
        const Run r =
            cli(port,
                precalibrate({QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("--set"),
                              QStringLiteral("power_meter.voltage_range=120")}),
                environment());
        QVERIFY2(r.status == 1, qPrintable(r.err));
        // The whole object is on one line, so a script can read it as one record.
        QCOMPARE(r.out.count(u'\n'), 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QStringList members = o.keys();
        // Compared as sets, so the order of the members is free, but a missing or an extra one
        // fails. Whoever adds a member to the output has to add it here.
        QCOMPARE(QSet<QString>(members.begin(), members.end()),
                 (QSet<QString>{"sequence", "complete", "acknowledged", "refused", "unanswered", "not_sent",
                                "not_run", "steps"}));
        QCOMPARE(o.value(QStringLiteral("sequence")).toString(), QStringLiteral("bmc"));
        QCOMPARE(o.value(QStringLiteral("complete")).toBool(), true);
        // 42 acknowledged and 1 refused make up the 43 steps checked below.
        QCOMPARE(o.value(QStringLiteral("acknowledged")).toInt(), 42);
        QCOMPARE(o.value(QStringLiteral("refused")).toInt(), 1);
        const QJsonArray steps = o.value(QStringLiteral("steps")).toArray();
        QCOMPARE(steps.size(), 43);
        for (int i = 0; i < steps.size(); ++i) {
            const QJsonObject step = steps[i].toObject();
            const QStringList names = step.keys();
            QCOMPARE(QSet<QString>(names.begin(), names.end()),
                     (QSet<QString>{"step", "key", "action", "name", "result"}));
            QCOMPARE(step.value(QStringLiteral("step")).toInt(), i + 1);
            // Steps count from 1 and the array from 0, so index 11 is step 12, the refused one.
            // The steps after it are still acknowledged, which shows that the run goes on past a
            // refusal.
            QCOMPARE(step.value(QStringLiteral("result")).toString(),
                     i == 11 ? QStringLiteral("refused") : QStringLiteral("acknowledged"));
        }
        QCOMPARE(steps[11].toObject().value(QStringLiteral("key")).toString(),
                 QStringLiteral("pack.max_charge_current"));
        // Text outside ASCII has to reach stdout as proper UTF-8, or this comparison fails.
        QCOMPARE(steps[0].toObject().value(QStringLiteral("action")).toString(),
                 QStringLiteral("保存单信号充放电设置按钮"));
    }

    // Refused before the link opens: nothing reaches the BMC.
    void refusedCalls_data() {
        // A row that starts with "factory" is a complete call; the others are only the options to
        // add to precalibrate(). The rows about inputs give --yes, so that its absence can't be
        // the reason for the refusal.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        const QString file = QStringLiteral("--factory-file");
        // A complete call, because precalibrate() would put the valid factory file into it.
        QTest::newRow("no factory file")
            << QStringList{QStringLiteral("factory"), QStringLiteral("precalibrate"), file,
                           QStringLiteral("/nonexistent/BMS_Factory.txt"), QStringLiteral("--yes")}
            << QStringLiteral("need the factory file");
        QTest::newRow("without --yes")
            << QStringList{QStringLiteral("--ccm")} << QStringLiteral("give --yes");
        QTest::newRow("a preset input") << QStringList{QStringLiteral("--yes"), QStringLiteral("--set"),
                                                       QStringLiteral("pack.rated_capacity=100")}
                                        << QStringLiteral("the factory preset fills this input");
        QTest::newRow("not a step's input")
            << QStringList{QStringLiteral("--yes"), QStringLiteral("--ccm"), QStringLiteral("--set"),
                           QStringLiteral("power_meter.voltage_range=100")}
            << QStringLiteral("not an input of the CCM pre-calibration");
        QTest::newRow("no such sub-command")
            << QStringList{QStringLiteral("factory"), QStringLiteral("calibrate"), QStringLiteral("--yes")}
            << QStringLiteral("usage: factory precalibrate");
    }
    void refusedCalls() {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        // The simulator runs although no call should reach it; only so can the count of 0 at the
        // end show that nothing was saved.
        test::SimProcess s(simArgs());
        const quint16 port = s.port();
        QVERIFY(port);
        const QStringList call = args.first() == QStringLiteral("factory") ? args : precalibrate(args);
        const Run r = cli(port, call, environment());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(why), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(received(s), 0);
    }

    // Without --factory-file the tool's settings folder holds it.
    void findsTheFileInTheSettingsFolder() {
        QTemporaryDir config;
        // QFile::copy doesn't create folders, so this one has to exist before the copy.
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("bms-tool")));
        QVERIFY(QFile::copy(factoryFile_, config.filePath(QStringLiteral("bms-tool/BMS_Factory.txt"))));
        test::SimProcess s(simArgs());
        const quint16 port = s.port();
        QVERIFY(port);
        // The call is written out because precalibrate() would add --factory-file. The file can
        // only be found through XDG_CONFIG_HOME, which points to config here.
        const Run r = cli(port,
                          {QStringLiteral("factory"), QStringLiteral("precalibrate"), QStringLiteral("--ccm"),
                           QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("--yes")},
                          environment(config.path()));
        QVERIFY2(r.status == 0, qPrintable(r.err));
    }

    // A second run on the same device is refused while the first runs; the
    // first goes on undisturbed, and a run after it is taken.
    void secondRunRefused() {
        test::SimProcess s(simArgs());
        const quint16 port = s.port();
        QVERIFY(port);
        test::ChildProcess first;
        // The first run takes the long sequence of 43 steps, which leaves time for the second to
        // start and be refused while it is still going.
        launch(first, port, precalibrate({QStringLiteral("--yes")}), environment());
        // Waits until the simulator has received a message of the first run. Without this the
        // second process could get to the device first, and the wrong one would be refused.
        QVERIFY(!s.waitFor(QStringLiteral("^< .*,6,09A00162,"), 10000).isEmpty());
        const Run second =
            cli(port, precalibrate({QStringLiteral("--ccm"), QStringLiteral("--yes")}), environment());
        // The arguments are fine, so the refusal is a failed run with status 1, not a usage error
        // with status 2.
        QCOMPARE(second.status, 1);
        QVERIFY2(second.err.contains(QStringLiteral("already runs on this device")), qPrintable(second.err));
        QVERIFY(second.out.isEmpty());
        const Run r = finish(first);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Exactly the saves of the first run: the second sent none, and none of the first got
        // lost. It has to be counted before the third run, which sends saves of its own.
        QCOMPARE(received(s), 43);
        // The end of the first run has to free the device, or this one would be refused as well.
        const Run third =
            cli(port, precalibrate({QStringLiteral("--ccm"), QStringLiteral("--yes")}), environment());
        QVERIFY2(third.status == 0, qPrintable(third.err));
    }
};

QTEST_MAIN(TestCliFactory)
#include "test_cli_factory.moc"
