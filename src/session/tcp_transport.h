#pragma once

#include "session/receive_pacer.h"
#include "session/transport.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace comm {

// Connects without blocking; gives up after the configured time-out.
class TcpTransport : public TcpTransportBase {
    Q_OBJECT
public:
    explicit TcpTransport(QObject *parent = nullptr);
    ~TcpTransport() override;
    void configure(const TcpSettings &s) override { settings_ = s; }
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    bool isOpen() const override;

private:
    void fail(const QString &reason);
    void releaseSocket();
    TcpSettings settings_;
    QPointer<QTcpSocket> socket_;
    QTimer timeout_;
    ReceivePacer pacer_;
    // Set once the peer let too much pile up: the loss follows from the event loop.
    QTimer giveUp_;
    bool connected_ = false;
};

} // namespace comm
