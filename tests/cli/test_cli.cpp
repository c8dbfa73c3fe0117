// The real bms-cli against bms-sim over loopback TCP: what it prints, what it
// writes and the exit status it ends with.
#include "core/line.h"
#include "session/capture_file.h"
#include "session/recorder.h"
#include "support/sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// Runs the program named by BMS_CLI as a child process against simulator processes and judges it
// by exit status, output and the simulator's log. cli() does this for nearly all cases and returns
// a Run; parse(), diffRows(), listAfter() and trafficOf() take the output or the log apart.
// initTestCase() starts three simulators and takes a backup from the first, from which the restore
// and diff cases build their files. Qt Test runs the slots in order of declaration and they share
// these simulators, so a value written by one case is still there for the later ones.
struct Run {
    // Stays -1 for a process that crashed or was killed, a value no case expects, so such an end
    // cannot pass for a real exit status.
    int status = -1;
    QString out;
    QString err;
};

// Takes out a password set in the shell that runs the tests; otherwise the row without a password
// would log in with it.
QProcessEnvironment cleanEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BMS_PASSWORD"));
    return env;
}

// stdin is a pipe, never a terminal: restore writes only with --yes.
Run cli(const QStringList &args, const QProcessEnvironment &env = cleanEnvironment()) {
    test::ChildProcess p;
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("BMS_CLI"), args);
    // Gives the program end-of-file on stdin, so a prompt cannot keep it waiting for an answer.
    p.closeWriteChannel();
    // Events run meanwhile: the simulators' output is taken in (a full pipe would stop them).
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 120000)) {
        // Reached after 120 seconds without an end. The wait after the kill collects the process,
        // which then counts as crashed and is returned as -1.
        p.kill();
        p.waitForFinished();
    }
    // Output is read after the process has ended, so both texts are complete; QProcess has
    // buffered them until now.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The same HOST:PORT form serves --tcp and --relay, as the simulators all listen on loopback.
QString tcp(quint16 port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Port 0 lets the system pick a free port, so several simulators can run side by side; the port
// really taken is asked for later with port().
QStringList simArgs(const QString &mode, QStringList more = {}) {
    return QStringList{QStringLiteral("--mode"), mode, QStringLiteral("--port"), QStringLiteral("0")} + more;
}

// Values other than a fresh simulator's, on rows the restore then writes.
const QStringList kOtherValues{
    QStringLiteral("cell.charge_end_voltage=3500"),
    QStringLiteral("cell.charge_restore_voltage=3450"),
    QStringLiteral("cell.charge_reduce_voltage=3400"),
    QStringLiteral("cell.discharge_reduce_voltage=3000"),
    QStringLiteral("cell.discharge_restore_voltage=2950"),
    QStringLiteral("cell.discharge_end_voltage=2850"),
};
// The simulator c_ is started with --refuse for the first row and --ignore for the second. The
// second is not answered when read either, which the time-out row of exitStatus relies on.
const QString kRefused = QStringLiteral("pack.rated_capacity");
const QString kIgnored = QStringLiteral("pack.rated_voltage");

// Each value gets its own --set, so {"x=1", "y=2"} becomes --set x=1 --set y=2.
QStringList setArgs(const QStringList &values) {
    QStringList args;
    for (const QString &v : values)
        args << QStringLiteral("--set") << v;
    return args;
}

// Keeps what stands before the first equals sign, so cell.charge_end_voltage=3500 gives
// cell.charge_end_voltage.
QStringList keysOf(const QStringList &values) {
    QStringList keys;
    for (const QString &v : values)
        keys << v.section(u'=', 0, 0);
    return keys;
}

// Does not fail the test itself: text that is not JSON gives a warning with its first 400
// characters and a null document. Its object() or array() is then empty, and the caller's own
// checks fail on that.
QJsonDocument parse(const QString &text) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(text.left(400)));
    return doc;
}

// The rows of a diff --json (the warnings follow them with "rule" instead of "key").
QJsonArray diffRows(const QJsonArray &all) {
    QJsonArray rows;
    for (const QJsonValue &v : all)
        if (v.toObject().contains(QStringLiteral("key")))
            rows.append(v);
    return rows;
}

// Returns the rest of the line that starts with the label, or an empty string when there is none.
// The anchor keeps "written" from matching inside a "not written" line. The label goes into the
// pattern as it is, so it must not hold characters special to a regular expression.
QString listAfter(const QString &err, const QString &label) {
    const QRegularExpression re(QStringLiteral("^%1: (.*)$").arg(label), QRegularExpression::MultilineOption);
    return re.match(err).captured(1).trimmed();
}

// What a simulator's log shows of one session: the most requests it held
// unanswered at once, the running-information polls and the keep-alives.
struct Traffic {
    // Counts requests of type 6 alone, each taken as open until a reply of type 7.
    int mostOutstanding = 0;
    int runningInfoPolls = 0;
    int keepAlives = 0;
    // Every line received with at least three fields, whatever its type, so 0 means that no such
    // message arrived.
    int received = 0;
};
// Walks the log in order and keeps a running count of open requests. Request, request, reply,
// request gives 1, 2, 1, 2, so the most outstanding is 2; request, reply, request, reply gives 1.
Traffic trafficOf(const QStringList &lines) {
    Traffic t;
    int outstanding = 0;
    for (const QString &l : lines) {
        // Drops the direction mark and the space after it, which leaves the type as the third
        // comma-separated field in both directions.
        QStringList f = l.mid(2).split(u',');
        // Over the relay the types go as "S6", "S5", "S1".
        if (f.size() > 2 && f[2].startsWith(u'S'))
            f[2].remove(0, 1);
        if (l.startsWith(QStringLiteral("< ")) && f.size() > 2) {
            ++t.received;
            // The count goes up before the comparison, so the request just read is part of the
            // maximum.
            if (f[2] == QStringLiteral("6"))
                t.mostOutstanding = std::max(t.mostOutstanding, ++outstanding);
            // The comparison gives 0 or 1, which is added to the counter.
            t.runningInfoPolls += f[2] == QStringLiteral("5");
            t.keepAlives += f[2] == QStringLiteral("1");
        } else if (l.startsWith(QStringLiteral("> ")) && f.size() > 2 && f[2] == QStringLiteral("7")) {
            // Held at zero, because a reply without a counted request would otherwise push the
            // count below zero and hide a later overlap.
            outstanding = std::max(0, outstanding - 1);
        }
    }
    return t;
}

} // namespace

