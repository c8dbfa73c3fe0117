// The update check against a server on the loopback: its six-tick schedule,
// the query line, the answer rule, once per run and the silent failures.
#include "app/update_check.h"
#include "support/harness.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

const QString kHintEnglish = QStringLiteral("Please upgrade to a new version");
const QString kHintChinese = QString::fromUtf16(u"请升级新版本");

// A main window over fake link transports that asks the given update server.
struct Tool {
    explicit Tool(const QString &server) {
        serial = new test::FakeSerial;
        tcp = new test::FakeTcp;
        app::Options o;
        o.dataDir = dir.path();
        o.keyDir = dir.filePath(QStringLiteral("key"));
        o.transports = {serial, tcp};
        o.updateServer = server;
        window = std::make_unique<app::MainWindow>(o);
        serial->setParent(window.get());
        tcp->setParent(window.get());
    }

    template <class T> T *get(const char16_t *name) const {
        return ui::child<T>(window.get(), QString::fromUtf16(name));
    }
    QTimer *timer() const { return get<QTimer>(u"升级查询控制定时器"); }
    QTcpSocket *client() const { return get<QTcpSocket>(u"升级查询客户端"); }
    QLabel *hint() const { return get<QLabel>(u"新版提示"); }
    bool linkRunning() { return window->link().isLinkRunning(); }

    // Start (or Stop) over the fake serial port.
    void toggle() {
        get<QRadioButton>(u"串口通信单选框")->setChecked(true);
        get<QPushButton>(u"通信按钮")->click();
    }
    // After a start the timer runs at 1000 ms; park it so that only the
    // test's ticks count.
    void startAndPark() {
        toggle();
        QVERIFY(linkRunning());
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 1000);
        timer()->start(3600 * 1000);
    }
    // What the timer's expiry runs.
    void tick() { QVERIFY(QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection)); }

    QTemporaryDir dir;
    test::FakeSerial *serial = nullptr;
    test::FakeTcp *tcp = nullptr;
    std::unique_ptr<app::MainWindow> window;
};

QString serverText(const QTcpServer &server) {
    return QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
}

