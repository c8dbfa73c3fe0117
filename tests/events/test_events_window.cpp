// The "Events" window of the tool by its controls: opened from the tools
// menu, new events of the window's own link shown at once, the filters, the
// freeze frame of the selected event, the CSV export, replays left out, the
// size bound and the captions of both languages.
#include "events/event_history.h"
#include "support/wire.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using test::Harness;

namespace {

// Shared by the tests and called like a function: linkAndFault() gives it the harness and the hex
// fields of one answer.
const test::Replies reply{test::kBmcDefault};

// Texts of one column in table order, without the hidden rows, so the result is what a filter
// leaves on view. The visible rows must have an item in that column, as it is used without a null
// check.
QStringList visibleColumn(const QTableWidget *t, int column) {
    QStringList out;
    for (int row = 0; row < t->rowCount(); ++row)
        if (!t->isRowHidden(row))
            out << t->item(row, column)->text();
    return out;
}

// Opens the window through its menu action before any traffic, so rows seen later were added live.
// The pointers belong to the tool's window and end with it; sizeLimit() replaces that window and
// must not use them afterwards.
struct Fixture {
    Fixture() {
        h.get<QAction>(QStringLiteral("eventsAction"))->trigger();
        // Asked for after the action has been triggered, which is what opens the window.
        window = h.window->eventHistory().window();
        table = ui::child<QTableWidget>(window, QStringLiteral("eventsTable"));
        filter = ui::child<QLineEdit>(window, QStringLiteral("eventsFilterEdit"));
        kind = ui::child<QComboBox>(window, QStringLiteral("eventsKindCombo"));
        frame = ui::child<QPlainTextEdit>(window, QStringLiteral("eventsFreezeFrame"));
    }
    // The link up, then a fault of cell voltage coming on.
    void linkAndFault() {
        // The two answers differ in the middle field alone. The first, all zero, gives a state
        // without faults; the change to 02000000 in the second is what makes the fault come on.
        // Together they leave two rows, "Link up" and "Fault on".
        h.startSerial();
        reply(h, "09A10005", "00000000", "14407B73");
        reply(h, "09A10005", "02000000", "14407B73");
    }
    Harness h;
    QWidget *window = nullptr;
    QTableWidget *table = nullptr;
    QLineEdit *filter = nullptr;
    QComboBox *kind = nullptr;
    QPlainTextEdit *frame = nullptr;
};

} // namespace

// Each test builds its own Fixture and so starts from an empty event table. The tests feed the
// tool through a faked link or put an event straight into the store, then compare the table, the
// freeze frame, the CSV file or the options file with what should follow.
class TestEventsWindow : public QObject {
    Q_OBJECT
private slots:
    // Events of the link appear as they happen; the selected one shows its frame.
    void liveAndFreezeFrame() {
        Fixture f;
        QVERIFY(f.window && f.window->isVisible());
        QCOMPARE(f.window->objectName(), QStringLiteral("eventsWindow"));
        QCOMPARE(f.table->rowCount(), 0);
        f.linkAndFault();
        // Column 2 holds the kind. The older event comes first, so the fault is in row 1, which
        // the checks below rely on.
        QCOMPARE(visibleColumn(f.table, 2),
                 (QStringList{QStringLiteral("Link up"), QStringLiteral("Fault on")}));
        QCOMPARE(f.table->item(1, 3)->text(), QStringLiteral("fault: cell voltage"));
        QCOMPARE(f.table->item(1, 4)->text(), QStringLiteral("Cell-V"));
        QVERIFY(f.table->item(1, 1)->text().contains(f.h.link().settings().bmcNumber));
        f.table->selectRow(1);
        QVERIFY2(f.frame->toPlainText().contains(QStringLiteral("runningInformation")),
                 qPrintable(f.frame->toPlainText()));
        // An event without a frame must replace the previous frame by this sentence; otherwise the
        // fault's data would seem to belong to the link event.
        f.table->selectRow(0);
        QCOMPARE(f.frame->toPlainText(), QStringLiteral("The selected event has no freeze frame"));
        // What the store holds is what was shown, once committed.
        QCOMPARE(f.h.window->eventHistory().store().count(), qint64(2));
    }

