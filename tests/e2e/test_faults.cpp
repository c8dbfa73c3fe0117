// The real tool against bms-sim misbehaving on purpose: lines dropped,
// damaged, split into pieces, cut off mid-line, flooded or never answered.
// Whatever arrives, the tool keeps running, counts and shows exactly what a
// clean delivery of the same lines gives, and keeps its settings intact.
#include "session/receive_pacer.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "ui/lamp.h"

#include <QCheckBox>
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

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

// A scripted far end over loopback TCP or a pseudo-terminal. Its script runs
// on a thread of its own with blocking-style calls, so it writes at full
// speed (as fast as the tool takes) whatever the tool's event loop does.
class Peer {
public:
    // smallWindow: little kernel buffering on our side of TCP, so that not
    // reading is felt soon.
    explicit Peer(bool pty, bool smallWindow = false) {
        if (pty) {
            master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
                return;
            device_ = QString::fromLocal8Bit(::ptsname(master_));
            // A slave of our own keeps the pty from hanging up between the tool's opens.
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios tio{};
            ::tcgetattr(slave_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_, TCSANOW, &tio);
            conn_ = master_;
            return;
        }
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        if (smallWindow)
            ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Peer() {
        stop = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {listen_, slave_, master_})
            if (fd >= 0)
                ::close(fd);
        if (conn_ >= 0 && conn_ != master_)
            ::close(conn_);
    }
    bool pty() const { return master_ >= 0; }
    quint16 port() const { return port_; }
    QString device() const { return device_; }
    void run(std::function<void(Peer &)> script) {
        thread_ = std::thread([this, script] {
            script(*this);
            finished = true;
        });
    }

