/*
 * Turns the signals of a serial, TCP or replay transport into one connection state and a stream of
 * lines. An open call sets Opening and starts the transport, whose answer moves the state on and
 * goes out as connected() or disconnected(). Received bytes pass through feed() into the serial or
 * the TCP framer, whose callbacks count each line and emit it. Sent lines skip the framers and go
 * straight to the transport.
 */
#include "session/connection.h"

#include "session/replay_transport.h"

namespace session {

Connection::Connection(comm::TransportSet transports, QObject *parent)
    : QObject(parent), transports_(transports) {
    const auto tooLong = [this] { emit lineTooLong(); };
    serialEvents_ = {[this](std::string line) {
                         ++rxLines_;
                         emit lineReceived(line);
                     },
                     tooLong};
    tcpEvents_ = {[this](std::string line) {
                      if (replayed_)
                          if (const auto *r = qobject_cast<const comm::ReplayTransport *>(replay_.data()))
                              recordedMs_ = r->lineMs(replayIndex_++);
                      emit lineReceived(line);
                      ++rxLines_;
                  },
                  tooLong};
    connectTransport(transports_.serial, true);
    connectTransport(transports_.tcp, false);
}

void Connection::connectTransport(comm::Transport *t, bool serial) {
    connect(t, &comm::Transport::opened, this, &Connection::onOpened);
    connect(t, &comm::Transport::openFailed, this,
            [this, serial](const QString &r) { onOpenFailed(r, serial); });
    connect(t, &comm::Transport::lost, this,
            [this, serial](const QString &r, comm::Loss why) { onLost(r, why, serial); });
    connect(t, &comm::Transport::dataReceived, this,
            [this, serial](const QByteArray &bytes) { feed(bytes, serial); });
}

void Connection::setReplay(comm::Transport *replay, bool serial) {
    // Without this the former replay could still feed bytes here, and setting the same one twice
    // would deliver every piece twice.
    if (replay_)
        replay_->disconnect(this);
    replay_ = replay;
    replaySerial_ = serial;
    if (!replay)
        return;
    connect(replay, &comm::Transport::opened, this, &Connection::onOpened);
    connect(replay, &comm::Transport::openFailed, this,
            [this](const QString &r) { onOpenFailed(r, replaySerial_); });
    // The slot leaves out the signal's Loss argument: the end of a replay is reported as
    // ReplayEnded whatever the transport gave.
    connect(replay, &comm::Transport::lost, this, &Connection::onReplayLost);
    // A capture holds lines as TCP frames them, whichever wire recorded it.
    connect(replay, &comm::Transport::dataReceived, this,
            [this](const QByteArray &bytes) { feed(bytes, false, true); });
}

void Connection::openReplay() {
    // The state is set before open() so that an answer given from inside that call is not dropped
    // by the Opening checks in onOpened() and onOpenFailed().
    state_ = State::Opening;
    serial_ = replaySerial_;
    replay_->open();
}

void Connection::openSerial(const QString &device) {
    state_ = State::Opening;
    serial_ = true;
    transports_.serial->configure({device});
    transports_.serial->open();
}

void Connection::openTcp(const comm::TcpSettings &s) {
    state_ = State::Opening;
    serial_ = false;
    transports_.tcp->configure(s);
    transports_.tcp->open();
}

void Connection::close() {
    resetFraming();
    transports_.tcp->close();
    transports_.serial->close();
    if (replay_)
        replay_->close();
    state_ = State::Closed;
}

void Connection::resetFraming() {
    serialFramer_.reset();
    tcpFramer_.reset();
}

void Connection::write(const std::string &line, bool serialWire) {
    if (line.empty())
        return;
    // A replay takes precedence over serialWire. The cast gives the two real transports a common
    // type, which the conditional operator needs.
    comm::Transport *t = replay_      ? replay_.data()
                         : serialWire ? static_cast<comm::Transport *>(transports_.serial)
                                      : transports_.tcp;
    t->write(QByteArray::fromStdString(line));
    // Counts what was handed to the transport, not what the peer has received.
    ++txLines_;
    txBytes_ += line.size();
}

void Connection::clearRxCount() {
    rxLines_ = 0;
    rxBytes_ = 0;
    emit rxCountChanged(0);
}

void Connection::clearTxCount() {
    txLines_ = 0;
    txBytes_ = 0;
}

void Connection::onOpened() {
    // An answer that comes after close() finds the state Closed and is ignored.
    if (state_ != State::Opening)
        return;
    state_ = State::Open;
    emit connected();
}

void Connection::onOpenFailed(const QString &reason, bool serial) {
    if (state_ != State::Opening)
        return;
    resetFraming();
    state_ = State::Closed;
    emit disconnected(Drop::OpenFailed, serial, reason);
}

// Whatever the state: a transport that says it is gone is gone.
void Connection::onLost(const QString &reason, comm::Loss why, bool serial) {
    resetFraming();
    transports_.tcp->close();
    transports_.serial->close();
    state_ = State::Closed;
    emit disconnected(why == comm::Loss::PeerNotReading ? Drop::PeerNotReading : Drop::PeerGone, serial,
                      reason);
}

void Connection::onReplayLost(const QString &reason) {
    if (state_ != State::Open)
        return;
    resetFraming();
    if (replay_)
        replay_->close();
    state_ = State::Closed;
    emit disconnected(Drop::ReplayEnded, replaySerial_, reason);
}

void Connection::feed(const QByteArray &bytes, bool serialFraming, bool replayed) {
    const std::string_view piece(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Bytes count as they arrive, so a piece that ends no line raises rxBytes_ while rxLines_
    // stays.
    rxBytes_ += piece.size();
    const quint64 before = rxLines_;
    if (serialFraming)
        serialFramer_.feed(piece, serialEvents_);
    else {
        // Set before feeding because the TCP callback reads both while the framer runs; they are
        // cleared afterwards so that a live line carries no recorded time.
        replayed_ = replayed;
        replayIndex_ = 0;
        tcpFramer_.feed(piece, tcpEvents_);
        replayed_ = false;
        recordedMs_.reset();
    }
    if (rxLines_ != before)
        emit rxCountChanged(rxLines_);
}

} // namespace session
