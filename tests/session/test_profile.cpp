// The profile file: what is written reads back the same, and a file with
// problems names each by key instead of dropping anything silently.
#include "session/profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The base that most tests here start from. It mixes a whole number, a decimal, an item text,
// unread keys on both levels and two boards with different contents, so a reader or writer that
// loses one of these forms fails the round trip.
session::Profile sample() {
    session::Profile p;
    p.tool = QStringLiteral("1.2.3");
    p.time = QStringLiteral("2026-12-22T12:00:00Z");
    p.bmc = QStringLiteral("100000000");
    p.firmware = QStringLiteral("V2.07");
    p.bics = 2;
    p.parameters["cell.charge_end_voltage"] = {QStringLiteral("3650"), QStringLiteral("00E42FFF"),
                                               QStringLiteral("FFFFFFFF")};
    p.parameters["pack.rated_voltage"] = {QStringLiteral("51.2"), QStringLiteral("0142FFFF"),
                                          QStringLiteral("FFFFFFFF")};
    p.parameters["signal.buzzer"] = {QStringLiteral("YES"), QStringLiteral("0501FFFF"),
                                     QStringLiteral("FFFFFFFF")};
    p.unread = {"gbt.ccm_version"};
    session::ProfileBoard b1{1, {}, {}};
    b1.parameters["bic.cell_count"] = {QStringLiteral("16"), QStringLiteral("000101AA"),
                                       QStringLiteral("10FFFFFF")};
    // Just the value is filled in; the two other texts stay empty and have to read back as empty.
    b1.parameters["bic.voltage_channel_mask"] = {QStringLiteral("0"), {}, {}};
    session::ProfileBoard b2{2, {}, {"bic.temperature_channel_mask"}};
    b2.parameters["bic.cell_count"] = {QStringLiteral("12"), {}, {}};
    p.boards = {b1, b2};
    return p;
}

// Edits the JSON tree rather than the Profile, so a row can hold what the struct has no place for,
// such as a missing value or another format version. Everything not touched by change stays valid,
// which lets a test expect exactly one problem.
QByteArray sampleWith(const std::function<void(QJsonObject &)> &change) {
    QJsonObject root = QJsonDocument::fromJson(session::profileJson(sample())).object();
    change(root);
    return QJsonDocument(root).toJson();
}

// Sets root[path...] = value, making objects on the way.
void put(QJsonObject &root, const QStringList &path, const QJsonValue &value) {
    if (path.size() == 1) {
        root[path[0]] = value;
        return;
    }
    // toObject() returns a copy, and an empty object where the member is missing. The changed copy
    // therefore has to be stored back after the recursion, or the edit would be lost at every
    // level above the last.
    QJsonObject inner = root[path[0]].toObject();
    put(inner, path.mid(1), value);
    root[path[0]] = inner;
}

// Removes just the value and leaves the entry in place, so the reader meets a known key without
// its value and not an absent key. Each level is a copy and is written back from the inside out.
void eraseValue(QJsonObject &root, const QString &key) {
    QJsonObject params = root[QStringLiteral("parameters")].toObject();
    QJsonObject entry = params[key].toObject();
    entry.remove(QStringLiteral("value"));
    params[key] = entry;
    root[QStringLiteral("parameters")] = params;
}

// Changes the first board, which is BIC 1 in the sample; the rows that use it expect problems with
// bic 1. An entry already there is replaced whole, so it keeps nothing but the new value.
void putBoardKey(QJsonObject &root, const QString &key, const QString &value) {
    QJsonArray boards = root[QStringLiteral("boards")].toArray();
    QJsonObject b = boards[0].toObject();
    QJsonObject params = b[QStringLiteral("parameters")].toObject();
    params[key] = QJsonObject{{QStringLiteral("value"), value}};
    b[QStringLiteral("parameters")] = params;
    boards[0] = b;
    root[QStringLiteral("boards")] = boards;
}

} // namespace

