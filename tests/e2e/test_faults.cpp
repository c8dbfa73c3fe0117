// The real tool against bms-sim misbehaving on purpose: lines dropped,
// damaged, split into pieces, cut off mid-line, flooded or never answered.
// Whatever arrives, the tool keeps running, counts and shows exactly what a
// clean delivery of the same lines gives, and keeps its settings intact.
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using test::SimProcess;
using test::Tool;

namespace {

enum class Kind { Direct, Relay, Serial };
// What comes back for the read and the save of a run.
enum class Answers { All, Some, None, Refusals };

// Counts the 20 ms ticks of a timer and the longest wait between two.
class Heartbeat : public QObject {
public:
    Heartbeat() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
            ++ticks_;
        });
        restart();
        timer_.start();
    }
    void restart() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        ticks_ = 0;
    }
    qint64 worstGapMs() const { return std::max(worst_, clock_.elapsed() - last_); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    int ticks_ = 0;
};

// The simulator's "\r", "\n", "\\" and "\xHH" back into bytes.
QByteArray unescape(const QString &printed) {
    const QByteArray in = printed.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        const char c = in[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < in.size()) {
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

// What the simulator put on the wire, from its stdout.
struct Traffic {
    QList<QByteArray> whole; // lines that left with their line end, damaged ones as damaged
    QByteArray cut;          // the half line before a disconnect
    int received = 0;        // lines the tool sent
    int dropped = 0;
};

Traffic trafficOf(const QStringList &lines) {
    Traffic t;
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("> ")) || l.startsWith(QLatin1String("~ ")))
            t.whole << unescape(l.mid(2));
        else if (l.startsWith(QLatin1String("< ")))
            ++t.received;
        else if (l.startsWith(QLatin1String("x ")))
            ++t.dropped;
        else if (l == QLatin1String("disconnected") && !t.whole.isEmpty())
            t.cut = t.whole.takeLast();
    }
    return t;
}

// Every named label's text, the BMC number box and the state-of-charge bar.
QMap<QString, QString> shown(QWidget *main) {
    // Written by the tool's own sending and timers, not by what arrives.
    static const QStringList ownTraffic = {QStringLiteral("发送计数标签"), QStringLiteral("错误指示灯标签"),
                                           QStringLiteral("修改密码状态标签")};
    QMap<QString, QString> out;
    for (const QLabel *l : main->findChildren<QLabel *>()) {
        if (l->window() == main && !l->objectName().isEmpty() && !ownTraffic.contains(l->objectName()))
            out.insert(l->objectName(), l->text());
    }
    out.insert(QStringLiteral("BMC编号编辑框"),
               ui::child<QLineEdit>(main, QStringLiteral("BMC编号编辑框"))->text());
    out.insert(QStringLiteral("电量进度条"),
               QString::number(ui::child<QProgressBar>(main, QStringLiteral("电量进度条"))->value()));
    return out;
}

// The user's clicks of every run: read one cell limit, save the other.
void pressButtons(QWidget *main) {
    ui::child<QPushButton>(main, QStringLiteral("读最高极限电压按钮"))->click();
    ui::child<QLineEdit>(main, QStringLiteral("最低极限电压设定编辑框"))->setText(QStringLiteral("2800"));
    ui::child<QPushButton>(main, QStringLiteral("保存最低极限电压按钮"))->click();
}

// The same lines handed whole to a window over fake transports.
QMap<QString, QString> replay(Kind kind, const Traffic &t, bool lost) {
    test::Harness h;
    if (kind == Kind::Serial)
        h.startSerial();
    else
        h.startTcp(kind == Kind::Relay ? 0 : 1);
    pressButtons(h.window.get());
    auto inject = [&](const QByteArray &bytes) {
        if (kind == Kind::Serial)
            h.serial->inject(bytes);
        else
            h.tcp->inject(bytes);
    };
    for (const QByteArray &line : t.whole)
        inject(line + "\r\n");
    inject(t.cut);
    if (lost) {
        if (kind == Kind::Serial)
            h.serial->drop();
        else
            h.tcp->drop();
    }
    return shown(h.window.get());
}

