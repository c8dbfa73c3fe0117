// The protocol monitor's options: the filter keeps the entries' numbers,
// timestamps go in front, both are remembered and off by default.
#include "app/options_file.h"
#include "monitor/monitor.h"
#include "support/harness.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using test::Harness;

namespace {

// Checks the monitor's filter and timestamp options, from a click on the widgets through to the
// options file and back. The helpers open the monitor, read its panes and feed it lines; restart
// builds a new main window on the same data folder, so what survives has come from disk. Filtering
// and timestamps are applied to entries already received as well as to new ones, so cases set the
// options both before and after the lines arrive. Widgets fetched before a restart or a close are
// gone afterwards and have to be fetched again.
monitor::MonitorWindow *open(Harness &h) {
    h.click(QStringLiteral("Debug按钮"));
    return h.window->monitor().window();
}

QStringList rx(Harness &h) {
    return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("接收数据编辑框")));
}

QStringList tx(Harness &h) {
    return test::paneLines(h.get<QPlainTextEdit>(QStringLiteral("发送数据编辑框")));
}

void injectLines(Harness &h, const QStringList &lines) {
    // Each line is its own delivery, so entries are numbered in list order starting from 1 in a
    // fresh harness.
    for (const QString &l : lines)
        h.serial->inject(l.toLatin1() + "\n");
}

// A new main window on the same data folder, as after a restart of the tool.
void restart(Harness &h) {
    // The old window goes before the new one is built, so the two never share the data folder.
    // Transports parented to it are deleted with it, which is why new ones are made here.
    h.window.reset();
    h.serial = new test::FakeSerial;
    h.tcp = new test::FakeTcp;
    app::Options o;
    // The same folder as before is what carries the options over; a different one would start from
    // the defaults.
    o.dataDir = h.dir.path();
    o.keyDir = h.dir.filePath(QStringLiteral("key"));
    o.transports = {h.serial, h.tcp};
    h.window = std::make_unique<app::MainWindow>(o);
    // Hands both fakes to the window, so the next restart or the harness's end frees them with it.
    // h.serial and h.tcp are just views of them.
    h.serial->setParent(h.window.get());
    h.tcp->setParent(h.window.get());
}

} // namespace

class TestMonitorOptions : public QObject {
    Q_OBJECT
private slots:
    void offAndEmptyByDefault() {
        Harness h;
        open(h);
        QVERIFY(!h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"))->isChecked());
        QVERIFY(h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->text().isEmpty());
        h.startSerial();
        injectLines(h, {QStringLiteral("A1")});
        QCOMPARE(rx(h), QStringList{QStringLiteral("1: A1")});
        // Nothing changed, nothing written.
        QVERIFY(!QFile::exists(app::optionsPath(h.dir.path())));
    }

    // Filtered entries keep the numbers they had, whether the filter came
    // before the lines or after them; an empty filter shows all again.
    void filterKeepsNumbers_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("filterFirst");
        QTest::addColumn<QStringList>("shown");
        // The expected numbers are those from arrival: A1 and A3 stay hidden but keep 1 and 3.
        const QStringList bs{QStringLiteral("2: B2"), QStringLiteral("4: b4")};
        QTest::newRow("typed before") << QStringLiteral("b") << true << bs;
        QTest::newRow("typed after") << QStringLiteral("b") << false << bs;
        QTest::newRow("case ignored") << QStringLiteral("B") << false << bs;
        QTest::newRow("an identifier")
            << QStringLiteral("09A1") << false << QStringList{QStringLiteral("5: T,09A10001,7,")};
        QTest::newRow("nothing matches") << QStringLiteral("zz") << false << QStringList();
    }
    void filterKeepsNumbers() {
        QFETCH(QString, filter);
        QFETCH(bool, filterFirst);
        QFETCH(QStringList, shown);
        Harness h;
        open(h);
        auto *edit = h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"));
        if (filterFirst)
            edit->setText(filter);
        h.startSerial();
        injectLines(h, {QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("A3"),
                        QStringLiteral("b4"), QStringLiteral("T,09A10001,7,")});
        // In the first row the text is already there and this changes nothing. In the other rows
        // it is the moment the filter is applied to lines already received.
        edit->setText(filter);
        QCOMPARE(rx(h), shown);
        edit->clear();
        // The hidden entries come back, so a filter hides them and does not throw them away.
        QCOMPARE(rx(h).size(), 5);
        QCOMPARE(rx(h).first(), QStringLiteral("1: A1"));
        // The numbering goes on from the five lines received, not from how many were shown.
        injectLines(h, {QStringLiteral("B6")});
        QCOMPARE(rx(h).last(), QStringLiteral("6: B6"));
    }

