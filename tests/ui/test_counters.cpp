// The line counters on a shown window: their texts follow every chunk at
// once, while their paints follow the status-refresh tick.
#include "support/harness.h"
#include "ui/tick_label.h"

#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <vector>

using test::Harness;

namespace {

QByteArray line(int n) {
    return "T,05F5E100,7,09A10003,41200000," + QByteArray::number(0x43C80000 + n, 16).toUpper() + ",\n";
}

// Records, for each paint of a label, the tick it fell after and the text
// the label held.
struct Paints : QObject {
    Paints(QLabel *label, QTimer *tick) : label(label) {
        label->installEventFilter(this);
        connect(tick, &QTimer::timeout, this, [this] { ++ticks; });
    }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            seen.push_back({ticks, label->text()});
        return false;
    }
    struct Paint {
        int tick;
        QString text;
    };
    QLabel *label;
    int ticks = 0;
    std::vector<Paint> seen;
};

struct ShownWindow {
    ShownWindow() {
        h.serial->afterInject = nullptr; // as from a device
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        h.startSerial();
        QTest::qWait(250); // start-up paints settle
    }
    QTimer *tick() { return h.get<QTimer>(QStringLiteral("系统状态刷新定时器")); }
    Harness h;
};

} // namespace

class TestCounters : public QObject {
    Q_OBJECT
private slots:
    // Chunk after chunk over several ticks: the text is the count after
    // every chunk, the label paints at most once between two ticks, and the
    // tick after the last chunk paints the final count.
    void receivedCountPaintsOncePerTick() {
        ShownWindow w;
        auto *count = w.h.get<QLabel>(QStringLiteral("接收计数标签"));
        Paints paints(count, w.tick());
        int chunks = 0;
        while (paints.ticks < 6) {
            w.h.serial->inject(line(chunks++));
            QCOMPARE(count->text(), QString::number(w.h.link().rxCount()));
            QCoreApplication::processEvents();
        }
        const int lastChunkTick = paints.ticks;
        QVERIFY2(chunks > 4 * paints.ticks, "several chunks between ticks");
        QTRY_VERIFY(paints.ticks >= lastChunkTick + 2);
        QCoreApplication::processEvents();

        QVERIFY(!paints.seen.empty());
        for (std::size_t i = 1; i < paints.seen.size(); ++i)
            QVERIFY2(paints.seen[i].tick != paints.seen[i - 1].tick,
                     qPrintable(QStringLiteral("two paints after tick %1").arg(paints.seen[i].tick)));
        const QString final = QString::number(w.h.link().rxCount());
        QCOMPARE(count->text(), final);
        QCOMPARE(paints.seen.back().text, final);
        QVERIFY(paints.seen.back().tick <= lastChunkTick + 1);
        QCOMPARE(qobject_cast<ui::TickLabel *>(count)->paintedText(), final);
    }

    // A count held back between ticks still shows when the group box
    // beneath repaints for another reason: the label is never left blank or
    // behind by a paint of its surroundings.
    void heldCountPaintsWithItsGroup() {
        ShownWindow w;
        auto *count = w.h.get<QLabel>(QStringLiteral("接收计数标签"));
        w.h.serial->inject(line(0));
        QTRY_COMPARE(qobject_cast<ui::TickLabel *>(count)->paintedText(), count->text());
        Paints paints(count, w.tick());
        // Right after a tick, so that the next one is far off.
        QTRY_VERIFY(paints.ticks >= 1);
        w.h.serial->inject(line(1));
        count->parentWidget()->repaint();
        QVERIFY(paints.ticks <= 1);
        QVERIFY(!paints.seen.empty());
        QCOMPARE(paints.seen.back().text, QString::number(w.h.link().rxCount()));
        // And then it settles: no paint follows on its own.
        const int settledAt = paints.ticks + 2;
        QTRY_VERIFY(paints.ticks >= settledAt);
        const std::size_t settled = paints.seen.size();
        QTRY_VERIFY(paints.ticks >= settledAt + 2);
        QCOMPARE(paints.seen.size(), settled);
    }

    // The sent count is written by the tick itself and paints with that tick.
    void sentCountPaintsWithTheTickThatWritesIt() {
        ShownWindow w;
        // No poll from here on: the one line sent below is the only send
        // left to count, however slowly the ticks come.
        w.h.get<QTimer>(QStringLiteral("通信控制定时器"))->stop();
        auto *count = w.h.get<QLabel>(QStringLiteral("发送计数标签"));
        Paints paints(count, w.tick());
        const QString before = count->text();
        int writtenAt = -1;
        // After the status refresh's own handler, which writes the count.
        connect(w.tick(), &QTimer::timeout, &paints, [&] {
            if (writtenAt < 0 && count->text() != before)
                writtenAt = paints.ticks;
        });
        // The tick after a send counts it.
        w.h.window->link().transmitLine("T,05F5E100,6,09A00001,FFFFFFFF,FFFFFFFF,\r\n");
        const QString sent = QString::number(before.toULongLong() + 1);
        QTRY_VERIFY(!paints.seen.empty() && paints.seen.back().text == sent);
        QCOMPARE(paints.seen.back().tick, writtenAt);
    }
};

QTEST_MAIN(TestCounters)
#include "test_counters.moc"
