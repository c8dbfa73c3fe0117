// The update server's address and the query line: what the update check
// sends, without the timer and the hint that show it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace comm {

inline constexpr char kProductIdentifier[] = "BMS-VX58-Windows";
inline constexpr char kVersionDate[] = "20230819";
inline constexpr quint16 kUpdatePort = 3050;

struct UpdateServer {
    QString host;
    quint16 port = kUpdatePort;
};

// "HOST", "HOST:PORT", "[v6]" or "[v6]:PORT" (a bare IPv6 address is all
// host). Nothing for an empty text or an unusable port.
std::optional<UpdateServer> parseUpdateServer(const QString &text);

// The query line: product, version date, CR LF.
QByteArray updateQueryLine();

} // namespace comm
