// bms-sim run as a real process: parameters: every catalogue row read and saved, calibration, presets,
// refusals.
#include "sim/sim_support.h"

using namespace simtest;

// Sends hex request lines to a simulator over TCP and compares the frames that come back. Four of
// the five tests take their rows from a _data slot, while catalogueWalk builds its requests from
// the tool's own catalogue, so a new entry there is covered without a new row. The tests
// parameters, calibration and catalogueWalk read, save, check the acknowledgement and read again,
// because an acknowledgement alone does not show what was stored. No test or row shares state with
// another: each makes its own Sim and TcpPeer, so a save in one cannot explain a read in the next.
class TestSimParameters : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: it runs parameters_data first, then parameters once for each
    // row. Renaming only one of the two breaks the pair. A slot without a _data partner, such as
    // catalogueWalk, runs once.
    void parameters_data();
    void parameters();
    void catalogueWalk();
    void calibration_data();
    void calibration();
    void presets_data();
    void presets();
    void refusedAndIgnored_data();
    void refusedAndIgnored();
};

// The four identifiers of a parameter follow each other: for the second row the read is 09A00180,
// its reply 09A10181, the save 09A00182 and the acknowledgement 09A10183. Where several parameters
// share an identifier, the first byte of d1 is the sub-code that tells them apart.
void TestSimParameters::parameters_data() {
    QTest::addColumn<QByteArray>("save"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ackId");
    QTest::addColumn<QByteArray>("ackPrefix"); // what stands before the status in d1
    QTest::addColumn<QByteArray>("read");      // "id,d1"
    QTest::addColumn<QByteArray>("reply");     // after an accepted save, "id,d1,d2"
    QTest::addColumn<QByteArray>("neighbour"); // another parameter nearby, "id,d1"
    QTest::addColumn<bool>("inBounds");

    // Rows that must be refused pass an empty reply, since parameters() compares it only after an
    // accepted save. An empty neighbour means that no second read is sent.
    auto row = [](const char *name, const char *save, const char *ackId, const char *ackPrefix,
                  const char *read, const char *reply, const char *neighbour, bool inBounds = true) {
        // The casts matter: a column and the value streamed into it must have the same type, and
        // Qt Test would store a plain const char* as a QString, which does not fit a QByteArray
        // column.
        QTest::newRow(name) << QByteArray(save) << QByteArray(ackId) << QByteArray(ackPrefix)
                            << QByteArray(read) << QByteArray(reply) << QByteArray(neighbour) << inBounds;
    };
    // Values differ from the defaults, so that only the save explains the read.
    row("cell maximum", "09A00176,109AFFFF,FFFFFFFF", "09A10177", "", "09A00174,FFFFFFFF",
        "09A10175,109AFFFF,FFFFFFFF", "09A00178,FFFFFFFF");
    // Sub-code 05, then 0B54, which is 2900. The neighbour is sub-code 04 on the same identifier,
    // so a save that ignored the sub-code would show up there.
    row("cell run, stop discharge", "09A00182,050B54FF,FFFFFFFF", "09A10183", "05", "09A00180,05FFFFFF",
        "09A10181,050B54FF,FFFFFFFF", "09A00180,04FFFFFF");
    // Temperatures are one signed byte: EC is 236, and 236 - 256 gives -20.
    row("temperature, charge low", "09A00192,05ECFFFF,FFFFFFFF", "09A10193", "05", "09A00190,05FFFFFF",
        "09A10191,05ECFFFF,FFFFFFFF", "09A00190,06FFFFFF");
    // Hex 79 is 121, one above the limit, so this row probes the edge itself.
    row("temperature above 120", "09A00192,0079FFFF,FFFFFFFF", "09A10193", "00", "09A00190,00FFFFFF", "",
        "09A00190,01FFFFFF", false);
    // Here the value is a 32-bit float in d2 and d1 holds only the sub-code; 424CCCCD is 51.2.
    row("pack, rated voltage", "09A00132,01FFFFFF,424CCCCD", "09A10133", "01", "09A00130,01FFFFFF",
        "09A10131,01FFFFFF,424CCCCD", "09A00130,00FFFFFF");
    row("pack, current of zero", "09A00132,03FFFFFF,00000000", "09A10133", "03", "09A00130,03FFFFFF", "",
        "09A00130,04FFFFFF", false);
    // No sub-code here: 03 in the first byte of d1 is the value itself, so ackPrefix is empty and
    // the status takes that first byte.
    row("battery type", "09A0012E,03FFFFFF,FFFFFFFF", "09A1012F", "", "09A0012C,FFFFFFFF",
        "09A1012D,03FFFFFF,FFFFFFFF", "");
    row("signal option, pre-charge", "09A00162,0200FFFF,FFFFFFFF", "09A10163", "02", "09A00160,02FFFFFF",
        "09A10161,0200FFFF,FFFFFFFF", "09A00160,05FFFFFF");
    // The same request form as the row before, but with 02 as the state, which has to be refused
    // for sub-code 05.
    row("signal option, state 02", "09A00162,0502FFFF,FFFFFFFF", "09A10163", "05", "09A00160,05FFFFFF", "",
        "09A00160,02FFFFFF", false);
    row("charging, highest SOC", "09A0FA12,0150FFFF,FFFFFFFF", "09A1FA13", "01", "09A0FA10,01FFFFFF",
        "09A1FA11,0150FFFF,FFFFFFFF", "09A0FA10,00FFFFFF");
    // 42FB0000 is 125.5, a value with a fraction, so a reply cut to a whole number would not
    // match.
    row("socket current limit", "09A0FA16,00FFFFFF,42FB0000", "09A1FA17", "00", "09A0FA14,00FFFFFF",
        "09A1FA15,00FFFFFF,42FB0000", "");
    // 43C88000 is 401 as a float. The refusal must leave the earlier limit in place.
    row("socket current limit of 401", "09A0FA16,00FFFFFF,43C88000", "09A1FA17", "00", "09A0FA14,00FFFFFF",
        "", "", false);
    row("adjusted charge current", "09A0FA36,00FFFFFF,42020000", "09A1FA37", "00", "09A0FA34,00FFFFFF",
        "09A1FA35,00FFFFFF,42020000", "");
}

// Each parameter is kept apart from the others; --nak, or a value out of
// bounds, leaves the value as it was and answers "55" where "AA" would be.
void TestSimParameters::parameters() {
    QFETCH(QByteArray, save);
    QFETCH(QByteArray, ackId);
    QFETCH(QByteArray, ackPrefix);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, neighbour);
    QFETCH(bool, inBounds);

    // Both reads go out as one block and are sent again unchanged after the save, so index 0 is
    // the parameter and index 1 the neighbour in before as well as in after.
    QByteArray reads = requestLine(read + ",FFFFFFFF");
    if (!neighbour.isEmpty())
        reads += requestLine(neighbour + ",FFFFFFFF");
    const auto words = [](const Frame &f) { return f.id + "," + f.d1 + "," + f.d2; };
    // Each pass starts a new simulator, so the value accepted in the first pass cannot be what the
    // --nak pass finds.
    for (const bool nak : {false, true}) {
        Sim sim(nak ? QStringList{"--port", "0", "--nak"} : QStringList{"--port", "0"});
        QVERIFY(sim.ready());
        // Port 0 leaves the choice of port open, so the peer connects to sim.port, which is read
        // only after ready() has succeeded.
        TcpPeer peer;
        QVERIFY(peer.connectTo(sim.port));
        QList<Frame> before, acked, after;
        QVERIFY(askFrames(peer, reads, &before));
        QCOMPARE(before.size(), neighbour.isEmpty() ? 1 : 2);
        // A value reply repeats the sub-code of its read.
        if (const QByteArray subCode = read.mid(9, 2); subCode != "FF")
            QCOMPARE(before[0].d1.left(2), subCode);

        QVERIFY(askFrames(peer, requestLine(save), &acked));
        QCOMPARE(acked.size(), 1);
        // Either cause alone is enough for a refusal. A row out of bounds is therefore refused in
        // both passes, and a row in bounds only under --nak.
        const bool accepted = inBounds && !nak;
        // The status follows the sub-code and F fills the word to eight digits: "05" and "AA" give
        // 05AAFFFF, while an empty prefix gives AAFFFFFF. After a refusal the same place holds 55.
        QCOMPARE(words(acked[0]),
                 ackId + "," + (ackPrefix + (accepted ? "AA" : "55")).leftJustified(8, 'F') + ",FFFFFFFF");

        QVERIFY(askFrames(peer, reads, &after));
        QCOMPARE(after.size(), before.size());
        if (accepted) {
            QCOMPARE(words(after[0]), reply);
            // Guards the row itself: if the default were already equal to the saved value, the
            // comparison above would pass even with a save that did nothing.
            QVERIFY(words(before[0]) != reply);
        } else {
            QCOMPARE(words(after[0]), words(before[0]));
        }
        // Checked in both passes, so neither an accepted nor a refused save may touch the
        // neighbour.
        if (!neighbour.isEmpty())
            QCOMPARE(words(after[1]), words(before[1]));
    }
}

