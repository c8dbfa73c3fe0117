/*
 * Reads and writes the small data files with a size limit, and builds the one-line user settings
 * on top. readDataFile() tells a missing file from a refused one, and writeDataFile() replaces a
 * file whole or not at all. The two stores remember what load() found, and save() acts on that
 * memory: a refused file is not replaced, and a password field that cannot be sealed anew is
 * written back as it was. So load() has to come before save().
 */
#include "app/settings_file.h"

#include "app/data_dir.h"
#include "app/password_vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// Leading blanks, an optional sign, then digits up to the first non-digit; no digits reads 0.
// Saturates instead of wrapping, so a huge number can never land on a valid item.
int readNumber(QStringView text) {
    qsizetype i = 0;
    const auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // One past the largest int, which is also the magnitude of the smallest: "2147483648" reads as
    // 2147483647, and "-2147483648" as itself.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Once the limit is reached further digits are passed over. Below it, value * 10 + 9 is
        // far inside qint64, so the sum cannot overflow.
        if (value < limit)
            value = value * 10 + (text[i].unicode() - u'0');
    }
    if (value > limit)
        value = limit;
    if (negative)
        return static_cast<int>(-value);
    return value == limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

// A field may hold neither a line end nor the "," that ends it: either would
// shift every later field on the next start (a host name has no comma).
QString oneLine(QString text) {
    text.remove(u'\r');
    text.remove(u'\n');
    text.remove(u',');
    return text;
}

// The padding makes fields 1 to 8 always exist, so a short file reads as if cut off.
const char kPadding[] = ",0,0,0,0,0,0,0,0,0,0,0,0,0,";

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileRead refused(QString chinese, QString english) {
    FileRead r;
    r.state = FileRead::State::Refused;
    r.reasonChinese = std::move(chinese);
    r.reasonEnglish = std::move(english);
    return r;
}

} // namespace

// Fields are taken by position, so their order must match formatUserSettings(). The item numbers
// are not checked against a range here; clampItem() does that.
UserSettings parseUserSettings(const QByteArray &fileBytes, const PasswordVault &vault) {
    QStringList fields = (QString::fromUtf8(fileBytes) + QLatin1String(kPadding)).split(u',');
    if (fields.last().isEmpty())
        fields.removeLast();

    UserSettings s;
    s.serverAddress = fields[0];
    s.serverPort = fields[1];
    s.password = vault.unprotect(fields[2]);
    s.bmcNumber = fields[3];
    // The two flags lean differently on odd text: anything but "0" means Chinese, while only "0"
    // means serial.
    s.chinese = fields[4] != QLatin1String("0");
    s.serialItem = readNumber(fields[5]);
    s.networkModeItem = readNumber(fields[6]);
    s.serialTransport = fields[7] == QLatin1String("0");
    return s;
}

// Seals the password anew, so the field is empty when the vault has no key. SettingsStore uses the
// other overload, to be able to keep the old field.
QByteArray formatUserSettings(const UserSettings &s, const PasswordVault &vault) {
    return formatUserSettings(s, vault.protect(s.password).toLatin1());
}

// passwordField goes in untouched, so a stored field can be written back byte for byte. It must
// hold no comma, or the later fields would shift.
QByteArray formatUserSettings(const UserSettings &s, const QByteArray &passwordField) {
    QByteArray line;
    const auto add = [&line](const QByteArray &field) {
        line += field;
        line += ',';
    };
    add(oneLine(s.serverAddress).toUtf8());
    add(oneLine(s.serverPort).toUtf8());
    add(passwordField);
    add(oneLine(s.bmcNumber).toUtf8());
    add(s.chinese ? "1" : "0");
    add(QByteArray::number(s.serialItem));
    add(QByteArray::number(s.networkModeItem));
    add(s.serialTransport ? "0" : "1");
    return line;
}

// With a count of 4, item 3 stays 3, while 4 and -2 become -1, which Qt's combo boxes take as no
// selection.
int clampItem(int idx, int count) {
    return idx >= 0 && idx < count ? idx : -1;
}

