// Every parameter of the catalogue through the parameter model alone (no
// labels): read, value reply, save, acknowledgement, refusal and time-out.
#include "core/codecs.h"
#include "core/param_catalogue.h"
#include "session/bic_boards.h"
#include "session/parameter.h"
#include "support/harness.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using session::ParamStatus;
using session::ParamValue;
using session::RefusalReason;
using test::Harness;

namespace {

// The frame is spelled out here so that tests compare complete frames byte for byte. 0000007B is
// 123 in hex, the BMC number typed by the tests.
QByteArray request(const std::string &id, const core::Words &w) {
    return QByteArray::fromStdString("T,0000007B,6," + id + "," + w.d1 + "," + w.d2 + ",\r\n");
}

void reply(Harness &h, const std::string &id, const core::Words &w) {
    // Differs from a request in the third field, 7 instead of 6, and in ending with a bare line
    // feed.
    h.serial->inject(QByteArray::fromStdString("T,0000007B,7," + id + "," + w.d1 + "," + w.d2 + ",\n"));
}

// What a save of this entry sends as its value: the second item, or 12.
std::string savedValue(const core::ParamEntry &e) {
    // Item texts are separated by '|'. A Raw entry sends the text of the item itself; other codecs
    // send its index as two hex digits, here 01.
    if (e.items) {
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        return e.codec == core::ParamCodec::Raw ? items[1].toStdString() : core::toHex2(1);
    }
    // The result is dereferenced unchecked, so "12" has to be valid input for every entry without
    // items that reaches this point.
    return *core::encodeInput(e.rule, e.codec, "12");
}

// Has to make the same choice as savedValue(), item 1 or "12", because everyEntry() compares the
// frame sent by this with words built from that.
bool write(session::Parameter &p, const core::ParamEntry &e) {
    return e.items ? p.writeItem(1) : p.write(QStringLiteral("12"));
}

void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
    // Discards whatever starting up has sent, so that the next take() holds the test's own frame
    // and nothing before it.
    h.serial->take();
}

// A board's identifier where the entry's requests carry one ("09A024.."), else the identifier.
std::string boardId(const char *id, const std::string &board) {
    const std::string s = id;
    // "09A024.." with board "03" becomes "09A02403". An identifier without the dots, such as
    // "09A02000", comes back unchanged, so the board does not show in the frame.
    return s.ends_with("..") ? s.substr(0, s.size() - 2) + board : s;
}

// The second word of a save: a typed text, or the mask a page composes ("mask:N").
bool writeBoard(session::Parameter &p, const QString &input) {
    // "mask:0202" is parsed as hex 0x0202. writeMask() gives no verdict that is used here, so a
    // mask counts as accepted.
    if (input.startsWith(u"mask:")) {
        p.writeMask(input.mid(5).toUInt(nullptr, 16));
        return true;
    }
    return p.write(input);
}

} // namespace

