// The built programs as a user starts them: text answers without a display, and where the
// tool keeps its settings for an unpacked build, an installed one and --data-dir; a simulator a
// test started never outlives the test.
#include "support/sim_process.h"
#include "support/tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

using test::SimProcess;
using test::tcpSettings;

namespace {

// The paths come from the environment of the test run. A name other than the first two falls
// through to the terminal program.
QString program(const QString &name) {
    const char *var = name == u"bms-tool" ? "BMS_TOOL" : name == u"bms-sim" ? "BMS_SIM" : "BMS_CLI";
    return qEnvironmentVariable(var);
}

// A file that cannot be read counts as empty, so a polling caller just tries again.
QByteArray readBack(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gone, or only waiting to be reaped.
bool ended(qint64 pid) {
    // Reads Linux's process table. If there is no entry to open, the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The line looks like "4711 (bms-sim) Z 1 ...". The name in brackets may itself hold spaces or
    // brackets, so the state letter is found from the last closing one, two characters further on.
    // Z is a process that has ended but whose parent has not collected it yet.
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// Replaces old content; a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test starts real processes with an environment it builds itself, so neither the display nor
// the settings of whoever runs the tests affect the outcome.
class TestPrograms : public QObject {
    Q_OBJECT
private slots:
    // A display would be needed were a window system touched: the answers come without one.
    void textWithoutADisplay_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("option");
        // Three programs with two options each give six rows, named like "bms-tool --help".
        for (const char *name : {"bms-tool", "bms-cli", "bms-sim"})
            for (const char *option : {"--help", "--version"})
                QTest::addRow("%s %s", name, option)
                    << QString::fromLatin1(name) << QString::fromLatin1(option);
    }
    void textWithoutADisplay() {
        QFETCH(QString, name);
        QFETCH(QString, option);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Asks for a platform that needs the display just removed, so a program that set up its
        // window system before answering would fail here. It also replaces a platform set for the
        // test run, such as offscreen, which would hide that.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        test::ChildProcess p;
        p.setProcessEnvironment(env);
        p.start(program(name), {option});
        QVERIFY(p.waitForFinished(10000));
        const QByteArray out = p.readAllStandardOutput();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        if (option == u"--version") {
            // The whole output is compared, so an extra line or a warning on standard output fails
            // too.
            QCOMPARE(out, name.toUtf8() + " " BMS_VERSION "\n");
        } else {
            QVERIFY2(out.startsWith("Usage: ") && out.contains("--version"), out.constData());
        }
    }

    // Without a display the tool says so in one line and names the terminal front end, instead of
    // the window system's abort.
    void noDisplayIsSaid_data() {
        QTest::addColumn<QString>("platform");
        QTest::newRow("default platform") << QString();
        QTest::newRow("xcb") << QStringLiteral("xcb");
        QTest::newRow("wayland") << QStringLiteral("wayland");
    }
    void noDisplayIsSaid() {
        QFETCH(QString, platform);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Removed first so that the default row really leaves the choice to the program, even when
        // the test run sets a platform.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QTemporaryDir tmp;
        test::ChildProcess p;
        p.setProcessEnvironment(env);
        // The temporary data folder keeps the run away from the user's own settings.
        p.start(program(QStringLiteral("bms-tool")), {QStringLiteral("--data-dir"), tmp.path()});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        // One line end means one line: further messages from the window system would raise the
        // count.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("bms-tool: no display") && err.contains("bms-cli"), err.constData());
    }

    // A started link saves the settings (the password sealed) where this run keeps them, and
    // nowhere else.
    void settingsLiveWhereTheyCanBeWritten_data() {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::addColumn<bool>("dataDirOption");
        QTest::addColumn<QString>("expected"); // bin, config or data
        QTest::newRow("unpacked build, beside the program") << true << false << QStringLiteral("bin");
        QTest::newRow("read-only program folder, configuration folder")
            << false << false << QStringLiteral("config");
        QTest::newRow("--data-dir wins over a read-only folder") << false << true << QStringLiteral("data");
        QTest::newRow("--data-dir wins over a writable folder") << true << true << QStringLiteral("data");
    }
    void settingsLiveWhereTheyCanBeWritten() {
        QFETCH(bool, programFolderWritable);
        QFETCH(bool, dataDirOption);
        QFETCH(QString, expected);
        // Port 0 lets the system pick a free port, so parallel runs do not collide; port() then
        // gives the number that goes into the settings.
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0")});
        const quint16 port = sim.port();
        QVERIFY(port);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QDir root(tmp.path());
        const QString bin = root.filePath(QStringLiteral("bin"));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString config = home + QStringLiteral("/.config/bms-tool");
        const QString data = root.filePath(QStringLiteral("data"));
        // The folders exist beforehand because the settings file is placed in one of them before
        // the tool starts.
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(config) && QDir().mkpath(data));
        const QString tool = bin + QStringLiteral("/bms-tool");
        // A copy: the program finds its folder through the real file, not a link.
        QVERIFY(QFile::copy(program(QStringLiteral("bms-tool")), tool));
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString where = expected == u"bin" ? bin : expected == u"config" ? config : data;
        // Puts the settings, with the password in plain text, in the one folder this run should
        // use. A tool that looked elsewhere would not find the simulator's port.
        QVERIFY(writeFile(where + QStringLiteral("/bms_user.txt"), tcpSettings(port, 1, "pw")));
        if (!programFolderWritable)
            QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
        // Taken after the copy and the change of rights, so a later difference comes from the
        // tool's run.
        const QStringList binBefore =
            QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        // If set, this variable would take precedence over HOME and lead the tool to the real
        // configuration folder.
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        test::ChildProcess p;
        p.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--start")};
        if (dataDirOption)
            args << QStringLiteral("--data-dir") << data;
        p.start(tool, args);
        QVERIFY(p.waitForStarted());
        // This line from the simulator shows that the tool has read the placed settings and
        // reached the port in them.
        QVERIFY(!sim.waitFor(QStringLiteral("^> T,05F5E100,7,09A10005,")).isEmpty());
        const QString saved = where + QStringLiteral("/bms_user.txt");
        // The save happens in another process at its own time, so the file is polled until the
        // sealed password appears.
        QTRY_VERIFY_WITH_TIMEOUT(readBack(saved).contains(",enc1:"), 10000);
        p.terminate();
        QVERIFY(p.waitForFinished(5000));
        // The folder has to be writable again before the temporary folder can remove what is in
        // it.
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(readBack(saved).startsWith("127.0.0.1,"));
        QVERIFY(!readBack(saved).contains(",pw,"));
        // Compares the full listing, hidden files included, so a leftover temporary or lock file
        // counts as well. Where the settings belong beside the program, a change is expected.
        if (expected != u"bin")
            QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), binBefore);
        for (const QString &other : {bin, config, data})
            if (other != where)
                QVERIFY2(!QFileInfo::exists(other + QStringLiteral("/bms_user.txt")), qPrintable(other));
    }

    // A test killed while its simulator runs (a crash, ctest's time-out) takes the simulator with
    // it: this program, run again, starts one, says its process id and kills itself.
    void simulatorDiesWithItsTest() {
        // This branch runs in the second copy of the program, which the variable marks. It must
        // end in the kill below, or the copy would go on to start another copy of itself.
        if (qEnvironmentVariableIsSet("BMS_KILLED_TEST")) {
            SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                            QStringLiteral("0")});
            if (sim.port()) {
                std::printf("%lld\n", static_cast<long long>(sim.process().processId()));
                // A killed process does not write out its buffers, so without this the process id
                // would be lost.
                std::fflush(stdout);
            }
            ::kill(::getpid(), SIGKILL);
        }
        test::ChildProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BMS_KILLED_TEST"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("simulatorDiesWithItsTest")});
        QVERIFY(run.waitForFinished(30000));
        // The copy must have died from the signal; a normal exit could have stopped the simulator
        // in an orderly way and would prove nothing.
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        qint64 sim = 0; // the line among the test log's that is a number
        // Text that is not a number converts to 0, so among the log lines and a line "4711" the
        // maximum is 4711. If the copy's simulator did not start, the result stays 0 and the next
        // check fails.
        for (const QByteArray &line : run.readAllStandardOutput().split('\n'))
            sim = std::max(sim, line.toLongLong());
        QVERIFY(sim > 0);
        const bool gone = QTest::qWaitFor([sim] { return ended(sim); }, 5000);
        // A simulator that outlived its test is stopped here, ahead of the check that reports it,
        // since a failed check leaves the function at once.
        if (!gone)
            ::kill(static_cast<pid_t>(sim), SIGKILL);
        QVERIFY(gone);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
