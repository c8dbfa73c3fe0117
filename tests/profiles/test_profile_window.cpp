// The profile window against bms-sim: a whole read, files saved and opened,
// writing back what differs, refusals, consistency marks, the language switch
// and the menu bar that opens it all.
#include "app/main_window.h"
#include "core/consistency.h"
#include "core/param_catalogue.h"
#include "profiles/profile_model.h"
#include "profiles/profile_window.h"
#include "session/parameter.h"
#include "support/harness.h"
#include "support/sim_process.h"
#include "support/tool.h"
#include "ui/captions.h"
#include "ui/colours.h"
#include "ui/controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

using profiles::ProfileModel;
using profiles::ProfileWindow;
using profiles::RowStatus;
using test::SimProcess;

// Lets a QVariant hold a RowStatus. The macro specialises a Qt template, so it has to stand at
// global scope and not in the unnamed namespace below.
Q_DECLARE_METATYPE(RowStatus)

namespace {

// Port 0 leaves the choice of a free port to the system; Running then asks the simulator which one
// it got. Tests running side by side therefore do not fight over a fixed number. A test's own
// options follow the common ones.
QStringList simArgs(const QStringList &more = {}) {
    return QStringList{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                       QStringLiteral("0")} +
           more;
}

// The real main window over TCP to a bms-sim of its own, in English.
struct Running {
    // The tool's settings need the port of a simulator that is already there, so sim must stay
    // declared before tool, and main after both. The link comes up in its own time after start(),
    // which is why the tests wait for isLinkRunning() before they read or write.
    explicit Running(const QStringList &more = {})
        : sim(simArgs(more)), tool(test::tcpSettings(sim.port(), 1)), main(tool.window.get()) {
        tool.start();
    }
    template <class T> T *get(const QString &name) const { return tool.get<T>(name); }
    // A click on a disabled button does nothing and reports nothing, so a test that depends on it
    // has to check the effect.
    void click(const QString &name) const { get<QPushButton>(name)->click(); }
    // Opens the window through its menu action, with files chosen by the test.
    ProfileWindow &window() {
        // The window does not exist until the action is first triggered. Each call triggers it
        // again, which also brings back a window that was closed.
        ui::child<QAction>(main, QStringLiteral("profileAction"))->trigger();
        ProfileWindow *w = main->profileWindow();
        // Stands in for the file dialog. The lambda looks at file when the window asks, so a test
        // sets r.file just before it clicks Save or Open. It holds this, so a Running must stay
        // where it was built.
        w->setFileChooser([this](QWidget *, bool, const QString &name) {
            proposed = name;
            return file;
        });
        return *w;
    }
    // Needs the profile window to exist, so window() has to be called once before.
    template <class T> T *inWindow(const QString &name) const {
        return ui::child<T>(main->profileWindow(), name);
    }
    // Read all, to the end.
    bool readAll(ProfileWindow &w) {
        // Works with the options the window shows at this moment. Returns false after 30 seconds
        // without a complete read, or if the table stayed empty.
        inWindow<QPushButton>(QStringLiteral("profileReadAllButton"))->click();
        auto *progress = inWindow<QProgressBar>(QStringLiteral("profileProgress"));
        return QTest::qWaitFor(
                   [&] {
                       // The enabled button tells that the job has ended, the full bar that it
                       // ended complete: a read cancelled at 5 of 40 enables the button as well
                       // but never passes. The click disables the button at once, so a bar still
                       // full from an earlier read is not mistaken for this one's end.
                       return inWindow<QPushButton>(QStringLiteral("profileReadAllButton"))->isEnabled() &&
                              progress->maximum() > 2 && progress->value() == progress->maximum();
                   },
                   30000) &&
               w.model().rowCount() > 0;
    }
    // Files go into the tool's own directory, apart from those of other tests.
    QString path(const QString &name) const { return tool.dir.filePath(name); }

