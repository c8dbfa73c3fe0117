// A live session against bms-sim, captured and played back: into a second
// main window, and by bms-sim itself to a client.
#include "app/main_window.h"
#include "core/capture_codec.h"
#include "core/line.h"
#include "session/capture_file.h"
#include "session/replay_transport.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "ui/colours.h"
#include "ui/lamp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using test::SimProcess;
using test::tcpSettings;
using test::Tool;

namespace {

// Builds one capture record: a UTC time ms after 1700000000000, a space, the direction, a space,
// the escaped line and a newline. record(5, '>', ...) is stamped 2023-11-14T22:13:20.005Z. A
// line's own CR LF has to go through escapeCaptureBytes: written raw, it would end the record
// early and shift the line numbers that the damage tests expect.
QByteArray record(int ms, char dir, const QByteArray &line) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + ms, QTimeZone::utc());
    return t.toString(Qt::ISODateWithMs).toLatin1() + ' ' + dir + ' ' +
           QByteArray::fromStdString(core::escapeCaptureBytes(line.toStdString())) + '\n';
}

const QByteArray kHeader = "# bms-capture 1 tool=test transport=tcp bmc=100000000\n";

// Writes bytes unchanged and returns the full path. The QFile closes as it goes out of scope, so
// the content is on disk before a caller opens the path. The file goes when dir is destroyed, so
// dir has to outlive whatever reads it.
QString writeCapture(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Every named label's text.
QMap<QString, QString> labelTexts(app::MainWindow &w) {
    // Both windows are read through this function, so each is flushed the same way before its
    // texts are compared.
    w.frames().flush();
    QMap<QString, QString> out;
    for (const QLabel *l : w.findChildren<QLabel *>()) {
        // The object name is the key by which a live label finds its replayed counterpart, so a
        // label without a name can't be compared and is left out.
        if (!l->objectName().isEmpty())
            out.insert(l->objectName(), l->text());
    }
    return out;
}

} // namespace

