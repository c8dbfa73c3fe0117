// bms-sim run as a real process: the modules beside the BMC: charger, factory commands, sensors, switches,
// positions, update server.
#include "sim/sim_support.h"

using namespace simtest;

// Exercises what bms-sim answers or reports for the equipment around the BMC: charger, factory
// commands, environment sensors, switches, positioning and the update server. Each test starts its
// own process and talks to it over TCP, mostly by sending frames written as "id,d1,d2" and
// comparing the frames that come back. An AA in an acknowledgement means accepted and 55 refused,
// while a request that is not recognised gets no frame at all. Tests of repeating reports set a
// keep-alive of 250 ms and count keep-alives to tell how much simulator time has passed.
class TestSimModules : public QObject {
    Q_OBJECT
private slots:
    void charger_data();
    void charger();
    void chargingFollowsSettings();
    void factory_data();
    void factory();
    void environmentSensors_data();
    void environmentSensors();
    void switchAcks_data();
    void switchAcks();
    void positionReports_data();
    void positionReports();
    void updateServer_data();
    void updateServer();
};

void TestSimModules::charger_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("read"); // "id,d1"
    QTest::addColumn<QByteArray>("reply");

    // The first byte of d1 selects the value and comes back in the reply, followed by 01 for a
    // value that is present. The value itself is an IEEE 754 single: 500.0 is 43FA0000.
    QTest::newRow("highest output voltage")
        << QStringList{"--charger", "vmax=500"} << QByteArray("09A0FA20,00FFFFFF")
        << QByteArray("09A1FA21,0001FFFF,43FA0000");
    // "none" marks a value as not received: the second byte turns to 00 and d2 is filled with F,
    // where a real zero would read 00000000.
    QTest::newRow("output current not received")
        << QStringList{"--charger", "iout=none"} << QByteArray("09A0FA20,05FFFFFF")
        << QByteArray("09A1FA21,0500FFFF,FFFFFFFF");
    // Reads the second of the two keys, which shows that the text after the comma is not lost:
    // 120.0 is 42F00000.
    QTest::newRow("two keys in one option")
        << QStringList{"--charger", "imin=0.5,imax=120"} << QByteArray("09A0FA20,02FFFFFF")
        << QByteArray("09A1FA21,0201FFFF,42F00000");
    // The supply voltage has a request of its own and is returned in d1, without a selector: 12.5
    // is 41480000.
    QTest::newRow("supply") << QStringList{"--charger", "supply=12.5"} << QByteArray("09A0FA26,FFFFFFFF")
                            << QByteArray("09A1FA27,41480000,FFFFFFFF");
    // Here the first byte says whether a state is known and the second is the state, 00 for
    // paused. Without a state, as in the next row, the reply has 00 and then filler.
    QTest::newRow("paused") << QStringList{"--charger", "state=pause"} << QByteArray("09A0FA22,FFFFFFFF")
                            << QByteArray("09A1FA23,0100FFFF,FFFFFFFF");
    QTest::newRow("no pause state") << QStringList{"--charger", "state=none"}
                                    << QByteArray("09A0FA22,FFFFFFFF")
                                    << QByteArray("09A1FA23,00FFFFFF,FFFFFFFF");
    // The reply starts with the number of sensors, 02, then one signed byte for each: -25 is 256 -
    // 25 = 231, or E7, and 35 is 23. Keys from separate options add up.
    QTest::newRow("socket temperatures, two options")
        << QStringList{"--charger", "socket1=-25", "--charger", "socket2=35"}
        << QByteArray("09A0FA30,FFFFFFFF") << QByteArray("09A1FA31,02E723FF,FFFFFFFF");
    // Unlike the voltages and currents, the version is a plain integer: 101 is 65 in hex.
    QTest::newRow("CCM version") << QStringList{"--charger", "ccm-version=101"}
                                 << QByteArray("09A0FA38,00FFFFFF")
                                 << QByteArray("09A1FA39,00FFFFFF,00000065");
}

void TestSimModules::charger() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<Frame> f;
    // The rows leave out d2 because it is unused in all these reads; it is filled with F here.
    QVERIFY(askFrames(peer, requestLine(read + ",FFFFFFFF"), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);
}

