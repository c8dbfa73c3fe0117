/*
 * Parses the update server's address as typed by hand and builds the query line, whose two fields
 * each end in a comma.
 */
#include "session/update_query.h"

namespace comm {

namespace {

std::optional<quint16> parsePort(const QString &text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

std::optional<UpdateServer> parseUpdateServer(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    UpdateServer s;
    QString portText;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        // "[::1]:8080" gives host "::1" and rest ":8080"; anything but a colon after the bracket
        // is refused.
        if (close < 0)
            return std::nullopt;
        s.host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
        }
    } else if (t.count(u':') == 1) {
        const qsizetype colon = t.indexOf(u':');
        s.host = t.left(colon);
        portText = t.mid(colon + 1);
    } else {
        // No colon, or several as in a bare IPv6 address: all of it is the host.
        s.host = t;
    }
    if (s.host.isEmpty())
        return std::nullopt;
    // Null means no port was given, so the default stays; "host:" leaves an empty text, which
    // parsePort() refuses.
    if (!portText.isNull()) {
        const auto port = parsePort(portText);
        if (!port)
            return std::nullopt;
        s.port = *port;
    }
    return s;
}

QByteArray updateQueryLine() {
    return QByteArray(kProductIdentifier) + "," + kVersionDate + ",\r\n";
}

} // namespace comm
