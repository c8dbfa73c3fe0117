// Whole-configuration jobs against bms-sim over loopback TCP, on the session
// alone: reading everything, restoring with proof, refusals, silence and a
// link lost in the middle.
#include "core/param_catalogue.h"
#include "session/bic_boards.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/profile_jobs.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "session/telemetry.h"
#include "support/sim_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using comm::LinkPhase;
using comm::LinkSettings;
using session::ProfileRow;
using session::WriteResult;

namespace {

// The extra options come after the fixed ones. Port 0 leaves the choice to the system, so
// Bench::start() has to ask the simulator which port it got. Two boards and firmware 207 are what
// readsEverything() later expects in the profile.
QStringList simArgs(const QStringList &extra) {
    return QStringList{QStringLiteral("--mode"),     QStringLiteral("direct"), QStringLiteral("--port"),
                       QStringLiteral("0"),          QStringLiteral("--bics"), QStringLiteral("2"),
                       QStringLiteral("--firmware"), QStringLiteral("207")} +
           extra;
}

// One simulator, one link and one device per test. The order of the members matters: the link is
// built from the state, the transports and the directory, and the device from the link, so each
// must be declared after what it uses. Destruction runs in reverse, which takes the device down
// before the link and the link before its transports.
struct Bench {
    explicit Bench(const QStringList &extra = {}) : sim(simArgs(extra)) {
        // Each line the link sends is kept in order, so the tests can check both what went out and
        // what went first. The lambda holds this, so a Bench must stay where it was built.
        QObject::connect(&link, &comm::Link::lineSent, &link,
                         [this](const std::string &l) { sent << QString::fromStdString(l); });
        link.setChinese(false);
    }
    // Returns false when the simulator reports no port or when the link is not running within five
    // seconds. qWaitFor keeps the event loop turning, which the socket needs in order to connect.
    bool start() {
        const quint16 port = sim.port();
        if (port == 0)
            return false;
        LinkSettings s;
        s.transport = LinkSettings::Transport::Tcp;
        s.networkMode = LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = port;
        // The same number must come back as the profile's bmc in readsEverything().
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.toggleLink();
        return QTest::qWaitFor([this] { return link.isLinkRunning(); }, 5000);
    }
    // Runs a complete read and hands back a copy of the profile, as the reader dies with this
    // call. A time-out or a failed read gives an empty profile, so callers check that the
    // parameters are not empty before relying on it.
    session::Profile readAll(session::JobOptions options = {}) {
        session::ProfileReader reader(link, device, options);
        QSignalSpy done(&reader, &session::ProfileReader::finished);
        reader.start();
        // The wait comes first: without a signal the spy is empty and done[0] would be out of
        // range. For the reader a true argument means success; the writer's finished signal uses
        // true for a lost link instead.
        if (!done.wait(30000) || !done[0][0].toBool())
            return {};
        return reader.profile();
    }
    // Counts lines that hold the text anywhere, not just at their start. "09A00132,01" therefore
    // matches an identifier together with its sub-code, while "09A0001E" matches the identifier
    // with any sub-code.
    int sentCount(const QString &prefix) const {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const QString &l) { return l.contains(prefix); }));
    }

    test::SimProcess sim;
    // Gives the link a directory of its own, removed with the Bench, so runs do not share files.
    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    session::Device device{link};
    // In order of sending, from the moment the Bench is built; tests compare positions in it.
    QStringList sent;
};

// The keys a full read should return for the BMC: those of its scope that can be read, with
// calibration rows only on request. They come in catalogue order, so a caller comparing against
// sorted keys must sort them first.
std::vector<std::string> bmcKeys(bool withCalibration) {
    std::vector<std::string> keys;
    for (const core::ParamEntry &e : core::paramCatalogue())
        if (e.scope == core::ParamScope::Bmc && e.readable() && (withCalibration || !e.calibration))
            keys.emplace_back(e.key);
    return keys;
}

using Rows = std::vector<std::pair<ProfileRow, QString>>;

