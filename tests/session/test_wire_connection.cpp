// The connection under the link: which transport opens, how bytes become
// lines on each, what is counted and why it went down.
#include "session/connection.h"
#include "support/fake_transport.h"

#include <QTest>

using session::Connection;
using session::Drop;

namespace {

// The three ways a connection can be opened here; `Rig` picks the matching fake for each.
enum class Wire { Serial, Tcp, Replay };

// A connection over fake transports, with every signal the tests look at recorded. The fakes are
// declared first because the connection is built with pointers to the serial and TCP ones; the
// replay is handed over later.
struct Rig {
    test::FakeSerial serial;
    test::FakeTcp tcp;
    test::FakeTcp replay; // any transport can stand in for a replay
    Connection c{{&serial, &tcp}};
    QStringList lines;
    // The counter as read inside the line handler. It shows whether a line is counted before or
    // after it is handed on, which the final count cannot tell.
    QList<quint64> countSeenWithLine;
    QList<quint64> countSignals;
    struct Down {
        Drop why;
        bool serial;
        QString detail;
    };
    QList<Down> downs;
    int ups = 0;
    int tooLong = 0;

    Rig() {
        QObject::connect(&c, &Connection::lineReceived, &c, [this](const std::string &line) {
            lines << QString::fromStdString(line);
            countSeenWithLine << c.rxLines();
        });
        QObject::connect(&c, &Connection::rxCountChanged, &c, [this](quint64 n) { countSignals << n; });
        QObject::connect(&c, &Connection::connected, &c, [this] { ++ups; });
        // The flag is the connection's own word on whether to speak of a serial line; for a replay
        // it is the one given to `setReplay`.
        QObject::connect(&c, &Connection::disconnected, &c, [this](Drop why, bool s, const QString &d) {
            downs << Down{why, s, d};
        });
        QObject::connect(&c, &Connection::lineTooLong, &c, [this] { ++tooLong; });
    }
    void open(Wire w) {
        if (w == Wire::Replay) {
            // The replay transport must be set before it is opened; `false` makes it report as not
            // serial.
            c.setReplay(&replay, false);
            c.openReplay();
        } else if (w == Wire::Serial) {
            c.openSerial(QStringLiteral("/dev/ttyTEST"));
        } else {
            c.openTcp({QStringLiteral("10.0.0.1"), 8080, 5000});
        }
    }
    void inject(Wire w, const QByteArray &bytes) {
        if (w == Wire::Serial)
            serial.inject(bytes);
        else if (w == Wire::Tcp)
            tcp.inject(bytes);
        else
            replay.inject(bytes);
    }
};

} // namespace

// QTest keeps column values in a QVariant, which needs these types declared. The macro has to
// stand at global scope, so it comes after the namespace.
Q_DECLARE_METATYPE(Wire)
Q_DECLARE_METATYPE(Drop)

