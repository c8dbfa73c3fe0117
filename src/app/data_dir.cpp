/*
 * Decides which folder holds the settings files and creates it when a save needs it. The program's
 * own folder is taken if it is writable, else the user's configuration folder. Only a folder named
 * through setCreatableDataDir() is made by prepareDataDirFor().
 */
#include "app/data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

bool inGroup(gid_t gid) {
    if (getegid() == gid)
        return true;
    // A size of 0 asks only for the number of groups, which sizes the buffer for the second call.
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

} // namespace

bool folderWritable(const QString &dir) {
    const QByteArray name = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Only one permission class counts, owner before group before others. With mode 0575 the owner
    // is refused, although the group may write.
    mode_t bit = S_IWOTH;
    if (st.st_uid == geteuid())
        bit = S_IWUSR;
    else if (inGroup(st.st_gid))
        bit = S_IWGRP;
    else if (geteuid() == 0)
        bit = S_IWUSR | S_IWGRP | S_IWOTH;
    return (st.st_mode & bit) != 0 && ::access(name.constData(), W_OK | X_OK) == 0;
}

QString userConfigDir() {
    // The same folder as the password key's.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : base) +
           QStringLiteral("/bms-tool");
}

QString defaultDataDir(const QString &programDir) {
    return folderWritable(programDir) ? programDir : userConfigDir();
}

bool makePrivateDir(const QString &dir) {
    if (dir.isEmpty() || QFileInfo(dir).isDir())
        return !dir.isEmpty();
    // Each missing level is made private: ~/.config may be new as well.
    QStringList missing;
    // Walks up to the first existing parent. Prepending puts the outermost missing folder first,
    // the order mkdir needs.
    for (QString d = QDir::cleanPath(QDir(dir).absolutePath()); !QFileInfo::exists(d);
         d = QFileInfo(d).path())
        missing.prepend(d);
    // A failed mkdir is accepted if the folder exists by now, for instance because another process
    // made it.
    for (const QString &d : missing)
        if (::mkdir(QFile::encodeName(d).constData(), S_IRWXU) != 0 && !QFileInfo(d).isDir())
            return false;
    return QFileInfo(dir).isDir();
}

namespace {
QString &creatableDir() {
    static QString dir;
    return dir;
}
} // namespace

void setCreatableDataDir(const QString &dir) {
    creatableDir() = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

void prepareDataDirFor(const QString &path) {
    // Cleaned like the stored folder, so both compare as plain text.
    const QString dir = QDir::cleanPath(QFileInfo(path).absolutePath());
    if (!creatableDir().isEmpty() && dir == creatableDir())
        makePrivateDir(dir);
}

} // namespace app