// The pause command toggles what the pause state reads and stops the
// DC-port current; the socket sensors and the current source reported are
// those saved on the basic page.
void TestSimModules::chargingFollowsSettings() {
    Sim sim({"--port", "0", "--charger", "socket1=30"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // One request and the start of the reply it must bring. A reply without d2 leaves that word
    // unchecked.
    struct Step {
        QByteArray request; // "id,d1,d2"
        QByteArray reply;   // "id,d1", or "id,d1,d2"
    };
    // The order matters, as each step works on the state left by those before it. The state reads
    // 01, pausing turns it to 00 and the current to zero, and resuming restores 01. The value 02
    // is refused with 55 and changes nothing. After that, page item 04 sets the number of socket
    // sensors: with 1 the configured 30 degrees appear as 1E, with 0 no reading is left. Item 00
    // sets the source that the last step reads back.
    const QList<Step> steps{
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA24,0100FFFF,FFFFFFFF", "09A1FA25,AAFFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0100FFFF"},
        {"09A0FA32,FFFFFFFF,FFFFFFFF", "09A1FA33,01FFFFFF,00000000"},
        {"09A0FA24,0101FFFF,FFFFFFFF", "09A1FA25,AAFFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA24,0102FFFF,FFFFFFFF", "09A1FA25,55FFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA12,0401FFFF,FFFFFFFF", "09A1FA13,04AAFFFF"},
        {"09A0FA30,FFFFFFFF,FFFFFFFF", "09A1FA31,011EFFFF"},
        {"09A0FA12,0400FFFF,FFFFFFFF", "09A1FA13,04AAFFFF"},
        {"09A0FA30,FFFFFFFF,FFFFFFFF", "09A1FA31,00FFFFFF"},
        {"09A0FA12,0002FFFF,FFFFFFFF", "09A1FA13,00AAFFFF"},
        {"09A0FA32,FFFFFFFF,FFFFFFFF", "09A1FA33,02FFFFFF"},
    };
    for (const Step &step : steps) {
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(step.request), &f));
        QCOMPARE(f.size(), 1);
        const QByteArray got = f[0].id + "," + f[0].d1 + "," + f[0].d2;
        // Compares the beginning only, so the shorter replies in the table match whatever d2
        // holds. The message shows which step went wrong.
        QVERIFY2(got.startsWith(step.reply), (step.request + " -> " + got).constData());
    }
}

void TestSimModules::factory_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("reply");   // "id,d1,d2", empty: no answer
    QTest::addColumn<QByteArray>("read");    // a record read afterwards, or empty
    QTest::addColumn<double>("low");         // what it then holds: seconds or kWh
    QTest::addColumn<double>("high");

    const QStringList prefix{"--factory-prefix", "09A030"};
    // Fills in the columns a row does not need. An empty read skips the second half of the test,
    // so low and high have no effect there.
    auto row = [](const char *name, const QStringList &args, const char *command, const char *reply,
                  const char *read = "", double low = 0, double high = 0) {
        QTest::newRow(name) << args << QByteArray(command) << QByteArray(reply) << QByteArray(read) << low
                            << high;
    };
    row("BMC number", prefix, "09A03000,05F5E100,FFFFFFFF", "09A13001,AAFFFFFF,FFFFFFFF");
    // Sets the counter to 0x64, 100 seconds, and reads it back. It runs on in the meantime, so up
    // to a minute more is accepted.
    row("working time", prefix, "09A03002,00000064,FFFFFFFF", "09A13003,AAFFFFFF,FFFFFFFF", "09A00024", 100,
        160);
    // The energy comes in two parts, whole kWh as an integer in d1 and the remaining Wh as a float
    // in d2: 7 and 500.0 make 7.5 kWh. The upper limit leaves room for what is added before the
    // read.
    row("charge energy, 7 kWh and 500 Wh", prefix, "09A03004,00000007,43FA0000", "09A13005,AAFFFFFF,FFFFFFFF",
        "09A0002E", 7.5, 8.5);
    row("discharge energy, none", prefix, "09A03006,00000000,00000000", "09A13007,AAFFFFFF,FFFFFFFF",
        "09A00038", 0, 1);
    // BF800000 is -1.0. The command is answered with 55, and the record must still be near its
    // starting value instead of 1 kWh.
    row("negative watt-hours", prefix, "09A03004,00000001,BF800000", "09A13005,55FFFFFF,FFFFFFFF", "09A0002E",
        8765, 8800);
    // The same command as in the working time row, this time refused by option. The counter has to
    // be in the range it starts from, not near 100.
    row("under --nak", prefix + QStringList{"--nak"}, "09A03002,00000064,FFFFFFFF",
        "09A13003,55FFFFFF,FFFFFFFF", "09A00024", 1'234'567, 1'240'000);
    // The reply prefix stays 09A130 whatever the request's prefix is.
    row("another prefix", {"--factory-prefix", "1234AB"}, "1234AB02,00000064,FFFFFFFF",
        "09A13003,AAFFFFFF,FFFFFFFF");
    // One digit off the configured prefix, 09A031 for 09A030, is enough for silence, and the
    // working time stays as it was.
    row("a neighbouring prefix", prefix, "09A03102,00000064,FFFFFFFF", "", "09A00024", 1'234'567, 1'240'000);
    row("odd suffix", prefix, "09A03001,00000064,FFFFFFFF", "");
    // The unused word has to be filled with F. Zeros make the request unrecognised, so it gets no
    // answer, where a recognised command with a bad value gets 55.
    row("working time with a used d2", prefix, "09A03002,00000064,00000000", "");
    row("no prefix configured", {}, "09A03002,00000064,FFFFFFFF", "");
}

