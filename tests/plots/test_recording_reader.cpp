// Reading recordings back for the plot window: what the recorder writes now
// (format 2) opens by its pack file and by its description alike; format 1,
// a description of a newer format and the per-cell files are told apart.
#include "core/running_info_decode.h"
#include "plots/recording_reader.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using plots::ReadError;
using plots::Series;

namespace {

using namespace std::chrono_literals;

// Closes the file when it goes out of scope, so the bytes are on disk before a caller reads them
// back. The checks return from this helper alone: after a failure the calling test is marked
// failed but runs on.
void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Values are kept as float.
std::vector<float> values(const plots::History &h, Series s) {
    // Narrowing back to float lets a test compare with literals such as 3.3f exactly; as a double
    // the same value would not equal 3.3.
    std::vector<float> out;
    for (std::size_t k = 0; k < h.size(s); ++k)
        out.push_back(float(h.value(s, k)));
    return out;
}
// Milliseconds since the epoch, so two points one second apart differ by 1000. A double holds such
// numbers exactly, which allows the plain comparison of vectors.
std::vector<double> times(const plots::History &h, Series s) {
    std::vector<double> out;
    for (std::size_t k = 0; k < h.size(s); ++k)
        out.push_back(h.time(s, k));
    return out;
}

} // namespace