// Values unlike the simulator's own, each within its bounds; the address
// (a board at another address answers elsewhere) and the count stay, but
// go last and first.
Rows changedRows() {
    // The number beside each key is the board, 0 standing for the BMC itself. The rows are mixed
    // on purpose: the address is listed first but must be written last, and board 2's channel mask
    // stands before its cell count but must follow it.
    return {
        {{"bic.address", 1}, QStringLiteral("1")},
        {{"bic.installed_count", 0}, QStringLiteral("2")},
        {{"bic.voltage_channel_mask", 2}, QStringLiteral("3")},
        {{"bic.cell_count", 2}, QStringLiteral("12")},
        {{"cell.charge_end_voltage", 0}, QStringLiteral("3555")},
        {{"signal.buzzer", 0}, QStringLiteral("NO")},
        {{"pack.rated_voltage", 0}, QStringLiteral("48.5")},
        {{"temperature.charge_reduce_low", 0}, QStringLiteral("3")},
        {{"bic.temperature_sensor_count", 1}, QStringLiteral("5")},
    };
}

// Flattens the outcomes into text such as "bic.cell_count@2=verified", in the order the writer
// holds them, so one comparison checks order, board and result together.
QStringList resultsOf(const session::ProfileWriter &w) {
    QStringList out;
    for (const session::WriteOutcome &o : w.outcomes())
        out << QStringLiteral("%1@%2=%3")
                   .arg(QString::fromStdString(o.row.key))
                   .arg(o.row.bic)
                   .arg(QString::fromLatin1(session::writeResultName(o.result)));
    return out;
}

} // namespace

