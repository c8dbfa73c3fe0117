// Start-up from the settings and factory files, saving, and the language switch.
#include "support/harness.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using test::Harness;

namespace {

// A window over fake transports on the given folders. Should the start block on a FIFO, a
// watchdog opens its far end after five seconds and *blocked tells.
std::unique_ptr<app::MainWindow> openWindow(const QString &dataDir, const QString &keyDir, bool *blocked) {
    // The window is built on this thread, so only a second thread can free it from a blocking
    // open. The promise tells that thread the constructor has returned.
    std::promise<void> done;
    std::atomic<bool> released = false;
    std::thread watchdog([&released, future = done.get_future(), dataDir] {
        // A start that finishes in time wakes this wait at once, so a healthy run does not cost
        // five seconds.
        if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        // Set on timeout alone, whether or not one of the paths is a FIFO, so a start that is
        // merely slower than five seconds counts as blocked too.
        released = true;
        for (const QString &path :
             {app::settingsPath(dataDir), app::factoryPath(dataDir), app::recordingSettingsPath(dataDir)}) {
            // With O_NONBLOCK a FIFO without a reader gives an error here instead of hanging the
            // watchdog as well. With a reader waiting, the open lets it through and the close then
            // gives it end of file. Neither O_CREAT nor O_TRUNC is passed, so ordinary files keep
            // their content.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    // The fakes must exist before the window because the options carry plain pointers to them.
    // They get the window as parent once it is built, and Qt then deletes them with it.
    auto *serial = new test::FakeSerial;
    auto *tcp = new test::FakeTcp;
    app::Options o;
    o.dataDir = dataDir;
    o.keyDir = keyDir;
    o.transports = {serial, tcp};
    auto window = std::make_unique<app::MainWindow>(o);
    serial->setParent(window.get());
    tcp->setParent(window.get());
    // Must come before the join: otherwise the join would sit out the five seconds and every start
    // would be reported as blocked.
    done.set_value();
    watchdog.join();
    *blocked = released;
    return window;
}

// What lies at path, links not followed.
QString entryAt(const QString &path) {
    // lstat does not open the entry, so a FIFO or a link to an endless device can be described
    // without waiting on it.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<none>");
    // The octal mode holds the file type as well as the permissions: a FIFO made with 0600 begins
    // with "10600". A change of type, permissions or size therefore changes the text.
    QString entry = QString::number(st.st_mode, 8) + u' ' + QString::number(st.st_size);
    if (S_ISLNK(st.st_mode))
        entry += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
    // Content is read from regular files only, since a FIFO could block and /dev/zero never ends.
    // The hash shows a rewrite that happens to keep the length.
    if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            entry += u' ' + QString::fromLatin1(
                                QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
    }
    return entry;
}

// Puts trouble in place of a data file: the path becomes a link to /dev/zero, a FIFO, a
// directory or 2 MiB of text.
void plant(const QString &path, const QString &trouble, char fill = 'h') {
    // A word that matches none of the branches plants nothing, so troubleIsSaidOnce can pass its
    // "underfile", "shortkey" and "exposed" rows through here too. A failing QVERIFY marks the
    // test failed but leaves only this helper; the caller carries on.
    const QByteArray name = QFile::encodeName(path);
    if (trouble == u"zero") {
        QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
    } else if (trouble == u"fifo") {
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    } else if (trouble == u"dir") {
        QVERIFY(QDir().mkdir(path));
    } else if (trouble == u"big") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 2 << 20 is 2,097,152 fill characters. The tail completes the comma-separated fields, so
        // a loader that read the whole file would find usable settings and the tests would notice.
        f.write(QByteArray(2 << 20, fill) + ",8000,pw,100000000,1,3,1,1,");
    }
}

} // namespace

// Tests that need ordinary files use Harness; those that plant trouble build the window through
// openWindow, which can tell a blocked start. Each data row makes its own window and folders, so
// no state passes from one row to the next.
class TestStartup : public QObject {
    Q_OBJECT

    static QString text(Harness &h, const char16_t *name) {
        return ui::child<QLineEdit>(h.window.get(), QString::fromUtf16(name))->text();
    }
    static bool checked(Harness &h, const char16_t *name) {
        return ui::child<QRadioButton>(h.window.get(), QString::fromUtf16(name))->isChecked();
    }
    static int item(Harness &h, const char16_t *name) {
        return ui::child<QComboBox>(h.window.get(), QString::fromUtf16(name))->currentIndex();
    }

private slots:
    void settingsFileIntoControls_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("boxes"); // address, port, password, BMC number
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("serialItem");
        QTest::addColumn<int>("modeItem");
        QTest::addColumn<bool>("serial");
        // With no file the address is empty, the other three boxes show 0, and the choices are
        // English, first item in both lists and serial.
        QTest::newRow("no file") << QByteArray() << QStringList{{}, "0", "0", "0"} << false << 0 << 0 << true;
        // The fields are address, port, password, number, language, serial item, mode item and
        // link kind. Here 1,3,1,1 gives Chinese, item 3, item 1 and network. The number stays
        // text, so 019 keeps its leading zero.
        QTest::newRow("full") << QByteArray("host,8000,,019,1,3,1,1,")
                              << QStringList{"host", "8000", {}, "019"} << true << 3 << 1 << false;
        // The comma ends the address and leaves an empty second field, so the port box is empty,
        // while the boxes whose fields are absent keep the 0 of a start without a file.
        QTest::newRow("host only") << QByteArray("host,") << QStringList{"host", {}, "0", "0"} << false << 0
                                   << 0 << true;
        // Items that are not numbers fall back to 0, yet an x in the language field still selects
        // Chinese.
        QTest::newRow("not numbers") << QByteArray("h,1,p,2,x,y,z,0,") << QStringList{"h", "1", "p", "2"}
                                     << true << 0 << 0 << true;
        // Items 40 and 7 lie beyond their lists and leave them with no selection, index -1, rather
        // than the first item.
        QTest::newRow("out of range") << QByteArray("h,1,p,2,0,40,7,1,") << QStringList{"h", "1", "p", "2"}
                                      << false << -1 << -1 << false;
    }
    void settingsFileIntoControls() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, boxes);
        QFETCH(bool, chinese);
        QFETCH(int, serialItem);
        QFETCH(int, modeItem);
        QFETCH(bool, serial);
        Harness h(file.isEmpty() ? QByteArray() : file);
        QCOMPARE(text(h, u"服务器地址编辑框"), boxes[0]);
        QCOMPARE(text(h, u"服务器端口编辑框"), boxes[1]);
        QCOMPARE(text(h, u"远程密码编辑框"), boxes[2]);
        QCOMPARE(text(h, u"BMC编号编辑框"), boxes[3]);
        QCOMPARE(checked(h, u"简体中文单选框"), chinese);
        // Both buttons of a pair are checked, so a load that sets one without clearing the other
        // is caught.
        QCOMPARE(checked(h, u"英文单选框"), !chinese);
        QCOMPARE(item(h, u"串口号选择框"), serialItem);
        QCOMPARE(item(h, u"网络模式选择框"), modeItem);
        QCOMPARE(checked(h, u"串口通信单选框"), serial);
        QCOMPARE(checked(h, u"网络通信单选框"), !serial);
        // The language switch ran: captions and title follow the language.
        QCOMPARE(h.get<QPushButton>(QStringLiteral("通信按钮"))->text(),
                 chinese ? QStringLiteral("开始") : QStringLiteral("Start"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("串口号标签"))->text(),
                 chinese ? QStringLiteral("串口号") : QStringLiteral("Port ID"));
        QCOMPARE(h.get<QTabWidget>(QStringLiteral("总选择夹"))->tabText(0),
                 chinese ? QStringLiteral("运行监视") : QStringLiteral("Run Monitoring"));
        QVERIFY(h.window->windowTitle().startsWith(chinese ? QStringLiteral("电池管理系统调试软件")
                                                           : QStringLiteral("Battery management system")));
    }

    void startupState() {
        Harness h;
        // With neither file present, the state refresh already runs, while the communication and
        // upgrade timers must stay idle until there is something to drive.
        QCOMPARE(h.get<QTimer>(QStringLiteral("系统状态刷新定时器"))->interval(), 100);
        QVERIFY(h.get<QTimer>(QStringLiteral("系统状态刷新定时器"))->isActive());
        QCOMPARE(h.get<QTimer>(QStringLiteral("警告标签闪烁控制定时器"))->interval(), 500);
        QVERIFY(!h.get<QTimer>(QStringLiteral("通信控制定时器"))->isActive());
        QVERIFY(!h.get<QTimer>(QStringLiteral("升级查询控制定时器"))->isActive());
        // isHidden reports the widget's own flag. isVisible would not do for such checks, as it is
        // also false for any child of a window that is not shown.
        QVERIFY(h.get<QLabel>(QStringLiteral("客户LOGO图片框"))->isHidden());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!h.get<QWidget>(QStringLiteral("读取单体信息选择框"))->isEnabled());
        const QString about =
            h.get<QPlainTextEdit>(QStringLiteral("关于本软件说明信息编辑框"))->toPlainText();
        QVERIFY(about.startsWith(QStringLiteral("KALDEN 系列产品  ")));
        QVERIFY(about.contains(QStringLiteral("Tel/Wechat:")));
        QVERIFY(about.contains(QStringLiteral("Email:")));
        QVERIFY(h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->echoMode() == QLineEdit::Password);
    }

    void factoryFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("absent") << QByteArray() << QString();
        // An empty array that is not null, unlike the row above; both must end with no prefix.
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("prefix") << QByteArray("09A0FF") << QStringLiteral("09A0FF");
        QTest::newRow("final line end dropped") << QByteArray("09A0\n") << QStringLiteral("09A0");
        // Blanks and line ends go from both ends of the content, but the next row shows that a
        // blank between characters is part of the prefix.
        QTest::newRow("CR LF and blanks dropped") << QByteArray(" \t09A0 \r\n\r\n") << QStringLiteral("09A0");
        QTest::newRow("blank inside kept") << QByteArray("09 A0\n") << QStringLiteral("09 A0");
        QTest::newRow("only line ends: as if absent") << QByteArray("\r\n\n") << QString();
    }
    void factoryFile() {
        QFETCH(QByteArray, file);
        QFETCH(QString, prefix);
        Harness h({}, file);
        // The prefix alone decides whether the two factory buttons appear, so each row checks both
        // against it.
        const bool shown = !prefix.isEmpty();
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("打开出厂标定功能按钮"))->isHidden(), shown);
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("BIC校准按钮"))->isHidden(), shown);
        QCOMPARE(h.window->factoryIdPrefix(), prefix);
    }

    void topEdgeOnStart_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("after");
        // A top edge at 50 is pulled up to the screen edge while one at 120 stays. The rows fix
        // these two points, not where between them the behaviour changes.
        QTest::newRow("50") << 50 << 0;
        QTest::newRow("120") << 120 << 120;
    }
    void topEdgeOnStart() {
        QFETCH(int, top);
        QFETCH(int, after);
        Harness h;
        // The position is set before show, and the result is read from the frame, which includes
        // the title bar.
        h.window->move(30, top);
        h.window->show();
        QCOMPARE(h.window->frameGeometry().top(), after);
    }

    // The saved file reloads to the same controls, the password sealed.
    void saveAndReload() {
        {
            QByteArray saved;
            Harness h;
            // The comma matters: written as it is, this password would split into two fields and
            // shift the ones after it.
            h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("s3cret,pw"));
            h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
            h.startTcp(0, QStringLiteral("123456789"));
            QVERIFY(h.link().isLinkRunning());
            // Read after the start, because starting the link is what saves the settings.
            saved = h.readFile(QStringLiteral("bms_user.txt"));
            QVERIFY(!saved.contains("s3cret"));
            QVERIFY(saved.startsWith("127.0.0.1,8000,enc1:"));
            // The number is followed by 1 for Chinese, 0 and 0 for the first item of both lists,
            // and 1 for network.
            QVERIFY(saved.endsWith(",123456789,1,0,0,1,"));
            // Eight fields, each closed by a comma; a ninth comma would mean the sealed password
            // contains one.
            QCOMPARE(saved.count(','), 8);

            // This window gets the first one's key folder, so it can unseal the password. That
            // folder lies inside h.dir, so h has to outlive the reload.
            Harness reloaded(saved, {}, h.dir.filePath(QStringLiteral("key")));
            QCOMPARE(text(reloaded, u"远程密码编辑框"), QStringLiteral("s3cret,pw"));
            QCOMPARE(text(reloaded, u"BMC编号编辑框"), QStringLiteral("123456789"));
            QVERIFY(checked(reloaded, u"简体中文单选框"));
            QVERIFY(checked(reloaded, u"网络通信单选框"));
            // Another user's key: an empty password, never the sealed text.
            Harness foreign(saved);
            QCOMPARE(text(foreign, u"远程密码编辑框"), QString());
        }
    }

    // Trouble with the settings file, its folder or the key: the start neither blocks nor fails,
    // a file refused at load stays as it is, and the first Start says why once, in the monitor
    // and (a failure) in the status bar, in the language of the moment.
    void troubleIsSaidOnce_data() {
        // The words column is a phrase from the expected report. The failure column separates
        // errors, which raise the error flag and the link's failure signal, from the one warning,
        // a key that others can read but that still works.
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("failure");
        QTest::newRow("settings: link to /dev/zero")
            << QStringLiteral("zero") << false << QStringLiteral("is not a regular file") << true;
        QTest::newRow("settings: FIFO")
            << QStringLiteral("fifo") << true << QStringLiteral("不是普通文件") << true;
        QTest::newRow("settings: 2 MiB")
            << QStringLiteral("big") << false << QStringLiteral("is longer than") << true;
        QTest::newRow("settings: a directory")
            << QStringLiteral("dir") << false << QStringLiteral("is not a regular file") << true;
        // Nothing can be created below a regular file, so here loading finds no file and it is the
        // save that fails.
        QTest::newRow("data folder under a file")
            << QStringLiteral("underfile") << false << QStringLiteral("could not be saved to") << true;
        QTest::newRow("data folder under a file, Chinese")
            << QStringLiteral("underfile") << true << QStringLiteral("设置无法保存到") << true;
        QTest::newRow("key of the wrong size")
            << QStringLiteral("shortkey") << false << QStringLiteral("holds 31 bytes instead of 32") << true;
        QTest::newRow("key readable by others")
            << QStringLiteral("exposed") << true << QStringLiteral("可被其他用户读取或修改") << false;
    }
    void troubleIsSaidOnce() {
        QFETCH(QString, trouble);
        QFETCH(bool, chinese);
        QFETCH(QString, words);
        QFETCH(bool, failure);
        // Declared before the window, so the folder is removed only after the window is gone.
        QTemporaryDir tmp;
        QString dataDir = tmp.filePath(QStringLiteral("data"));
        const QString keyDir = tmp.filePath(QStringLiteral("key"));
        if (trouble == u"underfile") {
            QFile f(tmp.filePath(QStringLiteral("file")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            dataDir = tmp.filePath(QStringLiteral("file/data"));
        } else {
            QVERIFY(QDir().mkdir(dataDir));
        }
        const QString settings = app::settingsPath(dataDir);
        plant(settings, trouble);
        const app::PasswordVault vault(keyDir);
        if (trouble == u"shortkey" || trouble == u"exposed") {
            // The password is sealed while the key is still good, and the key file has to exist
            // before it can be shortened or opened up. The settings file itself is sound in both
            // rows.
            QVERIFY(app::writeFileAtomically(
                settings, "h,1," + vault.protect(QStringLiteral("pw")).toLatin1() + ",2,0,0,0,0,"));
            if (trouble == u"shortkey")
                QVERIFY(QFile::resize(vault.keyPath(), 31));
            else
                QVERIFY(::chmod(QFile::encodeName(vault.keyPath()).constData(), 0640) == 0);
        }
        // Taken after all preparation and before the start, so that any difference later comes
        // from the window.
        const QString before = entryAt(settings);
        const bool refused =
            trouble == u"zero" || trouble == u"fifo" || trouble == u"big" || trouble == u"dir";

        bool blocked = true;
        const std::unique_ptr<app::MainWindow> w = openWindow(dataDir, keyDir, &blocked);
        QVERIFY2(!blocked, "the start waited for the settings file");
        if (refused)
            QCOMPARE(ui::child<QLineEdit>(w.get(), QStringLiteral("服务器地址编辑框"))->text(), QString());
        // The language is chosen after loading and before the first Start, so a report worded at
        // load time would come out in the wrong language for the Chinese rows.
        ui::child<QRadioButton>(w.get(),
                                chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        ui::child<QPushButton>(w.get(), QStringLiteral("Debug按钮"))->click();
        ui::child<QRadioButton>(w.get(), QStringLiteral("串口通信单选框"))->setChecked(true);
        // The spy and the cleared flag begin here, so only what the Start button causes is
        // counted.
        QSignalSpy reported(&w->link(), &comm::Link::failureReported);
        w->state().errorFlag = false;
        auto *start = ui::child<QPushButton>(w.get(), QStringLiteral("通信按钮"));
        start->click();
        QVERIFY(w->link().isLinkRunning());
        QCOMPARE(w->state().errorFlag, failure);
        // The first of these clicks stops the link and the second starts it again. The counts
        // below must still be one, which shows that a later start does not repeat the report.
        start->click();
        start->click();
        QVERIFY(w->link().isLinkRunning());

        const auto *pane = ui::child<QPlainTextEdit>(w.get(), QStringLiteral("接收数据编辑框"));
        const QStringList said = test::paneLines(pane).filter(words);
        QCOMPARE(said.size(), 1);
        QCOMPARE(reported.size(), failure ? 1 : 0);
        // The pane line must end with the very text the signal carried, so the two places cannot
        // tell different stories.
        if (failure)
            QVERIFY(said[0].endsWith(QStringLiteral(": ") + reported[0][0].toString()));
        // The key rows concern the key file, so the settings path is expected only in the others.
        if (trouble != u"shortkey" && trouble != u"exposed")
            QVERIFY2(said[0].contains(settings), qPrintable(said[0]));
        // Starting the link normally saves, so this shows that the save left a refused entry
        // alone: same type, permissions, size, and link target or content.
        if (refused)
            QCOMPARE(entryAt(settings), before);
    }

    // A factory file that is no regular text file of sensible size is as if absent, and does
    // not hold up the start.
    void oddFactoryFileIsAbsent_data() {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("2 MiB") << QStringLiteral("big");
        QTest::newRow("directory") << QStringLiteral("dir");
    }
    void oddFactoryFileIsAbsent() {
        QFETCH(QString, trouble);
        QTemporaryDir tmp;
        // Filled with nines, the large file would give a non-empty prefix if it were read, and the
        // buttons below would show.
        plant(app::factoryPath(tmp.path()), trouble, '9');
        bool blocked = true;
        const std::unique_ptr<app::MainWindow> w =
            openWindow(tmp.path(), tmp.filePath(QStringLiteral("key")), &blocked);
        QVERIFY2(!blocked, "the start waited for the factory file");
        QCOMPARE(w->factoryIdPrefix(), QString());
        QVERIFY(ui::child<QPushButton>(w.get(), QStringLiteral("打开出厂标定功能按钮"))->isHidden());
        QVERIFY(ui::child<QPushButton>(w.get(), QStringLiteral("BIC校准按钮"))->isHidden());
    }

    // A recording settings file that is no regular text file of sensible
    // size is as if absent: no folder yet, no byte-order mark.
    void oddRecordingSettingsAreAbsent_data() {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("2 MiB") << QStringLiteral("big");
        QTest::newRow("directory") << QStringLiteral("dir");
    }
    void oddRecordingSettingsAreAbsent() {
        QFETCH(QString, trouble);
        QTemporaryDir tmp;
        const QString path = app::recordingSettingsPath(tmp.path());
        plant(path, trouble);
        if (trouble == u"big") {
            // Read whole, its last line would name a folder.
            QFile f(path);
            // The planted text has no line end, so the leading line feed is needed to put the
            // folder entry on a line of its own.
            QVERIFY(f.open(QIODevice::Append));
            f.write("\nfolder=/recordings\n");
        }
        bool blocked = true;
        const std::unique_ptr<app::MainWindow> w =
            openWindow(tmp.path(), tmp.filePath(QStringLiteral("key")), &blocked);
        QVERIFY2(!blocked, "the start waited for the recording settings");
        // Compared with a default-constructed value, so every setting that takes part in the
        // comparison must be untouched, not just the folder.
        QCOMPARE(w->recording().settings(), app::RecordingSettings());
    }

    void switchingLanguageKeepsTheLink() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.startSerial();
        auto *button = h.get<QPushButton>(QStringLiteral("通信按钮"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        // While the link runs the button offers to stop it, so a language switch has to pick the
        // caption by link state as well as by language.
        QCOMPARE(button->text(), QStringLiteral("停止"));
        QVERIFY(h.link().isLinkRunning());
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(button->text(), QStringLiteral("Stop"));
        QVERIFY(h.link().isLinkRunning());
        // English is already checked, so this click emits clicked without toggled. The count below
        // covers the whole run up to here, this click included.
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        const QStringList rx = test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
        QCOMPARE(rx.filter(QStringLiteral("English translation is for reference only")).size(), 2);
        h.click(QStringLiteral("通信按钮"));
        QCOMPARE(button->text(), QStringLiteral("Start"));
    }
};

// The generated main creates the application object that widgets need and runs the private slots
// in order of declaration. The moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
