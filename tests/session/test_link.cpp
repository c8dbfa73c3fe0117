// The link's routing and its tracker of requests, on a session fixture.
#include "core/codecs.h"
#include "session/cell_sweep.h"
#include "session/device.h"
#include "session/parameter.h"
#include "session/telemetry.h"
#include "support/session_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using test::SessionFixture;

namespace {

// One entry of a test's script: a request to send or a reply to feed in, with its identifier and
// first data word. The second data word plays no part in these cases.
struct Step {
    enum Kind { Request, Reply } kind;
    std::string id, d1;
};
using Steps = std::vector<Step>;

Step ask(std::string id, std::string d1) {
    return {Step::Request, std::move(id), std::move(d1)};
}
Step answer(std::string id, std::string d1) {
    return {Step::Reply, std::move(id), std::move(d1)};
}

} // namespace

// QTest keeps each data column in a QVariant, so Steps has to be a declared metatype before
// addColumn() and QFETCH can use it. The macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Steps)

class TestLink : public QObject {
    Q_OBJECT
private slots:
    // Several rooms need the same replies: none takes them from another.
    void everyListenerGetsEachReply() {
        SessionFixture f;
        // The device's telemetry listens to the same identifier, so the records counter shows that
        // the listeners attached by hand don't take the reply from it.
        session::Device device(f.link);
        int records = 0;
        QObject::connect(&device.telemetry(), &session::Telemetry::recordArrived, &f.link,
                         [&] { ++records; });
        QStringList heard;
        f.link.attach("09A10013", [&](const std::string &, const std::string &d1, const std::string &) {
            heard << QStringLiteral("first ") + QString::fromStdString(d1);
        });
        f.link.attach("09A10013", [&](const std::string &, const std::string &d1, const std::string &) {
            heard << QStringLiteral("second ") + QString::fromStdString(d1);
        });
        auto *owner = new QObject;
        // The last argument ties the listener to an owner. The owner is deleted before any reply
        // arrives, so "gone" must never be heard.
        f.link.attach(
            "09A10013",
            [&](const std::string &, const std::string &, const std::string &) { heard << "gone"; }, owner);
        delete owner;
        f.start();
        f.reply("09A10013", "01020304");
        QCOMPARE(heard, (QStringList{QStringLiteral("first 01020304"), QStringLiteral("second 01020304")}));
        QCOMPARE(records, 1);

        QObject keeper;
        f.link.attach(
            "09A10013",
            [&](const std::string &, const std::string &, const std::string &) { heard << "kept"; }, &keeper);
        // Here the owner stays alive and the listener is removed explicitly, the other way a
        // listener can end.
        f.link.detach(&keeper);
        f.reply("09A10013", "01020304");
        // Two entries from each of the two replies make 4; a fifth would be "kept" from the
        // detached listener.
        QCOMPARE(heard.size(), 4);
    }

