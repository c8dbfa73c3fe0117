#include "link.h"

#include <QTcpSocket>

#include <cstdio>

TcpLink::TcpLink(QTcpSocket *socket, QObject *parent) : Link(parent), socket_(socket) {
    socket_->setParent(this);
    name_ = socket_->peerAddress().toString().toLatin1() + ':' + QByteArray::number(socket_->peerPort());
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLink::readAvailable);
    connect(socket_, &QTcpSocket::disconnected, this, &Link::closed);
}

void TcpLink::write(const QByteArray &bytes) {
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(bytes);
}

void TcpLink::readAvailable() {
    buffer_ += socket_->readAll();
    qsizetype end;
    while ((end = buffer_.indexOf("\r\n")) >= 0) {
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 2);
        emit lineReceived(line);
    }
    if (buffer_.size() > kMaxPendingLine) {
        std::fprintf(stderr, "%s: line longer than %lld bytes dropped\n", name_.constData(),
                     static_cast<long long>(kMaxPendingLine));
        buffer_.clear();
    }
}