class TestWireConnection : public QObject {
    Q_OBJECT
private slots:
    void framesEachWire_data() {
        QTest::addColumn<Wire>("wire");
        // The bytes as they arrive, cut in the middle of lines and line ends, so that framing
        // cannot lean on the borders between pieces.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<quint64>>("countSeenWithLine");
        // One signal for each piece that completes a line, not for each line. In the serial row
        // the first piece completes none, the second two and the third one, which gives 2, 3.
        QTest::addColumn<QList<quint64>>("countSignals");
        // Serial: LF ends a line, CR goes anywhere, "\r\n" is put back; counted before the line is handed on.
        QTest::newRow("serial") << Wire::Serial << QList<QByteArray>{"T,1\r", "\n\nT,", "2\rx\n"}
                                << QStringList{"T,1\r\n", "\r\n", "T,2x\r\n"} << QList<quint64>{1, 2, 3}
                                << QList<quint64>{2, 3};
        // TCP: CR LF ends a line, a lone LF stays; counted after.
        QTest::newRow("tcp") << Wire::Tcp << QList<QByteArray>{"T,1\r", "\nT,\n2\r\n", "T,3"}
                             << QStringList{"T,1\r", "T,\n2\r"} << QList<quint64>{0, 1} << QList<quint64>{2};
        // A replay is framed as TCP whatever it recorded.
        QTest::newRow("replay") << Wire::Replay << QList<QByteArray>{"A\nB\r\n"} << QStringList{"A\nB\r"}
                                << QList<quint64>{0} << QList<quint64>{1};
    }
    void framesEachWire() {
        QFETCH(Wire, wire);
        QFETCH(QList<QByteArray>, pieces);
        Rig r;
        r.open(wire);
        // Checked without waiting: the fakes report the opening within the call.
        QCOMPARE(r.ups, 1);
        QCOMPARE(r.c.state(), Connection::State::Open);
        qsizetype bytes = 0;
        for (const QByteArray &p : pieces) {
            r.inject(wire, p);
            // Every byte counts, also those in an unfinished line: the tcp row has 4 + 7 + 3 = 14,
            // although its last three bytes never become a line.
            bytes += p.size();
        }
        QTEST(r.lines, "lines");
        QTEST(r.countSeenWithLine, "countSeenWithLine");
        QTEST(r.countSignals, "countSignals");
        QCOMPARE(r.c.rxLines(), quint64(r.lines.size()));
        QCOMPARE(r.c.rxBytes(), quint64(bytes));
        r.c.clearRxCount();
        QCOMPARE(r.c.rxLines(), 0u);
        QCOMPARE(r.c.rxBytes(), 0u);
        // Clearing is signalled too, with a zero, so that a display of the count can follow.
        QCOMPARE(r.countSignals.back(), 0u);
    }

    // A new connection starts on a line boundary, whichever way the last one ended.
    void partialLinesDoNotOutliveTheConnection_data() {
        QTest::addColumn<Wire>("wire");
        // Whether the peer goes away or the connection is closed from this side.
        QTest::addColumn<bool>("dropped");
        QTest::newRow("tcp closed") << Wire::Tcp << false;
        QTest::newRow("tcp lost") << Wire::Tcp << true;
        QTest::newRow("serial closed") << Wire::Serial << false;
        QTest::newRow("serial lost") << Wire::Serial << true;
    }
    void partialLinesDoNotOutliveTheConnection() {
        QFETCH(Wire, wire);
        QFETCH(bool, dropped);
        Rig r;
        r.open(wire);
        // Without a line end this stays pending. If it outlived the connection, the next line
        // would begin "T,halfT,whole".
        r.inject(wire, "T,half");
        // A conditional expression cannot mix a void arm with one that has a value, so the serial
        // result is cast away.
        if (dropped)
            (wire == Wire::Serial ? static_cast<void>(r.serial.drop()) : r.tcp.drop());
        else
            r.c.close();
        QCOMPARE(r.c.state(), Connection::State::Closed);
        r.open(wire);
        r.inject(wire, "T,whole\r\n");
        QCOMPARE(r.lines.size(), 1);
        // Only the start is compared, as the two wires hand on different line ends.
        QVERIFY(r.lines[0].startsWith(QStringLiteral("T,whole")));
    }

