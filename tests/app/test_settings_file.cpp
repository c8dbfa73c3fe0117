/*
 * Exercises how the tool's settings line is parsed, written and kept on disk, using real files in
 * a temporary folder. Table rows pair an input with the expected UserSettings or file state, and
 * the test function of the same name runs once for each row. One password vault serves the whole
 * run, while the working folder is replaced before every row, so no row sees files left by
 * another. The later tests put the pieces together: a SettingsStore loads first and then saves,
 * and its notices and the bytes on disk are checked after a refused read or a failed write. Links,
 * FIFOs, permissions and a file-size limit provide the failures.
 */
#include "app/data_dir.h"
#include "app/password_vault.h"
#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using app::FileRead;
using app::PasswordVault;
using app::UserSettings;

// Both types travel as test-data columns, which addColumn and QFETCH handle through Qt's metatype
// system; without these declarations the columns would not compile.
Q_DECLARE_METATYPE(UserSettings)
Q_DECLARE_METATYPE(FileRead::State)

namespace {

// Arguments follow the order of the fields in the file, so a row can be read against its line. The
// last one is inverted: transport field 0 means serial (true), 1 means network (false).
UserSettings make(QString address, QString port, QString password, QString bmc, bool chinese, int serial,
                  int network, bool serialTransport) {
    UserSettings s;
    s.serverAddress = std::move(address);
    s.serverPort = std::move(port);
    s.password = std::move(password);
    s.bmcNumber = std::move(bmc);
    s.chinese = chinese;
    s.serialItem = serial;
    s.networkModeItem = network;
    s.serialTransport = serialTransport;
    return s;
}

// Reads with plain QFile, so the checks on disk don't depend on the reading functions under test.
// The marker text keeps a file that cannot be opened distinct from an empty one.
QByteArray readBack(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

namespace QTest {
// QCOMPARE calls this to print both sides when two settings differ, and it finds the
// specialisation only inside namespace QTest. The result must come from qstrdup because QTest
// frees it with delete[].
template <> char *toString(const UserSettings &s) {
    const QString text =
        QStringLiteral("{%1|%2|%3|%4|%5|%6|%7|%8}")
            .arg(s.serverAddress, s.serverPort, s.password, s.bmcNumber, s.chinese ? u"zh" : u"en")
            .arg(s.serialItem)
            .arg(s.networkModeItem)
            .arg(s.serialTransport ? u"serial" : u"network");
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

// Key material and working files live in separate temporary folders, so replacing the working
// folder between rows leaves the vault's key in place.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any row. Sharing one vault means that text sealed in one step opens in the
    // next.
    void initTestCase() {
        QVERIFY(m_keys.isValid());
        m_vault = std::make_unique<PasswordVault>(m_keys.filePath(QStringLiteral("mine")));
    }

    // Qt Test calls this before every data row, not just once per function. Resetting the pointer
    // deletes the previous folder with its contents, which lets each row use the same file names.
    void init() {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    // A field that is absent reads "0", while one begun by a comma but left empty reads empty. So
    // "host," gives an empty port and password "0", whereas "host,8000" gives port 8000 and
    // password "0". No file at all counts as one empty field: the address.
    void parse_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<UserSettings>("expected");
        const int max = std::numeric_limits<int>::max();
        const int min = std::numeric_limits<int>::min();

        QTest::newRow("no file") << QByteArray() << make("", "0", "0", "0", false, 0, 0, true);
        QTest::newRow("network, Chinese, COM3, direct")
            << QByteArray("host,8000,,019,1,3,1,1,") << make("host", "8000", "", "019", true, 3, 1, false);
        QTest::newRow("address only: port empty, rest 0")
            << QByteArray("host,") << make("host", "", "0", "0", false, 0, 0, true);
        QTest::newRow("no final comma")
            << QByteArray("host,8000") << make("host", "8000", "0", "0", false, 0, 0, true);
        // A password without the sealed form's prefix is taken literally, so a line holding one in
        // clear still loads.
        QTest::newRow("plain password") << QByteArray("10.0.0.1,502,secret,7,0,32,0,0,")
                                        << make("10.0.0.1", "502", "secret", "7", false, 32, 0, true);
        QTest::newRow("long plain password kept whole")
            << QByteArray("h,1,abcdefghijklmnopqrst,2,0,1,0,0,")
            << make("h", "1", "abcdefghijklmnopqrst", "2", false, 1, 0, true);
        QTest::newRow("protected password") << QByteArray("srv,8000,<sealed>,100000000,1,0,0,1,")
                                            << make("srv", "8000", "hunter2", "100000000", true, 0, 0, false);
        // A sealed password this key cannot open becomes empty; the remaining fields must still
        // load.
        QTest::newRow("protected with someone else's key")
            << QByteArray("srv,8000,<foreign>,1,1,0,0,1,") << make("srv", "8000", "", "1", true, 0, 0, false);
        // The language field is compared as text, not as a number: "00" is not "0", so it selects
        // Chinese.
        QTest::newRow("language: anything but 0 is Chinese")
            << QByteArray("a,1,p,2,00,0,0,0,") << make("a", "1", "p", "2", true, 0, 0, true);
        // Leading blanks and a sign are accepted and reading stops at the first non-digit, so "
        // +12abc" gives 12. Negative values pass through here; limiting to the list's range is
        // clampItem's work.
        QTest::newRow("items read like a leading number")
            << QByteArray("a,1,p,2,0, +12abc,-1,0,") << make("a", "1", "p", "2", false, 12, -1, true);
        QTest::newRow("items without digits read 0")
            << QByteArray("a,1,p,2,0,abc,,0,") << make("a", "1", "p", "2", false, 0, 0, true);
        // 4294967299 is 2^32 + 3, so a wrapping 32-bit conversion would quietly select item 3.
        // Saturating gives the largest int, which clampItem then turns into -1.
        QTest::newRow("huge items saturate, never wrap") << QByteArray("a,1,p,2,0,4294967299,-99999999999,0,")
                                                         << make("a", "1", "p", "2", false, max, min, true);
        // Only "0" stands for serial, so an empty transport field falls on the network side,
        // unlike an absent one, which reads "0".
        QTest::newRow("transport: empty is network")
            << QByteArray("a,1,p,2,0,0,0,,") << make("a", "1", "p", "2", false, 0, 0, false);
        QTest::newRow("extra fields ignored")
            << QByteArray("a,b,c,d,1,2,1,0,e,f,") << make("a", "b", "c", "d", true, 2, 1, true);
        QTest::newRow("UTF-8 text") << QByteArray("\xe4\xb8\xbb\xe6\x9c\xba,8000,\xc3\xbc,5,0,0,0,0,")
                                    << make(QStringLiteral("主机"), "8000", QStringLiteral("ü"), "5", false,
                                            0, 0, true);
    }
    // Swaps the markers for real sealed text, then parses with the run's own vault.
    void parse() {
        QFETCH(QByteArray, file);
        QFETCH(UserSettings, expected);
        // Sealed text depends on the key in this run's temporary folder, so a row cannot hold it
        // as a literal. Rows without the marker are unchanged by the replacement.
        file.replace("<sealed>", m_vault->protect(QStringLiteral("hunter2")).toLatin1());
        // A vault on another key folder seals with a different key, which gives text in the right
        // form that m_vault cannot open.
        file.replace(
            "<foreign>",
            PasswordVault(m_keys.filePath(QStringLiteral("other"))).protect(QStringLiteral("x")).toLatin1());
        QCOMPARE(app::parseUserSettings(file, *m_vault), expected);
    }

    // An index is kept when 0 <= idx < count and otherwise becomes -1, no selection. Both edges
    // matter: the serial list has the empty item at 0, so COM32 sits at index 32 and 33 is the
    // first one refused.
    void clampItem_data() {
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty serial item") << 0 << app::kSerialItemCount << 0;
        QTest::newRow("COM32") << 32 << app::kSerialItemCount << 32;
        QTest::newRow("past COM32") << 33 << app::kSerialItemCount << -1;
        QTest::newRow("negative") << -1 << app::kSerialItemCount << -1;
        QTest::newRow("direct network") << 1 << app::kNetworkModeItemCount << 1;
        QTest::newRow("past network modes") << 2 << app::kNetworkModeItemCount << -1;
        QTest::newRow("saturated") << std::numeric_limits<int>::max() << app::kNetworkModeItemCount << -1;
    }
    void clampItem() {
        QFETCH(int, idx);
        QFETCH(int, count);
        QFETCH(int, expected);
        QCOMPARE(app::clampItem(idx, count), expected);
    }

    // Takes one save through the real path: format, atomic write, read, parse. The bytes are
    // checked in between for the layout and for the absence of the password's text.
    void savedLineHasTheEightFieldsAndNoClearPassword() {
        const UserSettings s = make("srv", "8000", "hunter2", "100000000", true, 0, 0, false);
        const QString path = app::settingsPath(m_dir->path());
        QVERIFY(app::writeFileAtomically(path, app::formatUserSettings(s, *m_vault)));

        const QByteArray bytes = readBack(path);
        QVERIFY(!bytes.contains("hunter2"));
        QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
        QVERIFY(bytes.startsWith("srv,8000,enc1:"));
        QVERIFY(bytes.endsWith(",100000000,1,0,0,1,"));
        // Every field ends with a comma, the last included, so eight fields make eight commas. A
        // comma inside the sealed password would raise the count and shift the fields behind it.
        QCOMPARE(bytes.count(','), 8);
        QCOMPARE(app::parseUserSettings(app::readWholeFile(path), *m_vault), s);
    }

    // Values that strain the format: empty fields, a leading zero in the BMC number, commas in the
    // password, -1 as an item, and text outside ASCII.
    void roundTrip_data() {
        QTest::addColumn<UserSettings>("settings");
        QTest::newRow("defaults") << UserSettings{};
        QTest::newRow("no password") << make("h", "1", "", "019", false, 3, 1, true);
        // Commas separate the fields, so this password survives only because its sealed form
        // contains none.
        QTest::newRow("password with commas") << make("10.1.2.3", "8000", "a,b,", "7", true, 32, 0, false);
        QTest::newRow("long password")
            << make("h", "1", QStringLiteral("x").repeated(40), "1", false, 1, 1, true);
        // "!" is not in the sealed field's alphabet: "pw" alone turns up in it by chance.
        QTest::newRow("no item selected") << make("h", "", "pw!", "", true, -1, -1, false);
        QTest::newRow("non-ascii") << make(QStringLiteral("主机"), "1", QStringLiteral("密码"), "2", true, 0,
                                           1, true);
    }
    void roundTrip() {
        QFETCH(UserSettings, settings);
        const QByteArray bytes = app::formatUserSettings(settings, *m_vault);
        // An empty password is left out because every byte array contains the empty string, and
        // the check would fail.
        if (!settings.password.isEmpty())
            QVERIFY(!bytes.contains(settings.password.toUtf8()));
        // Parses with a new vault on the same key folder, as the next start of the tool would, so
        // the key has to come back from disk and not from the first vault's memory.
        QCOMPARE(app::parseUserSettings(bytes, PasswordVault(m_vault->keyDir())), settings);
    }

    void lineBreaksAreDroppedSoTheFileStaysOneLine() {
        // Breaks are taken out of the unsealed fields and the rest is joined: "80\n00" is saved as
        // 8000.
        const UserSettings s = make("ho\r\nst", "80\n00", "p\r\nw", "1\r", false, 2, 0, true);
        const QByteArray bytes = app::formatUserSettings(s, *m_vault);
        QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
        // The password is sealed, so its line breaks survive.
        QCOMPARE(app::parseUserSettings(bytes, *m_vault),
                 make("host", "8000", "p\r\nw", "1", false, 2, 0, true));
    }

    // When sealing is impossible the password field is written empty, never in clear, and the
    // other seven fields are saved as usual.
    void withoutAKeyThePasswordIsNotSaved() {
        // The key folder would have to lie beneath a regular file, so it cannot be created, not
        // even by root.
        writeBytes(m_dir->filePath(QStringLiteral("file")), "x");
        const PasswordVault noKey(m_dir->filePath(QStringLiteral("file/keys")));
        const QByteArray bytes =
            app::formatUserSettings(make("h", "1", "hunter2", "2", false, 0, 0, true), noKey);
        QCOMPARE(bytes, QByteArray("h,1,,2,0,0,0,0,"));
    }

    // The second text is two bytes shorter than the first, so writing over the old file without
    // truncating it would leave a visible tail.
    void writeReplacesTheWholeFile() {
        const QString path = app::settingsPath(m_dir->path());
        QVERIFY(app::writeFileAtomically(path, "host,8000,x,1,0,0,0,1,"));
        QVERIFY(app::writeFileAtomically(path, "host,80,x,1,0,0,0,1,"));
        QCOMPARE(readBack(path), QByteArray("host,80,x,1,0,0,0,1,"));
        // Hidden files are listed too, so a temporary file left by the write would show up even
        // with a leading dot.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bms_user.txt"});
    }

    void failedWriteLeavesTheOldFile_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("read-only directory") << QStringLiteral("readonly");
        QTest::newRow("missing directory") << QStringLiteral("missing");
        QTest::newRow("target is a directory") << QStringLiteral("isdir");
    }
    // The old file always lies in folder d, while path may point elsewhere. That is why the final
    // checks go to d again and not to path.
    void failedWriteLeavesTheOldFile() {
        QFETCH(QString, situation);
        const QString dir = m_dir->filePath(QStringLiteral("d"));
        QVERIFY(QDir().mkdir(dir));
        QString path = app::settingsPath(dir);
        writeBytes(path, "old,1,,0,0,0,0,0,");
        if (situation == u"readonly") {
            // Root may write into a folder despite its mode bits, so the write would succeed and
            // the row would prove nothing.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root");
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        } else if (situation == u"missing") {
            path = app::settingsPath(m_dir->filePath(QStringLiteral("nowhere")));
        } else if (situation == u"isdir") {
            // The target is now the folder itself, which already holds the old file, so a file
            // cannot take its place.
            path = dir;
        }

        const bool ok = app::writeFileAtomically(path, "new,2,,0,0,0,0,0,");
        // Restored before the first check: a failing check returns at once, and a folder still
        // read-only would keep the temporary folder from being removed.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!ok);
        QCOMPARE(readBack(app::settingsPath(dir)), QByteArray("old,1,,0,0,0,0,0,"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"bms_user.txt"});
    }

    // What the next start could not read back, and a link (whose target is
    // someone else's file), are never written: the file and the target stay.
    void writeRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("ok");
        // The bound is inclusive: 1 << 20 is 1048576 bytes, and one more is refused. The same
        // limits hold for reading in readDataFile, so whatever is written can be loaded again.
        QTest::newRow("exactly 1 MiB") << QStringLiteral("plain") << qsizetype(1 << 20) << true;
        QTest::newRow("1 MiB and a byte") << QStringLiteral("plain") << qsizetype((1 << 20) + 1) << false;
        QTest::newRow("link to a file") << QStringLiteral("link") << qsizetype(5) << false;
        QTest::newRow("link to nothing") << QStringLiteral("dangling") << qsizetype(5) << false;
    }
    // Builds the old state, writes once, then checks the result flag, both reasons and what is on
    // disk.
    void writeRefused() {
        QFETCH(QString, kind);
        QFETCH(qsizetype, size);
        QFETCH(bool, ok);
        const QString path = app::settingsPath(m_dir->path());
        const QString target = m_dir->filePath(QStringLiteral("target"));
        if (kind == u"plain")
            writeBytes(path, "old,");
        else if (kind == u"link")
            writeBytes(target, "old,");
        // For "dangling" no target was written above, so the link leads nowhere.
        if (kind != u"plain")
            QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) ==
                    0);