    // Under a filter the pane still holds 70 entries: the latest that match.
    void filteredPaneKeepsSeventy() {
        Harness h;
        open(h);
        h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->setText(QStringLiteral("even"));
        h.startSerial();
        // Half of the 300 lines match. The last 70 of those run from 300 - 2 * 69 = 162 to 300, so
        // lines that do not match take no room in the pane.
        for (int i = 1; i <= 300; ++i)
            h.serial->inject((i % 2 ? "odd" : "even") + QByteArray::number(i) + "\n");
        const QStringList lines = rx(h);
        QCOMPARE(lines.size(), 70);
        QCOMPARE(lines.first(), QStringLiteral("162: even162"));
        QCOMPARE(lines.last(), QStringLiteral("300: even300"));
    }

    // What a later filter can find back is bounded by text as well as by
    // entries: a flood of long lines pushes the old ones out sooner.
    void historyBoundedByText() {
        Harness h;
        open(h);
        h.startSerial();
        injectLines(h, {QStringLiteral("first")});
        const QByteArray longLine(4000, 'x');
        // Ten lines more than fit by length alone, so the long lines together exceed kHistoryChars
        // whatever its value, and "first" has to be pushed out.
        const int count = int(monitor::MonitorWindow::kHistoryChars / 4000) + 10;
        for (int i = 0; i < count; ++i)
            h.serial->inject(longLine + "\n");
        auto *edit = h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"));
        // Set only after the flood, so the pane is refilled from the history; an empty result
        // means the entry is gone from there.
        edit->setText(QStringLiteral("first"));
        QVERIFY(rx(h).isEmpty());
        edit->setText(QStringLiteral("xxx"));
        // The history still has to hold enough for a full pane: 70 entries of 4000 characters are
        // 280000.
        QCOMPARE(rx(h).size(), 70);
        // "first" took number 1, so the last of count long lines is number count + 1.
        QCOMPARE(rx(h).last(), QStringLiteral("%1: ").arg(count + 1) + QString::fromLatin1(longLine));
    }

    void timestampsInFront() {
        Harness h;
        monitor::MonitorWindow *w = open(h);
        const QDateTime at(QDate(2026, 12, 22), QTime(14, 30, 5, 123));
        // The clock gives milliseconds since the epoch. The instant was built in local time, and
        // the pane shows it as local time again.
        w->setClock([&at] { return at.toMSecsSinceEpoch(); });
        h.startSerial();
        injectLines(h, {QStringLiteral("A1")});
        h.link().sendCanRequest("09A00100", "FFFFFFFF", "FFFFFFFF");
        QCOMPARE(rx(h), QStringList{QStringLiteral("1: A1")});
        // The entry as it looks without a time, so the check below does not depend on how a
        // request is written out.
        const QString sent = tx(h).last();
        auto *check = h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"));
        check->setChecked(true);
        // A1 arrived while timestamps were off and still gains one, so the option redraws what is
        // already shown.
        QCOMPARE(rx(h), QStringList{QStringLiteral("14:30:05.123 1: A1")});
        QCOMPARE(tx(h).last(), QStringLiteral("14:30:05.123 ") + sent);
        injectLines(h, {QStringLiteral("A2")});
        QCOMPARE(rx(h).last(), QStringLiteral("14:30:05.123 2: A2"));
        check->setChecked(false);
        // A2 arrived with its time showing and loses it too; the time is a matter of display and
        // not part of the stored text.
        QCOMPARE(rx(h), (QStringList{QStringLiteral("1: A1"), QStringLiteral("2: A2")}));
    }

