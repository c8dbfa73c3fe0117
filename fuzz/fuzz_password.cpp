// The password vault: any field opens to its password or to "", and any
// password sealed opens again to itself and nothing else.
#include "fuzz_check.h"

#include "app/password_vault.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

QTemporaryDir *keyHome = nullptr;
const app::PasswordVault *vault = nullptr;
const app::PasswordVault *other = nullptr; // someone else's key
const app::PasswordVault *noKey = nullptr;

std::string utf8(const QString &s) {
    return fuzz::quoted(s.toUtf8().toStdString());
}

// The sealed form of a password of n UTF-8 bytes: prefix, base64 without
// padding of nonce (24), tag (16) and the text padded to whole 32-byte blocks.
qsizetype sealedLength(qsizetype n) {
    const qsizetype box = 24 + 16 + (n / 32 + 1) * 32;
    return 5 + (4 * box + 2) / 3;
}

bool isCleanField(const QString &s) {
    return !s.contains(u',') && !s.contains(u'\r') && !s.contains(u'\n');
}

void checkUnprotect(const QString &field) {
    const QString opened = vault->unprotect(field);
    if (!app::PasswordVault::isProtected(field)) {
        FUZZ_CHECK(opened == field);
        FUZZ_CHECK(noKey->unprotect(field) == field);
        return;
    }
    // A field the fuzzer made was never sealed with this run's fresh key.
    FUZZ_CHECK_MSG(opened.isEmpty(), utf8(field) + " -> " + utf8(opened));
    FUZZ_CHECK(noKey->unprotect(field).isEmpty());
}

void checkRoundTrip(const QString &plain, const QString &expected, const std::uint8_t *edits, std::size_t n) {
    const QString sealed = vault->protect(plain);
    FUZZ_CHECK(app::PasswordVault::isProtected(sealed));
    FUZZ_CHECK_MSG(isCleanField(sealed), utf8(sealed));
    FUZZ_CHECK_MSG(sealed.size() == sealedLength(plain.toUtf8().size()), utf8(sealed));
    const QString opened = vault->unprotect(sealed);
    FUZZ_CHECK_MSG(opened == expected, utf8(expected) + " -> " + utf8(opened));
    FUZZ_CHECK(other->unprotect(sealed).isEmpty());
    FUZZ_CHECK(noKey->unprotect(sealed).isEmpty());
    FUZZ_CHECK(noKey->protect(plain).isEmpty());

    // A damaged field opens to nothing: edits are (position, character) pairs.
    QString damaged = sealed;
    for (std::size_t i = 0; i + 1 < n && i < 16; i += 2) {
        const qsizetype at = edits[i] % (damaged.size() + 1);
        const char16_t c = edits[i + 1];
        if (c == 0)
            damaged.truncate(at);
        else if (at == damaged.size())
            damaged.append(QChar(c));
        else
            damaged[at] = QChar(c);
    }
    const QString fromDamaged = vault->unprotect(damaged);
    if (!app::PasswordVault::isProtected(damaged))
        FUZZ_CHECK(fromDamaged == damaged); // the prefix went: an old plain password
    else if (damaged == sealed)
        FUZZ_CHECK(fromDamaged == expected);
    else
        FUZZ_CHECK_MSG(fromDamaged.isEmpty() || fromDamaged == expected,
                       utf8(damaged) + " -> " + utf8(fromDamaged));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    keyHome = new QTemporaryDir;
    vault = new app::PasswordVault(keyHome->filePath(QStringLiteral("key")));
    other = new app::PasswordVault(keyHome->filePath(QStringLiteral("other")));
    noKey = new app::PasswordVault(QString());
    FUZZ_CHECK(!other->protect(QString()).isEmpty());
    std::atexit([] { delete keyHome; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
    checkUnprotect(text);
    checkUnprotect(QStringLiteral("enc1:") + text);
    checkUnprotect(QString::fromLatin1(bytes, static_cast<qsizetype>(size)));

    // The password: the text up to the first NUL byte; what follows damages its sealed form.
    std::size_t cut = 0;
    while (cut < size && data[cut] != 0)
        ++cut;
    const QString plain = QString::fromUtf8(bytes, static_cast<qsizetype>(cut));
    const std::uint8_t *edits = cut < size ? data + cut + 1 : data + size;
    const std::size_t nEdits = cut < size ? size - cut - 1 : 0;
    checkRoundTrip(plain, plain, edits, nEdits);

    // UTF-16 as it comes: any valid text opens to itself exactly (a leading U+FEFF
    // included); lone surrogates cannot survive UTF-8, those must only not crash.
    std::u16string units(cut / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const QString raw(reinterpret_cast<const QChar *>(units.data()), static_cast<qsizetype>(units.size()));
    if (raw.isValidUtf16())
        checkRoundTrip(raw, raw, nullptr, 0);
    else
        (void)vault->unprotect(vault->protect(raw));
    return 0;
}
