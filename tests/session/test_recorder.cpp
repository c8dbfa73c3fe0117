// Recording without widgets: the rows of both files, the names, the failures
// and what survives a kill.
#include "core/running_info_decode.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Telemetry on clocks the test moves.
struct Fixture {
    // The clock lambdas capture this and read steady and wall on each call, so a test may also
    // assign those fields directly. The fixture must stay where it was built: a copy or move would
    // leave the lambdas pointing at the old object.
    Fixture() {
        telemetry.setClocks([this] { return steady; }, [this] { return wall; });
        // The comma forces quoting of the number column, so each pack row of this fixture carries
        // "1,5" in quotes.
        recorder.setBmcNumber(QStringLiteral("1,5"));
    }
    // Moves both clocks by the same amount, keeping the time column and the elapsed seconds in
    // step. times() sets them apart on purpose.
    void advance(std::chrono::milliseconds d) {
        steady += d;
        wall = wall.addMSecs(d.count());
    }
    // One poll's worth of replies. The alarms must come last, because they complete the pack row
    // with whatever values arrived before them. The words are IEEE 754 floats where the row shows
    // decimals: 41200000 is 10.0 and 43C80000 is 400.0, which gives the 4000 in the power column.
    void publishSet() {
        telemetry.publishChargeAbility(core::decodeAbility("42C80000", "43C80000"));
        telemetry.publishDischargeAbility(core::decodeAbility("C2C80000", "43C80000"));
        telemetry.publishPack(core::decodePack("41200000", "43C80000"));
        telemetry.publishStateOfCharge(core::decodeStateOfCharge("81F40CE4", "0CE01405"));
        telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73", false));
    }

    // Starts away from zero, so a recorder that wrote the raw reading would show 42.250 where
    // 0.250 is expected.
    std::chrono::steady_clock::time_point steady{42s};
    // The start time decides the file names (bms-20260304-050607), and its 89 ms show up in the
    // row times: 250 ms later a row reads 07.339.
    QDateTime wall{QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc()};
    session::Telemetry telemetry;
    // Declared after telemetry, which it is built on, so it is also destroyed before it.
    session::Recorder recorder{telemetry};
    QTemporaryDir dir;
};

// Lines without their newline. A file that ends in a newline gives one empty item after the split,
// which is dropped; a last line cut short is kept and counted. An unopenable file and an empty one
// both give an empty list, so callers check the size or use value().
QList<QByteArray> lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = f.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Fields of a CSV line, quotes undone.
QStringList fields(const QByteArray &line) {
    QStringList out;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and the extra step of
            // i skips its twin. A single quote ends the quoted part, after which commas separate
            // again.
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
    // No comma follows the last field, so it is added here even when empty: 7,"1,5", gives the
    // three fields 7, 1,5 and an empty one. That is what makes the field counts of row and header
    // comparable.
    out << field;
    return out;
}

// Files of this process cannot grow past bytes while it lives (writes fail
// as on a full disk).
struct FileSizeLimit {
    explicit FileSizeLimit(qint64 bytes) {
        // Must precede the new limit: by default SIGXFSZ ends the process, while with the signal
        // ignored the write just returns an error. The signal stays ignored after the limit is
        // lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit l = old;
        // Only the soft limit is lowered, since an unprivileged process could not raise a lowered
        // hard limit again in the destructor. The value is a ceiling on a file's size, not an
        // allowance for new bytes, so callers add the current size. It holds for the whole
        // process, and thus for both recording files.
        l.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    rlimit old{};
};

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Apart from the kill test, which watches a separate process, each test
// builds its own Fixture, so clocks, files and recorder state never carry over between rows.
class TestRecorder : public QObject {
    Q_OBJECT
private slots:
    // The first lines of both files: the format line, a header with units,
    // a byte-order mark only when asked for.
    void headers_data() {
        QTest::addColumn<bool>("bom");
        QTest::newRow("plain UTF-8") << false;
        QTest::newRow("with a byte-order mark") << true;
    }
    void headers() {
        QFETCH(bool, bom);
        Fixture f;
        f.recorder.setByteOrderMark(bom);
        QVERIFY(f.recorder.start(f.dir.path()));
        // Nothing was published, so the two lines counted below are written by start and stop
        // alone. The paths stay readable after the stop.
        f.recorder.stop();
        for (const QString &path : {f.recorder.packPath(), f.recorder.cellsPath()}) {
            QList<QByteArray> l = lines(path);
            QCOMPARE(l.size(), 2);
            // Compared with the flag rather than just verified, so a mark that appears unasked
            // fails too. The three bytes are then cut off to let one comparison of the format line
            // serve both cases.
            QCOMPARE(l[0].startsWith("\xEF\xBB\xBF"), bom);
            if (bom)
                l[0].remove(0, 3);
            QCOMPARE(l[0], QByteArray("# bms-tool recording format 1"));
            QVERIFY(l[1].startsWith("time (ISO 8601 local),seconds since start (s),"));
        }
        QVERIFY(lines(f.recorder.packPath())[1].contains(",pack voltage (V),current (A),power (W),SOC (%),"));
        QVERIFY(lines(f.recorder.cellsPath())[1].endsWith(
            ",BIC,cell,voltage (V),balancing,sensor,temperature (°C)"));
    }

