// Recording without widgets: the rows of the three files and the description,
// the names, the failures and what survives a kill.
#include "core/running_info_decode.h"
#include "session/recorder.h"
#include "session/telemetry.h"
#include "support/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Telemetry on clocks the test moves.
struct Fixture {
    // Both clocks are lambdas that read this object's own fields, so a Fixture must stay where it
    // was built; a copy's telemetry would still read the first one's time.
    Fixture() {
        telemetry.setClocks([this] { return steady; }, [this] { return wall; });
        // The number holds a comma on purpose: wherever it lands in a CSV row it has to be quoted,
        // which the expected rows show as "1,5" in quotes.
        recorder.setBmcNumber(QStringLiteral("1,5"));
    }
    // Moves both clocks by the same step, as real time would. A test that needs them to disagree
    // sets steady and wall itself, as times() does.
    void advance(std::chrono::milliseconds d) {
        steady += d;
        wall = wall.addMSecs(d.count());
    }
    // Sends one full round of pack replies. The alarms go last because they complete the row, so
    // what the other four bring must already be in place. The floats decode as 42C80000 = 100,
    // C2C80000 = -100, 41200000 = 10 and 43C80000 = 400; in the state of charge, 0CE4 is 3300 mV
    // and 0CE0 is 3296 mV.
    void publishSet() {
        telemetry.publishChargeAbility(core::decodeAbility("42C80000", "43C80000"));
        telemetry.publishDischargeAbility(core::decodeAbility("C2C80000", "43C80000"));
        telemetry.publishPack(core::decodePack("41200000", "43C80000"));
        telemetry.publishStateOfCharge(core::decodeStateOfCharge("81F40CE4", "0CE01405"));
        telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73"));
    }

    // Starts away from zero, so a recorder that wrote the raw clock and not the time since its
    // start would show 42 s too much.
    std::chrono::steady_clock::time_point steady{42s};
    // The 89 ms show whether milliseconds are padded to three digits in the rows (07.089) and
    // dropped from the file names (050607).
    QDateTime wall{QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc()};
    // Declared before the recorder, which is built from it, and so also destroyed after it.
    session::Telemetry telemetry;
    session::Recorder recorder{telemetry};
    QTemporaryDir dir;
};

// A file that cannot be opened reads as empty, so a missing file shows up in the caller's next
// comparison and not here.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits a file into lines without their newlines. An unreadable or empty file gives an empty
// list, so callers check the size, or use value(), before they index.
QList<QByteArray> lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Text that ends in a newline splits into one empty piece too many, which is dropped below. An
    // unfinished last line stays in the list and looks like a whole one, so tests that care also
    // check the file's last byte.
    QList<QByteArray> out = f.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Fields of a CSV line, quotes undone.
QStringList fields(const QByteArray &line) {
    // Walks the text once with one bit of state, inside or outside quotes. A comma splits only
    // outside them: a,"1,5",b gives the three fields a / 1,5 / b. A trailing comma gives an empty
    // last field, and an empty line gives one empty field.
    QStringList out;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character; the ++i skips the
            // second of the pair, which would otherwise close the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here.
    out << field;
    return out;
}

// Files of this process cannot grow past bytes while it lives (writes fail
// as on a full disk).
struct FileSizeLimit {
    // The limit holds for every file this process writes, not just the recording, so keep the
    // object's scope as short as the writes under test.
    explicit FileSizeLimit(qint64 bytes) {
        // By default SIGXFSZ ends the process. With it ignored, a write past the limit fails with
        // EFBIG, which the recorder can report. The signal stays ignored after the destructor.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit l = old;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor can
        // raise the soft limit again without privileges.
        l.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    rlimit old{};
};

} // namespace

