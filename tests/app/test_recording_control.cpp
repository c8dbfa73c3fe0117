// Recording from the main window: the tools-menu action, the status-bar
// indicator, the folder asked for once and kept (its file never replaced when
// it is not one to replace), the link's BMC number and the extreme-cell
// locations in the rows, and a failure told.
#include "app/recording.h"
#include "support/harness.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using test::Harness;

namespace {

QByteArray line(const QByteArray &id, const QByteArray &d1, const QByteArray &d2,
                const QByteArray &bmc = "05F5E100") {
    return "T," + bmc + ",7," + id + "," + d1 + "," + d2 + ",\n";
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

// A second window on a harness's data folder, as the next start of the tool.
struct NextStart {
    explicit NextStart(const QString &dataDir) {
        app::Options o;
        o.dataDir = dataDir;
        o.keyDir = QDir(dataDir).filePath(QStringLiteral("key"));
        auto *serial = new test::FakeSerial;
        auto *tcp = new test::FakeTcp;
        o.transports = {serial, tcp};
        window = std::make_unique<app::MainWindow>(o);
        serial->setParent(window.get());
        tcp->setParent(window.get());
    }
    std::unique_ptr<app::MainWindow> window;
};

QStringList fields(const QByteArray &row) {
    QStringList out;
    QString field;
    bool quoted = false;
    for (const QChar c : QString::fromUtf8(row)) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted) {
            out << field;
            field.clear();
        } else
            field += c;
    }
    out << field;
    return out;
}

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
    // The proposed folder lies in a data home of the test's own.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        QVERIFY(app::defaultRecordingFolder().startsWith(m_home.path()));
    }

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
        QVERIFY(!indicator(h)->isVisibleTo(h.window.get()));

        action(h)->trigger();
        QCOMPARE(picker.proposed, QStringList{app::defaultRecordingFolder()});
        QVERIFY(action(h)->isChecked());
        QVERIFY(indicator(h)->isVisibleTo(h.window.get()));
        h.startSerial();
        h.serial->inject(line("09A10005", "8102191E", "14407B73"));
        action(h)->trigger();
        QVERIFY(!action(h)->isChecked());
        QVERIFY(!indicator(h)->isVisibleTo(h.window.get()));
        const QString pack = h.window->recording().recorder().packPath();
        QCOMPARE(QFileInfo(pack).absolutePath(), QDir(target.path()).absolutePath());
        QCOMPARE(readAll(pack).count('\n'), 2);

        action(h)->trigger();
        action(h)->trigger();
        QCOMPARE(picker.proposed.size(), 1);
        QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 2 * 4);

        const app::RecordingSettings kept = app::parseRecordingSettings(h.readFile("bms_recording.txt"));
        QCOMPARE(kept.folder, target.path());
        app::Options o;
        o.dataDir = h.dir.path();
        o.keyDir = h.dir.filePath(QStringLiteral("key"));
        auto *serial = new test::FakeSerial;
        auto *tcp = new test::FakeTcp;
        o.transports = {serial, tcp};
        app::MainWindow next(o);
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
        w.recording().setFolderPicker([&asked](const QString &) {
            asked = true;
            return QString();
        });
        ui::child<QAction>(&w, QStringLiteral("recordAction"))->trigger();
        QVERIFY(!asked);
        QVERIFY(w.recording().recorder().recording());
        w.recording().recorder().stop();
        QVERIFY(
            readAll(w.recording().recorder().packPath()).startsWith("\xEF\xBB\xBFtime (ISO 8601 local),"));
    }

    // The folder proposed the first time exists while the dialog is open (a
    // dialog cannot choose a missing one); only an answer of that folder
    // keeps it, with the folders made above it.
    void proposedFolderMadeForTheDialog_data() {
        QTest::addColumn<QString>("answer"); // "proposed", "other" or "" (cancelled)
        QTest::newRow("accepted") << QStringLiteral("proposed");
        QTest::newRow("another one chosen") << QStringLiteral("other");
        QTest::newRow("cancelled") << QString();
    }
    void proposedFolderMadeForTheDialog() {
        QFETCH(QString, answer);
        const QString proposed = app::defaultRecordingFolder();
        // The tests before left nothing behind either.
        QVERIFY(QDir(m_home.path()).isEmpty());
        Harness h;
        QTemporaryDir other;
        bool existed = false;
        h.window->recording().setFolderPicker([&](const QString &p) {
            existed = QFileInfo(p).isDir();
            return answer == u"proposed" ? p : answer == u"other" ? other.path() : QString();
        });
        action(h)->trigger();
        QVERIFY(existed);
        QCOMPARE(QFileInfo(proposed).isDir(), answer == u"proposed");
        QCOMPARE(h.window->recording().recorder().recording(), !answer.isEmpty());
        if (!answer.isEmpty())
            QCOMPARE(QFileInfo(h.window->recording().recorder().packPath()).absolutePath(),
                     QFileInfo(answer == u"proposed" ? proposed : other.path()).absoluteFilePath());
        h.window->recording().recorder().stop();
        // Nothing made is left above it either.
        QVERIFY(QDir(proposed).removeRecursively());
        QCOMPARE(QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
                 answer != u"proposed");
        for (const QString &e : QDir(m_home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(m_home.filePath(e)).removeRecursively();
    }

    // The BMC number of the rows and of the description is the link's: the
    // one of the settings loaded after the recording was built (its replies
    // change nothing the link would announce), then another that answers.
    void rowsCarryTheLinksBmcNumber() {
        Harness h(QByteArray(",,,100000007,0,0,0,0,"));
        QTemporaryDir target;
        h.window->recording().setFolderPicker([&target](const QString &) { return target.path(); });
        h.startSerial();
        action(h)->trigger();
        session::Recorder &recorder = h.window->recording().recorder();
        QVERIFY(recorder.recording());
        h.serial->inject(line("09A10005", "8102191E", "14407B73", "05F5E107"));
        h.serial->inject(line("09A10005", "8102191E", "14407B73", "05F5E108"));
        recorder.stop();
        const QList<QByteArray> rows = readAll(recorder.packPath()).trimmed().split('\n');
        QCOMPARE(rows.size(), 1 + 2);
        const qsizetype at = fields(rows[0]).indexOf(QStringLiteral("BMC number"));
        QVERIFY(at >= 0);
        QCOMPARE(fields(rows[1]).value(at), QStringLiteral("100000007"));
        QCOMPARE(fields(rows[2]).value(at), QStringLiteral("100000008"));
        QCOMPARE(session::parseRecordingDescription(readAll(recorder.descriptionPath()))->bmcNumber,
                 QStringLiteral("100000007"));
    }

    // While the link runs, a pack row asks for the extreme-positions record
    // (at most once a second), whose locations the next rows carry.
    void locationsReadWhileRecording() {
        Harness h;
        QTemporaryDir target;
        h.window->recording().setFolderPicker([&target](const QString &) { return target.path(); });
        h.startSerial();
        action(h)->trigger();
        h.serial->take();
        h.serial->inject(line("09A10005", "8102191E", "14407B73"));
        h.serial->inject(line("09A10005", "8102191E", "14407B73"));
        QCOMPARE(h.serial->take().count(",09A00042,FFFFFFFF,FFFFFFFF,"), 1);
        h.serial->inject(line("09A10043", "03050108", "02010708"));
        h.serial->inject(line("09A10005", "8102191E", "14407B73"));
        session::Recorder &recorder = h.window->recording().recorder();
        recorder.stop();
        const QList<QByteArray> rows = readAll(recorder.packPath()).trimmed().split('\n');
        QCOMPARE(rows.size(), 1 + 3);
        const QStringList header = fields(rows[0]);
        for (const char *column : {"highest cell location", "lowest cell location"}) {
            const qsizetype at = header.indexOf(QLatin1String(column));
            QVERIFY(at >= 0);
            QVERIFY(fields(rows[1]).value(at).isEmpty());
            QVERIFY2(!fields(rows[3]).value(at).isEmpty(), column);
        }
    }

    // A BMC that never answers the extreme-positions record: one note, not one
    // a second, then an ask every back-off period only, the locations left
    // empty; its first answer brings back the ask with each second's row.
    void unansweredPositionsNotedOnce() {
        Harness h;
        QTemporaryDir target;
        h.window->recording().setFolderPicker([&target](const QString &) { return target.path(); });
        QDateTime wall(QDate(2026, 12, 21), QTime(9, 0));
        std::chrono::steady_clock::time_point steady{};
        h.link().setClock([&wall] { return wall; });
        h.window->telemetry().setClocks([&steady] { return steady; }, [&wall] { return wall; });
        h.startSerial();
        // Only the rows injected here ask anything.
        h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        action(h)->trigger();
        session::Recorder &recorder = h.window->recording().recorder();
        QVERIFY(recorder.recording());
        QSignalSpy notes(&h.link(), &comm::Link::noReply);
        auto noted = [&notes] {
            return std::count_if(notes.cbegin(), notes.cend(), [](const QList<QVariant> &args) {
                return args.at(1).value<std::string>() == "09A00042";
            });
        };
        h.serial->take();
        // A second's pack row; the number of asks it took.
        auto second = [&] {
            steady += std::chrono::seconds(1);
            wall = wall.addSecs(1);
            h.link().watchTick();
            h.serial->inject(line("09A10005", "8102191E", "14407B73"));
            return h.serial->take().count(",09A00042,FFFFFFFF,FFFFFFFF,");
        };
        qsizetype asks = 0;
        for (int i = 0; i < 3; ++i)
            asks += second();
        QCOMPARE(asks, 3);
        const int quiet = 2 * static_cast<int>(app::Recording::kPositionsBackoff.count());
        for (int i = 0; i < quiet; ++i)
            asks += second();
        h.link().watchTick();
        QCOMPARE(noted(), 1);
        QVERIFY2(asks <= 3 + 2 + 1, qPrintable(QString::number(asks)));
        QVERIFY(asks >= 3 + 2);

        h.serial->inject(line("09A10043", "03050108", "02010708"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(second(), 1);
        recorder.stop();
        const QList<QByteArray> rows = readAll(recorder.packPath()).trimmed().split('\n');
        QCOMPARE(rows.size(), 1 + 3 + quiet + 3);
        const qsizetype at = fields(rows[0]).indexOf(QStringLiteral("highest cell location"));
        QVERIFY(at >= 0);
        QVERIFY(fields(rows[3 + quiet]).value(at).isEmpty());
        QVERIFY(!fields(rows.last()).value(at).isEmpty());
    }

    // A recording settings file that is not one to replace (too long, not a
    // regular file, a link) is left as it is when the folder is chosen: the
    // folder holds for this run, and why it is not kept is said once.
    void oddSettingsFileNeverReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("2 MiB") << QStringLiteral("big");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("link to a file") << QStringLiteral("link");
    }
    void oddSettingsFileNeverReplaced() {
        QFETCH(QString, kind);
        QTemporaryDir data;
        const QString path = app::recordingSettingsPath(data.path());
        const QString aside = data.filePath(QStringLiteral("elsewhere.txt"));
        const QByteArray big = QByteArray(2 << 20, 'x');
        if (kind == u"big") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(big), big.size());
        } else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile f(aside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("byteOrderMark=0\n");
            f.close();
            QCOMPARE(::symlink(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
        }
        NextStart start(data.path());
        app::MainWindow &w = *start.window;
        QTemporaryDir target;
        int asked = 0;
        w.recording().setFolderPicker([&](const QString &) {
            ++asked;
            return target.path();
        });
        QSignalSpy said(&w.link(), &comm::Link::failureReported);
        auto *record = ui::child<QAction>(&w, QStringLiteral("recordAction"));
        record->trigger();
        QVERIFY(w.recording().recorder().recording());
        record->trigger();
        record->trigger();
        QCOMPARE(asked, 1);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0][0].toString().contains(path), qPrintable(said[0][0].toString()));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        if (kind == u"big") {
            QVERIFY(S_ISREG(st.st_mode));
            QCOMPARE(readAll(path), big);
        } else if (kind == u"fifo") {
            QVERIFY(S_ISFIFO(st.st_mode));
        } else {
            QVERIFY(S_ISLNK(st.st_mode));
            QCOMPARE(readAll(aside), QByteArray("byteOrderMark=0\n"));
        }
    }

private:
    QTemporaryDir m_home;
};

// The tests build real widgets, so they need a full application object.
QTEST_MAIN(TestRecordingControl)
#include "test_recording_control.moc"
