// The real transports: line settings read back from a pseudo-terminal,
// an unplugged adapter, TCP connect, refusal and the far end closing.
#include "session/serial_transport.h"
#include "session/tcp_transport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs the serial and TCP transports against real kernel endpoints: a pseudo-terminal plays the
// serial adapter and a loopback QTcpServer plays the far end. The transport opens the slave path
// while the test reads and writes on the master, so closing the master acts as the unplugging.
// Signal spies are attached before open(), and results are awaited with the QTRY macros, which
// keep the event loop turning until the signal arrives. The COM port tests open nothing and only
// follow symbolic links in a temporary folder.
struct Pty {
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave cannot be opened until grantpt and unlockpt have both succeeded. On a failure
        // slave stays empty.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            slave = QString::fromLocal8Bit(::ptsname(master));
        }
    }
    ~Pty() { closeMaster(); }
    void closeMaster() {
        if (master >= 0)
            ::close(master);
        // A test may close the master early, so -1 keeps the destructor from closing a descriptor
        // number that was already given back.
        master = -1;
    }
    int master = -1;
    QString slave;
};

} // namespace

class TestTransports : public QObject {
    Q_OBJECT
private slots:
    void serialLineSettingsAndBytes() {
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        comm::SerialTransport t;
        t.configure({pty.slave});
        QSignalSpy opened(&t, &comm::Transport::opened);
        QSignalSpy data(&t, &comm::Transport::dataReceived);
        t.open();
        QTRY_COMPARE(opened.count(), 1);
        QVERIFY(t.isOpen());

        // Line settings belong to the terminal and not to one descriptor, so a second open of the
        // slave reads back what the transport has set.
        const int fd = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        termios tio{};
        QCOMPARE(::tcgetattr(fd, &tio), 0);
        ::close(fd);
        QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
        QCOMPARE(::cfgetispeed(&tio), speed_t(B9600));
        // CSIZE is a field of several bits, so it is masked and compared as a whole; CS8 means
        // eight data bits.
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(tio.c_cflag & PARENB));
        // A set CSTOPB means two stop bits.
        QVERIFY(tio.c_cflag & CSTOPB);
        QVERIFY(!(tio.c_cflag & CRTSCTS));
        QVERIFY(!(tio.c_iflag & (IXON | IXOFF)));

        t.write("T,1,\r\n");
        QByteArray got;
        // QTRY_COMPARE calls this repeatedly, so it adds each piece to got and returns the whole.
        // The master is non-blocking: with nothing to read, read() gives -1 and got stays as it
        // was.
        auto drain = [&] {
            char buf[64];
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            return got;
        };
        // The exact match also shows that output processing is off, since a terminal that maps LF
        // to CR LF would deliver an extra CR.
        QTRY_COMPARE(drain(), QByteArray("T,1,\r\n"));
        QCOMPARE(::write(pty.master, "AB\n", 3), ssize_t(3));
        QTRY_VERIFY(!data.isEmpty());
        QCOMPARE(data.first().first().toByteArray(), QByteArray("AB\n"));
    }

    void serialUnplugged() {
        Pty pty;
        comm::SerialTransport t;
        t.configure({pty.slave});
        QSignalSpy opened(&t, &comm::Transport::opened);
        QSignalSpy lost(&t, &comm::Transport::lost);
        t.open();
        QTRY_COMPARE(opened.count(), 1);
        pty.closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY(!t.isOpen());
    }

    void serialOpenFails() {
        comm::SerialTransport t;
        t.configure({QStringLiteral("/nonexistent/ttyX")});
        QSignalSpy failed(&t, &comm::Transport::openFailed);
        t.open();
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!t.isOpen());
    }

    void comPortLinksWin() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ports")));
        Pty pty;
        QVERIFY(QFile::link(pty.slave, dir.filePath(QStringLiteral("ports/COM3"))));
        const QString ports = dir.filePath(QStringLiteral("ports"));
        QCOMPARE(comm::resolveComPort(3, ports), pty.slave);
        QVERIFY(comm::describeComPorts(ports, 32).contains(QStringLiteral("COM3 → ") + pty.slave));
    }

    // The tooltip adds the by-id link that leads to the device, not one to another device.
    void comPortNamesItsStableLink() {
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("ports")) && root.mkpath(QStringLiteral("by-id")));
        Pty pty;
        const QString ports = dir.filePath(QStringLiteral("ports"));
        const QString byId = dir.filePath(QStringLiteral("by-id"));
        const QString stable = byId + QStringLiteral("/usb-Maker_Adapter_A1B2-if00-port0");
        QVERIFY(QFile::link(pty.slave, ports + QStringLiteral("/COM3")));
        // This link sorts before the right one, so taking the first entry of the folder would give
        // the wrong name.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), byId + QStringLiteral("/usb-Aaa_Other-if00-port0")));
        QVERIFY(QFile::link(pty.slave, stable));

        QCOMPARE(comm::stableDeviceName(pty.slave, byId), stable);
        QCOMPARE(comm::describeDevice(pty.slave, byId), pty.slave + QStringLiteral(" (") + stable + u')');
        QVERIFY(comm::describeComPorts(ports, 32, byId)
                    .contains(QStringLiteral("COM3 → %1 (%2)").arg(pty.slave, stable)));
        // No such folder (no USB adapter plugged in): the device alone.
        const QString none = dir.filePath(QStringLiteral("none"));
        QCOMPARE(comm::stableDeviceName(pty.slave, none), QString());
        QCOMPARE(comm::describeDevice(pty.slave, none), pty.slave);
    }

    void tcpConnectsAndNoticesTheFarEndClosing() {
        QTcpServer server;
        // With no port given the system picks a free one, read back through serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost));
        comm::TcpTransport t;
        t.configure({QStringLiteral("127.0.0.1"), server.serverPort(), 5000});
        QSignalSpy opened(&t, &comm::Transport::opened);
        QSignalSpy data(&t, &comm::Transport::dataReceived);
        QSignalSpy lost(&t, &comm::Transport::lost);
        t.open();
        QTRY_COMPARE(opened.count(), 1);
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        t.write("T,1,\r\n");
        // The line is six bytes long, counting CR and LF.
        QTRY_COMPARE(peer->bytesAvailable(), qint64(6));
        peer->write("T,2,\r\n");
        QTRY_COMPARE(data.count(), 1);
        peer->close();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!t.isOpen());
    }

    void tcpRefusedAndClosedQuietly() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Closing the listener leaves a port number on which nobody accepts, so the connection is
        // refused.
        server.close();
        comm::TcpTransport t;
        t.configure({QStringLiteral("127.0.0.1"), port, 5000});
        QSignalSpy failed(&t, &comm::Transport::openFailed);
        t.open();
        QTRY_COMPARE(failed.count(), 1);

        // Our own close emits nothing.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QSignalSpy opened(&t, &comm::Transport::opened);
        QSignalSpy lost(&t, &comm::Transport::lost);
        // The same transport object is opened again after its failed attempt.
        t.open();
        QTRY_COMPARE(opened.count(), 1);
        t.close();
        // Gives a late signal time to arrive; a count taken straight after close() would miss one
        // delivered through the event loop.
        QTest::qWait(50);
        QCOMPARE(lost.count(), 0);
    }
};

// Supplies main() and the application object that the sockets and notifiers need. The moc include
// has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTransports)
#include "test_transports.moc"