// Every parameter of the tool's catalogue against one simulator: a read
// gets a value reply; a save of another valid value is acknowledged and the
// read after it returns that value; board settings of boards 1 and 2 are
// kept apart, each reached at its board's address.
void TestSimParameters::catalogueWalk() {
    Sim sim({"--port", "0", "--bics", "2"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // Index 0 is board 1 and index 1 is board 2. The entries are the boards' current addresses as
    // two hex digits, and the first one changes during the walk.
    QByteArrayList addresses{"01", "02"};
    // Returns a bool instead of using QVERIFY, because the Qt Test macros return from the function
    // they stand in, which here would be the lambda and not the test. Anything but exactly one
    // answer counts as a failure, and the warning names the request.
    const auto ask = [&](const Words &w, Frame *answer) {
        QList<Frame> frames;
        if (!askFrames(peer, w.line(), &frames) || frames.size() != 1) {
            qWarning("%s: %lld answers", w.line().trimmed().constData(),
                     static_cast<long long>(frames.size()));
            return false;
        }
        *answer = frames.first();
        return true;
    };
    // Label for failure messages. Board 0 stands for an entry that belongs to no single board and
    // is left out of the label.
    const auto name = [](const core::ParamEntry &e, int board) {
        return QByteArray(e.key) + (board ? " board " + QByteArray::number(board) : QByteArray());
    };

    for (const core::ParamEntry &e : core::paramCatalogue()) {
        QVERIFY2(e.readable(), e.key);
        const QList<int> boards = e.boardItem ? QList{1, 2} : QList{0};
        // Takes addresses by reference, so a change made at the end of one entry applies to the
        // entries after it. Boards count from 1, hence the index board - 1; board 0 becomes target
        // 00.
        const auto target = [&](int board) { return board ? addresses[board - 1] : QByteArray("00"); };
        // Holds one value per board, in the order of boards; the save loop below relies on the
        // same index.
        QList<QString> before;
        for (const int board : boards) {
            Frame f;
            QVERIFY2(ask(readOf(e, target(board)), &f), name(e, board));
            QVERIFY2(f.id.startsWith(bytes(e.readReplyKey())), name(e, board) + " answered by " + f.id);
            const std::optional<QString> value = valueOf(e, f);
            QVERIFY2(value, name(e, board) + " read as nothing: " + f.d1 + "," + f.d2);
            before.append(*value);
        }
        // An entry that can only be read is done once its reply has given a value.
        if (!e.savable())
            continue;

        if (e.calibration) {
            // Calibrations are saved as the pages compose them: the range by
            // a step factor, the zero as a number.
            const bool range = QByteArray(e.key).endsWith("_range");
            const core::Words w =
                range ? core::factorRequest(core::kStepFactor, 2.0f) : *core::manualZeroRequest("30000");
            // One frame serves the save and the read after it; ask overwrites it only when exactly
            // one answer came.
            Frame f;
            QVERIFY2(ask({e.saveId, bytes(w.d1), bytes(w.d2)}, &f), e.key);
            QVERIFY2(accepted(e, f), name(e, 0) + " refused: " + f.d1);
            QVERIFY2(ask(readOf(e, "00"), &f), e.key);
            // A range is multiplied by 2, so 200 must read back as 400; the zero is simply
            // replaced by 30000. A reply without a value counts as 0 in the comparison below,
            // which cannot match 30000.
            const double expected = range ? 2 * before[0].toDouble() : 30000;
            QVERIFY2(std::abs(valueOf(e, f).value_or(QString()).toDouble() - expected) < 0.01, e.key);
            continue;
        }

        // All boards are saved before any is read back. If a save also reached the other board,
        // the read loop below finds it, as long as the two typed values differ.
        QList<QString> typed;
        for (qsizetype i = 0; i < boards.size(); ++i) {
            const int board = boards[i];
            // The address gets a fixed 9 because the walk has to know afterwards where board 1
            // answers; it must agree with the "09" put into addresses below.
            const QString value = std::string_view(e.key) == "bic.address"
                                      ? QStringLiteral("9")
                                      : otherValue(e, before[i], static_cast<int>(i) + 1);
            // A value equal to the one read before would prove nothing, so that is reported as a
            // failure of the test's own choice of value.
            QVERIFY2(!value.isEmpty() && value != before[i], name(e, board));
            const std::optional<Words> save = saveOf(e, target(board), value);
            QVERIFY2(save, name(e, board) + " refuses " + value.toUtf8());
            Frame f;
            QVERIFY2(ask(*save, &f), name(e, board));
            QVERIFY2(f.id.startsWith(bytes(e.saveReplyKey())), name(e, board) + " answered by " + f.id);
            QVERIFY2(accepted(e, f), name(e, board) + " refused " + value.toUtf8() + ": " + f.d1);
            typed.append(value);
        }
        for (qsizetype i = 0; i < boards.size(); ++i) {
            Frame f;
            QVERIFY2(ask(readOf(e, target(boards[i])), &f), name(e, boards[i]));
            // A reply without a value becomes the word "nothing", so the failure message can still
            // be printed.
            const QString read = valueOf(e, f).value_or(QStringLiteral("nothing"));
            QVERIFY2(sameValue(e, typed[i], read),
                     name(e, boards[i]) + " saved " + typed[i].toUtf8() + ", read " + read.toUtf8());
        }
        // Done after the read loop, which still uses the old target. From here on, board 1 is
        // asked at 09.
        if (std::string_view(e.key) == "bic.address")
            addresses[0] = "09";
    }
}

// In the factor commands, sub-code 00 sets the range from a factor and 01 multiplies the present
// range. In the zero commands, 00 is the automatic zero and 01 carries a typed one.
void TestSimParameters::calibration_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ackId");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<bool>("zero"); // the read gives a sensor zero, not a range
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<double>("value"); // what it is set to, or the scale

    const QStringList none;
    auto row = [](const char *name, const QStringList &args, const QByteArray &command, const char *ackId,
                  const char *read, Effect effect, double value) {
        // The zero column is derived from the read identifier. A row for a further sensor zero
        // needs its identifier added here, or its reply would be taken for a float.
        QTest::newRow(name) << args << command << QByteArray(ackId) << QByteArray(read)
                            << (QByteArray(read) == "09A00120" || QByteArray(read) == "09A0FA1C") << effect
                            << value;
    };
    // The factor is the full scale divided by 65535 for the voltage and by 32767 for the currents,
    // so 405 / 65535 has to read back as 405.
    row("voltage divider", none, "09A0011A,00FFFFFF," + floatWord(405.0f / 65535), "09A1011B", "09A00118",
        Effect::Sets, 405);
    row("voltage step up 10%", none, "09A0011A,01FFFFFF," + floatWord(1.1f), "09A1011B", "09A00118",
        Effect::Scales, 1.1);
    row("voltage step under --nak", {"--nak"}, "09A0011A,01FFFFFF," + floatWord(1.1f), "09A1011B", "09A00118",
        Effect::Refused, 0);
    row("current sensor, 2 A/mV at 50 mV", none, "09A0011E,00FFFFFF," + floatWord(100.0f / 32767), "09A1011F",
        "09A0011C", Effect::Sets, 100);
    // A step of 0.01% is small but still ten times the tolerance of the check: 200 becomes 199.98,
    // while only 0.002 is allowed.
    row("current step down 0.01%", none, "09A0011E,01FFFFFF," + floatWord(0.9999f), "09A1011F", "09A0011C",
        Effect::Scales, 0.9999);
    row("negative current factor", none, "09A0011E,00FFFFFF," + floatWord(-100.0f / 32767), "09A1011F",
        "09A0011C", Effect::Refused, 0);
    row("current zero, automatic", none, "09A00122,00FFFFFF,FFFFFFFF", "09A10123", "09A00120", Effect::Sets,
        32768);
    // Hex 7530 after the sub-code is 30000.
    row("current zero, manual", none, "09A00122,017530FF,FFFFFFFF", "09A10123", "09A00120", Effect::Sets,
        30000);
    // 4E1F is 19999, one below the lowest zero that is accepted. The 40000 row further down, 9C40,
    // is the highest value and must pass.
    row("current zero, manual 19999", none, "09A00122,014E1FFF,FFFFFFFF", "09A10123", "09A00120",
        Effect::Refused, 0);
    row("DC port sensor", none, "09A0FA1A,00FFFFFF," + floatWord(150.0f / 32767), "09A1FA1B", "09A0FA18",
        Effect::Sets, 150);
    row("DC port zero, manual 40000", none, "09A0FA1E,019C40FF,FFFFFFFF", "09A1FA1F", "09A0FA1C",
        Effect::Sets, 40000);
    row("DC port zero under --nak", {"--nak"}, "09A0FA1E,00FFFFFF,FFFFFFFF", "09A1FA1F", "09A0FA1C",
        Effect::Refused, 0);
}

// The acknowledgement carries "AA" alone, without the sub-code; the range
// or zero read afterwards shows what the command did.
void TestSimParameters::calibration() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, ackId);
    QFETCH(QByteArray, read);
    QFETCH(bool, zero);
    QFETCH(Effect, effect);
    QFETCH(double, value);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // A zero is a whole number in the first four digits, so 7530FFFF is 30000; a range is a float
    // over all eight, so 437A0000 is 250.
    const auto reading = [zero](const Frame &f) {
        return zero ? static_cast<double>(hex(f.d1.left(4))) : static_cast<double>(hexFloat(f.d1));
    };
    QList<Frame> before, acked, after;
    // The T line and the read are sent together and six frames are expected. The read's reply is
    // the last of them, and the third supplies the live figures for the comparison below.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine(read), &before));
    QCOMPARE(before.size(), 6);
    const Frame &was = before[5];
    QCOMPARE(was.d2, QByteArray("FFFFFFFF"));
    if (zero) {
        QCOMPARE(was.d1.mid(4), QByteArray("FFFF"));
        QVERIFY2(reading(was) >= 20000 && reading(was) <= 40000, was.d1.constData());
    } else {
        // A full scale above anything the pack shows.
        const double live = read == "09A00118" ? hexFloat(before[2].d2) : std::abs(hexFloat(before[2].d1));
        // For the voltage range the live figure is d2 of the third frame, for the others d1. The
        // absolute value is taken so that a negative current is not trivially below the range.
        QVERIFY2(reading(was) > live && reading(was) < 5000, was.d1.constData());
    }

    QVERIFY(askFrames(peer, requestLine(command), &acked));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(acked[0].id, ackId);
    QCOMPARE(acked[0].d1 + "," + acked[0].d2,
             QByteArray(effect == Effect::Refused ? "55FFFFFF,FFFFFFFF" : "AAFFFFFF,FFFFFFFF"));

    QVERIFY(askFrames(peer, readLine(read), &after));
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].id, was.id);
    const double now = reading(after[0]);
    switch (effect) {
    case Effect::Sets:
        // The tolerance is relative and leaves room for float rounding. For a zero it is below one
        // count, 0.4 at 40000, so whole numbers have to match exactly.
        QVERIFY2(std::abs(now - value) <= value * 1e-5, after[0].d1.constData());
        break;
    case Effect::Scales:
        // The scale applies to the range read before the command, not to a fixed default, so the
        // row stays valid if the default changes.
        QVERIFY2(std::abs(now - reading(was) * value) <= now * 1e-5, after[0].d1.constData());
        break;
    case Effect::Refused:
        // Compares the hex digits, not the number: a refused command may not alter the stored
        // value even by rounding.
        QCOMPARE(after[0].d1, was.d1);
        break;
    }
}

