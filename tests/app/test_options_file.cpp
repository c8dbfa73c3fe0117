/*
 * Writes option files by hand or through OptionsFile, then compares what a fresh object reads with
 * the bytes on disk. Each test works on a path in its own temporary folder, so no state passes
 * from one to the next. The common thread is that setValue() changes the value held in memory even
 * when it returns false, while a file that is refused, too new or about to grow too long keeps its
 * content. Saving is therefore judged by the return value, the error texts and a second
 * OptionsFile on the same path.
 */
#include "app/options_file.h"
#include "app/settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using app::OptionsFile;

namespace {

// A file that cannot be opened reads as no bytes, which fails the comparisons in the tests.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check in here ends this helper alone: the failure is recorded, but the calling test
// carries on with its next line.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestOptionsFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("0x1A");
        // Holds real line ends beside the typed characters backslash, n and \x41. The typed ones
        // must come back as typed and not be decoded as escapes.
        QTest::newRow("line ends and backslash") << QStringLiteral("a\r\nb\\n\\x41\n");
        // The spaces at both ends must survive, and text that looks like the header or a second
        // key must stay part of the value.
        QTest::newRow("equals, hash, spaces") << QStringLiteral(" =# bms-options 2= ");
        QTest::newRow("chinese") << QStringLiteral("电压 过高");
        // The length 5 is given because of the zero byte in the middle; without it the text would
        // end there and lose the z.
        QTest::newRow("control bytes") << QString::fromUtf8(QByteArray("\x01\x7f\t\0z", 5));
    }
    void roundTrip() {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = app::optionsPath(dir.path());
        {
            // The block ends this object before the file is opened again, so the second one can
            // know just what reached the disk.
            OptionsFile f(path);
            QCOMPARE(f.value("monitor.filter", QStringLiteral("none")), QStringLiteral("none"));
            QVERIFY2(f.setValue("monitor.filter", value), qPrintable(f.error()));
            QVERIFY(f.setValue("monitor.timestamps", QStringLiteral("1")));
            QCOMPARE(f.value("monitor.filter"), value);
        }
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("# bms-options 1\n"));
        // The three are the header, the filter and the timestamps.
        QCOMPARE(bytes.count('\n'), 3); // a value never breaks a line
        OptionsFile again(path);
        // In the row with the empty value this tells a stored empty text from a missing key, which
        // would give "none".
        QCOMPARE(again.value("monitor.filter", QStringLiteral("none")), value);
        QCOMPARE(again.value("monitor.timestamps"), QStringLiteral("1"));
        QVERIFY(again.error().isEmpty());
    }

    // What another build wrote survives this one's rewrite, in its place.
    void unknownLinesKept() {
        QTemporaryDir dir;
        const QString path = app::optionsPath(dir.path());
        writeAll(
            path,
            "# bms-options 1\nlink.auto_reconnect=1\nnot a key line\nmonitor.filter=old\nz.later=\\x41\n");
        OptionsFile f(path);
        QVERIFY(f.setValue("monitor.filter", QStringLiteral("new")));
        QVERIFY(f.setValue("monitor.timestamps", QStringLiteral("0")));
        // The changed key keeps its place, the new one goes to the end, and z.later stays in its
        // escaped spelling though reading it gives "A".
        QCOMPARE(readAll(path), QByteArray("# bms-options 1\nlink.auto_reconnect=1\nnot a key line\n"
                                           "monitor.filter=new\nz.later=\\x41\nmonitor.timestamps=0\n"));
        QCOMPARE(OptionsFile(path).value("z.later"), QStringLiteral("A"));
    }

    void newerVersionReadNotWritten() {
        QTemporaryDir dir;
        const QString path = app::optionsPath(dir.path());
        const QByteArray newer = "# bms-options 2\nmonitor.filter=kept\nfuture.thing=1\n";
        writeAll(path, newer);
        OptionsFile f(path);
        // A higher version in the header blocks writing but not reading: keys that are known still
        // give their values.
        QCOMPARE(f.value("monitor.filter"), QStringLiteral("kept"));
        QVERIFY(!f.writable());
        QVERIFY(!f.setValue("monitor.filter", QStringLiteral("changed")));
        QCOMPARE(f.value("monitor.filter"), QStringLiteral("changed")); // for this run
        QVERIFY(!f.error().isEmpty());
        QVERIFY(!f.errorChinese().isEmpty());
        QCOMPARE(readAll(path), newer);
    }

    void refusedLoadsAsDefaults_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << QStringLiteral("directory");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("too long") << QStringLiteral("long");
        QTest::newRow("not this form") << QStringLiteral("foreign");
        QTest::newRow("version zero") << QStringLiteral("zero");
    }
    void refusedLoadsAsDefaults() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = app::optionsPath(dir.path());
        if (kind == u"directory") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bms_options.txt")));
        } else if (kind == u"fifo") {
            // Opening a pipe for reading normally waits until somebody writes to it, so a loader
            // that simply opened the path would hang in this row.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"long") {
            // 2 << 20 makes the value 2,097,152 bytes long, on one line after a valid header, so
            // length is the one thing wrong with the file.
            writeAll(path, "# bms-options 1\nmonitor.filter=x" + QByteArray(2 << 20, 'x') + "\n");
        } else if (kind == u"foreign") {
            // The key line is well formed but there is no header above it, so its value must not
            // be taken.
            writeAll(path, "monitor.filter=x\n");
        } else {
            writeAll(path, "# bms-options 0\nmonitor.filter=x\n");
        }
        const QFileInfo before(path);
        OptionsFile f(path);
        QCOMPARE(f.value("monitor.filter", QStringLiteral("default")), QStringLiteral("default"));
        QVERIFY(!f.error().isEmpty());
        QVERIFY(!f.setValue("monitor.filter", QStringLiteral("y")));
        const QFileInfo after(path);
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.size(), before.size());
        // A rewrite could keep the length, so the bytes are compared as well.
        if (kind == u"foreign")
            QCOMPARE(readAll(path), QByteArray("monitor.filter=x\n"));
    }

    // A save that would take the file past the size limit is refused with a
    // message: the file stays as it was and loads on the next start.
    void saveNeverPassesTheSizeLimit_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a new key past the limit") << QByteArray("monitor.timestamps") << "1" << false;
        // The value alone is as long as the limit, so with its key and the header it has to go
        // past it.
        QTest::newRow("a longer value past the limit")
            << QByteArray("monitor.filter") << QString(app::kMaxDataFileBytes, u'x') << false;
        QTest::newRow("a shorter value") << QByteArray("monitor.filter") << "short" << true;
    }
    void saveNeverPassesTheSizeLimit() {
        QFETCH(QByteArray, key);
        QFETCH(QString, value);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = app::optionsPath(dir.path());
        const QByteArray head = "# bms-options 1\nmonitor.filter=";
        // The head is 31 bytes and the line end 1, so the file is 9 bytes short of the limit. It
        // still loads, but the line "monitor.timestamps=1" with its line end needs 21 bytes and no
        // longer fits.
        const QByteArray before = head + QByteArray(app::kMaxDataFileBytes - head.size() - 10, 'x') + "\n";
        writeAll(path, before);
        OptionsFile f(path);
        QVERIFY(f.error().isEmpty());
        // Kept for the last check: after a refused save the next start must give this earlier
        // value, which is empty for a key the file does not have.
        const QString old = f.value(key.toStdString());
        QCOMPARE(f.setValue(key.toStdString(), value), saved);
        QCOMPARE(f.value(key.toStdString()), value); // for this run either way
        // The message has to state the limit in figures when the save is refused, and must not
        // mention it when the save works.
        QCOMPARE(f.error().contains(QString::number(app::kMaxDataFileBytes)), !saved);
        QCOMPARE(f.errorChinese().contains(QString::number(app::kMaxDataFileBytes)), !saved);
        if (!saved)
            QCOMPARE(readAll(path), before);
        OptionsFile again(path);
        QVERIFY2(again.error().isEmpty(), qPrintable(again.error()));
        QCOMPARE(again.value(key.toStdString()), saved ? value : old);
    }

    void saveFailureIsTold() {
        QTemporaryDir dir;
        // The folder "missing" is not created, so there is no place to write the file.
        const QString path = dir.filePath(QStringLiteral("missing/bms_options.txt"));
        OptionsFile f(path);
        QVERIFY(!f.setValue("monitor.timestamps", QStringLiteral("1")));
        QVERIFY(f.error().contains(QStringLiteral("could not be saved")));
        QCOMPARE(f.value("monitor.timestamps"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestOptionsFile)
#include "test_options_file.moc"