    // In the script. TCP: waits for the tool's next connection (pty: nothing).
    bool accept() {
        if (pty())
            return true;
        hangUp();
        while (!stop) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                return conn_ >= 0;
            }
        }
        return false;
    }
    void hangUp() {
        if (!pty() && conn_ >= 0) {
            ::close(conn_);
            conn_ = -1;
        }
    }
    // Writes all of bytes, reading what the tool sends meanwhile unless
    // deaf. False once stopped or the connection is gone.
    bool send(const QByteArray &bytes, bool deaf = false) {
        qsizetype at = 0;
        while (at < bytes.size()) {
            if (!await(POLLOUT, deaf))
                return false;
            const ssize_t n = ::write(conn_, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            at += std::max<ssize_t>(n, 0);
        }
        return true;
    }
    // The next line the tool sent (without its line end); empty on time-out.
    QByteArray readLine(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const qsizetype lf = heard_.indexOf('\n');
            if (lf >= 0) {
                const QByteArray line = heard_.left(lf).trimmed();
                heard_.remove(0, lf + 1);
                return line;
            }
            if (!await(POLLIN, false))
                break;
        }
        return {};
    }
    // Keeps reading until stopped, so the tool is never held up by us.
    void listen() {
        while (await(0, false)) {
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<int> polls{0}; // the tool's own poll requests heard so far

private:
    // Waits up to 50 ms for events on the connection, reading whatever
    // arrives; true if the awaited event came or there is none to wait for.
    bool await(short events, bool deaf) {
        while (!stop && conn_ >= 0) {
            pollfd p{conn_, static_cast<short>(events | (deaf ? 0 : POLLIN)), 0};
            if (::poll(&p, 1, 50) < 0 && errno != EINTR)
                return false;
            if (!deaf && (p.revents & POLLIN)) {
                char buf[65536];
                const ssize_t n = ::read(conn_, buf, sizeof buf);
                if (n == 0 && !pty())
                    return false;
                if (n > 0) {
                    const QByteArray got(buf, n);
                    heard_ += got;
                    polls += int(got.count("09A00100"));
                }
            }
            if ((p.revents & events) || events == 0)
                return true;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                if (!pty())
                    return false;
                // The tool closed its side of the pty: wait for it to come back.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }

    int listen_ = -1, master_ = -1, slave_ = -1, conn_ = -1;
    quint16 port_ = 0;
    QString device_;
    QByteArray heard_;
    std::thread thread_;
};

// The tool on the peer's far end: TCP in direct mode or serial on COM2.
struct Hosted {
    explicit Hosted(Peer &peer)
        : tool(peer.pty() ? test::serialSettings(2) : test::tcpSettings(peer.port(), 1)) {
        if (peer.pty())
            QFile::link(peer.device(), tool.dir.filePath(QStringLiteral("ports/COM2")));
        tool.get<QPushButton>(QStringLiteral("Debug按钮"))->click();
        comm::Transport *t =
            peer.pty() ? static_cast<comm::Transport *>(tool.window->findChild<comm::SerialTransport *>())
                       : tool.window->findChild<comm::TcpTransport *>();
        QObject::connect(t, &comm::Transport::dataReceived, t, [this](const QByteArray &piece) {
            largestPiece = std::max(largestPiece, piece.size());
            mostLines = std::max(mostLines, piece.count('\n'));
        });
    }
    Tool tool;
    qsizetype largestPiece = 0;
    qsizetype mostLines = 0;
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
    // What arrived in the last frame is shown too.
    if (auto *w = qobject_cast<app::MainWindow *>(main))
        w->frames().flush();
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
        QCOMPARE(t.link().rxCount(), quint64(traffic.whole.size()));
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

    // A device that answers nothing: the read waits and the status bar and
    // the monitor say so after three seconds, then the bar says that no data
    // came since the start, and Stop clears the bar.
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
        const QString note = QStringLiteral("No reply to Maximum Limit Cell Voltage after 3 s");
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(noReply.begin(), noReply.end(),
                        [&](const QVariantList &a) { return a.value(0).toString() == note; }),
            6000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().startsWith(QStringLiteral("No data since ")), 8000);
        const QTime since =
            QTime::fromString(bar->currentMessage().section(u' ', 3), QStringLiteral("hh:mm:ss"));
        QVERIFY2(since.isValid(), qPrintable(bar->currentMessage()));
        QVERIFY2(std::abs(since.secsTo(started)) <= 1, qPrintable(bar->currentMessage()));
        QVERIFY(t.link().isLinkRunning());
        QCOMPARE(t.get<QLabel>(QStringLiteral("最高极限电压显示标签"))->text(), QStringLiteral("Wait"));
        QCOMPARE(run.linesReceived(), 0);
        QVERIFY(monitorText(t).contains(note));
        QVERIFY(!monitorText(t).contains(QStringLiteral("No data")));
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

    // A peer that sends keep-alives and never reads the answers: once 64 KiB
    // wait to be sent the tool ends the link as after a closed connection,
    // says why, and its memory stays where it was.
    void peerNeverReads_data() {
        QTest::addColumn<bool>("pty");
        QTest::newRow("tcp") << false;
        QTest::newRow("pty") << true;
    }
    void peerNeverReads() {
        QFETCH(bool, pty);
        // Declared before the peer: its thread uses them until the peer is gone.
        QByteArray keepAlives;
        for (int i = 0; i < 4096; ++i)
            keepAlives += "T,05F5E100,1,\r\n";
        Peer peer(pty, true);
        Hosted h(peer);
        Tool &t = h.tool;
        peer.run([&](Peer &p) {
            if (p.accept())
                while (p.send(keepAlives, true)) {
                }
        });
        const qint64 before = test::residentBytes();
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!t.link().isLinkRunning(), 60000);
        const qint64 after = test::residentBytes();
        qInfo("resident size %.1f MB before, %.1f MB after %llu lines", before / 1048576.0, after / 1048576.0,
              static_cast<unsigned long long>(t.link().rxCount()));
        peer.stop = true;

        QVERIFY(t.link().rxCount() > 0);
        QTRY_VERIFY(monitorText(t).contains(QStringLiteral("Reason: ") + comm::notReadingReason()));
        QVERIFY(monitorText(t).contains(
            pty ? QStringLiteral("Serial port connection lost, please check the adapter!")
                : QStringLiteral("Remote connection disconnected!")));
        QCOMPARE(t.get<QPushButton>(QStringLiteral("通信按钮"))->text(), QStringLiteral("Start"));
        for (const QString &lamp : {QStringLiteral("串口状态显示"), QStringLiteral("网络状态显示")})
            QCOMPARE(t.get<ui::Lamp>(lamp)->fill(), QColor(0, 0, 0));
        QVERIFY(t.get<QRadioButton>(QStringLiteral("串口通信单选框"))->isEnabled());
        QVERIFY(t.get<QLineEdit>(QStringLiteral("服务器端口编辑框"))->isEnabled());
        QVERIFY(!t.get<QTimer>(QStringLiteral("通信控制定时器"))->isActive());
        QVERIFY(before > 0);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP(
            "the address sanitizer keeps freed memory in quarantine; the numbers above are for reading only");
#endif
        QVERIFY2(after - before < 20 * 1048576, "the resident size grew by 20 MB or more");
    }

    // Lines at full speed, as fast as the tool takes them: every one is
    // counted and the last one shown last, the tool's own polls go out
    // meanwhile, and no piece handed on passes the bounds.
    void floodAtFullSpeed_data() {
        QTest::addColumn<bool>("pty");
        QTest::addColumn<QByteArray>("lines");
        const QByteArray invalid("\x81\xff\xfe\x80\xc0\xc1\xf5\xa1\x7f\xfe\xff\x80\xa0\x81\x30\xff\r\n", 18);
        const QByteArray nul = QByteArray(62, '\0') + "\r\n";
        const QByteArray replies = "T,05F5E100,7,09A10001,41200000,3F800000,\r\n"
                                   "T,05F5E100,7,09A10003,C1200000,44200000,\r\n"
                                   "T,05F5E100,7,09A10005,00000000,00000000,\r\n"
                                   "T,05F5E100,7,09A11201,0CE40CE5,0CE60CE7,\r\n"
                                   "T,05F5E100,1,\r\n";
        QTest::newRow("tcp, invalid encodings") << false << invalid;
        QTest::newRow("tcp, NUL bytes") << false << nul;
        QTest::newRow("tcp, empty lines") << false << QByteArray("\r\n");
        QTest::newRow("tcp, reply lines") << false << replies;
        QTest::newRow("pty, empty lines") << true << QByteArray("\r\n");
        QTest::newRow("pty, reply lines") << true << replies;
    }
    void floodAtFullSpeed() {
        QFETCH(bool, pty);
        QFETCH(QByteArray, lines);
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += lines;
        const qint64 linesPerBlock = block.count('\n');
        const QByteArray last = "T,05F5E100,9,LAST,\r\n";

        std::atomic<qint64> sent{0};
        std::atomic<bool> flooded{false}, pollsWentOut{false};
        Peer peer(pty);
        Hosted h(peer);
        Tool &t = h.tool;
        peer.run([&](Peer &p) {
            // From the tool's first poll on, until three more went out.
            if (!p.accept() || p.readLine(10000).isEmpty())
                return;
            const int pollsBefore = p.polls;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (p.polls < pollsBefore + 3 && std::chrono::steady_clock::now() < end && p.send(block))
                sent += linesPerBlock;
            pollsWentOut = p.polls >= pollsBefore + 3;
            if (p.send(last))
                ++sent;
            flooded = true;
            p.listen();
        });
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        const qint64 before = test::residentBytes();
        Heartbeat beat;
        QTRY_VERIFY_WITH_TIMEOUT(flooded, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(t.link().rxCount(), quint64(sent), 60000);
        const qint64 after = test::residentBytes();
        qInfo("%lld lines; longest pause of the event loop %lld ms over %d ticks; resident size %.1f MB "
              "before, %.1f MB after",
              static_cast<long long>(sent), beat.worstGapMs(), beat.ticks(), before / 1048576.0,
              after / 1048576.0);
        QVERIFY(pollsWentOut);
        QVERIFY(t.link().isLinkRunning());
        QVERIFY(h.largestPiece > 0);
        QVERIFY2(h.largestPiece <= comm::kReceiveSlice, qPrintable(QString::number(h.largestPiece)));
        QVERIFY2(h.mostLines <= comm::kLinesPerPiece, qPrintable(QString::number(h.mostLines)));
        // TCP shows a line beside the count before it, serial beside its own.
        const quint64 shownCount = pty ? sent.load() : sent.load() - 1;
        // The notes of requests the flood left unanswered are not received lines.
        const auto lastReceived = [&t] {
            QStringList lines = test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
            lines.removeIf([](const QString &l) { return l.contains(u": No reply to "); });
            return lines.isEmpty() ? QString() : lines.last();
        };
        QTRY_COMPARE(lastReceived(), QStringLiteral("%1: T,05F5E100,9,LAST,").arg(shownCount));
    }

    // The simulator is killed and started again on the same port (or pty
    // link): with autoReconnectCheck ticked the tool's first attempt finds
    // nothing, a later one connects, logs in to a relay anew and polls again.
    void reconnectAfterRestart_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("direct") << int(Kind::Direct);
        QTest::newRow("relay") << int(Kind::Relay);
        QTest::newRow("serial over a pty") << int(Kind::Serial);
    }
    void reconnectAfterRestart() {
        QFETCH(int, kind);
        Run run(static_cast<Kind>(kind), {});
        Tool &t = *run.tool;
        t.get<QCheckBox>(QStringLiteral("autoReconnectCheck"))->setChecked(true);
        QStringList again{QStringLiteral("--mode")};
        if (run.kind == Kind::Serial)
            again << QStringLiteral("serial") << QStringLiteral("--link") << run.com;
        else
            again << (run.kind == Kind::Relay ? QStringLiteral("relay") : QStringLiteral("direct"))
                  << QStringLiteral("--port") << run.expected.serverPort;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        if (run.kind == Kind::Relay)
            QVERIFY(!run.sim->waitFor(QStringLiteral("^login ok$")).isEmpty());
        QVERIFY(!run.sim->waitFor(QStringLiteral("^< T,05F5E100,")).isEmpty());

        run.sim->process().kill();
        run.sim->process().waitForFinished(3000);
        // A killed simulator leaves its link to a freed pty behind; the
        // kernel hands that pty to the next test that asks, and the tool's
        // attempts would open another test's simulator. Gone, as an
        // unplugged adapter is.
        if (run.kind == Kind::Serial)
            QFile::remove(run.com);
        QTRY_VERIFY_WITH_TIMEOUT(!t.link().isLinkRunning(), 5000);
        QVERIFY(t.window->reconnect().waiting());
        QTRY_VERIFY_WITH_TIMEOUT(monitorText(t).contains(QStringLiteral("Reconnect attempt 2 in 2 s")),
                                 10000);
        QVERIFY(!t.link().isLinkRunning());

        run.sim = std::make_unique<SimProcess>(again);
        if (run.kind == Kind::Serial)
            QVERIFY(!run.sim->pty().isEmpty());
        else
            QCOMPARE(QString::number(run.sim->port()), run.expected.serverPort);
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 40000);
        QVERIFY(
            monitorText(t).contains(QRegularExpression(QStringLiteral("Reconnected \\(attempt [2-9]\\)"))));
        if (run.kind == Kind::Relay)
            QVERIFY(!run.sim->waitFor(QStringLiteral("^login ok$")).isEmpty());
        QVERIFY(!run.sim->waitFor(QStringLiteral("^< T,05F5E100,")).isEmpty());
        QCOMPARE(t.get<ui::Lamp>(run.kind == Kind::Serial ? QStringLiteral("串口状态显示")
                                                          : QStringLiteral("网络状态显示"))
                     ->fill(),
                 QColor(0, 255, 0));
        QCOMPARE(t.window->reconnect().phase(), comm::Reconnect::Phase::Off);
        VERIFY_SETTINGS_SAVED(run);
    }

    // Against the relay, what ends the link through Start/Stop stays ended
    // with the box ticked: the user's Stop, a refused login (a wrong
    // password), a changed password; a refused change keeps the link running.
    void noReconnectFromRelay_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("simSays");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Stop") << QStringLiteral("stop") << QStringList() << QStringLiteral("^login ok$")
                              << false;
        QTest::newRow("login refused")
            << QString() << QStringList{QStringLiteral("--password"), QStringLiteral("other")}
            << QStringLiteral("^login refused$") << false;
        QTest::newRow("password changed")
            << QStringLiteral("change") << QStringList() << QStringLiteral("^password changed$") << false;
        QTest::newRow("password change refused")
            << QStringLiteral("change") << QStringList{QStringLiteral("--refuse-change")}
            << QStringLiteral("^password change refused$") << true;
    }
    void noReconnectFromRelay() {
        QFETCH(QString, action);
        QFETCH(QStringList, simArgs);
        QFETCH(QString, simSays);
        QFETCH(bool, runs);
        Run run(Kind::Relay, simArgs);
        Tool &t = *run.tool;
        t.get<QCheckBox>(QStringLiteral("autoReconnectCheck"))->setChecked(true);
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        if (action == u"stop") {
            QVERIFY(!run.sim->waitFor(simSays).isEmpty());
            t.start();
        } else if (action == u"change") {
            QVERIFY(!run.sim->waitFor(QStringLiteral("^login ok$")).isEmpty());
            for (const char16_t *box : {u"新密码编辑框", u"重复输入密码编辑框"})
                t.get<QLineEdit>(QString::fromUtf16(box))->setText(QStringLiteral("new"));
            t.get<QPushButton>(QStringLiteral("修改密码按钮"))->click();
            QVERIFY(!run.sim->waitFor(simSays).isEmpty());
        } else {
            QVERIFY(!run.sim->waitFor(simSays).isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(t.link().isLinkRunning(), runs, 5000);
        // Longer than the first wait: an attempt would have come by now.
        QTest::qWait(1500);
        QCOMPARE(t.link().isLinkRunning(), runs);
        QCOMPARE(t.window->reconnect().phase(), comm::Reconnect::Phase::Off);
        QVERIFY(!monitorText(t).contains(QStringLiteral("Reconnect attempt")));
        // One login only: nothing connected again.
        QCOMPARE(run.sim->lines().filter(QRegularExpression(QStringLiteral("^login (ok|refused)$"))).size(),
                 1);
    }

    // A half line, then a new connection: the new connection's first line
    // stands alone, is counted and is answered.
    void halfLineThenReconnect_data() {
        QTest::addColumn<bool>("pty");
        QTest::addColumn<bool>("peerCloses");
        QTest::newRow("tcp, peer closes") << false << true;
        QTest::newRow("tcp, Stop") << false << false;
        QTest::newRow("pty, Stop") << true << false;
    }
    void halfLineThenReconnect() {
        QFETCH(bool, pty);
        QFETCH(bool, peerCloses);
        std::atomic<int> step{0};
        std::atomic<bool> answered{false};
        Peer peer(pty);
        Hosted h(peer);
        Tool &t = h.tool;
        peer.run([&](Peer &p) {
            if (!p.accept() || p.readLine(10000).isEmpty() || !p.send("T,05F5E100,7,09A1"))
                return;
            step = 1;
            if (peerCloses)
                p.hangUp();
            while (step != 2 && !p.stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!p.accept() || p.readLine(10000).isEmpty() || !p.send("T,05F5E100,1,\r\n"))
                return;
            for (QByteArray l = p.readLine(10000); !l.isEmpty(); l = p.readLine(10000))
                if (l == "T,05F5E100,2,1,") {
                    answered = true;
                    break;
                }
        });
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(step == 1 && h.largestPiece > 0, 10000);
        if (peerCloses)
            QTRY_VERIFY_WITH_TIMEOUT(!t.link().isLinkRunning(), 5000);
        else
            t.start();
        QVERIFY(!t.link().isLinkRunning());
        QCOMPARE(t.link().rxCount(), 0u);
        step = 2;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.link().isLinkRunning(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QCOMPARE(t.link().rxCount(), 1u);
        QTRY_COMPARE(test::paneLines(t.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框"))).last(),
                     QStringLiteral("%1: T,05F5E100,1,").arg(pty ? 1 : 0));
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
