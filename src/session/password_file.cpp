#include "session/password_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

bool readPasswordFile(const QString &path, QString *password, QString *error, QString *warning) {
    warning->clear();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW: whoever may change a link could point the read at a file of their choosing.
        *error = errno == ELOOP
                     ? QStringLiteral("the password file %1 is a symbolic link, and links are not followed: "
                                      "whoever can change the link could choose the file the password is "
                                      "read from; give the file itself")
                           .arg(path)
                     : QStringLiteral("cannot open the password file %1: %2")
                           .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPasswordFile) {
        ::close(fd);
        *error = QStringLiteral("the password file %1 is not a regular file of at most %2 bytes")
                     .arg(path)
                     .arg(kMaxPasswordFile);
        return false;
    }
    // Still used, so that scripts go on working; but the owner should know.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        *warning = QStringLiteral("other users can read the password file %1 (mode %2); chmod 600 it")
                       .arg(path)
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot read the password file %1").arg(path);
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    // A trailing line end is the editor's, not the password's.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    *password = text;
    return true;
}

} // namespace session
