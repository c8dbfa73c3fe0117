// The protocol monitor: trimming, pausing, clearing, placement and size.
#include "monitor/monitor.h"
#include "support/harness.h"

#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using test::Harness;

// Drives the protocol monitor window and reads back the lines in its receive and send panes. Text
// enters through the harness's serial port or as a CAN request, once open() has brought the window
// up by clicking a button. Tests that need a window build their own Harness, so line numbering
// restarts at 1 and no test depends on another having run.
class TestMonitor : public QObject {
    Q_OBJECT

    static monitor::MonitorWindow *open(Harness &h) {
        // The click also serves a window that is already open: placementBelowTheMainWindow gets
        // the same pointer back from a second call.
        h.click(QStringLiteral("Debug按钮"));
        return h.window->monitor().window();
    }
    static QStringList rx(Harness &h) {
        return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
    }

private slots:
    // The rows sit just under, at, just over and far beyond the limit of 70 lines.
    void paneKeepsSeventyLines_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("kept");
        QTest::newRow("69") << 69 << 69;
        QTest::newRow("70") << 70 << 70;
        QTest::newRow("75") << 75 << 70;
        QTest::newRow("1000") << 1000 << 70;
    }
    void paneKeepsSeventyLines() {
        QFETCH(int, lines);
        QFETCH(int, kept);
        Harness h;
        open(h);
        h.startSerial();
        QByteArray stream;
        for (int i = 1; i <= lines; ++i)
            stream += "L" + QByteArray::number(i) + "\n";
        // The whole stream arrives in a single injection, so trimming has to hold when one chunk
        // brings far more than 70 lines.
        h.serial->inject(stream);
        const QStringList got = rx(h);
        QCOMPARE(got.size(), kept);
        // Dropped lines keep their numbers. With 75 lines and 70 kept, the first one left is 75 -
        // 70 + 1 = 6, and arg() fills both places to give "6: L6".
        QCOMPARE(got.first(), QStringLiteral("%1: L%1").arg(lines - kept + 1));
        QCOMPARE(got.last(), QStringLiteral("%1: L%1").arg(lines));
    }

    // Same limit, but with one injection per line, so the oldest line has to go on separate
    // arrivals: L71 pushes out L1, and L75 pushes out L5.
    void seventyFiveReceivedLines() {
        Harness h;
        open(h);
        h.startSerial();
        for (int i = 1; i <= 75; ++i)
            h.serial->inject(QStringLiteral("L%1\n").arg(i).toLatin1());
        const QStringList lines = rx(h);
        QCOMPARE(lines.size(), 70);
        QCOMPARE(lines.first(), QStringLiteral("6: L6"));
        QCOMPARE(lines.last(), QStringLiteral("75: L75"));
    }

    // Calls the formatter without a window. The pane adds its own line structure, so a trailing CR
    // LF must give the same entry as none at all.
    void aMessageEndingInCrLfTakesOneLine() {
        QCOMPARE(monitor::paneEntry(3, QStringLiteral("Remote connection disconnected!\r\n")),
                 QStringLiteral("3: Remote connection disconnected!"));
        QCOMPARE(monitor::paneEntry(3, QStringLiteral("Remote connection disconnected!")),
                 QStringLiteral("3: Remote connection disconnected!"));
    }

    void pauseDropsWhatComes() {
        Harness h;
        open(h);
        h.startSerial();
        h.serial->inject("A\n");
        auto *pause = h.get<QPushButton>(QStringLiteral("通信协议暂停显示按钮"));
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Continue display"));
        h.serial->inject("B\n");
        // Sent during the pause so that the send pane is tested too; it must still be empty at the
        // end.
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QVERIFY(h.window->monitor().window()->paused());
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("Pause display"));
        QVERIFY(!h.window->monitor().window()->paused());
        // Whether it is paused is the window's state, not what the button says.
        pause->setText(QStringLiteral("暂停显示"));
        h.serial->inject("C\n");
        QCOMPARE(rx(h), (QStringList{QStringLiteral("1: A"), QStringLiteral("3: C")}));
        QVERIFY(test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("发送数据编辑框"))).isEmpty());
    }

    void clearButtons() {
        Harness h;
        open(h);
        h.startSerial();
        h.serial->inject("A\n");
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        auto *rxBox = h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"));
        auto *txBox = h.get<QPlainTextEdit>(QStringLiteral("发送数据编辑框"));
        // Clearing one pane must leave the other alone, so the receive pane is checked for content
        // before its own button is clicked.
        h.click(QStringLiteral("清除发送显示区按钮"));
        QVERIFY(test::paneLines(txBox).isEmpty());
        QVERIFY(!test::paneLines(rxBox).isEmpty());
        h.click(QStringLiteral("清除接收显示区按钮"));
        QVERIFY(test::paneLines(rxBox).isEmpty());
        // New traffic in both directions gives the combined button something to clear.
        h.serial->inject("B\n");
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        h.click(QStringLiteral("清除接收和发送显示区按钮"));
        QVERIFY(test::paneLines(rxBox).isEmpty());
        QVERIFY(test::paneLines(txBox).isEmpty());
        // Counters are not touched; the next line continues the numbering.
        h.serial->inject("C\n");
        QCOMPARE(rx(h), QStringList{QStringLiteral("3: C")});
    }

    void closedWindowDropsAndReopensEmpty() {
        Harness h;
        monitor::MonitorWindow *w = open(h);
        h.startSerial();
        h.serial->inject("A\n");
        w->close();
        // Waits with the event loop running, since the window need not be gone the moment close()
        // returns. From here on w must not be used.
        QTRY_VERIFY(!h.window->monitor().window());
        h.serial->inject("B\n");
        open(h);
        // Neither A, shown before the close, nor B, received with no window, comes back.
        QVERIFY(rx(h).isEmpty());
    }

    void placementBelowTheMainWindow() {
        Harness h;
        h.window->show();
        h.window->move(40, 100);
        monitor::MonitorWindow *w = open(h);
        // The main window stays where the user put it.
        QCOMPARE(h.window->frameGeometry().topLeft(), QPoint(40, 100));
        // QRect::bottom() is the last row inside the rectangle, so the first free row is one
        // further down. A frame 800 high at y = 100 ends at 899 and the monitor starts at 900.
        QCOMPARE(w->frameGeometry().top(), h.window->frameGeometry().bottom() + 1);
        QCOMPARE(w->frameGeometry().left(), h.window->frameGeometry().left());
        QCOMPARE(w->size(), QSize(1024, 500));

        // Moved main window: the monitor follows its bottom edge, keeps its left.
        w->move(200, w->y());
        h.window->move(10, 50);
        // Opening again reuses the window and recomputes its top only. The left edge was set to
        // 200, away from the main window's 10, so that a reset would show.
        QCOMPARE(open(h), w);
        QCOMPARE(w->frameGeometry().top(), h.window->frameGeometry().bottom() + 1);
        QCOMPARE(w->x(), 200);
    }

    void sizeRule() {
        Harness h;
        monitor::MonitorWindow *w = open(h);
        auto *frame = h.get<QTabWidget>(QStringLiteral("选择夹1"));
        auto *rxBox = h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"));
        auto *txBox = h.get<QPlainTextEdit>(QStringLiteral("发送数据编辑框"));
        w->resize(1024, 700);
        // The frame is 60 less than the window (700 - 60 = 640), and the boxes are 32 less than
        // the frame (640 - 32 = 608).
        QCOMPARE(frame->height(), 640);
        QCOMPARE(rxBox->height(), 608);
        QCOMPARE(txBox->height(), 608);
        QCOMPARE(rxBox->width(), 320);
        QCOMPARE(rxBox->pos(), QPoint(62, 24));

        h.click(QStringLiteral("窗口最高按钮"));
        // Read at run time because it depends on the machine. With 1080 available, the window
        // becomes 980 high and the frame 920, the same 60 less as above.
        const int screen = w->screen()->availableGeometry().height();
        QCOMPARE(w->height(), screen - 100);
        QCOMPARE(w->y(), 0);
        QCOMPARE(frame->height(), screen - 160);
    }

    void mainWindowClosesTheMonitor() {
        Harness h;
        h.window->show();
        // QPointer turns null when its object is deleted, so the final check proves that the
        // monitor is destroyed and not merely hidden.
        QPointer<monitor::MonitorWindow> w = open(h);
        h.window->close();
        QTRY_VERIFY(!w);
    }
};

QTEST_MAIN(TestMonitor)
#include "test_monitor.moc"
