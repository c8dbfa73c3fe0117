#include "server.h"

#include "link.h"
#include "modules.h"
#include "pty.h"
#include "wire.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// Writes by length, so a zero byte does not cut the text short, and flushes, so that a program
// reading through a pipe gets the line at once.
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

// One draw per call whatever p is, so that a stream's later choices do not
// depend on the probability.
bool chance(std::mt19937 &random, double p) {
    // The generator gives 32 bits, so the quotient is at least 0 and below 1: p = 0 never happens
    // and p = 1 always does.
    return static_cast<double>(random()) / 4294967296.0 < p;
}

// 0 to n - 1; n must be at least 1.
quint32 below(std::mt19937 &random, qsizetype n) {
    return static_cast<quint32>(random() % static_cast<quint32>(n));
}

// A line (without its end) damaged one of three ways; never the line itself.
QByteArray garble(const QByteArray &text, std::mt19937 &random) {
    QByteArray out = text;
    const quint32 how = below(random, 3);
    // 0 replaces a character, 1 lowers hex letters, 2 cuts the end off; 1 and 2 fall through to
    // the replacement when they have nothing to change.
    if (how == 1) {
        bool changed = false;
        for (char &c : out) {
            if (c >= 'A' && c <= 'F') {
                c = static_cast<char>(c - 'A' + 'a');
                changed = true;
            }
        }
        if (changed)
            return out;
    } else if (how == 2 && text.size() >= 2) {
        // Keeps at least one character and loses at least one: 1 to 9 of a line of 10.
        return text.left(1 + below(random, text.size() - 1));
    }
    // Another printable character in one place; no CR or LF, so the line
    // still ends where it did.
    const qsizetype at = below(random, out.size());
    const int was = static_cast<unsigned char>(out[at]) - 0x20;
    // A step of 1 to 94 around a ring of 95 cannot come back to the same character: "A" with 94
    // becomes "@". A byte outside the ring turns into a printable one.
    const int step = 1 + static_cast<int>(below(random, 94));
    out[at] = static_cast<char>(0x20 + (was >= 0 && was < 95 ? (was + step) % 95 : step));
    return out;
}

std::mt19937 stream(quint32 seed, quint32 connection, quint32 which) {
    std::seed_seq seq{seed, connection, which};
    return std::mt19937(seq);
}

} // namespace

Simulator::Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), model_(options.model) {
    clock_.start();
}

Simulator::~Simulator() {
    // Only remove the symlink if it still leads to our pty.
    if (linkCreated_ && QFileInfo(options_.linkPath).symLinkTarget() == QString::fromLocal8Bit(slavePath_))
        QFile::remove(options_.linkPath);
}