// Qt Test runs each slot as a test, and a slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once per row. The class has no members, so tests pass
// nothing to each other through it; each builds the windows, processes and temporary files it
// needs.
class TestReplay : public QObject {
    Q_OBJECT
private slots:
    // What a live run showed, a replay at speed 0 shows again.
    void replayShowsWhatTheLiveRunShowed_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("password");
        // The number goes to tcpSettings and has to agree with the simulator's --mode: 1 goes with
        // direct, 0 with relay.
        QTest::newRow("direct") << QStringList{QStringLiteral("--mode"), QStringLiteral("direct")} << 1
                                << QByteArray();
        QTest::newRow("relay with login") << QStringList{QStringLiteral("--mode"), QStringLiteral("relay"),
                                                         QStringLiteral("--ping-ms"), QStringLiteral("300")}
                                          << 0 << QByteArray("888888");
    }
    void replayShowsWhatTheLiveRunShowed() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, mode);
        QFETCH(QByteArray, password);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("live.txt"));
        // Port 0 lets the system pick a free port, so runs side by side don't collide; sim.port()
        // then tells the tool which one it got.
        SimProcess sim(simArgs + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
        Tool live(tcpSettings(sim.port(), mode, password));
        live.window->show();
        live.start();
        // Both waits are needed before the snapshot: a label filled after it would be missing from
        // the comparison, and the capture would lack the lines that fill it.
        QTRY_VERIFY_WITH_TIMEOUT(live.link().runningInfoComplete(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(live.link().bicCountKnown(), 8000);
        QTest::qWait(1500);
        // The window's own capture, saved at the moment the labels are read.
        const QMap<QString, QString> shown = labelTexts(*live.window);
        QVERIFY(live.window->capture().capture().save(path));
        const quint64 rx = live.link().rxCount();
        live.start(); // Stop

        // The braces matter: with QByteArray() in their place this line would declare a function,
        // not a Tool.
        Tool replay(QByteArray{});
        replay.window->show();
        // Set up before the replay starts, so that the last phase change, whose second argument
        // carries the closing text, is recorded even if the replay is over quickly.
        QSignalSpy phases(&replay.link(), &comm::Link::phaseChanged);
        QVERIFY(replay.window->startReplay(path, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!replay.link().replaying(), 20000);
        QCOMPARE(replay.link().phase(), comm::LinkPhase::Idle);
        // The number in the closing text is that of received lines: it has to equal the live run's
        // rxCount, although the capture holds sent lines as well.
        QCOMPARE(phases.last().at(1).toString(), QStringLiteral("Replay ended (%1 lines)").arg(rx));
        QCOMPARE(replay.link().rxCount(), rx);
        const QMap<QString, QString> replayed = labelTexts(*replay.window);
        QStringList differ;
        // Goes by the live labels. One that the replay window lacks reads as an empty string
        // there, so it is listed as different unless it was empty live too. All differences are
        // gathered first, so that one failure shows the whole list.
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            // The replay's own requests are counted as sent: that count is its own.
            if (it.key() == QStringLiteral("发送计数标签"))
                continue;
            if (replayed.value(it.key()) != it.value())
                differ << it.key() + QStringLiteral(": live \"") + it.value() +
                              QStringLiteral("\" replay \"") + replayed.value(it.key()) + u'"';
        }
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(u'\n')));
        // Guards against an empty success: if labelTexts found few labels or none, the loop above
        // would have nothing to object to.
        QVERIFY(shown.size() > 100);
    }

    // Refused files say why; damaged records are reported by line and the rest plays.
    void damagedCapturesAreRefusedOrReported_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");       // empty: the file opens
        QTest::addColumn<QList<qint64>>("damaged"); // line numbers
        QTest::addColumn<int>("sound");
        // Ends in a newline like any record, so each use of reply takes up one whole line when the
        // line numbers below are counted.
        const QByteArray reply = record(0, '<', "T,05F5E100,7,09A10005,00000001,00000002,");
        QTest::newRow("not a capture")
            << QByteArray("hello\n") + reply << QStringLiteral("not a capture") << QList<qint64>{} << 0;
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("not a capture") << QList<qint64>{}
                                    << 0;
        QTest::newRow("newer version") << QByteArray("# bms-capture 2 tool=x transport=tcp bmc=1\n") + reply
                                       << QStringLiteral("version 2") << QList<qint64>{} << 0;
        // Numbers no build reads are versions all the same, said as written.
        for (const char *version : {"99999999999999999999999", "0", "-1"})
            QTest::addRow("version %s", version)
                << QByteArray("# bms-capture ") + version + " tool=x transport=tcp bmc=1\n" + reply
                << QStringLiteral("version %1, which this build does not read").arg(QLatin1String(version))
                << QList<qint64>{} << 0;
        // The x run alone is kMaxCaptureLine bytes, so with the text before it the header is over
        // the limit. The refusal has to name the length, not call the file something other than a
        // capture.
        QTest::newRow("header longer than a line")
            << QByteArray("# bms-capture 1 tool=x transport=tcp bmc=1 ") +
                   QByteArray(comm::kMaxCaptureLine, 'x') + "\n" + reply
            << QStringLiteral("line 1 is longer than") << QList<qint64>{} << 0;
        // Unlike an oversized version number, which is still reported as a version, an oversized
        // bmc makes the whole header unrecognised.
        QTest::newRow("header value longer than written")
            << QByteArray("# bms-capture 1 tool=x transport=tcp bmc=") + QByteArray(300, '1') + "\n" + reply
            << QStringLiteral("not a capture") << QList<qint64>{} << 0;
        QTest::newRow("sound") << kHeader + reply + record(5, '>', "T,05F5E100,5,\r\n") << QString()
                               << QList<qint64>{} << 2;
        // Received lines as the serial and the TCP framer left them, and without an end.
        QTest::newRow("received line ends")
            << kHeader + reply + record(1, '<', "T,05F5E100,1,\r\n") + record(2, '<', "T,05F5E100,1,\r")
            << QString() << QList<qint64>{} << 3;
        QTest::newRow("broken records")
            << kHeader + reply + "2023-11-14T22:13:20.000 ? T,1,\n" + "2023-11-14T22:13:20.000 < bad\\q\n" +
                   "yesterday < T,05F5E100,1,\n" + "\n" + reply +
                   QByteArray(comm::kMaxCaptureLine + 10, 'x') + "\n" + reply
            << QString() << QList<qint64>{3, 4, 5, 6, 8} << 3;
        // chopped(1) takes off the newline that record() adds. The first record then gets CR LF,
        // and the last one ends with the file; both still count as sound.
        QTest::newRow("CR LF line ends and no last line end")
            << QByteArray(kHeader).replace("\n", "\r\n") + reply.chopped(1) + "\r\n" + reply.chopped(1)
            << QString() << QList<qint64>{} << 2;
    }
    void damagedCapturesAreRefusedOrReported() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QList<qint64>, damaged);
        QFETCH(int, sound);
        QTemporaryDir dir;
        const QString path = writeCapture(dir, QStringLiteral("c.txt"), bytes);
        // The scan is checked by itself first, so that a failure in the reader shows apart from
        // one in the window; its received count is then what the window has to reach.
        const comm::CaptureSummary s = comm::scanCapture(path);
        QCOMPARE(s.ok, refusal.isEmpty());
        if (!s.ok) {
            QVERIFY2(s.error.contains(refusal), qPrintable(s.error));
        } else {
            QList<qint64> lines;
            for (const comm::CaptureDamage &d : s.damage)
                lines << d.line;
            QCOMPARE(lines, damaged);
            // sound counts both directions. In the "sound" row that is one received and one sent
            // line, 2 together, while the window's rxCount for the same file is 1.
            QCOMPARE(s.sent + s.received, qint64{sound});
        }

        // The window: a refused file starts nothing and says why; damage is told, then the rest plays.
        test::Harness h;
        // Opened before the replay, so that the refusal or damage text has a pane to appear in;
        // both branches below read it from there.
        h.window->monitor().open();
        QCOMPARE(h.window->startReplay(path, 0), refusal.isEmpty());
        // A function and not a stored string, because the pane gains text while the replay runs
        // and each check needs what is there at that time.
        const auto rx = [&h] {
            return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
        };
        if (!refusal.isEmpty()) {
            QCOMPARE(h.link().phase(), comm::LinkPhase::Idle);
            QVERIFY2(rx().contains(refusal), qPrintable(rx()));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!h.link().replaying(), 5000);
        QCOMPARE(h.link().rxCount(), quint64(s.received));
        for (qint64 line : damaged)
            QVERIFY2(rx().contains(QStringLiteral("line %1: ").arg(line)), qPrintable(rx()));
        // Damage is told to the user but is not an error state: the flag has to stay clear after
        // the sound records have played.
        QVERIFY(!h.state().errorFlag);
    }

    // In Chinese the refusal and the damage are said in Chinese.
    void refusalAndDamageAreSaidInChinese_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("said"); // %1: the file
        const QByteArray reply = record(0, '<', "T,05F5E100,7,09A10005,00000001,00000002,");
        QTest::newRow("version") << QByteArray("# bms-capture 0 tool=x transport=tcp bmc=1\n") + reply
                                 << QStringList{
                                        QStringLiteral("未能回放：%1：捕获格式版本 0，本版本无法读取")};
        QTest::newRow("record too long")
            << kHeader + reply + record(1, '<', QByteArray(5000, 'x')) + "\n" + reply
            << QStringList{QStringLiteral("第 3 行：超过 4098 字节"), QStringLiteral("第 4 行：空行")};
    }
    void refusalAndDamageAreSaidInChinese() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, said);
        QTemporaryDir dir;
        const QString path = writeCapture(dir, QStringLiteral("c.txt"), bytes);
        test::Harness h;
        // The language is chosen before the replay starts, since the messages are looked for in
        // the pane as they were written at that time.
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        h.window->monitor().open();
        // The version row is refused, so there is nothing to wait for and its text is already in
        // the pane; the other row plays to its end first.
        if (h.window->startReplay(path, 0))
            QTRY_VERIFY_WITH_TIMEOUT(!h.link().replaying(), 5000);
        const QString rx =
            test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
        // Only a text with a placeholder goes through arg(): QString warns when arg() finds none
        // to fill. The refusal names the file by its full path, the damage lines do not.
        for (const QString &text : said)
            QVERIFY2(rx.contains(text.contains(u'%') ? text.arg(path) : text), qPrintable(rx));
    }

    // The pace follows the record times, whatever zone they were written in.
    void recordTimesAreReadWithTheirOffset_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<qint64>("ms");       // -1: refused
        const qint64 t = 1'700'000'000'123LL; // 2023-11-14T22:13:20.123Z
        QTest::newRow("UTC") << QStringLiteral("2023-11-14T22:13:20.123Z") << t;
        QTest::newRow("no zone, read as UTC") << QStringLiteral("2023-11-14T22:13:20.123") << t;
        // 06:13:20 at +08:00 is 22:13:20 UTC on the day before, so the offset has to carry over
        // midnight.
        QTest::newRow("east of UTC") << QStringLiteral("2023-11-15T06:13:20.123+08:00") << t;
        // 20:43:20 at -0130 plus an hour and a half is 22:13:20 UTC. The minutes of the offset
        // count, and its colon may be left out.
        QTest::newRow("west, no colon") << QStringLiteral("2023-11-14T20:43:20.123-0130") << t;
        QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00.000Z") << 1'709'164'800'000LL;
        // The milliseconds are required: a time without them is refused, not taken as .000.
        QTest::newRow("no milliseconds") << QStringLiteral("2023-11-14T22:13:20Z") << qint64{-1};
        QTest::newRow("month 13") << QStringLiteral("2023-13-14T22:13:20.123Z") << qint64{-1};
        QTest::newRow("bad zone") << QStringLiteral("2023-11-14T22:13:20.123 UTC") << qint64{-1};
        QTest::newRow("letters") << QStringLiteral("2023-11-14T22:1x:20.123Z") << qint64{-1};
    }
    void recordTimesAreReadWithTheirOffset() {
        QFETCH(QString, time);
        QFETCH(qint64, ms);
        // A refused time comes back as no value, which is mapped to -1 here so that one column can
        // hold both outcomes.
        const auto got = core::parseCaptureTime(time.toStdString());
        QCOMPARE(got ? qint64{*got} : qint64{-1}, ms);
    }

    // The recorded gaps, divided by the speed; 0 plays at once. Loose lower
    // bounds only: pacing can be late, never early.
    void speedScalesTheRecordedPace_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("atLeastMs");
        // The last record lies 1500 ms after the first, so that is the bound at speed 1, and 1500
        // / 4 = 375 at speed 4. Speed 0 can't be a divisor; it has no bound to check.
        QTest::newRow("as recorded") << 1.0 << 1500;
        QTest::newRow("four times") << 4.0 << 375;
        QTest::newRow("as fast as possible") << 0.0 << 0;
    }
    void speedScalesTheRecordedPace() {
        QFETCH(double, speed);
        QFETCH(int, atLeastMs);
        QTemporaryDir dir;
        const QByteArray line = "T,05F5E100,7,09A10005,00000001,00000002,";
        // Four records, one of them sent. The sent one is there to show that it is not delivered
        // as received data.
        const QString path =
            writeCapture(dir, QStringLiteral("c.txt"),
                         kHeader + record(0, '<', line) + record(500, '>', "T,05F5E100,5,\r\n") +
                             record(1000, '<', line) + record(1500, '<', line));
        comm::ReplayTransport t;
        QVERIFY(t.load(path));
        t.setSpeed(speed);
        QByteArray got;
        // Connected before open(), as is the spy below, so that no data and no end signal can go
        // by unheard.
        connect(&t, &comm::Transport::dataReceived, &t, [&got](const QByteArray &b) { got += b; });
        QSignalSpy lost(&t, &comm::Transport::lost);
        QElapsedTimer clock;
        clock.start();
        t.open();
        // wait() counts only what is emitted after it is called. The end therefore has to come
        // from the event loop and not from within open(), at speed 0 too.
        QVERIFY(lost.wait(10000));
        QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
        // Three lines for four records, each with CR LF put back on, although the records hold the
        // text without a line end.
        QCOMPARE(got, (line + "\r\n").repeated(3));
        QCOMPARE(lost.first().at(0).toString(), comm::ReplayTransport::endReason());
        QVERIFY(!t.isOpen());
    }

    // The end says how many lines played, in the monitor and the status bar;
    // a file cut short or replaced while it plays says so and where.
    void replayEndIsSaid_data() {
        QTest::addColumn<int>("change"); // 0 none, 1 truncated, 2 replaced
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("said");
        QTest::newRow("played to its end") << 0 << false << QStringLiteral("Replay ended (3 lines)");
        QTest::newRow("played to its end, Chinese") << 0 << true << QStringLiteral("回放结束（3 行）");
        QTest::newRow("truncated")
            << 1 << false
            << QStringLiteral(
                   "Replay ended (2 lines): the capture file changed while it played (size %1 → %2 "
                   "bytes); it stopped after line 3");
        QTest::newRow("replaced") << 2 << false
                                  << QStringLiteral(
                                         "Replay ended (2 lines): the capture file changed while it "
                                         "played (replaced by another file); it stopped after line 3");
        QTest::newRow("replaced, Chinese")
            << 2 << true
            << QStringLiteral(
                   "回放结束（2 行）：捕获文件在回放中被改动（已被另一个文件替换），回放停在第 3 行之后");
    }
    void replayEndIsSaid() {
        QFETCH(int, change);
        QFETCH(bool, chinese);
        QFETCH(QString, said);
        test::Harness h;
        // The language is set in both cases, so that the expected text doesn't depend on which one
        // the window starts in.
        h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))
            ->click();
        h.window->monitor().open();
        // The link's clock runs fast: a request left waiting would be noted within the replay.
        const QDateTime start = QDateTime::currentDateTime();
        QElapsedTimer real;
        real.start();
        // At twenty times real speed, the 600 ms that the capture spans are 12 seconds to the
        // link.
        h.link().setClock([&] { return start.addMSecs(real.elapsed() * 20); });
        QTemporaryDir dir;
        const QByteArray line = "T,05F5E100,7,09A10005,00000001,00000002,";
        const QByteArray played = kHeader + record(0, '<', line) + record(10, '<', line);
        // The third record comes 590 ms after the second at speed 1. That gap is the time in which
        // the file is changed; a much shorter one would let the replay end first.
        const QByteArray bytes = played + record(600, '<', line);
        const QString path = writeCapture(dir, QStringLiteral("c.txt"), bytes);
        QSignalSpy noReply(&h.link(), &comm::Link::noReply);
        QVERIFY(h.window->startReplay(path, 1));
        // Waits until both early records have played, so that the change falls in the gap before
        // the third.
        QTRY_COMPARE(h.link().rxCount(), quint64{2});
        if (change == 1) {
            // Cuts exactly after the second record. What has played is untouched, and just the
            // record still to come is gone.
            QVERIFY(QFile::resize(path, played.size()));
            said = said.arg(bytes.size()).arg(played.size());
        } else if (change == 2) {
            // The other file has the same bytes and so the same size, which means a check of the
            // size alone would not notice the exchange. The old file is removed first because
            // QFile::rename refuses to overwrite an existing one.
            const QString other = writeCapture(dir, QStringLiteral("other.txt"), bytes);
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(other, path));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!h.link().replaying(), 5000);
        const QString rx =
            test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
        QVERIFY2(rx.contains(said), qPrintable(rx));
        QCOMPARE(h.get<QStatusBar>(QStringLiteral("mainStatusBar"))->currentMessage(), said);
        QCOMPARE(noReply.size(), 0);
        QVERIFY(!h.state().errorFlag);
    }

    // A large capture is checked and played in slices: the event loop turns
    // at least every 50 ms throughout, and the check shows its progress.
    void largeCaptureKeepsTheWindowResponsive_data() {
        QTest::addColumn<int>("kind"); // 0: many records, 1: one line of tens of MB
        QTest::newRow("many records") << 0;
        QTest::newRow("one long line") << 1;
    }
    void largeCaptureKeepsTheWindowResponsive() {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.txt"));
        const QByteArray line = "T,05F5E100,7,09A10005,00000001,00000002,";
        {
            // The enclosing braces close the file, and so flush it, before the window opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kHeader);
            if (kind == 0) {
                // Times all alike: nothing waits for the pace, only the reading counts.
                const QByteArray r = record(0, '<', line);
                QByteArray block;
                for (int i = 0; i < 4096; ++i)
                    block += r;
                // A record here is 68 bytes and a block 4096 of them, about 272 KiB, so some
                // ninety blocks, or roughly 370,000 records, reach 24 MiB.
                while (f.size() < (qint64{24} << 20))
                    f.write(block);
            } else {
                // A hole reads as NUL bytes: one line of 64 MB, then one record.
                QVERIFY(f.resize(qint64{64} << 20));
                // Resizing does not move the write position, which is still just behind the
                // header. Without the seek the record would land at the start of the hole and not
                // after it.
                QVERIFY(f.seek(f.size()));
                f.write("\n" + record(0, '<', line));
            }
        }
        test::Harness h;
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer beat;
        beat.setInterval(10);
        // Each beat measures the time since the one before. When the event loop is held up the
        // beat comes late, and longest keeps the worst gap seen.
        connect(&beat, &QTimer::timeout, &beat, [&] { longest = std::max(longest, gap.restart()); });
        QStringList progress;
        auto *bar = h.get<QStatusBar>(QStringLiteral("mainStatusBar"));
        connect(bar, &QStatusBar::messageChanged, bar, [&progress](const QString &m) {
            if (m.startsWith(QStringLiteral("Checking the capture file")))
                progress << m;
        });
        gap.start();
        beat.start();
        QVERIFY(h.window->startReplay(path, 0));
        // No beat can fire while startReplay runs, so the time of the call itself is taken by
        // hand. It has to stay within the same limit.
        longest = std::max(longest, gap.restart());
        if (kind == 0) {
            // The check, up to the start of the play: what follows is the live path's.
            QTRY_VERIFY_WITH_TIMEOUT(h.link().isLinkRunning(), 60000);
            h.click(QStringLiteral("通信按钮")); // Stop
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!h.link().replaying(), 60000);
            // The 64 MB line is damage and is passed over; the one record behind it has to be
            // played all the same.
            QCOMPARE(h.link().rxCount(), quint64{1});
        }
        beat.stop();
        qInfo("longest wait of the event loop: %lld ms", longest);