// The steps only read, so whatever differs from a default comes from --set. Some rows also read a
// value that was not preset, such as 0D48 (3400) beside the preset 0DAC (3500).
void TestSimParameters::presets_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("steps"); // "request>answer it starts with"; nothing: no answer

    QTest::newRow("number") << QStringList{"--set", "cell.charge_end_voltage=3500"}
                            << QByteArrayList{"09A00180,00FFFFFF,FFFFFFFF>09A10181,000DACFF,FFFFFFFF",
                                              "09A00180,01FFFFFF,FFFFFFFF>09A10181,010D48FF"};
    QTest::newRow("decimal number") << QStringList{"--set", "pack.rated_capacity=135.5"}
                                    << QByteArrayList{
                                           "09A00130,00FFFFFF,FFFFFFFF>09A10131,00FFFFFF,43078000"};
    // -25 is stored as the signed byte E7, which is 231 - 256.
    QTest::newRow("negative temperature") << QStringList{"--set", "temperature.discharge_low_protection=-25"}
                                          << QByteArrayList{"09A00190,09FFFFFF,FFFFFFFF>09A10191,09E7FFFF"};
    QTest::newRow("item") << QStringList{"--set", "signal.buzzer=NO"}
                          << QByteArrayList{"09A00160,05FFFFFF,FFFFFFFF>09A10161,0500FFFF"};
    // The item is given by its displayed text and comes back as its code, 02. The count in the
    // same row is given as a plain number.
    QTest::newRow("item as a read shows it")
        << QStringList{"--set", "gbt.current_source=BMC测量值", "--set", "gbt.socket_sensor_count=1"}
        << QByteArrayList{"09A0FA10,00FFFFFF,FFFFFFFF>09A1FA11,0002FFFF",
                          "09A0FA10,04FFFFFF,FFFFFFFF>09A1FA11,0401FFFF"};
    QTest::newRow("later value wins")
        << QStringList{"--set", "bic.thermistor_type=3", "--set", "bic.thermistor_type=4"}
        << QByteArrayList{"09A00104,FFFFFFFF,FFFFFFFF>09A10105,04FFFFFF"};
    // The prefix "2:" limits the preset to board 2: it shows 0C, which is 12, while board 1 still
    // shows 10, which is 16.
    QTest::newRow("one board") << QStringList{"--set", "2:bic.cell_count=12"}
                               << QByteArrayList{"09A02402,000101FF,FFFFFFFF>09A12502,000101AA,0CFFFFFF",
                                                 "09A02401,000101FF,FFFFFFFF>09A12501,000101AA,10FFFFFF"};
    QTest::newRow("every board") << QStringList{"--set", "bic.temperature_sensor_count=6"}
                                 << QByteArrayList{"09A02401,000102FF,FFFFFFFF>09A12501,000102AA,06FFFFFF",
                                                   "09A02402,000102FF,FFFFFFFF>09A12502,000102AA,06FFFFFF"};
    // A mask may be typed in hex or decimal: 0x0003 comes back as 0003 and 65 as 41. The last step
    // reads board 2's other mask, which must still be 0000.
    QTest::newRow("masks") << QStringList{"--set", "1:bic.voltage_channel_mask=0x0003", "--set",
                                          "2:bic.temperature_channel_mask=65"}
                           << QByteArrayList{"09A02401,000200FF,FFFFFFFF>09A12501,000200AA,0003FFFF",
                                             "09A02402,000100FF,FFFFFFFF>09A12502,000100AA,41FFFFFF",
                                             "09A02402,000200FF,FFFFFFFF>09A12502,000200AA,0000FFFF"};
    // Board settings given after an address go to the board's new address.
    QTest::newRow("address") << QStringList{"--set", "2:bic.address=7", "--set", "2:bic.cell_count=9"}
                             << QByteArrayList{"09A02407,000101FF,FFFFFFFF>09A12507,000101AA,09FFFFFF",
                                               "09A02402,000101FF,FFFFFFFF>",
                                               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,01FFFFFF"};
    QTest::newRow("calibrations") << QStringList{"--set", "power_meter.current_range=250", "--set",
                                                 "gbt.dc_port_current_zero=30000"}
                                  << QByteArrayList{"09A0011C,FFFFFFFF,FFFFFFFF>09A1011D,437A0000",
                                                    "09A0FA1C,FFFFFFFF,FFFFFFFF>09A1FA1D,7530FFFF"};
    // --nak turns down saves that arrive over the connection, but the value given at the start
    // still has to be in place.
    QTest::newRow("--nak leaves presets alone")
        << QStringList{"--set", "bic.thermistor_type=9", "--nak"}
        << QByteArrayList{"09A00104,FFFFFFFF,FFFFFFFF>09A10105,09FFFFFF"};
}

