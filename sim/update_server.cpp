/*
 * Accepts loopback TCP connections, cuts the incoming bytes into lines at LF and logs each line.
 * The first line of a connection gets the configured answer. Later lines are logged only. listen()
 * must run before attach() has sockets to take, and the state of each connection lives in the
 * handlers attach() installs, not in the class.
 */
#include "update_server.h"

#include "link.h"
#include "server.h"
#include "wire.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

UpdateServer::UpdateServer(const QByteArray &answer, QObject *parent)
    : QObject(parent), answer_(answer), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &UpdateServer::attach);
}

bool UpdateServer::listen(quint16 port, QString *error) {
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("update server: %1").arg(server_->errorString());
        return false;
    }
    // Prints the port really bound: a request for port 0 lets the system choose one.
    printLine("update listening 127.0.0.1:" + QByteArray::number(server_->serverPort()));
    return true;
}

void UpdateServer::attach() {
    // Drains the queue, since several connections may be waiting when the slot runs.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QByteArray name = "update " + socket->peerAddress().toString().toLatin1() + ':' +
                                QByteArray::number(socket->peerPort());
        std::fprintf(stderr, "%s: connected\n", name.constData());
        // Per connection: what is not yet a line, and whether it was answered.
        auto pending = std::make_shared<QByteArray>();
        // Shared pointers let the handler, whose captures are const, change both values between
        // reads.
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, name, pending, answered] {
            *pending += socket->readAll();
            qsizetype end;
            while ((end = pending->indexOf('\n')) >= 0) {
                QByteArray line = pending->left(end);
                pending->remove(0, end + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                printLine("< " + wire::printable(line));
                // Keeps looping after the answer, so lines already buffered still reach the log.
                if (*answered || answer_.isEmpty())
                    continue;
                *answered = true;
                socket->write(answer_);
                socket->flush();
                printLine("> " + wire::printable(answer_));
            }
            // Runs after the loop, so only the unfinished tail is measured.
            if (pending->size() > kMaxPendingLine) {
                std::fprintf(stderr, "%s: line longer than %lld bytes dropped\n", name.constData(),
                             static_cast<long long>(kMaxPendingLine));
                pending->clear();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [socket, name] {
            std::fprintf(stderr, "%s: closed\n", name.constData());
            socket->deleteLater();
        });
    }
}
