// Live values as data: reply lines become typed samples with their times,
// every board's cells are kept, and labels follow the samples once per frame
// without laying their window out again.
#include "live/frame_writer.h"
#include "support/harness.h"
#include "support/wire.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using test::Harness;

namespace {

// Follows reply lines from the serial port to typed samples and on to the labels, and checks both
// halves apart. A reply is decoded into a sample and signalled at once; the text or bar value it
// leads to waits in the frame writer until a flush, which comes from the status tick or from the
// test itself. Most tests use a whole Harness, while two work on a bare Telemetry or FrameWriter.
// Tests that watch the waiting first clear the afterInject hook of the serial port, and flush what
// the start left behind where it would disturb their counts.
const QDateTime kWall(QDate(2026, 3, 4), QTime(5, 6, 7));
const std::chrono::steady_clock::time_point kSteady{std::chrono::seconds(42)};

// Replaces both clocks by fixed values, the steady one first, so the time stored in a sample can
// be compared exactly. It must run before the replies arrive.
void stopClocks(session::Telemetry &t) {
    t.setClocks([] { return kSteady; }, [] { return kWall; });
}

const test::Replies line{test::kBmcDefault};

// Counts layout requests within one page.
struct LayoutRequests : QObject {
    explicit LayoutRequests(QWidget *page) : page(page) {}
    bool eventFilter(QObject *o, QEvent *e) override {
        auto *w = qobject_cast<QWidget *>(o);
        // The filter sits on the application and so sees the events of all objects, including
        // those that are not widgets, for which the cast gives null. Requests outside the page are
        // not counted.
        if (e->type() == QEvent::LayoutRequest && w && (w == page || page->isAncestorOf(w)))
            ++count;
        return false;
    }
    QWidget *page;
    int count = 0;
};

} // namespace

