// A password kept in a file (bms-cli's --password-file, the bridge's
// password_file): the same checks and the same words for both.
#pragma once

#include <QString>

namespace session {

inline constexpr qint64 kMaxPasswordFile = 4096;

// Only a regular file that is not a link, of at most kMaxPasswordFile bytes,
// read through the descriptor that was checked; a trailing line end is
// dropped. False with the reason in *error. A file other users can read is
// still used, with the advice in *warning (empty otherwise).
bool readPasswordFile(const QString &path, QString *password, QString *error, QString *warning);

} // namespace session