// Each test puts files into a temporary directory, hands one path to readRecording with an empty
// History and judges both the ReadResult (error, rows, skipped) and the points that arrived. The
// first test lets the real recorder produce the files, so reader and recorder are held to the same
// format; the second writes its bytes by hand to reach cases that recorder output does not cover.
class TestRecordingReader : public QObject {
    Q_OBJECT
private slots:
    // Three sets recorded a second apart read back as three points of each
    // value, the same through the pack file and through the description.
    void recorderOutputReadsBack_data() {
        QTest::addColumn<bool>("bom");
        QTest::addColumn<bool>("byDescription");
        QTest::newRow("pack file") << false << false;
        QTest::newRow("pack file with a byte-order mark") << true << false;
        QTest::newRow("description") << false << true;
    }
    void recorderOutputReadsBack() {
        QFETCH(bool, bom);
        QFETCH(bool, byDescription);
        QTemporaryDir dir;
        // Both clocks are locals that the telemetry reads through references, so they are declared
        // before it and outlive it.
        std::chrono::steady_clock::time_point steady{10s};
        QDateTime wall(QDate(2026, 12, 21), QTime(9, 0, 0), QTimeZone(3600));
        session::Telemetry telemetry;
        telemetry.setClocks([&steady] { return steady; }, [&wall] { return wall; });
        session::Recorder recorder(telemetry);
        recorder.setBmcNumber(QStringLiteral("100000000"));
        recorder.setByteOrderMark(bom);
        QVERIFY(recorder.start(dir.path()));
        for (int i = 0; i < 3; ++i) {
            // The clocks move together and before anything is published. The first set therefore
            // carries 09:00:01, not the 09:00:00 the wall clock was set to.
            steady += 1s;
            wall = wall.addSecs(1);
            telemetry.publishPack(core::decodePack("41200000", "43C80000"));
            telemetry.publishStateOfCharge(core::decodeStateOfCharge("81F40CE4", "0CE01405"));
            telemetry.publishAlarms(core::decodeAlarms("8102191E", "14407B73"));
        }
        // The recording is ended before reading; the recorder still knows its paths afterwards.
        recorder.stop();

        plots::History h;
        // The description leads the reader to the pack file, so either path has to fill the
        // history with the same points.
        const plots::ReadResult r =
            plots::readRecording(byDescription ? recorder.descriptionPath() : recorder.packPath(), h);
        QCOMPARE(int(r.error), int(ReadError::None));
        QCOMPARE(r.rows, 3);
        QCOMPARE(r.skipped, 0);
        QCOMPARE(values(h, Series::PackVoltage), (std::vector<float>{400.0f, 400.0f, 400.0f}));
        QCOMPARE(values(h, Series::HighestCell), (std::vector<float>{3.3f, 3.3f, 3.3f}));
        // One second after the wall clock's start, because the loop advances it before the first
        // set. The later sets follow at 1000 and 2000 ms.
        const double first =
            double(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 1), QTimeZone(3600)).toMSecsSinceEpoch());
        QCOMPARE(times(h, Series::PackVoltage), (std::vector<double>{first, first + 1000, first + 2000}));
    }

    // What is not a pack recording of a known format is refused with its reason.
    void refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("rows");
        const QByteArray pack = "time (ISO 8601 local),seconds since start (s),BMC number,pack voltage (V)\n"
                                "2026-12-21T09:00:01.250+01:00,1.250,019,396.5\n";
        // The version goes in as a bare JSON number and the pack name as it is given, so a row can
        // name a file outside the description's folder.
        const auto description = [](int version, const char *packName) {
            return "{\"format\":\"bms-tool recording\",\"version\":" + QByteArray::number(version) +
                   ",\"files\":{\"pack\":\"" + packName + "\"}}";
        };
        QTest::newRow("format 2 pack") << "bms-pack.csv" << pack << int(ReadError::None) << 1;
        // The same header and row as format 2 behind one extra line starting with #, which must
        // not be counted as a row or taken for the header.
        QTest::newRow("format 1 pack")
            << "bms-pack.csv"
            << "# bms-tool recording format 1\n" + pack << int(ReadError::None) << 1;
        QTest::newRow("description of format 2")
            << "bms-recording.json" << description(2, "bms-pack.csv") << int(ReadError::None) << 1;
        // A readable pack file lies beside this description too, so 0 rows shows that the version
        // alone stopped the reading.
        QTest::newRow("description of a newer format")
            << "bms-recording.json" << description(3, "bms-pack.csv") << int(ReadError::NewerFormat) << 0;
        // The file it names does exist and could be read, as refused() writes it. The error thus
        // comes from the place it points to, not from a missing file.
        QTest::newRow("description naming a file elsewhere")
            << "bms-recording.json" << description(2, "../elsewhere.csv") << int(ReadError::CannotOpen) << 0;
        QTest::newRow("another program's JSON")
            << "bms-recording.json" << QByteArray(R"({"format":"other","version":2})")
            << int(ReadError::NotARecording) << 0;
        QTest::newRow("cells of format 2")
            << "bms-cells.csv"
            << QByteArray("time (ISO 8601 local),seconds since start (s),BIC,cell,voltage (V),balancing\n"
                          "2026-12-21T09:00:01.250+01:00,1.250,1,1,3.300,OFF\n")
            << int(ReadError::CellRows) << 0;
        QTest::newRow("cells of format 1")
            << "bms-cells.csv"
            << QByteArray("# bms-tool recording format 1\ntime (ISO 8601 local),seconds since start (s),"
                          "BIC,cell,voltage (V),balancing,sensor,temperature (°C)\n"
                          "2026-12-21T09:00:01.250+01:00,1.250,1,1,3.300,OFF,,\n")
            << int(ReadError::CellRows) << 0;
    }
    void refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QFETCH(int, rows);
        QTemporaryDir top;
        // A folder inside the temporary one, so that "../elsewhere.csv" still lands in a directory
        // that is removed after the test.
        QVERIFY(QDir(top.path()).mkdir(QStringLiteral("rec")));
        const QDir dir(top.filePath(QStringLiteral("rec")));
        write(dir.filePath(name), bytes);
        if (name.endsWith(u".json")) {
            // The pack file beside it, and another one a folder up.
            const QByteArray pack = "time,pack voltage (V)\n2026-12-21T09:00:01.250+01:00,396.5\n";
            // One data row, which is the single row expected when a description of format 2 is
            // followed to its pack file.
            write(dir.filePath(QStringLiteral("bms-pack.csv")), pack);
            write(top.filePath(QStringLiteral("elsewhere.csv")), pack);
        }
        plots::History h;
        const plots::ReadResult r = plots::readRecording(dir.filePath(name), h);
        QCOMPARE(int(r.error), error);
        QCOMPARE(r.rows, rows);
        // Each refusal needs a text, and the flag has to choose between two different ones.
        // Success is exempt from both checks.
        QVERIFY(!plots::readErrorText(r.error, false).isEmpty() || error == int(ReadError::None));
        QVERIFY(plots::readErrorText(r.error, true) != plots::readErrorText(r.error, false) ||
                error == int(ReadError::None));
    }
};

// Nothing here opens a window, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestRecordingReader)
#include "test_recording_reader.moc"