class TestProfile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QString error;
        QVERIFY2(session::saveProfile(path, sample(), &error), qPrintable(error));
        const session::ProfileLoad load = session::loadProfile(path);
        // clean() is stricter than ok: problemsAreNamed shows a load that is ok and still not
        // clean.
        QVERIFY2(load.clean(), qPrintable(load.english));
        const session::Profile &p = load.profile;
        const session::Profile s = sample();
        QCOMPARE(p.tool, s.tool);
        QCOMPARE(p.time, s.time);
        QCOMPARE(p.bmc, s.bmc);
        QCOMPARE(p.firmware, s.firmware);
        QCOMPARE(p.bics, s.bics);
        QVERIFY(p.parameters == s.parameters);
        QVERIFY(p.unread == s.unread);
        // A size mismatch ends the test here, so the loop below can index both lists with the same
        // i.
        QCOMPARE(p.boards.size(), s.boards.size());
        for (std::size_t i = 0; i < p.boards.size(); ++i) {
            QCOMPARE(p.boards[i].bic, s.boards[i].bic);
            QVERIFY(p.boards[i].parameters == s.boards[i].parameters);
            QVERIFY(p.boards[i].unread == s.boards[i].unread);
        }
        // The members a reader of the file relies on.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Parses the file without loadProfile: a member renamed in both the writer and the reader
        // would still survive the round trip, but would break other programs that read the file.
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(root[QStringLiteral("format")].toString(), QStringLiteral("bms-profile"));
        QCOMPARE(root[QStringLiteral("version")].toInt(), 1);
        QCOMPARE(root[QStringLiteral("bics")].toInt(), 2);
        QCOMPARE(
            root[QStringLiteral("parameters")][QStringLiteral("pack.rated_voltage")][QStringLiteral("value")]
                .toString(),
            QStringLiteral("51.2"));
        // Index 1 is the second board, whose bic is 2, so the boards are written in the order of
        // the list.
        QCOMPARE(root[QStringLiteral("boards")][1][QStringLiteral("bic")].toInt(), 2);
    }

    // Saving over a file that cannot be replaced leaves it as it was.
    void saveFailsWithAReason() {
        QTemporaryDir dir;
        QString error;
        // The directory “missing” does not exist in the fresh temporary one and saving must not
        // create it, so the call has to return false and fill in error.
        QVERIFY(!session::saveProfile(dir.filePath(QStringLiteral("missing/p.json")), sample(), &error));
        QVERIFY(!error.isEmpty());
    }

    // Files that load with problems: each is named by key and reason, and
    // the rest of the file is still taken.
    void problemsAreNamed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        // 0 stands for the BMC's own parameters and for top-level members; a board's problem
        // carries that board's number.
        QTest::addColumn<int>("bic");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown key") << sampleWith([](QJsonObject &r) {
            put(r, {QStringLiteral("parameters"), QStringLiteral("cell.no_such_voltage")},
                QJsonObject{{QStringLiteral("value"), QStringLiteral("1")}});
        }) << QStringLiteral("cell.no_such_voltage")
                                     << 0 << QStringLiteral("unknown key");
        // One above the upper bound of 120. The sample has no such key, so put() adds it and the
        // rest of the profile is unchanged.
        QTest::newRow("out of bounds") << sampleWith([](QJsonObject &r) {
            put(r, {QStringLiteral("parameters"), QStringLiteral("temperature.charge_high_protection")},
                QJsonObject{{QStringLiteral("value"), QStringLiteral("121")}});
        }) << QStringLiteral("temperature.charge_high_protection")
                                       << 0 << QStringLiteral("121 is outside its bounds (-100 – 120)");
        QTest::newRow("not one of the items") << sampleWith([](QJsonObject &r) {
            put(r, {QStringLiteral("parameters"), QStringLiteral("signal.buzzer")},
                QJsonObject{{QStringLiteral("value"), QStringLiteral("MAYBE")}});
        }) << QStringLiteral("signal.buzzer") << 0
                                              << QStringLiteral("“MAYBE” is not one of the items (NO/YES)");
        // The sample's entry is replaced here, so this is the one row in which the rated voltage
        // must be missing from the result.
        QTest::newRow("not a number") << sampleWith([](QJsonObject &r) {
            put(r, {QStringLiteral("parameters"), QStringLiteral("pack.rated_voltage")},
                QJsonObject{{QStringLiteral("value"), QStringLiteral("fifty")}});
        }) << QStringLiteral("pack.rated_voltage")
                                      << 0 << QStringLiteral("“fifty” is not a number");
        QTest::newRow("missing value")
            << sampleWith([](QJsonObject &r) { eraseValue(r, QStringLiteral("cell.charge_end_voltage")); })
            << QStringLiteral("cell.charge_end_voltage") << 0 << QStringLiteral("“value” is missing");
        // A newer version is reported as a problem and is not fatal: the test still expects ok,
        // the parameters and both boards.
        QTest::newRow("newer version")
            << sampleWith([](QJsonObject &r) { r[QStringLiteral("version")] = 2; })
            << QStringLiteral("version") << 0
            << QStringLiteral("format version 2 is newer than version 1, which this "
                              "program reads");
        // A known key in the wrong place gets a reason of its own rather than “unknown key”; the
        // next row does the same the other way round.
        QTest::newRow("board key among the BMC's")
            << sampleWith([](QJsonObject &r) {
                   put(r, {QStringLiteral("parameters"), QStringLiteral("bic.cell_count")},
                       QJsonObject{{QStringLiteral("value"), QStringLiteral("8")}});
               })
            << QStringLiteral("bic.cell_count") << 0
            << QStringLiteral("a per-board key among the BMC's parameters");
        QTest::newRow("BMC key under a board") << sampleWith([](QJsonObject &r) {
            putBoardKey(r, QStringLiteral("cell.charge_end_voltage"), QStringLiteral("3600"));
        }) << QStringLiteral("cell.charge_end_voltage")
                                               << 1 << QStringLiteral("a per-BMC key under a board");
        // A 15-bit voltage mask; bit 15 is no channel's.
        QTest::newRow("mask beyond its channels")
            << sampleWith([](QJsonObject &r) {
                   // 32768 is 2^15, the first value that needs bit 15; the highest mask with 15
                   // channels is 2^15 - 1 = 32767.
                   putBoardKey(r, QStringLiteral("bic.voltage_channel_mask"), QStringLiteral("32768"));
               })
            << QStringLiteral("bic.voltage_channel_mask") << 1
            << QStringLiteral("32768 is outside its bounds (0 – 32767)");
        QTest::newRow("cell count zero") << sampleWith([](QJsonObject &r) {
            putBoardKey(r, QStringLiteral("bic.cell_count"), QStringLiteral("0"));
        }) << QStringLiteral("bic.cell_count")
                                         << 1 << QStringLiteral("0 is outside its bounds (1 – 255)");
        // Within bounds, but not as a restore sends it: named here, not refused halfway through a restore.
        QTest::newRow("whole number with a point")
            << sampleWith([](QJsonObject &r) {
                   put(r, {QStringLiteral("parameters"), QStringLiteral("cell.charge_end_voltage")},
                       QJsonObject{{QStringLiteral("value"), QStringLiteral("3650.0")}});
               })
            << QStringLiteral("cell.charge_end_voltage") << 0
            << QStringLiteral("“3650.0” cannot be written to the device "
                              "as it stands (1 – 65535)");
        QTest::newRow("mask with a point") << sampleWith([](QJsonObject &r) {
            putBoardKey(r, QStringLiteral("bic.voltage_channel_mask"), QStringLiteral("5.0"));
        }) << QStringLiteral("bic.voltage_channel_mask")
                                           << 1
                                           << QStringLiteral("“5.0” cannot be written to the device as it "
                                                             "stands (0 – 32767)");
    }
    void problemsAreNamed() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(int, bic);
        QFETCH(QString, reason);
        const session::ProfileLoad load = session::readProfile(bytes);
        QVERIFY(load.ok);
        QVERIFY(!load.clean());
        // Exactly one problem: the fault must not be reported twice, nor make the reader complain
        // about entries around it.
        QCOMPARE(load.problems.size(), std::size_t(1));
        const session::ProfileProblem &p = load.problems[0];
        QCOMPARE(QString::fromStdString(p.key), key);
        QCOMPARE(p.bic, bic);
        QCOMPARE(p.english, reason);
        QVERIFY(!p.chinese.isEmpty());
        // The faulty entry is not taken; everything else is.
        const auto &params = bic == 0 ? load.profile.parameters : load.profile.boards[0].parameters;
        QVERIFY(!params.contains(key.toStdString()));
        // Compares two booleans: the rated voltage must be there in each row except the one that
        // spoils it. It shows that reading went on past the fault.
        QCOMPARE(load.profile.parameters.contains("pack.rated_voltage"),
                 key != QStringLiteral("pack.rated_voltage"));
        QCOMPARE(load.profile.boards.size(), std::size_t(2));
    }

    // A member given twice, at any level: JSON keeps the last, so each is a
    // named problem, and an entry given twice is not taken at all.
    void repeatsAreNamed_data() {
        // The bodies are written as text because a QJsonObject holds a name once and could not
        // express a repeat.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("bic");
        QTest::addColumn<QString>("reason");
        const QByteArray rated = R"("pack.rated_voltage": {"value": "51.2"})";
        QTest::newRow("parameter") << R"("parameters": {"cell.charge_end_voltage": {"value": "3600"}, )" +
                                          rated + R"(, "cell.charge_end_voltage": {"value": "3000"}})"
                                   << QStringLiteral("cell.charge_end_voltage") << 0
                                   << QStringLiteral("given twice");
        QTest::newRow("parameter spelt with an escape")
            << R"("parameters": {"cell.charge_end_voltage": {"value": "3600"}, )" + rated +
                   R"(, "cell.charge_end_volt\u0061ge": {"value": "3000"}})"
            << QStringLiteral("cell.charge_end_voltage") << 0 << QStringLiteral("given twice");
        // Here the container itself is repeated, so the problem names “parameters”. The charge end
        // voltage appears once in each reading of the file and gets no problem of its own.
        QTest::newRow("two parameter objects")
            << R"("parameters": {"cell.charge_end_voltage": {"value": "3600"}}, "parameters": {)" + rated +
                   "}"
            << QStringLiteral("parameters") << 0 << QStringLiteral("given twice");
        // The repeat is inside the entry, so the problem carries the parameter's key and the
        // reason names the member; the whole entry is then left out.
        QTest::newRow("member of an entry")
            << R"("parameters": {"cell.charge_end_voltage": {"value": "3600", "value": "3000"}, )" + rated +
                   "}"
            << QStringLiteral("cell.charge_end_voltage") << 0 << QStringLiteral("“value” is given twice");
        QTest::newRow("top-level member")
            << R"("bmc": "100000000", "bmc": "100000001", "parameters": {)" + rated + "}"
            << QStringLiteral("bmc") << 0 << QStringLiteral("given twice");
        // In the second board “bic” comes after the parameters, yet the problem must carry 2. The
        // board's number therefore cannot be taken from what has been read up to the repeat.
        QTest::newRow("board's parameter")
            << R"("parameters": {)" + rated +
                   R"(}, "boards": [{"bic": 1, "parameters": {}}, {"parameters": {"bic.cell_count": {"value": "8"},)"
                   R"( "bic.cell_count": {"value": "9"}}, "bic": 2}])"
            << QStringLiteral("bic.cell_count") << 2 << QStringLiteral("given twice");
        // The last of the two numbers counts, so the board is known as 3 and the problem is filed
        // under 3, not 1.
        QTest::newRow("board's number")
            << R"("parameters": {)" + rated + R"(}, "boards": [{"bic": 1, "bic": 3, "parameters": {}}])"
            << QStringLiteral("bic") << 3 << QStringLiteral("given twice");
    }
    void repeatsAreNamed() {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(int, bic);
        QFETCH(QString, reason);
        const QByteArray bytes = R"({"format": "bms-profile", "version": 1, )" + body + "}";
        // Qt's parser accepts each of these texts, so the problem found below comes from
        // readProfile's own check for repeats and not from a syntax error.
        QVERIFY(!QJsonDocument::fromJson(bytes).isNull());
        const session::ProfileLoad load = session::readProfile(bytes);
        QVERIFY(load.ok);
        QCOMPARE(load.problems.size(), std::size_t(1));
        const session::ProfileProblem &p = load.problems[0];
        QCOMPARE(QString::fromStdString(p.key), key);
        QCOMPARE(p.bic, bic);
        QCOMPARE(p.english, reason);
        QVERIFY(!p.chinese.isEmpty());
        // Searches by number and not by position, because the numbers in these rows do not all
        // match an index. The result is dereferenced only for a bic other than 0.
        const auto board = std::find_if(load.profile.boards.begin(), load.profile.boards.end(),
                                        [bic](const session::ProfileBoard &b) { return b.bic == bic; });
        const session::ProfileValues &values = bic ? board->parameters : load.profile.parameters;
        QVERIFY(!values.contains(key.toStdString()));
    }

    // Texts a message echoes from a file show every control and format character escaped.
    void printableTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("NUL") << QStringLiteral("cell.charge_end_voltage") + QChar(0) + u'x'
                             << QStringLiteral(R"(cell.charge_end_voltage\u0000x)");
        QTest::newRow("line ends and tab") << QStringLiteral("a\r\nb\tc") << QStringLiteral(R"(a\r\nb\tc)");
        QTest::newRow("escape and delete")
            << QStringLiteral("\x1b[2J\x7f") << QStringLiteral(R"(\u001B[2J\u007F)");
        QTest::newRow("backslash") << QStringLiteral(R"(a\u0000)") << QStringLiteral(R"(a\\u0000)");
        QTest::newRow("right-to-left override")
            << QStringLiteral(u"ab\u202Ec") << QStringLiteral(R"(ab\u202Ec)");
        QTest::newRow("C1 control") << QString(QChar(0x85)) << QStringLiteral(R"(\u0085)");
        // Half of a surrogate pair is no character and is escaped; the next row has a complete
        // pair, which must pass unchanged like the other letters outside ASCII.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral(R"(\uD800)");
        QTest::newRow("letters and a pair") << QStringLiteral(u"温度 °C 🔋") << QStringLiteral(u"温度 °C 🔋");
    }
    void printableTexts() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(session::printableText(text), shown);
    }

    // What a problem echoes from the file: the key as it is, the message with the text escaped.
    void problemsEchoTextsEscaped() {
        const QByteArray bytes =
            R"({"format": "bms-profile", "version": 1, "parameters": {"cell.charge_end_voltage\u0000x": )"
            R"({"value": "1"}, "pack.rated_voltage": {"value": "fifty\u0000nine"}}})";
        const session::ProfileLoad load = session::readProfile(bytes);
        QVERIFY(load.ok);
        QCOMPARE(load.problems.size(), std::size_t(2));
        // Sorted by key so that the checks do not depend on the order in which the problems were
        // found.
        std::map<std::string, QString> got;
        for (const session::ProfileProblem &p : load.problems)
            got[p.key] = p.english;
        // The length is given because the constructor would otherwise stop at the NUL: 23
        // characters of the key, the NUL and the x make 25.
        const std::string nulKey("cell.charge_end_voltage\0x", 25);
        QVERIFY(got.contains(nulKey));
        // Cut at its NUL this would be a known key. The reason “unknown key” shows that the whole
        // name is compared.
        QCOMPARE(got[nulKey], QStringLiteral("unknown key"));
        QCOMPARE(session::printableText(nulKey), QStringLiteral(R"(cell.charge_end_voltage\u0000x)"));
        QCOMPARE(got["pack.rated_voltage"], QStringLiteral(R"(“fifty\u0000nine” is not a number)"));
    }

    // Files that are no profile at all: nothing is taken, and the reason is given in both languages.
    void damagedFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray whole = session::profileJson(sample());
        // Half of a valid profile ends inside an open object, which must be told apart from text
        // that was never JSON, as in the next row.
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << QStringLiteral("the file is truncated");
        QTest::newRow("not JSON") << QByteArray("format=bms-profile\n") << QStringLiteral("not a JSON file");
        // Empty input counts as no JSON, not as a truncated file.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("not a JSON file");
        QTest::newRow("not an object")
            << QByteArray("[1, 2]") << QStringLiteral("not a profile (the top level is not an object)");
        // This is valid JSON with a version the reader knows, so the format name alone decides the
        // refusal.
        QTest::newRow("wrong format") << QByteArray(R"({"format": "bms-settings", "version": 1})")
                                      << QStringLiteral("not a profile (“format” is not “bms-profile”)");
    }
    void damagedFilesAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const session::ProfileLoad load = session::readProfile(bytes);
        QVERIFY(!load.ok);
        // Just the start is compared, so the message may go on with details after the reason.
        QVERIFY2(load.english.startsWith(reason), qPrintable(load.english));
        QVERIFY(!load.chinese.isEmpty());
        QVERIFY(load.profile.parameters.empty());
        QVERIFY(load.profile.boards.empty());
    }

    // Only a regular file is read.
    void loadRefusesWhatIsNoFile() {
        QTemporaryDir dir;
        // The directory exists, so it is refused for its type; the missing file below gets a
        // different reason.
        const session::ProfileLoad directory = session::loadProfile(dir.path());
        QVERIFY(!directory.ok);
        QVERIFY2(directory.english.endsWith(QStringLiteral("is not a regular file")),
                 qPrintable(directory.english));
        const session::ProfileLoad missing = session::loadProfile(dir.filePath(QStringLiteral("none.json")));
        QVERIFY(!missing.ok);
        QVERIFY(missing.english.contains(QStringLiteral("cannot be read")));
    }

    void compareAsValues() {
        session::Profile device = sample();
        session::Profile file = sample();
        // The file says 3650. The two texts differ but the numbers are the same, so the row must
        // be Equal and still show the device's own text.
        device.parameters["cell.charge_end_voltage"].value = QStringLiteral("3650.0");
        device.parameters["pack.rated_voltage"].value = QStringLiteral("48");
        // Moving the key from the parameters to unread makes the device side unknown: the status
        // must be Unreadable and not OnlyInFile, although the file has a value.
        device.parameters.erase("signal.buzzer");
        device.unread.push_back("signal.buzzer");
        // Its cell count becomes OnlyInFile. The mask that the file itself lists as unread for BIC
        // 2 yields no row, so want has none for it.
        device.boards.pop_back(); // BIC 2 not installed on the device
        file.parameters["signal.auto_discharge"] = {QStringLiteral("NO"), {}, {}};
        // The board number is part of the key because the same parameter occurs on several boards,
        // as bic.cell_count does here.
        std::map<std::pair<int, std::string>, std::pair<session::DiffStatus, QString>> got;
        for (const session::DiffRow &r : session::compareProfiles(device, file))
            got[{r.bic, r.key}] = {r.status, r.device};
        using S = session::DiffStatus;
        const std::map<std::pair<int, std::string>, std::pair<S, QString>> want{
            {{0, "cell.charge_end_voltage"}, {S::Equal, QStringLiteral("3650.0")}},
            {{0, "pack.rated_voltage"}, {S::Differs, QStringLiteral("48")}},
            {{0, "signal.buzzer"}, {S::Unreadable, {}}},
            {{0, "signal.auto_discharge"}, {S::OnlyInFile, {}}},
            // Unread on both sides: still a row, the device could not be read.
            {{0, "gbt.ccm_version"}, {S::Unreadable, {}}},
            {{1, "bic.cell_count"}, {S::Equal, QStringLiteral("16")}},
            {{1, "bic.voltage_channel_mask"}, {S::Equal, QStringLiteral("0")}},
            {{2, "bic.cell_count"}, {S::OnlyInFile, {}}},
        };
        // With equal sizes and each wanted key found below, the two maps hold the same keys, so an
        // extra row cannot slip through.
        QCOMPARE(got.size(), want.size());
        for (const auto &[where, status] : want) {
            QVERIFY2(got.contains(where), where.second.c_str());
            QCOMPARE(int(got[where].first), int(status.first));
            QCOMPARE(got[where].second, status.second);
        }
    }

    // What a restore cannot do, and what the file leaves out, each with its own status.
    void compareNamesReadOnlyMissingBoardsAndDeviceRows_data() {
        // Whether the device told its number of boards decides how a board that is only in the
        // file is named.
        QTest::addColumn<bool>("countKnown");
        QTest::newRow("installed count read") << true;
        QTest::newRow("installed count not read") << false;
    }
    void compareNamesReadOnlyMissingBoardsAndDeviceRows() {
        QFETCH(bool, countKnown);
        const auto value = [](const char *v) {
            return session::ProfileValue{QString::fromLatin1(v), {}, {}};
        };
        session::Profile device, file;
        if (countKnown)
            device.parameters["bic.installed_count"] = value("2");
        // The file has 500.0 for this key, but the row is expected as read-only and not as a plain
        // difference, because a restore cannot change it.
        device.parameters["gbt.charger_max_voltage"] = value("750.0");
        device.parameters["pack.rated_voltage"] = value("51.2");
        device.boards = {{1, {{"bic.cell_count", value("16")}}, {}},
                         {2, {{"bic.cell_count", value("12")}}, {}}};
        file.parameters["gbt.charger_max_voltage"] = value("500.0");
        // Board 3 is not on the device. With an installed count of 2 the comparison can say
        // “not-installed”; without the count it can say no more than “only-in-file”.
        file.boards = {{1, {{"bic.cell_count", value("16")}}, {}}, {3, {{"bic.cell_count", value("8")}}, {}}};
        std::map<std::pair<int, std::string>, std::pair<QString, QString>> got;
        // The statuses are compared by name, which checks the texts of diffStatusName along with
        // the comparison.
        for (const session::DiffRow &r : session::compareProfiles(device, file))
            got[{r.bic, r.key}] = {QString::fromLatin1(session::diffStatusName(r.status)), r.device};
        std::map<std::pair<int, std::string>, std::pair<QString, QString>> want{
            {{0, "gbt.charger_max_voltage"}, {"read-only", "750.0"}},
            {{0, "pack.rated_voltage"}, {"only-on-device", "51.2"}},
            {{1, "bic.cell_count"}, {"equal", "16"}},
            {{2, "bic.cell_count"}, {"only-on-device", "12"}},
            {{3, "bic.cell_count"}, {countKnown ? "not-installed" : "only-in-file", ""}},
        };
        // When the count was read it is a device parameter like the others, and the file lacks it,
        // so it adds a row of its own.
        if (countKnown)
            want[{0, "bic.installed_count"}] = {"only-on-device", "2"};
        QCOMPARE(got, want);
    }

    // A value read as "NaN" or "Inf" (a float reply) equals the same text in the file.
    void compareTextsThatAreNoFiniteNumber_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        const int equal = int(session::DiffStatus::Equal);
        // The supply voltage is read-only: a difference there is one a restore cannot mend.
        const int differs = int(session::DiffStatus::ReadOnly);
        // As numbers NaN never equals NaN, so these texts have to be compared as texts or an
        // unchanged device would be shown as different.
        QTest::newRow("NaN") << QStringLiteral("NaN") << QStringLiteral("NaN") << equal;
        QTest::newRow("Inf") << QStringLiteral("Inf") << QStringLiteral("Inf") << equal;
        // The sign counts: both are infinite, but the texts are not the same.
        QTest::newRow("-Inf and Inf") << QStringLiteral("-Inf") << QStringLiteral("Inf") << differs;
        QTest::newRow("NaN and a number") << QStringLiteral("NaN") << QStringLiteral("12.60") << differs;
        // Finite numbers are still compared by value, so the extra zero makes no difference.
        QTest::newRow("numbers") << QStringLiteral("12.6") << QStringLiteral("12.60") << equal;
    }
    void compareTextsThatAreNoFiniteNumber() {
        QFETCH(QString, device);
        QFETCH(QString, file);
        QFETCH(int, status);
        session::Profile d, f;
        // The same single key on both sides gives exactly one row, which is checked before rows[0]
        // is read.
        d.parameters["gbt.charger_supply_voltage"] = {device, {}, {}};
        f.parameters["gbt.charger_supply_voltage"] = {file, {}, {}};
        const std::vector<session::DiffRow> rows = session::compareProfiles(d, f);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(int(rows[0].status), status);
    }

    // An item row a backup wrote as its reply shows it still counts for the rules, at its position.
    void knownValuesTakeItemsAsShown_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("position");
        // Positions count from 0: the items are NO and YES, so YES is 1.
        QTest::newRow("item") << QStringLiteral("signal.buzzer") << QStringLiteral("YES") << 1.0;
        QTest::newRow("sensors as a number")
            << QStringLiteral("gbt.socket_sensor_count") << QStringLiteral("2") << 2.0;
        // The caption must lead to the same position with its code in front and without it; this
        // row and the next both expect 2.
        QTest::newRow("caption without its code")
            << QStringLiteral("gbt.current_source") << QStringLiteral("BMC测量值") << 2.0;
        QTest::newRow("caption with its code")
            << QStringLiteral("gbt.current_source") << QStringLiteral("02-BMC测量值") << 2.0;
    }
    void knownValuesTakeItemsAsShown() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(double, position);
        // The value goes through readProfile as it would from a file, so the test covers both
        // steps: the text is accepted without a problem, and knownValuesOf then finds its
        // position.
        QJsonObject root = QJsonDocument::fromJson(session::profileJson(sample())).object();
        put(root, {QStringLiteral("parameters"), key}, QJsonObject{{QStringLiteral("value"), value}});
        const session::ProfileLoad load = session::readProfile(QJsonDocument(root).toJson());
        // The conditional keeps problems[0] from being read when the list is empty.
        QVERIFY2(load.clean(), load.problems.empty() ? "" : qPrintable(load.problems[0].english));
        const core::KnownValues v = session::knownValuesOf(load.profile);
        // Checked first because at() throws for a missing key, while this ends the test with a
        // plain failure.
        QVERIFY(v.bmc.contains(key.toStdString()));
        QCOMPARE(v.bmc.at(key.toStdString()), position);
    }

    // Items become their positions, numbers their values; texts that are no number are left out.
    void knownValuesForTheRules() {
        session::Profile p = sample();
        // This is text with no numeric value, so it must be left out altogether; a 0 in its place
        // would look like a real reading to the rules.
        p.parameters["gbt.ccm_version"] = {QStringLiteral("V1.0"), {}, {}};
        const core::KnownValues v = session::knownValuesOf(p);
        QCOMPARE(v.bmc.at("cell.charge_end_voltage"), 3650.0);
        QCOMPARE(v.bmc.at("pack.rated_voltage"), 51.2);
        QCOMPARE(v.bmc.at("signal.buzzer"), 1.0);
        QVERIFY(!v.bmc.contains("gbt.ccm_version"));
        // boards is looked up by BIC number and not by position: 2 is the sample's second board,
        // with 12 cells.
        QCOMPARE(v.boards.at(2).at("bic.cell_count"), 12.0);
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