    // The text and the kind filter the rows; the export writes what is shown.
    void filtersAndExport_data() {
        // An empty text or kind means no filter. The last column lists the kinds still visible, in
        // table order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("all") << QString() << QString()
                             << QStringList{QStringLiteral("Link up"), QStringLiteral("Fault on")};
        QTest::newRow("text") << QStringLiteral("voltage") << QString()
                              << QStringList{QStringLiteral("Fault on")};
        // The window is in English, yet the Chinese wording finds the fault, so the search covers
        // both languages.
        QTest::newRow("text of the other language")
            << QStringLiteral("单体电池电压") << QString() << QStringList{QStringLiteral("Fault on")};
        QTest::newRow("kind") << QString() << QStringLiteral("link-up")
                              << QStringList{QStringLiteral("Link up")};
        // The filters work together: "voltage" leaves the fault, "link-up" leaves the other event,
        // and no row meets both.
        QTest::newRow("both, nothing left")
            << QStringLiteral("voltage") << QStringLiteral("link-up") << QStringList{};
    }
    void filtersAndExport() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QStringList, kinds);
        Fixture f;
        f.linkAndFault();
        f.filter->setText(text);
        // The combo box is searched by the stored key, not by its caption. findData() gives -1 for
        // a key it does not have, and qMax turns that into index 0, "All kinds".
        f.kind->setCurrentIndex(qMax(0, f.kind->findData(kind)));
        QCOMPARE(visibleColumn(f.table, 2), kinds);
        const QString path = f.h.dir.filePath(QStringLiteral("events.csv"));
        // The button stays enabled even in the row where the filters leave nothing to export.
        QVERIFY(ui::child<QPushButton>(f.window, QStringLiteral("eventsExportButton"))->isEnabled());
        auto *w = static_cast<events::EventsWindow *>(f.window);
        QVERIFY(w->exportCsv(path));
        const QList<QByteArray> lines = f.h.readFile(QStringLiteral("events.csv")).trimmed().split('\n');
        // One heading line and one line for each visible row. With nothing left the file still has
        // its heading, so the size is 1. trimmed() drops the last line break, which would
        // otherwise count as an extra line.
        QCOMPARE(lines.size(), kinds.size() + 1);
        // Compared by its beginning, so further columns may follow Value.
        QVERIFY(lines[0].startsWith("Time,Pack / BMC number,Kind,What,Value"));
        for (int i = 0; i < kinds.size(); ++i)
            QVERIFY(lines[i + 1].contains(kinds[i].toUtf8()));
    }

    // A replayed event is stored apart and not shown as the pack's.
    void replayLeftOut() {
        Fixture f;
        session::Event e;
        e.kind = QStringLiteral("fault-on");
        e.source = QStringLiteral("replay");
        // Added straight to the store, past the link, with "replay" as its source to set it apart.
        f.h.window->eventHistory().store().add(e);
        QCOMPARE(f.table->rowCount(), 0);
        // Opening and reloading make the table read the store again. Without this, an empty table
        // might just mean that it had not been refreshed.
        f.h.window->eventHistory().open();
        static_cast<events::EventsWindow *>(f.window)->reload();
        QCOMPARE(f.table->rowCount(), 0);
    }

    // The size bound: set in the window, applied to the store, kept in the
    // options file and taken from it at the next start; 0 is none.
    void sizeLimit() {
        Fixture f;
        events::EventHistory &history = f.h.window->eventHistory();
        auto *spin = ui::child<QSpinBox>(f.window, QStringLiteral("eventsSizeLimitSpin"));
        QCOMPARE(spin->value(), 0);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), events::EventsWindow::kMaxSizeLimitMb);
        // A spin box shows its special text at the minimum value, so the minimum has to be 0 for
        // "none" to appear.
        QCOMPARE(spin->specialValueText(), QStringLiteral("none"));
        QCOMPARE(history.store().maxBytes(), 0);
        spin->setValue(5);
        // A megabyte is 1,000,000 bytes here, so 5 gives 5,000,000.
        QCOMPARE(history.store().maxBytes(), 5'000'000);
        // The option is in the file straight after the change, without closing the tool.
        QVERIFY(f.h.readFile(QStringLiteral("bms_options.txt")).contains("events.size_limit_mb=5\n"));
        f.h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(spin->specialValueText(), QStringLiteral("不限"));
        QCOMPARE(ui::child<QLabel>(f.window, QStringLiteral("eventsSizeLimitLabel"))->text(),
                 QStringLiteral("大小上限"));

        // The next start of the tool on the same folder.
        app::Options o;
        // The same data and key folders as before, so the new window finds the options file just
        // written.
        o.dataDir = f.h.dir.path();
        o.keyDir = f.h.dir.filePath(QStringLiteral("key"));
        // Made before the window, because its options must already hold them.
        auto *serial = new test::FakeSerial;
        auto *tcp = new test::FakeTcp;
        o.transports = {serial, tcp};
        // The old window has to be gone before the new one opens the same folder. Assigning alone
        // would build the new window first and destroy the old one after. From here on f.window,
        // f.table, history and spin point to destroyed objects, so everything is fetched again.
        f.h.window.reset();
        f.h.window = std::make_unique<app::MainWindow>(o);
        // Being children of the window, the two fakes are deleted along with it.
        serial->setParent(f.h.window.get());
        tcp->setParent(f.h.window.get());
        // The harness must follow to the new fakes, as its pointers are still those of the first
        // start.
        f.h.serial = serial;
        f.h.tcp = tcp;
        QCOMPARE(f.h.window->eventHistory().sizeLimitMb(), 5);
        // Checked before the events window is opened, so the bound reaches the store at start and
        // does not wait for the spin box.
        QCOMPARE(f.h.window->eventHistory().store().maxBytes(), 5'000'000);
        events::EventsWindow *w = f.h.window->eventHistory().open();
        QCOMPARE(ui::child<QSpinBox>(w, QStringLiteral("eventsSizeLimitSpin"))->value(), 5);
    }

    void language() {
        Fixture f;
        // Rows must exist before the language changes, to show that events already listed are
        // worded anew and not just the headings.
        f.linkAndFault();
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Events"));
        QCOMPARE(f.h.get<QAction>(QStringLiteral("eventsAction"))->text(), QStringLiteral("Events..."));
        f.h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(f.window->windowTitle(), QStringLiteral("事件记录"));
        QCOMPARE(f.h.get<QAction>(QStringLiteral("eventsAction"))->text(), QStringLiteral("事件记录..."));
        QCOMPARE(ui::child<QPushButton>(f.window, QStringLiteral("eventsExportButton"))->text(),
                 QStringLiteral("导出CSV..."));
        QCOMPARE(f.table->horizontalHeaderItem(0)->text(), QStringLiteral("时间"));
        QCOMPARE(f.table->item(1, 2)->text(), QStringLiteral("故障出现"));
        QCOMPARE(f.table->item(1, 3)->text(), QStringLiteral("故障：单体电池电压"));
        // Back to English, which must restore the row's text as well as the first entry of the
        // kind list.
        f.h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(f.table->item(1, 3)->text(), QStringLiteral("fault: cell voltage"));
        QCOMPARE(f.kind->itemText(0), QStringLiteral("All kinds"));
    }
};

QTEST_MAIN(TestEventsWindow)
#include "test_events_window.moc"
