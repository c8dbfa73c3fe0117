// The queue bound every connection of a bridge shares, without a broker:
// what waits is bounded as a whole and the oldest of all goes first.
#include "bridge/mqtt.h"

#include <QTest>

namespace {

bridge::MqttSettings nowhere(const char *id) {
    bridge::MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1; // never started: every message waits
    s.clientId = QLatin1String(id);
    return s;
}

} // namespace

class TestBridgeQueue : public QObject {
    Q_OBJECT
private slots:
    // Messages of two connections, interleaved; the bound in messages or in
    // bytes (topic and payload) counts both, and drops the oldest of either.
    void sharedBound_data() {
        QTest::addColumn<qint64>("maxMessages");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("keptA"); // of a1..a4
        QTest::addColumn<int>("keptB"); // of b1..b4
        QTest::addColumn<qint64>("droppedA");
        QTest::addColumn<qint64>("droppedB");
        // Sent a1 b1 a2 b2 a3 b3 a4 b4, 4 bytes each ("t" + "xyz").
        QTest::newRow("within") << qint64(8) << qint64(1 << 20) << 4 << 4 << qint64(0) << qint64(0);
        QTest::newRow("messages") << qint64(3) << qint64(1 << 20) << 1 << 2 << qint64(3) << qint64(2);
        QTest::newRow("bytes") << qint64(100) << qint64(20) << 2 << 3 << qint64(2) << qint64(1);
    }
    void sharedBound() {
        QFETCH(qint64, maxMessages);
        QFETCH(qint64, maxBytes);
        QFETCH(int, keptA);
        QFETCH(int, keptB);
        QFETCH(qint64, droppedA);
        QFETCH(qint64, droppedB);
        bridge::QueueBound bound(maxMessages, maxBytes);
        bridge::MqttClient a(nowhere("a"), &bound);
        bridge::MqttClient b(nowhere("b"), &bound);
        QList<qint64> counts;
        connect(&bound, &bridge::QueueBound::droppedChanged, this, [&](qint64 n) { counts << n; });
        for (int i = 0; i < 4; ++i) {
            a.publish(QStringLiteral("t"), "xyz");
            b.publish(QStringLiteral("t"), "xyz");
        }
        QCOMPARE(a.queued(), keptA);
        QCOMPARE(b.queued(), keptB);
        QCOMPARE(a.dropped(), droppedA);
        QCOMPARE(b.dropped(), droppedB);
        QCOMPARE(bound.dropped(), droppedA + droppedB);
        QCOMPARE(bound.messages(), qint64(keptA + keptB));
        QCOMPARE(bound.bytes(), qint64(4 * (keptA + keptB)));
        QCOMPARE(counts.isEmpty() ? qint64(0) : counts.back(), droppedA + droppedB);
    }

    // A connection that goes away gives its share of the bound back.
    void leavingFreesItsShare() {
        bridge::QueueBound bound(4, 1 << 20);
        bridge::MqttClient a(nowhere("a"), &bound);
        {
            bridge::MqttClient b(nowhere("b"), &bound);
            for (int i = 0; i < 3; ++i)
                b.publish(QStringLiteral("t"), "xyz");
        }
        QCOMPARE(bound.messages(), qint64(0));
        for (int i = 0; i < 4; ++i)
            a.publish(QStringLiteral("t"), "xyz");
        QCOMPARE(a.queued(), 4);
        QCOMPARE(bound.dropped(), qint64(0));
    }

    // A count published while away waits once, newest value only, and never
    // takes a place in the bound (it could not count its own drop).
    void latestOutsideTheBound() {
        bridge::QueueBound bound(1, 1 << 20);
        bridge::MqttClient a(nowhere("a"), &bound);
        a.publish(QStringLiteral("t"), "1");
        for (int i = 0; i < 5; ++i)
            a.publishLatest(QStringLiteral("dropped"), QByteArray::number(i));
        QCOMPARE(a.queued(), 1);
        QCOMPARE(bound.messages(), qint64(1));
        QCOMPARE(bound.dropped(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestBridgeQueue)
#include "test_bridge_queue.moc"