void TestSimModules::factory() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, read);
    QFETCH(double, low);
    QFETCH(double, high);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine(command), &f));
    // An empty reply column asks for silence, so no frame may come back, rather than one with
    // different contents.
    QCOMPARE(f.size(), reply.isEmpty() ? 0 : 1);
    if (!reply.isEmpty())
        QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);
    // The acknowledgement alone does not prove that a value was stored or left alone; reading the
    // record back does.
    if (read.isEmpty())
        return;
    QVERIFY(askFrames(peer, readLine(read), &f));
    QCOMPARE(f.size(), 1);
    // The working time record is in seconds and the two energy records are in kWh, so the flag
    // tells the helper which one it has. The limits of the row are in the same unit.
    const double value = recordValue(f[0], read == "09A00024");
    QVERIFY2(value >= low && value <= high, QByteArray::number(value).constData());
}

void TestSimModules::environmentSensors_data() {
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("silent"); // 0: none
    QTest::newRow("three, the second silent") << 3 << 2;
    QTest::newRow("all eight") << 8 << 0;
    // With no reporting sensor to wait for, this row depends on the keep-alives alone to show that
    // the silence lasts.
    QTest::newRow("one, silent") << 1 << 1;
}

void TestSimModules::environmentSensors() {
    QFETCH(int, sensors);
    QFETCH(int, silent);
    // Keep-alives every 250 ms tell how much time went by without a clock.
    QStringList args{"--port", "0", "--ping-ms", "250", "--env-sensors", QString::number(sensors)};
    // Added only when a sensor is to fall silent, since 0 is refused as a sensor number.
    if (silent)
        args << "--env-silent" << QString::number(silent);
    Sim sim(args);
    QVERIFY(sim.ready());
    // The quiet client connects but sends nothing. The other sends one line, which gives the
    // simulator a BMC number to report under.
    TcpPeer quiet, peer;
    QVERIFY(quiet.connectTo(sim.port));
    QVERIFY(peer.connectTo(sim.port));
    peer.send("T,05F5E100,2,1,\r\n");

    // Counts the reports of one sensor by the first two digits of d1, its number. One digit after
    // the 0 is enough, as there are at most eight sensors.
    auto heard = [&](int sensor) {
        const QByteArray number = "0" + QByteArray::number(sensor);
        const QList<Frame> all = framesOf(peer.lines, "09A20015");
        return std::count_if(all.cbegin(), all.cend(),
                             [&](const Frame &f) { return f.d1.startsWith(number); });
    };
    // Twice from every sensor that keeps reporting, and two seconds at least.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int k = 1; k <= sensors; ++k)
                if (k != silent && heard(k) < 2)
                    return false;
            return keepAlives(peer.lines) >= 8 && (silent == 0 || heard(silent) > 0);
        },
        kTimeout));
    // Exactly one report: the sensor is heard at first and then stops. A count of 0 would mean
    // that it was missing from the start.
    if (silent)
        QCOMPARE(heard(silent), 1);

    // The previous temperature of each sensor, used to limit the step from one report to the next.
    QHash<QByteArray, double> last;
    for (const Frame &f : framesOf(peer.lines, "09A20015")) {
        const QByteArray number = f.d1.left(2);
        const int sensor = number.toInt();
        QVERIFY2(number[0] == '0' && sensor >= 1 && sensor <= sensors, f.d1.constData());
        QCOMPARE(f.d1.mid(2, 2), QByteArray("00"));
        QCOMPARE(f.d2.mid(4), QByteArray("FFFF"));
        // Both readings are in tenths. A d1 of 020001F4 is sensor 2 with 0x01F4 = 500, a humidity
        // of 50.0 %, and a d2 of 00D7FFFF is 215, or 21.5 degrees.
        const double humidity = hex(f.d1.mid(4)) / 10.0, celsius = tenths(f.d2.left(4));
        QVERIFY2(humidity >= 20 && humidity <= 95, f.d1.constData());
        // The last sensor is outdoors in winter: below zero part of the time.
        if (sensor == 8)
            QVERIFY2(celsius >= -10 && celsius <= 5, f.d2.constData());
        else
            QVERIFY2(celsius >= 15 && celsius <= 35, f.d2.constData());
        // Readings a second apart move a little, not at random.
        if (last.contains(number))
            QVERIFY2(std::abs(celsius - last[number]) <= 1, f.d2.constData());
        last[number] = celsius;
    }
    // The outdoor sensor starts a run below zero: two's complement on the wire.
    if (sensors == 8)
        QVERIFY2(last["08"] < 0, QByteArray::number(last["08"]).constData());
    // No BMC field to send them under before the peer has spoken.
    QCOMPARE(quiet.lines, QList<QByteArray>{});
}

