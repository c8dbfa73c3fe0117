// bms-cli restore --manifest against several bms-sims over loopback TCP: one
// summary line per pack, the worst pack's exit status, and a manifest with a
// mistake refused before anything is sent.
#include "support/cli_run.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Rows a fresh simulator holds otherwise; the restore writes them back.
const QStringList kOtherValues{QStringLiteral("cell.charge_end_voltage=3500"),
                               QStringLiteral("cell.discharge_end_voltage=2850")};
// This one name goes to the simulator's --refuse and is looked for in the command's errors, so the
// two ends of the refusal check cannot drift apart.
const QString kRefused = QStringLiteral("pack.rated_capacity");

// A pack as a letter: S sound, R refusing one row, D dead (nobody listens);
// sound too, L over the relay with its password file, P over a pseudo-terminal.
enum class Kind : char { Sound = 'S', Refusing = 'R', Dead = 'D', Relay = 'L', Pty = 'P' };
// The relay simulator gets this text on its command line and initTestCase writes it to the
// password file, so both sides of the relay login hold the same value.
const QString kPassword = QStringLiteral("246810");

// A port nobody listens on.
quint16 deadPort() {
    QTcpServer s;
    // With no port given, listen() lets the system pick a free one. The number is read before the
    // destructor closes the listener on return; after that a connection to it finds nobody.
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// The relay and pseudo-terminal cases replace the whole list, so they have to come before --set
// and --refuse are appended; in the other order those options would be lost.
QStringList simArgs(Kind kind) {
    QStringList a{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                  QStringLiteral("0")};
    if (kind == Kind::Relay)
        a = QStringList{QStringLiteral("--mode"), QStringLiteral("relay"),      QStringLiteral("--port"),
                        QStringLiteral("0"),      QStringLiteral("--password"), kPassword};
    if (kind == Kind::Pty)
        a = QStringList{QStringLiteral("--mode"), QStringLiteral("serial")};
    // Every kind gets both rows, so a sound pack has two rows for the restore to write, and the
    // tests expect kOtherValues.size() in its counts.
    for (const QString &v : kOtherValues)
        a << QStringLiteral("--set") << v;
    if (kind == Kind::Refusing)
        a << QStringLiteral("--refuse") << kRefused;
    return a;
}

// The packs of one run, each a fresh simulator (or a dead port) by name.
struct Fleet {
    // Fleet owns the simulators and can be moved but not copied. A dead pack has no entry here, so
    // an index into sims equals the pack's index only while no D comes before it: in "SDS",
    // sims[1] is pack p2.
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    std::vector<quint16> ports; // of the simulators
    // One manifest entry per letter, dead packs included, in the order of the letters.
    QJsonArray packs;
    // The pointers are borrowed: they hold only as long as the Fleet they came from.
    std::vector<test::SimProcess *> all() const {
        std::vector<test::SimProcess *> v;
        for (const auto &s : sims)
            v.push_back(s.get());
        return v;
    }
};

// Works because each enumerator's value is its own letter. A letter outside the enum is not
// caught: fleetOf would start it as a plain direct simulator.
Kind kindAt(const QString &kinds, qsizetype i) {
    return static_cast<Kind>(kinds.at(i).toLatin1());
}

// passwordFile: what a relay pack's entry names.
Fleet fleetOf(const QString &kinds, const QString &passwordFile = QString()) {
    Fleet f;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const Kind kind = kindAt(kinds, i);
        // Names and numbers follow from the position alone: pack 0 is p0 with 100000010, pack 2 is
        // p2 with 100000012. The number keeps its nine digits while 10 + i has two, so up to 90
        // packs.
        QJsonObject pack{{QStringLiteral("name"), QStringLiteral("p%1").arg(i)},
                         {QStringLiteral("bmc"), QStringLiteral("1000000%1").arg(10 + i)}};
        if (kind == Kind::Dead) {
            pack.insert(QStringLiteral("tcp"), QStringLiteral("127.0.0.1:%1").arg(deadPort()));
        } else {
            // The simulator has to be running before its entry can be filled in, since its port or
            // terminal name is known only from the process.
            f.sims.push_back(std::make_unique<test::SimProcess>(simArgs(kind)));
            if (kind == Kind::Pty) {
                pack.insert(QStringLiteral("serial"), f.sims.back()->pty());
                // A pseudo-terminal has no port; the 0 keeps ports in step with sims.
                f.ports.push_back(0);
            } else {
                f.ports.push_back(f.sims.back()->port());
                // The member's name tells the command which kind of link to open; the address has
                // the same form for both.
                pack.insert(kind == Kind::Relay ? QStringLiteral("relay") : QStringLiteral("tcp"),
                            QStringLiteral("127.0.0.1:%1").arg(f.ports.back()));
            }
            if (kind == Kind::Relay)
                pack.insert(QStringLiteral("password_file"), passwordFile);
        }
        f.packs.append(pack);
    }
    return f;
}

