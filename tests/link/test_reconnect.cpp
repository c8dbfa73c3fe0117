// Automatic reconnect over test-double transports, with the waits between
// attempts handed to the test instead of a timer.
#include "app/options_file.h"
#include "session/reconnect.h"
#include "support/harness.h"
#include "ui/colours.h"
#include "ui/lamp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using test::Harness;
using namespace ui::colours;

namespace {

// Keeps the wait asked for; the test says when it is over.
class ManualTimer : public comm::AttemptTimer {
public:
    void start(int ms, std::function<void()> due) override {
        waits.push_back(ms);
        due_ = std::move(due);
        armed = true;
    }
    void stop() override { armed = false; }
    // The wait is over (as the timer would say).
    void expire() {
        QVERIFY(armed);
        armed = false;
        const auto due = due_;
        due();
    }
    std::vector<int> waits;
    bool armed = false;

private:
    std::function<void()> due_;
};

struct Sink : comm::MonitorSink {
    void showMessage(const QString &text) override { shown << text; }
    void logSent(const QString &) override {}
    QStringList shown;
};

// A bare link and its policy: no window.
struct Bare {
    explicit Bare(bool overSerial) {
        comm::LinkSettings s;
        s.transport = overSerial ? comm::LinkSettings::Transport::Serial : comm::LinkSettings::Transport::Tcp;
        s.serialDevice = QStringLiteral("/dev/fake");
        s.networkMode = comm::LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = 8000;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        reconnect.setTimer(&timer);
        reconnect.setEnabled(true);
    }
    void drop(bool overSerial) {
        if (overSerial)
            serial.drop();
        else
            tcp.drop();
    }
    comm::LinkState state;
    Sink sink;
    test::FakeSerial serial;
    test::FakeTcp tcp;
    comm::Link link{state, &sink, {&serial, &tcp}, QString()};
    ManualTimer timer;
    comm::Reconnect reconnect{link};
};

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The whole window with the box ticked and the waits handed to the test.
struct Window {
    Window() {
        h.window->reconnect().setTimer(&timer);
        box()->setChecked(true);
        h.click(QStringLiteral("Debug按钮")); // the monitor, open
    }
    QCheckBox *box() const { return h.get<QCheckBox>(QStringLiteral("autoReconnectCheck")); }
    QColor lamp(const char16_t *name) const { return h.get<ui::Lamp>(str(name))->fill(); }
    bool settingsEnabled() const { return h.get<QLineEdit>(QStringLiteral("服务器地址编辑框"))->isEnabled(); }
    comm::Reconnect &reconnect() const { return h.window->reconnect(); }
    QStringList rx() const {
        return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
    }

    ManualTimer timer; // outlives the window that uses it
    Harness h;
};

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    // A lost link is tried again after 1, 2, 4, 8, 16, then every 30 s, each
    // attempt told in the monitor with its number and wait; the attempt that
    // connects ends the series, and the next loss starts it from 1 s again.
    void schedule_data() {
        QTest::addColumn<bool>("overSerial");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("told");
        QTest::newRow("tcp, English") << false << false << QStringLiteral("Reconnect attempt %1 in %2 s\r\n");
        QTest::newRow("serial, Chinese") << true << true << str(u"第%1次重新连接将在%2秒后开始\r\n");
    }
    void schedule() {
        QFETCH(bool, overSerial);
        QFETCH(bool, chinese);
        QFETCH(QString, told);
        Bare b(overSerial);
        b.link.setChinese(chinese);
        b.link.toggleLink();
        QVERIFY(b.link.isLinkRunning());
        b.serial.failOpen = b.tcp.failOpen = true;
        b.drop(overSerial);

        const std::vector<int> expected{1000, 2000, 4000, 8000, 16000, 30000, 30000};
        for (std::size_t n = 1; n <= expected.size(); ++n) {
            QCOMPARE(b.timer.waits.size(), n);
            QCOMPARE(b.timer.waits.back(), expected[n - 1]);
            QVERIFY(b.reconnect.waiting());
            QCOMPARE(b.reconnect.attempt(), int(n));
            QVERIFY2(b.sink.shown.contains(told.arg(n).arg(expected[n - 1] / 1000)),
                     qPrintable(b.sink.shown.join(u'|')));
            QVERIFY(!b.link.isLinkRunning());
            b.timer.expire();
        }
        QCOMPARE((overSerial ? b.serial.opens : b.tcp.opens), int(1 + expected.size()));
        QCOMPARE((overSerial ? b.tcp.opens : b.serial.opens), 0);

        b.serial.failOpen = b.tcp.failOpen = false;
        QCOMPARE(b.timer.waits.size(), expected.size() + 1);
        b.timer.expire();
        QVERIFY(b.link.isLinkRunning());
        QCOMPARE(b.reconnect.phase(), comm::Reconnect::Phase::Off);
        QCOMPARE(b.reconnect.attempt(), 0);
        QVERIFY(!b.timer.armed);

        b.drop(overSerial);
        QVERIFY(b.reconnect.waiting());
        QCOMPARE(b.timer.waits.back(), 1000);
    }

