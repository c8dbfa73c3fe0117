// Every parameter of the catalogue through the parameter model alone (no
// labels): read, value reply, save, acknowledgement, refusal and time-out.
#include "core/codecs.h"
#include "core/param_catalogue.h"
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

QByteArray request(const std::string &id, const core::Words &w) {
    return QByteArray::fromStdString("T,0000007B,6," + id + "," + w.d1 + "," + w.d2 + ",\r\n");
}

void reply(Harness &h, const std::string &id, const core::Words &w) {
    h.serial->inject(QByteArray::fromStdString("T,0000007B,7," + id + "," + w.d1 + "," + w.d2 + ",\n"));
}

// What a save of this entry sends as its value: the second item, or 12.
std::string savedValue(const core::ParamEntry &e) {
    if (e.items) {
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        return e.codec == core::ParamCodec::Raw ? items[1].toStdString() : core::toHex2(1);
    }
    return *core::encodeInput(e.rule, e.codec, "12");
}

bool write(session::Parameter &p, const core::ParamEntry &e) {
    return e.items ? p.writeItem(1) : p.write(QStringLiteral("12"));
}

} // namespace

class TestParameters : public QObject {
    Q_OBJECT

private slots:
    void everyEntry_data() {
        QTest::addColumn<QByteArray>("key");
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            // Board settings go to one board's address; their room builds the requests.
            if (e.scope == core::ParamScope::Bmc && e.readable())
                QTest::newRow(e.key) << QByteArray(e.key);
        }
    }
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
        if (!sub.empty()) {
            reply(h, e.readReplyKey(), core::requestWords("FE", e.slot, value));
            QCOMPARE(p.status(), ParamStatus::Waiting);
        }
        QSignalSpy arrived(&p, &session::Parameter::valueArrived);
        reply(h, e.readReplyKey(), words);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(p.status(), ParamStatus::Done);
        QCOMPARE(p.value().d1, words.d1);
        QCOMPARE(p.value().d2, words.d2);
        QVERIFY(p.value().at.isValid());
        QCOMPARE(p.display(), p.value().text);
        QVERIFY(!p.value().text.isEmpty());
        if (!e.replyText && e.savable()) {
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
        h.link().setClock([&now] { return now; });
        p.read();
        h.serial->take();
        now = now.addMSecs(comm::Link::kReplyWaitMs + comm::Link::kWatchPeriodMs);
        h.link().watchTick();
        QCOMPARE(p.status(), ParamStatus::Refused);
        QCOMPARE(p.reason(), RefusalReason::NoReply);
        QCOMPARE(p.display(), QStringLiteral("Wait"));

        if (!e.savable() || e.calibration)
            return; // calibration saves send factors the power-meter rooms compute
        QVERIFY(write(p, e));
        QCOMPARE(h.serial->take(), request(e.saveId, words));
        const core::Words no =
            core::requestWords(sub, {1, static_cast<unsigned char>(sub.size() + 1), 2}, "55");
        const core::Words yes =
            core::requestWords(sub, {1, static_cast<unsigned char>(sub.size() + 1), 2}, "AA");
        reply(h, e.saveReplyKey(), no);
        QCOMPARE(p.status(), ParamStatus::Refused);
        QCOMPARE(p.reason(), RefusalReason::RefusedByBmc);
        QCOMPARE(p.display(), QStringLiteral("Wait"));
        QVERIFY(write(p, e));
        QCOMPARE(h.serial->take(), request(e.saveId, words));
        reply(h, e.saveReplyKey(), yes);
        QCOMPARE(p.status(), ParamStatus::Done);
        QCOMPARE(p.display(), QStringLiteral("Done"));
        QVERIFY(!h.state().errorFlag);

        // Refused input: nothing is sent, the display stays, errorFlag rises.
        if (!e.items) {
            QVERIFY(!p.write(QStringLiteral("abc")));
            QCOMPARE(p.reason(), RefusalReason::NotANumber);
            QVERIFY(!p.write(QStringLiteral("1e30")));
            QCOMPARE(p.reason(), RefusalReason::OutOfBounds);
        } else {
            QVERIFY(!p.writeItem(-1));
            QCOMPARE(p.reason(), RefusalReason::OutOfBounds);
        }
        QCOMPARE(p.display(), QStringLiteral("Done"));
        QVERIFY(h.serial->take().isEmpty());
        QVERIFY(h.state().errorFlag);
    }
};

QTEST_MAIN(TestParameters)
#include "test_parameters.moc"