class TestTelemetry : public QObject {
    Q_OBJECT
private slots:
    // What a sample holds, as a text per reply: "field=value ...". Each reply
    // is decoded once: one sample.
    void repliesBecomeSamples_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("sample");
        // The data words are IEEE 754 floats in hexadecimal: 42C80000 is 100 and 43C80000 is 400,
        // and the power is their product, 40000. C2C80000 in the next row is the same 100 with the
        // sign bit set.
        QTest::newRow("charge ability") << QByteArray("09A10001") << QByteArray("42C80000")
                                        << QByteArray("43C80000") << "charge I=100 U=400 P=40000";
        QTest::newRow("discharge ability") << QByteArray("09A10002") << QByteArray("C2C80000")
                                           << QByteArray("43C80000") << "discharge I=-100 U=400 P=-40000";
        QTest::newRow("pack") << QByteArray("09A10003") << QByteArray("41200000") << QByteArray("43C80000")
                              << "pack I=10 U=400 P=4000";
        // In 81F4 the top bit is the relay and the rest, 1F4, is 500 tenths of a percent, so 50.
        // The voltages are in millivolts: 0CE4 is 3300 and 0CE0 is 3296. The last two bytes, 14
        // and 05, are 20 and 5 degrees.
        QTest::newRow("state of charge, relay closed")
            << QByteArray("09A10004") << QByteArray("81F40CE4") << QByteArray("0CE01405")
            << "soc 50 relay=1 Vmax=3.3 Vmin=3.296 Tmax=20 Tmin=5";
        // Temperatures are signed bytes, so FF is -1 and 80 is -128. A charge above 100 percent is
        // passed on as it came: 03FF is 1023, hence 102.3.
        QTest::newRow("state of charge, negative temperatures")
            << QByteArray("09A10004") << QByteArray("03FF0000") << QByteArray("0000FF80")
            << "soc 102.3 relay=0 Vmax=0 Vmin=0 Tmax=-1 Tmin=-128";
        QTest::newRow("alarms") << QByteArray("09A10005") << QByteArray("8102191E") << QByteArray("14407B73")
                                << "alarms F=10000001 W=01000000 12V=18.0V";
        // The count is in the first byte: 0C is 12.
        QTest::newRow("installed boards")
            << QByteArray("09A10101") << QByteArray("0C000000") << QByteArray("00000000") << "bics 12";
        QTest::newRow("firmware version") << QByteArray("09A10013") << QByteArray("0000007B")
                                          << QByteArray("00000000") << "record 09A10013 123";
        QTest::newRow("extreme boards") << QByteArray("09A10045") << QByteArray("0A01FFFF")
                                        << QByteArray("FFFFFFFF") << "record 09A10045 10#BIC 1#BIC";
    }
    void repliesBecomeSamples() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, sample);
        Harness h;
        session::Telemetry &t = h.window->telemetry();
        stopClocks(t);
        // The handlers below share this one list, so a reply that set off two signals, or the
        // wrong one, shows up as a difference in the final comparison.
        QStringList seen;
        QList<session::SampleTime> times;
        const auto ability = [&](const char *name, const session::AbilitySample &s) {
            seen << QStringLiteral("%1 I=%2 U=%3 P=%4")
                        .arg(QLatin1String(name))
                        .arg(s.value.current)
                        .arg(s.value.voltage)
                        .arg(s.value.power);
            times << s.at;
        };
        connect(&t, &session::Telemetry::chargeAbilityChanged, this,
                [&](const session::AbilitySample &s) { ability("charge", s); });
        connect(&t, &session::Telemetry::dischargeAbilityChanged, this,
                [&](const session::AbilitySample &s) { ability("discharge", s); });
        connect(&t, &session::Telemetry::packChanged, this, [&](const session::PackSample &s) {
            seen << QStringLiteral("pack I=%1 U=%2 P=%3")
                        .arg(s.value.current)
                        .arg(s.value.voltage)
                        .arg(s.value.power);
            times << s.at;
        });
        connect(&t, &session::Telemetry::stateOfChargeChanged, this,
                [&](const session::StateOfChargeSample &s) {
                    const core::StateOfChargeReading &r = s.value;
                    seen << QStringLiteral("soc %1 relay=%2 Vmax=%3 Vmin=%4 Tmax=%5 Tmin=%6")
                                .arg(r.stateOfCharge)
                                .arg(int(r.relayClosed))
                                .arg(r.highestCellVoltage)
                                .arg(r.lowestCellVoltage)
                                .arg(r.highestCellTemperature)
                                .arg(r.lowestCellTemperature);
                    times << s.at;
                });
        connect(&t, &session::Telemetry::alarmsChanged, this, [&](const session::AlarmsSample &s) {
            QString f, w;
            // Flag 0 is written first, so the text reads from left to right in index order.
            for (std::size_t n = 0; n < 8; ++n) {
                f += s.value.faults[n] ? u'1' : u'0';
                w += s.value.warnings[n] ? u'1' : u'0';
            }
            seen << QStringLiteral("alarms F=%1 W=%2 12V=%3")
                        .arg(f, w, QString::fromStdString(core::supplyVoltageText(s.value.supplyCode)));
            times << s.at;
        });
        connect(&t, &session::Telemetry::installedBicCountChanged, this, [&](int n) {
            seen << QStringLiteral("bics %1").arg(n);
            // This signal carries a bare number and no time, so the clock is read here to give the
            // comparison at the end something to check.
            times << t.now();
        });
        connect(&t, &session::Telemetry::recordArrived, this, [&](const session::RecordSample &s) {
            QStringList texts;
            for (const std::string &text : s.value.texts)
                texts << QString::fromStdString(text);
            seen << QStringLiteral("record %1 %2")
                        .arg(QString::fromStdString(s.value.reply), texts.join(u' '));
            times << s.at;
        });

        h.startSerial();
        h.serial->inject(line(id, d1, d2));
        // Comparing the whole list also proves that starting the port published no sample of its
        // own, since the handlers were connected before it.
        QCOMPARE(seen, QStringList{sample});
        QCOMPARE(times.size(), 1);
        QVERIFY(times[0].steady == kSteady);
        QCOMPARE(times[0].wall, kWall);
    }

    // Every board's cells stay apart and stay kept while another is read; a
    // subscriber without widgets sees every frame.
    void cellsOfEveryBoard() {
        session::Telemetry t;
        stopClocks(t);
        QList<std::pair<int, int>> frames; // (bic, frame)
        connect(&t, &session::Telemetry::cellFrameArrived, this, [&](const session::CellFrameSample &s) {
            frames.append({s.value.bic, s.value.frame});
        });

        // The digit after 09A11 is the frame and the last two are the board. Frame 1 carries the
        // counts: 10 is 16 cells, 08 is 8 sensors, and 0003 has the two lowest balance bits set.
        t.publishCellFrame("09A11101", "10080003", "00190000"); // 16 cells, 8 sensors, balance 1 and 2
        t.publishCellFrame("09A11201", "0CE40CE5", "0CE60CE7");
        t.publishCellFrame("09A11102", "03040000", "001E0000"); // board 2: 3 cells, 4 sensors
        t.publishCellFrame("09A11202", "0D000D01", "0D020D03");
        t.publishCellFrame("09A11702", "15161718", "191A1B1C");

        QCOMPARE(t.bics().size(), std::size_t(2));
        const session::BicCells *one = t.bic(1);
        const session::BicCells *two = t.bic(2);
        QVERIFY(one && two);
        QCOMPARE(one->cellCount, 16);
        QCOMPARE(one->balance, std::uint16_t(3));
        QCOMPARE(one->voltages[0], 3300);
        QCOMPARE(one->voltages[3], 3303);
        // Frames from 2 on carry the value groups, so frame 2 fills group 0 and frame 7 fills
        // group 5. Board 1 never sent frame 7, and board 2's does not show up here.
        QVERIFY(one->groupSeen[0] && !one->groupSeen[5]);
        QCOMPARE(two->cellCount, 3);
        QCOMPARE(two->sensorCount, 4);
        QCOMPARE(two->voltages[0], 3328);
        QVERIFY(two->groupSeen[5]);
        QVERIFY(two->at.wall == kWall);
        // A board that has not reported gives null, so callers must check before reading its
        // cells.
        QVERIFY(t.bic(3) == nullptr);
        // One signal per frame, in the order of arrival, with the boards interleaved as they were
        // sent.
        QCOMPARE(frames, (QList<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 7}}));

        // A stop forgets the live values but not what the boards reported.
        t.publishPack(core::decodePack("41200000", "43C80000"));
        t.clearLive();
        QVERIFY(!t.pack());
        QCOMPARE(t.bic(1)->voltages[0], 3300);
    }

    // Fifty pack replies in one frame: one write per label, the last value,
    // and no new layout for the shown window.
    void oneWritePerFrame() {
        Harness h;
        h.serial->afterInject = nullptr; // as from a device: the frame timer writes
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        h.startSerial();
        // Writes out what the start left waiting and lets its events run, so neither is counted in
        // the burst.
        h.window->frames().flush();
        QCoreApplication::processEvents();

        auto *voltage = h.get<QLabel>(QStringLiteral("总电压标签"));
        // Only the running information page is watched; requests elsewhere do not matter to this
        // test.
        LayoutRequests layouts(h.get<QWidget>(QStringLiteral("运行信息页")));
        qApp->installEventFilter(&layouts);
        int packs = 0;
        connect(&h.window->telemetry(), &session::Telemetry::packChanged, this, [&] { ++packs; });
        const std::uint64_t before = h.window->frames().textWrites();
        QByteArray burst;
        for (int i = 1; i <= 50; ++i)
            burst += line("09A10003", "41200000", QByteArray::number(0x43C80000 + i * 0x10000, 16).toUpper());
        // Adding 0x10000 raises the float by 2 in this range, so the burst runs from 402 to 500:
        // for i = 50 the word is 43FA0000, which is 500.
        h.serial->inject(burst);
        // Telemetry signals all fifty samples while the label below still shows its start text:
        // merging happens in the writer, not in the decoding.
        QCOMPARE(packs, 50);
        QCOMPARE(voltage->text(), QStringLiteral("*"));
        // Runs the event loop until the frame is written; a plain check would look before the
        // timer had a chance to fire.
        QTRY_VERIFY(!h.window->frames().pending());
        // Eight labels show the pack: voltage, current, power and five live copies.
        QCOMPARE(h.window->frames().textWrites() - before, std::uint64_t(8));
        QCOMPARE(voltage->text(), QStringLiteral("500.0V"));
        // Layout requests are posted events, so they have to be delivered before the filter is
        // removed, or a zero would prove nothing.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&layouts);
        QCOMPARE(layouts.count, 0);
    }

    // A reply waits for the next status-refresh tick and shows with it, so
    // the lamps' flashes and the labels repaint in one pass.
    void writtenOnTheStatusTick() {
        Harness h;
        h.serial->afterInject = nullptr;
        h.startSerial();
        h.window->frames().flush();
        auto *tick = h.get<QTimer>(QStringLiteral("系统状态刷新定时器"));
        QVERIFY(tick->isActive());
        auto *voltage = h.get<QLabel>(QStringLiteral("总电压标签"));
        QStringList seen;
        // Qt calls the slots of a signal in the order they were connected. This one comes after
        // the window's own, so it reads the label once they have done their work for the tick.
        connect(tick, &QTimer::timeout, this, [&] { seen << voltage->text(); });
        h.serial->inject(line("09A10003", "41200000", "43FA0000"));
        QCOMPARE(voltage->text(), QStringLiteral("*"));
        QTRY_VERIFY(!seen.isEmpty());
        // The first tick after the reply must already show it; 43FA0000 is 500. A writer with a
        // timer of its own could be a tick late.
        QCOMPARE(seen.first(), QStringLiteral("500.0V"));
        QVERIFY(!h.window->frames().pending());
    }

    // The state-of-charge bar is a view like the labels: its value waits
    // for the frame, and it repaints where a plain QProgressBar would (a
    // visible step), only in the window's one pass instead of at once.
    void barPaintsWithTheFrame_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("value");
        // The bar takes whole percents with the fraction cut off: 8257 has the relay bit and 257,
        // which is 599 tenths, so 59. 8258 is 600 tenths and gives 60.
        QTest::newRow("0 to 59") << QByteArray("0000") << QByteArray("8257") << 59;
        QTest::newRow("59 to 60, no visible step") << QByteArray("8257") << QByteArray("8258") << 60;
        QTest::newRow("60 to 100") << QByteArray("0258") << QByteArray("03E8") << 100;
        QTest::newRow("100 to 0") << QByteArray("03E8") << QByteArray("0000") << 0;
    }
    void barPaintsWithTheFrame() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, value);
        Harness h;
        h.serial->afterInject = nullptr;
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        h.startSerial();
        auto *bar = h.get<QProgressBar>(QStringLiteral("电量进度条"));
        struct Paints : QObject {
            bool eventFilter(QObject *, QEvent *e) override {
                // Adds one for a paint event and zero for others, as the comparison converts to 1
                // or 0.
                count += e->type() == QEvent::Paint;
                return false;
            }
            int count = 0;
        } paints, plainPaints;

        // What a plain bar of the same size paints for the same step.
        QProgressBar plain;
        // Range, size and hidden text must match the real bar, because they decide whether a step
        // is visible and so whether a plain bar repaints.
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setTextVisible(false);
        plain.setFixedSize(bar->size());
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));

        h.serial->inject(line("09A10004", before + "0000", "00000000"));
        h.window->frames().flush();
        // Both bars start from the same value, and the pending paints are dealt with before the
        // filters go on, so just the second step is counted.
        plain.setValue(bar->value());
        QCoreApplication::processEvents();
        bar->installEventFilter(&paints);
        plain.installEventFilter(&plainPaints);

        h.serial->inject(line("09A10004", after + "0000", "00000000"));
        // The two words differ in each row, so this requires that the bar does not hold the new
        // value before the flush.
        QCOMPARE(bar->value() == value, before == after);
        h.window->frames().flush();
        QCOMPARE(bar->value(), value);
        // The flush has set the value but must not paint by itself. A plain bar may paint inside
        // setValue(), so the totals are compared after the events have run.
        QCOMPARE(paints.count, 0);
        plain.setValue(value);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, plainPaints.count);
        // If updates are switched off while the value is set, they must be on again afterwards, or
        // the bar would stay frozen.
        QVERIFY(bar->updatesEnabled());
    }

    // A label deleted while its text waits, and a new one built where it
    // lay: the new label gets its own text, the deleted one nothing.
    void newLabelWhereAPendingOneWas() {
        live::FrameWriter frames;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto *gone = new QLabel;
            const void *where = gone;
            frames.setText(gone, QStringLiteral("old"));
            // Deleted with its text still waiting: the entry must die with the label and not live
            // on under its address.
            delete gone;
            auto *fresh = new QLabel;
            // The case needs the new label at the very address of the old one, which the allocator
            // may or may not give. Otherwise the round is cleared up and tried again, up to a
            // hundred times.
            if (fresh != where) {
                frames.flush();
                delete fresh;
                continue;
            }
            // A write of another kind, so that a leftover text at this address would show up
            // beside the colour at the flush.
            frames.setBackground(fresh, Qt::red);
            frames.flush();
            QCOMPARE(fresh->text(), QString());
            QCOMPARE(ui::background(fresh), QColor(Qt::red));
            delete fresh;
            return;
        }
        // Without a reused address nothing was tested, so the result is a skip and not a pass.
        QSKIP("the allocator never reused an address");
    }
};

QTEST_MAIN(TestTelemetry)
#include "test_telemetry.moc"