    // Settings a start refuses (a BMC number out of range) end the attempts
    // at the first try instead of refusing every 30 s.
    void refusedStartEnds() {
        Bare b(false);
        b.link.setChinese(false);
        b.link.toggleLink();
        b.tcp.drop();
        comm::LinkSettings s = b.link.settings();
        s.bmcNumber = QStringLiteral("1");
        b.link.setSettings(s);
        QSignalSpy refused(&b.link, &comm::Link::startRefused);
        b.timer.expire();
        QCOMPARE(refused.size(), 1);
        QCOMPARE(b.reconnect.phase(), comm::Reconnect::Phase::Off);
        QVERIFY(!b.timer.armed);
        QCOMPARE(b.tcp.opens, 1);
        QCOMPARE(b.sink.shown.last(), QStringLiteral("Automatic reconnect ended\r\n"));
    }

    // Whatever stops the link through Start/Stop leaves it stopped: the
    // user's Stop, a refused login and a changed password. A refused password
    // change keeps the link running, and with the box off a loss stays a loss.
    void noReconnect_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Stop") << QStringLiteral("stop") << QByteArray() << false;
        QTest::newRow("login refused")
            << QStringLiteral("line") << QByteArray("T,05F5E100,D,0,\r\n") << false;
        QTest::newRow("password changed")
            << QStringLiteral("line") << QByteArray("T,05F5E100,F,1,\r\n") << false;
        QTest::newRow("password change refused")
            << QStringLiteral("line") << QByteArray("T,05F5E100,F,0,\r\n") << true;
        QTest::newRow("box off, peer closes") << QStringLiteral("off") << QByteArray() << false;
    }
    void noReconnect() {
        QFETCH(QString, what);
        QFETCH(QByteArray, line);
        QFETCH(bool, runs);
        Window w;
        w.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        w.h.startTcp(0);
        QVERIFY(w.h.link().isLinkRunning());
        if (what == u"stop") {
            w.h.click(QStringLiteral("通信按钮"));
        } else if (what == u"line") {
            w.h.tcp->inject(line);
        } else {
            w.box()->setChecked(false);
            w.h.tcp->drop();
        }
        QCOMPARE(w.h.link().isLinkRunning(), runs);
        QVERIFY(w.timer.waits.empty());
        QCOMPARE(w.reconnect().phase(), comm::Reconnect::Phase::Off);
        QCOMPARE(w.lamp(u"网络状态显示"), runs ? kGreen : kBlack);
        QCOMPARE(w.settingsEnabled(), !runs);
        QCOMPARE(w.h.tcp->opens, 1);
        for (const QString &l : w.rx())
            QVERIFY2(!l.contains(QStringLiteral("Reconnect")), qPrintable(l));
    }

    // While the next attempt is waited for, the lamp of the lost transport
    // blinks yellow and black and the settings stay as they were opened; an
    // attempt that connects turns it green.
    void waitShownByLamp_data() {
        QTest::addColumn<bool>("overSerial");
        QTest::newRow("tcp") << false;
        QTest::newRow("serial") << true;
    }
    void waitShownByLamp() {
        QFETCH(bool, overSerial);
        Window w;
        const char16_t *lost = overSerial ? u"串口状态显示" : u"网络状态显示";
        const char16_t *other = overSerial ? u"网络状态显示" : u"串口状态显示";
        if (overSerial)
            w.h.startSerial();
        else
            w.h.startTcp(1);
        QCOMPARE(w.lamp(lost), kGreen);
        if (overSerial)
            w.h.serial->drop();
        else
            w.h.tcp->drop();
        QVERIFY(w.reconnect().waiting());
        QCOMPARE(w.lamp(lost), kYellow);
        QTRY_COMPARE(w.lamp(lost), kBlack);
        QTRY_COMPARE(w.lamp(lost), kYellow);
        QCOMPARE(w.lamp(other), kBlack);
        QVERIFY(!w.settingsEnabled());
        QVERIFY(w.h.get<QPushButton>(QStringLiteral("通信按钮"))->isEnabled());
        w.timer.expire();
        QVERIFY(w.h.link().isLinkRunning());
        QCOMPARE(w.lamp(lost), kGreen);
        // The blink leaves a running link's lamp alone.
        QTest::qWait(600);
        QCOMPARE(w.lamp(lost), kGreen);
    }

    // Start/Stop pressed during the wait (a Start: the link is idle) ends the
    // attempts and starts at once; unticking the box ends them and leaves the
    // link idle with its settings free again.
    void endedDuringWait_data() {
        QTest::addColumn<bool>("press");
        QTest::newRow("Start pressed") << true;
        QTest::newRow("box unticked") << false;
    }
    void endedDuringWait() {
        QFETCH(bool, press);
        Window w;
        w.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        w.h.startTcp(1);
        w.h.tcp->drop();
        QVERIFY(w.timer.armed);
        if (press)
            w.h.click(QStringLiteral("通信按钮"));
        else
            w.box()->setChecked(false);
        QVERIFY(!w.timer.armed);
        QCOMPARE(w.reconnect().phase(), comm::Reconnect::Phase::Off);
        QCOMPARE(w.h.link().isLinkRunning(), press);
        QCOMPARE(w.h.tcp->opens, press ? 2 : 1);
        QCOMPARE(w.lamp(u"网络状态显示"), press ? kGreen : kBlack);
        QCOMPARE(w.settingsEnabled(), !press);
        QCOMPARE(w.rx().last(), QStringLiteral("0: Automatic reconnect ended"));
        QCOMPARE(w.timer.waits.size(), 1u);
    }

    // The reconnected link logs in to the relay again as a Start does; a
    // refusal of that login ends the link without another attempt.
    void reconnectLogsInAgain() {
        Window w;
        w.h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("pw"));
        w.h.startTcp(0);
        w.h.tcp->inject("T,05F5E100,D,1,\r\n");
        QVERIFY(w.h.link().isLoggedIn());
        w.h.tcp->drop();
        w.h.tcp->take();
        w.timer.expire();
        QVERIFY(w.h.link().isLinkRunning());
        QVERIFY(w.h.link().keepAliveEnabled());
        QVERIFY(!w.h.link().isLoggedIn());
        w.h.tcp->inject("T,05F5E100,S2,\r\nT,05F5E100,B,\r\n");
        const QByteArray sent = w.h.tcp->take();
        QVERIFY2(sent.contains("T,05F5E100,SC,02707730,30303030,30303030,\r\n"), sent.constData());
        w.h.tcp->inject("T,05F5E100,D,0,\r\n");
        QVERIFY(!w.h.link().isLinkRunning());
        QCOMPARE(w.reconnect().phase(), comm::Reconnect::Phase::Off);
        QCOMPARE(w.timer.waits.size(), 1u);
    }

    // "Read cell info" ticked before the loss is ticked again once the
    // reconnected link knows the count; the user's own Stop and Start leave
    // it unticked, as every start does.
    void readCellsTickedAgain_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("ticked, reconnected") << true << true;
        QTest::newRow("unticked, reconnected") << false << true;
        QTest::newRow("ticked, Stop and Start") << true << false;
    }
    void readCellsTickedAgain() {
        QFETCH(bool, ticked);
        QFETCH(bool, automatic);
        Window w;
        auto *readCells = w.h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"));
        w.h.startTcp(1);
        const QByteArray count = "T,05F5E100,7,09A10101,02FFFFFF,FFFFFFFF,\r\n";
        w.h.tcp->inject(count);
        QVERIFY(readCells->isEnabled());
        if (ticked)
            readCells->click();
        if (automatic) {
            w.h.tcp->drop();
            w.timer.expire();
        } else {
            w.h.click(QStringLiteral("通信按钮"));
            w.h.click(QStringLiteral("通信按钮"));
        }
        QVERIFY(w.h.link().isLinkRunning());
        QVERIFY(!readCells->isChecked());
        w.h.tcp->take();
        w.h.tcp->inject(count);
        QCOMPARE(readCells->isChecked(), ticked && automatic);
        w.h.link().pollTick();
        QCOMPARE(w.h.tcp->take().contains(",6,09A01001,"), ticked && automatic);
    }

    // The box starts unticked and keeps what it was last set to in the
    // options file, for the next start of the tool.
    void settingRemembered() {
        Harness first;
        auto *box = first.get<QCheckBox>(QStringLiteral("autoReconnectCheck"));
        QVERIFY(!box->isChecked());
        QVERIFY(!first.window->reconnect().enabled());
        const QString path = app::optionsPath(first.dir.path());
        for (bool on : {true, false, true}) {
            box->setChecked(on);
            QCOMPARE(app::OptionsFile(path).value("link.auto_reconnect"),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
            app::Options o;
            o.dataDir = first.dir.path();
            o.keyDir = first.dir.filePath(QStringLiteral("key"));
            auto *serial = new test::FakeSerial;
            auto *tcp = new test::FakeTcp;
            o.transports = {serial, tcp};
            app::MainWindow again(o);
            serial->setParent(&again);
            tcp->setParent(&again);
            QCOMPARE(ui::child<QCheckBox>(&again, QStringLiteral("autoReconnectCheck"))->isChecked(), on);
            QCOMPARE(again.reconnect().enabled(), on);
        }
    }

    // The box's caption and tooltip follow the language.
    void captionFollowsLanguage() {
        Harness h;
        auto *box = h.get<QCheckBox>(QStringLiteral("autoReconnectCheck"));
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(box->text(), QStringLiteral("Reconnect automatically"));
        QVERIFY(box->toolTip().contains(QStringLiteral("every 30 s")));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(box->text(), str(u"自动重新连接"));
        QVERIFY(box->toolTip().contains(str(u"每30秒")));
    }
};

QTEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