// Names whose texts differ, with both texts.
QString differences(const QMap<QString, QString> &tool, const QMap<QString, QString> &clean) {
    QStringList out;
    for (auto it = clean.cbegin(); it != clean.cend(); ++it) {
        if (tool.value(it.key()) != it.value())
            out << it.key() + QStringLiteral(": \"") + tool.value(it.key()) +
                       QStringLiteral("\" instead of \"") + it.value() + u'"';
    }
    return out.join(QStringLiteral("; "));
}

QString monitorText(const Tool &t) {
    return test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).join(u'\n');
}

// The simulator and the tool of one run, the tool's monitor open.
struct Run {
    Run(Kind kind, const QStringList &faults) : kind(kind) {
        QStringList args{QStringLiteral("--mode")};
        if (kind == Kind::Serial) {
            com = links.filePath(QStringLiteral("COM2"));
            args << QStringLiteral("serial") << QStringLiteral("--link") << com;
        } else {
            args << (kind == Kind::Relay ? QStringLiteral("relay") : QStringLiteral("direct"))
                 << QStringLiteral("--port") << QStringLiteral("0");
        }
        sim = std::make_unique<SimProcess>(args + faults);
        if (kind == Kind::Serial) {
            sim->pty();
            tool = std::make_unique<Tool>(test::serialSettings(2, "pw"));
            QFile::link(com, tool->dir.filePath(QStringLiteral("ports/COM2")));
            expected.password = QStringLiteral("pw");
            expected.serverPort = QStringLiteral("0");
            expected.serialItem = 2;
        } else {
            const quint16 port = sim->port();
            const QByteArray password = kind == Kind::Relay ? "888888" : "pw";
            tool = std::make_unique<Tool>(test::tcpSettings(port, kind == Kind::Relay ? 0 : 1, password));
            expected.serverAddress = QStringLiteral("127.0.0.1");
            expected.serverPort = QString::number(port);
            expected.password = QString::fromLatin1(password);
            expected.networkModeItem = kind == Kind::Relay ? 0 : 1;
            expected.serialTransport = false;
        }
        expected.bmcNumber = QStringLiteral("100000000");
        tool->get<QPushButton>(QStringLiteral("Debug按钮"))->click();
    }
    int linesReceived() const { return tool->get<QLabel>(QStringLiteral("接收计数标签"))->text().toInt(); }
    Traffic traffic() { return trafficOf(sim->lines()); }

    Kind kind;
    QTemporaryDir links;
    QString com;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Tool> tool;
    app::UserSettings expected; // what the settings file holds after a start
};

// The settings file as written by a start: what it was loaded from, the
// password sealed.
#define VERIFY_SETTINGS_SAVED(run)                                                                           \
    do {                                                                                                     \
        const QByteArray bytes = (run).tool->settingsBytes();                                                \
        QVERIFY2(bytes.contains(",enc1:"), bytes.constData());                                               \
        QVERIFY((run).tool->storedSettings() == (run).expected);                                             \
    } while (false)

