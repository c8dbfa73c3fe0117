/*
 * Sends bytes at once or, after split(), through a queue that a single-shot timer drains in random
 * pieces, and cuts incoming TCP bytes into lines. write() starts the draining only while the timer
 * is idle; writePiece() then rearms it until the queue is empty. closeWhenWritten() bars further
 * writes and leaves the closing to whichever step finds the queue empty, so closeNow() follows the
 * last piece.
 */
#include "link.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

void Link::write(const QByteArray &bytes) {
    if (closing_)
        return;
    if (!pacer_) {
        writeNow(bytes);
        return;
    }
    queue_ += bytes;
    if (!pacer_->isActive())
        writePiece();
}

void Link::split(std::seed_seq &seed, int maxPiece) {
    random_.seed(seed);
    maxPiece_ = std::max(1, maxPiece);
    // A repeated call only reseeds and resets the piece size; a second timer would drain the queue
    // alongside the first.
    if (pacer_)
        return;
    pacer_ = new QTimer(this);
    pacer_->setSingleShot(true);
    pacer_->setTimerType(Qt::PreciseTimer);
    connect(pacer_, &QTimer::timeout, this, &Link::writePiece);
}

void Link::closeWhenWritten() {
    if (closing_)
        return;
    closing_ = true;
    if (queue_.isEmpty())
        closeNow();
}

void Link::writePiece() {
    if (queue_.isEmpty())
        return;
    const auto most = static_cast<quint32>(std::min<qsizetype>(maxPiece_, queue_.size()));
    // Gives 1 to most, so every call makes progress: with maxPiece_ 8 and 3 bytes queued, most is
    // 3 and the size 1, 2 or 3.
    const qsizetype size = 1 + static_cast<qsizetype>(random_() % most);
    writeNow(queue_.left(size));
    queue_.remove(0, size);
    if (!queue_.isEmpty())
        pacer_->start(static_cast<int>(random_() % 3));
    else if (closing_)
        closeNow();
}

TcpLink::TcpLink(QTcpSocket *socket, QObject *parent) : Link(parent), socket_(socket) {
    socket_->setParent(this);
    // Small pieces must leave as they are written, not wait for an ACK.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    name_ = socket_->peerAddress().toString().toLatin1() + ':' + QByteArray::number(socket_->peerPort());
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLink::readAvailable);
    connect(socket_, &QTcpSocket::disconnected, this, &Link::closed);
}

TcpLink::~TcpLink() {
    // On quit, hand what is still buffered to the kernel instead of
    // discarding it, so that the peer sees every byte before the end.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
        socket_->disconnectFromHost();
    }
}

void TcpLink::writeNow(const QByteArray &bytes) {
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(bytes);
    if (isSplit())
        socket_->flush();
}

void TcpLink::closeNow() {
    // Lets the buffered bytes out first; disconnected() follows.
    socket_->disconnectFromHost();
}

void TcpLink::readAvailable() {
    buffer_ += socket_->readAll();
    qsizetype end;
    // One read may hold several lines or part of one: "A", CR LF, "B" emits A and keeps B.
    // Searching the joined buffer also finds a CR LF split across two reads.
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
