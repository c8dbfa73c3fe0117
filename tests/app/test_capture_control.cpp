// Saving and continuous capture from the main window: one path for the menu
// and the monitor's button, masked password words, and a failing file.
#include "core/capture_codec.h"
#include "support/harness.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

using test::Harness;

namespace {

// An unopened file leaves header empty and allParsed true, so allParsed alone proves nothing. The
// tests that rely on it check header as well.
struct Parsed {
    std::optional<core::CaptureHeader> header;
    std::vector<core::CaptureRecord> records;
    bool allParsed = true;
};

// Splits the file at '\n', gives the first line to the header parser and the others to the record
// parser. A file "H\nR1\nR2\n" splits into four pieces; the empty one after the last '\n' is
// dropped, leaving a header and two records.
Parsed parseFile(const QString &path) {
    Parsed p;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return p;
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            p.header = core::parseCaptureHeader(lines[0].toStdString());
            continue;
        }
        // A line that does not parse is left out and reading goes on. From there records[i] is no
        // longer line i + 1, which is why callers check allParsed before they compare by index.
        if (auto r = core::parseCaptureRecord(lines[i].toStdString()))
            p.records.push_back(*r);
        else
            p.allParsed = false;
    }
    return p;
}

// A short live session over TCP: a request out, a reply and a line in.
void runSession(Harness &h) {
    h.startTcp(1);
    h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
    // Two lines arrive in one chunk, so the session has to split them itself. With the request
    // sent above they make up the three entries that saveWritesTheRing asks for at the least.
    h.tcp->inject("T,05F5E100,7,09A10001,00000001,00000002,\r\nT,05F5E100,1,\r\n");
}

} // namespace

// Each test builds its own Harness, so no capture, language or chosen file carries over from one
// test to the next.
class TestCaptureControl : public QObject {
    Q_OBJECT
private slots:
    // The file holds exactly what the ring holds, whichever control asked.
    void saveWritesTheRing_data() {
        QTest::addColumn<bool>("fromMonitor");
        QTest::newRow("tools menu") << false;
        QTest::newRow("monitor button") << true;
    }
    void saveWritesTheRing() {
        QFETCH(bool, fromMonitor);
        Harness h;
        const QString path = h.dir.filePath(QStringLiteral("saved.txt"));
        int asked = 0;
        // The chooser replaces the file dialog. It hands out the path for a plain save only: a
        // control that asked for a continuous capture would get an empty name, and the header
        // check below would fail.
        h.window->capture().setFileChooser([&](QWidget *, bool continuous) {
            ++asked;
            return continuous ? QString() : path;
        });
        runSession(h);
        if (fromMonitor) {
            h.click(QStringLiteral("Debug按钮"));
            h.click(QStringLiteral("saveCaptureButton"));
        } else {
            h.get<QAction>(QStringLiteral("saveCaptureAction"))->trigger();
        }
        // One question per save: neither control may ask twice, or save without asking.
        QCOMPARE(asked, 1);
        const Parsed p = parseFile(path);
        QVERIFY(p.header);
        QVERIFY(p.allParsed);
        QCOMPARE(p.header->transport, std::string("tcp"));
        QCOMPARE(p.header->bmc, h.link().settings().bmcNumber.toStdString());
        // This is a reference to the live ring and not a snapshot. The test does not wait between
        // the save and the comparison, as a line arriving in between would make the sizes differ.
        const session::Capture &ring = h.window->capture().capture();
        // The sizes must agree before the loop, since it indexes both sides with the ring's count.
        // QCOMPARE leaves the test when they do not.
        QCOMPARE(p.records.size(), ring.size());
        QVERIFY(ring.size() >= 3);
        for (std::size_t i = 0; i < ring.size(); ++i) {
            QCOMPARE(p.records[i].bytes, std::string(ring.at(i).bytes));
            QCOMPARE(p.records[i].direction, ring.at(i).direction);
        }
        const auto has = [&](core::CaptureDirection d, const std::string &bytes) {
            return std::any_of(p.records.begin(), p.records.end(), [&](const core::CaptureRecord &r) {
                return r.direction == d && r.bytes == bytes;
            });
        };
        // A received line is recorded up to its '\r'; the '\n' that ended it is not part of the
        // entry. The sent request further down keeps both characters.
        QVERIFY(has(core::CaptureDirection::Received, "T,05F5E100,7,09A10001,00000001,00000002,\r"));
        QVERIFY(has(core::CaptureDirection::Received, "T,05F5E100,1,\r"));
        // The request is recognised by its identifier and its line end, so the rest of its text is
        // left open here.
        QVERIFY(std::any_of(p.records.begin(), p.records.end(), [](const core::CaptureRecord &r) {
            return r.direction == core::CaptureDirection::Sent &&
                   r.bytes.find("09A00100") != std::string::npos && r.bytes.ends_with("\r\n");
        }));
    }

