// The settings file "bms_user.txt": one line of eight comma-terminated fields that remembers the
// connection settings between runs, and the small file helpers around it.
#pragma once

#include <QByteArray>
#include <QString>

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

// idx when it names one of count items, else -1 (no selection).
int clampItem(int idx, int count);

// Replaces path as a whole or leaves it untouched; false on failure.
bool writeFileAtomically(const QString &path, const QByteArray &content);
// Missing or unreadable: empty.
QByteArray readWholeFile(const QString &path);

QString settingsPath(const QString &dataDir);
QString factoryPath(const QString &dataDir);

} // namespace app
