/*
 * Seals a password with libsodium's secretbox under a random key kept in its own file, and returns
 * it as prefixed text fit for a settings field. protect() reads or creates the key, pads the
 * password, encrypts it and encodes the result; unprotect() undoes these steps in reverse. Both
 * return a null string on failure. keyStatus() tells why a key cannot be used, and never creates
 * one. The key is read from disk on each call and wiped afterwards, so no copy stays in the
 * object.
 */
#include "app/password_vault.h"

#include <QStringDecoder>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace app {

namespace {

constexpr char kPrefix[] = "enc1:";
// sizeof counts the terminating zero too, so one is taken off, leaving 5.
constexpr qsizetype kPrefixLength = sizeof kPrefix - 1;
// Padding to whole blocks hides the exact length: passwords of 0 to 31 bytes all become 32, and
// one of 32 bytes becomes 64.
constexpr std::size_t kPadBlock = 32;
constexpr int kBase64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;

// The static makes the initialisation run once, even with several threads. sodium_init() returns 1
// when the library was already set up, hence the test for >= 0.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Heap buffer that is wiped before it is released.
class SecretBytes {
public:
    // The size is fixed at construction. Growing the vector would release the old block without
    // wiping it.
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() { sodium_memzero(m_bytes.data(), m_bytes.size()); }
    unsigned char *data() { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// The bytes are undefined until readKey() or createKey() succeeds. Copying is barred so that no
// second copy of the key needs wiping.
struct Key {
    unsigned char bytes[kKeyBytes];
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

// data() detaches a shared QByteArray, so this clears the secret only when the array is the sole
// owner of its buffer, as in protect().
void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// read() may deliver less than asked, so it is repeated until the buffer is full. A file that ends
// early counts as a failure.
bool readFully(int fd, unsigned char *out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const unsigned char *in, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Missing is kept apart from Unusable because only a missing key may be created.
enum class KeyRead { Ok, Missing, Unusable };

using KeyStatus = PasswordVault::KeyStatus;

// Callers that need only the result pass a null status. The reasons are sentence endings, meant to
// follow the name of the key file.
void refuse(KeyStatus *status, QString chinese, QString english) {
    if (!status)
        return;
    status->state = KeyStatus::State::Unusable;
    status->reasonChinese = std::move(chinese);
    status->reasonEnglish = std::move(english);
}

// O_NOFOLLOW: a link may point anywhere, even at another user's file; O_NONBLOCK: a FIFO put in
// its place must not hang the start.
KeyRead readKey(const QByteArray &path, Key &key, KeyStatus *status = nullptr) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        if (error == ENOENT) {
            if (status)
                status->state = KeyStatus::State::Missing;
            return KeyRead::Missing;
        }
        if (error == ELOOP)
            refuse(status, QStringLiteral("是符号链接"), QStringLiteral("is a symbolic link"));
        else
            refuse(status, QStringLiteral("无法打开（%1）").arg(QString::fromLocal8Bit(std::strerror(error))),
                   QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(error))));
        return KeyRead::Unusable;
    }
    struct stat st {};
    KeyRead result = KeyRead::Unusable;
    // Checks the open descriptor rather than the path, so the file examined is the very one that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse(status, QStringLiteral("不是普通文件"), QStringLiteral("is not a regular file"));
    } else if (st.st_size != static_cast<off_t>(kKeyBytes)) {
        refuse(status, QStringLiteral("有 %1 字节，应为 %2 字节").arg(st.st_size).arg(kKeyBytes),
               QStringLiteral("holds %1 bytes instead of %2").arg(st.st_size).arg(kKeyBytes));
    } else if (!readFully(fd, key.bytes, kKeyBytes)) {
        refuse(status, QStringLiteral("无法读取"), QStringLiteral("cannot be read"));
    } else {
        result = KeyRead::Ok;
        if (status) {
            status->state = KeyStatus::State::Usable;
            // Any permission bit for group or others marks the key as exposed: 0640 leaves 040,
            // 0600 leaves 0. The key stays usable either way.
            status->exposed = (st.st_mode & 077) != 0;
        }
    }
    ::close(fd);
    return result;
}

// The key only ever appears under its final name complete and 0600: it is written to a private
// temporary file first and then hard-linked into place, which also fails (EEXIST) instead of
// replacing a key another instance made meanwhile.
bool createKey(const QString &dir, const QByteArray &path, Key &key) {
    if (!QFileInfo(dir).isDir()) {
        const QString parent = QFileInfo(dir).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // Only the last folder gets mode 0700. EEXIST is accepted because another instance may
        // have made it since the check above.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }

    // The temporary file sits beside the final one, because a hard link cannot cross file systems.
    QByteArray tmpl = path + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // 0600 regardless of umask
    if (fd < 0)
        return false;
    crypto_secretbox_keygen(key.bytes);
    // Synced before the link is made, so that a crash does not leave the final name on a key whose
    // bytes never reached the disk.
    const bool written = writeFully(fd, key.bytes, kKeyBytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(tmpl.constData());
        return false;
    }

    const int linked = ::link(tmpl.constData(), path.constData());
    const int linkErrno = errno;
    ::unlink(tmpl.constData());
    if (linked == 0)
        return true;
    // Another instance was quicker. Its key overwrites the one generated here, so both seal with
    // the same key.
    if (linkErrno == EEXIST)
        return readKey(path, key) == KeyRead::Ok;

    // File systems without hard links: create in place. A crash here can leave a short file,
    // which is then refused as unusable rather than trusted.
    const int direct = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (direct < 0)
        return errno == EEXIST && readKey(path, key) == KeyRead::Ok;
    const bool ok = writeFully(direct, key.bytes, kKeyBytes) && ::fsync(direct) == 0;
    // close() comes first in the condition, so the descriptor is closed even when writing failed.
    if (::close(direct) != 0 || !ok) {
        ::unlink(path.constData());
        return false;
    }
    return true;
}

} // namespace

