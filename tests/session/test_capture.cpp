// The capture ring without widgets: its bound, what survives a save, and the
// continuous file.
#include "core/capture_codec.h"
#include "session/capture.h"
#include "session/capture_file.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>

using core::CaptureDirection;
using session::Capture;

namespace {

// Resident memory of this process in KiB.
long residentKiB() {
    // The file is read word by word: the number follows its "VmRSS:" label, and the kernel gives
    // it in KiB, so no conversion is needed.
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    // Without a /proc file system the stream never opens and each reading is -1. The differences
    // taken by the ring test are then 0, and its memory checks hold without measuring anything.
    return -1;
}

// A protocol-like line of `length` bytes holding its sequence number.
std::string numbered(std::size_t n, std::size_t length) {
    std::string line = "T," + std::to_string(n) + ",";
    line.resize(std::max(length, line.size()), 'A');
    return line;
}

std::size_t sequenceOf(std::string_view line) {
    // Undoes numbered(): in "T,12,AAA" the search from index 2 finds the comma at 4, so 4 - 2 = 2
    // characters are taken, "12". The padding is never parsed.
    return std::stoul(std::string(line.substr(2, line.find(',', 2) - 2)));
}

QList<QByteArray> fileLines(const QString &path) {
    QFile f(path);
    // A file that cannot be opened counts as having no lines, so a caller can poll until the lines
    // appear.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    // Text that ends in a newline splits into one empty piece too many. Dropping it makes the size
    // the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
private slots:
    // What the ring costs: next to nothing before a line comes, and when full
    // of the tool's usual lines its arena and index, no more. First of all:
    // memory freed by a ring before stays with the process.
    void ringCostsLittle() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's shadow memory says nothing about the ring");
#endif
        const long before = residentKiB();
        Capture c;
        const long idle = residentKiB();
        for (std::size_t n = 0; n < 2 * Capture::kMaxLines + Capture::kArenaBytes / 60; ++n)
            c.add(CaptureDirection::Received, numbered(n, 40 + n % 21), qint64(n));
        const long full = residentKiB();
        qInfo("the ring: %ld KiB idle, %ld KiB full of %zu lines", idle - before, full - before, c.size());
        QCOMPARE(c.size(), Capture::kMaxLines);
        QVERIFY2(idle - before < 1024, "an empty ring is resident");
        const long bound = long((Capture::kArenaBytes + Capture::kMaxLines * 16) / 1024);
        QVERIFY2(full - before < bound + 1024, "a full ring takes more than its arena and index");
    }

