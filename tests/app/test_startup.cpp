// Start-up from the settings and factory files, saving, and the language switch.
#include "support/harness.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using test::Harness;

class TestStartup : public QObject {
    Q_OBJECT

    static QString text(Harness &h, const char16_t *name) {
        return ui::child<QLineEdit>(h.window.get(), QString::fromUtf16(name))->text();
    }
    static bool checked(Harness &h, const char16_t *name) {
        return ui::child<QRadioButton>(h.window.get(), QString::fromUtf16(name))->isChecked();
    }
    static int item(Harness &h, const char16_t *name) {
        return ui::child<QComboBox>(h.window.get(), QString::fromUtf16(name))->currentIndex();
    }

private slots:
    void settingsFileIntoControls_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("boxes"); // address, port, password, BMC number
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("serialItem");
        QTest::addColumn<int>("modeItem");
        QTest::addColumn<bool>("serial");
        QTest::newRow("no file") << QByteArray() << QStringList{{}, "0", "0", "0"} << false << 0 << 0 << true;
        QTest::newRow("full") << QByteArray("host,8000,,019,1,3,1,1,")
                              << QStringList{"host", "8000", {}, "019"} << true << 3 << 1 << false;
        QTest::newRow("host only") << QByteArray("host,") << QStringList{"host", {}, "0", "0"} << false << 0
                                   << 0 << true;
        QTest::newRow("not numbers") << QByteArray("h,1,p,2,x,y,z,0,") << QStringList{"h", "1", "p", "2"}
                                     << true << 0 << 0 << true;
        QTest::newRow("out of range") << QByteArray("h,1,p,2,0,40,7,1,") << QStringList{"h", "1", "p", "2"}
                                      << false << -1 << -1 << false;
    }
    void settingsFileIntoControls() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, boxes);
        QFETCH(bool, chinese);
        QFETCH(int, serialItem);
        QFETCH(int, modeItem);
        QFETCH(bool, serial);
        Harness h(file.isEmpty() ? QByteArray() : file);
        QCOMPARE(text(h, u"服务器地址编辑框"), boxes[0]);
        QCOMPARE(text(h, u"服务器端口编辑框"), boxes[1]);
        QCOMPARE(text(h, u"远程密码编辑框"), boxes[2]);
        QCOMPARE(text(h, u"BMC编号编辑框"), boxes[3]);
        QCOMPARE(checked(h, u"简体中文单选框"), chinese);
        QCOMPARE(checked(h, u"英文单选框"), !chinese);
        QCOMPARE(item(h, u"串口号选择框"), serialItem);
        QCOMPARE(item(h, u"网络模式选择框"), modeItem);
        QCOMPARE(checked(h, u"串口通信单选框"), serial);
        QCOMPARE(checked(h, u"网络通信单选框"), !serial);
        // The language switch ran: captions and title follow the language.
        QCOMPARE(h.get<QPushButton>(QStringLiteral("通信按钮"))->text(),
                 chinese ? QStringLiteral("开始") : QStringLiteral("Start"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("串口号标签"))->text(),
                 chinese ? QStringLiteral("串口号") : QStringLiteral("Port ID"));
        QCOMPARE(h.get<QTabWidget>(QStringLiteral("总选择夹"))->tabText(0),
                 chinese ? QStringLiteral("运行监视") : QStringLiteral("Run Monitoring"));
        QVERIFY(h.window->windowTitle().startsWith(chinese ? QStringLiteral("电池管理系统调试软件")
                                                           : QStringLiteral("Battery management system")));
    }

    void startupState() {
        Harness h;
        QCOMPARE(h.get<QTimer>(QStringLiteral("系统状态刷新定时器"))->interval(), 100);
        QVERIFY(h.get<QTimer>(QStringLiteral("系统状态刷新定时器"))->isActive());
        QCOMPARE(h.get<QTimer>(QStringLiteral("警告标签闪烁控制定时器"))->interval(), 500);
        QVERIFY(!h.get<QTimer>(QStringLiteral("通信控制定时器"))->isActive());
        QVERIFY(!h.get<QTimer>(QStringLiteral("升级查询控制定时器"))->isActive());
        QVERIFY(h.get<QLabel>(QStringLiteral("客户LOGO图片框"))->isHidden());
        QVERIFY(!h.get<QPushButton>(QStringLiteral("上一个BIC按钮"))->isEnabled());
        QVERIFY(!h.get<QWidget>(QStringLiteral("读取单体信息选择框"))->isEnabled());
        const QString about =
            h.get<QPlainTextEdit>(QStringLiteral("关于本软件说明信息编辑框"))->toPlainText();
        QVERIFY(about.startsWith(QStringLiteral("KALDEN 系列产品  ")));
        QVERIFY(about.contains(QStringLiteral("Tel/Wechat:")));
        QVERIFY(about.contains(QStringLiteral("Email:")));
        QVERIFY(h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->echoMode() == QLineEdit::Password);
    }

    void factoryFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("absent") << QByteArray() << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("prefix") << QByteArray("09A0FF") << QStringLiteral("09A0FF");
        QTest::newRow("final line end dropped") << QByteArray("09A0\n") << QStringLiteral("09A0");
        QTest::newRow("CR LF and blanks dropped") << QByteArray(" \t09A0 \r\n\r\n") << QStringLiteral("09A0");
        QTest::newRow("blank inside kept") << QByteArray("09 A0\n") << QStringLiteral("09 A0");
        QTest::newRow("only line ends: as if absent") << QByteArray("\r\n\n") << QString();
    }
    void factoryFile() {
        QFETCH(QByteArray, file);
        QFETCH(QString, prefix);
        Harness h({}, file);
        const bool shown = !prefix.isEmpty();
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("打开出厂标定功能按钮"))->isHidden(), shown);
        QCOMPARE(!h.get<QPushButton>(QStringLiteral("BIC校准按钮"))->isHidden(), shown);
        QCOMPARE(h.window->factoryIdPrefix(), prefix);
    }

    void topEdgeOnStart_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("after");
        QTest::newRow("50") << 50 << 0;
        QTest::newRow("120") << 120 << 120;
    }
    void topEdgeOnStart() {
        QFETCH(int, top);
        QFETCH(int, after);
        Harness h;
        h.window->move(30, top);
        h.window->show();
        QCOMPARE(h.window->frameGeometry().top(), after);
    }

    // The saved file reloads to the same controls, the password sealed.
    void saveAndReload() {
        {
            QByteArray saved;
            Harness h;
            h.get<QLineEdit>(QStringLiteral("远程密码编辑框"))->setText(QStringLiteral("s3cret,pw"));
            h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
            h.startTcp(0, QStringLiteral("123456789"));
            QVERIFY(h.link().isLinkRunning());
            saved = h.readFile(QStringLiteral("bms_user.txt"));
            QVERIFY(!saved.contains("s3cret"));
            QVERIFY(saved.startsWith("127.0.0.1,8000,enc1:"));
            QVERIFY(saved.endsWith(",123456789,1,0,0,1,"));
            QCOMPARE(saved.count(','), 8);

            Harness reloaded(saved, {}, h.dir.filePath(QStringLiteral("key")));
            QCOMPARE(text(reloaded, u"远程密码编辑框"), QStringLiteral("s3cret,pw"));
            QCOMPARE(text(reloaded, u"BMC编号编辑框"), QStringLiteral("123456789"));
            QVERIFY(checked(reloaded, u"简体中文单选框"));
            QVERIFY(checked(reloaded, u"网络通信单选框"));
            // Another user's key: an empty password, never the sealed text.
            Harness foreign(saved);
            QCOMPARE(text(foreign, u"远程密码编辑框"), QString());
        }
    }

    void switchingLanguageKeepsTheLink() {
        Harness h;
        h.click(QStringLiteral("Debug按钮"));
        h.startSerial();
        auto *button = h.get<QPushButton>(QStringLiteral("通信按钮"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(button->text(), QStringLiteral("停止"));
        QVERIFY(h.link().isLinkRunning());
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(button->text(), QStringLiteral("Stop"));
        QVERIFY(h.link().isLinkRunning());
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        const QStringList rx = test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
        QCOMPARE(rx.filter(QStringLiteral("English translation is for reference only")).size(), 2);
        h.click(QStringLiteral("通信按钮"));
        QCOMPARE(button->text(), QStringLiteral("Start"));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