// The old file stays in place until commit() at the end; the earlier returns leave it as it was.
FileWrite writeDataFile(const QString &path, const QByteArray &content, qint64 limit) {
    const auto refuse = [](QString chinese, QString english) {
        return FileWrite{
            .ok = false, .reasonChinese = std::move(chinese), .reasonEnglish = std::move(english)};
    };
    // Exactly limit bytes is still accepted, as it is in readDataFile().
    if (content.size() > limit)
        return refuse(
            QStringLiteral("将超过 %1 字节，下次启动无法读取").arg(limit),
            QStringLiteral("it would be longer than %1 bytes and could not be read back").arg(limit));
    // QSaveFile follows a link and replaces its target.
    struct stat st {};
    // lstat looks at the link itself where stat would look at its target. A failure, as for a file
    // not made yet, goes on to the open.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("它是符号链接"), QStringLiteral("it is a symbolic link"));
    // The user's configuration folder is made on the first save; if that fails the open below
    // says why.
    prepareDataDirFor(path);
    QSaveFile file(path);
    // The reason comes from Qt in one language only, so it serves for both texts.
    const auto fail = [&file, &refuse] {
        const QString reason = file.errorString();
        return refuse(reason, reason);
    };
    // Unbuffered: a short write (full disk) shows here, not in a flush whose failure commit()
    // would not notice, replacing the file with its first bytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    if (file.write(content) != content.size()) {
        // The reason is taken before cancelWriting(), so that it tells of the write.
        FileWrite r = fail();
        file.cancelWriting();
        return r;
    }
    if (!file.commit())
        return fail();
    return {.ok = true, .reasonChinese = {}, .reasonEnglish = {}};
}

// On success error is left untouched; it may be null.
bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error) {
    FileWrite w = writeDataFile(path, content);
    if (!w.ok && error)
        *error = std::move(w.reasonEnglish);
    return w.ok;
}

