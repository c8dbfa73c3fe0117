// Pairing replies with the requests of a factory run, and what each step
// comes to.
#include "core/factory_run.h"

#include <QTest>

using core::factory::RunRecord;
using core::factory::StepResult;

Q_DECLARE_METATYPE(StepResult)

class TestFactoryRun : public QObject {
    Q_OBJECT
private slots:
    void answers_data() {
        QTest::addColumn<QString>("request"); // "id,d1"
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("answer"); // 1 acknowledged, 0 refused, -1 not an answer
        QTest::newRow("AA first") << "09A00176,0E74FFFF"
                                  << "09A10177,AAFFFFFF" << 1;
        QTest::newRow("refused") << "09A00176,0E74FFFF"
                                 << "09A10177,55FFFFFF" << 0;
        QTest::newRow("sub-code echoed, AA") << "09A00162,0601FFFF"
                                             << "09A10163,06AAFFFF" << 1;
        QTest::newRow("sub-code echoed, 55") << "09A00162,0601FFFF"
                                             << "09A10163,0655FFFF" << 0;
        // A value that begins like an acknowledgement is still acknowledged by AA.
        QTest::newRow("value begins AA") << "09A00176,AA74FFFF"
                                         << "09A10177,AAFFFFFF" << 1;
        QTest::newRow("short reply") << "09A00176,0E74FFFF"
                                     << "09A10177,A" << 0;
        QTest::newRow("other identifier") << "09A00176,0E74FFFF"
                                          << "09A10175,AAFFFFFF" << -1;
    }
    void answers() {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(int, answer);
        const std::string q = request.toStdString();
        const std::string r = reply.toStdString();
        const auto a = core::factory::answerOf(q.substr(0, 8), q.substr(9), r.substr(0, 8), r.substr(9));
        QCOMPARE(a ? int(*a) : -1, answer);
    }

    // Three saves under one identifier, answered out of order: the echo
    // decides; a reply without one takes the oldest open request.
    void sharedIdentifier() {
        RunRecord rec(5);
        for (std::size_t i = 0; i < 3; ++i) {
            rec.begin(i);
            rec.sent("09A00132", std::string("0") + char('0' + i) + "FFFFFF");
        }
        rec.begin(3); // refused before sending
        QVERIFY(rec.replied("09A10133", "02AAFFFF"));
        QVERIFY(rec.replied("09A10133", "55FFFFFF"));
        QVERIFY(!rec.replied("09A10135", "AAFFFFFF"));
        QCOMPARE(rec.result(0), StepResult::Refused);
        QCOMPARE(rec.result(1), StepResult::Waiting);
        QCOMPARE(rec.result(2), StepResult::Acknowledged);
        QCOMPARE(rec.result(3), StepResult::NotSent);
        QCOMPARE(rec.result(4), StepResult::NotRun);
        const RunRecord::Counts c = rec.counts();
        QCOMPARE((std::array{c.acknowledged, c.refused, c.waiting, c.notSent, c.notRun}),
                 (std::array{1, 1, 1, 1, 1}));
        // An answered request is not answered again.
        QVERIFY(rec.replied("09A10133", "01AAFFFF"));
        QVERIFY(!rec.replied("09A10133", "01AAFFFF"));
        QCOMPARE(rec.result(1), StepResult::Acknowledged);
    }

    void nothingSentBeforeTheFirstStep() {
        RunRecord rec(2);
        rec.sent("09A00176", "0E74FFFF");
        QVERIFY(!rec.replied("09A10177", "AAFFFFFF"));
        QCOMPARE(rec.counts().notRun, 2);
    }
};

QTEST_APPLESS_MAIN(TestFactoryRun)
#include "test_factory_run.moc"
