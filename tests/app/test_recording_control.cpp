// Recording from the main window: the tools-menu action, the status-bar
// indicator, the folder asked for once and kept, and a failure told.
#include "app/recording.h"
#include "support/harness.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using test::Harness;

namespace {

// Builds one received frame with fixed leading fields: the arguments 09A10005, 8102191E and
// 14407B73 give "T,05F5E100,7,09A10005,8102191E,14407B73," and a line feed.
QByteArray line(const QByteArray &id, const QByteArray &d1, const QByteArray &d2) {
    return "T,05F5E100,7," + id + "," + d1 + "," + d2 + ",\n";
}

// A file that cannot be opened reads as empty, which then fails the checks on its content.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the questions and answers each with the folder given.
struct Picker {
    // An empty answer stands for a cancelled question. The answer is read when the question comes,
    // so a test may change it between two starts without setting the picker again.
    QString answer;
    QStringList proposed;
    // The function returned holds a pointer to this Picker, which must therefore stay in place as
    // long as the window may ask.
    std::function<QString(const QString &)> fn() {
        return [this](const QString &p) {
            proposed << p;
            return answer;
        };
    }
};

// Looked up by object name in the window at each call, so no pointer is kept between the steps of
// a test.
QAction *action(Harness &h) {
    return ui::child<QAction>(h.window.get(), QStringLiteral("recordAction"));
}
QLabel *indicator(Harness &h) {
    return h.get<QLabel>(QStringLiteral("recordIndicator"));
}

} // namespace

class TestRecordingControl : public QObject {
    Q_OBJECT
private slots:
    // The action sits in the tools menu; both captions switch with the language.
    void captions_data() {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("actionText");
        QTest::addColumn<QString>("indicatorText");
        QTest::newRow("Chinese") << true << QStringLiteral("记录数据") << QStringLiteral("● 记录中");
        QTest::newRow("English") << false << QStringLiteral("Record data") << QStringLiteral("● Recording");
    }
    void captions() {
        QFETCH(bool, chinese);
        QFETCH(QString, actionText);
        QFETCH(QString, indicatorText);
        Harness h;
        // Switch away first, so that the row is written, not left from the start.
        h.get<QRadioButton>(chinese ? QStringLiteral("英文单选框") : QStringLiteral("简体中文单选框"))
            ->click();
        // This second click selects the language under test, and the captions must follow without
        // a restart.
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        QVERIFY(h.get<QMenu>(QStringLiteral("toolsMenu"))->actions().contains(action(h)));
        QVERIFY(action(h)->isCheckable());
        QCOMPARE(action(h)->text(), actionText);
        QCOMPARE(indicator(h)->text(), indicatorText);
    }

    // The first start asks for the folder (the data folder proposed) and
    // keeps it: later starts, of this window and of the next, ask no more.
    void folderAskedOnceAndKept() {
        Harness h;
        QTemporaryDir target;
        Picker picker{target.path(), {}};
        h.window->recording().setFolderPicker(picker.fn());
        // The question is whether the label would show if its window did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!indicator(h)->isVisibleTo(h.window.get()));

        action(h)->trigger();
        // The comparison covers the whole list, so it checks both the proposed folder and that
        // there was exactly one question. It comes right after the trigger: the question is asked
        // within that call.
        QCOMPARE(picker.proposed, QStringList{app::defaultRecordingFolder()});
        QVERIFY(action(h)->isChecked());
        QVERIFY(indicator(h)->isVisibleTo(h.window.get()));
        h.startSerial();
        h.serial->inject(line("09A10005", "8102191E", "14407B73"));
        // The same action stops a running recording, and its tick and the indicator have to follow
        // at once.
        action(h)->trigger();
        QVERIFY(!action(h)->isChecked());
        QVERIFY(!indicator(h)->isVisibleTo(h.window.get()));
        const QString pack = h.window->recording().recorder().packPath();
        QCOMPARE(QFileInfo(pack).absolutePath(), QDir(target.path()).absolutePath());
        // The file is counted directly after the stop without any waiting, so the stop itself has
        // to leave it complete.
        QCOMPARE(readAll(pack).count('\n'), 3);

        // One more start and stop. The number of questions stays at one because the folder is
        // known by now.
        action(h)->trigger();
        action(h)->trigger();
        QCOMPARE(picker.proposed.size(), 1);
        // Four files are expected for the two recordings together; a second start that wrote over
        // files of the first would leave fewer.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 4);

        const app::RecordingSettings kept = app::parseRecordingSettings(h.readFile("bms_recording.txt"));
        QCOMPARE(kept.folder, target.path());
        // A second window over the same data folder stands for the next start of the program. It
        // gets fake transports of its own, so it shares none with the first window.
        app::Options o;
        o.dataDir = h.dir.path();
        o.keyDir = h.dir.filePath(QStringLiteral("key"));
        auto *serial = new test::FakeSerial;
        auto *tcp = new test::FakeTcp;
        o.transports = {serial, tcp};
        app::MainWindow next(o);
        // The window needs the transports when it is built, yet can become their parent only
        // afterwards. As its children they are deleted after the window's own members are gone.
        serial->setParent(&next);
        tcp->setParent(&next);
        QCOMPARE(next.recording().settings(), kept);
    }

    // Cancelling the question starts nothing.
    void cancelledFolder() {
        Harness h;
        // The empty string is what the picker returns for a cancelled question.
        Picker picker{QString(), {}};
        h.window->recording().setFolderPicker(picker.fn());
        action(h)->trigger();
        QCOMPARE(picker.proposed.size(), 1);
        QVERIFY(!action(h)->isChecked());
        QVERIFY(!h.window->recording().recorder().recording());
        // No folder may be kept either, or the next start would no longer ask.
        QVERIFY(h.readFile("bms_recording.txt").isEmpty());
    }