// A simulator started with other values than the defaults shows them.
void TestSimParameters::presets() {
    // Steps run in order over a single connection to one simulator started with the row's options.
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, steps);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    runSteps(peer, steps);
}

// For a refused parameter both the read and the save answer 55, and the value is not shown. Board
// replies carry the status in the fourth byte of d1, so 000101AA turns into 00010155.
void TestSimParameters::refusedAndIgnored_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("key");
    // "request>answer" for the key (nothing after ">": no answer at all),
    // then for a neighbour on the same identifier, answered as usual.
    QTest::addColumn<QByteArrayList>("asked");
    QTest::addColumn<QByteArray>("neighbour");

    QTest::newRow("refused sub-code")
        << QStringList{"--refuse", "cell.charge_end_voltage"} << QByteArray("cell.charge_end_voltage")
        << QByteArrayList{"09A00180,00FFFFFF,FFFFFFFF>09A10181,0055FFFF,FFFFFFFF",
                          "09A00182,000E10FF,FFFFFFFF>09A10183,0055FFFF,FFFFFFFF"}
        << QByteArray("09A00180,01FFFFFF,FFFFFFFF>09A10181,010D48FF,FFFFFFFF");
    QTest::newRow("refused without sub-code")
        << QStringList{"--refuse", "cell.max_limit_voltage"} << QByteArray("cell.max_limit_voltage")
        << QByteArrayList{"09A00174,FFFFFFFF,FFFFFFFF>09A10175,55FFFFFF,FFFFFFFF",
                          "09A00176,0E74FFFF,FFFFFFFF>09A10177,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A00178,FFFFFFFF,FFFFFFFF>09A10179,09C4FFFF,FFFFFFFF");
    // Besides boards 1 and 2, the save is also sent to target 00, where it has to be refused in
    // the same way.
    QTest::newRow("refused board item on every target")
        << QStringList{"--refuse", "bic.cell_count"} << QByteArray("bic.cell_count")
        << QByteArrayList{"09A02401,000101FF,FFFFFFFF>09A12501,00010155,FFFFFFFF",
                          "09A02402,010101FF,0CFFFFFF>09A12502,01010155,FFFFFFFF",
                          "09A02400,010101FF,0CFFFFFF>09A12500,01010155,FFFFFFFF"}
        << QByteArray("09A02402,000102FF,FFFFFFFF>09A12502,000102AA,08FFFFFF");
    QTest::newRow("refused address")
        << QStringList{"--refuse", "bic.address"} << QByteArray("bic.address")
        << QByteArrayList{"09A02000,FFFFFFFF,FFFFFFFF>09A12100,55FFFFFF,FFFFFFFF",
                          "09A02200,07FFFFFF,FFFFFFFF>09A12300,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A02401,000101FF,FFFFFFFF>09A12501,000101AA,10FFFFFF");
    QTest::newRow("refused calibration")
        << QStringList{"--refuse", "power_meter.current_zero"} << QByteArray("power_meter.current_zero")
        << QByteArrayList{"09A00120,FFFFFFFF,FFFFFFFF>09A10121,55FFFFFF,FFFFFFFF",
                          "09A00122,017530FF,FFFFFFFF>09A10123,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A0011C,FFFFFFFF,FFFFFFFF>09A1011D,43480000,FFFFFFFF");
    QTest::newRow("ignored sub-code")
        << QStringList{"--ignore", "temperature.charge_low_protection"}
        << QByteArray("temperature.charge_low_protection")
        << QByteArrayList{"09A00190,05FFFFFF,FFFFFFFF>", "09A00192,05ECFFFF,FFFFFFFF>"}
        << QByteArray("09A00190,04FFFFFF,FFFFFFFF>09A10191,0405FFFF,FFFFFFFF");
    QTest::newRow("ignored mask") << QStringList{"--ignore", "bic.voltage_channel_mask"}
                                  << QByteArray("bic.voltage_channel_mask")
                                  << QByteArrayList{"09A02402,000200FF,FFFFFFFF>",
                                                    "09A02402,010200FF,0003FFFF>"}
                                  << QByteArray("09A02402,000100FF,FFFFFFFF>09A12502,000100AA,00FFFFFF");
    QTest::newRow("ignored charger value")
        << QStringList{"--ignore", "gbt.charger_max_current"} << QByteArray("gbt.charger_max_current")
        << QByteArrayList{"09A0FA20,02FFFFFF,FFFFFFFF>"}
        << QByteArray("09A0FA20,03FFFFFF,FFFFFFFF>09A1FA21,0301FFFF,3F800000");
    // The key names the refused parameter, because only answered steps are put to the tool's own
    // checks; the ignored one gives no frame to check.
    QTest::newRow("one refused, one ignored")
        << QStringList{"--refuse", "signal.buzzer", "--ignore", "signal.auto_discharge"}
        << QByteArray("signal.buzzer")
        << QByteArrayList{"09A00162,0500FFFF,FFFFFFFF>09A10163,0555FFFF,FFFFFFFF",
                          "09A00160,00FFFFFF,FFFFFFFF>"}
        << QByteArray("09A00160,01FFFFFF,FFFFFFFF>09A10161,0100FFFF,FFFFFFFF");
}