    // Which requests are reported unanswered 3 s after their lines were written.
    void unansweredRequests_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("unanswered");
        // In the board rows the last two digits of the identifiers pair up: 09A12501 answers
        // 09A02401.
        QTest::newRow("boards answered at once")
            << Steps{ask("09A02401", "000000FF"),    ask("09A02402", "000000FF"),
                     ask("09A02404", "000000FF"),    answer("09A12501", "000000AA"),
                     answer("09A12502", "000000AA"), answer("09A12504", "000000AA")}
            << QStringList{};
        // Neither reply names board 02 or 04 in its identifier, yet neither request may be
        // reported.
        QTest::newRow("board echo not promised")
            << Steps{ask("09A02402", "000101FF"), ask("09A02404", "000101FF"), answer("09A12500", "00010110"),
                     answer("09A12500", "00010110")}
            << QStringList{};
        QTest::newRow("board reply settles its own board")
            << Steps{ask("09A02402", "000101FF"), ask("09A02404", "000101FF"), answer("09A12504", "00010110")}
            << QStringList{"09A02402"};
        // The board matches, but the reply's data starts with 0000 where the request asked for
        // 0001, so the request stays open.
        QTest::newRow("board reply of another item")
            << Steps{ask("09A02402", "000101FF"), answer("09A12502", "00000010")} << QStringList{"09A02402"};
        // Two identical requests and one reply: the reply may settle just one of them, so the
        // identifier is reported once.
        QTest::newRow("one reply settles one request")
            << Steps{ask("09A00012", "FFFFFFFF"), ask("09A00012", "FFFFFFFF"), answer("09A10013", "01020304")}
            << QStringList{"09A00012"};
        // These pairs match only because the test calls answerFamily() first; each reply's number
        // is one above its request's, 00 to 01 and 02 to 03.
        QTest::newRow("factory family")
            << Steps{ask("09A0FF00", "12345678"), ask("09A0FF02", "00000010"), answer("09A13001", "AAFFFFFF"),
                     answer("09A13003", "AAFFFFFF")}
            << QStringList{};
        // Both requests share an identifier and differ in the first byte of the data. The reply
        // starts with 01, so it settles row 01 and leaves row 00 waiting.
        QTest::newRow("rows sharing an identifier")
            << Steps{ask("09A00178", "00FFFFFF"), ask("09A00178", "01FFFFFF"), answer("09A10179", "01000E10")}
            << QStringList{"09A00178"};
        // The expected list is in the order the requests were sent, so the order of the reports is
        // checked too.
        QTest::newRow("nothing answered") << Steps{ask("09A00174", "FFFFFFFF"), ask("09A0001E", "00FFFFFF")}
                                          << QStringList{"09A00174", "09A0001E"};
    }
    void unansweredRequests() {
        QFETCH(Steps, steps);
        QFETCH(QStringList, unanswered);
        SessionFixture f;
        f.link.answerFamily("09A0FF", "09A130");
        // The second argument is the leading data byte, which gives each row of the shared
        // identifier a name of its own.
        f.link.nameRequest("09A00178", "00", QStringLiteral("甲"), QStringLiteral("row 0"));
        f.link.nameRequest("09A00178", "01", QStringLiteral("乙"), QStringLiteral("row 1"));
        f.start();
        for (const Step &s : steps) {
            if (s.kind == Step::Request)
                f.link.sendCanRequest(s.id, s.d1, "FFFFFFFF");
            else
                f.reply(s.id, s.d1);
        }
        // No fixture time passes while the steps run, so all the requests fall due together.
        // Stopping 1 ms short and then passing that last millisecond pins the exact moment of the
        // report.
        f.pass(comm::Link::kReplyWaitMs - 1);
        QVERIFY(f.notes.isEmpty());
        f.pass(1);
        QStringList ids;
        for (const std::string &id : f.unanswered)
            ids << QString::fromStdString(id);
        QCOMPARE(ids, unanswered);
        // Said once.
        f.pass(comm::Link::kReplyWaitMs);
        QCOMPARE(f.notes.size(), unanswered.size());
        // Reported requests leave the tracker too, so nothing stays pending whether it was
        // answered or not.
        QCOMPARE(f.link.pendingRequests(), std::size_t{0});
    }

    void noteNamesTheRequestAndItsRowKeepsWaiting() {
        SessionFixture f;
        session::Device device(f.link);
        // The empty data prefix names the request without tying it to a row, and the note below
        // must use that name.
        f.link.nameRequest("09A00174", "", QStringLiteral("最高极限电压"), QStringLiteral("Maximum Limit"));
        f.start();
        session::Parameter &limit = *device.bmc("cell.max_limit_voltage");
        limit.read();
        f.pass(comm::Link::kReplyWaitMs);
        const QString note = QStringLiteral("No reply to Maximum Limit after 3 s");
        QCOMPARE(f.notes, QStringList{note});
        QCOMPARE(limit.status(), session::ParamStatus::Refused);
        // Silence shares the Refused status with other refusals, so the reason is what tells it
        // apart. The display stays at Wait all the same, because a reply that comes after the
        // report is still accepted.
        QCOMPARE(limit.reason(), session::RefusalReason::NoReply);
        QCOMPARE(limit.note(), note);
        QCOMPARE(limit.display(), QStringLiteral("Wait"));
        // A late reply still lands.
        f.reply("09A10175", "0E74FFFF");
        QCOMPARE(limit.status(), session::ParamStatus::Done);
        QVERIFY(limit.display() != QStringLiteral("Wait"));
    }

    // Values read before the link restarted are marked old until read again.
    void valuesOfAnEarlierConnectionAreStale_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("Stop and Start") << false;
        QTest::newRow("lost and reconnected") << true;
    }
    void valuesOfAnEarlierConnectionAreStale() {
        QFETCH(bool, lost);
        SessionFixture f;
        session::Device device(f.link);
        session::Parameter &limit = *device.bmc("cell.max_limit_voltage");
        session::Parameter &unread = *device.bmc("cell.min_limit_voltage");
        // This sets the fixture's wall clock, from which the 12:34:56 in the stale text comes.
        f.at = QDateTime(QDate(2024, 5, 6), QTime(12, 34, 56));
        f.start();
        limit.read();
        f.reply("09A10175", "0E74FFFF");
        QVERIFY(!limit.stale());
        // The connection ends either from the transport's side or by the user's toggle; both must
        // give the same result.
        if (lost)
            f.tcp.drop();
        else
            f.link.toggleLink();
        QVERIFY(!limit.stale()); // nothing newer came yet
        // Moving the clock on by a minute tells the time of the reading from the time of the
        // restart: a text built from the restart would say 12:35:56.
        f.at = f.at.addSecs(60);
        f.start();
        QVERIFY(limit.stale());
        // A parameter that was never read has no old value, so a restart must not mark it.
        QVERIFY(!unread.stale());
        QCOMPARE(limit.staleText(false), QStringLiteral("read 12:34:56, before the link restarted"));
        QCOMPARE(limit.staleText(true), QStringLiteral("读取于 12:34:56，链路重启之前"));
        limit.read();
        f.reply("09A10175", "0E10FFFF");
        QVERIFY(!limit.stale());
        QVERIFY(limit.staleText(false).isEmpty());
    }

    // The poll's repeats are one request, reported once until answered.
    void pollRepeatsAreReportedOnce() {
        SessionFixture f;
        f.start();
        // Ten ticks a second apart cover more than three reply waits, so a tracker that treated
        // each poll as a new request would report several times.
        for (int i = 0; i < 10; ++i) {
            f.link.pollTick();
            f.pass(1000);
        }
        QCOMPARE(f.notes, QStringList{QStringLiteral("No reply to BIC count after 3 s")});
        // The reply settles the request and ends the silence, so the next unanswered poll is
        // reported again and brings the notes to 2.
        f.reply("09A10101", "04FFFFFF");
        f.link.pollTick();
        f.pass(comm::Link::kReplyWaitMs);
        QCOMPARE(f.notes.size(), 2);
    }

    // What a replay sends goes nowhere and is awaited by nobody.
    void replayAwaitsNothing() {
        SessionFixture f;
        test::FakeTcp replay;
        // The replay transport is put in before start(), so the link comes up on it and counts as
        // running.
        f.link.setReplay(&replay);
        f.start();
        QVERIFY(f.link.isLinkRunning());
        f.link.sendCanRequest("09A00174", "FFFFFFFF", "FFFFFFFF");
        f.pass(comm::Link::kReplyWaitMs * 2);
        QVERIFY(f.notes.isEmpty());
    }

    // However fast the boards answer, the sweep asks one board per period at
    // most (0: as soon as the frames are in).
    void sweepPacesItself_data() {
        QTest::addColumn<int>("periodMs");
        QTest::newRow("default") << comm::CellSweep::kDefaultPeriodMs;
        QTest::newRow("fast") << 100;
        QTest::newRow("unpaced") << 0;
    }
    void sweepPacesItself() {
        QFETCH(int, periodMs);
        SessionFixture f;
        comm::CellSweep sweep(f.link);
        sweep.setPeriodMs(periodMs);
        QList<int> asked;
        QElapsedTimer clock;
        QList<qint64> at;
        // This slot records the board and the time of each request. It is connected before the
        // clock starts, but it first fires inside setOn(), which comes after clock.start().
        QObject::connect(&sweep, &comm::CellSweep::boardAsked, &sweep, [&](int bic) {
            asked << bic;
            at << clock.elapsed();
        });
        f.start();
        // With three boards learnt the sweep should go 1, 2, 3 and back to 1, which is why four
        // requests are awaited below.
        f.link.learnBicCount(3);
        // Every board answers its request at once with all seven frames.
        QObject::connect(&sweep, &comm::CellSweep::boardAsked, &sweep, [&](int bic) {
            // The zero timer delivers the frames after the sweep's own signal has returned, not in
            // the middle of its request. bic is captured by value because the callback runs after
            // the slot has ended.
            QTimer::singleShot(0, &f.link, [&f, bic] {
                // The identifier is built from the frame number and the board in hex: frame 3 of
                // board 2 is 09A11302.
                for (int k = 1; k <= 7; ++k)
                    f.reply("09A11" + std::to_string(k) + core::toHex2(bic), "0CE40CE4", "0CE40CE4");
            });
        });
        clock.start();
        sweep.setOn(true);
        QCOMPARE(asked, QList<int>{1});
        QTRY_VERIFY_WITH_TIMEOUT(asked.size() >= 4, 10000);
        QCOMPARE(asked.mid(0, 4), (QList<int>{1, 2, 3, 1}));
        // The 1 ms of slack covers rounding to whole milliseconds. With a period of 0 the limit is
        // -1, so that row checks only the order and the count.
        for (int i = 1; i < 4; ++i)
            QVERIFY2(at[i] - at[i - 1] >= periodMs - 1, qPrintable(QString::number(at[i] - at[i - 1])));
        // The event loop does not run between the wait and this line, so both numbers are from the
        // same moment, even if more than four boards were asked.
        QCOMPARE(sweep.requestsSent(), static_cast<quint64>(asked.size()));
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