    // A million lines: the newest are kept in order, up to the line count or
    // the byte arena, whichever binds, and memory does not grow with them.
    void ringHoldsItsBound_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("protocol lines: the count binds") << 40;
        QTest::newRow("long lines: the bytes bind") << 400;
        QTest::newRow("uneven lines") << -1;
    }
    void ringHoldsItsBound() {
        QFETCH(int, length);
        const long before = residentKiB();
        Capture c;
        constexpr std::size_t total = 1'000'000;
        const auto lengthOf = [length](std::size_t n) {
            return length >= 0 ? std::size_t(length) : std::size_t(n * 7919 % 600);
        };
        long settled = 0;
        for (std::size_t n = 0; n < total; ++n) {
            const std::string line = numbered(n, lengthOf(n));
            c.add(n % 2 ? CaptureDirection::Sent : CaptureDirection::Received, line, qint64(n));
            if (n == total / 2)
                settled = residentKiB();
        }
        const long end = residentKiB();
        QVERIFY(c.size() <= Capture::kMaxLines);
        QVERIFY(c.byteCount() <= Capture::kArenaBytes);
        if (length == 40)
            QCOMPARE(c.size(), Capture::kMaxLines);
        else
            QVERIFY2(c.byteCount() + c.size() > Capture::kArenaBytes - 2 * 700, "the arena is nearly full");
        // Full: as many lines as the longest of them fit in the arena, at least.
        const std::size_t longest = length >= 0 ? std::size_t(length) : 599;
        QVERIFY(c.size() >= std::min(Capture::kMaxLines, Capture::kArenaBytes / (longest + 1)));
        for (std::size_t i = 0; i < c.size(); ++i) {
            const session::CaptureLine l = c.at(i);
            const std::size_t n = total - c.size() + i;
            QCOMPARE(sequenceOf(l.bytes), n);
            QCOMPARE(l.bytes.size(), numbered(n, lengthOf(n)).size());
            QCOMPARE(l.msecsSinceEpoch, qint64(n));
            QCOMPARE(l.direction, n % 2 ? CaptureDirection::Sent : CaptureDirection::Received);
        }
        qInfo("resident memory: %ld KiB before, %ld KiB after %zu lines, %ld KiB after %zu", before, settled,
              total / 2, end, total);
        // The arena and the index are all the ring ever takes, however many
        // lines went through it (the slack is the allocator's and the test's).
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's quarantine holds every freed line for a while:
        // resident memory says nothing about the ring there.
        return;
#endif
        const long ceiling = long((Capture::kArenaBytes + Capture::kMaxLines * 24) / 1024) + 8 * 1024;
        QVERIFY2(end - before < ceiling, "memory grew past the ring's bound");
        // Once the arena went round, more lines take no more memory.
        if (length != 40)
            QVERIFY2(end - settled < 4 * 1024, "memory grew after the arena was full");
    }

    void everyByteSurvivesSaveAndLoad() {
        QTemporaryDir dir;
        Capture c;
        c.setTransport("tcp");
        c.setBmcNumber(QStringLiteral("100000000"));
        std::string all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        // Besides plain protocol text these are the awkward records: every byte value in a row, an
        // empty record, line ends inside a record, and text that already looks like an escape and
        // must come back as those same characters.
        std::vector<std::pair<CaptureDirection, std::string>> lines{
            {CaptureDirection::Received, all},
            {CaptureDirection::Sent, all + all},
            {CaptureDirection::Received, ""},
            {CaptureDirection::Sent, "T,05F5E100,2,1,\r\n"},
            {CaptureDirection::Received, "\\x41\\\\ \r\n\n\r"},
        };
        // Each byte value also stands alone, so it is tried without neighbours that might change
        // how it is written.
        for (int b = 0; b < 256; ++b)
            lines.push_back({CaptureDirection::Received, std::string(1, static_cast<char>(b))});
        qint64 ms = 1'766'400'000'123;
        // The step of 1001 ms changes both the seconds and the milliseconds from line to line, so
        // a time cut to whole seconds would not match. The first line is stamped 1001 ms after the
        // start value.
        for (const auto &[d, bytes] : lines)
            c.add(d, bytes, ms += 1001);

        const QString path = dir.filePath(QStringLiteral("c.txt"));
        QVERIFY(c.save(path));
        const QList<QByteArray> text = fileLines(path);
        // One text line for each record plus the header. A newline written raw from a record would
        // split it and raise this count.
        QCOMPARE(text.size(), qsizetype(lines.size() + 1));
        const auto header = core::parseCaptureHeader(text[0].toStdString());
        QVERIFY(header);
        QCOMPARE(header->version, core::kCaptureFormatVersion);
        QCOMPARE(header->transport, std::string("tcp"));
        QCOMPARE(header->bmc, std::string("100000000"));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto r = core::parseCaptureRecord(text[qsizetype(i) + 1].toStdString());
            QVERIFY2(r, text[qsizetype(i) + 1].constData());
            QCOMPARE(r->direction, lines[i].first);
            QCOMPARE(r->bytes, lines[i].second);
            QCOMPARE(
                QDateTime::fromString(QString::fromStdString(r->time), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                c.at(i).msecsSinceEpoch);
        }
    }

    // A record is judged by its bytes, not by how they were written: what the
    // reader takes, the writer writes back so that it reads again, and what
    // the writer writes the reader takes.
    void readerAndWriterAgreeOnTheLongestRecord_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("escaped"); // in the file; else the control bytes stand there raw
        QTest::addColumn<bool>("sound");
        const qsizetype most = qsizetype(core::kMaxCaptureRecordBytes);
        QByteArray control = QByteArray(15992 - 204, 'A');
        for (int i = 0; i < 204; ++i)
            control.insert(i * 70, '\x01');
        QTest::newRow("many raw control bytes") << control << false << false;
        QTest::newRow("longest, every byte escaped") << QByteArray(most, '\x01') << true << true;
        QTest::newRow("longest, raw control bytes") << QByteArray(most, '\x01') << false << true;
        QTest::newRow("one byte more, escaped") << QByteArray(most + 1, '\x01') << true << false;
        QTest::newRow("one byte more, plain") << QByteArray(most + 1, 'A') << false << false;
    }
    void readerAndWriterAgreeOnTheLongestRecord() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, escaped);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# bms-capture 1 tool=t transport=tcp bmc=1\n2026-01-01T00:00:00.000Z < ");
            f.write(escaped ? QByteArray::fromStdString(core::escapeCaptureBytes(bytes.toStdString()))
                            : bytes);
            f.write("\n2026-01-01T00:00:01.000Z < T,1,\n");
        }
        comm::CaptureReader r;
        QVERIFY(r.open(path));
        const auto first = r.next();
        QVERIFY(first);
        QCOMPARE(first->bytes == bytes.toStdString(), sound);
        QCOMPARE(r.damagedCount(), qint64{sound ? 0 : 1});
        if (!sound)
            QCOMPARE(r.damage()[0].line, qint64{2});

        // Whatever the ring is given, its save reads back whole.
        Capture c;
        c.add(CaptureDirection::Received, bytes.toStdString(), 0);
        const QString saved = dir.filePath(QStringLiteral("saved.txt"));
        QVERIFY(c.save(saved));
        comm::CaptureReader back;
        QVERIFY(back.open(saved));
        const auto again = back.next();
        QVERIFY(again);
        QCOMPARE(back.damagedCount(), qint64{0});
        QCOMPARE(QByteArray::fromStdString(again->bytes),
                 bytes.left(qsizetype(core::kMaxCaptureRecordBytes)));
    }

    void saveFailureLeavesNoFile() {
        QTemporaryDir dir;
        Capture c;
        c.add(CaptureDirection::Received, "T,1,");
        QString chinese, english;
        // The folder "missing" is never created, so the save has nowhere to put its file.
        const QString path = dir.filePath(QStringLiteral("missing/c.txt"));
        QVERIFY(!c.save(path, &chinese, &english));
        QVERIFY(english.contains(path));
        QVERIFY(!chinese.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // The file holds the header and every line from the start on, within a
    // second and without a stop.
    void continuousFileIsFlushed() {
        QTemporaryDir dir;
        Capture c;
        c.add(CaptureDirection::Received, "before the start");
        const QString path = dir.filePath(QStringLiteral("live.txt"));
        QVERIFY(c.startFile(path));
        c.add(CaptureDirection::Sent, "T,05F5E100,3,\r\n", 1000);
        // The length is explicit because the text holds a NUL, at which the string would otherwise
        // end. Six bytes take in the literal's closing NUL as well.
        c.add(CaptureDirection::Received, std::string("T,\0\xff,", 6), 2000);
        // Three lines are the header and the two added since the start; the line added before it
        // is in the ring only. The file is read again on each try while the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 3, 1000);
        const QList<QByteArray> text = fileLines(path);
        QVERIFY(core::parseCaptureHeader(text[0].toStdString()));
        QCOMPARE(core::parseCaptureRecord(text[1].toStdString())->bytes, std::string("T,05F5E100,3,\r\n"));
        QCOMPARE(core::parseCaptureRecord(text[2].toStdString())->bytes, std::string("T,\0\xff,", 6));
        c.stopFile();
        c.add(CaptureDirection::Received, "after the stop");
        QCOMPARE(fileLines(path).size(), 3);
    }

    void writeErrorStopsContinuousFile() {
        // On Linux /dev/full opens normally but refuses every write as if the disk were full. The
        // start therefore succeeds and the error comes only when lines are written.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        Capture c;
        QSignalSpy failed(&c, &Capture::fileFailed);
        QVERIFY(c.startFile(QStringLiteral("/dev/full")));
        c.add(CaptureDirection::Received, "T,1,");
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 1000);
        QVERIFY(!c.writingFile());
        QVERIFY(failed[0][0].toString().contains(QStringLiteral("/dev/full")));
        QVERIFY(failed[0][1].toString().contains(QStringLiteral("continuous capture stopped")));
        c.add(CaptureDirection::Received, "T,2,"); // nothing more is tried
        QCOMPARE(failed.size(), 1);
        // The ring does not depend on the file: both lines are kept although neither could be
        // written.
        QCOMPARE(c.size(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
