// One small interface for every way of reaching the BMC, so the link logic
// runs the same over serial, TCP and a test double.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace comm {

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts opening; the outcome arrives later as opened() or openFailed().
    virtual void open() = 0;
    // Closes without emitting anything.
    virtual void close() = 0;
    // Fire and forget: dropped silently when not open.
    virtual void write(const QByteArray &bytes) = 0;
    virtual bool isOpen() const = 0;

signals:
    void opened();
    // reason: the system's own words, for a second monitor line (may be empty).
    void openFailed(const QString &reason);
    void dataReceived(const QByteArray &bytes);
    // The open transport went away under us (peer closed, adapter unplugged).
    void lost(const QString &reason);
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
