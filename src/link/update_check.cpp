/*
 * Asks a server once whether a newer version exists and shows a hint if so. Timer ticks drive it
 * in steps: connect, send the query line, then stop and drop the socket. The answer arrives
 * separately through readyRead, and without a valid server address the ticks simply run out.
 */
#include "link/update_check.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QGroupBox>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>

namespace comm {

namespace {

constexpr int kConnectAt = 2;
constexpr int kQueryAt = 4;
constexpr int kLastTick = 6;

std::optional<quint16> parsePort(const QString &text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

// Accepts host, host:port and [host]:port. "[::1]:8080" gives host ::1 and port 8080; without
// brackets, more than one colon means an IPv6 host with no port.
std::optional<UpdateServer> parseUpdateServer(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    UpdateServer s;
    QString portText;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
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
        s.host = t;
    }
    if (s.host.isEmpty())
        return std::nullopt;
    // Null means no port was written and the default stays. "host:" leaves an empty but non-null
    // text, which parsePort refuses.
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

UpdateCheck::UpdateCheck(QWidget *main, LinkState &state, const QString &server, QObject *parent)
    : QObject(parent), main_(main), state_(state), server_(parseUpdateServer(server)),
      timer_(ui::child<QTimer>(main, QStringLiteral("升级查询控制定时器"))),
      hint_(ui::child<QLabel>(main, QStringLiteral("新版提示"))) {
    auto *group = ui::child<QGroupBox>(main, QStringLiteral("分组框2"));
    socket_ = new QTcpSocket(group);
    socket_->setObjectName(QStringLiteral("升级查询客户端"));
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onAnswer(socket_->readAll()); });
    connect(timer_, &QTimer::timeout, this, &UpdateCheck::tick);
}

UpdateCheck::~UpdateCheck() {
    if (socket_)
        socket_->abort();
}

// The counter is raised to at least 1 and then incremented, so a first tick gives 2 and connects;
// two ticks later it is 4 and the query goes out if the connection is up.
void UpdateCheck::tick() {
    if (updateTick_ < 1)
        updateTick_ = 1;
    ++updateTick_;
    if (updateTick_ == kConnectAt && server_ && socket_) {
        // Asynchronous: the host lookup and the connect never hold the UI thread.
        socket_->abort();
        socket_->connectToHost(server_->host, server_->port);
    }
    if (updateTick_ == kQueryAt && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(updateQueryLine());
    if (updateTick_ > kLastTick) {
        // Held at 6, so when Link::onOpened starts the timer again the next tick reaches 7 and
        // stops it without a second query.
        updateTick_ = kLastTick;
        ui::setTimerPeriod(timer_, 0);
        if (socket_)
            socket_->abort();
    }
}

void UpdateCheck::onAnswer(const QByteArray &piece) {
    // Each piece is judged alone and must be exactly "1"; anything else clears the flag but leaves
    // the hint's text.
    if (piece == "1") {
        state_.newVersionAvailable = true;
        hint_->setText(ui::pick(main_, QStringLiteral("请升级新版本"),
                                QStringLiteral("Please upgrade to a new version")));
        return;
    }
    state_.newVersionAvailable = false;
}

} // namespace comm
