#include "server.h"

#include "link.h"
#include "pty.h"
#include "wire.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

void printLine(const QByteArray &text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

void note(const QByteArray &peer, const QByteArray &text) {
    std::fprintf(stderr, "%s: %s\n", peer.constData(), text.constData());
}

QByteArray withoutLineEnd(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

Simulator::Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), model_(options.model) {}

Simulator::~Simulator() {
    // Only remove the symlink if it still leads to our pty.
    if (linkCreated_ && QFileInfo(options_.linkPath).symLinkTarget() == QString::fromLocal8Bit(slavePath_))
        QFile::remove(options_.linkPath);
}

bool Simulator::start(QString *error) {
    if (options_.mode == SimOptions::Mode::Serial) {
        PtyLink *pty = PtyLink::open(error, this);
        if (!pty)
            return false;
        slavePath_ = pty->slavePath();
        if (!options_.linkPath.isEmpty()) {
            const QFileInfo existing(options_.linkPath);
            if (existing.isSymLink()) {
                QFile::remove(options_.linkPath);
            } else if (existing.exists()) {
                *error = QStringLiteral("%1 exists and is not a symlink").arg(options_.linkPath);
                return false;
            }
            if (!QFile::link(QString::fromLocal8Bit(slavePath_), options_.linkPath)) {
                *error = QStringLiteral("cannot create symlink %1").arg(options_.linkPath);
                return false;
            }
            linkCreated_ = true;
        }
        attach(pty);
        printLine("pty " + slavePath_);
    } else {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, options_.port)) {
            *error = server_->errorString();
            return false;
        }
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection())
                attach(new TcpLink(socket, this));
        });
        printLine("listening 127.0.0.1:" + QByteArray::number(server_->serverPort()));
    }
    if (options_.pingMs > 0) {
        pingTimer_ = new QTimer(this);
        connect(pingTimer_, &QTimer::timeout, this, &Simulator::ping);
        pingTimer_->start(options_.pingMs);
    }
    return true;
}

void Simulator::attach(Link *link) {
    sessions_.insert(link, Session{});
    connect(link, &Link::lineReceived, this, [this, link](const QByteArray &line) { receive(link, line); });
    connect(link, &Link::closed, this, [this, link] {
        note(link->name(), "closed");
        sessions_.remove(link);
        link->deleteLater();
    });
    note(link->name(), "connected");
}

void Simulator::receive(Link *link, const QByteArray &text) {
    printLine("< " + wire::printable(wire::maskPasswords(text)));
    QByteArray why;
    const std::optional<wire::Line> line = wire::parseLine(text, &why);
    if (!line) {
        note(link->name(), "ignored: " + why);
        return;
    }
    sessions_[link].lastBmc = line->bmc;
    if (options_.mode == SimOptions::Mode::Relay)
        handleRelay(link, line->bmc, line->type, line->args);
    else
        handleBmc(link, line->bmc, line->type, line->args);
}

void Simulator::handleRelay(Link *link, const QByteArray &bmc, const QByteArray &type,
                            const QByteArrayList &args) {
    if (!type.startsWith('S')) {
        note(link->name(), "ignored: no relay prefix on type '" + wire::printable(type) + "'");
        return;
    }
    const QByteArray inner = type.mid(1);
    Session &session = sessions_[link];
    if (inner == "1") {
        if (!session.announced) {
            session.announced = true;
            send(link, wire::buildLine(bmc, "S2"));
            send(link, wire::buildLine(bmc, "B"));
        }
        return;
    }
    if (inner == "C" || inner == "E") {
        QByteArray why;
        const std::optional<QByteArray> password =
            args.size() >= 3 ? wire::decodePassword(args[0], args[1], args[2], &why) : std::nullopt;
        if (!password && why.isEmpty())
            why = "fewer than three password words";
        if (!password)
            note(link->name(), why);
        if (inner == "C") {
            const bool ok = password && *password == options_.password;
            printLine(ok ? "login ok" : "login refused");
            send(link, wire::buildLine(bmc, "D", {ok ? "1" : "0"}));
        } else {
            const bool ok = password && !options_.refuseChange;
            if (ok) {
                options_.password = *password;
                printLine("password changed");
            } else {
                printLine("password change refused");
            }
            send(link, wire::buildLine(bmc, "F", {ok ? "1" : "0"}));
        }
        return;
    }
    handleBmc(link, bmc, inner, args);
}

void Simulator::handleBmc(Link *link, const QByteArray &bmc, const QByteArray &type,
                          const QByteArrayList &args) {
    QByteArray why;
    const QList<CanFrame> frames = model_.handle(type, args, &why);
    if (!why.isEmpty())
        note(link->name(), "unanswered: " + wire::printable(why));
    for (const CanFrame &frame : frames)
        send(link, wire::buildLine(bmc, "7", {frame.id, frame.d1, frame.d2}));
}

void Simulator::ping() {
    // A keep-alive needs a BMC field; the tool copies it into its number
    // box, so never invent one before the peer has spoken.
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
        if (!it->lastBmc.isEmpty())
            send(it.key(), wire::buildLine(it->lastBmc, "1"));
}

void Simulator::send(Link *link, const QByteArray &line) {
    printLine("> " + wire::printable(withoutLineEnd(line)));
    link->write(line);
}