// Each test builds its own Fixture, so no clock, recorder or folder is shared between tests or
// data rows. Qt Test runs a slot once for each row of the slot with the same name and _data, and
// QFETCH picks the columns up by name.
class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The version must be set before a recording starts, as headers()
    // expects to find it as the tool in the description.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7-test")); }

    // Each file starts with its header (a byte-order mark only when asked
    // for); the description names the format, the tool, the BMC and the start.
    void headers_data() {
        QTest::addColumn<bool>("bom");
        QTest::newRow("plain UTF-8") << false;
        QTest::newRow("with a byte-order mark") << true;
    }
    // Starts and stops with no telemetry in between, so each CSV file must hold its header line
    // and nothing else.
    void headers() {
        QFETCH(bool, bom);
        Fixture f;
        f.recorder.setByteOrderMark(bom);
        QVERIFY(f.recorder.start(f.dir.path()));
        f.recorder.stop();
        // The name comes from the fixture's wall clock, 2026-03-04 05:06:07.
        const QString base = QDir(f.dir.path()).filePath(QStringLiteral("bms-20260304-050607"));
        QCOMPARE(f.recorder.packPath(), base + "-pack.csv");
        QCOMPARE(f.recorder.cellsPath(), base + "-cells.csv");
        QCOMPARE(f.recorder.temperaturesPath(), base + "-temperatures.csv");
        QCOMPARE(f.recorder.descriptionPath(), base + "-recording.json");
        // A trailing comma in the expected text marks a header that is checked only as far as that
        // point; without one the whole line must match.
        const std::pair<QString, QByteArray> expected[] = {
            {f.recorder.packPath(), ",BMC number,pack voltage (V),current (A),power (W),SOC (%),"},
            {f.recorder.cellsPath(), ",BIC,cell,voltage (V),balancing"},
            {f.recorder.temperaturesPath(), ",BIC,sensor,temperature (°C)"},
        };
        for (const auto &[path, columns] : expected) {
            QList<QByteArray> l = lines(path);
            QCOMPARE(l.size(), 1);
            // Compared with the flag and not just tested for true, so the mark is also shown to be
            // absent when it was not asked for.
            QCOMPARE(l[0].startsWith("\xEF\xBB\xBF"), bom);
            if (bom)
                l[0].remove(0, 3);
            const QByteArray time = "time (ISO 8601 local),seconds since start (s)";
            // The pack's columns go on; the others end there.
            QVERIFY2(columns.endsWith(',') ? l[0].startsWith(time + columns) : l[0] == time + columns,
                     l[0].constData());
        }
        // The parser returns an optional; it is checked before the fields are read through it.
        const auto d = session::parseRecordingDescription(readAll(f.recorder.descriptionPath()));
        QVERIFY(d);
        QCOMPARE(d->format, QStringLiteral("bms-tool recording"));
        QCOMPARE(d->version, 2);
        QCOMPARE(d->tool, QStringLiteral("9.8.7-test"));
        QCOMPARE(d->bmcNumber, QStringLiteral("1,5"));
        QCOMPARE(d->start, QStringLiteral("2026-03-04T05:06:07.089+00:00"));
        // The description holds bare file names without the folder, so the comparison strips the
        // path.
        QCOMPARE(d->pack, QFileInfo(f.recorder.packPath()).fileName());
        QCOMPARE(d->cells, QFileInfo(f.recorder.cellsPath()).fileName());
        QCOMPARE(d->temperatures, QFileInfo(f.recorder.temperaturesPath()).fileName());
    }

    // A description of another program, or not one at all, is not ours.
    void descriptionParsing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("version"); // -1: refused
        QTest::newRow("ours") << QByteArray(R"({"format":"bms-tool recording","version":2})") << 2;
        // A higher version is still parsed and handed to the caller, who has to look at it; only a
        // wrong format or a wrong shape gives no description.
        QTest::newRow("a newer one") << QByteArray(R"({"format":"bms-tool recording","version":3})") << 3;
        QTest::newRow("another format") << QByteArray(R"({"format":"other","version":2})") << -1;
        QTest::newRow("not JSON") << QByteArray("format=bms-tool recording") << -1;
        QTest::newRow("an array") << QByteArray(R"(["bms-tool recording"])") << -1;
    }
    void descriptionParsing() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, version);
        const auto d = session::parseRecordingDescription(bytes);
        QCOMPARE(d.has_value(), version >= 0);
        if (d)
            QCOMPARE(d->version, version);
    }

    // The BMC number is the source's at each row, not the one of the start.
    void bmcNumberFollowsItsSource() {
        Fixture f;
        QString number = QStringLiteral("100000001");
        // Takes the place of the fixed number the fixture set. The lambda reads the variable by
        // reference, so the assignment between the two sets is what the second row sees.
        f.recorder.setBmcNumberSource([&number] { return number; });
        QVERIFY(f.recorder.start(f.dir.path()));
        f.publishSet();
        number = QStringLiteral("100000002");
        f.publishSet();
        f.recorder.stop();
        const QList<QByteArray> l = lines(f.recorder.packPath());
        QCOMPARE(l.size(), 3);
        // Column 2 is the BMC number, after the time and the seconds since the start.
        QCOMPARE(fields(l[1]).value(2), QStringLiteral("100000001"));
        QCOMPARE(fields(l[2]).value(2), QStringLiteral("100000002"));
        // The description is not rewritten when the number changes: it keeps the one that held at
        // the start.
        QCOMPARE(session::parseRecordingDescription(readAll(f.recorder.descriptionPath()))->bmcNumber,
                 QStringLiteral("100000001"));
    }

    // A pack row: the values as the labels write them, in one unit per
    // column, texts with a separator quoted; values not yet seen are empty.
    void packRow_data() {
        QTest::addColumn<bool>("fullSet");
        QTest::addColumn<QString>("row");
        // The power columns are products of their neighbours: 400.0 V at 10 A gives 4000 W, and
        // -100 A at 400 V gives -40000 W. The clock has moved 250 ms, so 07.089 becomes 07.339 and
        // the seconds read 0.250.
        QTest::newRow("a full set with locations")
            << true
            << "2026-03-04T05:06:07.339+00:00,0.250,\"1,5\",400.0,10.000,4000,50.0,3.300,\"BIC-3,Cell-5\",3."
               "296,"
               "\"BIC-1,Cell-2\",20,5,100.000,400.0,40000,-100.000,400.0,-40000,25,30,20,18.0,ON,129,2";
        QTest::newRow("only alarms so far")
            << false << "2026-03-04T05:06:07.339+00:00,0.250,\"1,5\",,,,,,,,,,,,,,,,,25,30,20,18.0,,129,2";
    }
    void packRow() {
        QFETCH(bool, fullSet);
        QFETCH(QString, row);
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        f.advance(250ms);
        if (fullSet) {
            // Sent before the set, because the row is written when the set's alarms arrive. The
            // two cell locations appear in the expected row, quoted for their commas; the two
            // sensor locations do not.
            f.telemetry.publishRecord("09A10043",
                                      {"BIC-3,Cell-5", "BIC-1,Cell-2", "BIC-2,Sensor-1", "BIC-4,Sensor-8"});
            f.publishSet();
        } else {
            f.telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73"));
        }
        f.recorder.stop();
        const QList<QByteArray> l = lines(f.recorder.packPath());
        QCOMPARE(l.size(), 2);
        QCOMPARE(QString::fromUtf8(l[1]), row);
        // Counted after undoing the quotes: a location with an unquoted comma would split in two
        // and shift the columns behind it.
        QCOMPARE(fields(l[1]).size(), fields(l[0]).size());
        QCOMPARE(f.recorder.packRows(), 1);
    }

    // Only 09A10005 completes a row; the other replies only update it.
    void oneRowPerSet() {
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        for (int i = 0; i < 3; ++i)
            f.publishSet();
        f.telemetry.publishPack(core::decodePack("41200000", "43C80000"));
        // flush() puts the rows into the file while the recording goes on, so the file can be read
        // without stopping. The lone pack reply before it must not have added a fourth row.
        f.recorder.flush();
        QCOMPARE(lines(f.recorder.packPath()).size(), 1 + 3);
    }

    // The time column in the clock's own offset, milliseconds always three
    // digits; the seconds since the start by the steady clock.
    void times_data() {
        QTest::addColumn<QDateTime>("wall");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QString>("time");
        QTest::newRow("UTC, whole second")
            << QDateTime(QDate(2026, 12, 22), QTime(14, 30, 5), QTimeZone::utc()) << 0
            << "2026-12-22T14:30:05.000+00:00,0.000";
        // The zone is given in seconds: 19800 s is 5 h 30 min, written as +05:30, and -10800 s
        // below is -03:00. 1005 ms must read 1.005, with the zeros kept.
        QTest::newRow("east, half an hour")
            << QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59, 999), QTimeZone(19800)) << 1005
            << "2026-12-22T23:59:59.999+05:30,1.005";
        QTest::newRow("west") << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 7), QTimeZone(-10800)) << 3600000
                              << "2026-01-02T03:04:05.007-03:00,3600.000";
    }
    void times() {
        QFETCH(QDateTime, wall);
        QFETCH(int, afterMs);
        QFETCH(QString, time);
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        // The two clocks are set apart on purpose. The seconds must follow the steady clock alone,
        // even though the wall clock jumps to another date and zone after the start.
        f.steady += std::chrono::milliseconds(afterMs);
        f.wall = wall;
        f.telemetry.publishAlarms(core::decodeAlarms("00000000", "00000000"));
        f.recorder.stop();
        QVERIFY(QString::fromUtf8(lines(f.recorder.packPath()).value(1)).startsWith(time + ","));
    }

    // Cells and sensors not fitted or masked are left out; each row has the
    // header's number of fields.
    void cellRows() {
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        f.advance(1500ms);
        // 10 cells, 6 sensors, cells 1 and 3 balancing; cell 3 masked, then sensor 2.
        f.telemetry.publishCellFrame("09A11107", "0A060005", "19008004");
        // The same frame comes twice with different masks: 8004 has bit 2 set for cell 3, and 0002
        // has bit 1 set for sensor 2. The second mask must not undo the first, as cell 3 is still
        // missing from the expected rows.
        f.telemetry.publishCellFrame("09A11107", "0A060005", "19000002");
        // Holds cells 1 to 4, 0CE4 being 3300 mV; the 3302 mV of the masked cell 3 must not
        // appear. The frame for cells 5 to 8 is not sent, so they get no rows although they are
        // fitted.
        f.telemetry.publishCellFrame("09A11207", "0CE40CE5", "0CE60CE7");
        // Holds cells 9 to 12, of which the board has only 9 and 10; the frame after it, for cells
        // 13 to 16, must give no rows at all.
        f.telemetry.publishCellFrame("09A11407", "0CE80CE9", "0CEA0CEB");
        f.telemetry.publishCellFrame("09A11507", "0CEC0CED", "0CEE0CEF");
        // Each temperature is the high byte of its half word: 1900 is 25 °C. 1A00, 26 °C, belongs
        // to the masked sensor 2 and is left out.
        f.telemetry.publishCellFrame("09A11607", "19001A00", "1B001C00");
        f.telemetry.publishCellFrame("09A11707", "1D001E00", "1F002000");
        f.recorder.stop();
        // The BIC number 7 comes from the last two digits of the frame identifiers.
        const QByteArray t = "2026-03-04T05:06:08.589+00:00,1.500,7,";
        const QList<QByteArray> cells = {t + "1,3.300,ON", t + "2,3.301,OFF", t + "4,3.303,OFF",
                                         t + "9,3.304,OFF", t + "10,3.305,OFF"};
        const QList<QByteArray> sensors = {t + "1,25", t + "3,27", t + "4,28", t + "5,29", t + "6,30"};
        for (const auto &[path, expected] :
             {std::pair{f.recorder.cellsPath(), cells}, std::pair{f.recorder.temperaturesPath(), sensors}}) {
            const QList<QByteArray> l = lines(path);
            QCOMPARE(l.mid(1), expected);
            for (const QByteArray &row : l)
                QCOMPARE(fields(row).size(), fields(l[0]).size());
        }
        QCOMPARE(f.recorder.cellRows(), cells.size());
        QCOMPARE(f.recorder.temperatureRows(), sensors.size());
    }

    // However fast the frames come (a sweep), a channel gets one row in each
    // second of the recording; a slower channel keeps every row.
    void oneRowPerChannelPerSecond_data() {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<int>>("keptMs"); // the seconds column of each channel's rows
        QTest::newRow("sweep, every 10 ms") << 10 << 301 << QList<int>{0, 1000, 2000, 3000};
        // Shows that the seconds are counted from the start and not from the last kept row. Frames
        // come at 0, 400, 800, 1200, 1600, 2000, 2400 and 2800 ms; the first in each new second is
        // kept, so 2000 follows 1200 after only 800 ms.
        QTest::newRow("every 400 ms") << 400 << 8 << QList<int>{0, 1200, 2000};
        QTest::newRow("once a second") << 1000 << 4 << QList<int>{0, 1000, 2000, 3000};
        QTest::newRow("every 1.5 s") << 1500 << 3 << QList<int>{0, 1500, 3000};
    }
    void oneRowPerChannelPerSecond() {
        QFETCH(int, periodMs);
        QFETCH(int, frames);
        QFETCH(QList<int>, keptMs);
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        // Two boards of 4 cells and 4 sensors.
        for (const char *bic : {"01", "02"})
            f.telemetry.publishCellFrame(std::string("09A111") + bic, "04040000", "00000000");
        // The first frames come at time zero, so n frames span n - 1 periods: 301 frames at 10 ms
        // end at exactly 3000 ms.
        for (int n = 0; n < frames; ++n) {
            if (n > 0)
                f.advance(std::chrono::milliseconds(periodMs));
            for (const char *bic : {"01", "02"}) {
                f.telemetry.publishCellFrame(std::string("09A112") + bic, "0CE40CE5", "0CE60CE7");
                f.telemetry.publishCellFrame(std::string("09A116") + bic, "19001A00", "1B001C00");
            }
        }
        f.recorder.stop();
        for (const QString &path : {f.recorder.cellsPath(), f.recorder.temperaturesPath()}) {
            // Groups the rows by board and channel number, each with its times in milliseconds.
            // Two boards of four channels must give eight keys, so the second limit is shown to
            // hold for each channel on its own.
            QMap<QString, QList<int>> channels;
            for (const QByteArray &row : lines(path).mid(1)) {
                const QStringList r = fields(row);
                channels[r[2] + u':' + r[3]] << qRound(r[1].toDouble() * 1000);
            }
            QCOMPARE(channels.size(), 8);
            for (auto it = channels.cbegin(); it != channels.cend(); ++it)
                QVERIFY2(it.value() == keptMs, qPrintable(path + u' ' + it.key()));
        }
    }

    // A name already taken gets the next suffix; nothing there is touched.
    void namesNeverOverwrite_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("base");
        const QString b = QStringLiteral("bms-20260304-050607");
        QTest::newRow("free") << QStringList{} << b;
        QTest::newRow("pack taken") << QStringList{b + "-pack.csv"} << b + "-2";
        QTest::newRow("cells taken") << QStringList{b + "-cells.csv"} << b + "-2";
        QTest::newRow("temperatures taken") << QStringList{b + "-temperatures.csv"} << b + "-2";
        QTest::newRow("description taken") << QStringList{b + "-recording.json"} << b + "-2";
        // The suffix is chosen for the whole set: with the plain pack name and the -2 cells name
        // both taken, all the files move on to -3.
        QTest::newRow("first two taken") << QStringList{b + "-pack.csv", b + "-2-cells.csv"} << b + "-3";
    }
    void namesNeverOverwrite() {
        QFETCH(QStringList, taken);
        QFETCH(QString, base);
        Fixture f;
        QDir dir(f.dir.path());
        for (const QString &name : taken) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept");
        }
        QVERIFY(f.recorder.start(dir.path()));
        f.recorder.stop();
        QCOMPARE(f.recorder.packPath(), dir.filePath(base + "-pack.csv"));
        QCOMPARE(f.recorder.cellsPath(), dir.filePath(base + "-cells.csv"));
        for (const QString &name : taken) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("kept"));
        }
        // A second recording in the same second never reuses the first one's names.
        QVERIFY(f.recorder.start(dir.path()));
        f.recorder.stop();
        // The fixture's clock has not moved, so the second start meets the names the first one has
        // just used and has to go on to another suffix.
        QVERIFY(f.recorder.packPath() != dir.filePath(base + "-pack.csv"));
    }

    // A failure stops the recording with a reason in both languages.
    void failures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("wasRunning");
        QTest::addColumn<QString>("detail"); // in the English text
        // The expected detail is the system's own text for the error number, so the test does not
        // depend on how the platform words it.
        QTest::newRow("disk full at the start")
            << "full" << int(session::RecorderFailure::Reason::WriteFailed) << false
            << QString::fromLocal8Bit(std::strerror(ENOSPC));
        QTest::newRow("description cannot be written")
            << "description" << int(session::RecorderFailure::Reason::CannotCreate) << false << QString();
        QTest::newRow("folder is a file")
            << "file" << int(session::RecorderFailure::Reason::CannotCreate) << false << QString();
        QTest::newRow("folder removed while recording")
            << "removed" << int(session::RecorderFailure::Reason::FileGone) << true << QString();
    }
    // A start that fails reports through failed() and returns false, with no stopped(); a failure
    // while running gives both signals. Each case must give exactly one failed().
    void failures() {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(bool, wasRunning);
        QFETCH(QString, detail);
        Fixture f;
        QSignalSpy failed(&f.recorder, &session::Recorder::failed);
        QSignalSpy stopped(&f.recorder, &session::Recorder::stopped);
        const QString folder = f.dir.filePath(QStringLiteral("recordings"));
        bool ok = false;
        if (how == u"full") {
            // /dev/full opens like an ordinary file but refuses every write with ENOSPC, so it is
            // the first write that fails and not the opening.
            ok = f.recorder.startFiles({.pack = QStringLiteral("/dev/full"),
                                        .cells = f.dir.filePath(QStringLiteral("cells.csv")),
                                        .temperatures = f.dir.filePath(QStringLiteral("temperatures.csv")),
                                        .description = {}});
        } else if (how == u"description") {
            // The three CSV files can be created, but the description points into a folder that
            // does not exist, so the start as a whole must fail.
            ok = f.recorder.startFiles({.pack = f.dir.filePath(QStringLiteral("pack.csv")),
                                        .cells = f.dir.filePath(QStringLiteral("cells.csv")),
                                        .temperatures = f.dir.filePath(QStringLiteral("temperatures.csv")),
                                        .description = f.dir.filePath(QStringLiteral("missing/d.json"))});
        } else if (how == u"file") {
            // A plain file now holds the folder's name, so the recorder can neither create the
            // folder nor use it.
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            ok = f.recorder.start(folder);
        } else {
            QVERIFY(f.recorder.start(folder));
            f.publishSet();
            // On Unix an open file can be removed and still take writes, so no write error reveals
            // the loss; the recorder has to notice that its files are gone.
            QVERIFY(QDir(folder).removeRecursively());
            f.publishSet();
            // The loss may be noticed only after a while, so the event loop runs for up to five
            // flush periods while waiting for the recording to end.
            QTRY_VERIFY_WITH_TIMEOUT(!f.recorder.recording(), 5 * session::Recorder::kFlushMs);
            ok = true;
        }
        QCOMPARE(ok, wasRunning);
        QVERIFY(!f.recorder.recording());
        QCOMPARE(failed.size(), 1);
        const auto failure = failed[0][0].value<session::RecorderFailure>();
        QCOMPARE(int(failure.reason), reason);
        // Both say which file or folder.
        QVERIFY(!failure.path.isEmpty());
        QVERIFY(failure.english.contains(failure.path));
        QVERIFY(failure.chinese.contains(failure.path));
        QVERIFY(failure.english != failure.chinese);
        QVERIFY2(failure.english.contains(detail), qPrintable(failure.english));
        QVERIFY(failure.chinese.contains(detail));
        QCOMPARE(stopped.size(), wasRunning ? 1 : 0);
        // Nothing more is written once stopped.
        f.publishSet();
        QCOMPARE(failed.size(), 1);
    }

    // A disk that fills part-way (a file size limit here) stops the
    // recording with the system's reason, and each file ends with its last
    // whole row: every row written until then, none cut off.
    void diskFullKeepsWholeRows_data() {
        QTest::addColumn<int>("room"); // bytes the pack file may still grow by
        // A row of this set is about 150 bytes long, so 100 bytes let a write start a row and cut
        // it off.
        QTest::newRow("room for a part of a row") << 100;
        QTest::newRow("no room") << 0;
    }
    void diskFullKeepsWholeRows() {
        QFETCH(int, room);
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        // These rows are on the disk before the limit applies and are the content the file must
        // return to.
        for (int i = 0; i < 3; ++i)
            f.publishSet();
        f.recorder.flush();
        const QList<QByteArray> before = lines(f.recorder.packPath());
        QCOMPARE(before.size(), 1 + 3);
        QSignalSpy failed(&f.recorder, &session::Recorder::failed);
        {
            // The limit is the pack file's present size plus the room. The inner block ends it
            // before the checks, so later writes by this process are not hit.
            FileSizeLimit limit(QFileInfo(f.recorder.packPath()).size() + room);
            for (int i = 0; i < 10; ++i)
                f.publishSet();
            // Forces the buffered rows out while the limit still holds; after the block the write
            // could succeed and there would be no failure to see.
            f.recorder.flush();
        }
        QVERIFY(!f.recorder.recording());
        QCOMPARE(failed.size(), 1);
        const auto failure = failed[0][0].value<session::RecorderFailure>();
        QCOMPARE(int(failure.reason), int(session::RecorderFailure::Reason::WriteFailed));
        QVERIFY2(failure.english.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(failure.english));
        // With 100 bytes of room a part of a row may reach the file, yet the content must equal
        // what was there before, so the recorder has to cut that part off again.
        QCOMPARE(lines(f.recorder.packPath()), before);
        // lines() gives the same list with or without the final newline, so the last byte is
        // checked apart.
        QVERIFY(readAll(f.recorder.packPath()).endsWith('\n'));
    }

    // A recording killed with SIGKILL loses at most the last second.
    void killLosesAtMostOneSecond() {
        QTemporaryDir dir;
        test::ChildProcess driver;
        // The recording runs in a process of its own, as SIGKILL would otherwise end the test too.
        // It gets the folder as its argument and prints the path of the pack file as its first
        // line.
        driver.start(QStringLiteral(BMS_RECORD_DRIVER), {dir.path()});
        QVERIFY(driver.waitForStarted());
        QVERIFY(driver.waitForReadyRead(10000));
        const QString pack = QString::fromLocal8Bit(driver.readLine()).trimmed();
        // While it runs, the file never stands still for more than a second.
        QElapsedTimer clock;
        clock.start();
        qint64 size = QFileInfo(pack).size();
        qint64 grewAt = 0;
        qint64 longestStill = 0;
        // Looks at the size every 20 ms for three seconds and keeps the longest gap between two
        // changes, which is exact only to about one such step.
        while (clock.elapsed() < 3000) {
            QTest::qWait(20);
            const qint64 now = QFileInfo(pack).size();
            if (now != size) {
                longestStill = std::max(longestStill, clock.elapsed() - grewAt);
                grewAt = clock.elapsed();
                size = now;
            }
        }
        // The gap still open when the loop ends counts too; without this a file that stopped
        // growing for good would pass.
        longestStill = std::max(longestStill, clock.elapsed() - grewAt);
        // Taken before the kill, on the same system clock the driver's rows are compared with. A
        // row written just before the signal lands can make the loss slightly negative, which
        // passes.
        const QDateTime killedAt = QDateTime::currentDateTime();
        // SIGKILL cannot be caught, so the driver has no chance to flush: only what it had already
        // handed to the system is in the files.
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

        QFile f(pack);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith('\n')); // no row cut in half
        const QList<QByteArray> l = lines(pack);
        // Also asks for more than a hundred rows, so that a driver that barely recorded cannot
        // pass with one recent row.
        QVERIFY(l.size() > 1 + 100);
        const QDateTime last = QDateTime::fromString(fields(l.last()).value(0), Qt::ISODateWithMs);
        QVERIFY(last.isValid());
        const qint64 lostMs = last.msecsTo(killedAt);
        qInfo("last row %lld ms before the kill, %lld rows, file still for %lld ms at most", lostMs,
              qint64(l.size() - 2), longestStill);
        QVERIFY2(longestStill <= 1000, qPrintable(QString::number(longestStill)));
        QVERIFY2(lostMs <= 1000, qPrintable(QString::number(lostMs)));
        // The cells come every 10 ms and are kept once a second.
        QVERIFY(lines(pack.chopped(8) + "cells.csv").size() > 1 + 4);
    }
};

// Runs the slots under a QCoreApplication: timers and signals work, and no display is needed. The
// .moc include below is there because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
