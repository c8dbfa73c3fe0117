#include "session/tcp_transport.h"

namespace comm {

TcpTransport::TcpTransport(QObject *parent)
    : TcpTransportBase(parent), pacer_([this](const QByteArray &piece) { emit dataReceived(piece); }) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { fail(QStringLiteral("connection timed out")); });
    giveUp_.setSingleShot(true);
    giveUp_.setInterval(0);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        close();
        emit lost(notReadingReason(), Loss::PeerNotReading);
    });
}

TcpTransport::~TcpTransport() {
    close();
}

void TcpTransport::open() {
    close();
    auto *s = new QTcpSocket(this);
    socket_ = s;
    // The kernel holds the rest: a flooding peer waits instead of filling memory.
    s->setReadBufferSize(kReceiveSlice);
    connect(s, &QTcpSocket::connected, this, [this] {
        timeout_.stop();
        connected_ = true;
        pacer_.attach(socket_);
        emit opened();
    });
    connect(s, &QTcpSocket::disconnected, this, [this] {
        if (!connected_)
            return;
        const QString reason = socket_ ? socket_->errorString() : QString();
        // What the peer sent before it went is still handed on, then the loss.
        pacer_.finish([this, reason] {
            connected_ = false;
            emit lost(reason);
        });
        releaseSocket();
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
    giveUp_.stop();
    pacer_.reset();
    connected_ = false;
    releaseSocket();
}

void TcpTransport::releaseSocket() {
    if (!socket_)
        return;
    QTcpSocket *s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void TcpTransport::write(const QByteArray &bytes) {
    if (!isOpen() || giveUp_.isActive())
        return;
    if (socket_->bytesToWrite() + bytes.size() > kMaxPendingWrite) {
        // Nothing more is handed on; the loss is reported from the event
        // loop, not from inside the handler that is sending.
        pacer_.reset();
        giveUp_.start();
        return;
    }
    socket_->write(bytes);
}

bool TcpTransport::isOpen() const {
    return socket_ && connected_;
}

} // namespace comm