// The summary lines by pack name.
QMap<QString, QJsonObject> linesOf(const QString &output) {
    QMap<QString, QJsonObject> byPack;
    for (const QString &l : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
        // A repeated name overwrites the earlier line, and a line that is not JSON lands under the
        // empty name. Tests that care about the number of lines therefore check a count as well as
        // the contents.
        byPack.insert(o.value(QStringLiteral("pack")).toString(), o);
    }
    return byPack;
}

} // namespace

// The tests share the directory, the backup and the password file, which initTestCase makes once.
// Simulators are not shared: a restore changes what they hold, so each test starts its own Fleet.
class TestCliFleet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Path of the profile taken from a simulator with no --set; restore() gives it to every pack.
    QString backup_;
    QString password_; // the relay packs' password file

    // Replaces a file of the same name and returns its full path. A failure ends the program
    // through qFatal, because QVERIFY expands to a plain return and cannot stand in a function
    // with a result.
    QString write(const QString &name, const QByteArray &bytes) const {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        // The bytes may still be buffered here; the file's destructor closes it on return, so the
        // command finds it complete.
        f.write(bytes);
        return f.fileName();
    }
    // Runs the command against the whole fleet and keeps its data in dir_, where eventsNameThePack
    // later reads the events. Options in more go after --yes, as --parallel does in
    // parallelChangesOnlyTheOrder.
    test::CliRun restore(const Fleet &f, const QString &manifest, const QStringList &more = {}) const {
        return test::runCliOn(f.all(),
                              QStringList{QStringLiteral("--timeout"), QStringLiteral("500"),
                                          QStringLiteral("--data-dir"), dir_.path(),
                                          QStringLiteral("restore"), backup_, QStringLiteral("--manifest"),
                                          manifest, QStringLiteral("--yes")} +
                                  more,
                              120000);
    }
    // Counts the lines of the simulator's log that start with "< " and contain 09A0001E. Zero
    // means that no such command reached this pack.
    static int settingModeCommands(test::SimProcess &sim) {
        return static_cast<int>(
            sim.lines().filter(QRegularExpression(QStringLiteral("^< .*09A0001E"))).size());
    }