    void rememberedAcross_data() {
        QTest::addColumn<bool>("restartTool");
        QTest::newRow("the window closed and opened") << false;
        QTest::newRow("the tool restarted") << true;
    }
    void rememberedAcross() {
        QFETCH(bool, restartTool);
        Harness h;
        monitor::MonitorWindow *w = open(h);
        // Holds what a file of key=value lines could spoil: an equals sign, a space, a backslash
        // followed by the letter n (not a line break), and characters outside ASCII.
        const QString odd = QStringLiteral("a=b \\n 电压");
        h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"))->setChecked(true);
        h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->setText(odd);
        if (restartTool) {
            restart(h);
        } else {
            w->close();
            // Waits until the old window is really gone; otherwise the next open could return that
            // one, and nothing would have been read back.
            QTRY_VERIFY(!h.window->monitor().window());
        }
        open(h);
        QVERIFY(h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"))->isChecked());
        QCOMPARE(h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->text(), odd);
        // Going back to the defaults must be stored as well. If default values were skipped on
        // writing, the earlier ones would return after the restart.
        h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"))->setChecked(false);
        h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->clear();
        restart(h);
        open(h);
        QVERIFY(!h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"))->isChecked());
        QVERIFY(h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"))->text().isEmpty());
    }

    // A newer build's file is read, left as it is, and that is told once.
    void newerOptionsFileIsLeftAndTold() {
        Harness h;
        // The header names version 2 and there is an unknown key. The known filter value is still
        // expected to be used.
        const QByteArray newer = "# bms-options 2\nmonitor.filter=A\nnew.key=1\n";
        h.writeFile(QStringLiteral("bms_options.txt"), newer);
        // The harness's first window started before this file existed, so a new one is needed to
        // read it.
        restart(h);
        open(h);
        auto *edit = h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"));
        QCOMPARE(edit->text(), QStringLiteral("A"));
        // Each edit changes an option and would normally be saved. Several of them show that the
        // refusal is reported once and not per change.
        edit->setText(QStringLiteral("AB"));
        edit->setText(QStringLiteral("ABC"));
        edit->clear(); // the message itself does not hold "ABC"
        // Compared byte for byte, so even the key this build does not know stays in place.
        QCOMPARE(h.readFile(QStringLiteral("bms_options.txt")), newer);
        const QStringList pane = rx(h);
        QCOMPARE(pane.filter(QStringLiteral("bms_options.txt")).size(), 1);
        QVERIFY(
            pane.filter(QStringLiteral("bms_options.txt")).first().contains(QStringLiteral("newer version")));
    }

    void captionsFollowTheLanguage() {
        Harness h;
        open(h);
        auto *check = h.get<QCheckBox>(QStringLiteral("monitorTimestampsCheck"));
        auto *edit = h.get<QLineEdit>(QStringLiteral("monitorFilterEdit"));
        auto *save = h.get<QPushButton>(QStringLiteral("saveCaptureButton"));
        // Switches the language while the monitor is open, so the captions have to change on
        // existing widgets; the click on the other language below checks the way back.
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(check->text(), QStringLiteral("Timestamps"));
        QCOMPARE(save->text(), QStringLiteral("Save capture..."));
        QCOMPARE(edit->placeholderText(), QStringLiteral("Filter: text or identifier"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(check->text(), QStringLiteral("显示时间"));
        QCOMPARE(save->text(), QStringLiteral("保存捕获..."));
        QCOMPARE(edit->placeholderText(), QStringLiteral("筛选：文字或标识符"));
    }
};

QTEST_MAIN(TestMonitorOptions)
#include "test_monitor_options.moc"
