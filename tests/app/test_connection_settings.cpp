// The user's settings as one object: a value and an edit buffer. The
// controls edit the buffer and show it, the link follows the buffer, Start
// makes it the value and the settings file keeps the value.
#include "app/connection_settings.h"
#include "support/harness.h"
#include "support/tool.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using test::Harness;

namespace {

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

} // namespace

class TestConnectionSettings : public QObject {
    Q_OBJECT
private slots:
    // An edit changes the buffer alone; apply makes it the value; a value
    // set from outside replaces both and says so once.
    void valueAndBuffer() {
        app::ConnectionSettings s;
        QSignalSpy set(&s, &app::ConnectionSettings::valueSet);
        QSignalSpy changed(&s, &app::ConnectionSettings::bufferChanged);
        app::UserSettings loaded;
        loaded.serverAddress = QStringLiteral("10.0.0.1");
        s.setValue(loaded);
        QCOMPARE(set.size(), 1);
        QCOMPARE(s.value(), loaded);
        QCOMPARE(s.buffer(), loaded);
        QVERIFY(!s.edited());

        s.edit([](app::UserSettings &b) { b.serverAddress = QStringLiteral("host"); });
        s.edit([](app::UserSettings &b) { b.serverAddress = QStringLiteral("host"); }); // no change
        QCOMPARE(changed.size(), 2);
        QCOMPARE(s.value().serverAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(s.buffer().serverAddress, QStringLiteral("host"));
        QCOMPARE(s.linkSettings().address, QStringLiteral("host"));
        QVERIFY(s.edited());

        s.apply();
        QCOMPARE(s.value().serverAddress, QStringLiteral("host"));
        QVERIFY(!s.edited());
    }

    // The link's settings are the buffer's, field by field.
    void linkSettingsOfTheBuffer_data() {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("networkMode");
        using T = comm::LinkSettings::Transport;
        using M = comm::LinkSettings::NetworkMode;
        QTest::newRow("serial") << true << 0 << int(T::Serial) << int(M::Remote);
        QTest::newRow("remote") << false << 0 << int(T::Tcp) << int(M::Remote);
        QTest::newRow("direct") << false << 1 << int(T::Tcp) << int(M::Direct);
        QTest::newRow("no mode") << false << -1 << int(T::Tcp) << int(M::None);
    }
    void linkSettingsOfTheBuffer() {
        QFETCH(bool, serial);
        QFETCH(int, mode);
        QFETCH(int, transport);
        QFETCH(int, networkMode);
        app::ConnectionSettings s;
        s.edit([&](app::UserSettings &b) {
            b = {.serverAddress = QStringLiteral("a"),
                 .serverPort = QStringLiteral("8"),
                 .password = QStringLiteral("pw"),
                 .bmcNumber = QStringLiteral("19"),
                 .serialItem = 3,
                 .networkModeItem = mode,
                 .serialTransport = serial};
        });
        const comm::LinkSettings l = s.linkSettings();
        QCOMPARE(int(l.transport), transport);
        QCOMPARE(int(l.networkMode), networkMode);
        QCOMPARE(l.serialItem, 3);
        QCOMPARE(l.address, QStringLiteral("a"));
        QCOMPARE(l.port, quint16(8));
        QCOMPARE(l.password, QStringLiteral("pw"));
        QCOMPARE(l.bmcNumber, QStringLiteral("19"));
    }

    // In the window: the file's settings reach the controls through the
    // object; typing edits the buffer, which the link follows; Start makes
    // it the value that the file keeps.
    void controlsBoundBothWays() {
        Harness h(test::tcpSettings(8000, 1));
        app::ConnectionSettings &s = h.window->connectionSettings();
        auto *host = h.get<QLineEdit>(str(u"服务器地址编辑框"));
        auto *bmc = h.get<QLineEdit>(str(u"BMC编号编辑框"));
        QCOMPARE(s.value().serverAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(h.get<QComboBox>(str(u"网络模式选择框"))->currentIndex(), 1);

        host->setText(QStringLiteral("localhost"));
        QCOMPARE(s.buffer().serverAddress, QStringLiteral("localhost"));
        QCOMPARE(s.value().serverAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(h.link().settings().address, QStringLiteral("localhost"));

        // The program's change shows in the control.
        s.edit([](app::UserSettings &b) { b.bmcNumber = QStringLiteral("19"); });
        QCOMPARE(bmc->text(), QStringLiteral("19"));
        QCOMPARE(h.link().settings().bmcNumber, QStringLiteral("19"));
        h.get<QRadioButton>(str(u"串口通信单选框"))->setChecked(true);
        QVERIFY(s.buffer().serialTransport);

        h.click(QStringLiteral("通信按钮"));
        QVERIFY(h.link().isLinkRunning());
        QVERIFY(!s.edited());
        QCOMPARE(s.value().serverAddress, QStringLiteral("localhost"));
        const QByteArray saved = h.readFile(QStringLiteral("bms_user.txt"));
        QVERIFY2(saved.startsWith("localhost,8000,"), saved.constData());
        QVERIFY2(saved.contains(",19,"), saved.constData());
    }
};

QTEST_MAIN(TestConnectionSettings)
#include "test_connection_settings.moc"
