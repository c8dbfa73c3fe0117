#include "app/password_vault.h"
#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <unistd.h>

using app::PasswordVault;
using app::UserSettings;

Q_DECLARE_METATYPE(UserSettings)

namespace {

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

QByteArray readBack(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

namespace QTest {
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

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_keys.isValid());
        m_vault = std::make_unique<PasswordVault>(m_keys.filePath(QStringLiteral("mine")));
    }

    void init() {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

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
        QTest::newRow("plain password") << QByteArray("10.0.0.1,502,secret,7,0,32,0,0,")
                                        << make("10.0.0.1", "502", "secret", "7", false, 32, 0, true);
        QTest::newRow("long plain password kept whole")
            << QByteArray("h,1,abcdefghijklmnopqrst,2,0,1,0,0,")
            << make("h", "1", "abcdefghijklmnopqrst", "2", false, 1, 0, true);
        QTest::newRow("protected password") << QByteArray("srv,8000,<sealed>,100000000,1,0,0,1,")
                                            << make("srv", "8000", "hunter2", "100000000", true, 0, 0, false);
        QTest::newRow("protected with someone else's key")
            << QByteArray("srv,8000,<foreign>,1,1,0,0,1,") << make("srv", "8000", "", "1", true, 0, 0, false);
        QTest::newRow("language: anything but 0 is Chinese")
            << QByteArray("a,1,p,2,00,0,0,0,") << make("a", "1", "p", "2", true, 0, 0, true);
        QTest::newRow("items read like a leading number")
            << QByteArray("a,1,p,2,0, +12abc,-1,0,") << make("a", "1", "p", "2", false, 12, -1, true);
        QTest::newRow("items without digits read 0")
            << QByteArray("a,1,p,2,0,abc,,0,") << make("a", "1", "p", "2", false, 0, 0, true);
        QTest::newRow("huge items saturate, never wrap") << QByteArray("a,1,p,2,0,4294967299,-99999999999,0,")
                                                         << make("a", "1", "p", "2", false, max, min, true);
        QTest::newRow("transport: empty is network")
            << QByteArray("a,1,p,2,0,0,0,,") << make("a", "1", "p", "2", false, 0, 0, false);
        QTest::newRow("extra fields ignored")
            << QByteArray("a,b,c,d,1,2,1,0,e,f,") << make("a", "b", "c", "d", true, 2, 1, true);
        QTest::newRow("UTF-8 text") << QByteArray("\xe4\xb8\xbb\xe6\x9c\xba,8000,\xc3\xbc,5,0,0,0,0,")
                                    << make(QStringLiteral("主机"), "8000", QStringLiteral("ü"), "5", false,
                                            0, 0, true);
    }
    void parse() {
        QFETCH(QByteArray, file);
        QFETCH(UserSettings, expected);
        file.replace("<sealed>", m_vault->protect(QStringLiteral("hunter2")).toLatin1());
        file.replace(
            "<foreign>",
            PasswordVault(m_keys.filePath(QStringLiteral("other"))).protect(QStringLiteral("x")).toLatin1());
        QCOMPARE(app::parseUserSettings(file, *m_vault), expected);
    }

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

    void savedLineHasTheEightFieldsAndNoClearPassword() {
        const UserSettings s = make("srv", "8000", "hunter2", "100000000", true, 0, 0, false);
        const QString path = app::settingsPath(m_dir->path());
        QVERIFY(app::writeFileAtomically(path, app::formatUserSettings(s, *m_vault)));

        const QByteArray bytes = readBack(path);
        QVERIFY(!bytes.contains("hunter2"));
        QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
        QVERIFY(bytes.startsWith("srv,8000,enc1:"));
        QVERIFY(bytes.endsWith(",100000000,1,0,0,1,"));
        QCOMPARE(bytes.count(','), 8);
        QCOMPARE(app::parseUserSettings(app::readWholeFile(path), *m_vault), s);
    }