// Each test builds its own Bench, hence its own simulator process, so values written by one test
// do not reach the next. The _data slots fill tables whose column names and types must match the
// QFETCH lines of the test they belong to.
class TestProfileJobs : public QObject {
    Q_OBJECT

private slots:
    // Every parameter of the BMC and of both boards answers, whatever the window.
    void readsEverything_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("withCalibration");
        QTest::newRow("one at a time") << 1 << false;
        QTest::newRow("eight outstanding") << 8 << false;
        QTest::newRow("with calibration") << 4 << true;
    }
    void readsEverything() {
        QFETCH(int, window);
        QFETCH(bool, withCalibration);
        Bench b;
        QVERIFY(b.start());
        session::JobOptions options;
        options.window = window;
        options.withCalibration = withCalibration;
        session::ProfileReader reader(b.link, b.device, options);
        // The spies are attached before start(), so that no row or finish goes uncounted.
        QSignalSpy done(&reader, &session::ProfileReader::finished);
        QSignalSpy rows(&reader, &session::ProfileReader::rowRead);
        reader.start();
        QVERIFY(done.wait(30000));
        QCOMPARE(done[0][0].toBool(), true);
        const session::Profile &p = reader.profile();
        // The message may be evaluated even when the check passes, and front() on an empty vector
        // is undefined, hence the second test for empty.
        QVERIFY2(p.unread.empty(), p.unread.empty() ? "" : p.unread.front().c_str());
        QCOMPARE(p.firmware, QStringLiteral("207"));
        QCOMPARE(p.bmc, QStringLiteral("100000000"));
        QCOMPARE(p.bics, 2);
        std::vector<std::string> got;
        for (const auto &[key, v] : p.parameters) {
            got.push_back(key);
            QVERIFY2(v.d1.size() == 8, key.c_str());
        }
        // Both lists are compared whole and in order, so a missing, extra or repeated key fails.
        // This relies on the profile's parameters iterating in ascending key order, which the sort
        // reproduces.
        std::vector<std::string> want = bmcKeys(withCalibration);
        std::sort(want.begin(), want.end());
        QVERIFY(got == want);
        QCOMPARE(p.boards.size(), std::size_t(2));
        // Each board must have answered all its keys: nothing unread, and as many parameters as
        // BicBoards lists.
        for (const session::ProfileBoard &board : p.boards) {
            QVERIFY(board.unread.empty());
            QCOMPARE(board.parameters.size(), session::BicBoards::keys().size());
        }
        QCOMPARE(p.parameters.at("bic.installed_count").value, QStringLiteral("2"));
        QCOMPARE(reader.done(), reader.total());
        QCOMPARE(rows.size(), reader.total() - 1); // every row but the firmware
        // The firmware and the count go before any other row.
        const auto firstRow = std::find_if(b.sent.begin(), b.sent.end(), [](const QString &l) {
            // Passes over lines without ",6,09A" and over the two identifiers that ask for the
            // firmware and the count. What is found is the first ordinary row, which must have at
            // least two lines before it.
            return l.contains(u",6,09A") && !l.contains(u"09A00012") && !l.contains(u"09A00100");
        });
        QVERIFY(firstRow != b.sent.end());
        QVERIFY(std::distance(b.sent.begin(), firstRow) >= 2);
    }

    // The device model alone: one board's cell frames arrive in its telemetry.
    void deviceReadsCells() {
        // Only board 2 is given its own figures, so 12 cells and 3 sensors can be told from a
        // board left at the simulator's defaults.
        Bench b({QStringLiteral("--board"), QStringLiteral("2:cells=12,sensors=3")});
        QVERIFY(b.start());
        b.device.readCells(2);
        // The telemetry has no entry for a board until its frames arrive, so the pointer is tested
        // before summarySeen is read through it. The macro repeats the whole expression until it
        // holds or five seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT(b.device.telemetry().bic(2) && b.device.telemetry().bic(2)->summarySeen,
                                 5000);
        const session::BicCells &cells = *b.device.telemetry().bic(2);
        QCOMPARE(cells.cellCount, 12);
        QCOMPARE(cells.sensorCount, 3);
        // Board 1 was not asked, so it must still have no entry.
        QVERIFY(!b.device.telemetry().bic(1));
        // Keys the device does not hold, or held elsewhere, give no parameter.
        QVERIFY(!b.device.bmc("bic.cell_count"));
        // Four ways to miss: a board key asked of the BMC, a BMC key asked of a board, a key that
        // does not exist, and board 0, which is no board.
        QVERIFY(!b.device.board(1, "cell.charge_end_voltage"));
        QVERIFY(!b.device.bmc("cell.no_such_key"));
        QVERIFY(!b.device.board(0, "bic.cell_count"));
        // Board 3 has its parameter although the simulator runs only two boards: the device's set
        // does not depend on who is present. The address is two digits, "03".
        QCOMPARE(b.device.board(3, "bic.cell_count")->board(), std::string("03"));
    }

    // With a window, up to that many requests are out at once, never two
    // whose replies look alike: one sub-code of an identifier, one board per
    // key (a silent board row holds the same row of the next board back).
    void windowKeepsRepliesApart() {
        // The delay keeps replies back long enough for requests to pile up to the window. The
        // ignored key makes one row per board run into its time-out, which is where a second
        // board's same row could be sent too early.
        Bench b({QStringLiteral("--reply-delay"), QStringLiteral("30"), QStringLiteral("--ignore"),
                 QStringLiteral("bic.cell_count")});
        QVERIFY(b.start());
        // Given to the job as well as used by the observer below, so that both agree on when a
        // silent row stops being outstanding.
        constexpr int kTimeoutMs = 400;
        std::size_t most = 0;
        QStringList clashes;
        // A row counts as out from its request until it is answered or its time is up.
        QElapsedTimer clock;
        clock.start();
        // For each parameter seen waiting, the time at which it was first seen so.
        std::map<session::Parameter *, qint64> out;
        // Takes a census at each line sent: all parameters of the BMC and of the boards are
        // gathered, and those still awaiting a reply are counted and checked against each other.
        QObject::connect(&b.link, &comm::Link::lineSent, &b.link, [&](const std::string &) {
            std::vector<session::Parameter *> all;
            session::Parameters &set = b.device.parameters();
            for (std::size_t i = 0; i < set.size(); ++i)
                all.push_back(&set[i]);
            for (const std::string &a : b.device.boards().addresses())
                for (std::size_t i = 0; i < b.device.boards().board(a).size(); ++i)
                    all.push_back(&b.device.boards().board(a)[i]);
            QSet<QString> seen;
            std::size_t now = 0;
            for (session::Parameter *p : all) {
                // No longer waiting, so its start time is dropped; if the row is asked again, its
                // time counts from the new request.
                if (p->status() != session::ParamStatus::Waiting) {
                    out.erase(p);
                    continue;
                }
                // try_emplace leaves an existing entry alone, so the first sighting counts. A row
                // first seen at 100 ms and again at 300 ms keeps 100, and from 495 ms on (395
                // elapsed) it is no longer counted as out. Without that limit a silent row still
                // marked as waiting would push the count above the window.
                const qint64 since = out.try_emplace(p, clock.elapsed()).first->second;
                // (a few milliseconds of leeway for the clocks' rounding)
                if (clock.elapsed() - since >= kTimeoutMs - 5)
                    continue;
                ++now;
                const core::ParamEntry &e = p->entry();
                // What makes two replies look alike. A board row is known by its key alone, so the
                // same key on boards 1 and 2 is a clash; a BMC row is known by its reply
                // identifier and sub-code together.
                const QString apart = e.scope == core::ParamScope::Bic
                                          ? QString::fromLatin1(e.key)
                                          : QString::fromStdString(e.readReplyKey() + "/" + e.subCode);
                if (seen.contains(apart))
                    clashes << apart;
                seen.insert(apart);
            }
            most = std::max(most, now);
        });
        session::JobOptions options;
        options.window = 4;
        options.timeoutMs = kTimeoutMs;
        const session::Profile p = b.readAll(options);
        QVERIFY(p.unread.empty());
        QVERIFY(!p.parameters.empty());
        QCOMPARE(p.boards.size(), std::size_t(2));
        // The silent key is the only one missing on each board; the rows around it were read in
        // spite of the time-outs.
        for (const session::ProfileBoard &board : p.boards)
            QVERIFY(board.unread == std::vector<std::string>{"bic.cell_count"});
        // Equality checks both sides: the window is never exceeded, and it is really filled at
        // least once.
        QCOMPARE(most, std::size_t(4));
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u' ')));
    }

    // A restore writes the rows in a safe order, proves each by reading it
    // back, and a second read equals the file.
    void restoreProvesEveryRow_data() {
        // An empty message means the writer must report none. Both rows share the results expected
        // below, so a refused setting mode may add a message but must not change what gets written
        // here.
        QTest::addColumn<QStringList>("simExtra");
        QTest::addColumn<QString>("message");
        QTest::newRow("setting mode entered") << QStringList{} << QString();
        QTest::newRow("setting mode refused")
            << QStringList{QStringLiteral("--refuse-setting-mode")}
            << QStringLiteral(
                   "The BMC did not accept the setting mode; writing goes on, and the parameters it "
                   "guards will be refused");
    }
    void restoreProvesEveryRow() {
        QFETCH(QStringList, simExtra);
        QFETCH(QString, message);
        Bench b(simExtra);
        QVERIFY(b.start());
        const session::Profile before = b.readAll();
        QVERIFY(!before.parameters.empty());
        session::ProfileWriter writer(b.link, b.device, {});
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        writer.start(changedRows());
        QVERIFY(done.wait(30000));
        // The writer's flag is true when the link was lost, so false is the good case.
        QCOMPARE(done[0][0].toBool(), false);
        // The order is part of the check: the count first, then the BMC rows as given, then board
        // 1, then board 2 with its cell count before its channel mask, and the address last,
        // although it was handed in first.
        QCOMPARE(resultsOf(writer), (QStringList{QStringLiteral("bic.installed_count@0=verified"),
                                                 QStringLiteral("cell.charge_end_voltage@0=verified"),
                                                 QStringLiteral("signal.buzzer@0=verified"),
                                                 QStringLiteral("pack.rated_voltage@0=verified"),
                                                 QStringLiteral("temperature.charge_reduce_low@0=verified"),
                                                 QStringLiteral("bic.temperature_sensor_count@1=verified"),
                                                 QStringLiteral("bic.cell_count@2=verified"),
                                                 QStringLiteral("bic.voltage_channel_mask@2=verified"),
                                                 QStringLiteral("bic.address@1=verified")}));
        // The setting-mode command went first.
        const auto firstWrite = std::find_if(b.sent.begin(), b.sent.end(),
                                             [](const QString &l) { return l.contains(u"09A0001E"); });
        // Needed for the next check to mean anything: it looks only at the lines before this one,
        // and without a match it would search the whole record.
        QVERIFY(firstWrite != b.sent.end());
        QVERIFY(std::none_of(b.sent.begin(), firstWrite,
                             [](const QString &l) { return l.contains(u"09A00182"); }));
        QCOMPARE(writer.messages().empty(), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(writer.messages()[0].second, message);

        // Restoring the first read takes back exactly the rows that differ.
        session::Profile changed = b.readAll();
        Rows back;
        // The second profile takes the part of the file, so r.file is the value from before the
        // change and the one to write back. A status other than equal or differing fails the test.
        for (const session::DiffRow &r : session::compareProfiles(changed, before)) {
            QVERIFY(r.status == session::DiffStatus::Equal || r.status == session::DiffStatus::Differs);
            if (r.status == session::DiffStatus::Differs)
                back.push_back({{r.key, r.bic}, r.file});
        }
        // Nine rows were written, but two of them carried the value already there, so seven must
        // differ.
        QCOMPARE(back.size(), changedRows().size() - 2); // the address and the count stay
        session::ProfileWriter restore(b.link, b.device, {});
        QSignalSpy restored(&restore, &session::ProfileWriter::finished);
        restore.start(back);
        QVERIFY(restored.wait(30000));
        for (const session::WriteOutcome &o : restore.outcomes())
            QVERIFY2(o.result == WriteResult::Verified, o.row.key.c_str());
        // The full circle: after the second restore, a fresh read must equal the very first one in
        // each row.
        const session::Profile after = b.readAll();
        for (const session::DiffRow &r : session::compareProfiles(after, before))
            QVERIFY2(r.status == session::DiffStatus::Equal, r.key.c_str());
    }

    // A row that cannot be written is refused before anything goes out for
    // it; alone, not even the setting mode is asked for.
    void unwritableRowSendsNothing_data() {
        QTest::addColumn<bool>("withWritable");
        QTest::newRow("alone") << false;
        QTest::newRow("beside a writable row") << true;
    }
    void unwritableRowSendsNothing() {
        QFETCH(bool, withWritable);
        Bench b;
        QVERIFY(b.start());
        // This key can be read about but not written; it stands first to show that its refusal
        // does not stop the row after it.
        Rows rows{{{"gbt.charger_max_voltage", 0}, QStringLiteral("500.0")}};
        if (withWritable)
            rows.push_back({{"cell.charge_end_voltage", 0}, QStringLiteral("3555")});
        session::ProfileWriter writer(b.link, b.device, {});
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        QSignalSpy written(&writer, &session::ProfileWriter::rowWritten);
        writer.start(rows);
        QVERIFY(done.wait(10000));
        // A refused row is reported through rowWritten too, so the count equals the rows handed
        // in, not those sent.
        QCOMPARE(written.size(), int(rows.size()));
        QStringList expected{QStringLiteral("gbt.charger_max_voltage@0=refused")};
        if (withWritable)
            expected << QStringLiteral("cell.charge_end_voltage@0=verified");
        QCOMPARE(resultsOf(writer), expected);
        QCOMPARE(writer.outcomes()[0].english, QStringLiteral("This parameter cannot be written"));
        // The setting mode is asked for once when some row can be written, and not at all when
        // none can.
        QCOMPARE(b.sentCount(QStringLiteral("09A0001E")), withWritable ? 1 : 0);
    }

    // A refusal and a silence each mark their row and the restore goes on;
    // a silent row is tried once more, and a read leaves it unread.
    void refusedAndUnansweredRows_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("saves");
        // A refusal is an answer, so the row is saved once. Silence is tried again: with retries
        // set to 1 that makes two saves.
        QTest::newRow("refused") << QStringLiteral("--refuse") << int(WriteResult::Refused)
                                 << QStringLiteral("The BMC refused the setting") << 1;
        QTest::newRow("unanswered") << QStringLiteral("--ignore") << int(WriteResult::NoReply)
                                    << QStringLiteral("No reply within the time-out") << 2;
    }
    void refusedAndUnansweredRows() {
        QFETCH(QString, option);
        QFETCH(int, result);
        QFETCH(QString, reason);
        QFETCH(int, saves);
        Bench b({option, QStringLiteral("pack.rated_voltage")});
        QVERIFY(b.start());
        session::JobOptions options;
        // Short, so that the silent row gives up quickly; it is also less than the link's own
        // reply wait, which decides the order of the events checked further down.
        options.timeoutMs = 300;
        options.retries = 1;
        // Only silence affects reading. The ignored row must be listed as unread and be absent
        // from the parameters, while its neighbour is still read.
        if (option == QStringLiteral("--ignore")) {
            const session::Profile p = b.readAll(options);
            QVERIFY(p.unread == std::vector<std::string>{"pack.rated_voltage"});
            QVERIFY(!p.parameters.contains("pack.rated_voltage"));
            QVERIFY(p.parameters.contains("pack.rated_capacity"));
        }
        session::ProfileWriter writer(b.link, b.device, options);
        // The name turns up again in the summary event, both in its text and in its data.
        writer.setRestoreOf(QStringLiteral("golden.json"));
        // Attached after the read above, so that the events counted below are those of the restore
        // alone.
        QSignalSpy noted(&b.link, &comm::Link::eventNoted);
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        writer.start({{{"pack.rated_capacity", 0}, QStringLiteral("105")},
                      {{"pack.rated_voltage", 0}, QStringLiteral("48.5")},
                      {{"pack.max_charge_voltage", 0}, QStringLiteral("56")}});
        QVERIFY(done.wait(10000));
        QCOMPARE(done[0][0].toBool(), false);
        const auto &o = writer.outcomes();
        QCOMPARE(o.size(), std::size_t(3));
        QCOMPARE(o[0].result, WriteResult::Verified);
        QCOMPARE(int(o[1].result), result);
        // Only the beginning is compared, as more text may follow the reason.
        QVERIFY2(o[1].english.startsWith(reason), qPrintable(o[1].english));
        QCOMPARE(o[2].result, WriteResult::Verified);
        // Written as "56" and read back as "56.0": the row counts as verified although the two
        // texts differ.
        QCOMPARE(o[2].readBack, QStringLiteral("56.0"));
        // "09A00132" with sub-code 01: the rated voltage's saves.
        QCOMPARE(b.sentCount(QStringLiteral("09A00132,01")), saves);

        // Each save one parameter event, then the restore's summary. The
        // last try of an unanswered row is noted once the link's own reply
        // wait ends, after the job's shorter one.
        const bool refused = result == int(WriteResult::Refused);
        // Five events in the silent case: the capacity acknowledged, the first try of the voltage
        // unanswered, the third row acknowledged, the summary, and then the voltage's last try.
        // The job has finished before the fifth, so the test has to wait for it.
        if (!refused)
            QVERIFY(QTest::qWaitFor([&] { return noted.size() == 5; }, comm::Link::kReplyWaitMs * 3));
        QStringList kinds, results;
        for (const QList<QVariant> &args : noted) {
            kinds << args[0].toString();
            // The fifth argument is JSON text. The summary has no result in it, which gives the
            // empty string expected for that event.
            results
                << QJsonDocument::fromJson(args[4].toString().toUtf8()).object().value(u"result").toString();
        }
        QStringList expected{"parameter", "parameter", "parameter", "profile-restore"};
        QStringList expectedResults{"acknowledged", refused ? "refused" : "unanswered", "acknowledged", ""};
        if (!refused) {
            expected.append(QStringLiteral("parameter"));
            expectedResults.append(QStringLiteral("unanswered"));
        }
        QCOMPARE(kinds, expected);
        QCOMPARE(results, expectedResults);
        // The summary is the fourth event in both cases, since the late one comes after it.
        const QList<QVariant> &restore = noted[3];
        const QJsonObject summary = QJsonDocument::fromJson(restore[4].toString().toUtf8()).object();
        QCOMPARE(summary.value(u"file").toString(), QStringLiteral("golden.json"));
        // The silent row does not count as written, even though it was sent twice; it appears only
        // under unanswered.
        QCOMPARE(summary.value(u"written").toInt(), 2);
        QCOMPARE(summary.value(u"verified").toInt(), 2);
        QCOMPARE(summary.value(u"refused").toInt(), refused ? 1 : 0);
        QCOMPARE(summary.value(u"unanswered").toInt(), refused ? 0 : 1);
        QCOMPARE(restore[1].toString(),
                 QStringLiteral("profile golden.json restored (done): 2 written, 2 verified, %1 refused, %2 "
                                "unanswered")
                     .arg(refused ? 1 : 0)
                     .arg(refused ? 0 : 1));
    }

    // A value the row's own rule refuses is not sent at all, nor is a
    // calibration value as a backup shows it.
    void rowRuleRefusesBeforeSending() {
        Bench b;
        QVERIFY(b.start());
        session::ProfileWriter writer(b.link, b.device, {});
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        // Three refusals for three different reasons: a value outside its bounds, a parameter that
        // cannot be written, and a calibration value. The outcomes are looked up by position, in
        // the order given here.
        writer.start({{{"temperature.charge_high_protection", 0}, QStringLiteral("130")},
                      {{"gbt.charger_max_voltage", 0}, QStringLiteral("500")},
                      {{"power_meter.voltage_range", 0}, QStringLiteral("755.000")}});
        QVERIFY(done.wait(10000));
        QCOMPARE(writer.outcomes()[2].result, WriteResult::Refused);
        QCOMPARE(
            writer.outcomes()[2].english,
            QStringLiteral("A calibration value is set by calibrating; it cannot be written from a file"));
        QCOMPARE(b.sentCount(QStringLiteral("09A0011A")), 0);
        QCOMPARE(writer.outcomes()[0].result, WriteResult::Refused);
        QCOMPARE(writer.outcomes()[0].english, QStringLiteral("The input is outside its bounds: 130"));
        QCOMPARE(writer.outcomes()[1].result, WriteResult::Refused);
        QCOMPARE(writer.outcomes()[1].english, QStringLiteral("This parameter cannot be written"));
        QCOMPARE(b.sentCount(QStringLiteral("09A00192")), 0);
    }

    // The link lost in the middle: rows done stay as they are, the row in
    // flight is unknown, the rest are not written; the report says so.
    void linkLostMidRestore_data() {
        // Decides which of the two handlers below ends the simulator; the other only counts.
        QTest::addColumn<QString>("cut"); // the wire event after which the simulator dies
        QTest::addColumn<QString>("reason");
        QTest::newRow("before the third acknowledgement")
            << QStringLiteral("write") << QStringLiteral("Sent; the link was lost before the answer");
        QTest::newRow("after the third acknowledgement")
            << QStringLiteral("ack")
            << QStringLiteral("Acknowledged; the link was lost before the read-back");
    }
    void linkLostMidRestore() {
        QFETCH(QString, cut);
        QFETCH(QString, reason);
        // Replies a little late, so that none can slip out before the simulator dies.
        Bench b({QStringLiteral("--reply-delay"), QStringLiteral("20")});
        QVERIFY(b.start());
        int writes = 0, acks = 0;
        // Ends the process at once, so it has no chance to send a reply it is still holding back.
        const auto kill = [&b] { b.sim.process().kill(); };
        // Each of the five rows is saved under this identifier, so the third save is the
        // charge-reduce voltage, the row that must end as unknown. The commas keep the match to a
        // whole field of the line.
        QObject::connect(&b.link, &comm::Link::lineSent, &b.link, [&](const std::string &l) {
            if (l.find(",09A00182,") != std::string::npos && ++writes == 3 && cut == QStringLiteral("write"))
                kill();
        });
        // Counts the acknowledgements of those saves. Dying at the third leaves the value accepted
        // but its read-back unanswered, which is why the reason differs from the other case.
        QObject::connect(&b.link, &comm::Link::canReplyReceived, &b.link,
                         [&](const std::string &id, const std::string &, const std::string &) {
                             if (id == "09A10183" && ++acks == 3 && cut == QStringLiteral("ack"))
                                 kill();
                         });
        session::ProfileWriter writer(b.link, b.device, {});
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        Rows rows;
        const char *keys[] = {"cell.charge_end_voltage", "cell.charge_restore_voltage",
                              "cell.charge_reduce_voltage", "cell.discharge_reduce_voltage",
                              "cell.discharge_restore_voltage"};
        const char *values[] = {"3600", "3350", "3500", "3000", "3100"};
        for (int i = 0; i < 5; ++i)
            rows.push_back({{keys[i], 0}, QString::fromLatin1(values[i])});
        writer.start(rows);
        QVERIFY(done.wait(10000));
        // True here, unlike in the other restores: the job ended because the link went.
        QCOMPARE(done[0][0].toBool(), true);
        // The first two rows keep their proof, the third was in flight, and the last two were not
        // begun.
        QCOMPARE(resultsOf(writer),
                 (QStringList{QStringLiteral("cell.charge_end_voltage@0=verified"),
                              QStringLiteral("cell.charge_restore_voltage@0=verified"),
                              QStringLiteral("cell.charge_reduce_voltage@0=unknown"),
                              QStringLiteral("cell.discharge_reduce_voltage@0=pending"),
                              QStringLiteral("cell.discharge_restore_voltage@0=pending")}));
        QCOMPARE(writer.outcomes()[2].english, reason);
        // The last message sums up the same split: 2 written, 1 unknown and 2 not written make the
        // five rows.
        QCOMPARE(writer.messages().back().second,
                 QStringLiteral("The link was lost: 2 rows written, 1 unknown, 2 not written"));
        QVERIFY(!writer.running());
    }

    // Cancel lets the row in flight finish and writes nothing more.
    void cancelFinishesTheRowInFlight() {
        Bench b;
        QVERIFY(b.start());
        session::ProfileWriter writer(b.link, b.device, {});
        QSignalSpy done(&writer, &session::ProfileWriter::finished);
        // Cancels from within the sending of the first save, the earliest moment at which a row is
        // in flight. The writer is the context object, so the connection ends with it.
        QObject::connect(&b.link, &comm::Link::lineSent, &writer, [&writer](const std::string &l) {
            if (l.find(",09A00182,") != std::string::npos)
                writer.cancel();
        });
        writer.start({{{"cell.charge_end_voltage", 0}, QStringLiteral("3600")},
                      {{"cell.charge_restore_voltage", 0}, QStringLiteral("3350")}});
        QVERIFY(done.wait(10000));
        QCOMPARE(done[0][0].toBool(), false);
        // The row in flight is not only acknowledged but also read back, hence verified; the
        // second stays pending.
        QCOMPARE(resultsOf(writer), (QStringList{QStringLiteral("cell.charge_end_voltage@0=verified"),
                                                 QStringLiteral("cell.charge_restore_voltage@0=pending")}));
        // Sub-code 01 belongs to the second row's save, which must not have gone out.
        QCOMPARE(b.sentCount(QStringLiteral("09A00182,01")), 0);
    }
};

// No window system is needed, but the sockets, timers and the simulator process do need the
// application object and its event loop. The moc file is included after the class because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestProfileJobs)
#include "test_profile_jobs.moc"
