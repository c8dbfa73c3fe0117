/*
 * Carries bytes over one QTcpSocket at a time, with a fresh socket for each open(). An attempt
 * ends in opened or, on an error or timeout, in openFailed; after that a disconnect is reported as
 * lost. close() emits nothing, and connected_ decides which of the reports applies.
 */
#include "link/tcp_transport.h"

namespace comm {

TcpTransport::TcpTransport(QObject *parent) : TcpTransportBase(parent) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { fail(QStringLiteral("connection timed out")); });
}

TcpTransport::~TcpTransport() {
    close();
}

void TcpTransport::open() {
    close();
    auto *s = new QTcpSocket(this);
    socket_ = s;
    connect(s, &QTcpSocket::connected, this, [this] {
        timeout_.stop();
        connected_ = true;
        emit opened();
    });
    connect(s, &QTcpSocket::readyRead, this, [this] {
        if (socket_)
            emit dataReceived(socket_->readAll());
    });
    connect(s, &QTcpSocket::disconnected, this, [this] {
        if (!connected_)
            return;
        // Read before close(), which clears socket_.
        const QString reason = socket_ ? socket_->errorString() : QString();
        close();
        emit lost(reason);
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!connected_ && socket_)
            fail(socket_->errorString());
    });
    timeout_.start(settings_.connectTimeoutMs);
    s->connectToHost(settings_.host, settings_.port);
}

void TcpTransport::fail(const QString &reason) {
    if (!socket_ || connected_)
        return;
    close();
    emit openFailed(reason);
}

void TcpTransport::close() {
    timeout_.stop();
    connected_ = false;
    if (!socket_)
        return;
    QTcpSocket *s = socket_;
    socket_ = nullptr;
    // Handlers go first, since abort() can emit disconnected and would report a loss. deleteLater
    // is needed because close() may run inside one of this socket's own signals.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void TcpTransport::write(const QByteArray &bytes) {
    if (socket_ && connected_)
        socket_->write(bytes);
}

bool TcpTransport::isOpen() const {
    return socket_ && connected_;
}

} // namespace comm