    // Declared first because tool is built from its port, and so destroyed last: the window goes
    // away while its peer still runs.
    SimProcess sim;
    test::Tool tool;
    // Points at the window that tool owns; it is not deleted here.
    app::MainWindow *main;
    // What the chooser answers for saving and opening alike, so saving and then opening without a
    // change reads back the same file.
    QString file;
    QString proposed; // the name the window proposed last
};

// A bic of 0 stands for a parameter of the BMC itself, 1 and up for a board. The result is null
// when the table has no such row, which tests also use to show that a row is gone.
const profiles::ProfileTableRow *rowOf(const ProfileWindow &w, const char *key, int bic = 0) {
    return w.model().row({key, bic});
}

// A file that cannot be opened gives empty bytes, which parse to an empty JSON object. Callers
// notice by checking a member or isEmpty().
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open leaves this helper but not the calling test, which goes on with the file missing.
// Leaving the function closes the file, so it can be opened by path right after.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The saved file with one per-BMC parameter's value replaced (or the
// parameter added), d1/d2 dropped so that the value alone speaks.
QByteArray withValue(const QByteArray &json, const QString &key, const QString &value) {
    // The JSON objects are values, so changing parameters does not touch root until it is inserted
    // again. Other parameters and the members beside them stay as they were, and calls can be
    // chained to change several keys.
    QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonObject parameters = root.value(QStringLiteral("parameters")).toObject();
    parameters.insert(key, QJsonObject{{QStringLiteral("value"), value}});
    root.insert(QStringLiteral("parameters"), parameters);
    return QJsonDocument(root).toJson();
}

// Answers every modal message box with OK while it lives, keeping the texts.
struct BoxWatcher : QObject {
    // A modal box runs its own event loop inside the call that opened it. The timer keeps firing
    // there, so the box is answered although the test's code is still waiting in click().
    BoxWatcher() {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // The text is taken before accept(), since the box may be gone once its loop ends.
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
    QTimer timer;
    QStringList texts;
};

// The lines bms-sim received that carry identifier id.
int receivedWith(SimProcess &sim, const char *id) {
    // Counts over the simulator's entire output since it started, so a test takes the number
    // before and after a step and compares the two.
    int n = 0;
    for (const QString &l : sim.lines())
        n += l.startsWith(QStringLiteral("< ")) && l.contains(QLatin1String(id));
    return n;
}

// Takes a zero-terminated UTF-16 text; the tests pass a rule's Chinese text through it as well.
QString english(const char16_t *s) {
    return QString::fromUtf16(s);
}

} // namespace

// Each test builds its own simulator and window, or a Harness without a link where only texts,
// files or defaults matter, so no state passes between tests. The usual path is to wait for the
// link, open the window, read all, save a file, change it with withValue, open it again and write
// the differences. Results are read from the model's rows and from what the user sees: labels,
// tooltips, the problem list and message boxes.
class TestProfileWindow : public QObject {
    Q_OBJECT
private slots:
    void menuOpensWindowAndAbout() {
        Running r;
        // The main window makes the profile window on first use, so there is none yet.
        QVERIFY(!r.main->profileWindow());
        ProfileWindow &w = r.window();
        QVERIFY(w.isVisible());
        QCOMPARE(w.objectName(), QStringLiteral("profileWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Parameter profiles"));
        // A second trigger shows the same window again.
        w.close();
        // The same address proves that closing hid the window and did not destroy it, so a table
        // once read survives.
        QCOMPARE(&r.window(), &w);
        QVERIFY(w.isVisible());

        // Set up before the trigger, because the action does not return while a modal box is open.
        test::MessageBoxCatcher about;
        ui::child<QAction>(r.main, QStringLiteral("aboutAction"))->trigger();
        QVERIFY(about.text.contains(QStringLiteral(BMS_VERSION)));
        QVERIFY(about.text.contains(QStringLiteral("Licence")));
        QVERIFY(about.text.contains(QStringLiteral(BMS_SUPPORT_SITE)));
    }

    // The window's options reach the job: requests outstanding, calibration values.
    void readAllFillsTableWithProgress_data() {
        QTest::addColumn<int>("outstanding");
        QTest::addColumn<bool>("calibration");
        QTest::newRow("one at a time") << 1 << false;
        QTest::newRow("four outstanding, with calibration") << 4 << true;
    }
    void readAllFillsTableWithProgress() {
        QFETCH(int, outstanding);
        QFETCH(bool, calibration);
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        // Chosen before the read starts. A spin box clamps what it is given, so a maximum below 4
        // would silently turn the second case into a smaller one.
        r.inWindow<QSpinBox>(QStringLiteral("profileWindowSpin"))->setValue(outstanding);
        r.inWindow<QCheckBox>(QStringLiteral("profileCalibrationCheck"))->setChecked(calibration);
        auto *progress = r.inWindow<QProgressBar>(QStringLiteral("profileProgress"));
        QList<int> seen;
        // Connected before the read so that no step is missed. The signal comes when the value
        // changes, so the list holds the steps and not each repaint.
        connect(progress, &QProgressBar::valueChanged, this, [&seen](int v) { seen << v; });
        QVERIFY(r.readAll(w));
        // The bar counted up as replies came, to done == total.
        QVERIFY2(seen.size() > 3, qPrintable(QString::number(seen.size())));
        // Equal neighbours would pass, a step back would not: the bar must not restart in the
        // middle of a read.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        // Both places take the same number, so a read of 40 has to show "40/40".
        QCOMPARE(progress->text(), QStringLiteral("%1/%1").arg(progress->maximum()));
        // Every row answered, per-BMC and the installed board's; no file, no status.
        const profiles::ProfileTableRow *end = rowOf(w, "cell.charge_end_voltage");
        QVERIFY(end && end->device);
        QCOMPARE(end->device->toDouble(), 3650.0);
        QVERIFY(rowOf(w, "bic.cell_count", 1) && rowOf(w, "bic.cell_count", 1)->device);
        // No file is open, so there is nothing to compare with and the rows carry no status, not
        // even the ones just read.
        QCOMPARE(w.model().count(RowStatus::None), w.model().rowCount());
        QCOMPARE(w.model().count(RowStatus::Unreadable), 0);
        // Calibration values stay out unless asked for.
        const auto calibrationRows = std::count_if(
            w.model().rows().begin(), w.model().rows().end(),
            [](const profiles::ProfileTableRow &row) { return core::paramEntry(row.id.key).calibration; });
        // Checks both directions: no calibration row may appear without the option, and at least
        // one has to with it.
        QCOMPARE(calibrationRows > 0, calibration);
        auto *table = r.inWindow<QTableView>(QStringLiteral("profileTable"));
        QCOMPARE(table->model()->rowCount(), w.model().rowCount());
        const int endRow = w.model().indexOf({"cell.charge_end_voltage", 0});
        QCOMPARE(table->model()->index(endRow, ProfileModel::Caption).data().toString(),
                 QStringLiteral("Stop charge voltage"));
        // A temperature writes out its unit, which its page draws.
        const int hot = w.model().indexOf({"temperature.charge_high_protection", 0});
        QCOMPARE(table->model()->index(hot, ProfileModel::Unit).data().toString(), QStringLiteral("°C"));
        QCOMPARE(table->model()->index(endRow, ProfileModel::Unit).data().toString(), QStringLiteral("mV"));
        // The key and caption columns are as wide as what they hold.
        for (const int column : {int(ProfileModel::Key), int(ProfileModel::Caption)}) {
            int widest = 0;
            for (int row = 0; row < table->model()->rowCount(); ++row)
                widest = std::max(widest, table->fontMetrics().horizontalAdvance(
                                              table->model()->index(row, column).data().toString()));
            // Strictly wider than the longest text, since a cell also needs room for its margins;
            // equal widths would cut the text short.
            QVERIFY2(table->columnWidth(column) > widest, qPrintable(QString::number(column)));
        }
    }