#if defined(__SANITIZE_ADDRESS__)
        // Everything runs a few times slower there; a stall of old was seconds.
        constexpr qint64 kLongest = 200;
#else
        // A gap includes the beat's own 10 ms, so a single slice has about 40 ms before the limit
        // is reached.
        constexpr qint64 kLongest = 50;
#endif
        QVERIFY2(longest < kLongest, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(longest)));
        // Some way through before the end (a hole is passed over too fast for that).
        QVERIFY2(kind == 1 || progress.size() >= 2, qPrintable(progress.join(u'\n')));
        // Has to come before the next check, since last() must not be called on an empty list.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), QStringLiteral("Checking the capture file… 100%"));
    }

    // While a replay runs the title and the lamp say so; Stop ends it and
    // restores both; the menu's dialog starts one.
    void stopEndsAReplayAndTheMarksGo() {
        test::Harness h;
        h.window->show();
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        // Taken after the switch to English and before the replay, so that it is exactly what the
        // replay mark is appended to.
        const QString title = h.window->windowTitle();
        QTemporaryDir dir;
        const QByteArray line = "T,05F5E100,7,09A10005,00000001,00000002,";
        // The second record is a minute away, which keeps the replay running through all the
        // checks below until Stop is pressed.
        const QString path = writeCapture(dir, QStringLiteral("slow.txt"),
                                          kHeader + record(0, '<', line) + record(60000, '<', line));
        h.window->findChild<QAction *>(QStringLiteral("openCaptureAction"))->trigger();
        // Found straight after trigger() returns, so the action has to open the dialog without
        // blocking; a modal exec() would hold the test at the line above.
        auto *dialog = h.window->findChild<QFileDialog *>(QStringLiteral("openCaptureDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open capture"));
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(h.link().isLinkRunning());
        QTRY_COMPARE(h.link().rxCount(), quint64{1});
        QCOMPARE(h.window->windowTitle(), title + QStringLiteral(" — replay"));
        auto *lamp = h.get<ui::Lamp>(QStringLiteral("网络状态显示"));
        QCOMPARE(lamp->fill(), ui::colours::kBlue);
        // Switching the language in the middle of a replay has to retitle the window, with the
        // mark still in place.
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QVERIFY(h.window->windowTitle().endsWith(QStringLiteral(" — 回放")));
        // What the tool sends is counted and shown, and goes nowhere.
        QSignalSpy sent(&h.link(), &comm::Link::lineSent);
        h.link().transmitLine("T,05F5E100,5,\r\n");
        QCOMPARE(sent.size(), 1);
        // The harness's TCP transport has to have been given nothing, even though the link
        // reported the line as sent.
        QVERIFY(h.tcp->take().isEmpty());

        h.click(QStringLiteral("通信按钮")); // Stop
        QCOMPARE(h.link().phase(), comm::LinkPhase::Idle);
        QVERIFY(!h.link().replaying());
        QVERIFY(!h.window->windowTitle().contains(QStringLiteral("回放")));
        QCOMPARE(lamp->fill(), ui::colours::kBlack);
        // Lets the event loop turn, so that anything still queued by the stopped replay would show
        // up in the count.
        QTest::qWait(100);
        QCOMPARE(h.link().rxCount(), quint64{1});
        // The next Start opens the real transport again.
        h.startTcp();
        // The count covers the whole test, so 1 also shows that the replay did not open this
        // transport.
        QCOMPARE(h.tcp->opens, 1);
    }

    // A speed that is no number of 0 or more stops the tool before a window opens.
    void toolRefusesABadSpeed_data() {
        QTest::addColumn<QString>("speed");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("not a number") << QStringLiteral("fast");
        QTest::newRow("infinite") << QStringLiteral("inf");
    }
    void toolRefusesABadSpeed() {
        QFETCH(QString, speed);
        QTemporaryDir dir;
        const QString path = writeCapture(dir, QStringLiteral("c.txt"), kHeader);
        test::ChildProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool runs without a display, and with its configuration directory in the temporary
        // one, so the settings of whoever runs the test are kept out of it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("BMS_TOOL"),
                   {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--replay"), path,
                    QStringLiteral("--speed"), speed});
        // A tool that took the speed and opened its window would go on running, and this wait
        // would time out. The exit code and the text on standard error then tell this refusal from
        // other failures.
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(tool.readAllStandardError().contains("--speed"));
    }

    // bms-sim --replay answers each request with its own recorded reply.
    void simAnswersFromTheCapture_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // Both sub-code replies carry the same id, derived from the request's. They differ in the
        // first two digits of the data, so the simulator can't pick the right one by id alone.
        const std::string id = "09A00C00";
        const QByteArray reply = QByteArray::fromStdString(core::replyIdOf(id));
        QTest::newRow("sub-code 01") << false << QByteArray("T,05F5E100,6,09A00C00,01FFFFFF,FFFFFFFF,")
                                     << "T,05F5E100,7," + reply + ",01000011,00000000,";
        QTest::newRow("sub-code 02") << false << QByteArray("T,05F5E100,6,09A00C00,02FFFFFF,FFFFFFFF,")
                                     << "T,05F5E100,7," + reply + ",02000022,00000000,";
        QTest::newRow("the poll") << false << QByteArray("T,05F5E100,5,")
                                  << QByteArray("T,05F5E100,7,09A10005,5,5,");
        QTest::newRow("serial, sub-code 02") << true << QByteArray("T,05F5E100,6,09A00C00,02FFFFFF,FFFFFFFF,")
                                             << "T,05F5E100,7," + reply + ",02000022,00000000,";
    }
    void simAnswersFromTheCapture() {
        QFETCH(bool, serial);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QTemporaryDir dir;
        const QByteArray id = QByteArray::fromStdString(core::replyIdOf("09A00C00"));
        // Four requests, at 0, 30, 60 and 600000 ms, each followed 20 ms later by its reply. The
        // line at 300 ms answers none of them and is the one unsolicited line in the summary
        // expected below.
        const QByteArray capture = kHeader + record(0, '>', "T,05F5E100,6,09A00C00,01FFFFFF,FFFFFFFF,\r\n") +
                                   record(20, '<', "T,05F5E100,7," + id + ",01000011,00000000,") +
                                   record(30, '>', "T,05F5E100,6,09A00C00,02FFFFFF,FFFFFFFF,\r\n") +
                                   record(50, '<', "T,05F5E100,7," + id + ",02000022,00000000,") +
                                   record(60, '>', "T,05F5E100,5,\r\n") +
                                   record(80, '<', "T,05F5E100,7,09A10005,5,5,") +
                                   record(300, '<', "T,05F5E100,1,") +
                                   // Much later the same request had another answer: the nearer one wins.
                                   record(600000, '>', "T,05F5E100,6,09A00C00,01FFFFFF,FFFFFFFF,\r\n") +
                                   record(600020, '<', "T,05F5E100,7," + id + ",01999999,00000000,");
        const QString path = writeCapture(dir, QStringLiteral("c.txt"), capture);
        SimProcess replaying((serial ? QStringList{QStringLiteral("--mode"), QStringLiteral("serial")}
                                     : QStringList{QStringLiteral("--mode"), QStringLiteral("direct"),
                                                   QStringLiteral("--port"), QStringLiteral("0")})
                             << QStringLiteral("--replay") << path);
        // Waits for the summary before connecting, so the pairing is known to be right before any
        // answer is judged.
        QVERIFY(!replaying.waitFor(QStringLiteral("^replay requests=4 unsolicited=1 damaged=0$")).isEmpty());
        QTcpSocket socket;
        QSerialPort port;
        // Socket and serial port are both driven through QIODevice, so the exchange below is the
        // same code for both.
        QIODevice *d = &socket;
        if (serial) {
            port.setPortName(replaying.pty());
            QVERIFY(port.open(QIODevice::ReadWrite));
            d = &port;
        } else {
            socket.connectToHost(QStringLiteral("127.0.0.1"), replaying.port());
            QVERIFY(socket.waitForConnected(5000));
        }
        d->write(request + "\r\n");
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // Reads on until the keep-alive has come, not just the reply. Only then can the count
        // below show that nothing else was sent in between.
        while (!got.contains("T,05F5E100,1,\r\n") && t.elapsed() < 5000) {
            d->waitForReadyRead(100);
            got += d->readAll();
        }
        // The unsolicited keep-alive comes at its pace; the reply before it.
        QVERIFY2(got.contains("T,05F5E100,1,\r\n"), got.constData());
        // Two lines in all, the reply and the keep-alive. An answer to another recorded request
        // would make a third.
        QCOMPARE(got.count("\r\n"), 2);
        QVERIFY2(got.startsWith(reply + "\r\n"), got.constData());
    }

    // bms-sim reads a capture with the tool's reader: the same damage, the
    // lines after a huge one kept, and the file read as it plays, not held.
    void simReadsTheCaptureAsTheToolDoes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.txt"));
        const qint64 far = 3'600'000; // an hour on: never played here
        qint64 unsolicited = 0;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kHeader);
            // The first 24 characters of a record are its time, as in 2023-11-14T22:13:20.000Z.
            const QByteArray time = record(0, '<', "").left(24);
            // 24 bytes of time and 3 for " < " make 27, so this line is exactly 16449 bytes before
            // its newline. The next one is over 1 MiB. Both have to be counted as damaged, with
            // the request and reply behind them still found.
            f.write(time + " < " + QByteArray(16449 - 27, 'x') + "\n");
            f.write(time + " < " + QByteArray(1 << 20, 'y') + "\n");
            f.write(record(0, '>', "T,05F5E100,5,\r\n"));
            f.write(record(20, '<', "T,05F5E100,7,09A10005,5,5,"));
            QByteArray block;
            for (int i = 0; i < 1000; ++i)
                block += record(int(far) + i, '<', "T,05F5E100,7,09A10006,00000001,00000002,0000");
            // Counts the records as they are written, 1000 a block, because their number depends
            // on when the file reaches 48 MiB. None of them follows as the answer to a request, so
            // all go into the unsolicited figure.
            for (; f.size() < (qint64{48} << 20); unsolicited += 1000)
                f.write(block);
        }
        SimProcess sim({QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--replay"), path});
        QVERIFY(!sim.waitFor(QStringLiteral("^replay requests=1 unsolicited=%1 damaged=2$").arg(unsolicited),
                             30000)
                     .isEmpty());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("T,05F5E100,5,\r\n");
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!got.contains("\r\n") && t.elapsed() < 5000) {
            socket.waitForReadyRead(100);
            got += socket.readAll();
        }
        // Exactly the recorded reply: the lines an hour on must not have been sent along with it.
        QCOMPARE(got, QByteArray("T,05F5E100,7,09A10005,5,5,\r\n"));
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's quarantine holds what was freed: resident size says nothing there.
        return;
#endif
        // A few seconds of it read ahead, not the file's 48 MB.
        QFile status(QStringLiteral("/proc/%1/status").arg(sim.process().processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmRSS:");
        QVERIFY(at >= 0);
        // The line reads like "VmRSS:   12345 kB". Skipping the 6 characters of the name,
        // trimming, and taking what stands before the next space leaves 12345.
        const long kib =
            text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').first().toLong();
        qInfo("bms-sim resident: %ld KiB", kib);
        // The limit is 40 MiB, below the 48 MiB of the file, so a simulator that kept the whole
        // capture in memory would go over it.
        QVERIFY2(kib < 40 * 1024, qPrintable(QString::number(kib)));
    }
};

// Supplies main() with the application object that the windows need. The .moc include after it is
// required because the Q_OBJECT class is declared in this .cpp and not in a header; without it the
// meta-object code would be missing at link time.
QTEST_MAIN(TestReplay)
#include "test_replay.moc"