    void passwordWordsMaskedInTheCapture() {
        Harness h;
        const QString path = h.dir.filePath(QStringLiteral("saved.txt"));
        h.window->capture().setFileChooser([&](QWidget *, bool) { return path; });
        // "abc" is sent as the length 03 and the bytes 61 62 63; the eight bytes after them are
        // filled with 30, the character '0'.
        h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("abc"));
        h.startTcp(0);
        h.tcp->inject("T,05F5E100,B,\r\n");
        // The device must still get the real words. Masking applies to what the capture records,
        // not to what is sent.
        QCOMPARE(h.tcp->take(), QByteArray("T,05F5E100,SC,03616263,30303030,30303030,\r\n"));
        h.get<QAction>(QStringLiteral("saveCaptureAction"))->trigger();
        // Read as raw text and not through parseFile, so the search for the password word covers
        // the whole file. Line ends stand in it as written-out escapes, hence the doubled
        // backslashes below.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("T,05F5E100,SC,********,********,********,\\r\\n"));
        QVERIFY(!text.contains("03616263"));
    }

    // An empty name from the chooser means cancelled: save() returns false. A name that cannot be
    // opened also returns false, but has to be reported in a box that names the file.
    void cancelledOrFailedSave() {
        Harness h;
        h.window->capture().setFileChooser([](QWidget *, bool) { return QString(); });
        QVERIFY(!h.window->capture().save());
        // The folder "missing" is not there, so opening the file fails, and the save must not
        // leave a file behind.
        const QString bad = h.dir.filePath(QStringLiteral("missing/saved.txt"));
        h.window->capture().setFileChooser([&](QWidget *, bool) { return bad; });
        // Has to exist before the save, because the text of the box is read from it afterwards.
        test::MessageBoxCatcher box;
        QVERIFY(!h.window->capture().save());
        QVERIFY(box.text.contains(QStringLiteral("missing/saved.txt")));
        QVERIFY(!QFile::exists(bad));
    }

    // Checked while the file is written; every line reaches it within a
    // second; unchecking stops it.
    void captureToFile() {
        Harness h;
        const QString path = h.dir.filePath(QStringLiteral("live.txt"));
        // Captured by reference, so one chooser serves both steps: it is empty for the cancelled
        // try and holds the path for the next.
        QString chosen;
        h.window->capture().setFileChooser(
            [&](QWidget *, bool continuous) { return continuous ? chosen : QString(); });
        auto *action = h.get<QAction>(QStringLiteral("captureToFileAction"));
        action->trigger(); // cancelled
        // Triggering a checkable action flips its mark at once, so a cancelled choice has to take
        // the mark off again.
        QVERIFY(!action->isChecked());
        chosen = path;
        action->trigger();
        QVERIFY(action->isChecked());
        runSession(h);
        // Counted before the wait, as a lower bound that later traffic cannot move.
        const std::size_t lines = h.window->capture().capture().size();
        // The poll goes on sending meanwhile: the file may hold more.
        QTRY_VERIFY_WITH_TIMEOUT(parseFile(path).records.size() >= lines, 1000);
        const Parsed p = parseFile(path);
        QVERIFY(p.header);
        QVERIFY(p.allParsed);
        // File record i can be held against ring entry i because the capture was switched on
        // before the session began.
        const session::Capture &ring = h.window->capture().capture();
        for (std::size_t i = 0; i < lines; ++i)
            QCOMPARE(p.records[i].bytes, std::string(ring.at(i).bytes));
        action->trigger();
        QVERIFY(!action->isChecked());
        // Counted after the capture is stopped, so whatever is written out while stopping is
        // already included.
        const std::size_t written = parseFile(path).records.size();
        h.tcp->inject("T,05F5E100,1,\r\n");
        // Two flush intervals: a flush timer still running would have fired by then and added the
        // injected line.
        QTest::qWait(session::Capture::kFlushMs * 2);
        QCOMPARE(parseFile(path).records.size(), written);
    }

    void writeErrorStopsCaptureToFile_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }
    void writeErrorStopsCaptureToFile() {
        QFETCH(bool, chinese);
        // On Linux this device opens for writing, but writes to it fail as on a full disk. That
        // gives a capture that starts normally and fails later.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        Harness h;
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        h.click(QStringLiteral("Debug按钮"));
        h.window->capture().setFileChooser([](QWidget *, bool) { return QStringLiteral("/dev/full"); });
        auto *action = h.get<QAction>(QStringLiteral("captureToFileAction"));
        action->trigger();
        // Opening succeeded, so the action is checked at this point; the error can come only with
        // the first data written.
        QVERIFY(action->isChecked());
        runSession(h);
        QTRY_VERIFY_WITH_TIMEOUT(!action->isChecked(), 1000);
        const QString said = h.get<QStatusBar>(QStringLiteral("mainStatusBar"))->currentMessage();
        QVERIFY(said.contains(QStringLiteral("/dev/full")));
        QVERIFY(said.contains(chinese ? QStringLiteral("连续捕获已停止")
                                      : QStringLiteral("continuous capture stopped")));
        const QStringList pane = test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
        QVERIFY(pane.last().contains(QStringLiteral("/dev/full")));
        // The mark on the action and the state of the capture must agree: after the error the file
        // is no longer being written.
        QVERIFY(!h.window->capture().capture().writingFile());
    }

    // Both languages are chosen in turn on one window, so the captions have to change on actions
    // that already exist.
    void menuCaptionsFollowTheLanguage() {
        Harness h;
        auto *save = h.get<QAction>(QStringLiteral("saveCaptureAction"));
        auto *toFile = h.get<QAction>(QStringLiteral("captureToFileAction"));
        QVERIFY(toFile->isCheckable());
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(save->text(), QStringLiteral("Save capture..."));
        QCOMPARE(toFile->text(), QStringLiteral("Capture to file..."));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(save->text(), QStringLiteral("保存通信捕获..."));
        QCOMPARE(toFile->text(), QStringLiteral("连续捕获到文件..."));
    }
};

QTEST_MAIN(TestCaptureControl)
#include "test_capture_control.moc"