    // After the link restarts what was read shows grey with when it was
    // read; boards no longer installed leave the table.
    void restartMarksValuesOld() {
        // Two boards, so that one can disappear while the other stays and shows that just the
        // missing board's rows are removed.
        Running r({QStringLiteral("--bics"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        QVERIFY(rowOf(w, "bic.cell_count", 2) && rowOf(w, "bic.cell_count", 2)->device);
        // Kept across the restart: the index names a place in the table, and each data() call asks
        // the model anew. This holds while the row keeps its place, so it is looked up again once
        // a board's rows have left.
        const QModelIndex end =
            w.model().index(w.model().indexOf({"cell.charge_end_voltage", 0}), ProfileModel::Device);
        // No colour of its own means the view's normal text colour, the look of a fresh value.
        QVERIFY(!end.data(Qt::ForegroundRole).isValid());
        // start() works as a switch here: the first call ends the running link, the second brings
        // it up again.
        r.tool.start(); // Stop
        r.tool.start();
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        QCOMPARE(end.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
        const QString tip = end.data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(u"read ") && tip.endsWith(u", before the link restarted"), qPrintable(tip));
        // Published straight to the telemetry, while the simulator goes on with two boards. The
        // table has to react to the count itself, without a new read.
        r.main->telemetry().publishInstalledBicCount(1);
        QVERIFY(!rowOf(w, "bic.cell_count", 2));
        QVERIFY(rowOf(w, "bic.cell_count", 1));
        // A new read after the restart makes the values fresh again, so the grey must go.
        QVERIFY(r.readAll(w));
        QVERIFY(!w.model()
                     .index(w.model().indexOf({"cell.charge_end_voltage", 0}), ProfileModel::Device)
                     .data(Qt::ForegroundRole)
                     .isValid());
    }

    // Cancel stops a slow read part-way: the table keeps what arrived and says so.
    void cancelKeepsWhatArrived() {
        // With 40 ms for each reply and one request at a time, five replies take about 200 ms,
        // which leaves time to cancel before the end.
        Running r({QStringLiteral("--reply-delay"), QStringLiteral("40")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        auto *cancel = r.inWindow<QPushButton>(QStringLiteral("profileCancelButton"));
        auto *readAll = r.inWindow<QPushButton>(QStringLiteral("profileReadAllButton"));
        auto *progress = r.inWindow<QProgressBar>(QStringLiteral("profileProgress"));
        QVERIFY(!cancel->isEnabled());
        readAll->click();
        // Checked without running the event loop in between: the buttons have to change within the
        // click, or a second click could start another read.
        QVERIFY(cancel->isEnabled() && !readAll->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 5, 10000);
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(readAll->isEnabled(), 5000);
        QVERIFY(!cancel->isEnabled());
        // Had the read completed first, the bar would be full and the test would show nothing
        // about cancelling.
        QVERIFY(progress->value() < progress->maximum());
        const int rows = w.model().rowCount();
        QVERIFY(rows > 0 && rows < progress->maximum());
        QVERIFY(r.inWindow<QLabel>(QStringLiteral("profileSummaryLabel"))
                    ->text()
                    .contains(QStringLiteral("did not finish")));
        // Long enough for about seven more replies at 40 ms each. A reply that comes after the
        // cancel must not add a row.
        QTest::qWait(300);
        QCOMPARE(w.model().rowCount(), rows);
    }

    void saveThenOpenRoundTrips() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(QStringLiteral("pack.json"));
        // Saving is done when click() returns, so the file can be read on the next line.
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        const QJsonObject root = QJsonDocument::fromJson(readBytes(r.file)).object();
        QCOMPARE(root.value(QStringLiteral("format")).toString(), QStringLiteral("bms-profile"));
        QCOMPARE(root.value(QStringLiteral("bmc")).toString(), QStringLiteral("100000000"));
        QVERIFY(!root.value(QStringLiteral("tool")).toString().isEmpty());
        // Every per-BMC value keeps the words it came in, the installed count
        // (decoded for the cell area too) as well.
        const QJsonObject parameters = root.value(QStringLiteral("parameters")).toObject();
        QVERIFY(!parameters.isEmpty());
        // An empty d1 would mean that a value was saved without the text it was received as. The
        // key is printed to tell which one.
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            QVERIFY2(!it.value().toObject().value(QStringLiteral("d1")).toString().isEmpty(),
                     qPrintable(it.key()));

        // r.file still names the file just saved, so the window compares the device's values with
        // its own output.
        r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
        // Every row read is in the file with the same value.
        QCOMPARE(w.model().count(RowStatus::Equal), w.model().rowCount());
        QVERIFY(r.inWindow<QPlainTextEdit>(QStringLiteral("profileProblemList"))->toPlainText().isEmpty());
        // Equal rows leave nothing to write, so opening a device's own backup cannot lead to a
        // save.
        QVERIFY(w.model().rowsToWrite().empty());
        QVERIFY(r.inWindow<QLabel>(QStringLiteral("profileSummaryLabel"))
                    ->text()
                    .contains(QStringLiteral("equal")));
    }

    // Saving proposes bms-<BMC>-<date>.json, adds ".json" to a bare name and
    // says where the file went.
    void saveProposesANameAndSaysWhere_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("saved");
        QTest::newRow("bare name") << QStringLiteral("pack") << QStringLiteral("pack.json");
        // A name that already has a suffix is kept, whatever the suffix is; "pack.bak" must not
        // become "pack.bak.json".
        QTest::newRow("with a suffix") << QStringLiteral("pack.bak") << QStringLiteral("pack.bak");
    }
    void saveProposesANameAndSaysWhere() {
        QFETCH(QString, given);
        QFETCH(QString, saved);
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(given);
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        // The window proposes the name before it learns the answer, so the proposal is the same
        // for both cases. The ISO date gives a name such as bms-100000000-2026-01-31.json.
        QCOMPARE(r.proposed,
                 QStringLiteral("bms-100000000-%1.json").arg(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY(QFileInfo::exists(r.path(saved)));
        // For the bare name, the file must not turn up a second time without its suffix.
        QVERIFY(given == saved || !QFileInfo::exists(r.path(given)));
        QCOMPARE(ui::child<QStatusBar>(r.main, QStringLiteral("mainStatusBar"))->currentMessage(),
                 QStringLiteral("Saved to %1").arg(QDir::toNativeSeparators(r.path(saved))));
    }

    // The window and bms-cli backup write the same file of the same device.
    void windowWritesWhatBackupWrites() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(QStringLiteral("window.json"));
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        // The window lets go of the simulator before the command-line tool connects to the same
        // port, so that the two do not talk to it at once.
        r.main->link().toggleLink();
        QTRY_VERIFY_WITH_TIMEOUT(!r.main->link().isLinkRunning(), 5000);
        test::ChildProcess backup;
        // The path of the program comes from the environment variable BMS_CLI, which has to be set
        // for this test to run.
        backup.start(qEnvironmentVariable("BMS_CLI"),
                     {QStringLiteral("--tcp"),
                      QStringLiteral("127.0.0.1:%1").arg(r.main->link().settings().port),
                      QStringLiteral("backup"), r.path(QStringLiteral("cli.json"))});
        // Events run meanwhile: the simulator's output is taken in.
        QVERIFY(QTest::qWaitFor([&backup] { return backup.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(backup.exitCode() == 0, backup.readAllStandardError().constData());
        QJsonObject window = QJsonDocument::fromJson(readBytes(r.file)).object();
        QJsonObject cli = QJsonDocument::fromJson(readBytes(r.path(QStringLiteral("cli.json")))).object();
        QVERIFY(!window.isEmpty() && !cli.isEmpty());
        // The two members that differ between the programs and between the moments of saving. They
        // must be filled in, and are then taken out so that the rest can be compared whole.
        for (const char *member : {"tool", "time"})
            for (QJsonObject *o : {&window, &cli}) {
                QVERIFY(!o->value(QLatin1String(member)).toString().isEmpty());
                o->remove(QLatin1String(member));
            }
        // QJsonObject keeps its keys sorted, so the order in which each program added them cannot
        // make the texts differ.
        QCOMPARE(QJsonDocument(window).toJson(), QJsonDocument(cli).toJson());
        const QJsonObject count = window.value(QStringLiteral("parameters"))
                                      .toObject()
                                      .value(QStringLiteral("bic.installed_count"))
                                      .toObject();
        QCOMPARE(count.value(QStringLiteral("d1")).toString().size(), 8);
    }

    // Counts in the summary: one row, two rows.
    void summaryCountsRows_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("english");
        // The comma belongs to the check: "1 rows," would not start with "1 row,".
        QTest::newRow("one") << 1 << QStringLiteral("1 row,");
        QTest::newRow("two") << 2 << QStringLiteral("2 rows,");
    }
    void summaryCountsRows() {
        QFETCH(int, rows);
        QFETCH(QString, english);
        // No simulator runs and no link is started; the rows to count come from the file alone.
        test::Harness h(test::tcpSettings(1, 1));
        ui::child<QAction>(h.window.get(), QStringLiteral("profileAction"))->trigger();
        ProfileWindow *w = h.window->profileWindow();
        QJsonObject parameters;
        const char *keys[] = {"cell.charge_end_voltage", "cell.charge_restore_voltage"};
        // Takes the first keys of the list, so the table gets exactly as many rows as the case
        // asks for.
        for (int i = 0; i < rows; ++i)
            parameters.insert(QLatin1String(keys[i]),
                              QJsonObject{{QStringLiteral("value"), QStringLiteral("3400")}});
        const QString file = h.dir.filePath(QStringLiteral("rows.json"));
        writeBytes(file, QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("bms-profile")},
                                                   {QStringLiteral("version"), 1},
                                                   {QStringLiteral("parameters"), parameters}})
                             .toJson());
        // Opens by path, without the button and the file chooser.
        w->openFrom(file);
        QVERIFY2(ui::child<QLabel>(w, QStringLiteral("profileSummaryLabel"))->text().startsWith(english),
                 qPrintable(ui::child<QLabel>(w, QStringLiteral("profileSummaryLabel"))->text()));
    }

    // A file the restore must not write from: each problem named by key, nothing sent.
    void fileWithProblemsWritesNothing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("damaged"); // not JSON at all: the table stays as it was
        QTest::newRow("unknown key") << QStringLiteral("cell.no_such_voltage") << QStringLiteral("3600")
                                     << false;
        QTest::newRow("out of bounds")
            << QStringLiteral("cell.charge_end_voltage") << QStringLiteral("99999") << false;
        // Key and value stay empty because the damaged case cuts the file and does not use them.
        QTest::newRow("truncated") << QString() << QString() << true;
    }
    void fileWithProblemsWritesNothing() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, damaged);
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(QStringLiteral("good.json"));
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        // Another row differs too, so a write would have something to send.
        QByteArray bytes = withValue(readBytes(r.file), QStringLiteral("cell.charge_restore_voltage"),
                                     QStringLiteral("3500"));
        // Half of the text has lost its closing braces and no longer parses. In the other cases
        // the bad entry comes on top of the changed restore voltage, so the file holds one sound
        // difference and one problem.
        bytes = damaged ? bytes.left(bytes.size() / 2) : withValue(bytes, key, value);
        r.file = r.path(QStringLiteral("bad.json"));
        writeBytes(r.file, bytes);
        const int rowsBefore = w.model().rowCount();
        if (damaged) {
            test::MessageBoxCatcher box;
            r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
            QVERIFY(!box.text.isEmpty());
            QCOMPARE(w.model().rowCount(), rowsBefore);
            // The file that failed to parse must not be kept as the one to compare with or write
            // from.
            QVERIFY(!w.model().file());
            QVERIFY(
                !r.inWindow<QPlainTextEdit>(QStringLiteral("profileProblemList"))->toPlainText().isEmpty());
        } else {
            r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
            QVERIFY(r.inWindow<QPlainTextEdit>(QStringLiteral("profileProblemList"))
                        ->toPlainText()
                        .contains(key));
        }
        QVERIFY(!r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->isEnabled());
        // Taken after the read and just before the attempt, so that the comparison below covers
        // nothing but write().
        const int savesBefore = receivedWith(r.sim, "09A00162");
        test::MessageBoxCatcher refusal;
        // Called directly because the button is disabled and a click would do nothing. write() has
        // to refuse by itself and say so.
        w.write();
        QVERIFY(!refusal.text.isEmpty());
        // Gives a message sent late the time to reach the simulator's output before the count is
        // compared.
        QTest::qWait(300);
        QCOMPARE(receivedWith(r.sim, "09A00162"), savesBefore);
        QCOMPARE(w.model().count(RowStatus::Verified) + w.model().count(RowStatus::Written), 0);
    }

