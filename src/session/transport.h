// One small interface for every way of reaching the BMC, so the link logic
// runs the same over serial, TCP and a test double.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace comm {

// Why an open transport went away.
enum class Loss {
    PeerGone,       // closed, hung up, unplugged
    PeerNotReading, // what waited to be written passed its bound: the link gave up
};

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts opening; the outcome arrives later as opened() or openFailed().
    virtual void open() = 0;
    // Closes without emitting anything.
    virtual void close() = 0;
    // Fire and forget: dropped silently when not open. A peer that lets
    // kMaxPendingWrite bytes pile up is lost (Loss::PeerNotReading).
    virtual void write(const QByteArray &bytes) = 0;
    virtual bool isOpen() const = 0;

signals:
    void opened();
    // reason: the system's own words, for a second monitor line (may be empty).
    void openFailed(const QString &reason);
    // At most kLinesPerPiece line ends (LF) and kReceiveSlice bytes at once;
    // the event loop runs between pieces.
    void dataReceived(const QByteArray &bytes);
    // The open transport went away under us (peer closed, adapter unplugged,
    // peer not reading); emitted once what had arrived was handed on.
    void lost(const QString &reason, comm::Loss why = comm::Loss::PeerGone);
};

struct SerialSettings {
    QString device; // path of the device node
};

struct TcpSettings {
    QString host;
    quint16 port = 0;
    int connectTimeoutMs = 5000;
};

class SerialTransportBase : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;
    virtual void configure(const SerialSettings &s) = 0;
};

class TcpTransportBase : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;
    virtual void configure(const TcpSettings &s) = 0;
};

} // namespace comm