// Holds the simulators, the backup and the helpers that the slots share. Members are destroyed in
// reverse order, so the simulators go before the temporary directory.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // a: fresh values (the backup's source); b: other values (the restore's
    // target); c: other values, one row refused and one never answered.
    std::unique_ptr<test::SimProcess> a_, b_, c_;
    // 0 means that a simulator gave no port; initTestCase() stops the run in that case.
    quint16 portA_ = 0, portB_ = 0, portC_ = 0;
    QString backup_;
    // The backup exactly as the program wrote it. The helpers below work on copies, so each case
    // starts from the same bytes.
    QByteArray backupBytes_;

    QString path(const QString &name) const { return dir_.filePath(name); }
    // Opening with WriteOnly empties an existing file, so rows can reuse one name. A failure ends
    // the whole run through qFatal, since QVERIFY returns no value and cannot be used in a
    // function that must return one.
    QString write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path(name)));
        f.write(bytes);
        return path(name);
    }
    // The backup with one parameter's value replaced.
    QByteArray backupWith(const QString &key, const QJsonValue &value) const {
        // value() hands out copies of the nested objects, so each changed object has to be
        // inserted back into its parent, from the inside out. Without the last two inserts the
        // change would be lost.
        QJsonObject root = QJsonDocument::fromJson(backupBytes_).object();
        QJsonObject params = root.value(QStringLiteral("parameters")).toObject();
        // A key the backup lacks gives an empty object here and ends up as a new entry holding
        // just the value.
        QJsonObject entry = params.value(key).toObject();
        entry.insert(QStringLiteral("value"), value);
        params.insert(key, entry);
        root.insert(QStringLiteral("parameters"), params);
        return QJsonDocument(root).toJson();
    }
    // The backup with text put into it as it stands, before (a member) or at
    // the start of (a parameter) its own per-BMC "parameters".
    QByteArray backupWithText(const QByteArray &text, bool intoParameters) const {
        // Works on the text because a QJsonObject cannot hold the same key twice, and repeated
        // keys are what the callers need.
        QByteArray bytes = backupBytes_;
        // The line break and exactly four spaces pick the top-level member; a "parameters" nested
        // deeper, as in a board, is indented further and does not match.
        const QByteArray member = "\n    \"parameters\": {";
        const qsizetype at = bytes.indexOf(member);
        // A change in the layout of the backup ends the run here instead of letting the cases go
        // on with an unchanged file.
        if (at < 0)
            qFatal("no parameters in the backup");
        // Into the parameters, the text lands right after the opening brace; otherwise it lands
        // after the line break, on a line of its own before the member. The comma is added here,
        // so text must come without one. In both places it stands before the original, which a
        // parser that keeps the last value would then prefer.
        return intoParameters ? bytes.insert(at + member.size(), text + ",")
                              : bytes.insert(at + 1, text + ",\n");
    }
    // The backup as an object, changed.
    QByteArray backupChanged(const std::function<void(QJsonObject &)> &change) const {
        QJsonObject root = QJsonDocument::fromJson(backupBytes_).object();
        change(root);
        return QJsonDocument(root).toJson();
    }
    // Counts over the whole life of the simulator, so a caller compares the number before and
    // after its own commands.
    int settingModeCommands(test::SimProcess &sim) {
        return static_cast<int>(
            sim.lines().filter(QRegularExpression(QStringLiteral("^< .*09A0001E"))).size());
    }
    QString value(quint16 port, const QString &key) {
        const Run r =
            cli({QStringLiteral("--tcp"), tcp(port), QStringLiteral("get"), key, QStringLiteral("--json")});
        return parse(r.out).object().value(key).toObject().value(QStringLiteral("value")).toString();
    }

