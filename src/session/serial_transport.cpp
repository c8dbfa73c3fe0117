/*
 * Runs a QSerialPort as a transport and maps COM numbers to device nodes. Received bytes go from
 * the port through the pacer to dataReceived(), while write() goes straight to the port until too
 * much is pending. A hang-up, a port error or a peer that does not read closes the port first and
 * then emits lost(). The free functions at the end share one ordered port list, so a COM number
 * means the same port in the lookup and in the description.
 */
#include "session/serial_transport.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>
#include <poll.h>

namespace comm {

SerialTransport::SerialTransport(QObject *parent)
    : SerialTransportBase(parent), pacer_([this](const QByteArray &piece) { emit dataReceived(piece); }) {
    hangupCheck_.setInterval(200);
    connect(&hangupCheck_, &QTimer::timeout, this, &SerialTransport::checkHangup);
    giveUp_.setSingleShot(true);
    // Zero interval: the loss is emitted on a later pass of the event loop, and a close() before
    // that cancels it.
    giveUp_.setInterval(0);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        // Closed before the signal, so a handler of lost() finds isOpen() false and may call
        // open() again.
        close();
        emit lost(notReadingReason(), Loss::PeerNotReading);
    });
}

SerialTransport::~SerialTransport() {
    close();
}

void SerialTransport::open() {
    close();
    auto *p = new QSerialPort(this);
    p->setPortName(settings_.device);
    // The chain stops at the first step that fails, so the error read below belongs to that step.
    const bool ok = p->open(QIODevice::ReadWrite) && p->setBaudRate(QSerialPort::Baud9600) &&
                    p->setDataBits(QSerialPort::Data8) && p->setParity(QSerialPort::NoParity) &&
                    p->setStopBits(QSerialPort::TwoStop) && p->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        QString reason = p->errorString();
        if (p->error() == QSerialPort::PermissionError) {
            // The group that owns the node: dialout on Debian and Ubuntu, uucp elsewhere.
            QString group = QFileInfo(settings_.device).group();
            if (group.isEmpty() || group == u"root")
                group = QStringLiteral("dialout");
            reason += QStringLiteral(" (join the %1 group to use serial ports: sudo usermod -aG %1 $USER, "
                                     "then log in again)")
                          .arg(group);
        }
        // With no device chosen, the system's error text is replaced by one that names the cause.
        if (settings_.device.isEmpty())
            reason = QStringLiteral("no such port on this computer");
        p->close();
        delete p;
        // Queued, so the caller sees the same order as a TCP outcome.
        QTimer::singleShot(0, this, [this, reason] { emit openFailed(reason); });
        return;
    }
    // Set only once every setting was accepted; a port that failed half-way never counts as open.
    port_ = p;
    // The line discipline holds the rest: a flooding peer waits instead of filling memory.
    p->setReadBufferSize(kReceiveSlice);
    pacer_.attach(p);
    connect(p, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
    hangupCheck_.start();
    QTimer::singleShot(0, this, [this] {
        if (port_)
            emit opened();
    });
}

void SerialTransport::checkHangup() {
    if (!port_)
        return;
    // A time-out of 0 keeps the UI from blocking. POLLHUP, POLLERR and POLLNVAL are reported
    // without being asked for; waiting data alone sets just POLLIN and is no hang-up.
    pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        fail(QStringLiteral("the line hung up"));
}

void SerialTransport::fail(const QString &reason) {
    close();
    emit lost(reason);
}

void SerialTransport::onError(QSerialPort::SerialPortError e) {
    // Only ResourceError, such as an unplugged adapter, ends the connection; other errors leave
    // the port open.
    if (e != QSerialPort::ResourceError || !port_)
        return;
    fail(port_->errorString());
}

void SerialTransport::close() {
    hangupCheck_.stop();
    giveUp_.stop();
    pacer_.reset();
    if (!port_)
        return;
    QSerialPort *p = port_;
    // Cleared and disconnected before closing, so nothing the port emits meanwhile comes back
    // here. deleteLater() is needed because close() can run inside the port's own errorOccurred
    // signal.
    port_ = nullptr;
    p->disconnect(this);
    p->close();
    p->deleteLater();
}

void SerialTransport::write(const QByteArray &bytes) {
    if (!isOpen() || giveUp_.isActive())
        return;
    // The new block counts too: landing exactly on the bound is accepted, one byte more drops the
    // block and gives up.
    if (port_->bytesToWrite() + bytes.size() > kMaxPendingWrite) {
        // Nothing more is handed on; the loss is reported from the event
        // loop, not from inside the handler that is sending.
        pacer_.reset();
        giveUp_.start();
        return;
    }
    port_->write(bytes);
}

bool SerialTransport::isOpen() const {
    return port_ && port_->isOpen();
}

static QList<QSerialPortInfo> orderedPorts() {
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    auto isUsb = [](const QSerialPortInfo &i) {
        return i.hasVendorIdentifier() || i.portName().contains(u"USB");
    };
    // USB adapters come first, then paths compare as text, so /dev/ttyUSB10 sorts before
    // /dev/ttyUSB2.
    std::stable_sort(ports.begin(), ports.end(), [&](const QSerialPortInfo &a, const QSerialPortInfo &b) {
        if (isUsb(a) != isUsb(b))
            return isUsb(a);
        return a.systemLocation() < b.systemLocation();
    });
    return ports;
}

static QString resolve(int n, const QString &portsDir, const QList<QSerialPortInfo> &ports) {
    const QFileInfo link(QDir(portsDir).filePath(QStringLiteral("COM%1").arg(n)));
    // exists() follows the link and is false for a dangling one, hence isSymLink(). A dangling
    // link yields its own path instead of falling through to another port.
    if (!portsDir.isEmpty() && (link.exists() || link.isSymLink())) {
        const QString target = link.canonicalFilePath();
        return target.isEmpty() ? link.absoluteFilePath() : target;
    }
    // COM numbers start at 1: with ttyUSB0 and ttyS0 listed, COM2 is ports[1], ttyS0.
    if (n >= 1 && n <= ports.size())
        return ports[n - 1].systemLocation();
    return {};
}

QString resolveComPort(int n, const QString &portsDir) {
    return resolve(n, portsDir, orderedPorts());
}

QString stableDeviceName(const QString &device, const QString &byIdDir) {
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty() || byIdDir.isEmpty())
        return {};
    const QDir dir(byIdDir);
    // QDir::System makes the listing include links to device nodes. Both sides are compared as
    // canonical paths, and the first match by name wins.
    for (const QFileInfo &link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    return {};
}

QString describeDevice(const QString &device, const QString &byIdDir) {
    const QString stable = stableDeviceName(device, byIdDir);
    return stable.isEmpty() ? device : QStringLiteral("%1 (%2)").arg(device, stable);
}

QString describeComPorts(const QString &portsDir, int count, const QString &byIdDir) {
    // Listed once, so all lines describe the same set of ports.
    const QList<QSerialPortInfo> ports = orderedPorts();
    QStringList lines;
    for (int n = 1; n <= count; ++n) {
        const QString dev = resolve(n, portsDir, ports);
        if (!dev.isEmpty())
            lines << QStringLiteral("COM%1 → %2").arg(n).arg(describeDevice(dev, byIdDir));
    }
    return lines.isEmpty() ? QStringLiteral("No serial port found") : lines.join(u'\n');
}

} // namespace comm