// Entries of BMC scope are driven from the catalogue itself, while board entries have their frames
// written out by hand. In both cases the tests inject replies at the serial end and look at
// status, reason, value and display separately, because these do not move together.
class TestParameters : public QObject {
    Q_OBJECT

private slots:
    void everyEntry_data() {
        QTest::addColumn<QByteArray>("key");
        // Rows come from the catalogue, so a readable BMC entry added there is tested without a
        // change here.
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            // Board settings go to one board's address; their room builds the requests.
            if (e.scope == core::ParamScope::Bmc && e.readable())
                QTest::newRow(e.key) << QByteArray(e.key);
        }
    }
    // The stages build on each other: idle link, read, time-out, refused save, accepted save, bad
    // input. The last one expects the "Done" left by the accepted save, so stages cannot be
    // reordered freely.
    void everyEntry() {
        QFETCH(QByteArray, key);
        const core::ParamEntry &e = core::paramEntry(key.toStdString());
        const std::string sub = e.subCode;
        Harness h;
        const char *const keys[] = {e.key};
        session::Parameters set(h.link(), keys);
        session::Parameter &p = set.at(e.key);
        QCOMPARE(p.status(), ParamStatus::Unknown);
        QCOMPARE(p.display(), QStringLiteral("*"));

        // An idle link: the wait shows, nothing goes out, and the reason is kept.
        p.read();
        QCOMPARE(p.display(), QStringLiteral("Wait"));
        QCOMPARE(p.reason(), RefusalReason::LinkIdle);
        QVERIFY(h.state().errorFlag);
        // The flag stays up until cleared, and the check after the saves needs to start from
        // false.
        h.state().errorFlag = false;

        h.startSerial();
        h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
        h.serial->take();
        p.read();
        QCOMPARE(p.status(), ParamStatus::Waiting);
        QCOMPARE(h.serial->take(), request(e.readId, core::requestWords(sub, {}, {})));

        // A value reply: for another sub-code it is left alone.
        const std::string value = e.savable() && !e.calibration ? savedValue(e) : "01";
        const core::Words words = core::requestWords(sub, e.slot, value);
        // An entry without a sub-code has nothing a foreign reply could differ in, so this check
        // does not apply to it.
        if (!sub.empty()) {
            reply(h, e.readReplyKey(), core::requestWords("FE", e.slot, value));
            QCOMPARE(p.status(), ParamStatus::Waiting);
        }
        // Created after the foreign reply, so the single signal counted belongs to the entry's own
        // reply.
        QSignalSpy arrived(&p, &session::Parameter::valueArrived);
        reply(h, e.readReplyKey(), words);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(p.status(), ParamStatus::Done);
        QCOMPARE(p.value().d1, words.d1);
        QCOMPARE(p.value().d2, words.d2);
        QVERIFY(p.value().at.isValid());
        QCOMPARE(p.shown(), core::ParamShown::Value);
        QCOMPARE(p.display(), p.valueText());
        QVERIFY(!p.valueText().isEmpty());
        if (!e.replyRead && e.savable()) {
            // The reply carried item 1 or the number 12. An S8 entry with items is the exception:
            // it reports a plain number, 1.0, and not an item.
            if (e.items && e.codec != core::ParamCodec::S8) {
                QCOMPARE(p.value().kind, ParamValue::Kind::Item);
                QCOMPARE(p.value().item, 1);
            } else {
                QCOMPARE(p.value().kind, ParamValue::Kind::Number);
                QCOMPARE(p.value().number, e.items ? 1.0 : 12.0);
            }
        }

        // Time-out: a read nobody answers gives up with its reason; the display keeps waiting.
        QDateTime now = QDateTime::currentDateTime();
        // The link reads the time through this reference, so moving now forward makes the wait
        // expire without sleeping.
        h.link().setClock([&now] { return now; });
        p.read();
        h.serial->take();
        // One watch period beyond the reply limit puts the tick clearly past the deadline.
        now = now.addMSecs(comm::Link::kReplyWaitMs + comm::Link::kWatchPeriodMs);
        h.link().watchTick();
        QCOMPARE(p.status(), ParamStatus::Refused);
        QCOMPARE(p.reason(), RefusalReason::NoReply);
        // Status and display part ways here: the status is Refused while the text still says
        // "Wait".
        QCOMPARE(p.display(), QStringLiteral("Wait"));

        if (!e.savable() || e.calibration)
            return; // calibration saves send factors the power-meter rooms compute
        QVERIFY(write(p, e));
        QCOMPARE(h.serial->take(), request(e.saveId, words));
        // The verdict takes two digits of the first word, right after the sub-code. With a
        // two-digit sub-code it starts at position 3, as in 00AAFFFF; without one it starts at
        // position 1, as in AAFFFFFF.
        const core::Words no =
            core::requestWords(sub, {1, static_cast<unsigned char>(sub.size() + 1), 2}, "55");
        const core::Words yes =
            core::requestWords(sub, {1, static_cast<unsigned char>(sub.size() + 1), 2}, "AA");
        reply(h, e.saveReplyKey(), no);
        QCOMPARE(p.status(), ParamStatus::Refused);
        QCOMPARE(p.reason(), RefusalReason::RefusedByBmc);
        QCOMPARE(p.display(), QStringLiteral("Wait"));
        // The refused save must leave the parameter usable: an identical save goes out again and
        // can then be accepted.
        QVERIFY(write(p, e));
        QCOMPARE(h.serial->take(), request(e.saveId, words));
        reply(h, e.saveReplyKey(), yes);
        QCOMPARE(p.status(), ParamStatus::Done);
        QCOMPARE(p.display(), QStringLiteral("Done"));
        // The window's BIC page hears the same replies: its two rows take a refusal for a fault.
        QCOMPARE(h.state().errorFlag, key == "bic.installed_count" || key == "bic.thermistor_type");
        // Cleared so that the check at the end proves the refused input itself raised the flag.
        h.state().errorFlag = false;

        // Refused input: nothing is sent, the display stays, errorFlag rises.
        if (!e.items) {
            QVERIFY(!p.write(QStringLiteral("abc")));
            QCOMPARE(p.reason(), RefusalReason::NotANumber);
            // This text counts as a number and fails on its size, which gives a different reason
            // from "abc".
            QVERIFY(!p.write(QStringLiteral("1e30")));
            QCOMPARE(p.reason(), RefusalReason::OutOfBounds);
        } else {
            // Entries with items are refused by index, and -1 lies just below the first item.
            QVERIFY(!p.writeItem(-1));
            QCOMPARE(p.reason(), RefusalReason::OutOfBounds);
        }
        QCOMPARE(p.display(), QStringLiteral("Done"));
        QVERIFY(h.serial->take().isEmpty());
        QVERIFY(h.state().errorFlag);
    }

    // Every board's settings through its own parameter objects: requests
    // carry the board's address, and a reply reaches the board last asked.
    void everyBoardEntry_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("readId");
        QTest::addColumn<QByteArray>("readD1");
        QTest::addColumn<QByteArray>("replyId");
        QTest::addColumn<QByteArray>("replyD1");
        QTest::addColumn<QByteArray>("replyD2");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("input"); // empty: not savable
        QTest::addColumn<QByteArray>("saveId");
        QTest::addColumn<QByteArray>("saveD1");
        QTest::addColumn<QByteArray>("saveD2");
        QTest::addColumn<QByteArray>("ackId");
        QTest::addColumn<QByteArray>("ackD1");
        QTest::addColumn<QByteArray>("refusalD1");
        // The save fields default to null, so a read-only setting ends its line after the number.
        // They turn into empty strings below, and the empty input tells the test to stop after the
        // read part.
        struct Case {
            const char *key, *readId, *readD1, *replyId, *replyD1, *replyD2, *text;
            double number;
            const char *input = nullptr, *saveId = nullptr, *saveD1 = nullptr, *saveD2 = nullptr,
                       *ackId = nullptr, *ackD1 = nullptr, *refusalD1 = nullptr;
        };
        // In the 09A024 frames d1 starts with 00 for a read and 01 for a save, and ends in AA for
        // accepted or 55 for refused. Numbers travel as hex: 16 is 10 and 18 is 12. For the masks
        // the top bit is dropped, so 8005 counts as 5 and 83 as 3.
        const Case cases[] = {
            {"bic.firmware_version", "09A024..", "000000FF", "09A125..", "000000AA", "00000064", "100", 100},
            {"bic.cell_count", "09A024..", "000101FF", "09A125..", "000101AA", "10FFFFFF", "16", 16, "16",
             "09A024..", "010101FF", "10FFFFFF", "09A125..", "010101AA", "01010155"},
            {"bic.temperature_sensor_count", "09A024..", "000102FF", "09A125..", "000102AA", "08FFFFFF", "8",
             8, "0", "09A024..", "010102FF", "00FFFFFF", "09A125..", "010102AA", "01010255"},
            // A mask read shows "Done"; the value is the mask (channel 16 has no bit).
            {"bic.voltage_channel_mask", "09A024..", "000200FF", "09A125..", "000200AA", "8005FFFF", "Done",
             5, "mask:0202", "09A024..", "010200FF", "0202FFFF", "09A125..", "010200AA", "01020055"},
            {"bic.temperature_channel_mask", "09A024..", "000100FF", "09A125..", "000100AA", "83FFFFFF",
             "Done", 3, "mask:7F", "09A024..", "010100FF", "7FFFFFFF", "09A125..", "010100AA", "01010055"},
            // The address goes to the BMC's own identifiers, which name no board.
            {"bic.address", "09A02000", "FFFFFFFF", "09A12100", "05FFFFFF", "FFFFFFFF", "5", 5, "18",
             "09A02200", "12FFFFFF", "FFFFFFFF", "09A12300", "AAFFFFFF", "55FFFFFF"},
        };
        for (const Case &c : cases) {
            QTest::newRow(c.key) << QByteArray(c.key) << QByteArray(c.readId) << QByteArray(c.readD1)
                                 << QByteArray(c.replyId) << QByteArray(c.replyD1) << QByteArray(c.replyD2)
                                 << QString::fromLatin1(c.text) << c.number
                                 << QString::fromLatin1(c.input ? c.input : "")
                                 << QByteArray(c.saveId ? c.saveId : "")
                                 << QByteArray(c.saveD1 ? c.saveD1 : "")
                                 << QByteArray(c.saveD2 ? c.saveD2 : "") << QByteArray(c.ackId ? c.ackId : "")
                                 << QByteArray(c.ackD1 ? c.ackD1 : "")
                                 << QByteArray(c.refusalD1 ? c.refusalD1 : "");
        }
    }
    void everyBoardEntry() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, readId);
        QFETCH(QByteArray, readD1);
        QFETCH(QByteArray, replyId);
        QFETCH(QByteArray, replyD1);
        QFETCH(QByteArray, replyD2);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(QString, input);
        QFETCH(QByteArray, saveId);
        QFETCH(QByteArray, saveD1);
        QFETCH(QByteArray, saveD2);
        QFETCH(QByteArray, ackId);
        QFETCH(QByteArray, ackD1);
        QFETCH(QByteArray, refusalD1);
        const std::string k = key.toStdString();
        Harness h;
        session::BicBoards boards(h.link());
        // The reference must stay valid while other boards are added, since first is used to the
        // end of the test.
        session::Parameter &first = boards.at("03", k);
        session::Parameter &second = boards.at("FE", k);
        // Board 00 is listed although nobody asked for it, and the addresses come in ascending
        // order.
        QCOMPARE(boards.addresses(), (std::vector<std::string>{"00", "03", "FE"}));
        QCOMPARE(&boards.at("03", k), &first); // kept, not made again
        QCOMPARE(first.display(), QStringLiteral("*"));

        first.read();
        QCOMPARE(first.display(), QStringLiteral("Wait"));
        QCOMPARE(first.reason(), RefusalReason::LinkIdle);
        h.state().errorFlag = false;

        start(h);
        const auto sent = [&](const QByteArray &id, const std::string &board, const QByteArray &d1,
                              const QByteArray &d2) {
            return request(boardId(id.constData(), board), {d1.toStdString(), d2.toStdString()});
        };
        const auto answer = [&](const QByteArray &id, const std::string &board, const QByteArray &d1,
                                const QByteArray &d2) {
            reply(h, boardId(id.constData(), board), {d1.toStdString(), d2.toStdString()});
        };
        // One board's exchange is finished before the next begins. That matters for bic.address,
        // whose replies name no board and go to the one asked last.
        for (auto [p, other, board] : {std::tuple{&first, &second, std::string("03")},
                                       std::tuple{&second, &first, std::string("FE")}}) {
            // On the first pass this is the untouched "*", on the second the value just read for
            // board 03.
            const QString before = other->display();
            p->read();
            QCOMPARE(p->status(), ParamStatus::Waiting);
            QCOMPARE(h.serial->take(), sent(readId, board, readD1, "FFFFFFFF"));
            QSignalSpy arrived(p, &session::Parameter::valueArrived);
            answer(replyId, board, replyD1, replyD2);
            QCOMPARE(arrived.count(), 1);
            QCOMPARE(p->status(), ParamStatus::Done);
            QCOMPARE(p->display(), text);
            QCOMPARE(p->value().kind, ParamValue::Kind::Number);
            QCOMPARE(p->value().number, number);
            // The raw word is kept whole: a voltage mask of 8005FFFF has the number 5, but d2
            // still carries the top bit.
            QCOMPARE(p->value().d2, replyD2.toStdString());
            QCOMPARE(other->display(), before); // the other board's value is its own
        }

        // A reply for another item is not this setting's.
        answer(replyId, "FE", "000300AA", replyD2);
        QCOMPARE(second.status(), ParamStatus::Done);

        // Time-out: the board asked gives up, the other keeps its value.
        QDateTime now = QDateTime::currentDateTime();
        h.link().setClock([&now] { return now; });
        // Only board 03 is asked, so the expired wait must not touch board FE, which still holds
        // its value from the loop above.
        first.read();
        h.serial->take();
        now = now.addMSecs(comm::Link::kReplyWaitMs + comm::Link::kWatchPeriodMs);
        h.link().watchTick();
        QCOMPARE(first.reason(), RefusalReason::NoReply);
        QCOMPARE(first.display(), QStringLiteral("Wait"));
        QCOMPARE(second.status(), ParamStatus::Done);

        // A read-only setting refuses a write outright and sends nothing. The rest of the test
        // needs save frames, which such a setting does not have.
        if (input.isEmpty()) {
            QVERIFY(!first.write(QStringLiteral("1")));
            QVERIFY(h.serial->take().isEmpty());
            return;
        }
        for (auto [p, board] :
             {std::pair{&first, std::string("03")}, std::pair{&second, std::string("FE")}}) {
            QVERIFY(writeBoard(*p, input));
            QCOMPARE(h.serial->take(), sent(saveId, board, saveD1, saveD2));
            // The refusal comes before the acceptance, so "Done" at the end is proof of the second
            // save and not a leftover.
            answer(ackId, board, refusalD1, "FFFFFFFF");
            QCOMPARE(p->status(), ParamStatus::Refused);
            QCOMPARE(p->reason(), RefusalReason::RefusedByBmc);
            QCOMPARE(p->display(), QStringLiteral("Wait"));
            QVERIFY(writeBoard(*p, input));
            // The frame equals the one compared a few lines above, so it is just removed from the
            // queue.
            h.serial->take();
            answer(ackId, board, ackD1, "FFFFFFFF");
            QCOMPARE(p->status(), ParamStatus::Done);
            QCOMPARE(p->display(), QStringLiteral("Done"));
        }
        // A refusal by the board is not treated as a fault here, unlike in refusalAsError(): the
        // flag has stayed down through both refusals.
        QVERIFY(!h.state().errorFlag);
        // Masks are not typed as text, so bad text is tried on the number settings alone. 256 is
        // the first number that no longer fits the two hex digits of the frame.
        if (!input.startsWith(u"mask:")) {
            QVERIFY(!first.write(QStringLiteral("abc")));
            QCOMPARE(first.reason(), RefusalReason::NotANumber);
            QVERIFY(!first.write(QStringLiteral("256")));
            QCOMPARE(first.reason(), RefusalReason::OutOfBounds);
            QVERIFY(h.serial->take().isEmpty());
            QVERIFY(h.state().errorFlag);
        }
    }

    // Where a refused save is a fault: "Error" and the error flag; an accepted one still says "Done".
    void refusalAsError() {
        Harness h;
        const char *const keys[] = {"bic.thermistor_type"};
        session::Parameters set(h.link(), keys);
        session::Parameter &p = set.at("bic.thermistor_type");
        // Without this a refusal leaves the display at "Wait", as everyEntry() checks for the same
        // key.
        p.setErrorOnRefusal(true);
        start(h);
        QVERIFY(p.write(QStringLiteral("3")));
        QCOMPARE(h.serial->take(), request("09A00106", {"03FFFFFF", "FFFFFFFF"}));
        reply(h, "09A10107", {"55FFFFFF", "FFFFFFFF"});
        QCOMPARE(p.reason(), RefusalReason::RefusedByBmc);
        QCOMPARE(p.display(), QStringLiteral("Error"));
        QVERIFY(h.state().errorFlag);
        // Lowered by hand so that the last check shows an accepted save does not raise it again.
        // The display needs no reset, since the new save replaces "Error".
        h.state().errorFlag = false;
        QVERIFY(p.write(QStringLiteral("3")));
        reply(h, "09A10107", {"AAFFFFFF", "FFFFFFFF"});
        QCOMPARE(p.display(), QStringLiteral("Done"));
        QVERIFY(!h.state().errorFlag);
    }
};

QTEST_MAIN(TestParameters)
#include "test_parameters.moc"