    // A pack row: the values as the labels write them, in one unit per
    // column, texts with a separator quoted; values not yet seen are empty.
    void packRow_data() {
        QTest::addColumn<bool>("fullSet");
        QTest::addColumn<QString>("row");
        // Published words can be followed into the columns: 0CE4 is 3300 mV, shown as 3.300, and
        // 0CE0 becomes 3.296; the alarm bytes 19, 1E and 14 become 25, 30 and 20. The charge
        // limits 100 A and 400 V give 40000.
        QTest::newRow("a full set with locations")
            << true
            << "2026-03-04T05:06:07.339+00:00,0.250,\"1,5\",400.0,10.000,4000,50.0,3.300,\"BIC-3,Cell-5\",3."
               "296,"
               "\"BIC-1,Cell-2\",20,5,100.000,400.0,40000,-100.000,400.0,-40000,25,30,20,18.0,ON,129,2";
        // Columns of replies not yet seen stay empty but keep their commas, so later columns do
        // not shift.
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
            // The locations have to arrive before the set, as the row is written when its alarms
            // come in. Of the four names only the first two, those of the cells, appear in a pack
            // row.
            f.telemetry.publishRecord("09A10043",
                                      {"BIC-3,Cell-5", "BIC-1,Cell-2", "BIC-2,Sensor-1", "BIC-4,Sensor-8"});
            f.publishSet();
        } else {
            f.telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73", false));
        }
        f.recorder.stop();
        const QList<QByteArray> l = lines(f.recorder.packPath());
        QCOMPARE(l.size(), 3);
        QCOMPARE(QString::fromUtf8(l[2]), row);
        // Counted with the quotes undone, so the commas inside "1,5" and the locations do not add
        // columns.
        QCOMPARE(fields(l[2]).size(), fields(l[1]).size());
        QCOMPARE(f.recorder.packRows(), 1);
    }

    // Only 09A10005 completes a row; the other replies only update it.
    void oneRowPerSet() {
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        for (int i = 0; i < 3; ++i)
            f.publishSet();
        // A pack reply after the last alarms must not start a fourth row.
        f.telemetry.publishPack(core::decodePack("41200000", "43C80000"));
        // The recording is still running, so rows must be pushed out before the file is read.
        f.recorder.flush();
        QCOMPARE(lines(f.recorder.packPath()).size(), 2 + 3);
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
        // The offset is given in seconds: 19800 is five and a half hours. 1005 ms must come out as
        // 1.005, keeping the zeros.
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
        f.steady += std::chrono::milliseconds(afterMs);
        // Replaces the wall clock without regard to the elapsed time. In the west row it even
        // falls before the start, yet the seconds column must still read 3600.000.
        f.wall = wall;
        f.telemetry.publishAlarms(core::decodeAlarms("00000000", "00000000", false));
        f.recorder.stop();
        QVERIFY(QString::fromUtf8(lines(f.recorder.packPath()).value(2)).startsWith(time + ","));
    }