void TestSimModules::switchAcks_data() {
    QTest::addColumn<QByteArray>("requests"); // "d1,d2" pairs, ";" between them
    QTest::addColumn<QByteArrayList>("acks"); // d1 of each acknowledgement

    // Builds one row that operates all eight switches, odd ones on and even ones off. Each must be
    // acknowledged with its own number, in the order sent.
    QByteArray all;
    QByteArrayList everyAck;
    for (int n = 1; n <= 8; ++n) {
        const QByteArray nn = "0" + QByteArray::number(n);
        // After the number come 00, the state and its complement: 01 with FE for on, 00 with FF
        // for off. Switch 1 becomes 010001FE and switch 2 becomes 020000FF. A d2 of all F sets no
        // time limit.
        all += (n % 2 ? nn + "0001FE,FFFFFFFF" : nn + "0000FF,FFFFFFFF") + (n < 8 ? ";" : "");
        everyAck.append(nn + "AAFFFF");
    }
    QTest::newRow("each switch in turn, on and off") << all << everyAck;
    // The time is in seconds in d2: 0x258 is 600, and 0x15180 in the next row is 86400, a full day
    // and the longest time accepted.
    QTest::newRow("on for 600 s") << QByteArray("030001FE,00000258") << QByteArrayList{"03AAFFFF"};
    QTest::newRow("on for a day") << QByteArray("050001FE,00015180") << QByteArrayList{"05AAFFFF"};
    // A time out of range, 0 here and 86401 below, is refused with 55. The later rows are not
    // recognised as switch commands and get no answer.
    QTest::newRow("on for 0 s") << QByteArray("050001FE,00000000") << QByteArrayList{"0555FFFF"};
    QTest::newRow("on for a day and a second")
        << QByteArray("050001FE,00015181") << QByteArrayList{"0555FFFF"};
    QTest::newRow("switch 9") << QByteArray("090001FE,FFFFFFFF") << QByteArrayList{};
    QTest::newRow("switch 0") << QByteArray("000000FF,FFFFFFFF") << QByteArrayList{};
    // 0A is 10 in hex. It must not be accepted through its first digit or be taken for a decimal
    // number.
    QTest::newRow("switch 10 in hex") << QByteArray("0A0000FF,FFFFFFFF") << QByteArrayList{};
    QTest::newRow("off for a time") << QByteArray("020000FF,00000258") << QByteArrayList{};
    // The state 01 comes with FF, the complement of off, so the two bytes contradict each other
    // and the request is ignored.
    QTest::newRow("on with the off trailer") << QByteArray("020001FF,FFFFFFFF") << QByteArrayList{};
}

