/*
 * Checks how a password is sealed into one field of the settings line, and how the settings store
 * behaves when the key is in trouble. protect() makes the key file when there is none and seals
 * with it; unprotect(), also from a later instance, needs the same key and passes unsealed fields
 * through. A field that cannot be opened gives an empty password, and a password that cannot be
 * sealed is not written in clear. An existing key is not replaced, even when unusable. The tests
 * share m_tmp, which init() renews before each run.
 */
#include "app/password_vault.h"
#include "app/settings_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using app::PasswordVault;

namespace {

// A failed stat gives all permission bits, which equals neither of the modes expected below, so a
// missing file cannot pass. The mask removes the file type bits.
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

// The marker keeps a file that cannot be read apart from one that is empty.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry under root as it is on disk (links not followed): a save that made or replaced a
// key, or left a temporary file behind, changes this.
QStringList tree(const QString &root) {
    // Each entry becomes one line with path, mode in octal and size, followed by the link target
    // or the content in hex. Comparing two such lists shows a changed byte or mode as well as an
    // added file.
    QStringList out;
    // Hidden brings in dot files, and System brings in links whose target is gone.
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString entry = QStringLiteral("%1 %2 %3").arg(path).arg(st.st_mode, 0, 8).arg(st.st_size);
        if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        else if (S_ISREG(st.st_mode))
            entry += QStringLiteral(" ") + QString::fromLatin1(readBytes(path).toHex());
        out << entry;
    }
    // The iterator promises no order, so the list is sorted to make two runs comparable.
    out.sort();
    return out;
}

// The password is the third field: "h,1,enc1:x,2" gives "enc1:x". Splitting at commas works
// because a sealed field has none, and a line that is too short gives an empty result.
QByteArray passwordField(const QByteArray &line) {
    return line.split(',').value(2);
}

} // namespace