        const app::FileWrite w = app::writeDataFile(path, QByteArray(size, 'n'));
        QCOMPARE(w.ok, ok);
        // A reason is present in both languages exactly when the write is refused.
        QCOMPARE(w.reasonEnglish.isEmpty(), ok);
        QCOMPARE(w.reasonChinese.isEmpty(), ok);
        if (kind == u"plain") {
            // A refused write leaves the 4 bytes of "old," in place.
            QCOMPARE(readBack(path).size(), ok ? size : 4);
        } else {
            QVERIFY(QFileInfo(path).isSymLink());
            // With a dangling link the target must still be absent afterwards: writing through the
            // link would have created it.
            QCOMPARE(QFileInfo::exists(target), kind == u"link");
            if (kind == u"link")
                QCOMPARE(readBack(target), QByteArray("old,"));
        }
    }

    // Missing files and folders both come back as empty bytes; a caller who needs to tell them
    // apart uses readDataFile.
    void readWholeFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("missing") << QStringLiteral("absent.txt") << QByteArray();
        QTest::newRow("directory") << QStringLiteral("sub") << QByteArray();
        // The length is given because the text contains a NUL: without it the array would end
        // after 4 of the 7 bytes.
        QTest::newRow("bytes as they are")
            << QStringLiteral("BMS_Factory.txt") << QByteArray("09A1\0\r\n", 7);
    }
    void readWholeFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
        writeBytes(app::factoryPath(m_dir->path()), QByteArray("09A1\0\r\n", 7));
        QCOMPARE(app::readWholeFile(m_dir->filePath(name)), expected);
    }

    // Only a regular file is read, and only up to the bound; nothing else may block or
    // fill the memory. A refusal carries its reason.
    void readDataFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FileRead::State>("state");
        QTest::addColumn<qsizetype>("size");
        using S = FileRead::State;
        // /dev/zero never reaches an end, so reading it until end of file would not finish.
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << S::Refused << qsizetype(0);
        QTest::newRow("FIFO") << QStringLiteral("fifo") << S::Refused << qsizetype(0);
        QTest::newRow("directory") << QStringLiteral("dir") << S::Refused << qsizetype(0);
        QTest::newRow("2 MiB") << QStringLiteral("2MiB") << S::Refused << qsizetype(0);
        QTest::newRow("1 MiB and a byte") << QStringLiteral("1MiB+1") << S::Refused << qsizetype(0);
        QTest::newRow("exactly 1 MiB") << QStringLiteral("1MiB") << S::Ok << qsizetype(1 << 20);
        // Reading follows a link to a regular file, while writeDataFile refuses to write over one.
        QTest::newRow("link to a regular file") << QStringLiteral("link") << S::Ok << qsizetype(5);
        // Files under /proc report size 0 yet have content, so the reader cannot rely on the
        // reported size. The -1 asks only for a non-empty result, as the content varies.
        QTest::newRow("reports no size") << QStringLiteral("proc") << S::Ok << qsizetype(-1);
        QTest::newRow("missing") << QStringLiteral("missing") << S::Missing << qsizetype(0);
        // A path beneath a regular file counts as missing, not refused, so it carries no reason.
        QTest::newRow("folder is a file") << QStringLiteral("underfile") << S::Missing << qsizetype(0);
    }
    void readDataFile() {
        QFETCH(QString, kind);
        QFETCH(FileRead::State, state);
        QFETCH(qsizetype, size);
        QString path = app::settingsPath(m_dir->path());
        // Encoded before path is redirected for some rows; it keeps naming the file in the working
        // folder, where the links and the FIFO are made.
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"zero") {
            QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
        } else if (kind == u"fifo") {
            // Opening a FIFO for reading normally blocks until a writer appears, and none does
            // here.
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == u"dir") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"2MiB") {
            writeBytes(path, QByteArray(2 << 20, 'x'));
        } else if (kind == u"1MiB+1") {
            writeBytes(path, QByteArray((1 << 20) + 1, 'x'));
        } else if (kind == u"1MiB") {
            writeBytes(path, QByteArray(1 << 20, 'x'));
        } else if (kind == u"link") {
            writeBytes(m_dir->filePath(QStringLiteral("real")), "h,1,x");
            QVERIFY(::symlink(QFile::encodeName(m_dir->filePath(QStringLiteral("real"))).constData(),
                              name.constData()) == 0);
        } else if (kind == u"proc") {
            path = QStringLiteral("/proc/self/status");
        } else if (kind == u"underfile") {
            writeBytes(m_dir->filePath(QStringLiteral("file")), "x");
            path = app::settingsPath(m_dir->filePath(QStringLiteral("file")));
        }

        // A read that blocks is released from here and fails the row instead of hanging the run.
        auto reading = std::async(std::launch::async, [path] { return app::readDataFile(path); });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opening the write end releases a reader waiting in open(). O_NONBLOCK keeps this
            // call from waiting itself: without a reader on a FIFO it returns -1, hence the test
            // before close. The read has to end before the function returns, since the future from
            // std::async waits for its task when destroyed.
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            reading.wait();
            if (writer >= 0)
                ::close(writer);
            QFAIL("the read blocked");
        }
        const FileRead read = reading.get();
        QCOMPARE(read.state, state);
        if (size >= 0)
            QCOMPARE(read.bytes.size(), size);
        else
            QVERIFY(!read.bytes.isEmpty());
        // Missing is an ordinary outcome, as on a first start, so only Refused explains itself.
        QCOMPARE(read.reasonEnglish.isEmpty(), state != FileRead::State::Refused);
        QCOMPARE(read.reasonChinese.isEmpty(), state != FileRead::State::Refused);
        // readWholeFile drops the state and the reasons but must deliver content in the same
        // cases.
        QCOMPARE(app::readWholeFile(path).isEmpty(), read.bytes.isEmpty());
    }

    // A save that fails says where, once; a password left in clear in that file is named too.
    // A file-size limit makes the write fail even for root while the old file stays readable;
    // like a full disk, it lets the first bytes through, and those must not replace the file.
    void failedSaveIsSaidOnce_data() {
        // The column tells whether the notice has to mention a clear password: only a non-empty,
        // unsealed one in the old file counts.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("clear");
        QTest::newRow("clear password on disk") << QByteArray("h,1,secret,2,0,0,0,0,") << true;
        QTest::newRow("sealed password on disk") << QByteArray("h,1,<sealed>,2,0,0,0,0,") << false;
        QTest::newRow("empty password on disk") << QByteArray("h,1,,2,0,0,0,0,") << false;
        // An absent password field parses as "0", which must not be mistaken for a password in
        // clear.
        QTest::newRow("no password field on disk") << QByteArray("h,") << false;
    }
    // Loads, fails two saves under the limit, then saves once more with the limit lifted. The
    // store must remember that it has already reported the failure.
    void failedSaveIsSaidOnce() {
        QFETCH(QByteArray, file);
        QFETCH(bool, clear);
        file.replace("<sealed>", m_vault->protect(QStringLiteral("pw")).toLatin1());
        const QString path = app::settingsPath(m_dir->path());
        writeBytes(path, file);
        app::SettingsStore store(path, *m_vault);
        const UserSettings s = store.load();

        QList<app::Notice> first, second;
        {
            // Going over the file-size limit raises SIGXFSZ, which by default ends the process.
            // Once ignored, the write call returns an error instead.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
            rlimit tight = old;
            // Four bytes may be written before the failure. Only the soft limit is lowered, so an
            // ordinary user can raise it again afterwards.
            tight.rlim_cur = 4;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &tight) == 0);
            // Results are collected here and checked after the limit and the handler are restored;
            // a check failing in between would return and leave the limit on the rest of the run.
            first = store.save(s);
            second = store.save(s);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
        // Byte for byte the old line, so the partly written data never took its place.
        QCOMPARE(readBack(path), file);
        QCOMPARE(first.size(), 1);
        QVERIFY(first[0].failure);
        QVERIFY2(first[0].english.contains(QStringLiteral("could not be saved to ") + path),
                 qPrintable(first[0].english));
        QVERIFY(first[0].chinese.contains(path));
        QCOMPARE(first[0].english.contains(QStringLiteral("in clear")), clear);
        QCOMPARE(first[0].chinese.contains(QStringLiteral("明文")), clear);
        QVERIFY(second.isEmpty());
        // The same store saves again once the folder takes it.
        QVERIFY(store.save(s).isEmpty());
        QCOMPARE(app::parseUserSettings(readBack(path), *m_vault), s);
    }

    // A file refused at load is never replaced, however often the settings are saved.
    void refusedFileIsNeverReplaced() {
        // The store remembers the refusal from load(), so calling load() before save() is what
        // protects the file here.
        const QString path = app::settingsPath(m_dir->path());
        // Twice the read bound, but ending in well-formed fields. Had the file been parsed anyway,
        // the port and the password would differ from the defaults.
        const QByteArray big = QByteArray(2 << 20, 'h') + ",8000,pw,1,1,0,0,0,";
        writeBytes(path, big);
        app::SettingsStore store(path, *m_vault);
        // Loads as a missing file does.
        QCOMPARE(store.load(), app::parseUserSettings(QByteArray(), *m_vault));
        const QList<app::Notice> first = store.save(make("new", "1", "pw", "2", true, 1, 1, false));
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].english.contains(QStringLiteral("longer than")), qPrintable(first[0].english));
        QVERIFY(first[0].english.contains(path));
        // The second save writes nothing either; its list is empty because the refusal was already
        // reported, not because the save succeeded.
        QVERIFY(store.save(UserSettings{}).isEmpty());
        QCOMPARE(readBack(path), big);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bms_user.txt"});
    }

    // Blanks, tabs and line breaks are cut at both ends and kept inside, so a file edited by hand
    // still gives the same prefix. A file with nothing else gives an empty one.
    void factoryPrefix_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("as it is") << QByteArray("09A130") << QStringLiteral("09A130");
        QTest::newRow("LF") << QByteArray("09A130\n") << QStringLiteral("09A130");
        QTest::newRow("CR LF") << QByteArray("09A130\r\n") << QStringLiteral("09A130");
        QTest::newRow("trailing blanks and tabs") << QByteArray("09A130 \t \n") << QStringLiteral("09A130");
        QTest::newRow("leading blanks and lines") << QByteArray("\n  09A130") << QStringLiteral("09A130");
        QTest::newRow("blank inside kept") << QByteArray("09A 130\n") << QStringLiteral("09A 130");
        QTest::newRow("all blank") << QByteArray(" \r\n\t\n") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void factoryPrefix() {
        QFETCH(QByteArray, file);
        QFETCH(QString, prefix);
        QCOMPARE(app::factoryPrefix(file), prefix);
    }

    // The settings stay beside the program only where they can be written; a folder marked
    // read-only counts as such for root as well.
    void folderWritable_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writable");
        QTest::newRow("own folder") << QStringLiteral("dir") << true;
        QTest::newRow("marked read-only") << QStringLiteral("readonly") << false;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("a file") << QStringLiteral("file") << false;
    }
    // Checks the predicate together with the choice built on it: defaultDataDir returns the folder
    // itself when it is writable and the user's configuration folder otherwise.
    void folderWritable() {
        QFETCH(QString, kind);
        QFETCH(bool, writable);
        const QString path = m_dir->filePath(QStringLiteral("p"));
        if (kind == u"file")
            writeBytes(path, "x");
        else if (kind != u"missing")
            QVERIFY(QDir().mkdir(path));
        // Leaves read and search permission but no write bit at all, the state that has to count
        // as read-only even for root.
        if (kind == u"readonly")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
        const bool result = app::folderWritable(path);
        const QString dataDir = app::defaultDataDir(path);
        // Write permission comes back before the checks so that the temporary folder can be
        // removed even if one fails.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result, writable);
        QCOMPARE(dataDir, writable ? path : app::userConfigDir());
    }

    // The user's configuration folder is made on the first save, private, with the missing
    // folders above it; any other missing folder is still a failed save.
    void onlyTheConfigurationFolderIsMade() {
        // Neither home nor anything below it exists yet, so a successful save has to make three
        // levels: home, .config and bms-tool.
        const QString home = m_dir->filePath(QStringLiteral("home"));
        const QString config = home + QStringLiteral("/.config/bms-tool");
        // Names the one folder that a write may create. The setting outlives this call, so it is
        // cleared before the checks below: a failing one returns early and would leave it set for
        // later tests.
        app::setCreatableDataDir(config);
        const bool elsewhere =
            app::writeFileAtomically(app::settingsPath(m_dir->filePath(QStringLiteral("other"))), "x,");
        const bool made = app::writeFileAtomically(app::settingsPath(config), "y,");
        app::setCreatableDataDir({});
        QVERIFY(!elsewhere);
        // The failed save must not leave a folder behind either.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("other"))));
        QVERIFY(made);
        QCOMPARE(readBack(app::settingsPath(config)), QByteArray("y,"));
        for (const QString &dir : {config, home + QStringLiteral("/.config"), home}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
            // The parents made on the way get mode 0700 as well, not just the last folder; the
            // mask strips the file-type bits from st_mode.
            QCOMPARE(st.st_mode & 0777, mode_t{0700});
        }
    }

private:
    // Creates or truncates the file. A failed check in here marks the test as failed but returns
    // only from this helper, so the caller carries on.
    static void writeBytes(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // Declared before the vault, so it is destroyed after it and the key folder exists for as long
    // as the vault does.
    QTemporaryDir m_keys;
    std::unique_ptr<PasswordVault> m_vault;
    // Held by pointer because init() replaces it for every row.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