void TestSimModules::switchAcks() {
    QFETCH(QByteArray, requests);
    QFETCH(QByteArrayList, acks);
    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QByteArray lines;
    // Turns each pair into a full request line. They are sent together, so the simulator has to
    // separate them itself and keep their order.
    for (const QByteArray &words : requests.split(';'))
        lines += requestLine("09A20010," + words);
    QList<Frame> frames;
    QVERIFY(askFrames(peer, lines, &frames));
    QByteArrayList got;
    for (const Frame &f : std::as_const(frames)) {
        QCOMPARE(f.id, QByteArray("09A20011"));
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        got.append(f.d1);
    }
    // Comparing whole lists checks the number, the order and the contents at once. For rows
    // without acknowledgements it requires that nothing came back.
    QCOMPARE(got, acks);
}

void TestSimModules::positionReports_data() {
    QTest::addColumn<QByteArray>("d1");
    QTest::addColumn<int>("reports"); // -1: continuous
    // The byte after 10 is the time in seconds, with one report each second. FF stands for no end
    // and 00 for stop, so neither is a length.
    QTest::newRow("continuous, then stop") << QByteArray("10FFFFFF") << -1;
    QTest::newRow("5 s") << QByteArray("1005FFFF") << 5;
    QTest::newRow("1 s") << QByteArray("1001FFFF") << 1;
    QTest::newRow("stop with none running") << QByteArray("1000FFFF") << 0;
    QTest::newRow("not the positioning function") << QByteArray("11FFFFFF") << 0;
    // The digits after the time have to be F. With zeros the request is ignored, although it would
    // otherwise ask for continuous reports.
    QTest::newRow("used digits after the time") << QByteArray("10FF0000") << 0;
}