class TestPasswordVault : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so every row starts without a key. Replacing the
    // pointer deletes the previous folder.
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
        // Text that happens to start with the prefix must still be sealed, or it would later be
        // taken for a sealed field and fail to open.
        QTest::newRow("looks protected") << QStringLiteral("enc1:abc");
        // UTF-8 decoding in Qt drops a leading U+FEFF as a byte order mark, so this character is
        // easily lost on the way back.
        QTest::newRow("leading U+FEFF") << QString(QChar(0xFEFF)) + QStringLiteral("pw");
    }
    void roundTrip() {
        QFETCH(QString, plain);
        // Neither folder exists yet, so protect() has to make both levels before it can store a
        // key.
        const QString keyDir = m_tmp->filePath(QStringLiteral("a/b"));
        const QString field = PasswordVault(keyDir).protect(plain);

        QVERIFY(PasswordVault::isProtected(field));
        // The field goes into a settings line whose values are separated by commas, so a comma or
        // line end in it would shift or cut the fields after it.
        QVERIFY(!field.contains(u',') && !field.contains(u'\r') && !field.contains(u'\n'));
        QVERIFY(!field.contains(u'='));
        // mid(5) skips the five characters of "enc1:". The empty password is left out because
        // every string contains the empty string.
        if (!plain.isEmpty())
            QVERIFY(!field.mid(5).contains(plain));
        // A fresh instance (next program start) reads it back with the stored key.
        QCOMPARE(PasswordVault(keyDir).unprotect(field), plain);
    }

    void fieldHidesWhetherAPasswordIsSet() {
        const PasswordVault vault(m_tmp->path());
        // An empty password and one of eleven characters must give fields of equal length, so the
        // length does not tell whether a password is set.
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
        // The prefix is matched with its case: "ENC1:" is an ordinary password and comes back
        // unchanged.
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
    // One good field is sealed, then either the field or the key it is read with is damaged. The
    // outcome must be empty in each case; returning the field's text would pass it on as if it
    // were the password.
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
            // Sealing anything makes a second, valid key in the other folder, so this row fails on
            // the wrong key and not on a missing one.
            PasswordVault(reader).protect(QStringLiteral("anything"));
            QVERIFY(QFile::exists(PasswordVault(reader).keyPath()));
        } else if (damage == u"nokey") {
            reader = m_tmp->filePath(QStringLiteral("empty"));
        } else if (damage == u"shortkey") {
            QFile key(vault.keyPath());
            QVERIFY(key.open(QIODevice::ReadWrite));
            // One byte short of the 32 that a key has.
            QVERIFY(key.resize(31));
        } else if (damage == u"flip") {
            const qsizetype at = field.size() / 2;
            // The replacement always differs: 'A' becomes 'B', and any other character becomes
            // 'A'.
            field[at] = field[at] == u'A' ? u'B' : u'A';
        } else if (damage == u"truncate") {
            // Four base64 characters carry three bytes, so what is left is still well-formed and
            // has to be refused for its content.
            field.chop(4);
        } else if (damage == u"extend") {
            // "AAAA" decodes to three zero bytes, so this too is valid base64 with data added at
            // the end.
            field += QStringLiteral("AAAA");
        } else if (damage == u"badchar") {
            // '+' belongs to the standard base64 alphabet but not to the URL-safe one.
            field[field.size() - 3] = u'+';
        } else if (damage == u"padding") {
            // protect() writes no '=', so a field that has one is not in the form it produces.
            field += u'=';
        } else if (damage == u"prefixonly") {
            field = QStringLiteral("enc1:");
        }

        const QString result = PasswordVault(reader).unprotect(field);
        QVERIFY2(result.isEmpty(), "an unopenable field must not come back as text");
        // Reading must not create a key: a new one could not open the old field anyway.
        if (damage == u"nokey")
            QVERIFY(!QFile::exists(PasswordVault(reader).keyPath()));
    }

    void keyFileIsPrivateWhateverTheUmask() {
        // With a umask of 0 the system removes no permission bits, so 0600 and 0700 have to come
        // from the vault itself. A file created with 0666 would stay 0666 and fail. The old umask
        // is put back before the first check, since a failed check leaves the function.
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
        // The key is read right after the first use, before the second protect() has a chance to
        // change it.
        const QByteArray key = [&] {
            QFile f(vault.keyPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        vault.protect(QStringLiteral("two"));
        QFile f(vault.keyPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), key);
        // A replaced key would make the first field unreadable, so opening it confirms the same
        // rule from the user's side.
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
    // Each row makes it impossible to store or load a key. protect() must then return an empty
    // field, which loses the password but does not write it in clear.
    void noKeyMeansNoPasswordNotAClearOne() {
        QFETCH(QString, situation);
        QString keyDir = m_tmp->path();
        QByteArray existingKey;
        if (situation == u"underfile") {
            writeBytes(m_tmp->filePath(QStringLiteral("file")), "x");
            // "file" is a regular file, so no folder can be made beneath it.
            keyDir = m_tmp->filePath(QStringLiteral("file/sub"));
        } else if (situation == u"shortkey") {
            // Remembered so that the end of the test can show the unusable file was left as it
            // was.
            existingKey = QByteArray(16, 'k');
            writeBytes(PasswordVault(keyDir).keyPath(), existingKey);
        } else if (situation == u"keyisdir") {
            QVERIFY(QDir(keyDir).mkdir(QStringLiteral("password.key")));
        } else if (situation == u"readonly") {
            // Root may write despite the mode, so the folder would not be read-only for it.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root");
            keyDir = m_tmp->filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkdir(keyDir));
            // Read and search are allowed but not write, so the vault can look for a key there but
            // cannot create one.
            QVERIFY(QFile::setPermissions(keyDir, QFile::ReadOwner | QFile::ExeOwner));
        } else if (situation == u"nodir") {
            keyDir = QString();
        }

        const QString field = PasswordVault(keyDir).protect(QStringLiteral("secret"));
        // Given back before the comparison, which leaves the function when it fails.
        if (situation == u"readonly")
            QFile::setPermissions(keyDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(field, QString());
        if (!existingKey.isEmpty()) {
            QFile f(PasswordVault(keyDir).keyPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), existingKey);
        }
    }

    // A key that cannot be used must cost neither the sealed password nor the key: the field is
    // written back as it was, nothing is made over the key, and the password opens again once
    // the key is back. One line says so, on the first save only.
    void troubledKeyKeepsTheStoredPassword_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("usable");
        QTest::newRow("key file wrong size") << QStringLiteral("short") << false;
        QTest::newRow("key file empty") << QStringLiteral("empty") << false;
        QTest::newRow("key file unreadable") << QStringLiteral("mode000") << false;
        QTest::newRow("key path is a directory") << QStringLiteral("dir") << false;
        QTest::newRow("dangling link") << QStringLiteral("dangling") << false;
        QTest::newRow("link to a good key elsewhere") << QStringLiteral("link") << false;
        QTest::newRow("key folder is a file") << QStringLiteral("folderfile") << false;
        QTest::newRow("key readable by others") << QStringLiteral("exposed") << true;
    }
    void troubledKeyKeepsTheStoredPassword() {
        QFETCH(QString, trouble);
        QFETCH(bool, usable);
        // The tree is taken from this outer folder, so it also shows when the key's own folder has
        // been swapped for a file.
        const QString keys = m_tmp->filePath(QStringLiteral("keys"));
        const QString keyDir = keys + QStringLiteral("/bms-tool");
        const PasswordVault vault(keyDir);
        // Sealed while the key is still good; this also creates the key that the rows then damage.
        const QByteArray sealed = vault.protect(QStringLiteral("hunter2")).toLatin1();
        QVERIFY(PasswordVault::isProtected(QString::fromLatin1(sealed)));
        const QByteArray key = readBytes(vault.keyPath());
        QCOMPARE(key.size(), 32);
        const QByteArray keyPath = QFile::encodeName(vault.keyPath());
        // Lies outside the keys folder, so moving the key here does not add an entry to the tree
        // being compared.
        const QString aside = m_tmp->filePath(QStringLiteral("aside.key"));

        if (trouble == u"short") {
            QVERIFY(QFile::resize(vault.keyPath(), 31));
        } else if (trouble == u"empty") {
            QVERIFY(QFile::resize(vault.keyPath(), 0));
        } else if (trouble == u"mode000") {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind root (the directory row stands in)");
            QVERIFY(::chmod(keyPath.constData(), 0) == 0);
        } else if (trouble == u"dir") {
            QVERIFY(QFile::remove(vault.keyPath()));
            QVERIFY(QDir().mkdir(vault.keyPath()));
        } else if (trouble == u"dangling") {
            QVERIFY(QFile::rename(vault.keyPath(), aside));
            // Nothing is at the target. A save that took this for a missing key could make a new
            // one, and the tree would then differ.
            QVERIFY(::symlink("/nonexistent/password.key", keyPath.constData()) == 0);
        } else if (trouble == u"link") {
            QVERIFY(QFile::rename(vault.keyPath(), aside));
            // The target is a good key, yet the link is expected to count as unusable: the key
            // path itself has to be a regular file.
            QVERIFY(::symlink(QFile::encodeName(aside).constData(), keyPath.constData()) == 0);
        } else if (trouble == u"folderfile") {
            QVERIFY(QDir(keyDir).removeRecursively());
            writeBytes(keyDir, "not a folder");
        } else if (trouble == u"exposed") {
            // Others may read the key, but it still works. This row expects the password to load
            // and a notice that is not a failure.
            QVERIFY(::chmod(keyPath.constData(), 0644) == 0);
        }

        const QString data = m_tmp->filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkdir(data));
        const QString path = app::settingsPath(data);
        // The sealed field stands third in the line, after host and port, where passwordField()
        // looks for it.
        const QByteArray before = "host,8000," + sealed + ",100000000,1,0,0,1,";
        writeBytes(path, before);
        // Taken after the damage, so it describes the troubled state that loading and saving must
        // leave alone.
        const QStringList keysBefore = tree(keys);

        app::SettingsStore store(path, vault);
        app::UserSettings s = store.load();
        QCOMPARE(s.password, usable ? QStringLiteral("hunter2") : QString());
        // Changing the port shows that the other settings are still saved while the password
        // cannot be handled.
        s.serverPort = QStringLiteral("8001");
        const QList<app::Notice> first = store.save(s);
        // The same store saves again without a change in the trouble; the notice must not come a
        // second time.
        const QList<app::Notice> second = store.save(s);

        const QByteArray after = readBytes(path);
        QVERIFY(after.startsWith("host,8001,"));
        // With a usable key the field may be sealed afresh, and a new nonce changes its text, so
        // it is opened and compared. Without one the old field must be there byte for byte.
        if (usable)
            QCOMPARE(PasswordVault(keyDir).unprotect(QString::fromLatin1(passwordField(after))),
                     QStringLiteral("hunter2"));
        else
            QCOMPARE(passwordField(after), sealed);
        QCOMPARE(tree(keys), keysBefore);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].failure, !usable);
        QVERIFY2(first[0].english.contains(vault.keyPath()), qPrintable(first[0].english));
        QVERIFY(first[0].chinese.contains(vault.keyPath()));
        QVERIFY(!first[0].english.contains(u'\n') && !first[0].chinese.contains(u'\n'));
        QVERIFY(second.isEmpty());

        // The key put back: the password that was kept opens again.
        if (QFileInfo(keyDir).isFile())
            QVERIFY(QFile::remove(keyDir));
        // Clears the row with a folder at the key path. The call after it removes a file or a link
        // there, and removes the link rather than its target.
        QDir(vault.keyPath()).removeRecursively();
        QFile::remove(vault.keyPath());
        QVERIFY(QDir().mkpath(keyDir));
        writeBytes(vault.keyPath(), key);
        // A newly created file gets its mode from the umask, so it is set to the private mode a
        // key is expected to have.
        QVERIFY(::chmod(keyPath.constData(), 0600) == 0);
        // A new store and a new vault, so the password can come only from the file and the
        // restored key.
        QCOMPARE(app::SettingsStore(path, PasswordVault(keyDir)).load().password, QStringLiteral("hunter2"));
    }

    // With the key unusable a newly typed password cannot be sealed: the one stored stays, and
    // the line says the new one was not remembered.
    void newPasswordWithoutUsableKey() {
        const QString keyDir = m_tmp->filePath(QStringLiteral("k"));
        const PasswordVault vault(keyDir);
        // The key is good for this one call and is cut to 16 bytes on the next line, so the stored
        // field is valid but cannot be opened.
        const QByteArray sealed = vault.protect(QStringLiteral("old")).toLatin1();
        QVERIFY(QFile::resize(vault.keyPath(), 16));
        const QString path = app::settingsPath(m_tmp->path());
        writeBytes(path, "h,1," + sealed + ",2,0,0,0,0,");

        app::SettingsStore store(path, vault);
        app::UserSettings s = store.load();
        s.password = QStringLiteral("new!"); // "!" never turns up in a sealed field
        const QList<app::Notice> first = store.save(s);
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].english.contains(QStringLiteral("new password cannot be remembered")),
                 qPrintable(first[0].english));
        QVERIFY(first[0].failure);
        // Two wrong outcomes are ruled out: losing the old sealed password, and writing the new
        // one as plain text.
        QCOMPARE(passwordField(readBytes(path)), sealed);
        QVERIFY(!readBytes(path).contains("new!"));
        QVERIFY(store.save(s).isEmpty());
    }

    void defaultKeyDirFollowsUserConfigDir() {
        // Kept apart from the value because an unset variable and an empty one both read as empty,
        // and each has to be restored as it was.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp->path()));
        // The variable is put back before the result is compared, so a failure here does not leave
        // later tests with a changed environment.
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

// No widgets are used, so the tests run with a core application and need no display.
QTEST_GUILESS_MAIN(TestPasswordVault)
#include "test_password_vault.moc"