    // Cells and sensors not fitted or masked are left out; each row has the
    // header's number of fields.
    void cellRows() {
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        f.advance(1500ms);
        // 10 cells, 6 sensors, cells 1 and 3 balancing; cell 3 masked, then sensor 2.
        f.telemetry.publishCellFrame("09A11107", "0A060005", "19008004");
        // This second header frame adds the sensor mask to the cell mask of the first. The ids end
        // in 07, which is the BIC number 7 in the expected rows.
        f.telemetry.publishCellFrame("09A11107", "0A060005", "19000002");
        // Each voltage frame carries four cells: 0CE4 to 0CE7 are 3.300 to 3.303 V for cells 1 to
        // 4. The masked cell 3 would have been 3.302, so that value is missing below.
        f.telemetry.publishCellFrame("09A11207", "0CE40CE5", "0CE60CE7");
        // Starts at cell 9; the frame for cells 5 to 8 is not among those sent, so they get no
        // row. With 10 cells fitted, 0CEA and 0CEB for cells 11 and 12 are dropped.
        f.telemetry.publishCellFrame("09A11407", "0CE80CE9", "0CEA0CEB");
        f.telemetry.publishCellFrame("09A11507", "0CEC0CED", "0CEE0CEF");
        // Temperatures sit in the high byte of each half word: 19 is 25 °C for sensor 1, and 1A
        // belongs to the masked sensor 2. The next frame ends with sensors 7 and 8, beyond the 6
        // fitted.
        f.telemetry.publishCellFrame("09A11607", "19001A00", "1B001C00");
        f.telemetry.publishCellFrame("09A11707", "1D001E00", "1F002000");
        f.recorder.stop();
        QList<QByteArray> l = lines(f.recorder.cellsPath());
        const QByteArray header = l.value(1);
        l = l.mid(2);
        const QByteArray t = "2026-03-04T05:06:08.589+00:00,1.500,7,";
        const QList<QByteArray> expected = {
            t + "1,3.300,ON,,",   t + "2,3.301,OFF,,", t + "4,3.303,OFF,,", t + "9,3.304,OFF,,",
            t + "10,3.305,OFF,,", t + ",,,1,25",       t + ",,,3,27",       t + ",,,4,28",
            t + ",,,5,29",        t + ",,,6,30",
        };
        QCOMPARE(l, expected);
        // Cell rows and sensor rows share one counter, here five of each.
        QCOMPARE(f.recorder.cellRows(), expected.size());
        for (const QByteArray &row : l)
            QCOMPARE(fields(row).size(), fields(header).size());
    }