// A refusal stands where the tool looks for "AA"; an ignored parameter gets
// nothing. Either way only that parameter is concerned.
void TestSimParameters::refusedAndIgnored() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, key);
    QFETCH(QByteArrayList, asked);
    QFETCH(QByteArray, neighbour);

    const core::ParamEntry &entry = core::paramEntry(key.toStdString());
    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The neighbour comes last on the same connection, so its normal answer also shows that the
    // simulator still responds after a refusal or a silence.
    for (const QByteArray &step : asked + QByteArrayList{neighbour}) {
        const QByteArrayList parts = step.split('>');
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(parts[0]), &f));
        QByteArrayList answers;
        for (const Frame &frame : f)
            answers.append(frame.id + "," + frame.d1 + "," + frame.d2);
        // Joining all frames makes a surplus answer fail as well. A step that ends in ">" splits
        // into a request and an empty part, which equals the join of no frames.
        QCOMPARE(answers.join(';'), parts[1]);
        // Without a frame there is no f[0] to look at, and the neighbour is answered normally, so
        // the checks for a refusal below do not apply to it.
        if (f.isEmpty() || step == neighbour)
            continue;
        // The exact text has been compared already; this asks whether the tool's own decoding also
        // sees a refusal. Board replies go through decodeBicReply, while for other entries only
        // the answer to a save is put to isSaveAccepted.
        if (entry.boardItem)
            QCOMPARE(core::decodeBicReply(f[0].d1.toStdString(), f[0].d2.toStdString()).target,
                     core::BicReplyTarget::None);
        else if (parts[0].startsWith(entry.saveId))
            QVERIFY(!core::isSaveAccepted(entry, f[0].d1.toStdString()));
    }
}

// Runs the tests with a QCoreApplication, which provides an event loop without needing a display.
// The .moc include after it is required because the Q_OBJECT class is defined in this .cpp and not
// in a header.
QTEST_GUILESS_MAIN(TestSimParameters)
#include "test_sim_parameters.moc"