private slots:
    // Qt Test calls this before the other slots and skips them if it fails. It also runs before
    // the _data slots, which lets those build their rows from backupBytes_ and the ports.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QFileInfo(qEnvironmentVariable("BMS_CLI")).isExecutable());
        a_ = std::make_unique<test::SimProcess>(simArgs(QStringLiteral("direct")));
        b_ = std::make_unique<test::SimProcess>(simArgs(QStringLiteral("direct"), setArgs(kOtherValues)));
        c_ = std::make_unique<test::SimProcess>(
            simArgs(QStringLiteral("direct"),
                    setArgs(kOtherValues) + QStringList{QStringLiteral("--refuse"), kRefused,
                                                        QStringLiteral("--ignore"), kIgnored}));
        portA_ = a_->port();
        portB_ = b_->port();
        portC_ = c_->port();
        QVERIFY(portA_ && portB_ && portC_);

        backup_ = path(QStringLiteral("a.json"));
        // The backup is made by the program under test, so this run also checks the backup command
        // that the later cases rest on.
        const Run r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("backup"), backup_});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QFile f(backup_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        backupBytes_ = f.readAll();
        const QJsonObject root = parse(QString::fromUtf8(backupBytes_)).object();
        QCOMPARE(root.value(QStringLiteral("format")).toString(), QStringLiteral("bms-profile"));
        // The cases that compare against keysOf(kOtherValues) need each of these keys in the
        // backup, or the restore would have nothing to write for it.
        for (const QString &key : keysOf(kOtherValues))
            QVERIFY2(root.value(QStringLiteral("parameters")).toObject().contains(key), qPrintable(key));
    }

    // Every key once, with the members a script relies on.
    void listJsonHasEveryMember() {
        const Run r = cli({QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        const QJsonArray rows = parse(r.out).array();
        // A lower bound and not an exact number, so a new key does not break the test while an
        // empty or cut list does.
        QVERIFY(rows.size() > 50);
        QSet<QString> keys;
        for (const QJsonValue &v : rows) {
            const QJsonObject o = v.toObject();
            const QStringList names = o.keys();
            // Comparing whole sets fails on a missing member and on an extra one alike.
            QCOMPARE(QSet<QString>(names.begin(), names.end()),
                     (QSet<QString>{"key", "caption_en", "caption_zh", "unit", "min", "max", "read_id",
                                    "save_id", "sub_code", "per_bic", "calibration"}));
            QVERIFY(o.value(QStringLiteral("per_bic")).isBool());
            QVERIFY(o.value(QStringLiteral("calibration")).isBool());
            // A bound is a number or null, not a number written as a string.
            QVERIFY(o.value(QStringLiteral("min")).isNull() || o.value(QStringLiteral("min")).isDouble());
            keys.insert(o.value(QStringLiteral("key")).toString());
        }
        // A key that came twice would make the set smaller than the list.
        QCOMPARE(keys.size(), rows.size());
        QVERIFY(keys.contains(QStringLiteral("cell.charge_end_voltage")));
        QVERIFY(keys.contains(QStringLiteral("bic.cell_count")));
    }

    // Rows of one board command name the item that tells them apart; the
    // manual zero points show what calibrating takes by hand.
    void listNamesWireFormsAndBounds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("subCode");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("cell count") << QStringLiteral("bic.cell_count") << QStringLiteral("0101") << 1.0
                                    << 255.0;
        QTest::newRow("sensor count")
            << QStringLiteral("bic.temperature_sensor_count") << QStringLiteral("0102") << 0.0 << 255.0;
        // 32767 is 2^15 - 1, a mask with its 15 lowest bits set. setRefusesBeforeSending tries
        // 32768, the first value above it.
        QTest::newRow("voltage mask")
            << QStringLiteral("bic.voltage_channel_mask") << QStringLiteral("0200") << 0.0 << 32767.0;
        // 127 is 2^7 - 1, so this mask has seven bits.
        QTest::newRow("temperature mask")
            << QStringLiteral("bic.temperature_channel_mask") << QStringLiteral("0100") << 0.0 << 127.0;
        QTest::newRow("pack zero") << QStringLiteral("power_meter.current_zero") << QString() << 20000.0
                                   << 40000.0;
        QTest::newRow("charging port zero")
            << QStringLiteral("gbt.dc_port_current_zero") << QString() << 20000.0 << 40000.0;
    }
    void listNamesWireFormsAndBounds() {
        QFETCH(QString, key);
        QFETCH(QString, subCode);
        QFETCH(double, min);
        QFETCH(double, max);
        const Run r = cli({QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        // Stays empty when the key is not in the list; the bounds then read as -1 and the
        // comparisons at the end fail.
        QJsonObject row;
        QSet<QString> saves; // save identifier and sub-code: one key each
        for (const QJsonValue &v : parse(r.out).array()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("key")).toString() == key)
                row = o;
            const QString save = o.value(QStringLiteral("save_id")).toString();
            // Rows without a save identifier would all share the text "/" and be taken for
            // duplicates.
            if (save.isEmpty())
                continue;
            // Two rows may share a save identifier as long as their sub-codes differ, such as 0101
            // and 0102; the pair has to be unique.
            const QString wire = save + u'/' + o.value(QStringLiteral("sub_code")).toString();
            QVERIFY2(!saves.contains(wire), qPrintable(wire));
            saves.insert(wire);
        }
        QCOMPARE(row.value(QStringLiteral("sub_code")).toString(), subCode);
        // The default of -1 matters because a missing or null bound would otherwise read as 0 and
        // pass for the rows that expect a minimum of 0.
        QCOMPARE(row.value(QStringLiteral("min")).toDouble(-1), min);
        QCOMPARE(row.value(QStringLiteral("max")).toDouble(-1), max);
    }

    // The README's table of keys is what the program prints.
    void readmeTableIsTheList_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("command");
        // The marker in the README and the command differ in name for this row: the block called
        // keys holds the output of list.
        QTest::newRow("keys") << QStringLiteral("keys") << QStringLiteral("list");
        QTest::newRow("rules") << QStringLiteral("rules") << QStringLiteral("rules");
    }

    void readmeTableIsTheList() {
        QFETCH(QString, marker);
        QFETCH(QString, command);
        // BMS_SOURCE_DIR is a string literal from the build, joined to the file name at compile
        // time, so the test finds the README whatever its working directory.
        QFile readme(QStringLiteral(BMS_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        // The line break belongs to the marker, so the text compared starts at the first line of
        // the table.
        const QString begin = QStringLiteral("<!-- %1:begin -->\n").arg(marker);
        const qsizetype from = text.indexOf(begin);
        const qsizetype to = text.indexOf(QStringLiteral("<!-- %1:end -->").arg(marker));
        // indexOf() gives -1 for a marker that is not there, and markers in the wrong order fail
        // as well.
        QVERIFY(from >= 0 && to > from);
        const Run r = cli({command, QStringLiteral("--markdown")});
        QCOMPARE(r.status, 0);
        // Compared character by character, down to the last line break. With the keys marker, 20
        // characters long, at 100 and the end marker at 150, the 30 characters from 120 on are
        // taken.
        QCOMPARE(text.mid(from + begin.size(), to - from - begin.size()), r.out);
    }

    // The shapes of get --json: the value with the reply's words.
    void getJsonShape() {
        // Asks for a value of the whole pack and one of a board in a single command; --bic is
        // needed for the second.
        const Run r = cli({QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("get"),
                           QStringLiteral("cell.charge_end_voltage"), QStringLiteral("bic.cell_count"),
                           QStringLiteral("--bic"), QStringLiteral("1"), QStringLiteral("--json")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonObject o = parse(r.out).object();
        QCOMPARE(o.size(), 2);
        const QJsonObject v = o.value(QStringLiteral("cell.charge_end_voltage")).toObject();
        // The value is text in the JSON, hence the two conversions. 3500 is what b_ was started
        // with, so this must run before restoreMakesTheDiffClean() overwrites it.
        QCOMPARE(v.value(QStringLiteral("value")).toString().toDouble(), 3500.0);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$"))
                    .match(v.value(QStringLiteral("d1")).toString())
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$"))
                    .match(v.value(QStringLiteral("d2")).toString())
                    .hasMatch());
        // toString() gives an empty string for a missing member or a value that is not text, so
        // this checks for both.
        QVERIFY(!o.value(QStringLiteral("bic.cell_count"))
                     .toObject()
                     .value(QStringLiteral("value"))
                     .toString()
                     .isEmpty());
    }

    // Anything wrong with a file: named, and nothing written at all.
    void restoreRefusesBadFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Text that stderr has to contain, compared without regard to case.
        QTest::addColumn<QString>("named");
        QJsonObject unknown = QJsonDocument::fromJson(backupBytes_).object();
        QJsonObject params = unknown.value(QStringLiteral("parameters")).toObject();
        params.insert(QStringLiteral("cell.no_such_key"),
                      QJsonObject{{"value", "1"}, {"d1", "FFFFFFFF"}, {"d2", "FFFFFFFF"}});
        unknown.insert(QStringLiteral("parameters"), params);
        QJsonObject newer = QJsonDocument::fromJson(backupBytes_).object();
        newer.insert(QStringLiteral("version"), 2);
        QTest::newRow("unknown key") << QJsonDocument(unknown).toJson() << QStringLiteral("cell.no_such_key");
        // The same value is refused by set in setRefusesBeforeSending; here it has to be caught
        // while the file is being checked.
        QTest::newRow("out of bounds")
            << backupWith(QStringLiteral("cell.balance_start_voltage"), QStringLiteral("0"))
            << QStringLiteral("cell.balance_start_voltage");
        QTest::newRow("newer version") << QJsonDocument(newer).toJson() << QStringLiteral("version");
        // Half a file does not parse, so there is no key to blame and the file itself is named.
        QTest::newRow("truncated") << backupBytes_.left(backupBytes_.size() / 2)
                                   << QStringLiteral("bad.json");
        // JSON keeps the last of a repeated member: the first must not vanish unnoticed.
        QTest::newRow("parameter given twice")
            << backupWithText(R"("cell.charge_end_voltage": {"value": "3000"})", true)
            << QStringLiteral("bad.json: cell.charge_end_voltage: given twice");
        // A second object with one entry is put before the real one. A parser that keeps the last
        // would drop it silently, entry and all.
        QTest::newRow("two parameter objects")
            << backupWithText(R"("parameters": {"cell.charge_end_voltage": {"value": "3000"}})", false)
            << QStringLiteral("bad.json: parameters: given twice");
        // A NUL in a key: the whole key, escaped, and what is wrong with it.
        QTest::newRow("key with a NUL")
            << backupWithText(R"("cell.charge_end_voltage\u0000x": {"value": "3600"})", true)
            << QStringLiteral(R"(bad.json: cell.charge_end_voltage\u0000x: unknown key)");
    }
    void restoreRefusesBadFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        // The name matters: several rows expect bad.json in the message.
        const QString file = write(QStringLiteral("bad.json"), bytes);
        // --dry-run shows that the check does not depend on writing, and --yes is the mode in
        // which a missed mistake would reach the device.
        for (const char *mode : {"--dry-run", "--yes"}) {
            const Run r = cli({QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("restore"), file,
                               QString::fromLatin1(mode)});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(named, Qt::CaseInsensitive), qPrintable(r.err));
        }
        // The rows that differ stayed as they were.
        QCOMPARE(value(portB_, QStringLiteral("cell.charge_end_voltage")).toDouble(), 3500.0);
    }

    // Backup from one, restore into another with other values: diff is clean.
    void restoreMakesTheDiffClean() {
        // Run twice: before the restore, to show that the values really differ, and after it, to
        // show that they no longer do.
        const QStringList diff{QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("diff"), backup_,
                               QStringLiteral("--json")};
        Run r = cli(diff);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QStringList differing;
        for (const QJsonValue &v : diffRows(parse(r.out).array())) {
            const QJsonObject o = v.toObject();
            // A row of the whole pack has null here, and a row of a board has its number.
            QVERIFY(o.value(QStringLiteral("bic")).isNull() || o.value(QStringLiteral("bic")).isDouble());
            if (o.value(QStringLiteral("status")).toString() != QStringLiteral("equal"))
                differing << o.value(QStringLiteral("key")).toString();
        }
        differing.sort();
        QStringList expected = keysOf(kOtherValues);
        expected.sort();
        // The differing keys must be exactly the six set at the start of b_; one more would mean
        // that two fresh simulators disagree or that an earlier case wrote to b_.
        QCOMPARE(differing, expected);

        r = cli({QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("restore"), backup_,
                 QStringLiteral("--dry-run")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // A dry run ends with 0 but must leave the old value on the device.
        QCOMPARE(value(portB_, QStringLiteral("cell.charge_end_voltage")).toDouble(), 3500.0);

        // cli() closes stdin, so the program cannot ask for consent and has to refuse instead of
        // writing.
        r = cli({QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("restore"), backup_});
        QCOMPARE(r.status, 2); // not on a terminal and without --yes

        r = cli({QStringLiteral("--tcp"), tcp(portB_), QStringLiteral("restore"), backup_,
                 QStringLiteral("--yes")});
        // From here on b_ holds the values of a_, and a later case can no longer count on
        // kOtherValues there.
        QVERIFY2(r.status == 0, qPrintable(r.err));
        for (const QString &key : keysOf(kOtherValues))
            QVERIFY2(r.out.contains(key), qPrintable(r.out));

        r = cli(diff);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Warnings may still be in the array; diffRows() drops them, so just rows of differing
        // values count.
        QVERIFY2(diffRows(parse(r.out).array()).isEmpty(), qPrintable(r.out));
        // An empty diff alone could also mean that nothing was compared. With --all each row is
        // printed, and each has to be equal.
        r = cli(diff + QStringList{QStringLiteral("--all")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonArray rows = diffRows(parse(r.out).array());
        QVERIFY(rows.size() > 50);
        for (const QJsonValue &v : rows)
            QVERIFY2(v.toObject().value(QStringLiteral("status")).toString() == QStringLiteral("equal"),
                     qPrintable(QJsonDocument(v.toObject()).toJson()));
    }

    // diff prints what differs (every row with --all), names what only the
    // device holds, and with --exit-code fails when anything differs.
    void diffPrintsWhatDiffers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows"); // "status<TAB>row" of each line printed, sorted
        QTest::addColumn<QString>("says");
        // Collects the line expected for each parameter of board 2, for the row that takes this
        // board out of the file. Taking the keys from the backup keeps the test free of a fixed
        // list.
        QStringList board2;
        QJsonObject root = QJsonDocument::fromJson(backupBytes_).object();
        for (const QJsonValue &b : root.value(QStringLiteral("boards")).toArray())
            if (b.toObject().value(QStringLiteral("bic")).toInt() == 2)
                for (const QString &key : b.toObject().value(QStringLiteral("parameters")).toObject().keys())
                    board2 << QStringLiteral("only-on-device\t%1 (BIC 2)").arg(key);
        // Without this, a backup lacking the board would make the expected list too short for the
        // wrong reason.
        QVERIFY(!board2.isEmpty());
        // An empty text is contained in any string, so the rows without a message ask nothing of
        // stderr.
        QTest::newRow("same values") << backupBytes_ << QStringList{} << QString();
        QTest::newRow("one value differs")
            << backupWith(QStringLiteral("cell.charge_end_voltage"), QStringLiteral("3600"))
            << QStringList{QStringLiteral("differs\tcell.charge_end_voltage")} << QString();
        QStringList onlyOnDevice = board2 + QStringList{QStringLiteral("only-on-device\tpack.rated_voltage")};
        // The test sorts what the program prints, so the expected rows need the same order.
        onlyOnDevice.sort();
        QTest::newRow("a row and a board only on the device") << backupChanged([](QJsonObject &r) {
            QJsonObject params = r.value(QStringLiteral("parameters")).toObject();
            params.remove(QStringLiteral("pack.rated_voltage"));
            r.insert(QStringLiteral("parameters"), params);
            QJsonArray boards = r.value(QStringLiteral("boards")).toArray();
            // Relies on board 2 being the last in the list, in agreement with the keys gathered in
            // board2.
            boards.removeLast();
            r.insert(QStringLiteral("boards"), boards);
        }) << onlyOnDevice << QStringLiteral("BIC 2 is on the device, not in the file");
    }
    void diffPrintsWhatDiffers() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(QString, says);
        const QString file = write(QStringLiteral("diff.json"), bytes);
        const QStringList diff{QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("diff"), file};
        Run r = cli(diff);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QStringList printed;
        // Keeps the first two tab-separated fields, the status and the row, and drops whatever
        // follows, so the expected lists need no values.
        for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts))
            printed << line.section(u'\t', 0, 1);
        printed.sort();
        QCOMPARE(printed, rows);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        r = cli(diff + QStringList{QStringLiteral("--exit-code")});
        // Without --exit-code the same differences ended with 0 above; the option turns them into
        // 1, and equal values still give 0.
        QCOMPARE(r.status, rows.isEmpty() ? 0 : 1);
        // Every row with --all, the equal ones too.
        r = cli(diff + QStringList{QStringLiteral("--all")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList all = r.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(all.size() > 50);
        // Each line has to be either equal or one of the expected rows. With 60 lines and one
        // difference, 59 must start with equal.
        QCOMPARE(all.filter(QRegularExpression(QStringLiteral("^equal\t"))).size() + rows.size(), all.size());
    }

    // Rows a restore cannot write: named, nothing sent for them (not even the
    // setting mode when they are all), and the restore fails.
    void restoreNamesRowsItCannotWrite_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("diffSays");
        QTest::addColumn<QString>("restoreSays");
        // The file asks for a value on a row that can be read but not written.
        QTest::newRow("read-only value")
            << backupWith(QStringLiteral("gbt.charger_max_voltage"), QStringLiteral("500.0"))
            << QStringLiteral("read-only\tgbt.charger_max_voltage")
            << QStringLiteral("gbt.charger_max_voltage: read-only, not written");
        QTest::newRow("board not installed")
            << backupChanged([](QJsonObject &r) {
                   // Copies the last board under the number 3, while the device has two, so the
                   // entry is well formed and just the board is absent.
                   QJsonArray boards = r.value(QStringLiteral("boards")).toArray();
                   QJsonObject third = boards.last().toObject();
                   third.insert(QStringLiteral("bic"), 3);
                   boards.append(third);
                   r.insert(QStringLiteral("boards"), boards);
               })
            << QStringLiteral("not-installed\tbic.cell_count (BIC 3)")
            << QStringLiteral("not installed on the device (2 installed), their "
                              "rows not written: BIC 3");
    }
    void restoreNamesRowsItCannotWrite() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, diffSays);
        QFETCH(QString, restoreSays);
        const QString file = write(QStringLiteral("unwritable.json"), bytes);
        Run r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("diff"), file});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(diffSays), qPrintable(r.out));
        // a_ also serves other cases, so its count is taken now and compared at the end instead of
        // being expected to be 0.
        const int before = settingModeCommands(*a_);
        for (const char *mode : {"--dry-run", "--yes"}) {
            r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("restore"), file,
                     QString::fromLatin1(mode)});
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(restoreSays), qPrintable(r.err));
            // The file does differ from the device, so the program must not report it as if both
            // agreed.
            QVERIFY2(!r.err.contains(QStringLiteral("nothing to write")), qPrintable(r.err));
        }
        // Neither the dry run nor --yes may put the device into setting mode when no row is left
        // to write.
        QCOMPARE(settingModeCommands(*a_), before);
    }

    // A file whose values break a rule: a warning, and with --strict a failure.
    void consistencyRuleFiresInDiff() {
        const QString file =
            write(QStringLiteral("odd.json"),
                  backupWith(QStringLiteral("cell.charge_end_voltage"), QStringLiteral("4900")));
        const QStringList args{QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("diff"), file,
                               QStringLiteral("--json")};
        Run r = cli(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Set once a warning lists the changed key. Several rules may fire on this value, and it
        // does not matter which.
        bool named = false;
        for (const QJsonValue &v : parse(r.out).array()) {
            const QJsonObject o = v.toObject();
            // Entries without a rule are the ordinary rows of the diff, which share the array with
            // the warnings.
            if (!o.contains(QStringLiteral("rule")))
                continue;
            QVERIFY(!o.value(QStringLiteral("warning")).toString().isEmpty());
            named =
                named ||
                o.value(QStringLiteral("keys")).toArray().contains(QStringLiteral("cell.charge_end_voltage"));
        }
        QVERIFY2(named, qPrintable(r.out));
        // Same file and same differences; --strict alone turns the warning into status 1.
        r = cli(args + QStringList{QStringLiteral("--strict")});
        QCOMPARE(r.status, 1);
        // The device's own values break nothing.
        r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("diff"), backup_,
                 QStringLiteral("--strict")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("warning")));
    }

    // A refused row and a row without reply: the rest is written, both are named.
    void restoreNamesRefusedAndSilentRows() {
        // The shorter --timeout keeps the wait for the silent row brief.
        const Run r =
            cli({QStringLiteral("--tcp"), tcp(portC_), QStringLiteral("--timeout"), QStringLiteral("400"),
                 QStringLiteral("restore"), backup_, QStringLiteral("--yes")});
        QCOMPARE(r.status, 1);
        // The key is escaped because its dot would otherwise match any character. The anchor ties
        // the word refused to the line of this very row.
        const QRegularExpression refused(
            QStringLiteral("^%1 = .*refused").arg(QRegularExpression::escape(kRefused)),
            QRegularExpression::MultilineOption);
        const QRegularExpression silent(
            QStringLiteral("^%1 = .*no reply").arg(QRegularExpression::escape(kIgnored)),
            QRegularExpression::MultilineOption);
        QVERIFY2(refused.match(r.err).hasMatch(), qPrintable(r.err));
        QVERIFY2(silent.match(r.err).hasMatch(), qPrintable(r.err));
        // c_ started with 3500 here, so equality with a_ shows that this row was written although
        // others failed.
        QCOMPARE(value(portC_, QStringLiteral("cell.charge_end_voltage")),
                 value(portA_, QStringLiteral("cell.charge_end_voltage")));
    }

    // The link lost in the middle of a restore: each row is written, not
    // written or unknown, exactly once.
    void restoreReportsALostLink() {
        // Needs a simulator of its own, as it is killed halfway. The delay of 100 ms before each
        // reply leaves time to kill it while a save is still unanswered.
        test::SimProcess d(simArgs(QStringLiteral("direct"),
                                   setArgs(kOtherValues) +
                                       QStringList{QStringLiteral("--reply-delay"), QStringLiteral("100")}));
        const quint16 port = d.port();
        QVERIFY(port);
        test::ChildProcess restore;
        restore.setProcessEnvironment(cleanEnvironment());
        // Started directly and not through cli(), which would not return until the program has
        // ended.
        restore.start(qEnvironmentVariable("BMS_CLI"),
                      {QStringLiteral("--tcp"), tcp(port), QStringLiteral("restore"), backup_,
                       QStringLiteral("--yes")});
        restore.closeWriteChannel();
        // The second cell-voltage save reaches the simulator: the first was answered.
        QVERIFY(!d.waitFor(QStringLiteral("^< .*,09A00182,"), 60000).isEmpty());
        // Waits for the next save of this kind after the one found above.
        QVERIFY(!d.waitFor(QStringLiteral("^< .*,09A00182,"), 30000).isEmpty());
        // Killed with the second save received and its reply still held back, so the program
        // cannot know whether that row was written.
        d.process().kill();
        QVERIFY(restore.waitForFinished(30000));
        QCOMPARE(restore.exitCode(), 3);
        const QString err = QString::fromUtf8(restore.readAllStandardError());
        // Splits the list printed after a label. The word none stands for an empty list and must
        // not be counted as a row.
        const auto rows = [&](const QString &label) {
            const QString l = listAfter(err, label);
            return l == QStringLiteral("none") ? QStringList() : l.split(QStringLiteral(", "));
        };
        const QStringList written = rows(QStringLiteral("written"));
        const QStringList unknown = rows(QStringLiteral("unknown"));
        const QStringList notWritten = rows(QStringLiteral("not written"));
        // The first save was answered and the second was not, which gives one written and one
        // unknown. The other four of the six rows are left as not written.
        QCOMPARE(written.size(), 1);
        QCOMPARE(unknown.size(), 1);
        QStringList all = written + unknown + notWritten;
        all.sort();
        QStringList expected = keysOf(kOtherValues);
        expected.sort();
        // The three lists together, sorted, have to equal the six keys, so a row left out or named
        // twice fails.
        QVERIFY2(all == expected, qPrintable(err));
    }

    // Every exit status, each from a real cause.
    void exitStatus_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Listening and closing again yields a port that was free a moment ago, so the connection
        // attempt finds nobody there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nobody = tcp(closed.serverPort());
        closed.close();
        const QString a = tcp(portA_);
        const QString c = tcp(portC_);
        QTest::newRow("done") << QStringList{"--tcp", a, "info"} << 0 << QString();
        // Status 1 stands for a request that was understood but refused, here by the device.
        QTest::newRow("refused") << QStringList{"--tcp", c, "set", kRefused + "=100"} << 1 << kRefused;
        QTest::newRow("set out of bounds") << QStringList{"--tcp", a, "set", "cell.balance_start_voltage=0"}
                                           << 1 << "cell.balance_start_voltage";
        // From here on, status 2 stands for a command line that cannot be carried out as written.
        QTest::newRow("unknown command") << QStringList{"--tcp", a, "frobnicate"} << 2 << "frobnicate";
        QTest::newRow("unknown key") << QStringList{"--tcp", a, "get", "cell.nothing"} << 2 << "cell.nothing";
        QTest::newRow("per-board key without --bic")
            << QStringList{"--tcp", a, "get", "bic.cell_count"} << 2 << "--bic";
        // The message has to point to the option that takes a file.
        QTest::newRow("password on the command line")
            << QStringList{"--relay", a, "--password", "888888", "info"} << 2 << "--password-file";
        QTest::newRow("no transport") << QStringList{"info"} << 2 << "--tcp";
        // Status 3 stands for a link or a reply that does not come, here because nothing listens.
        QTest::newRow("no listener") << QStringList{"--tcp", nobody, "info"} << 3 << "link";
        QTest::newRow("time-out") << QStringList{"--tcp", c, "--timeout", "300", "get", kIgnored} << 3
                                  << kIgnored;
        // The command line is well formed and fails on the number of boards the device reports,
        // hence status 1 and not 2.
        QTest::newRow("BIC not installed") << QStringList{"--tcp", a, "cells", "--bic", "99"} << 1
                                           << "BIC 99 is not installed (2 installed)";
    }
    void exitStatus() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        const Run r = cli(args);
        QVERIFY2(r.status == status, qPrintable(r.err));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    // A value its row refuses: named, exit 1, and not a line goes out (no
    // setting mode either).
    void setRefusesBeforeSending_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("below the bounds") << QStringList{"set", "cell.balance_start_voltage=0"};
        QTest::newRow("not a number") << QStringList{"set", "cell.charge_end_voltage=abc"};
        QTest::newRow("not an item") << QStringList{"set", "characteristic.battery_type=42"};
        // 32768 is one above 32767, the maximum that list gives for this mask.
        QTest::newRow("mask beyond its channels")
            << QStringList{"--bic", "1", "set", "bic.voltage_channel_mask=32768"};
        // 30000 lies within the 20000 to 40000 that list gives for this key, so it is not the
        // range that gets it refused.
        QTest::newRow("calibration") << QStringList{"set", "power_meter.current_zero=30000"};
        // The good value comes first, so a program that checked and sent one value at a time would
        // already have written it.
        QTest::newRow("one bad among good")
            << QStringList{"set", "cell.charge_end_voltage=3600", "cell.balance_start_voltage=0"};
    }
    void setRefusesBeforeSending() {
        QFETCH(QStringList, args);
        // A new simulator for each row, so its log holds nothing from other commands.
        test::SimProcess sim(simArgs(QStringLiteral("direct")));
        const quint16 port = sim.port();
        QVERIFY(port);
        const Run r = cli(QStringList{QStringLiteral("--tcp"), tcp(port)} + args);
        QCOMPARE(r.status, 1);
        // Relies on each row putting the refused assignment last; its key must be followed by " =
        // " in the message.
        QVERIFY2(r.err.contains(args.last().section(u'=', 0, 0) + QStringLiteral(" = ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("nothing sent")), qPrintable(r.err));
        QTest::qWait(300); // the simulator's log of anything that did arrive
        const QStringList log = sim.lines();
        QCOMPARE(trafficOf(log).received, 0);
        // The values have to be checked before the link is opened, so the simulator must not even
        // report a connection.
        QVERIFY2(!sim.errors().contains(QStringLiteral("connected")), "a connection was opened");
    }

    // With the default window, one request is outstanding at a time: the
    // link's poll asks the device nothing beside it; a relay link is kept alive.
    void oneRequestAtATime_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("command");
        // Two keys make two requests, which a program that does not wait for the first reply would
        // send together.
        QTest::newRow("get, direct") << QStringLiteral("direct")
                                     << QStringList{"get", "cell.charge_end_voltage", "pack.rated_capacity"};
        QTest::newRow("get, relay") << QStringLiteral("relay")
                                    << QStringList{"get", "cell.charge_end_voltage", "pack.rated_capacity"};
        QTest::newRow("set") << QStringLiteral("direct")
                             << QStringList{"set", "cell.charge_end_voltage=3600"};
        QTest::newRow("info") << QStringLiteral("direct") << QStringList{"info"};
    }
    void oneRequestAtATime() {
        QFETCH(QString, mode);
        QFETCH(QStringList, command);
        const bool relay = mode == QStringLiteral("relay");
        // Each reply is held back for 1200 ms, so a second request or a poll sent in the meantime
        // shows in the log before the reply does.
        QStringList extra{QStringLiteral("--reply-delay"), QStringLiteral("1200")};
        if (relay)
            extra << QStringLiteral("--password") << QStringLiteral("123456");
        test::SimProcess sim(simArgs(mode, extra));
        const quint16 port = sim.port();
        QVERIFY(port);
        QProcessEnvironment env = cleanEnvironment();
        env.insert(QStringLiteral("BMS_PASSWORD"), QStringLiteral("123456"));
        const Run r =
            cli(QStringList{relay ? QStringLiteral("--relay") : QStringLiteral("--tcp"), tcp(port)} + command,
                env);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QTest::qWait(300); // the simulator's log of the session
        const Traffic t = trafficOf(sim.lines());
        // Must be exactly 1: a 2 would mean overlapping requests, and a 0 that the log showed no
        // request at all.
        QCOMPARE(t.mostOutstanding, 1);
        QCOMPARE(t.runningInfoPolls, 0);
        if (relay)
            QVERIFY(t.keepAlives > 0);
    }

    // watch: a row per complete running-information set with the columns of
    // a recording's pack file, numbers as numbers; --count counts sets.
    void watchPrintsOneRowPerSet() {
        Run r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("watch"), QStringLiteral("--count"),
                     QStringLiteral("2"), QStringLiteral("--json")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList lines = r.out.trimmed().split(u'\n');
        // Each set is one JSON object on a line of its own, so two lines mean two sets.
        QCOMPARE(lines.size(), 2);
        // An empty Telemetry is enough, because just the number of the columns and their headers
        // are used.
        const std::vector<session::PackField> columns = session::packFields(session::Telemetry(), {}, {});
        for (const QString &l : lines) {
            const QJsonObject o = parse(l).object();
            // The three extra members are the time, the seconds since the start and the BMC
            // number, which the CSV header below puts before the pack columns.
            QCOMPARE(o.size(), static_cast<qsizetype>(columns.size() + 3));
            for (const char *number :
                 {"pack_voltage_v", "current_a", "power_w", "soc_percent", "highest_cell_voltage_v",
                  "charge_ability_power_w", "bmc_temperature_c", "12_v_supply_v", "fault_byte",
                  "seconds_since_start_s"})
                QVERIFY2(o.value(QLatin1String(number)).isDouble(), number);
            // A state stays text, unlike the measurements above.
            QCOMPARE(o.value(QStringLiteral("main_relay")).toString(), QStringLiteral("ON"));
            QVERIFY(o.value(QStringLiteral("time")).isString());
        }

        r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("watch"), QStringLiteral("--count"),
                 QStringLiteral("2"), QStringLiteral("--csv")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList rows = r.out.trimmed().split(u'\n');
        // Two sets and the header line before them.
        QCOMPARE(rows.size(), 3);
        QStringList header{QStringLiteral("time (ISO 8601 local)"), QStringLiteral("seconds since start (s)"),
                           QStringLiteral("BMC number")};
        for (const session::PackField &f : columns)
            header << QString::fromUtf8(f.header);
        // Compares the whole line, so the order of the columns is checked along with their names.
        QCOMPARE(rows[0], header.join(u','));
        for (const QString &row : rows.mid(1)) {
            // A plain split is enough as long as no field holds a comma; the count that follows
            // would show one.
            const QStringList fields = row.split(u',');
            QCOMPARE(fields.size(), header.size());
            bool number = false;
            (void)fields[header.indexOf(QStringLiteral("pack voltage (V)"))].toDouble(&number);
            QVERIFY2(number, qPrintable(row));
            (void)fields[header.indexOf(QStringLiteral("power (W)"))].toDouble(&number);
            QVERIFY2(number, qPrintable(row));
        }
    }

    // Each of watch's polls waits --timeout for its answer.
    void watchTakesTheTimeout_data() {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<int>("status");
        // Replies come after 1500 ms, so a limit of 500 ms runs out and ends with 3, while 4000 ms
        // leaves enough time.
        QTest::newRow("shorter than the replies") << QStringLiteral("500") << 3;
        QTest::newRow("longer than the replies") << QStringLiteral("4000") << 0;
    }
    void watchTakesTheTimeout() {
        QFETCH(QString, timeout);
        QFETCH(int, status);
        test::SimProcess sim(
            simArgs(QStringLiteral("direct"), {QStringLiteral("--reply-delay"), QStringLiteral("1500")}));
        const quint16 port = sim.port();
        QVERIFY(port);
        const Run r = cli({QStringLiteral("--tcp"), tcp(port), QStringLiteral("--timeout"), timeout,
                           QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("1")});
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + u' ' + r.err));
        // The message has to give the limit that was set, such as "500 ms", which shows that the
        // option reached the poll and not some default.
        if (status)
            QVERIFY2(r.err.contains(timeout + QStringLiteral(" ms")), qPrintable(r.err));
    }

    // A file that cannot be read is named once.
    void unreadableFileNamedOnce() {
        // Passes a directory where a file is expected. Its path must come up once on stderr, not
        // again from each layer that passes the error on.
        const Run r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("diff"), dir_.path()});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.err.count(dir_.path()), 1);
    }

    // Live values: cells of every board, and the firmware versions as numbers.
    void liveCommandsPrintData() {
        Run r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("cells"), QStringLiteral("--all"),
                     QStringLiteral("--json")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonArray boards = parse(r.out).array();
        QCOMPARE(boards.size(), 2); // the simulator's default
        // The array of voltages must be as long as the cell count its own board reports.
        for (const QJsonValue &b : boards)
            QCOMPARE(b.toObject().value(QStringLiteral("voltages_mv")).toArray().size(),
                     b.toObject().value(QStringLiteral("cells")).toInt());

        r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("info"), QStringLiteral("--json")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonObject info = parse(r.out).object();
        QCOMPARE(info.value(QStringLiteral("bics")).toInt(), 2);
        QCOMPARE(info.value(QStringLiteral("boards")).toArray().size(), 2);
        // A version given as text would fail here, as it would for a script that compares numbers.
        QVERIFY(info.value(QStringLiteral("firmware")).isDouble());
        for (const QJsonValue &b : info.value(QStringLiteral("boards")).toArray())
            QVERIFY(b.toObject().value(QStringLiteral("firmware")).isDouble());
    }

    // The relay: the password from the environment or a regular file only.
    void relayTakesThePasswordFromEnvironmentOrFile_data() {
        QTest::addColumn<QString>("environment");
        // An empty kind leaves --password-file out altogether.
        QTest::addColumn<QString>("file"); // "", "regular", "shared", "link", "directory", "fifo"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says"); // on stderr; empty: nothing at all
        QTest::newRow("environment") << QStringLiteral("123456") << QString() << 0 << QString();
        QTest::newRow("regular file") << QString() << QStringLiteral("regular") << 0 << QString();
        QTest::newRow("file others can read")
            << QString() << QStringLiteral("shared") << 0 << QStringLiteral("other users can read");
        QTest::newRow("wrong password")
            << QStringLiteral("654321") << QString() << 1 << QStringLiteral("refused the password");
        // cleanEnvironment() has removed the variable, so the program has no password at all and
        // must name the variable to set.
        QTest::newRow("no password") << QString() << QString() << 2 << QStringLiteral("BMS_PASSWORD");
        QTest::newRow("link as file")
            << QString() << QStringLiteral("link") << 2 << QStringLiteral("links are not followed");
        QTest::newRow("directory as file")
            << QString() << QStringLiteral("directory") << 2 << QStringLiteral("not a regular file");
        // Opening a FIFO for plain reading waits until somebody writes to it, so the program has
        // to refuse it without getting stuck there.
        QTest::newRow("fifo as file")
            << QString() << QStringLiteral("fifo") << 2 << QStringLiteral("not a regular file");
    }
    void relayTakesThePasswordFromEnvironmentOrFile() {
        QFETCH(QString, environment);
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, says);
        // Started by whichever case needs it first and then kept, so this test and
        // captureHoldsTheSession() can each run alone.
        if (!relay_) {
            relay_ = std::make_unique<test::SimProcess>(
                simArgs(QStringLiteral("relay"), {QStringLiteral("--password"), QStringLiteral("123456")}));
            relayPort_ = relay_->port();
        }
        QVERIFY(relayPort_);
        QProcessEnvironment env = cleanEnvironment();
        if (!environment.isEmpty())
            env.insert(QStringLiteral("BMS_PASSWORD"), environment);
        QStringList args{QStringLiteral("--relay"), tcp(relayPort_)};
        if (!file.isEmpty()) {
            // Each kind has its own file name, so one row does not find the link or directory left
            // by another.
            const QString p = path(QStringLiteral("password-") + file);
            if (file == QStringLiteral("regular") || file == QStringLiteral("shared")) {
                write(QStringLiteral("password-") + file, "123456\n");
                // Set explicitly, because the mode of a new file depends on the umask of whoever
                // runs the tests.
                QVERIFY(QFile::setPermissions(p, file == QStringLiteral("regular")
                                                     ? QFile::ReadOwner | QFile::WriteOwner
                                                     : QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther));
            } else if (file == QStringLiteral("link")) {
                write(QStringLiteral("password-target"), "123456\n");
                // QFile::link() does not replace an existing entry, so a leftover has to go first.
                QFile::remove(p);
                QVERIFY(QFile::link(path(QStringLiteral("password-target")), p));
            } else if (file == QStringLiteral("directory"))
                QVERIFY(QDir().mkpath(p));
            else if (!QFileInfo::exists(p))
                QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
            args << QStringLiteral("--password-file") << p;
        }
        const Run r =
            cli(args + QStringList{QStringLiteral("get"), QStringLiteral("cell.charge_end_voltage")}, env);
        QVERIFY2(r.status == status, qPrintable(r.err));
        // With no text expected, stderr must be empty, so a warning about a file that only its
        // owner can read would fail the row.
        if (says.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(says), qPrintable(r.err));
        if (status == 0)
            QVERIFY(r.out.startsWith(QStringLiteral("cell.charge_end_voltage = ")));
    }

    // A session's capture: the header, both directions, the login masked;
    // a capture that cannot be made stops the command before the link opens.
    void captureHoldsTheSession() {
        if (!relay_) {
            relay_ = std::make_unique<test::SimProcess>(
                simArgs(QStringLiteral("relay"), {QStringLiteral("--password"), QStringLiteral("123456")}));
            relayPort_ = relay_->port();
        }
        QVERIFY(relayPort_);
        QProcessEnvironment env = cleanEnvironment();
        env.insert(QStringLiteral("BMS_PASSWORD"), QStringLiteral("123456"));
        const QString file = path(QStringLiteral("session.cap"));
        Run r = cli({QStringLiteral("--relay"), tcp(relayPort_), QStringLiteral("--capture"), file,
                     QStringLiteral("get"), QStringLiteral("cell.charge_end_voltage")},
                    env);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const comm::CaptureContents c = comm::loadCapture(file);
        QVERIFY2(c.summary.ok, qPrintable(c.summary.error));
        QCOMPARE(c.summary.damagedCount, 0);
        // The relay is reached over TCP too, so the header names tcp here.
        QCOMPARE(c.summary.header.transport, std::string("tcp"));
        QVERIFY(c.summary.sent > 0 && c.summary.received > 0);
        bool login = false, reply = false;
        for (const comm::CaptureEntry &e : c.entries) {
            // Takes the entry up to its first carriage return, or all of it when there is none, so
            // the search stays within one message.
            const std::string fields = e.bytes.substr(0, e.bytes.find('\r'));
            if (e.direction == core::CaptureDirection::Sent &&
                (fields.find(",C,") != std::string::npos || fields.find(",SC,") != std::string::npos)) {
                // Remembers that a login was met. Without the flag, a capture holding none would
                // pass the check for the masked password.
                login = true;
                // The login carries the password in encoded form, so it is that form which must
                // not turn up.
                QVERIFY2(fields.find(core::encodePassword("123456")) == std::string::npos, fields.c_str());
            }
            // Shows that the answer to the command was captured as well and not just what was
            // sent.
            reply = reply || (e.direction == core::CaptureDirection::Received &&
                              fields.find(",7,09A1") != std::string::npos);
        }
        QVERIFY(login);
        QVERIFY(reply);

        // A directory cannot be opened as a capture file. Status 1, its path on stderr and an
        // empty stdout show that the value was not read after all.
        r = cli({QStringLiteral("--tcp"), tcp(portA_), QStringLiteral("--capture"), dir_.path(),
                 QStringLiteral("get"), QStringLiteral("cell.charge_end_voltage")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(dir_.path()), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

private:
    // Empty until a relay case asks for it, and 0 in the port below means the same.
    std::unique_ptr<test::SimProcess> relay_;
    quint16 relayPort_ = 0;
};

// Runs the slots under a QCoreApplication, so no display is needed, while its event loop serves
// the child processes.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