    // A name already taken gets the next suffix; nothing there is touched.
    void namesNeverOverwrite_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("base");
        const QString b = QStringLiteral("bms-20260304-050607");
        QTest::newRow("free") << QStringList{} << b;
        QTest::newRow("pack taken") << QStringList{b + "-pack.csv"} << b + "-2";
        QTest::newRow("cells taken") << QStringList{b + "-cells.csv"} << b + "-2";
        // Each name has only one file of its pair taken, and not the same one. A suffix counts as
        // free only if both of its files are.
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
        QVERIFY(f.recorder.packPath() != dir.filePath(base + "-pack.csv"));
    }

    // A failure stops the recording with a reason in both languages.
    void failures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("wasRunning");
        // /dev/full can be opened but refuses each write for lack of space, so this start gets
        // past creating the file and fails on the first lines.
        QTest::newRow("disk full at the start")
            << "full" << int(session::RecorderFailure::Reason::WriteFailed) << false;
        QTest::newRow("folder is a file")
            << "file" << int(session::RecorderFailure::Reason::CannotCreate) << false;
        QTest::newRow("folder removed while recording")
            << "removed" << int(session::RecorderFailure::Reason::FileGone) << true;
    }
    void failures() {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(bool, wasRunning);
        Fixture f;
        QSignalSpy failed(&f.recorder, &session::Recorder::failed);
        QSignalSpy stopped(&f.recorder, &session::Recorder::stopped);
        // Does not exist yet: one case puts a plain file there, and the other relies on start()
        // creating the folder.
        const QString folder = f.dir.filePath(QStringLiteral("recordings"));
        bool ok = false;
        if (how == u"full") {
            ok = f.recorder.startFiles(QStringLiteral("/dev/full"),
                                       f.dir.filePath(QStringLiteral("cells.csv")));
        } else if (how == u"file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            ok = f.recorder.start(folder);
        } else {
            QVERIFY(f.recorder.start(folder));
            f.publishSet();
            // On a Unix system the open files outlive their names and writes to them still
            // succeed, so no write error reveals the loss. The recorder has to notice the missing
            // file, hence the wait of several flush intervals below.
            QVERIFY(QDir(folder).removeRecursively());
            f.publishSet();
            QTRY_VERIFY_WITH_TIMEOUT(!f.recorder.recording(), 5 * session::Recorder::kFlushMs);
            ok = true;
        }
        QCOMPARE(ok, wasRunning);
        QVERIFY(!f.recorder.recording());
        // One report for the pair of files, not one for each.
        QCOMPARE(failed.size(), 1);
        const auto failure = failed[0][0].value<session::RecorderFailure>();
        QCOMPARE(int(failure.reason), reason);
        // Both say which file or folder.
        QVERIFY(!failure.path.isEmpty());
        QVERIFY(failure.english.contains(failure.path));
        QVERIFY(failure.chinese.contains(failure.path));
        QVERIFY(failure.english != failure.chinese);
        // A start that fails emits only failed; stopped follows only a recording that had been
        // running.
        QCOMPARE(stopped.size(), wasRunning ? 1 : 0);
        // Nothing more is written once stopped.
        f.publishSet();
        QCOMPARE(failed.size(), 1);
    }

    // A disk that fills part-way (a file size limit here) stops the
    // recording and keeps every row written until then.
    void diskFullKeepsRows() {
        Fixture f;
        QVERIFY(f.recorder.start(f.dir.path()));
        for (int i = 0; i < 3; ++i)
            f.publishSet();
        f.recorder.flush();
        const QList<QByteArray> before = lines(f.recorder.packPath());
        QCOMPARE(before.size(), 2 + 3);
        QSignalSpy failed(&f.recorder, &session::Recorder::failed);
        {
            // Leaves room for 100 bytes, while the timestamps of ten rows alone take 290, so the
            // limit is surely met.
            FileSizeLimit limit(QFileInfo(f.recorder.packPath()).size() + 100);
            for (int i = 0; i < 10; ++i)
                f.publishSet();
            // Must happen while the limit still stands, or buffered rows could reach the disk
            // after it is lifted.
            f.recorder.flush();
        }
        QVERIFY(!f.recorder.recording());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(int(failed[0][0].value<session::RecorderFailure>().reason),
                 int(session::RecorderFailure::Reason::WriteFailed));
        // Only the earlier lines are compared, as part of a later row may have fitted under the
        // limit.
        QCOMPARE(lines(f.recorder.packPath()).mid(0, before.size()), before);
    }

    // A recording killed with SIGKILL loses at most the last second.
    void killLosesAtMostOneSecond() {
        QTemporaryDir dir;
        QProcess driver;
        driver.start(QStringLiteral(BMS_RECORD_DRIVER), {dir.path()});
        QVERIFY(driver.waitForStarted());
        QVERIFY(driver.waitForReadyRead(10000));
        // The driver prints the path of its pack file as its first line, once there is a file to
        // watch.
        const QString pack = QString::fromLocal8Bit(driver.readLine()).trimmed();
        // While it runs, the file never stands still for more than a second.
        QElapsedTimer clock;
        clock.start();
        qint64 size = QFileInfo(pack).size();
        qint64 grewAt = 0;
        qint64 longestStill = 0;
        while (clock.elapsed() < 3000) {
            QTest::qWait(20);
            const qint64 now = QFileInfo(pack).size();
            if (now != size) {
                // A quiet stretch is measured when growth ends it. Sampling every 20 ms makes the
                // result that coarse.
                longestStill = std::max(longestStill, clock.elapsed() - grewAt);
                grewAt = clock.elapsed();
                size = now;
            }
        }
        // The stretch still open when the loop ends counts too; without this a file that never
        // grew would pass with zero.
        longestStill = std::max(longestStill, clock.elapsed() - grewAt);
        // Taken before the kill, so a row written in between only makes the loss smaller or
        // negative.
        const QDateTime killedAt = QDateTime::currentDateTime();
        driver.kill();
        QVERIFY(driver.waitForFinished());
        // Qt reports a process ended by a signal as CrashExit. A driver that had finished by
        // itself, with its files closed properly, would prove nothing and fails here.
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

        QFile f(pack);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith('\n')); // no row cut in half
        const QList<QByteArray> l = lines(pack);
        QVERIFY(l.size() > 2 + 100);
        // The parsed time keeps its UTC offset, so the difference to the local time of the kill is
        // right in any zone.
        const QDateTime last = QDateTime::fromString(fields(l.last()).value(0), Qt::ISODateWithMs);
        QVERIFY(last.isValid());
        const qint64 lostMs = last.msecsTo(killedAt);
        qInfo("last row %lld ms before the kill, %lld rows, file still for %lld ms at most", lostMs,
              qint64(l.size() - 2), longestStill);
        QVERIFY2(longestStill <= 1000, qPrintable(QString::number(longestStill)));
        QVERIFY2(lostMs <= 1000, qPrintable(QString::number(lostMs)));
        // Cutting the 8 characters of pack.csv leaves the shared base name with its hyphen.
        QVERIFY(lines(pack.chopped(8) + "cells.csv").size() > 2 + 100);
    }
};

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