// Ticks 1 and 2 of the schedule: connected at the first, nothing sent at the second.
QTcpSocket *connectThroughTicks(Tool &t, QTcpServer &server) {
    t.tick();
    [&] { QTRY_VERIFY(server.hasPendingConnections()); }();
    [&] { QTRY_COMPARE(t.client()->state(), QAbstractSocket::ConnectedState); }();
    if (QTest::currentTestFailed())
        return nullptr;
    t.tick();
    return server.nextPendingConnection();
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void serverSetting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("host") << "updates.example" << true << "updates.example" << 3050;
        QTest::newRow("host and port") << "10.0.0.5:4000" << true << "10.0.0.5" << 4000;
        QTest::newRow("blanks around") << "  h:1 " << true << "h" << 1;
        QTest::newRow("bracketed v6") << "[::1]" << true << "::1" << 3050;
        QTest::newRow("bracketed v6 and port") << "[::1]:65535" << true << "::1" << 65535;
        QTest::newRow("bare v6") << "fe80::1" << true << "fe80::1" << 3050;
        QTest::newRow("empty") << "" << false << "" << 0;
        QTest::newRow("blank") << "   " << false << "" << 0;
        QTest::newRow("empty port") << "h:" << false << "" << 0;
        QTest::newRow("port 0") << "h:0" << false << "" << 0;
        QTest::newRow("port too large") << "h:65536" << false << "" << 0;
        QTest::newRow("port not a number") << "h:30x" << false << "" << 0;
        QTest::newRow("no host") << ":3050" << false << "" << 0;
        QTest::newRow("unclosed bracket") << "[::1:3050" << false << "" << 0;
    }
    void serverSetting() {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        const auto s = comm::parseUpdateServer(text);
        QCOMPARE(s.has_value(), usable);
        if (!usable)
            return;
        QTEST(s->host, "host");
        QTEST(int(s->port), "port");
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1 CR LF") << QByteArray("1\r\n") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("11") << QByteArray("11") << false;
    }
    // Connect at the first tick, the query at the third, the answer judged,
    // the connection closed and the timer stopped at the sixth.
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, newer);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Tool t(serverText(server));
        QCOMPARE(t.client()->state(), QAbstractSocket::UnconnectedState);
        t.startAndPark();
        QTcpSocket *peer = connectThroughTicks(t, server);
        QVERIFY(peer);
        QCOMPARE(t.client()->bytesToWrite(), qint64(0));
        t.tick();
        const QByteArray query("BMS-VX58-Windows,20230819,\r\n");
        QTRY_COMPARE(peer->bytesAvailable(), qint64(query.size()));
        QCOMPARE(peer->readAll(), query);

        QSignalSpy arrived(t.client(), &QTcpSocket::readyRead);
        peer->write(answer);
        QTRY_VERIFY(arrived.count() > 0);
        QCOMPARE(t.window->updateCheck().newVersionAvailable(), newer);
        QCOMPARE(t.hint()->text(), newer ? kHintEnglish : QString());
        // The language switch writes the hint only while a newer version is known.
        t.get<QRadioButton>(u"简体中文单选框")->click();
        QCOMPARE(t.hint()->text(), newer ? kHintChinese : QString());

        t.tick();
        t.tick();
        QVERIFY(t.timer()->isActive());
        QCOMPARE(t.client()->state(), QAbstractSocket::ConnectedState);
        t.tick();
        QVERIFY(!t.timer()->isActive());
        QCOMPARE(t.client()->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(t.linkRunning());
        QVERIFY(!t.window->state().errorFlag);
    }

    // A later "0" clears the flag but leaves the hint; so does a later switch.
    void laterAnswerClearsTheFlagOnly() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Tool t(serverText(server));
        t.startAndPark();
        QTcpSocket *peer = connectThroughTicks(t, server);
        QVERIFY(peer);
        t.tick();
        QSignalSpy arrived(t.client(), &QTcpSocket::readyRead);
        peer->write("1");
        QTRY_COMPARE(arrived.count(), 1);
        QVERIFY(t.window->updateCheck().newVersionAvailable());
        peer->write("0");
        QTRY_COMPARE(arrived.count(), 2);
        QVERIFY(!t.window->updateCheck().newVersionAvailable());
        QCOMPARE(t.hint()->text(), kHintEnglish);
        t.get<QRadioButton>(u"简体中文单选框")->click();
        QCOMPARE(t.hint()->text(), kHintEnglish);
    }

    // Stop leaves the check alone; a start later in the run only stops the timer.
    void oncePerRun() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Tool t(serverText(server));
        t.startAndPark();
        QTcpSocket *peer = connectThroughTicks(t, server);
        QVERIFY(peer);
        t.toggle(); // Stop in the middle
        QVERIFY(!t.linkRunning());
        QVERIFY(t.timer()->isActive());
        for (int tick = 3; tick <= 6; ++tick)
            t.tick();
        QVERIFY(!t.timer()->isActive());
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);

        t.startAndPark();
        t.tick();
        QVERIFY(!t.timer()->isActive());
        QCOMPARE(t.client()->state(), QAbstractSocket::UnconnectedState);
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // No server configured: the timer keeps its schedule, nothing connects.
    void noServer() {
        Tool t{QString()};
        t.startAndPark();
        for (int tick = 1; tick <= 5; ++tick) {
            t.tick();
            QCOMPARE(t.client()->state(), QAbstractSocket::UnconnectedState);
        }
        QVERIFY(t.timer()->isActive());
        t.tick();
        QVERIFY(!t.timer()->isActive());
        QVERIFY(!t.window->updateCheck().newVersionAvailable());
    }

    // A refused connection shows nothing and leaves the link running.
    void unreachableServer() {
        quint16 port = 0;
        {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            port = gone.serverPort();
        }
        Tool t(QStringLiteral("127.0.0.1:%1").arg(port));
        t.startAndPark();
        QSignalSpy failed(t.client(), &QTcpSocket::errorOccurred);
        t.tick();
        QTRY_COMPARE(t.client()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(failed.count(), 1);
        for (int tick = 2; tick <= 6; ++tick)
            t.tick();
        QVERIFY(!t.timer()->isActive());
        QCOMPARE(t.hint()->text(), QString());
        QVERIFY(!t.window->updateCheck().newVersionAvailable());
        QVERIFY(!t.window->state().errorFlag);
        QVERIFY(t.linkRunning());
        // The link still carries requests.
        t.serial->take();
        t.window->link().sendCanRequest("09A00130", "00FFFFFF", "FFFFFFFF");
        QVERIFY(!t.serial->take().isEmpty());
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
