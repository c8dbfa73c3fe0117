// The real main window over the real transports, in a data directory of its
// own, and the helpers the end-to-end tests share.
#pragma once

#include "app/main_window.h"
#include "app/password_vault.h"
#include "app/settings_file.h"
#include "ui/controls.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

namespace test {

struct Tool {
    // settings: the bytes of bms_user.txt; a null array writes no file.
    explicit Tool(const QByteArray &settings, const QByteArray &factory = QByteArray(),
                  const QString &updateServer = QString()) {
        if (!settings.isNull())
            writeFile(QStringLiteral("bms_user.txt"), settings);
        if (!factory.isNull())
            writeFile(QStringLiteral("BMS_Factory.txt"), factory);
        QDir(dir.path()).mkpath(QStringLiteral("ports"));
        app::Options o;
        o.dataDir = dir.path();
        o.keyDir = keyDir();
        o.updateServer = updateServer;
        window = std::make_unique<app::MainWindow>(o);
    }

    template <class T> T *get(const QString &name) const { return ui::child<T>(window.get(), name); }
    comm::Link &link() const { return window->link(); }
    comm::LinkState &state() const { return window->state(); }
    void start() { get<QPushButton>(QStringLiteral("通信按钮"))->click(); }

    QString keyDir() const { return dir.filePath(QStringLiteral("key")); }
    void writeFile(const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QByteArray settingsBytes() const { return app::readWholeFile(app::settingsPath(dir.path())); }
    // The settings file as the tool reads it, the password unsealed.
    app::UserSettings storedSettings() const {
        return app::parseUserSettings(settingsBytes(), app::PasswordVault(keyDir()));
    }

    QTemporaryDir dir;
    std::unique_ptr<app::MainWindow> window;
};

// A settings file for a TCP start: 127.0.0.1:port, English, mode 0 (remote)
// or 1 (direct), network transport.
inline QByteArray tcpSettings(quint16 port, int mode, const QByteArray &password = {}) {
    return "127.0.0.1," + QByteArray::number(port) + "," + password + ",100000000,0,0," +
           QByteArray::number(mode) + ",1,";
}

// A settings file for a serial start on COMn.
inline QByteArray serialSettings(int com, const QByteArray &password = {}) {
    return ",0," + password + ",100000000,0," + QByteArray::number(com) + ",0,0,";
}

// Resident set size of this process in bytes (0 when /proc is missing).
inline qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

} // namespace test
