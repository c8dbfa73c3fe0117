// The settings file "bms_user.txt": one line of eight comma-terminated fields that remembers the
// connection settings between runs, and the small file helpers around it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <bitset>

namespace app {

class PasswordVault;

struct UserSettings {
    QString serverAddress;
    QString serverPort;
    QString password;
    QString bmcNumber;
    bool chinese = false;
    int serialItem = 0;      // 0 is the empty item, n is COMn
    int networkModeItem = 0; // 0 "Remote network", 1 "Direct network"
    bool serialTransport = true;

    bool operator==(const UserSettings &) const = default;
};

inline constexpr int kSerialItemCount = 33; // the empty item and COM1..COM32
inline constexpr int kNetworkModeItemCount = 2;

// Never fails: missing fields take the values of a missing file (address "", port, password and
// BMC number "0", English, item 0, serial). Item numbers are returned as read, unchecked.
UserSettings parseUserSettings(const QByteArray &fileBytes, const PasswordVault &vault);

// address, port, protected password, BMC number, language, serial item, network item, transport,
// each followed by ","; no line end. CR, LF and "," are dropped from the texts so the fields stay in place.
QByteArray formatUserSettings(const UserSettings &s, const PasswordVault &vault);
// The same line with the password field given as it goes into the file (sealed, or kept from it).
QByteArray formatUserSettings(const UserSettings &s, const QByteArray &passwordField);

// idx when it names one of count items, else -1 (no selection).
int clampItem(int idx, int count);

// The data files are a few lines; anything longer is not one of them.
inline constexpr qint64 kMaxDataFileBytes = qint64(1) << 20;

// Replaces path as a whole or leaves it untouched. Never through a symbolic link (its target
// is someone else's file), and never with more than limit bytes: what is written must be
// read back on the next start. Only the creatable data folder (data_dir.h) is made when missing.
struct FileWrite {
    bool ok = false;
    QString reasonChinese; // why not
    QString reasonEnglish;
};
FileWrite writeDataFile(const QString &path, const QByteArray &content, qint64 limit = kMaxDataFileBytes);
// The same; false on failure, with the English reason in *error.
bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error = nullptr);

// Only a regular file is read, and only up to limit bytes: a link to a device or a FIFO in
// its place must neither hang the start nor fill the memory.
struct FileRead {
    enum class State { Ok, Missing, Refused };
    State state = State::Missing;
    QByteArray bytes;      // empty unless Ok
    QString reasonChinese; // why it was refused
    QString reasonEnglish;
};
FileRead readDataFile(const QString &path, qint64 limit = kMaxDataFileBytes);
// Missing, unreadable or refused: empty.
QByteArray readWholeFile(const QString &path);

// The factory prefix in a file's text: white space and line ends around it do not count.
QString factoryPrefix(const QByteArray &fileBytes);

// A line for the protocol monitor in both languages; a failure also reaches the status bar.
struct Notice {
    QString chinese;
    QString english;
    bool failure = true;
};

// A small file kept between runs (what: its name in notices, e.g. "recording settings file"):
// read by readDataFile's rules, replaced by writeDataFile's, never replaced when it was refused
// at load. Each save that fails is said once per run.
class DataFileStore {
public:
    DataFileStore(QString path, QString whatChinese, QString whatEnglish);

    // Missing or refused: empty.
    QByteArray load();
    // Empty when saved, or when the same trouble was said before.
    QList<Notice> save(const QByteArray &content);
    bool refused() const { return loaded_.state == FileRead::State::Refused; }

private:
    QString path_;
    QString whatChinese_;
    QString whatEnglish_;
    FileRead loaded_;
    bool said_ = false;
};

// The settings file of one run: loads it, saves it, and says what went wrong, each kind of
// trouble once per run rather than on every Start.
class SettingsStore {
public:
    SettingsStore(QString path, const PasswordVault &vault);

    UserSettings load();
    // A file refused at load is never replaced. When no key can seal the password, the field
    // found on disk is written back as it is, so the sealed password returns with its key.
    QList<Notice> save(const UserSettings &s);

private:
    enum Kind { KeyUnusable, NewPasswordLost, KeyExposed, KeyNotMade, NotSaved, KindCount };
    bool once(Kind kind);

    QString path_;
    const PasswordVault &vault_;
    FileRead loaded_;
    QByteArray storedField_; // the password field as on disk (or as the loading rule pads it)
    bool clearOnDisk_ = false;
    QString storedPassword_; // what storedField_ opens to
    std::bitset<KindCount> said_;
};

QString settingsPath(const QString &dataDir);
QString factoryPath(const QString &dataDir);

} // namespace app
