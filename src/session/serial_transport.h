#pragma once

#include "session/receive_pacer.h"
#include "session/transport.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>

namespace comm {

// 9600 baud, 8 data bits, no parity, 2 stop bits, no handshake.
class SerialTransport : public SerialTransportBase {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    ~SerialTransport() override;
    void configure(const SerialSettings &s) override { settings_ = s; }
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    bool isOpen() const override;

private:
    void onError(QSerialPort::SerialPortError e);
    void checkHangup();
    void fail(const QString &reason);
    SerialSettings settings_;
    QPointer<QSerialPort> port_;
    // A hung-up line (pseudo-terminal closed, some adapters) only shows as
    // end-of-file, which the port does not report: look for it.
    QTimer hangupCheck_;
    ReceivePacer pacer_;
    // Set once the peer let too much pile up: the loss follows from the event loop.
    QTimer giveUp_;
};

// COMn → device node. A link named COMn in portsDir wins; otherwise the n-th
// port the system reports, USB adapters first, in a stable order.
QString resolveComPort(int n, const QString &portsDir);
inline constexpr const char *kSerialByIdDir = "/dev/serial/by-id";
// The link in byIdDir that leads to device (a name that survives replugging), or empty.
QString stableDeviceName(const QString &device, const QString &byIdDir = QLatin1String(kSerialByIdDir));
// "/dev/ttyUSB0 (/dev/serial/by-id/...)" when such a link exists, else the device itself.
QString describeDevice(const QString &device, const QString &byIdDir = QLatin1String(kSerialByIdDir));
// "COMn → /dev/..." for each item that resolves, for the drop-down's tooltip.
QString describeComPorts(const QString &portsDir, int count,
                         const QString &byIdDir = QLatin1String(kSerialByIdDir));

} // namespace comm
