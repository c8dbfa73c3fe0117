// The wire under the link: opens and closes the transport of the moment,
// frames received bytes into lines and sent lines into bytes, counts both
// ways and says when it came up or went down, and why.
#pragma once

#include "core/framing.h"
#include "session/transport.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

namespace comm {

struct TransportSet {
    SerialTransportBase *serial = nullptr;
    TcpTransportBase *tcp = nullptr;
};

} // namespace comm

namespace session {

// Why a connection is down.
enum class Drop {
    OpenFailed,     // the transport could not be opened
    PeerGone,       // closed, hung up, unplugged
    PeerNotReading, // what waited to be written passed its bound: the tool gave up
    ReplayEnded,    // the replay played out (or the file changed under it)
};

class Connection : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Open };

    explicit Connection(comm::TransportSet transports, QObject *parent = nullptr);

    // While set, open() plays back through replay and every write goes to it;
    // serial: which words its failures take. Null: the real transports again.
    void setReplay(comm::Transport *replay, bool serial = false);
    comm::Transport *replay() const { return replay_.data(); }
    bool replaying() const { return replay_ != nullptr; }

    // Start opening; connected() or disconnected(Drop::OpenFailed) follows.
    void openReplay(); // only with a replay set
    void openSerial(const QString &device);
    void openTcp(const comm::TcpSettings &s);
    // Closes every transport and forgets partial lines; emits nothing.
    void close();
    // Forgets partial lines: no half line outlives its connection.
    void resetFraming();
    State state() const { return state_; }
    // Serial (else TCP) for the connection opened or opening last.
    bool serial() const { return serial_; }

    // Writes a line as it is to the serial transport (serialWire) or TCP, or
    // to the replay when one is set. Empty: nothing is written or counted.
    void write(const std::string &line, bool serialWire);

    // While a replayed line is handed on: the time (ms since the epoch, UTC)
    // the capture recorded for it; empty otherwise.
    std::optional<qint64> recordedMs() const { return recordedMs_; }

    // Lines and bytes written and framed since the counts were cleared.
    quint64 rxLines() const { return rxLines_; }
    quint64 rxBytes() const { return rxBytes_; }
    quint64 txLines() const { return txLines_; }
    quint64 txBytes() const { return txBytes_; }
    void clearRxCount();
    void clearTxCount();

signals:
    void connected();
    // serial: the words of a serial link (else TCP); detail: the
    // transport's own reason (may be empty).
    void disconnected(session::Drop why, bool serial, const QString &detail);
    // A serial line comes with "\r\n", a TCP or replayed one with its CR.
    // Serial lines are counted before they are handed on, TCP lines after.
    void lineReceived(const std::string &line);
    // A received line passed core::kMaxPendingLine; its excess was dropped.
    void lineTooLong();
    // Once per piece that completed a line, and whenever the count is cleared.
    void rxCountChanged(quint64 lines);

private:
    void connectTransport(comm::Transport *t, bool serial);
    void onOpened();
    void onOpenFailed(const QString &reason, bool serial);
    void onLost(const QString &reason, comm::Loss why, bool serial);
    void onReplayLost(const QString &reason);
    void feed(const QByteArray &bytes, bool serialFraming, bool replayed = false);

    comm::TransportSet transports_;
    QPointer<comm::Transport> replay_;
    bool replaySerial_ = false;
    State state_ = State::Closed;
    bool serial_ = false;
    core::SerialFramer serialFramer_;
    core::TcpFramer tcpFramer_;
    core::FramerEvents serialEvents_;
    core::FramerEvents tcpEvents_;
    // The replay hands on whole lines: the index of the next in its piece.
    bool replayed_ = false;
    std::size_t replayIndex_ = 0;
    std::optional<qint64> recordedMs_;
    quint64 rxLines_ = 0;
    quint64 rxBytes_ = 0;
    quint64 txLines_ = 0;
    quint64 txBytes_ = 0;
};

} // namespace session