    void writingDifferingRowsEndsVerified() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(QStringLiteral("pack.json"));
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        // Two rows 10 mV below what the device holds: every rule still holds.
        QByteArray bytes = readBytes(r.file);
        for (const char *key : {"cell.charge_restore_voltage", "cell.discharge_restore_voltage"}) {
            // The optional is read without a check, which is fine after a complete read. A device
            // value of 3400 would go into the file as "3390".
            const double now = rowOf(w, key)->device->toDouble();
            bytes = withValue(bytes, QString::fromLatin1(key), QString::number(now - 10));
        }
        writeBytes(r.file, bytes);
        r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
        QCOMPARE(rowOf(w, "cell.charge_restore_voltage")->status, RowStatus::Differs);
        // Exactly two: the other rows come from the device's own backup and stay equal.
        QCOMPARE(w.model().count(RowStatus::Differs), 2);
        // Differing rows are checked when the file is opened, so the user takes rows out and does
        // not have to pick them.
        QCOMPARE(w.model().rowsToWrite().size(), std::size_t{2});
        // A click anywhere in a row toggles its check, the check box itself once.
        auto *table = r.inWindow<QTableView>(QStringLiteral("profileTable"));
        const int restoreRow = w.model().indexOf({"cell.charge_restore_voltage", 0});
        // visualRect gives a place outside the viewport for a row scrolled out of sight, and the
        // click would then miss the table.
        table->scrollTo(w.model().index(restoreRow, 0));
        for (const int column :
             {int(ProfileModel::Key), int(ProfileModel::Device), int(ProfileModel::Check)}) {
            const QRect cell = table->visualRect(w.model().index(restoreRow, column));
            // The first click clears the check, the second sets it again. If a click on the box
            // were handled both by the box and by the row, it would toggle twice and this first
            // step would fail. Each column leaves the row checked, as the next one needs it.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QVERIFY2(!rowOf(w, "cell.charge_restore_voltage")->checked, qPrintable(QString::number(column)));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QVERIFY2(rowOf(w, "cell.charge_restore_voltage")->checked, qPrintable(QString::number(column)));
        }
        QCOMPARE(w.model().rowsToWrite().size(), std::size_t{2});

