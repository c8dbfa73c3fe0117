// Keeps the remembered access password out of the settings file in clear.
//
// The password is sealed with a random per-user key kept in <keyDir>/password.key (mode 0600). A
// settings file copied to another account or machine then loads with an empty password instead of
// leaking it. Files written before protection existed hold the password in clear and still load.
#pragma once

#include <QString>

namespace app {

class PasswordVault {
public:
    explicit PasswordVault(QString keyDir);

    // <user configuration directory>/bms-tool; empty when the platform gives no such directory.
    static QString defaultKeyDir();

    const QString &keyDir() const { return m_keyDir; }
    // Empty when keyDir is empty (no key can be had then).
    QString keyPath() const;

    // "enc1:" + base64url without padding of nonce | secretbox(padded UTF-8 text); no comma, CR or
    // LF. The key is created on first use. The empty password is sealed as well, and the padding
    // hides the length within 32-byte blocks, so the field does not tell whether a password is set.
    // Returns "" when no key can be read or created: the password is then not remembered, rather
    // than written in clear.
    QString protect(const QString &plain) const;

    // A field without the prefix is returned as it is (a plain password from an older file). A
    // prefixed field that does not open (no key, someone else's key, damaged) gives "". Never
    // creates a key.
    QString unprotect(const QString &field) const;

    static bool isProtected(const QString &field);

    // What a seal would find at keyPath(), without creating anything. A link is never followed
    // (it counts as unusable, so it is never replaced), nor is anything but a regular file read.
    struct KeyStatus {
        enum class State { Usable, Missing, Unusable };
        State state = State::Missing;
        bool exposed = false;  // usable, but group or others may read or write it
        QString reasonChinese; // why it is unusable
        QString reasonEnglish;
    };
    KeyStatus keyStatus() const;

private:
    QString m_keyDir;
};

} // namespace app
