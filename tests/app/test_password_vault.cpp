#include "app/password_vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using app::PasswordVault;

namespace {

mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestPasswordVault : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp.reset(new QTemporaryDir);
        QVERIFY(m_tmp->isValid());
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << QStringLiteral("secret");
        QTest::newRow("eleven") << QStringLiteral("abcdefghijk");
        QTest::newRow("longer than a pad block") << QStringLiteral("p").repeated(45);
        QTest::newRow("commas and line ends") << QStringLiteral(",a,\r\nb,");
        QTest::newRow("non-ascii") << QStringLiteral("密码ü");
        QTest::newRow("looks protected") << QStringLiteral("enc1:abc");
        QTest::newRow("leading U+FEFF") << QString(QChar(0xFEFF)) + QStringLiteral("pw");
    }
    void roundTrip() {
        QFETCH(QString, plain);
        const QString keyDir = m_tmp->filePath(QStringLiteral("a/b"));
        const QString field = PasswordVault(keyDir).protect(plain);

        QVERIFY(PasswordVault::isProtected(field));
        QVERIFY(!field.contains(u',') && !field.contains(u'\r') && !field.contains(u'\n'));
        QVERIFY(!field.contains(u'='));
        if (!plain.isEmpty())
            QVERIFY(!field.mid(5).contains(plain));
        // A fresh instance (next program start) reads it back with the stored key.
        QCOMPARE(PasswordVault(keyDir).unprotect(field), plain);
    }

    void fieldHidesWhetherAPasswordIsSet() {
        const PasswordVault vault(m_tmp->path());
        const QString none = vault.protect(QString());
        const QString some = vault.protect(QStringLiteral("12345678901"));
        QCOMPARE(none.size(), some.size());
        // Fresh nonce each time: equal passwords give different fields.
        QVERIFY(vault.protect(QStringLiteral("x")) != vault.protect(QStringLiteral("x")));
    }

    void plainFieldIsThePassword_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("empty") << QString();
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("word") << QStringLiteral("secret");
        QTest::newRow("prefix lookalike") << QStringLiteral("ENC1:abc");
    }
    void plainFieldIsThePassword() {
        QFETCH(QString, field);
        // No key exists and none is needed.
        const PasswordVault vault(m_tmp->path());
        QCOMPARE(vault.unprotect(field), field);
        QVERIFY(!QFile::exists(vault.keyPath()));
    }

    void unopenableFieldGivesEmpty_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("other user's key") << QStringLiteral("foreign");
        QTest::newRow("no key file") << QStringLiteral("nokey");
        QTest::newRow("key file wrong size") << QStringLiteral("shortkey");
        QTest::newRow("flipped character") << QStringLiteral("flip");
        QTest::newRow("truncated") << QStringLiteral("truncate");
        QTest::newRow("extended") << QStringLiteral("extend");
        QTest::newRow("bad base64") << QStringLiteral("badchar");
        QTest::newRow("padding") << QStringLiteral("padding");
        QTest::newRow("prefix only") << QStringLiteral("prefixonly");
    }
    void unopenableFieldGivesEmpty() {
        QFETCH(QString, damage);
        const QString mine = m_tmp->filePath(QStringLiteral("mine"));
        const PasswordVault vault(mine);
        QString field = vault.protect(QStringLiteral("hunter2"));
        QVERIFY(PasswordVault::isProtected(field));
        const QString sealed = field.mid(5);

        QString reader = mine;
        if (damage == u"foreign") {
            reader = m_tmp->filePath(QStringLiteral("other"));
            PasswordVault(reader).protect(QStringLiteral("anything"));
            QVERIFY(QFile::exists(PasswordVault(reader).keyPath()));
        } else if (damage == u"nokey") {
            reader = m_tmp->filePath(QStringLiteral("empty"));
        } else if (damage == u"shortkey") {
            QFile key(vault.keyPath());
            QVERIFY(key.open(QIODevice::ReadWrite));
            QVERIFY(key.resize(31));
        } else if (damage == u"flip") {
            const qsizetype at = field.size() / 2;
            field[at] = field[at] == u'A' ? u'B' : u'A';
        } else if (damage == u"truncate") {
            field.chop(4);
        } else if (damage == u"extend") {
            field += QStringLiteral("AAAA");
        } else if (damage == u"badchar") {
            field[field.size() - 3] = u'+';
        } else if (damage == u"padding") {
            field += u'=';
        } else if (damage == u"prefixonly") {
            field = QStringLiteral("enc1:");
        }

        const QString result = PasswordVault(reader).unprotect(field);
        QVERIFY2(result.isEmpty(), "an unopenable field must not come back as text");
        if (damage == u"nokey")
            QVERIFY(!QFile::exists(PasswordVault(reader).keyPath()));
    }

    void keyFileIsPrivateWhateverTheUmask() {
        const mode_t old = ::umask(0);
        const QString keyDir = m_tmp->filePath(QStringLiteral("new/dir"));
        const PasswordVault vault(keyDir);
        const QString field = vault.protect(QStringLiteral("pw"));
        ::umask(old);

        QVERIFY(PasswordVault::isProtected(field));
        QCOMPARE(QFileInfo(vault.keyPath()).size(), 32);
        QCOMPARE(modeOf(vault.keyPath()), mode_t(0600));
        QCOMPARE(modeOf(keyDir), mode_t(0700));
        // No temporary key files left next to it.
        QCOMPARE(QDir(keyDir).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("password.key")});
    }

    void keyIsKeptAcrossUses() {
        const PasswordVault vault(m_tmp->path());
        const QString first = vault.protect(QStringLiteral("one"));
        const QByteArray key = [&] {
            QFile f(vault.keyPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        vault.protect(QStringLiteral("two"));
        QFile f(vault.keyPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), key);
        QCOMPARE(vault.unprotect(first), QStringLiteral("one"));
    }

    void noKeyMeansNoPasswordNotAClearOne_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("key dir under a regular file") << QStringLiteral("underfile");
        QTest::newRow("key file wrong size") << QStringLiteral("shortkey");
        QTest::newRow("key path is a directory") << QStringLiteral("keyisdir");
        QTest::newRow("read-only key dir") << QStringLiteral("readonly");
        QTest::newRow("no key dir") << QStringLiteral("nodir");
    }
    void noKeyMeansNoPasswordNotAClearOne() {
        QFETCH(QString, situation);
        QString keyDir = m_tmp->path();
        QByteArray existingKey;
        if (situation == u"underfile") {
            writeBytes(m_tmp->filePath(QStringLiteral("file")), "x");
            keyDir = m_tmp->filePath(QStringLiteral("file/sub"));
        } else if (situation == u"shortkey") {
            existingKey = QByteArray(16, 'k');
            writeBytes(PasswordVault(keyDir).keyPath(), existingKey);
        } else if (situation == u"keyisdir") {
            QVERIFY(QDir(keyDir).mkdir(QStringLiteral("password.key")));
        } else if (situation == u"readonly") {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root");
            keyDir = m_tmp->filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkdir(keyDir));
            QVERIFY(QFile::setPermissions(keyDir, QFile::ReadOwner | QFile::ExeOwner));
        } else if (situation == u"nodir") {
            keyDir = QString();
        }

        const QString field = PasswordVault(keyDir).protect(QStringLiteral("secret"));
        if (situation == u"readonly")
            QFile::setPermissions(keyDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(field, QString());
        if (!existingKey.isEmpty()) {
            QFile f(PasswordVault(keyDir).keyPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), existingKey);
        }
    }

    void defaultKeyDirFollowsUserConfigDir() {
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp->path()));
        const QString dir = PasswordVault::defaultKeyDir();
        if (wasSet)
            qputenv("XDG_CONFIG_HOME", old);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(dir, m_tmp->path() + QStringLiteral("/bms-tool"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

QTEST_GUILESS_MAIN(TestPasswordVault)
#include "test_password_vault.moc"