// Opens first and then examines the descriptor, so the file checked is the file read even if the
// path is replaced in between.
FileRead readDataFile(const QString &path, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Copied at once, since later calls may change errno. ENOTDIR means a parent in the path
        // is not a folder, so the file cannot exist; like ENOENT it is no refusal, and a later
        // save may go ahead.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {};
        return refused(QStringLiteral("无法读取（%1）").arg(systemError(error)),
                       QStringLiteral("cannot be read (%1)").arg(systemError(error)));
    }
    const auto tooLong = [limit] {
        return refused(QStringLiteral("超过 %1 字节").arg(limit),
                       QStringLiteral("is longer than %1 bytes").arg(limit));
    };
    // The branches below fill result instead of returning, so that they all reach the close().
    FileRead result;
    struct stat st {};
    // Opening a directory read-only succeeds, so it is turned away here along with devices and
    // FIFOs.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = refused(QStringLiteral("不是普通文件"), QStringLiteral("is not a regular file"));
    } else if (st.st_size > limit) {
        result = tooLong();
    } else {
        // One byte past the limit tells a file that grew since fstat (or one that reports no size).
        QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
        qsizetype got = 0;
        int error = 0;
        for (;;) {
            // A full buffer means more arrived than fstat told. For 10 bytes and a limit of 100 it
            // holds 11; when they fill, it grows to 101, and a 101st byte proves the file too
            // long. Without growth, the read after the tenth byte returns 0 and ends the loop.
            if (got == bytes.size()) {
                if (got > limit)
                    break;
                bytes.resize(limit + 1);
            }
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
            // A signal interrupted the read before it got data; it is no error of the file.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            got += n;
        }
        if (error != 0) {
            result = refused(QStringLiteral("无法读取（%1）").arg(systemError(error)),
                             QStringLiteral("cannot be read (%1)").arg(systemError(error)));
        } else if (got > limit) {
            result = tooLong();
        } else {
            // Cuts off the spare bytes, which were never initialized.
            bytes.truncate(got);
            bytes.squeeze();
            result.state = FileRead::State::Ok;
            result.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// Missing, refused and empty files all give an empty array; use readDataFile() where the
// difference matters.
QByteArray readWholeFile(const QString &path) {
    return readDataFile(path).bytes;
}

QString factoryPrefix(const QByteArray &fileBytes) {
    return QString::fromUtf8(fileBytes).trimmed();
}

DataFileStore::DataFileStore(QString path, QString whatChinese, QString whatEnglish)
    : path_(std::move(path)), whatChinese_(std::move(whatChinese)), whatEnglish_(std::move(whatEnglish)) {}

QByteArray DataFileStore::load() {
    loaded_ = readDataFile(path_);
    return loaded_.bytes;
}

// An empty list does not prove that the file was saved: after the first notice, later failures
// return nothing.
QList<Notice> DataFileStore::save(const QByteArray &content) {
    const QString where = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());
    QString chinese;
    QString english;
    // Judged by what load() found, not by the disk now, so a file repaired meanwhile is written
    // only after another load().
    if (refused()) {
        chinese = QStringLiteral("%1无法保存：%2 %3，已保持原样。请删除或替换该文件。")
                      .arg(whatChinese_, where, loaded_.reasonChinese);
        english = QStringLiteral("The %1 could not be saved: %2 %3 and was left as it is. "
                                 "Remove or replace that file.")
                      .arg(whatEnglish_, where, loaded_.reasonEnglish);
    } else {
        const FileWrite w = writeDataFile(path_, content);
        if (w.ok)
            return {};
        chinese =
            QStringLiteral("%1无法保存到 %2（%3），已保持原样。").arg(whatChinese_, where, w.reasonChinese);
        english = QStringLiteral("The %1 could not be saved to %2 (%3) and was left as it is.")
                      .arg(whatEnglish_, where, w.reasonEnglish);
    }
    // Only the telling stops here; the next save() tries the write again.
    if (said_)
        return {};
    said_ = true;
    return {Notice{chinese, english}};
}

SettingsStore::SettingsStore(QString path, const PasswordVault &vault)
    : path_(std::move(path)), vault_(vault) {}

// True the first time for a kind, and it uses that time up. Keep it last in a condition, or a
// notice that was not due would count as told.
bool SettingsStore::once(Kind kind) {
    if (said_[kind])
        return false;
    said_[kind] = true;
    return true;
}

UserSettings SettingsStore::load() {
    loaded_ = readDataFile(path_);
    // The raw field is kept beside the opened password, because save() must be able to write it
    // back even when it does not open.
    storedField_ = (loaded_.bytes + kPadding).split(',')[2];
    // With fewer than two commas the third field is padding, not a password: "a,b" gives "0"
    // there, which must not count as one in clear.
    clearOnDisk_ = loaded_.bytes.count(',') >= 2 && !storedField_.isEmpty() &&
                   !PasswordVault::isProtected(QString::fromLatin1(storedField_));
    const UserSettings s = parseUserSettings(loaded_.bytes, vault_);
    storedPassword_ = s.password;
    // Only the contents are dropped; the state and reasons stay for save().
    loaded_.bytes.clear();
    return s;
}

QList<Notice> SettingsStore::save(const UserSettings &s) {
    QList<Notice> notices;
    const QString where = QFileInfo(path_).absoluteFilePath();
    if (loaded_.state == FileRead::State::Refused) {
        if (once(NotSaved))
            notices.append({QStringLiteral("设置无法保存：%1 %2，已保持原样。请删除或替换该文件。")
                                .arg(where, loaded_.reasonChinese),
                            QStringLiteral("The settings could not be saved: %1 %2 and was left as it is. "
                                           "Remove or replace that file.")
                                .arg(where, loaded_.reasonEnglish)});
        return notices;
    }

    // Asked before protect(), which creates a missing key; keyStatus() creates nothing, so it
    // shows what was there.
    const PasswordVault::KeyStatus key = vault_.keyStatus();
    const QString keyPath = vault_.keyPath().isEmpty() ? vault_.keyDir() : vault_.keyPath();
    QByteArray field;
    bool sealed = false;
    if (key.state == PasswordVault::KeyStatus::State::Unusable) {
        // Never a new key over this one, and never the field lost: it opens again once the key is back.
        field = storedField_;
        // A field that did not open was loaded as "", so saving "" again loses nothing, while
        // saving "abc" differs and is told as a lost new password.
        if (s.password != storedPassword_ && once(NewPasswordLost)) {
            // This notice already names the faulty key file, so the plainer one is not to follow
            // on the next save.
            said_[KeyUnusable] = true;
            notices.append(
                {QStringLiteral("新密码无法记住：密码密钥文件 %1 %2。已保存的密码保持原样。"
                                "请恢复密钥文件后再次输入密码。")
                     .arg(keyPath, key.reasonChinese),
                 QStringLiteral("The new password cannot be remembered: the password key file %1 %2. "
                                "The stored password is kept as it is. Restore the key file, then "
                                "enter the password again.")
                     .arg(keyPath, key.reasonEnglish)});
        } else if (once(KeyUnusable)) {
            notices.append(
                {QStringLiteral("密码密钥文件 %1 %2：已保存的密码保持原样。"
                                "请恢复密钥文件（32 字节，仅本人可读写）。")
                     .arg(keyPath, key.reasonChinese),
                 QStringLiteral("The password key file %1 %2: the stored password is kept as it is. "
                                "Restore the key file (32 bytes, readable by you alone).")
                     .arg(keyPath, key.reasonEnglish)});
        }
    } else {
        // An exposed key is still used for sealing; the user is only told.
        if (key.exposed && once(KeyExposed))
            notices.append(
                {QStringLiteral("密码密钥文件 %1 可被其他用户读取或修改：请执行 chmod 600 %1。").arg(keyPath),
                 QStringLiteral("The password key file %1 can be read or changed by other users: "
                                "make it private (chmod 600 %1).")
                     .arg(keyPath),
                 false});
        // Even the empty password seals to a non-empty field, so an empty result can only mean
        // that there is no key.
        const QString protectedField = vault_.protect(s.password);
        sealed = !protectedField.isEmpty();
        if (sealed) {
            field = protectedField.toLatin1();
        } else {
            // The other settings are still saved, with the previous password field beside them.
            field = storedField_;
            if (once(KeyNotMade))
                notices.append(
                    {QStringLiteral("密码无法记住：无法创建密码密钥文件 %1。请确认文件夹 %2 可写。")
                         .arg(keyPath, vault_.keyDir()),
                     QStringLiteral("The password cannot be remembered: the password key file %1 "
                                    "could not be created. Make the folder %2 writable.")
                         .arg(keyPath, vault_.keyDir())});
        }
    }

    const FileWrite written = writeDataFile(path_, formatUserSettings(s, field));
    if (written.ok) {
        // Changed only after the file was replaced, so the memory matches the disk. Without a new
        // seal the file still holds the old field, and storedPassword_ must go on matching that.
        storedField_ = field;
        if (sealed) {
            storedPassword_ = s.password;
            clearOnDisk_ = false;
        }
    } else if (once(NotSaved)) {
        Notice n{
            QStringLiteral("设置无法保存到 %1（%2）。请确认该文件夹可写。").arg(where, written.reasonChinese),
            QStringLiteral("The settings could not be saved to %1 (%2). Make the folder writable.")
                .arg(where, written.reasonEnglish)};
        // The write failed, so a password that was in clear when loaded, and not sealed by a save
        // since, is still there.
        if (clearOnDisk_) {
            n.chinese += QStringLiteral("该文件中的密码仍为明文。");
            n.english += QStringLiteral(" The file still holds the password in clear.");
        }
        notices.append(n);
    }
    return notices;
}

QString settingsPath(const QString &dataDir) {
    return dataDir + QStringLiteral("/bms_user.txt");
}

QString factoryPath(const QString &dataDir) {
    return dataDir + QStringLiteral("/BMS_Factory.txt");
}

} // namespace app