private slots:
    // Qt Test runs this before the first test, and a failure here keeps the others from running,
    // so they can take backup_ and password_ as given.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Started without --set, so the backup holds the simulator's own values and differs from
        // the fleet's packs in the rows of kOtherValues.
        test::SimProcess fresh({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                                QStringLiteral("0")});
        backup_ = dir_.filePath(QStringLiteral("golden.json"));
        const test::CliRun r = test::runCli(fresh, fresh.port(), {QStringLiteral("backup"), backup_}, 60000);
        QVERIFY2(r.status == 0, qPrintable(r.errors));
        password_ = write(QStringLiteral("relay.password"), kPassword.toUtf8() + '\n');
        // Sets the mode outright, since that of a newly created file depends on the user's umask.
        QVERIFY(QFile::setPermissions(password_, QFile::ReadOwner | QFile::WriteOwner));
    }

    // Each form of manifest, and each kind of link: every pack written, read back and on its line.
    void everyPackWrittenAndVerified_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("bridge configuration") << QStringLiteral("bridge");
        QTest::newRow("version and packs") << QStringLiteral("packs");
        QTest::newRow("bare list") << QStringLiteral("list");
    }
    void everyPackWrittenAndVerified() {
        QFETCH(QString, form);
        // One pack per kind of link and none dead, so sims[i] below is pack i.
        Fleet f = fleetOf(QStringLiteral("SLP"), password_);
        // This is already the bare list; the other two forms wrap the same array in an object, and
        // "list" passes both conditions untouched.
        QJsonDocument doc(f.packs);
        if (form == QStringLiteral("packs"))
            doc = QJsonDocument(
                QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("packs"), f.packs}});
        // A bridge's configuration has members a restore makes no use of, such as the broker; they
        // must not stop it from finding the packs.
        if (form == QStringLiteral("bridge"))
            doc = QJsonDocument(
                QJsonObject{{QStringLiteral("version"), 1},
                            {QStringLiteral("broker"),
                             QJsonObject{{QStringLiteral("host"), QStringLiteral("mqtt.site")}}},
                            {QStringLiteral("topic_prefix"), QStringLiteral("site")},
                            {QStringLiteral("packs"), f.packs}});
        const test::CliRun r = restore(f, write(form + QStringLiteral(".json"), doc.toJson()));
        QVERIFY2(r.status == 0, qPrintable(r.errors));
        const QStringList lines = r.output.split(u'\n', Qt::SkipEmptyParts);
        // Counted on the raw lines, because the map below would hide a line printed twice.
        QCOMPARE(lines.size(), 3);
        const QMap<QString, QJsonObject> byPack = linesOf(r.output);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = byPack.value(QStringLiteral("p%1").arg(i));
            QCOMPARE(o.value(QStringLiteral("bmc")).toString(), QStringLiteral("1000000%1").arg(10 + i));
            // A member that is absent reads as 0, so the zeros further down prove something only
            // because this count and the next must be 2.
            QCOMPARE(o.value(QStringLiteral("written")).toInt(), int(kOtherValues.size()));
            QCOMPARE(o.value(QStringLiteral("verified")).toInt(), int(kOtherValues.size()));
            QCOMPARE(o.value(QStringLiteral("refused")).toInt(), 0);
            QCOMPARE(o.value(QStringLiteral("unanswered")).toInt(), 0);
            QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 0);
            // Each write went to its own pack, under its own number.
            const QString bmc = QString::number(100000010 + i, 16).toUpper().rightJustified(8, u'0');
            // The log shows the number as eight hex digits: pack 0's 100000010 is 05F5E10A, pack
            // 1's ends in 0B. Looking in sims[i] for that pack's own number would catch writes
            // sent to the wrong pack.
            QVERIFY(!f.sims[i]->waitFor(QStringLiteral("^< [^,]*,%1,S?6,09A00182,").arg(bmc), 100).isEmpty());
        }
        // The device now holds the file: a second restore has nothing to write.
        const test::CliRun again = restore(f, write(form + QStringLiteral(".json"), doc.toJson()));
        // The simulators are still the ones from the first run, so a written count of 0 shows that
        // rows which already match are not sent again.
        QCOMPARE(again.status, 0);
        for (const QJsonObject &o : linesOf(again.output))
            QCOMPARE(o.value(QStringLiteral("written")).toInt(), 0);
    }

    // The exit status is the worst pack's; each line says its own.
    void worstPackDecides_data() {
        // Letter i of kinds belongs to exits[i], and status is the largest of them: "RDS" gives 1,
        // 3 and 0, so the command ends with 3.
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<int>("status");
        // The dead pack stands in the middle, so the 0 expected for p2 shows that one failed link
        // does not end the run for the packs after it.
        QTest::newRow("one dead") << QStringLiteral("SDS") << QList<int>{0, 3, 0} << 3;
        QTest::newRow("one refusing a row") << QStringLiteral("RS") << QList<int>{1, 0} << 1;
        QTest::newRow("dead over refusing") << QStringLiteral("RDS") << QList<int>{1, 3, 0} << 3;
    }
    void worstPackDecides() {
        QFETCH(QString, kinds);
        QFETCH(QList<int>, exits);
        QFETCH(int, status);
        Fleet f = fleetOf(kinds);
        const test::CliRun r =
            restore(f, write(QStringLiteral("mixed.json"), QJsonDocument(f.packs).toJson()));
        QCOMPARE(r.status, status);
        const QMap<QString, QJsonObject> byPack = linesOf(r.output);
        // Comes before the loop because a pack without a line would give an empty object, whose
        // exit reads as 0 and looks like success.
        QCOMPARE(byPack.size(), kinds.size());
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const QString name = QStringLiteral("p%1").arg(i);
            const QJsonObject o = byPack.value(name);
            QCOMPARE(o.value(QStringLiteral("exit")).toInt(), exits[i]);
            // The error looked for is, for pack 0, "p0: pack.rated_capacity = ". The line must
            // show one row refused and still both other rows verified.
            if (kindAt(kinds, i) == Kind::Refusing) {
                QCOMPARE(o.value(QStringLiteral("refused")).toInt(), 1);
                // The refusal is said under the pack's name; the other rows still went.
                QVERIFY2(r.errors.contains(QStringLiteral("%1: %2 = ").arg(name, kRefused)),
                         qPrintable(r.errors));
                QCOMPARE(o.value(QStringLiteral("verified")).toInt(), int(kOtherValues.size()));
            }
            // A dead pack still gets a summary line, with nothing written, and its error carries
            // its name, as in "p1: bms-cli: cannot open the link".
            if (kindAt(kinds, i) == Kind::Dead) {
                QCOMPARE(o.value(QStringLiteral("written")).toInt(), 0);
                QVERIFY2(r.errors.contains(name + QStringLiteral(": bms-cli: cannot open the link")),
                         qPrintable(r.errors));
            }
        }
    }

    // Packs one at a time or all at once: the same lines, in any order.
    void parallelChangesOnlyTheOrder() {
        // Holds the three outcomes 0, 1 and 3, and five packs, so --parallel 5 can take them all
        // at once.
        const QString kinds = QStringLiteral("SRDSS");
        QStringList seen[2];
        int status[2] = {};
        for (int run = 0; run < 2; ++run) {
            // The fleet has to be new for each run: the first restore changes the simulators, and
            // a second one on them would report 0 written and so print different lines.
            Fleet f = fleetOf(kinds);
            // The same names and numbers each time; only the ports differ.
            const test::CliRun r =
                restore(f, write(QStringLiteral("p.json"), QJsonDocument(f.packs).toJson()),
                        {QStringLiteral("--parallel"), run ? QStringLiteral("5") : QStringLiteral("1")});
            status[run] = r.status;
            seen[run] = r.output.split(u'\n', Qt::SkipEmptyParts);
            // Sorting takes out the order in which packs finished. The lines are then compared as
            // text, so they may hold nothing that changes from run to run, such as a port.
            seen[run].sort();
        }
        QCOMPARE(status[0], 3);
        QCOMPARE(status[1], status[0]);
        // Without this, two runs that printed nothing would compare as equal.
        QCOMPARE(seen[0].size(), kinds.size());
        QCOMPARE(seen[1], seen[0]);
    }

    // A mistake anywhere: named by its path, exit 2, nothing sent to any pack.
    void manifestMistakeRefusedByPath_data() {
        // SIM stands for the simulator's address, which is known only when the test runs. The
        // expected text begins with the path of the mistake: packs[1] inside an object, [1] in a
        // bare list, (file) for the file as a whole.
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("says");
        // The first pack is correct and reachable, so the check that nothing was sent shows that
        // the whole manifest is read before any link opens.
        QTest::newRow("not HOST:PORT")
            << QByteArray(
                   R"({"version": 1, "packs": [{"name": "a", "tcp": "SIM"}, {"name": "b", "tcp": "nohost"}]})")
            << QStringLiteral("packs[1].tcp: not HOST:PORT");
        QTest::newRow("bare list, bad number") << QByteArray(R"([{"name": "a", "tcp": "SIM", "bmc": "12"}])")
                                               << QStringLiteral("[0].bmc: not nine digits");
        QTest::newRow("name twice") << QByteArray(
                                           R"([{"name": "a", "tcp": "SIM"}, {"name": "a", "tcp": "SIM"}])")
                                    << QStringLiteral("[1].name: also the name of [0]");
        // The second entry shares the address but has its own number and is accepted; the third
        // has neither a new address nor a number, so it is the first device again.
        QTest::newRow("one device twice")
            << QByteArray(R"([{"name": "a", "tcp": "SIM"}, {"name": "b", "tcp": "SIM", "bmc": "100000001"}, )"
                          R"({"name": "c", "tcp": "SIM"}])")
            << QStringLiteral("[2].tcp: the same device as [0]");
        // Written as text like the other rows, and here it must be: a QJsonObject holds one value
        // per key and could not express this mistake.
        QTest::newRow("member twice") << QByteArray(R"([{"name": "a", "tcp": "SIM", "tcp": "SIM"}])")
                                      << QStringLiteral("[0].tcp: given twice");
        // The path ends at the pack, since a member that is not there has no path of its own.
        QTest::newRow("relay without password")
            << QByteArray(
                   R"({"version": 1, "packs": [{"name": "a", "tcp": "SIM"}, {"name": "r", "relay": "SIM"}]})")
            << QStringLiteral("packs[1]: a relay pack needs a password_file");
        QTest::newRow("password file missing")
            << QByteArray(R"([{"name": "r", "relay": "SIM", "password_file": "/nonexistent/pw"}])")
            << QStringLiteral("[0].password_file: cannot open");
        // The mistake is outside the packs: the bridge's own settings are checked too, even for a
        // restore.
        QTest::newRow("bridge key wrong")
            << QByteArray(
                   R"({"version": 1, "queue": {"max_messages": 0}, "packs": [{"name": "a", "tcp": "SIM"}]})")
            << QStringLiteral("queue.max_messages: not a whole number");
        QTest::newRow("empty list") << QByteArray("[]")
                                    << QStringLiteral("(file): not a list of at least one pack");
        QTest::newRow("not JSON") << QByteArray("[{\"name\": ") << QStringLiteral("(file): not JSON");
    }
    void manifestMistakeRefusedByPath() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, says);
        Fleet f = fleetOf(QStringLiteral("S"));
        const QByteArray sim = "127.0.0.1:" + QByteArray::number(f.ports[0]);
        // Changes the row's local copy and puts the address in at every SIM; rows without one go
        // through as they are.
        const QString path = write(QStringLiteral("bad.json"), manifest.replace("SIM", sim));
        const test::CliRun r = restore(f, path);
        QCOMPARE(r.status, 2);
        // The manifest's file name comes first, then the path inside it, as in "bad.json:
        // packs[1].tcp: not HOST:PORT".
        QVERIFY2(r.errors.contains(path + QStringLiteral(": ") + says), qPrintable(r.errors));
        QVERIFY(r.output.isEmpty());
        // Lines with "< " are where the other tests look for commands that reached the simulator,
        // so none may be there.
        QVERIFY(!f.sims[0]->lines().join(u'\n').contains(QStringLiteral("< ")));
    }

    // The command as a whole: what --manifest needs and refuses beside it.
    void manifestCommandLine_data() {
        // FILE and M are passed as they stand and this test creates neither, so the expected
        // message has to come from checking the options, not from opening a file.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("without --yes") << QStringList{QStringLiteral("restore"), QStringLiteral("FILE"),
                                                      QStringLiteral("--manifest"), QStringLiteral("M")}
                                       << QStringLiteral("only with --yes");
        QTest::newRow("with a link")
            << QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"), QStringLiteral("restore"),
                           QStringLiteral("FILE"),  QStringLiteral("--manifest"),  QStringLiteral("M"),
                           QStringLiteral("--yes")}
            << QStringLiteral("--manifest gives each pack's link");
        QTest::newRow("another command") << QStringList{QStringLiteral("diff"), QStringLiteral("FILE"),
                                                        QStringLiteral("--manifest"), QStringLiteral("M")}
                                         << QStringLiteral("--manifest belongs with restore");
        QTest::newRow("--parallel alone")
            << QStringList{QStringLiteral("--tcp"),   QStringLiteral("127.0.0.1:1"),
                           QStringLiteral("restore"), QStringLiteral("FILE"),
                           QStringLiteral("--yes"),   QStringLiteral("--parallel"),
                           QStringLiteral("2")}
            << QStringLiteral("--parallel belongs with restore --manifest");
        QTest::newRow("--parallel 0")
            << QStringList{QStringLiteral("restore"), QStringLiteral("FILE"),  QStringLiteral("--manifest"),
                           QStringLiteral("M"),       QStringLiteral("--yes"), QStringLiteral("--parallel"),
                           QStringLiteral("0")}
            << QStringLiteral("expected 1 to 64");
    }
    void manifestCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // No simulator is started: each of these command lines has to fail before a link is
        // needed.
        const test::CliRun r = test::runCliOn({}, args, 30000);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.errors.contains(says), qPrintable(r.errors));
    }

    // A file with problems stops the fleet before any link opens (exit 1, as one restore).
    void profileProblemsStopEveryPack() {
        Fleet f = fleetOf(QStringLiteral("SS"));
        const QString manifest = write(QStringLiteral("two.json"), QJsonDocument(f.packs).toJson());
        QFile golden(backup_);
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QByteArray bytes = golden.readAll();
        // Edits the text so that "format" is given twice in the same object. The result still has
        // the shape of JSON, so the refusal concerns the profile's content.
        bytes.replace("\"format\"", "\"format\": \"bms-profile\", \"format\"");
        const QString damaged = write(QStringLiteral("damaged.json"), bytes);
        // Does not go through restore(), which always passes the intact backup_.
        const test::CliRun r =
            test::runCliOn(f.all(),
                           {QStringLiteral("restore"), damaged, QStringLiteral("--manifest"), manifest,
                            QStringLiteral("--yes")},
                           60000);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.errors.contains(QStringLiteral("nothing written: the file has problems")),
                 qPrintable(r.errors));
        QVERIFY(r.output.isEmpty());
        // Looks only for the 09A0001E commands, on both packs, since one pack being spared would
        // not show that the fleet was stopped.
        for (test::SimProcess *s : f.all())
            QCOMPARE(settingModeCommands(*s), 0);
    }

    // Each pack's events carry its name.
    void eventsNameThePack() {
        Fleet f = fleetOf(QStringLiteral("SS"));
        const test::CliRun r = restore(f, write(QStringLiteral("ev.json"), QJsonDocument(f.packs).toJson()));
        QCOMPARE(r.status, 0);
        // Reads back what restore() recorded, which works only because both name the same
        // --data-dir. No simulator is needed.
        const test::CliRun events = test::runCliOn(
            {},
            {QStringLiteral("--data-dir"), dir_.path(), QStringLiteral("events"), QStringLiteral("--json")},
            30000);
        QCOMPARE(events.status, 0);
        // A set, because a pack may have more than one link-up event; only the names matter.
        QSet<QString> packs;
        for (const QString &l : events.output.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject e = QJsonDocument::fromJson(l.toUtf8()).object();
            if (e.value(QStringLiteral("kind")) == QStringLiteral("link-up"))
                packs.insert(e.value(QStringLiteral("pack")).toString());
        }
        QVERIFY2(packs.contains(QStringLiteral("p0")) && packs.contains(QStringLiteral("p1")),
                 qPrintable(events.output));
    }
};

// Sets up an application object before the tests run. The include below is needed because a
// Q_OBJECT class declared in a .cpp file gets its meta-object code from that .moc file.
QTEST_MAIN(TestCliFleet)
#include "test_cli_fleet.moc"
