// "HOST:PORT" as bms-cli's --tcp and --relay and a pack's "tcp" and "relay"
// take it: the last colon splits, the port runs from 1 to 65535.
#pragma once

#include <QString>

namespace session {

inline bool parseHostPort(const QString &text, QString *host, quint16 *port) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p < 1 || p > 65535)
        return false;
    *host = text.left(colon);
    *port = static_cast<quint16>(p);
    return true;
}

} // namespace session