    void roundTrip_data() {
        QTest::addColumn<UserSettings>("settings");
        QTest::newRow("defaults") << UserSettings{};
        QTest::newRow("no password") << make("h", "1", "", "019", false, 3, 1, true);
        QTest::newRow("password with commas") << make("10.1.2.3", "8000", "a,b,", "7", true, 32, 0, false);
        QTest::newRow("long password")
            << make("h", "1", QStringLiteral("x").repeated(40), "1", false, 1, 1, true);
        QTest::newRow("no item selected") << make("h", "", "pw", "", true, -1, -1, false);
        QTest::newRow("non-ascii") << make(QStringLiteral("主机"), "1", QStringLiteral("密码"), "2", true, 0,
                                           1, true);
    }
    void roundTrip() {
        QFETCH(UserSettings, settings);
        const QByteArray bytes = app::formatUserSettings(settings, *m_vault);
        if (!settings.password.isEmpty())
            QVERIFY(!bytes.contains(settings.password.toUtf8()));
        QCOMPARE(app::parseUserSettings(bytes, PasswordVault(m_vault->keyDir())), settings);
    }

    void lineBreaksAreDroppedSoTheFileStaysOneLine() {
        const UserSettings s = make("ho\r\nst", "80\n00", "p\r\nw", "1\r", false, 2, 0, true);
        const QByteArray bytes = app::formatUserSettings(s, *m_vault);
        QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
        // The password is sealed, so its line breaks survive.
        QCOMPARE(app::parseUserSettings(bytes, *m_vault),
                 make("host", "8000", "p\r\nw", "1", false, 2, 0, true));
    }

    void withoutAKeyThePasswordIsNotSaved() {
        writeBytes(m_dir->filePath(QStringLiteral("file")), "x");
        const PasswordVault noKey(m_dir->filePath(QStringLiteral("file/keys")));
        const QByteArray bytes =
            app::formatUserSettings(make("h", "1", "hunter2", "2", false, 0, 0, true), noKey);
        QCOMPARE(bytes, QByteArray("h,1,,2,0,0,0,0,"));
    }

    void writeReplacesTheWholeFile() {
        const QString path = app::settingsPath(m_dir->path());
        QVERIFY(app::writeFileAtomically(path, "host,8000,x,1,0,0,0,1,"));
        QVERIFY(app::writeFileAtomically(path, "host,80,x,1,0,0,0,1,"));
        QCOMPARE(readBack(path), QByteArray("host,80,x,1,0,0,0,1,"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bms_user.txt"});
    }

    void failedWriteLeavesTheOldFile_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("read-only directory") << QStringLiteral("readonly");
        QTest::newRow("missing directory") << QStringLiteral("missing");
        QTest::newRow("target is a directory") << QStringLiteral("isdir");
    }
    void failedWriteLeavesTheOldFile() {
        QFETCH(QString, situation);
        const QString dir = m_dir->filePath(QStringLiteral("d"));
        QVERIFY(QDir().mkdir(dir));
        QString path = app::settingsPath(dir);
        writeBytes(path, "old,1,,0,0,0,0,0,");
        if (situation == u"readonly") {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root");
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        } else if (situation == u"missing") {
            path = app::settingsPath(m_dir->filePath(QStringLiteral("nowhere")));
        } else if (situation == u"isdir") {
            path = dir;
        }

        const bool ok = app::writeFileAtomically(path, "new,2,,0,0,0,0,0,");
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!ok);
        QCOMPARE(readBack(app::settingsPath(dir)), QByteArray("old,1,,0,0,0,0,0,"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"bms_user.txt"});
    }

    void readWholeFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("missing") << QStringLiteral("absent.txt") << QByteArray();
        QTest::newRow("directory") << QStringLiteral("sub") << QByteArray();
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

private:
    static void writeBytes(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    QTemporaryDir m_keys;
    std::unique_ptr<PasswordVault> m_vault;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