void TestSimModules::positionReports() {
    QFETCH(QByteArray, d1);
    QFETCH(int, reports);
    Sim sim({"--port", "0", "--ping-ms", "250"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // A report consists of three frames, so the division counts the complete ones. The remainder
    // is checked further down.
    auto count = [&] { return framesOf(peer.lines, "09A20017").size() / 3; };
    // Time enough for another report: eight keep-alives, two seconds.
    auto nothingMore = [&](qsizetype expected) {
        const qsizetype until = keepAlives(peer.lines) + 8;
        if (!QTest::qWaitFor([&] { return keepAlives(peer.lines) >= until; }, kTimeout))
            return false;
        return count() == expected && peer.pending.isEmpty();
    };

    peer.send(requestLine("09A20016," + d1 + ",FFFFFFFF"));
    if (reports < 0) {
        // Past five seconds and on.
        QVERIFY(QTest::qWaitFor([&] { return count() >= 7; }, kTimeout));
        QList<QByteArray> answers;
        QVERIFY(exchange(peer, requestLine("09A20016,1000FFFF,FFFFFFFF"), false, &answers));
        QVERIFY(sim.printed("< T,05F5E100,6,09A20016,1000FFFF,FFFFFFFF,"));
        // exchange() took the lines before its marker: count those too.
        peer.lines = answers + peer.lines;
        // The argument is evaluated before the wait begins, so this compares the number of reports
        // just after the stop with the number two seconds later.
        QVERIFY(nothingMore(count()));
    } else {
        // For rows that expect 0 reports this is true at once, and the check after it does the
        // real work.
        QVERIFY(QTest::qWaitFor([&] { return count() >= reports; }, kTimeout));
        QVERIFY(nothingMore(reports));
    }

    const QList<Frame> frames = framesOf(peer.lines, "09A20017");
    QCOMPARE(frames.size() % 3, 0);
    // Takes the frames three at a time. The first id bytes 10, 11 and 12 in d1 show that no report
    // is interleaved with another or out of order.
    for (qsizetype i = 0; i < frames.size(); i += 3) {
        const Frame &time = frames[i], &latitude = frames[i + 1], &longitude = frames[i + 2];
        // A valid fix: time, latitude north, longitude east, in that order.
        QCOMPARE(time.d1.left(4), QByteArray("1080"));
        QCOMPARE(latitude.d1.left(4), QByteArray("1180"));
        QCOMPARE(longitude.d1.left(4), QByteArray("1280"));
        // The rest of the first word holds the milliseconds, so it has to stay below 1000.
        QVERIFY2(hex(time.d1.mid(4)) < 1000, time.d1.constData());
        // hhmmss as a number, UTC: near the time of day here.
        const quint32 hhmmss = hex(time.d2);
        // Takes the decimal digits apart: 0001E240 is 123456, which gives 12 hours, 34 minutes and
        // 56 seconds.
        const int hh = static_cast<int>(hhmmss / 10000), mm = static_cast<int>(hhmmss / 100 % 100),
                  ss = static_cast<int>(hhmmss % 100);
        QVERIFY2(hh < 24 && mm < 60 && ss < 60, time.d2.constData());
        const int now = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
        const int apart = std::abs(hh * 3600 + mm * 60 + ss - now);
        // The shorter way round the clock, so that midnight does no harm: 23:59:59 against
        // 00:00:01 is 86398 seconds apart one way and 2 the other. Two minutes are allowed for
        // delays.
        QVERIFY2(std::min(apart, 86400 - apart) <= 120, time.d2.constData());
        // Degrees x 100 + whole minutes, then the fraction of a minute.
        for (const Frame *f : {&latitude, &longitude}) {
            // A value of 3145 means 31 degrees and 45 minutes. The last two digits must be below
            // 60, and the degrees may not exceed 90 for latitude or 180 for longitude.
            const quint32 dm = hex(f->d1.mid(4));
            QVERIFY2(dm % 100 < 60 && dm / 100 <= (f == &latitude ? 90u : 180u), f->d1.constData());
            const float fraction = hexFloat(f->d2);
            QVERIFY2(fraction >= 0 && fraction < 1, f->d2.constData());
        }
        // A receiver standing still.
        QCOMPARE(latitude.d1, frames[1].d1);
        QCOMPARE(longitude.d1, frames[2].d1);
    }
}

void TestSimModules::updateServer_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("beside the BMC") << QStringList{"--port", "0", "--update-port", "0"} << QByteArray("1");
    QTest::newRow("alone") << QStringList{"--mode", "none", "--update-port", "0"} << QByteArray("1");
    QTest::newRow("no newer version")
        << QStringList{"--mode", "none", "--update-port", "0", "--update-answer", "0"} << QByteArray("0");
    // The answer is sent exactly as configured. Here the line end is part of it, and in the other
    // rows none may be added.
    QTest::newRow("answer with a line end")
        << QStringList{"--mode", "none", "--update-port", "0", "--update-answer", "1\r\n"}
        << QByteArray("1\r\n");
}

void TestSimModules::updateServer() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, answer);
    Sim sim(args);
    // With --mode none there is no BMC port to wait for, so the test waits for the update server
    // instead of calling ready().
    QVERIFY(sim.updateReady());
    const bool alone = args.contains("none");
    // The "listening " line belongs to the BMC side, so it must be there beside the BMC and absent
    // when the update server runs alone.
    QCOMPARE(std::any_of(sim.out.cbegin(), sim.out.cend(),
                         [](const QByteArray &line) { return line.startsWith("listening "); }),
             !alone);

    const QByteArray query = "BMS-VX58-Windows,20230819,";
    // Each connection is answered once, whatever it sends afterwards.
    for (int connection = 1; connection <= 2; ++connection) {
        QTcpSocket client;
        QByteArray got;
        // Collects everything that arrives on this connection. A second answer would be appended
        // to got and fail the last comparison in the loop.
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { got += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, sim.updatePort);
        QVERIFY(client.waitForConnected(kTimeout));
        client.write(query + "\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(got, answer, kTimeout);
        // The log keeps growing over both connections, so the expected count is the number of the
        // current one.
        QCOMPARE(sim.out.count("< " + query), connection);
        client.write("again\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(sim.out.count("< again"), connection, kTimeout);
        // The server leaves closing to the client.
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        client.disconnectFromHost();
        // By now the second line has been logged as received, and got must still hold the one
        // answer to the query.
        QCOMPARE(got, answer);
    }
    // The log shows line ends as the two characters \r or \n after a backslash, so the answer is
    // changed to that form. This alters the local copy, which is not needed again. Two entries
    // mean one answer for each connection.
    QCOMPARE(sim.out.count("> " + answer.replace("\r", "\\r").replace("\n", "\\n")), 2);
}

// Runs the tests with an event loop and without a GUI; the client sockets and the waits depend on
// that loop.
QTEST_GUILESS_MAIN(TestSimModules)
#include "test_sim_modules.moc"