PasswordVault::PasswordVault(QString keyDir) : m_keyDir(std::move(keyDir)) {}

QString PasswordVault::defaultKeyDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Empty when the system names no configuration folder; with an empty folder protect() returns
    // null and keyStatus() reports that the key has no place.
    return base.isEmpty() ? QString() : base + QStringLiteral("/bms-tool");
}

QString PasswordVault::keyPath() const {
    return m_keyDir.isEmpty() ? QString() : m_keyDir + QStringLiteral("/password.key");
}

bool PasswordVault::isProtected(const QString &field) {
    return field.startsWith(QLatin1String(kPrefix, kPrefixLength));
}

PasswordVault::KeyStatus PasswordVault::keyStatus() const {
    KeyStatus status;
    if (m_keyDir.isEmpty()) {
        refuse(&status, QStringLiteral("没有可用的位置"), QStringLiteral("has no place to live"));
        return status;
    }
    Key key;
    // The return value is not needed, since readKey() fills in the status in every case.
    readKey(QFile::encodeName(keyPath()), key, &status);
    return status;
}

QString PasswordVault::protect(const QString &plain) const {
    if (m_keyDir.isEmpty() || !sodiumReady())
        return {};
    const QByteArray path = QFile::encodeName(keyPath());
    Key key;
    const KeyRead state = readKey(path, key);
    // An existing file of the wrong size is left alone: it is not ours to overwrite.
    if (state == KeyRead::Unusable || (state == KeyRead::Missing && !createKey(m_keyDir, path, key)))
        return {};

    QByteArray utf8 = plain.toUtf8();
    const auto length = static_cast<std::size_t>(utf8.size());
    // Padding adds 1 to 32 bytes, so one extra block is always enough: 5 bytes grow to 32, and 32
    // grow to 64.
    SecretBytes padded(length + kPadBlock);
    if (length > 0)
        std::memcpy(padded.data(), utf8.constData(), length);
    wipe(utf8);
    std::size_t paddedLength = 0;
    if (sodium_pad(&paddedLength, padded.data(), length, kPadBlock, padded.size()) != 0)
        return {};

    // The layout is nonce, authentication tag, then ciphertext: 24 + 16 + 32 = 72 bytes for a
    // password under 32 bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + paddedLength);
    // A fresh nonce for each call is essential, as reusing one under the same key would break the
    // secrecy. It also makes the same password give a different field each time.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, padded.data(), paddedLength, box.data(),
                          key.bytes);

    QByteArray text(static_cast<qsizetype>(sodium_base64_encoded_len(box.size(), kBase64Variant)), '\0');
    sodium_bin2base64(text.data(), static_cast<std::size_t>(text.size()), box.data(), box.size(),
                      kBase64Variant);
    // The encoded length includes a terminating zero, which must not end up in the field.
    text.truncate(static_cast<qsizetype>(std::strlen(text.constData())));
    return QLatin1String(kPrefix, kPrefixLength) + QString::fromLatin1(text);
}

QString PasswordVault::unprotect(const QString &field) const {
    // A field without the prefix is taken as a plain password and returned unchanged.
    if (!isProtected(field))
        return field;
    if (m_keyDir.isEmpty() || !sodiumReady())
        return {};

    constexpr std::size_t minBox = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kPadBlock;
    const QByteArray text = field.mid(kPrefixLength).toLatin1();
    // The smallest box of 72 bytes encodes to 96 characters; the 1 taken off is the terminating
    // zero that the macro counts.
    if (static_cast<std::size_t>(text.size()) < sodium_base64_ENCODED_LEN(minBox, kBase64Variant) - 1)
        return {};
    std::vector<unsigned char> box(static_cast<std::size_t>(text.size()));
    std::size_t boxLength = 0;
    const char *end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character and still reports
    // success. Comparing end with the end of the text is what rejects trailing junk.
    if (sodium_base642bin(box.data(), box.size(), text.constData(), static_cast<std::size_t>(text.size()),
                          nullptr, &boxLength, &end, kBase64Variant) != 0 ||
        end != text.constData() + text.size())
        return {};
    if (boxLength < minBox)
        return {};

    Key key;
    if (readKey(QFile::encodeName(keyPath()), key) != KeyRead::Ok)
        return {};
    // The check against minBox keeps these subtractions from wrapping below zero.
    const std::size_t sealedLength = boxLength - crypto_secretbox_NONCEBYTES;
    SecretBytes padded(sealedLength - crypto_secretbox_MACBYTES);
    // Fails when the field was altered or sealed under another key, for instance after the key
    // file was replaced.
    if (crypto_secretbox_open_easy(padded.data(), box.data() + crypto_secretbox_NONCEBYTES, sealedLength,
                                   box.data(), key.bytes) != 0)
        return {};
    std::size_t length = 0;
    if (sodium_unpad(&length, padded.data(), padded.size(), kPadBlock) != 0)
        return {};
    // Keep a leading U+FEFF: it is part of the password, not a byte order mark.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8(
        QByteArrayView(reinterpret_cast<const char *>(padded.data()), static_cast<qsizetype>(length)));
}

} // namespace app