// The event loop turns: the heartbeat kept ticking and a single shot fires.
#define VERIFY_RESPONSIVE(beat)                                                                              \
    do {                                                                                                     \
        bool fired = false;                                                                                  \
        QTimer::singleShot(100, [&fired] { fired = true; });                                                 \
        QTRY_VERIFY_WITH_TIMEOUT(fired, 3000);                                                               \
        qInfo("longest pause of the event loop: %lld ms over %d ticks", (beat).worstGapMs(),                 \
              (beat).ticks());                                                                               \
        QVERIFY2((beat).worstGapMs() < 1500, "the event loop stalled");                                      \
    } while (false)

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    // Faults with pauses between the replies: every line that left the
    // simulator whole is counted and shown exactly as a clean delivery of
    // the same lines shows it; nothing else is.
    void replies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("answers");
        const auto row = [](const char *name, Kind kind, const char *faults, Answers answers) {
            QTest::newRow(name) << int(kind) << QString::fromLatin1(faults).split(u' ', Qt::SkipEmptyParts)
                                << int(answers);
        };
        row("clean", Kind::Direct, "", Answers::All);
        row("drop 0.3", Kind::Direct, "--seed 3 --drop 0.3", Answers::Some);
        row("drop all", Kind::Direct, "--drop 1", Answers::None);
        row("garble 0.3", Kind::Direct, "--seed 4 --garble 0.3", Answers::Some);
        row("garble all", Kind::Direct, "--seed 5 --garble 1", Answers::Some);
        row("split", Kind::Direct, "--seed 6 --split", Answers::All);
        row("split, drop, garble", Kind::Direct, "--seed 7 --split --drop 0.2 --garble 0.2", Answers::Some);
        row("refusals", Kind::Direct, "--nak", Answers::Refusals);
        row("silent", Kind::Direct, "--silent", Answers::None);
        row("relay, split, drop", Kind::Relay, "--seed 8 --split --drop 0.2", Answers::Some);
        row("serial, split, garble", Kind::Serial, "--seed 9 --split --garble 0.3", Answers::Some);
        row("serial, drop", Kind::Serial, "--seed 10 --drop 0.3", Answers::Some);
    }
    void replies() {
        QFETCH(int, kind);
        QFETCH(QStringList, faults);
        QFETCH(int, answers);
        Run run(static_cast<Kind>(kind), faults);
        Tool &t = *run.tool;
        Heartbeat beat;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        VERIFY_SETTINGS_SAVED(run);
        const QByteArray savedAtStart = t.settingsBytes();
        pressButtons(t.window.get());

        // A few polls, each answered (or not) the way the faults decide.
        QTRY_VERIFY_WITH_TIMEOUT(run.traffic().received >= 5, 10000);
        VERIFY_RESPONSIVE(beat);
        QVERIFY(t.link().isLinkRunning());

        // Between two polls everything sent has arrived: the counts agree.
        QTRY_COMPARE_WITH_TIMEOUT(run.linesReceived(), int(run.traffic().whole.size()), 5000);
        const Traffic traffic = run.traffic();
        QCOMPARE(t.state().rxCount, quint64(traffic.whole.size()));
        const QMap<QString, QString> toolShows = shown(t.window.get());
        const QMap<QString, QString> cleanShows = replay(static_cast<Kind>(kind), traffic, false);
        const QString diff = differences(toolShows, cleanShows);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        if (answers == int(Answers::None)) {
            // Nothing came back: the read still waits, no value appeared.
            QCOMPARE(t.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->text(), QStringLiteral("Wait"));
            QCOMPARE(t.get<QLabel>(QStringLiteral("最低极限电压显示标签"))->text(), QStringLiteral("Wait"));
            QCOMPARE(t.get<QLabel>(QStringLiteral("总电压标签"))->text(), QStringLiteral("*"));
            QCOMPARE(run.linesReceived(), 0);
        }
        if (answers == int(Answers::Refusals))
            QCOMPARE(t.get<QLabel>(QStringLiteral("最低极限电压显示标签"))->text(), QStringLiteral("Wait"));
        if (answers == int(Answers::All)) {
            QVERIFY(t.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->text().toInt() > 0);
            QCOMPARE(t.get<QLabel>(QStringLiteral("最低极限电压显示标签"))->text(), QStringLiteral("Done"));
            const QString voltage = t.get<QLabel>(QStringLiteral("总电压标签"))->text();
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\dV$")).match(voltage).hasMatch(),
                     qPrintable(voltage));
        }

        // Stop writes nothing; the next start rewrites the same settings
        // under a fresh nonce (with the BMC number the replies left behind).
        t.start();
        QVERIFY(!t.link().isLinkRunning());
        QCOMPARE(t.settingsBytes(), savedAtStart);
        const QString bmc = t.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->text();
        const qlonglong bmcValue = bmc.toLongLong();
        if (run.kind != Kind::Serial && (bmcValue < 100000000 || bmcValue > 999999999)) {
            // A damaged number field left a number a network start refuses.
            test::MessageBoxCatcher box;
            t.start();
            QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), 5000);
            QCOMPARE(t.settingsBytes(), savedAtStart);
            return;
        }
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        run.expected.bmcNumber = run.kind == Kind::Serial ? bmc : QString::number(bmcValue);
        VERIFY_SETTINGS_SAVED(run);
        const QByteArrayList before = savedAtStart.split(','), after = t.settingsBytes().split(',');
        QCOMPARE(after.size(), before.size());
        QVERIFY(after[2] != before[2]);
        for (int i = 0; i < before.size(); ++i)
            if (i != 2 && i != 3)
                QCOMPARE(after[i], before[i]);
    }

    // A device that answers nothing: the read waits and the status bar says
    // so after three seconds, then that no data came since the start; the
    // monitor shows none of it, and Stop clears the bar.
    void silentDevice_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("direct") << int(Kind::Direct);
        QTest::newRow("serial") << int(Kind::Serial);
    }
    void silentDevice() {
        QFETCH(int, kind);
        Run run(static_cast<Kind>(kind), {QStringLiteral("--silent")});
        Tool &t = *run.tool;
        auto *bar = t.get<QStatusBar>(QStringLiteral("mainStatusBar"));
        t.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        const QTime started = QTime::currentTime();
        QSignalSpy noReply(&t.link(), &comm::Link::noReply);
        t.get<QPushButton>(QStringLiteral("读最高极限电压按钮"))->click();
        // The poll's BIC-count request goes unanswered as well; either may be on the bar.
        QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().contains(QStringLiteral("  No reply to ")), 6000);
        QTRY_VERIFY_WITH_TIMEOUT(
            noReply.contains({QStringLiteral("No reply to Maximum Limit Cell Voltage after 3 s")}), 6000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().startsWith(QStringLiteral("No data since ")), 8000);
        const QTime since =
            QTime::fromString(bar->currentMessage().section(u' ', 3), QStringLiteral("hh:mm:ss"));
        QVERIFY2(since.isValid(), qPrintable(bar->currentMessage()));
        QVERIFY2(std::abs(since.secsTo(started)) <= 1, qPrintable(bar->currentMessage()));
        QVERIFY(t.link().isLinkRunning());
        QCOMPARE(t.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->text(), QStringLiteral("Wait"));
        QCOMPARE(run.linesReceived(), 0);
        QVERIFY(!monitorText(t).contains(QStringLiteral("No ")));
        t.start(); // Stop
        QVERIFY(bar->currentMessage().isEmpty());
    }

    // A flood of unsolicited lines: the tool answers its keep-alives, the
    // monitor keeps 70 lines a pane, and when the simulator goes away every
    // line it sent has been counted and shown as a clean delivery shows it.
    void flood_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("direct") << int(Kind::Direct)
                                << QStringList{QStringLiteral("--flood"), QStringLiteral("500")};
        QTest::newRow("direct, drop, garble")
            << int(Kind::Direct)
            << QStringList{QStringLiteral("--flood"),  QStringLiteral("500"),    QStringLiteral("--seed"),
                           QStringLiteral("11"),       QStringLiteral("--drop"), QStringLiteral("0.1"),
                           QStringLiteral("--garble"), QStringLiteral("0.1")};
        QTest::newRow("serial") << int(Kind::Serial)
                                << QStringList{QStringLiteral("--flood"), QStringLiteral("500")};
    }
    void flood() {
        QFETCH(int, kind);
        QFETCH(QStringList, faults);
        Run run(static_cast<Kind>(kind), faults);
        Tool &t = *run.tool;
        Heartbeat beat;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        VERIFY_SETTINGS_SAVED(run);
        const QByteArray savedAtStart = t.settingsBytes();
        pressButtons(t.window.get());

        QTRY_VERIFY_WITH_TIMEOUT(run.traffic().whole.size() >= 1500, 15000);
        VERIFY_RESPONSIVE(beat);
        QVERIFY(t.link().isLinkRunning());
        const auto rx = test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
        const auto tx = test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("发送数据编辑框")));
        QCOMPARE(rx.size(), 70);
        QCOMPARE(tx.size(), 70);

        // The simulator quits; what it had sent still arrives, then the end.
        run.sim->process().terminate();
        QVERIFY(run.sim->process().waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!t.link().isLinkRunning(), 5000);
        const Traffic traffic = run.traffic();
        if (run.kind == Kind::Serial) {
            // A hang-up discards what the adapter had not handed on yet.
            QVERIFY(run.linesReceived() <= traffic.whole.size());
            QVERIFY(monitorText(t).contains(
                QStringLiteral("Serial port connection lost, please check the adapter!")));
        } else {
            QCOMPARE(run.linesReceived(), int(traffic.whole.size()));
            QVERIFY(monitorText(t).contains(QStringLiteral("Remote connection disconnected!")));
            const QString diff = differences(shown(t.window.get()), replay(run.kind, traffic, true));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
        QCOMPARE(t.settingsBytes(), savedAtStart);
        VERIFY_SETTINGS_SAVED(run);
    }

    // The far end goes mid-line: the link goes idle with its message; the
    // lines before the cut are all counted, the half line is not.
    void disconnectMidLine_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("after");
        QTest::newRow("direct") << int(Kind::Direct) << 5;
        QTest::newRow("direct, first line") << int(Kind::Direct) << 0;
        QTest::newRow("relay") << int(Kind::Relay) << 4;
        QTest::newRow("serial: adapter unplugged") << int(Kind::Serial) << 5;
    }
    void disconnectMidLine() {
        QFETCH(int, kind);
        QFETCH(int, after);
        Run run(static_cast<Kind>(kind),
                {QStringLiteral("--disconnect-after"), QString::number(after), QStringLiteral("--split"),
                 QStringLiteral("--seed"), QStringLiteral("12")});
        Tool &t = *run.tool;
        Heartbeat beat;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        VERIFY_SETTINGS_SAVED(run);
        const QByteArray savedAtStart = t.settingsBytes();
        pressButtons(t.window.get());

        QVERIFY(!run.sim->waitFor(QStringLiteral("^disconnected$")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!t.link().isLinkRunning(), 5000);
        VERIFY_RESPONSIVE(beat);
        QVERIFY(monitorText(t).contains(
            run.kind == Kind::Serial
                ? QStringLiteral("Serial port connection lost, please check the adapter!")
                : QStringLiteral("Remote connection disconnected!")));
        const Traffic traffic = run.traffic();
        QVERIFY(!traffic.cut.isEmpty());
        QCOMPARE(traffic.whole.size(), after);
        QCOMPARE(run.linesReceived(), int(traffic.whole.size()));
        const QString diff = differences(shown(t.window.get()), replay(run.kind, traffic, true));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QCOMPARE(t.settingsBytes(), savedAtStart);
        VERIFY_SETTINGS_SAVED(run);
    }

    // A long flood costs no memory that stays: the resident size after the
    // warm-up and after five more seconds of 1000 lines a second.
    void memoryUnderFlood() {
        Run run(Kind::Direct, {QStringLiteral("--flood"), QStringLiteral("1000")});
        Tool &t = *run.tool;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(run.linesReceived() >= 2000, 15000);
        const qint64 warm = test::residentBytes();
        const int linesAtWarm = run.linesReceived();
        QTRY_VERIFY_WITH_TIMEOUT(run.linesReceived() >= linesAtWarm + 5000, 20000);
        const qint64 later = test::residentBytes();
        qInfo("resident size %.1f MB after %d lines, %.1f MB after %d lines", warm / 1048576.0, linesAtWarm,
              later / 1048576.0, run.linesReceived());
        QVERIFY(warm > 0);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP(
            "the address sanitizer keeps freed memory in quarantine; the numbers above are for reading only");
#endif
        QVERIFY2(later - warm < 20 * 1048576, "the resident size grew by 20 MB or more");
        QVERIFY(t.link().isLinkRunning());
    }
};

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