bool Simulator::start(QString *error) {
    if (!options_.replayPath.isEmpty()) {
        ReplayBook::Counts counts;
        if (!ReplayBook::survey(options_.replayPath, &counts, error))
            return false;
        replaying_ = true;
        printLine("replay requests=" + QByteArray::number(counts.requests) + " unsolicited=" +
                  QByteArray::number(counts.unsolicited) + " damaged=" + QByteArray::number(counts.damaged));
    }
    if (options_.mode == SimOptions::Mode::Serial) {
        PtyLink *pty = PtyLink::open(error, this);
        if (!pty)
            return false;
        slavePath_ = pty->slavePath();
        pty->pace(options_.paceBaud);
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
    if (options_.faults.flood > 0) {
        floodTimer_ = new QTimer(this);
        floodTimer_->setTimerType(Qt::PreciseTimer);
        connect(floodTimer_, &QTimer::timeout, this, &Simulator::flood);
        floodClock_.start();
        floodTimer_->start(10);
    }
    if (options_.envSensors > 0) {
        // Spread over the second, so that each sensor speaks once a second.
        environmentTimer_ = new QTimer(this);
        connect(environmentTimer_, &QTimer::timeout, this, &Simulator::environment);
        environmentTimer_->start(1000 / options_.envSensors);
    }
    return true;
}

// Dropped lines are not among the sent ones; garbled lines and the half line of a cut are.
QByteArray Simulator::summary() const {
    return "summary received=" + QByteArray::number(received_) + " sent=" + QByteArray::number(sent_) +
           " dropped=" + QByteArray::number(dropped_) + " garbled=" + QByteArray::number(garbled_);
}

void Simulator::attach(Link *link) {
    const quint32 seed = options_.faults.seed;
    const quint32 number = connections_++;
    Session session;
    session.replies = {stream(seed, number, 0), stream(seed, number, 1)};
    session.unsolicited = {stream(seed, number, 2), stream(seed, number, 3)};
    sessions_.insert(link, std::move(session));
    if (options_.faults.split) {
        std::seed_seq pieces{seed, number, 4u};
        // A serial line carries one byte at a time anyway.
        link->split(pieces, options_.mode == SimOptions::Mode::Serial ? 1 : 16);
    }
    connect(link, &Link::lineReceived, this, [this, link](const QByteArray &line) { receive(link, line); });
    connect(link, &Link::closed, this, [this, link] {
        note(link->name(), "closed");
        const auto it = sessions_.constFind(link);
        const bool cut = it != sessions_.cend() && it->cut;
        if (it != sessions_.cend() && it->reports)
            it->reports->stop();
        sessions_.remove(link);
        link->deleteLater();
        if (!cut)
            return;
        printLine("disconnected");
        // The pty is gone with its master: nothing is left to serve.
        if (options_.mode == SimOptions::Mode::Serial)
            QCoreApplication::exit(0);
    });
    note(link->name(), "connected");
    if (replaying_) {
        Session &s = sessions_[link];
        // Each connection plays the capture from its start, read as it goes.
        s.book = std::make_shared<ReplayBook>();
        QString why;
        if (!s.book->open(options_.replayPath, &why))
            note(link->name(), "replay: " + why.toLocal8Bit());
        s.replayClock.start();
        s.replayTimer = new QTimer(link);
        s.replayTimer->setSingleShot(true);
        connect(s.replayTimer, &QTimer::timeout, this, [this, link] { playUnsolicited(link); });
        s.replayTimer->start(0);
    }
}

void Simulator::answerFromBook(Link *link, const QByteArray &text) {
    const auto it = sessions_.constFind(link);
    if (it == sessions_.cend())
        return;
    const QList<QByteArray> lines = it->book->answer(text, it->replayClock.elapsed());
    if (lines.isEmpty() && !ReplayBook::keyOf(text).isEmpty())
        note(link->name(), "unanswered: no reply recorded for " + ReplayBook::keyOf(text));
    for (const QByteArray &line : lines)
        send(link, line + "\r\n");
}

void Simulator::playUnsolicited(Link *link) {
    const auto it = sessions_.find(link);
    if (it == sessions_.end() || it->cut)
        return;
    qint64 next = -1;
    const QList<QByteArray> lines = it->book->dueUnsolicited(it->replayClock.elapsed(), &next);
    QTimer *timer = it->replayTimer;
    for (const QByteArray &line : lines) {
        send(link, line + "\r\n", Origin::Unsolicited);
        // A send may end the session (an injected cut).
        const auto still = sessions_.find(link);
        if (still == sessions_.end() || still->cut)
            return;
    }
    if (next >= 0) {
        const auto now = sessions_.find(link);
        const qint64 wait = next - now->replayClock.elapsed();
        timer->start(static_cast<int>(std::clamp<qint64>(wait, 0, 60000)));
    }
}

void Simulator::receive(Link *link, const QByteArray &text) {
    ++received_;
    // Passwords are masked before the line is printed; parsing below still gets the full text.
    printLine("< " + wire::printable(wire::maskPasswords(text)));
    QByteArray why;
    const std::optional<wire::Line> line = wire::parseLine(text, &why);
    if (!line) {
        note(link->name(), "ignored: " + why);
        return;
    }
    const auto session = sessions_.find(link);
    if (session == sessions_.end())
        return;
    // Kept even when no answer follows: keep-alives, sensor frames and floods take their BMC field
    // from it, and silent mutes only the answers.
    session->lastBmc = line->bmc;
    // Past the cut the peer is as good as gone.
    if (options_.faults.silent || session->cut)
        return;
    if (replaying_) {
        answerFromBook(link, text);
        return;
    }
    if (options_.mode == SimOptions::Mode::Relay)
        handleRelay(link, line->bmc, line->type, line->args);
    else
        handleBmc(link, line->bmc, line->type, line->args);
}

// Strips the "S", answers types 1, C and E itself and passes the rest on. What handleBmc() sends
// back has no prefix: "S6" is answered with "7".
void Simulator::handleRelay(Link *link, const QByteArray &bmc, const QByteArray &type,
                            const QByteArrayList &args) {
    if (!type.startsWith('S')) {
        note(link->name(), "ignored: no relay prefix on type '" + wire::printable(type) + "'");
        return;
    }
    const QByteArray inner = type.mid(1);
    Session &session = sessions_[link];
    if (inner == "1") {
        // Announced once per connection; a later "1" gets no answer.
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
        // Without three words the decoder never ran, so it left no reason.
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
                // Lives in options_, so the new password counts for every connection until the
                // program ends.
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
    // Answered by reports over time rather than by a reply.
    if (type == "6" && args.size() >= 3 && args[0] == modules::kPositionRequestId) {
        const std::optional<int> seconds = modules::reportRequest(args[1], args[2]);
        if (seconds)
            startReports(link, *seconds);
        else
            note(link->name(), "unanswered: " + args[0] + " does not take the data words " +
                                   wire::printable(args[1] + "," + args[2]));
        return;
    }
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
    for (Link *link : sessions_.keys()) {
        const QByteArray bmc = sessions_.value(link).lastBmc;
        if (!bmc.isEmpty())
            send(link, wire::buildLine(bmc, "1"), Origin::Unsolicited);
    }
}

void Simulator::flood() {
    // Counted from the start rather than per tick, so late ticks catch up;
    // after a stall, at most one second's worth at once.
    const qint64 perSecond = options_.faults.flood;
    // At 300 a second 3 lines are due after 10 ms and 10 after 35 ms, so a second tick that late
    // sends 7.
    const qint64 due = perSecond * floodClock_.elapsed() / 1000;
    const qint64 count = std::min(due - floodDue_, perSecond);
    // Set to the full amount, so what the limit above held back is given up, not sent later.
    floodDue_ = due;
    if (count <= 0)
        return;
    const QList<CanFrame> frames = model_.handle("5", {});
    // One place more than there are frames: that last turn sends a keep-alive.
    const int rotation = static_cast<int>(frames.size()) + 1;
    // keys() is a copy, so a session that goes away during the loop does no harm; the lookup
    // inside finds it missing.
    for (Link *link : sessions_.keys()) {
        for (qint64 i = 0; i < count; ++i) {
            const auto it = sessions_.find(link);
            if (it == sessions_.end())
                break;
            const QByteArray bmc = it->lastBmc.isEmpty() ? QByteArray("05F5E100") : it->lastBmc;
            const int k = it->floodNext;
            it->floodNext = (k + 1) % rotation;
            const QByteArray line =
                k < frames.size() ? wire::buildLine(bmc, "7", {frames[k].id, frames[k].d1, frames[k].d2})
                                  : wire::buildLine(bmc, "1");
            send(link, line, Origin::Unsolicited);
        }
    }
}

void Simulator::environment() {
    const int sensor = environmentNext_ + 1;
    environmentNext_ = (environmentNext_ + 1) % options_.envSensors;
    const CanFrame frame = modules::environmentFrame(sensor, static_cast<double>(clock_.elapsed()) / 1000);
    for (Link *link : sessions_.keys()) {
        const auto it = sessions_.find(link);
        // As with keep-alives, only under a BMC field the peer gave.
        if (it == sessions_.end() || it->lastBmc.isEmpty())
            continue;
        if (sensor == options_.envSilent) {
            if (it->silentSensorHeard)
                continue;
            // Speaks once per connection and then no more, like a sensor that has gone quiet.
            it->silentSensorHeard = true;
        }
        send(link, wire::buildLine(it->lastBmc, "7", {frame.id, frame.d1, frame.d2}), Origin::Unsolicited);
    }
}

void Simulator::startReports(Link *link, int seconds) {
    const auto it = sessions_.find(link);
    if (it == sessions_.end())
        return;
    // Replaces whatever was left of an earlier request; kContinuous is negative and is never
    // counted down.
    it->reportsLeft = seconds;
    if (seconds == modules::kStop) {
        if (it->reports)
            it->reports->stop();
        return;
    }
    if (!it->reports) {
        it->reports = new QTimer(link);
        connect(it->reports, &QTimer::timeout, this, [this, link] { report(link); });
    }
    // Started before the first report, because report() stops it again if only one was asked for.
    // For 3 seconds the reports come at 0, 1 and 2 s.
    it->reports->start(1000);
    report(link);
}

void Simulator::report(Link *link) {
    const auto it = sessions_.find(link);
    if (it == sessions_.end() || it->reportsLeft == modules::kStop)
        return;
    if (it->reportsLeft > 0 && --it->reportsLeft == 0)
        it->reports->stop();
    const QByteArray bmc = it->lastBmc;
    const QList<CanFrame> frames = modules::positionReport(QDateTime::currentDateTimeUtc(),
                                                           static_cast<double>(clock_.elapsed()) / 1000);
    for (const CanFrame &frame : frames)
        send(link, wire::buildLine(bmc, "7", {frame.id, frame.d1, frame.d2}), Origin::Unsolicited);
}

// Only replies are delayed, so unsolicited lines may overtake them.
void Simulator::send(Link *link, const QByteArray &line, Origin origin) {
    if (origin != Origin::Reply || options_.replyDelayMs <= 0) {
        transmit(link, line, origin);
        return;
    }
    const auto it = sessions_.find(link);
    if (it == sessions_.end() || it->cut)
        return;
    // Every reply waits as long, so the queue stays in due order.
    it->delayed.append({clock_.elapsed() + options_.replyDelayMs, line});
    if (!it->delayTimer) {
        it->delayTimer = new QTimer(link);
        it->delayTimer->setSingleShot(true);
        it->delayTimer->setTimerType(Qt::PreciseTimer);
        connect(it->delayTimer, &QTimer::timeout, this, [this, link] { releaseDelayed(link); });
    }
    // A running timer is set for the head of the queue, and releaseDelayed() sets it again for the
    // rest.
    if (!it->delayTimer->isActive())
        it->delayTimer->start(options_.replyDelayMs);
}

void Simulator::releaseDelayed(Link *link) {
    for (;;) {
        const auto it = sessions_.find(link);
        if (it == sessions_.end() || it->delayed.isEmpty())
            return;
        const qint64 wait = it->delayed.first().first - clock_.elapsed();
        if (wait > 0) {
            it->delayTimer->start(static_cast<int>(wait));
            return;
        }
        transmit(link, it->delayed.takeFirst().second, Origin::Reply);
    }
}

// Order matters: a dropped reply does not count towards disconnectAfter, a garbled one does. With
// disconnectAfter 2, two replies pass and the third is cut in half; a negative value turns the cut
// off.
void Simulator::transmit(Link *link, const QByteArray &line, Origin origin) {
    const auto it = sessions_.find(link);
    if (it == sessions_.end() || it->cut)
        return;
    Session &session = *it;
    Dice &dice = origin == Origin::Reply ? session.replies : session.unsolicited;
    const Faults &faults = options_.faults;
    const QByteArray text = withoutLineEnd(line);
    if (chance(dice.drop, faults.drop)) {
        ++dropped_;
        printLine("x " + wire::printable(text));
        return;
    }
    if (origin == Origin::Reply && faults.disconnectAfter >= 0 &&
        session.repliesSent >= faults.disconnectAfter) {
        // Half a line and no end: what a peer sees when the cable goes.
        const QByteArray half = text.left(text.size() / 2);
        ++sent_;
        // Set before the link is closed, since the closed handler tells by it whether to report
        // the disconnection, and no more lines may follow the half one.
        session.cut = true;
        printLine("> " + wire::printable(half));
        link->write(half);
        link->closeWhenWritten();
        return;
    }
    ++sent_;
    if (origin == Origin::Reply)
        ++session.repliesSent;
    if (chance(dice.garble, faults.garble)) {
        ++garbled_;
        const QByteArray damaged = garble(text, dice.garble);
        printLine("~ " + wire::printable(damaged));
        // The line end was taken off before the damage, so it goes back on whole.
        link->write(damaged + "\r\n");
        return;
    }
    printLine("> " + wire::printable(text));
    link->write(line);
}