        // Declining the confirmation sends nothing.
        {
            // Armed before the click, since the confirmation blocks inside it. After 50 ms the
            // timer fires in the box's own event loop and presses Cancel there.
            QTimer::singleShot(50, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Cancel)->click();
            });
            r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->click();
            QCOMPARE(w.model().count(RowStatus::Differs), 2);
        }
        test::MessageBoxCatcher confirm;
        r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->click();
        // The user is told how many rows will be written and to which BMC before anything is sent.
        QVERIFY2(confirm.text.contains(QStringLiteral("2 rows")), qPrintable(confirm.text));
        QVERIFY2(confirm.text.contains(QStringLiteral("100000000")), qPrintable(confirm.text));
        // Verified needs more than a sent save, as the value has to be read back; hence the long
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(w.model().count(RowStatus::Verified), 2, 20000);
        // The device column must follow the write without another read all.
        QCOMPARE(*rowOf(w, "cell.charge_restore_voltage")->device,
                 *rowOf(w, "cell.charge_restore_voltage")->file);
        QCOMPARE(w.model().count(RowStatus::Mismatch), 0);
        // The report follows when the writer finishes, after its last row.
        QTRY_VERIFY(r.inWindow<QPlainTextEdit>(QStringLiteral("profileProblemList"))
                        ->toPlainText()
                        .contains(QStringLiteral("cell.charge_restore_voltage")));
    }

    // A row bms-sim never answers: not readable, with the reason; the rest answered.
    void unansweredRowShowsReason() {
        Running r({QStringLiteral("--ignore"), QStringLiteral("cell.charge_end_voltage")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        // A missing reply must not hold up the read: the row counts towards the total as well, or
        // the bar would never be full and readAll would time out.
        QVERIFY(r.readAll(w));
        const profiles::ProfileTableRow *row = rowOf(w, "cell.charge_end_voltage");
        QVERIFY(row);
        QCOMPARE(row->status, RowStatus::Unreadable);
        // The value stays unset rather than 0, so that it cannot be taken for a reading.
        QVERIFY(!row->device);
        const QModelIndex status = w.model().index(w.model().indexOf(row->id), ProfileModel::Status);
        // The false asks for the English text, the language the window shows here.
        QCOMPARE(status.data(Qt::ToolTipRole).toString(),
                 session::reasonText(session::RefusalReason::NoReply, false));
        QCOMPARE(status.data(Qt::DisplayRole).toString(), QStringLiteral("not readable"));
        QCOMPARE(status.data(Qt::BackgroundRole).value<QColor>(),
                 ProfileModel::colourOf(RowStatus::Unreadable));
        // The one row the simulator was told to ignore, and no other.
        QCOMPARE(w.model().count(RowStatus::Unreadable), 1);
    }

    // A write the BMC refuses: the row keeps differing, says why, and the
    // report names it among the rows not written; the next row is written.
    void refusedWriteShowsReason() {
        Running r({QStringLiteral("--refuse"), QStringLiteral("pack.rated_voltage")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QVERIFY(r.readAll(w));
        r.file = r.path(QStringLiteral("pack.json"));
        r.inWindow<QPushButton>(QStringLiteral("profileSaveButton"))->click();
        QByteArray bytes = readBytes(r.file);
        // One row that will be refused and below it one that will be accepted, so the test can
        // show that a refusal does not stop the job.
        bytes = withValue(bytes, QStringLiteral("pack.rated_voltage"), QStringLiteral("52.0"));
        const double restore = rowOf(w, "cell.charge_restore_voltage")->device->toDouble();
        bytes =
            withValue(bytes, QStringLiteral("cell.charge_restore_voltage"), QString::number(restore - 10));
        writeBytes(r.file, bytes);
        r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
        QVERIFY(r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->isEnabled());
        {
            // Lives just for the click. Its scope ends before the next catcher is made, so the
            // confirmation's text cannot be mistaken for the report.
            test::MessageBoxCatcher confirm;
            r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->click();
        }
        test::MessageBoxCatcher report;
        // The report box comes up later, from the event loop, while this wait is running; the
        // catcher above is already in place for it.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(w, "cell.charge_restore_voltage")->status, RowStatus::Verified,
                                  20000);
        QTRY_VERIFY_WITH_TIMEOUT(!report.text.isEmpty(), 5000);
        QVERIFY2(report.text.contains(QStringLiteral("pack.rated_voltage")), qPrintable(report.text));
        const profiles::ProfileTableRow *row = rowOf(w, "pack.rated_voltage");
        // Status and write outcome are kept apart: the status still compares device and file,
        // which have not come closer, while write tells what became of the attempt.
        QCOMPARE(row->status, RowStatus::Differs);
        QCOMPARE(row->write, session::WriteResult::Refused);
        const QModelIndex status = w.model().index(w.model().indexOf(row->id), ProfileModel::Status);
        // The tooltip shows the reason stored in the row, and that reason must not be empty, or
        // the two would agree on nothing.
        QCOMPARE(status.data(Qt::ToolTipRole).toString(), row->reasonEnglish);
        QVERIFY(!row->reasonEnglish.isEmpty());
        const QString list = r.inWindow<QPlainTextEdit>(QStringLiteral("profileProblemList"))->toPlainText();
        QVERIFY2(list.contains(QStringLiteral("Not written: pack.rated_voltage")), qPrintable(list));
    }

    // One broken rule, made through a page row's save: marked on the page and
    // in the window; the page's mark clears when the rule holds again.
    void consistencyRuleMarksPageAndWindow() {
        Running r;
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        // Compared as QByteArray, so by content and not by address. The iterator stays valid past
        // this line because the rules live in one lasting container; further down the row's
        // pointer is compared with this very element.
        const auto rule = std::find_if(core::consistencyRules().begin(), core::consistencyRules().end(),
                                       [](const core::ConsistencyRule &c) {
                                           return QByteArray(c.id) == "cell.charge_end_below_max_limit";
                                       });
        QVERIFY(rule != core::consistencyRules().end());
        auto *limit = r.get<QLabel>(QStringLiteral("最高极限电压显示标签"));
        auto *end = r.get<QLabel>(QStringLiteral("充电终止电压显示标签"));
        // Remembered before anything is marked, to check at the end that the mark restores the
        // label's own colour.
        const QColor unmarked = ui::background(limit);
        // Reads one side of the rule first. With the limit not yet known the rule cannot be
        // judged, so 3650 alone must not be marked.
        r.click(QStringLiteral("读充电终止电压按钮"));
        QTRY_COMPARE_WITH_TIMEOUT(end->text(), QStringLiteral("3650"), 5000);
        QVERIFY(end->toolTip().isEmpty());

        // A limit of 3000 lies below the charge end of 3650 and breaks the rule. Saving it makes
        // the second value known, and both labels are marked at once.
        r.get<QLineEdit>(QStringLiteral("最高极限电压设定编辑框"))->setText(QStringLiteral("3000"));
        r.click(QStringLiteral("保存最高极限电压按钮"));
        QTRY_COMPARE_WITH_TIMEOUT(limit->text(), QStringLiteral("Done"), 5000);
        for (QLabel *l : {limit, end}) {
            QVERIFY2(l->toolTip().contains(english(rule->english)), qPrintable(l->toolTip()));
            QCOMPARE(ui::background(l), ui::colours::kYellow);
        }
        // The tooltip follows the language.
        r.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        // The existing tooltip changes its language without a new read or save.
        QVERIFY(limit->toolTip().contains(english(rule->chinese)));
        r.get<QRadioButton>(QStringLiteral("英文单选框"))->click();

        ProfileWindow &w = r.window();
        // The window does its own read, so it finds the broken rule from the device's values and
        // not from the page's labels.
        QVERIFY(r.readAll(w));
        QVERIFY(r.inWindow<QLabel>(QStringLiteral("profileSummaryLabel"))
                    ->text()
                    .contains(english(rule->english)));
        const profiles::ProfileTableRow *row = rowOf(w, "cell.max_limit_voltage");
        // The row points at the shared rule and does not copy it, hence the comparison of
        // addresses. One entry means that no other rule is broken by the limit of 3000.
        QVERIFY(row && row->deviceRules.size() == 1 && row->deviceRules[0] == &*rule);
        const QModelIndex mark = w.model().index(w.model().indexOf(row->id), ProfileModel::Consistency);
        QCOMPARE(mark.data().toString(), english(rule->english));
        QVERIFY(mark.data(Qt::ToolTipRole).toString().contains(english(rule->english)));
        // A row that has no part in the rule stays unmarked.
        QVERIFY(rowOf(w, "cell.min_limit_voltage")->deviceRules.empty());

        // Now 3800 is above 3650 and the rule holds. Saving the limit has to clear the mark on the
        // other label too, although that value was not read again.
        r.get<QLineEdit>(QStringLiteral("最高极限电压设定编辑框"))->setText(QStringLiteral("3800"));
        r.click(QStringLiteral("保存最高极限电压按钮"));
        QTRY_VERIFY_WITH_TIMEOUT(limit->toolTip().isEmpty(), 5000);
        QVERIFY(end->toolTip().isEmpty());
        QCOMPARE(ui::background(limit), unmarked);
    }

    // A board masking a channel its count leaves unfitted is a sound configuration: the BIC page
    // marks neither row.
    void maskBeyondCountMarksNothing() {
        Running r({QStringLiteral("--board"), QStringLiteral("1:cells=4,vmask=10")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        // Addresses the page to board 1, the one set up on the simulator's command line. This
        // comes before the reads, which go to the board named here.
        r.get<QCheckBox>(QStringLiteral("指定BIC地址选择框"))->click();
        r.get<QLineEdit>(QStringLiteral("指定BIC地址编辑框"))->setText(QStringLiteral("1"));
        auto *count = r.get<QLabel>(QStringLiteral("BIC安装单体数量显示标签"));
        auto *mask = r.get<QLabel>(QStringLiteral("读写电压通道设置提示信息标签"));
        r.click(QStringLiteral("读BIC单体数量按钮"));
        QTRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("4"), 5000);
        // The label may already show a text, so the test waits for a change and not for a certain
        // wording.
        const QString maskBefore = mask->text();
        r.click(QStringLiteral("读取BIC电压通道屏蔽设置按钮"));
        QTRY_VERIFY_WITH_TIMEOUT(mask->text() != maskBefore, 5000);
        // Checked after both values have arrived; with one of them missing the rule could not be
        // judged and an empty tooltip would prove nothing.
        QVERIFY2(count->toolTip().isEmpty(), qPrintable(count->toolTip()));
        QVERIFY2(mask->toolTip().isEmpty(), qPrintable(mask->toolTip()));
        QVERIFY(ui::background(count) != ui::colours::kYellow);
    }

    // The link ends in the middle of a write: the report names each row once,
    // as written, not written or unknown, exactly as the outcomes say.
    void linkLostDuringWriteReportsEachRow() {
        Running r({QStringLiteral("--disconnect-after"), QStringLiteral("4")});
        QTRY_VERIFY_WITH_TIMEOUT(r.main->link().isLinkRunning(), 5000);
        ProfileWindow &w = r.window();
        QJsonObject parameters;
        // Five rows and a link that ends early: the writer cannot get through the list, so the
        // outcomes have to differ in kind or stop part-way.
        const char *keys[] = {"cell.charge_restore_voltage", "cell.discharge_restore_voltage",
                              "cell.balance_start_voltage", "temperature.charge_high_protection",
                              "pack.rated_capacity"};
        const char *values[] = {"3500", "3000", "3300", "50", "100.0"};
        for (std::size_t i = 0; i < std::size(keys); ++i)
            parameters.insert(QLatin1String(keys[i]),
                              QJsonObject{{QStringLiteral("value"), QLatin1String(values[i])}});
        // Written by hand because nothing has been read from the device. The number matches the
        // simulator's BMC, so the file belongs to the device being written.
        const QJsonObject root{{QStringLiteral("format"), QStringLiteral("bms-profile")},
                               {QStringLiteral("version"), 1},
                               {QStringLiteral("bmc"), QStringLiteral("100000000")},
                               {QStringLiteral("bics"), 1},
                               {QStringLiteral("parameters"), parameters}};
        r.file = r.path(QStringLiteral("five.json"));
        writeBytes(r.file, QJsonDocument(root).toJson());
        r.inWindow<QPushButton>(QStringLiteral("profileOpenButton"))->click();
        // Without a read there is no device value to compare with, yet such rows can still be
        // written.
        QCOMPARE(w.model().count(RowStatus::OnlyInFile), 5);
        // Two boxes are to come, the confirmation and later the report, so one watcher answers
        // both and keeps their order: texts[1] is the report.
        BoxWatcher boxes;
        r.inWindow<QPushButton>(QStringLiteral("profileWriteButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 20000);
        QVERIFY2(boxes.texts[1].contains(QStringLiteral("link was lost")), qPrintable(boxes.texts[1]));
        const QStringList report = boxes.texts[1].split(u'\n');
        // Finds the line that starts with head and splits the rest into names: "Written: a, b"
        // gives a and b. A missing line gives an empty list.
        const auto line = [&report](const QString &head) {
            for (const QString &l : report)
                if (l.startsWith(head))
                    return l.mid(head.size()).split(QStringLiteral(", "));
            return QStringList{};
        };
        const QStringList written = line(QStringLiteral("Written: "));
        const QStringList notWritten = line(QStringLiteral("Not written: "));
        const QStringList unknown = line(QStringLiteral("Unknown: "));
        for (const char *key : keys) {
            const profiles::ProfileTableRow *row = rowOf(w, key);
            QVERIFY(row && row->write);
            const QString name = QLatin1String(key);
            // Matches whole names in the split lists, not parts of the text. A sum of 0 is a row
            // the report forgot, 2 a row it lists twice.
            const int places =
                int(written.contains(name)) + int(notWritten.contains(name)) + int(unknown.contains(name));
            QVERIFY2(places == 1, key);
            // A mismatch belongs under Written, because the device did take a save even though the
            // value read back differs. A lost answer goes under Unknown, and the remaining
            // outcomes count as not written.
            switch (*row->write) {
            case session::WriteResult::Verified:
            case session::WriteResult::Mismatch:
                QVERIFY2(written.contains(name), key);
                break;
            case session::WriteResult::Unknown:
                QVERIFY2(unknown.contains(name), key);
                break;
            default:
                QVERIFY2(notWritten.contains(name), key);
            }
        }
        QVERIFY(!written.contains(QStringLiteral("—")) || !notWritten.contains(QStringLiteral("—")));
    }

    void captionsSwitchWithLanguage_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The rows come from the window's own caption table, so a caption added there is tested
        // without a change here. The menu and the About action belong to the main window and are
        // added by hand.
        for (const ui::CaptionRow &row : profiles::profileCaptionRows())
            QTest::newRow(QString::fromUtf16(row.control).toUtf8().constData())
                << QString::fromUtf16(row.control) << QString::fromUtf16(row.chinese)
                << QString::fromUtf16(row.english);
        QTest::newRow("toolsMenu") << QStringLiteral("toolsMenu") << QStringLiteral("工具(&T)")
                                   << QStringLiteral("&Tools");
        QTest::newRow("aboutAction") << QStringLiteral("aboutAction") << QStringLiteral("关于...")
                                     << QStringLiteral("About...");
    }
    void captionsSwitchWithLanguage() {
        QFETCH(QString, control);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        test::Harness h(test::tcpSettings(1, 1));
        ui::child<QAction>(h.window.get(), QStringLiteral("profileAction"))->trigger();
        QWidget *w = h.window->profileWindow();
        // Looks the text up again at each call. findChild gives null for a name of another type,
        // so the search falls through from title to menu, action and button, and ends at a label.
        // Menus and actions are searched in the main window, the rest in the profile window.
        const auto shown = [&]() -> QString {
            if (control == w->objectName())
                return w->windowTitle();
            if (auto *m = h.window->findChild<QMenu *>(control))
                return m->title();
            if (auto *a = h.window->findChild<QAction *>(control))
                return a->text();
            // The common base class, so push buttons, check boxes and radio buttons are found
            // alike.
            if (auto *b = w->findChild<QAbstractButton *>(control))
                return b->text();
            return ui::child<QLabel>(w, control)->text();
        };
        QCOMPARE(shown(), english);
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(shown(), chinese);
        // Switching back shows that the English text is restored and not lost after the first
        // change.
        h.get<QRadioButton>(QStringLiteral("英文单选框"))->click();
        QCOMPARE(shown(), english);
    }

    // The table's own texts (headers, captions, statuses) follow too.
    void tableFollowsLanguage() {
        test::Harness h(test::tcpSettings(1, 1));
        ui::child<QAction>(h.window.get(), QStringLiteral("profileAction"))->trigger();
        // A reference to the living model: the same object must answer in the new language, with
        // no new window or read.
        const ProfileModel &m = h.window->profileWindow()->model();
        QCOMPARE(m.headerData(ProfileModel::Status, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Status"));
        h.get<QRadioButton>(QStringLiteral("简体中文单选框"))->click();
        QCOMPARE(m.headerData(ProfileModel::Status, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("状态"));
        QVERIFY(m.chinese());
    }

    // Options the jobs take from the window: its defaults and bounds.
    void jobOptionsControls() {
        test::Harness h(test::tcpSettings(1, 1));
        ui::child<QAction>(h.window.get(), QStringLiteral("profileAction"))->trigger();
        auto *spin = ui::child<QSpinBox>(h.window->profileWindow(), QStringLiteral("profileWindowSpin"));
        // One request at a time unless the user asks for more, and never more than 8. The cancel
        // test counts on this default for its timing.
        QCOMPARE(spin->value(), 1);
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 8);
        QVERIFY(!ui::child<QCheckBox>(h.window->profileWindow(), QStringLiteral("profileCalibrationCheck"))
                     ->isChecked());
    }
};

// Widgets need a full QApplication. The class is declared in this source file, so its generated
// moc code is included below.
QTEST_MAIN(TestProfileWindow)
#include "test_profile_window.moc"