    // A failure unticks the action, hides the indicator and says why in the
    // language of the moment.
    void failureTold_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("Chinese") << true;
        QTest::newRow("English") << false;
    }
    void failureTold() {
        QFETCH(bool, chinese);
        Harness h;
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        QTemporaryDir target;
        // The folder does not exist yet inside the new temporary one, so the start has to make it.
        const QString folder = target.filePath(QStringLiteral("gone"));
        h.window->recording().setFolderPicker([folder](const QString &) { return folder; });
        QSignalSpy failed(&h.window->recording().recorder(), &session::Recorder::failed);
        action(h)->trigger();
        QVERIFY(action(h)->isChecked());
        // Takes the folder away under a running recording. The failure is not expected at once but
        // from a later flush, hence the wait of up to five flush periods below.
        QVERIFY(QDir(folder).removeRecursively());
        // Set up before the wait, because the message box opens from the event loop that the wait
        // runs.
        test::MessageBoxCatcher box;
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5 * session::Recorder::kFlushMs);
        QTRY_VERIFY(!box.text.isEmpty());
        // The first argument of the first signal carries the reason in both languages, and the box
        // must show exactly the one selected.
        const auto f = failed[0][0].value<session::RecorderFailure>();
        QCOMPARE(box.text, chinese ? f.chinese : f.english);
        QVERIFY(!action(h)->isChecked());
        QVERIFY(!indicator(h)->isVisibleTo(h.window.get()));
    }

    // A folder that cannot be made is told and asked for again, proposed
    // itself; the next answer is kept instead.
    void unusableFolderAskedAgain() {
        Harness h;
        QTemporaryDir target;
        QFile file(target.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A path below a plain file cannot be made into a folder, not even by root, so the failure
        // does not depend on permissions.
        const QString bad = target.filePath(QStringLiteral("file/recordings"));
        Picker picker{bad, {}};
        h.window->recording().setFolderPicker(picker.fn());
        {
            test::MessageBoxCatcher box;
            action(h)->trigger();
            QTRY_VERIFY(!box.text.isEmpty());
        }
        QVERIFY(!action(h)->isChecked());
        // The picker reads its answer at the next question, so this alone changes the reply.
        picker.answer = target.path();
        action(h)->trigger();
        // The refused folder was not kept as a setting, or there would be no second question; it
        // is only remembered as the next proposal.
        QCOMPARE(picker.proposed, (QStringList{app::defaultRecordingFolder(), bad}));
        QVERIFY(h.window->recording().recorder().recording());
        QCOMPARE(app::parseRecordingSettings(h.readFile("bms_recording.txt")).folder, target.path());
    }

    // The settings file: what is written reads back; stray lines are ignored.
    void settingsFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("bom");
        QTest::newRow("written form")
            << QByteArray("folder=/data/rec\nbyteOrderMark=1\n") << "/data/rec" << true;
        // The carriage return must not become part of the folder's name, and the two keys may come
        // in either order.
        QTest::newRow("CR LF, order swapped")
            << QByteArray("byteOrderMark=0\r\nfolder=/data/记录\r\n") << "/data/记录" << false;
        // The line without an equals sign and the one with an empty key are skipped, "yes" does
        // not count as 1, and the split is at the first equals sign: "folder=a=b" gives "a=b".
        QTest::newRow("stray lines") << QByteArray("junk\nbyteOrderMark=yes\n=x\nfolder=a=b\n") << "a=b"
                                     << false;
        QTest::newRow("empty") << QByteArray() << "" << false;
    }
    void settingsFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, folder);
        QFETCH(bool, bom);
        const app::RecordingSettings s = app::parseRecordingSettings(bytes);
        QCOMPARE(s.folder, folder);
        QCOMPARE(s.byteOrderMark, bom);
        // Writing the parsed result and reading it again must change nothing, including for the
        // rows whose input was irregular.
        QCOMPARE(app::parseRecordingSettings(app::formatRecordingSettings(s)), s);
    }

    // The byte-order mark of the settings reaches the files.
    void byteOrderMarkSetting() {
        Harness h;
        QTemporaryDir target;
        // The harness has already built its window by now, so a second window over the same data
        // folder is the one that starts with this file.
        h.writeFile(QStringLiteral("bms_recording.txt"),
                    app::formatRecordingSettings({.folder = target.path(), .byteOrderMark = true}));
        app::Options o;
        o.dataDir = h.dir.path();
        o.keyDir = h.dir.filePath(QStringLiteral("key"));
        auto *serial = new test::FakeSerial;
        auto *tcp = new test::FakeTcp;
        o.transports = {serial, tcp};
        app::MainWindow w(o);
        serial->setParent(&w);
        tcp->setParent(&w);
        bool asked = false;
        // A question here would be answered as cancelled; the flag shows that the stored folder
        // made it unnecessary.
        w.recording().setFolderPicker([&asked](const QString &) {
            asked = true;
            return QString();
        });
        ui::child<QAction>(&w, QStringLiteral("recordAction"))->trigger();
        QVERIFY(!asked);
        QVERIFY(w.recording().recorder().recording());
        // Stopped before reading, so that the file is complete.
        w.recording().recorder().stop();
        // The three bytes are the byte-order mark in UTF-8. The last escape ends at "#" because
        // that is no hexadecimal digit, so the literal needs no split.
        QVERIFY(readAll(w.recording().recorder().packPath()).startsWith("\xEF\xBB\xBF# bms-tool"));
    }
};

// The tests build real widgets, so they need a full application object.
QTEST_MAIN(TestRecordingControl)
#include "test_recording_control.moc"
