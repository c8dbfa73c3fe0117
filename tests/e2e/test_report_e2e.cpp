// bms-cli report against bms-sim: each seeded fault is found with its
// reason and nothing else fails; clean packs pass; the files it writes.
#include "support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Options shared by the simulators in this file. Port 0 leaves the choice of a free port to the
// system, so a test must ask port() for the real one, and many simulators can run side by side.
const QStringList kPack{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bics"),
                        QStringLiteral("4"), QStringLiteral("--pack-model")};

// Puts a row's options after the common ones. The text is cut at spaces, so an option's value must
// not contain one; an empty text gives kPack alone. "--cell 2:3:v=0" becomes two arguments.
QStringList simArgs(const QString &extra) {
    return kPack + extra.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// Runs the real command line tool as a child process against simulators started for the test, and
// judges it by exit status, JSON output and the files it leaves. The golden profile comes from a
// healthy simulator in initTestCase() and is shared by the tests. They also share one temporary
// directory, where names such as r.html and limits.json are written again from row to row, so a
// result must be read before the next report. The statuses expected are 0 for a pass, 1 for a
// failed report or refused limits, and 3 for a dead link.
class TestReportE2e : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Path of the healthy pack's profile, set once in initTestCase(); report() falls back to it
    // when no other golden is given.
    QString golden_;

    // Writes a file into the temporary directory, replacing one of the same name, and returns its
    // path. The QFile closes as the function returns, so the text is on disk before the caller
    // passes the path on. A failure ends the whole program, because QVERIFY cannot be used in a
    // function that returns a value.
    QString file(const QString &name, const QByteArray &text) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A backup of a simulator started with these options.
    QString backup(const QString &simExtra, const QString &name) {
        // Lives for this call alone; what outlasts it is the profile on disk.
        test::SimProcess sim(simArgs(simExtra));
        const quint16 port = sim.port();
        const QString path = dir_.filePath(name);
        const test::CliRun r = test::runCli(sim, port, {QStringLiteral("backup"), path}, 20000);
        // Without a profile the report has nothing to compare with, so the run ends here instead
        // of going on with a path to no file.
        if (r.status != 0)
            qFatal("backup failed: %s", qPrintable(r.errors));
        return path;
    }

    // Runs one report and waits for it. The general options stand before the word "report" and its
    // own after it, so extra, added at the end, can hold report options such as --limits. An empty
    // golden means golden_. The data directory lies inside the temporary one, which lets
    // reportFileAndEvent() read the history back from there.
    test::CliRun report(test::SimProcess &sim, const QStringList &extra, const QString &golden = {}) {
        return test::runCli(sim, sim.port(),
                            QStringList{QStringLiteral("--timeout"), QStringLiteral("500"),
                                        QStringLiteral("--data-dir"), dir_.filePath(QStringLiteral("data")),
                                        QStringLiteral("report"), QStringLiteral("--golden"),
                                        golden.isEmpty() ? golden_ : golden, QStringLiteral("--out"),
                                        dir_.filePath(QStringLiteral("r.html")), QStringLiteral("--sweep"),
                                        QStringLiteral("--json")} +
                                extra,
                            60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Qt Test calls this before the other tests. No extra options are given, so the profile is
        // that of the plain four-board pack.
        golden_ = backup({}, QStringLiteral("golden.json"));
    }

    // The reason is matched as a part of the reported text, so a row can give just the piece that
    // matters. The check column is stricter: all failures of the report must carry that name, so a
    // row's fault has to be one that upsets no other check.
    void seededFault_data() {
        QTest::addColumn<QString>("sim");
        QTest::addColumn<QByteArray>("limits"); // a limits file's members; empty: none
        QTest::addColumn<bool>("goldenToo");    // the golden profile taken from the faulty pack
        QTest::addColumn<QString>("options");   // the report's own beyond the usual
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("reason");
        // An empty limits text makes seededFault() leave out --limits, so the built-in limits
        // apply.
        const QByteArray none;
        QTest::newRow("open sense wire") << "--cell 2:3:v=0" << none << false << QString() << "cells"
                                         << "BIC 2 cell 3 reads 0 mV, outside 2500 to 4250 mV";
        QTest::newRow("cell too high") << "--cell 1:5:v=5000" << none << false << QString() << "cells"
                                       << "BIC 1 cell 5 reads 5000 mV";
        QTest::newRow("cell too low") << "--cell 4:16:v=2400" << none << false << QString() << "cells"
                                      << "BIC 4 cell 16 reads 2400 mV";
        // The pack is healthy here and the limits file causes the failure. It raises the lower end
        // to 3400 and leaves the upper end at 4250, as the reason shows.
        QTest::newRow("cell below a tighter window")
            << "" << QByteArray(R"("cell_min_mv": 3400)") << false << QString() << "cells"
            << "outside 3400 to 4250 mV";
        // 3400 mV lies well inside 2500 to 4250, so the cells check stays quiet. A spread of 90 mV
        // puts the lowest cell at 3310 mV, since 3400 - 3310 = 90.
        QTest::newRow("one cell high spreads the pack")
            << "--cell 3:7:v=3400" << none << false << QString() << "spread"
            << "the cell voltage spread at rest is 90 mV";
        QTest::newRow("a board's reference off")
            << "--board 2:ref=2600" << none << false << QString() << "spread"
            << "above 50 mV";
        // No limits are given, so the odd board is found by comparing it with the others. In the
        // next row all boards agree on 120 and fail against the limits file instead.
        QTest::newRow("a board's firmware")
            << "--board 3:firmware=121" << none << false << QString() << "firmware"
            << "BIC 3 runs firmware 121, the other boards 120";
        QTest::newRow("boards' firmware against the limits")
            << "" << QByteArray(R"("bic_firmware": 121)") << false << QString() << "firmware"
            << "runs firmware 120, not 121";
        QTest::newRow("BMC firmware")
            << "--firmware 231" << QByteArray(R"("bmc_firmware": "230")") << false << QString() << "firmware"
            << "the BMC firmware is 231, not 230";
        // The readings missing from board 3 must not show up as failures of other checks such as
        // cells or sensors.
        QTest::newRow("silent board") << "--silent-bic 3" << none << false << QString() << "boards"
                                      << "BIC 3 does not answer its cell request";
        QTest::newRow("fault") << "--faults 02" << none << false << QString() << "alarms"
                               << "active fault Cell-V";
        QTest::newRow("fault, other") << "--faults 80" << none << false << QString() << "alarms"
                                      << "active fault Other";
        // A warning without any fault is enough to fail the report.
        QTest::newRow("warning") << "--warnings 04" << none << false << QString() << "alarms"
                                 << "active warning Cell-T";
        QTest::newRow("parameter off")
            << "--set cell.charge_end_voltage=3500" << none << false << QString() << "parameters"
            << "cell.charge_end_voltage is 3500 on the device, 3650 in the golden";
        // The prefix "2:" addresses one board; the row above, without a prefix, sets a value that
        // is reported with no BIC number.
        QTest::newRow("a board's setting off")
            << "--set 2:bic.cell_count=12" << none << false << QString() << "parameters"
            << "BIC 2 bic.cell_count is 12 on the device, 16";
        QTest::newRow("cell count") << "--board 1:cells=15" << none << false << QString() << "parameters"
                                    << "BIC 1 bic.cell_count is 15";
        QTest::newRow("sensor count") << "--board 3:sensors=6" << none << false << QString() << "parameters"
                                      << "BIC 3 bic.temperature_sensor_count is 6";
        QTest::newRow("voltage mask") << "--board 2:vmask=0004" << none << false << QString() << "parameters"
                                      << "BIC 2 bic.voltage_channel_mask is 4";
        QTest::newRow("temperature mask")
            << "--board 1:tmask=01" << none << false << QString() << "parameters"
            << "BIC 1 bic.temperature_channel_mask is 1";
        // This --bics comes after the one in kPack, and the row relies on the later value winning.
        // Unlike a silent board, which fails under "boards", one that is not installed counts as a
        // difference from the golden profile.
        QTest::newRow("board missing") << "--bics 3" << none << false << QString() << "parameters"
                                       << "BIC 4 is in the golden profile but not installed (3 installed)";
        QTest::newRow("board extra") << "--bics 5" << none << false << QString() << "parameters"
                                     << "BIC 5 is installed but not in the golden profile";
        QTest::newRow("unanswered parameter")
            << "--ignore pack.rated_capacity" << none << false << QString() << "parameters"
            << "pack.rated_capacity did not answer";
        // The golden profile is taken from the same faulty pack, so device and profile agree and
        // the parameters check finds nothing. What is left is the broken rule: charging would be
        // restored at 3700, above the charge end of 3650. With the healthy golden, the parameters
        // check would fail too and break the test's demand for a single check.
        QTest::newRow("broken rule, as golden")
            << "--set cell.charge_restore_voltage=3700" << none << true << QString() << "consistency"
            << "cell.charge_restore_below_charge_end";
        // The two ends of the range, -128 here and 127 in the next row, are tested apart from a
        // plain reading outside the window, such as the 70 °C further down.
        QTest::newRow("open sensor") << "--sensor 2:3:open" << none << false << QString() << "sensors"
                                     << "BIC 2 sensor 3 reads -128 °C, the end of the frame's range: open";
        QTest::newRow("sensor at the top of the range")
            << "--sensor 4:8:t=127" << none << false << QString() << "sensors"
            << "BIC 4 sensor 8 reads 127 °C";
        QTest::newRow("sensor beyond the window")
            << "--sensor 1:1:t=70" << none << false << QString() << "sensors"
            << "BIC 1 sensor 1 reads 70 °C, outside -20 to 60 °C";
        // The one row with report options of its own. Resistance follows from how far a voltage
        // moves when the current changes, so the simulator is given a current that steps between 0
        // and 100 and repeats. The cell has 3.000 mOhm at 3.00 times the median, so the median is
        // 1.000 mOhm.
        QTest::newRow("a cell's resistance, surveyed")
            << "--cell 2:7:r=3 --current 0@0,100@2,0@4 --repeat 100" << none << false
            << "--analysis resistance"
            << "resistance"
            << "BIC 2 cell 7 has 3.000 mOhm, 3.00 times the pack's median";
        QTest::newRow("sensors against a tighter window")
            << "" << QByteArray(R"("temperature_max_c": 20)") << false << QString() << "sensors"
            << "outside -20 to 20 °C";
    }

    // Builds the golden and the limits if the row asks for them, runs the report on a fresh
    // simulator, then checks two things: no failure belongs to another check, and at least one
    // gives the expected reason.
    void seededFault() {
        QFETCH(QString, sim);
        QFETCH(QByteArray, limits);
        QFETCH(bool, goldenToo);
        QFETCH(QString, check);
        QFETCH(QString, reason);
        QFETCH(QString, options);
        QStringList extra = options.split(u' ', Qt::SkipEmptyParts);
        // backup() starts and finishes with a simulator of its own, so the report below meets a
        // second one started with the same options.
        const QString golden = goldenToo ? backup(sim, QStringLiteral("faulty.json")) : golden_;
        // The row supplies bare members, which are set into a complete limits object behind format
        // and version, so the text must need no comma before or after it.
        if (!limits.isEmpty())
            extra << QStringLiteral("--limits")
                  << file(QStringLiteral("limits.json"),
                          R"({"format": "bms-report-limits", "version": 1, )" + limits + "}");
        test::SimProcess s(simArgs(sim));
        const test::CliRun r = report(s, extra, golden);
        QCOMPARE(r.status, 1);
        QCOMPARE(r.json.value(QStringLiteral("verdict")).toString(), QStringLiteral("FAIL"));
        const QJsonArray failures = r.json.value(QStringLiteral("failures")).toArray();
        QVERIFY(!failures.isEmpty());
        bool found = false;
        for (const QJsonValue &v : failures) {
            const QJsonObject f = v.toObject();
            const QString text = f.value(QStringLiteral("check")).toString() + QStringLiteral(": ") +
                                 f.value(QStringLiteral("reason")).toString();
            // Stops at the first failure under another check and prints it, which shows side
            // effects of the seeded fault.
            QVERIFY2(f.value(QStringLiteral("check")).toString() == check, qPrintable(text));
            // Several failures of the same check are allowed, as when all boards differ from the
            // limits; one matching reason will do.
            found = found || f.value(QStringLiteral("reason")).toString().contains(reason);
        }
        QVERIFY2(found, qPrintable(QJsonDocument(failures).toJson()));
    }

    // Ten packs with their own cells pass against the same golden profile.
    void cleanPacksPass() {
        // QProcess objects can be neither copied nor moved, so the vectors hold pointers. The
        // simulators are declared first and so destroyed last, after the tools that talk to them.
        std::vector<std::unique_ptr<test::SimProcess>> sims;
        std::vector<std::unique_ptr<QProcess>> clis;
        for (int seed = 1; seed <= 10; ++seed)
            sims.push_back(std::make_unique<test::SimProcess>(
                simArgs(QStringLiteral("--spread 2 --seed %1").arg(seed))));
        // start() does not wait for the report to end, so all ten run at once and each needs its
        // own output file.
        for (std::size_t i = 0; i < sims.size(); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(qEnvironmentVariable("BMS_CLI"),
                     {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sims[i]->port()),
                      QStringLiteral("report"), QStringLiteral("--golden"), golden_, QStringLiteral("--out"),
                      dir_.filePath(QStringLiteral("clean-%1.html").arg(i)), QStringLiteral("--sweep")});
            clis.push_back(std::move(p));
        }
        // One clock for all ten: together they have 60000 ms, not each.
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < clis.size(); ++i) {
            while (clis[i]->state() != QProcess::NotRunning && clock.elapsed() < 60000) {
                QTest::qWait(50);
                // All simulators are visited in each turn, not just number i, because the others
                // are serving their reports at the same time.
                for (auto &s : sims)
                    s->lines();
            }
            const QString out = QString::fromUtf8(clis[i]->readAllStandardOutput());
            // Without --json the output has to be the single word PASS, and a process with no
            // verdict by the time limit fails on that. The message gives i + 1 because seeds start
            // at 1, while the file names start at 0.
            QVERIFY2(
                clis[i]->exitCode() == 0 && out.trimmed() == QStringLiteral("PASS"),
                qPrintable(
                    QStringLiteral("seed %1: %2 %3").arg(i + 1).arg(out, clis[i]->readAllStandardError())));
        }
    }

    // The HTML stands alone, and the verdict goes into the event history.
    void reportFileAndEvent() {
        test::SimProcess sim(simArgs(QStringLiteral("--faults 01")));
        const test::CliRun r = report(sim, {});
        QCOMPARE(r.status, 1);
        QFile f(dir_.filePath(QStringLiteral("r.html")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(html.contains(QStringLiteral("FAIL")));
        QVERIFY(html.contains(QStringLiteral("communication between the BMC and its BIC boards")));
        // Marks of scripts, links and outside resources, looked for in any letter case; one of
        // them would mean that the page depends on something beyond itself.
        for (const char *outside : {"<script", "src=", "href=", "http:", "https:", "@import", "url("})
            QVERIFY2(!html.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);

        // A second run of the tool on the data directory used by report(), so the event must have
        // been kept on disk by the first process.
        test::ChildProcess events;
        events.start(qEnvironmentVariable("BMS_CLI"),
                     {QStringLiteral("--data-dir"), dir_.filePath(QStringLiteral("data")),
                      QStringLiteral("events"), QStringLiteral("--kind"), QStringLiteral("report"),
                      QStringLiteral("--json")});
        QVERIFY(events.waitForFinished(10000));
        // The output has one JSON object to a line. Earlier tests may have left reports in the
        // same history, so the last line is the one that counts. With no output, split() still
        // gives one empty element, so last() is valid and the comparisons below fail cleanly.
        const QList<QByteArray> lines = events.readAllStandardOutput().trimmed().split('\n');
        const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
        QCOMPARE(last.value(QStringLiteral("value")).toString(), QStringLiteral("FAIL"));
        QCOMPARE(last.value(QStringLiteral("source")).toString(), QStringLiteral("cli"));
        QCOMPARE(last.value(QStringLiteral("detail")).toObject().value(QStringLiteral("file")).toString(),
                 dir_.filePath(QStringLiteral("r.html")));
    }

    // The sweeps' starts spaced as the limits say, every board read in each.
    void sweepInterval() {
        const QString limits = file(QStringLiteral("interval.json"),
                                    R"({"format": "bms-report-limits", "version": 1, "sweeps": 3,)"
                                    R"( "sweep_interval_s": 1})");
        test::SimProcess sim(kPack);
        const test::CliRun r = report(sim, {QStringLiteral("--limits"), limits});
        QCOMPARE(r.status, 0);
        // Three starts 1 s apart have two gaps between them, hence at least 2 s. There is no upper
        // bound, as a slow machine may take longer.
        QVERIFY2(r.seconds >= 2, qPrintable(QString::number(r.seconds)));
        QCOMPARE(r.json.value(QStringLiteral("sweeps")).toInt(), 3);
        for (const QJsonValue &b : r.json.value(QStringLiteral("boards")).toArray())
            QCOMPARE(b.toObject().value(QStringLiteral("answered_sweeps")).toInt(), 3);
    }

    // A device that answers nothing is a link failure, and a bad limits file
    // is refused before anything is sent, each mistake named.
    void linkFailureAndBadLimits() {
        test::SimProcess silent(simArgs(QStringLiteral("--silent")));
        // Status 3 keeps a dead link apart from status 1, a report that ran and failed.
        QCOMPARE(report(silent, {}).status, 3);

        // Three mistakes in one file: all must be named in one run, so the checking may not stop
        // at the first.
        const QString limits =
            file(QStringLiteral("bad-limits.json"),
                 R"({"format": "bms-report-limits", "version": 2, "sweeps": 0, "colour": 1})");
        test::SimProcess sim(kPack);
        const test::CliRun r = report(sim, {QStringLiteral("--limits"), limits});
        QCOMPARE(r.status, 1);
        for (const char *why : {"version: 2 is newer", "sweeps: expected a whole number from 1 to 10",
                                "colour: unknown member"})
            QVERIFY2(r.errors.contains(QLatin1String(why)), qPrintable(r.errors));
        // The simulator's own output is searched for the mark "< "; its absence is the test's
        // proof that the limits were refused before any request went out.
        QVERIFY(!sim.lines().join(u'\n').contains(QStringLiteral("< ")));
    }
};

// The class is declared in a .cpp file, so its meta-object code has to be included below; without
// it the Q_OBJECT members would not link.
QTEST_MAIN(TestReportE2e)
#include "test_report_e2e.moc"