    void saysWhyItWentDown_data() {
        QTest::addColumn<Wire>("wire");
        // Which words a replay should use; it comes back as the serial flag of the signal, and the
        // rows without a replay leave it unused.
        QTest::addColumn<bool>("replaySerial");
        QTest::addColumn<int>("how"); // 0 open fails, 1 peer gone, 2 peer not reading
        QTest::addColumn<Drop>("why");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QString>("detail");
        const QString refused = QStringLiteral("refused by the test");
        QTest::newRow("serial open fails")
            << Wire::Serial << false << 0 << Drop::OpenFailed << true << refused;
        QTest::newRow("tcp open fails") << Wire::Tcp << false << 0 << Drop::OpenFailed << false << refused;
        QTest::newRow("replay open fails, serial words")
            << Wire::Replay << true << 0 << Drop::OpenFailed << true << refused;
        QTest::newRow("serial gone") << Wire::Serial << false << 1 << Drop::PeerGone << true << "gone";
        QTest::newRow("tcp gone") << Wire::Tcp << false << 1 << Drop::PeerGone << false << "gone";
        QTest::newRow("tcp not reading")
            << Wire::Tcp << false << 2 << Drop::PeerNotReading << false << "full";
        // The same loss that means PeerGone on a real wire is the end of the recording on a
        // replay.
        QTest::newRow("replay ends") << Wire::Replay << true << 1 << Drop::ReplayEnded << true << "gone";
    }
    void saysWhyItWentDown() {
        QFETCH(Wire, wire);
        QFETCH(bool, replaySerial);
        QFETCH(int, how);
        Rig r;
        // In the serial rows this is the TCP fake, which was never opened; its signals at the end
        // must be ignored as well.
        test::FakeTcp &t = wire == Wire::Replay ? r.replay : r.tcp;
        // Set on all three before opening, since the outcome is reported during the open call
        // itself.
        r.serial.failOpen = t.failOpen = r.replay.failOpen = how == 0;
        if (wire == Wire::Replay) {
            r.c.setReplay(&r.replay, replaySerial);
            r.c.openReplay();
        } else {
            r.open(wire);
        }
        comm::Transport &opened = wire == Wire::Serial ? static_cast<comm::Transport &>(r.serial) : t;
        // The signals are emitted by hand. Without a second argument the loss counts as the peer
        // being gone.
        if (how == 1)
            emit opened.lost(QStringLiteral("gone"));
        else if (how == 2)
            emit opened.lost(QStringLiteral("full"), comm::Loss::PeerNotReading);
        QCOMPARE(r.downs.size(), 1);
        QTEST(r.downs[0].why, "why");
        QTEST(r.downs[0].serial, "serial");
        QTEST(r.downs[0].detail, "detail");
        // A failed open is reported only as a disconnection, never as a connection first.
        QCOMPARE(r.ups, how == 0 ? 0 : 1);
        QCOMPARE(r.c.state(), Connection::State::Closed);
        // What is no longer opening or open says nothing more.
        emit t.opened();
        // By now the connection is closed, so a late success or failure must change neither the
        // counts nor the state reported before.
        emit t.openFailed(QStringLiteral("late"));
        if (wire == Wire::Replay)
            emit r.replay.lost(QStringLiteral("again"));
        QCOMPARE(r.downs.size(), 1);
        QCOMPARE(r.ups, how == 0 ? 0 : 1);
    }

    // Writes follow whichever transport is open, and the sent counters run on across a close and a
    // change of wire.
    void writesToTheWireOfTheMoment() {
        Rig r;
        r.open(Wire::Tcp);
        r.c.write("T,a\r\n", false);
        // An empty write is not a line: it leaves the counters alone.
        r.c.write("", false);
        QCOMPARE(r.tcp.take(), QByteArray("T,a\r\n"));
        r.c.close();
        r.open(Wire::Serial);
        r.c.write("T,bc\r\n", true);
        QCOMPARE(r.serial.take(), QByteArray("T,bc\r\n"));
        QCOMPARE(r.tcp.take(), QByteArray());
        QCOMPARE(r.c.txLines(), 2u);
        // "T,a\r\n" is 5 bytes and "T,bc\r\n" is 6, together 11 in two lines over two wires.
        QCOMPARE(r.c.txBytes(), 11u);
        r.c.close();
        // A replay takes what is sent in place of either wire.
        r.open(Wire::Replay);
        r.c.write("T,d\r\n", true);
        // The flag is the same as in the serial write above, yet the bytes go to the replay and
        // the serial fake gets nothing.
        QCOMPARE(r.replay.take(), QByteArray("T,d\r\n"));
        QCOMPARE(r.serial.take(), QByteArray());
        r.c.clearTxCount();
        QCOMPARE(r.c.txLines(), 0u);
        QCOMPARE(r.c.txBytes(), 0u);
    }

    void overlongLineIsSaidOnce() {
        Rig r;
        r.open(Wire::Tcp);
        // Passes the limit for a pending line with no line end in sight. The next piece continues
        // the same line and ends it.
        r.inject(Wire::Tcp, QByteArray(int(core::kMaxPendingLine) + 10, 'x'));
        r.inject(Wire::Tcp, QByteArray(20, 'x') + "\r\n");
        // More bytes of a line already reported do not report it again, and the line end still
        // yields exactly one counted line.
        QCOMPARE(r.tooLong, 1);
        QCOMPARE(r.lines.size(), 1);
        QCOMPARE(r.c.rxLines(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestWireConnection)
#include "test_wire_connection.moc"
