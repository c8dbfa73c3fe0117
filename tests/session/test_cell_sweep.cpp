// The cell sweep against bms-sim over TCP: the session alone, no widgets.
#include "core/cell_decode.h"
#include "session/cell_sweep.h"
#include "session/link.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "support/sim_process.h"

#include <QTemporaryDir>
#include <QTest>
#include <map>

using comm::LinkSettings;

namespace {

struct SweptSession {
    SweptSession() {
        link.setChinese(false);
        // What the cell page's decoders do with the count and the frames.
        link.attach("09A10101", [this](const std::string &, const std::string &d1, const std::string &) {
            link.learnBicCount(core::parseInstalledBicCount(d1));
        });
        link.attach("09A11", [this](const std::string &id, const std::string &, const std::string &) {
            ++framesTaken[core::cellFrameBic(id)];
        });
        QObject::connect(&link, &comm::Link::lineSent, &link,
                         [this](const std::string &l) { sent << QString::fromStdString(l); });
        QObject::connect(&sweep, &comm::CellSweep::boardAsked, &sweep, [this](int bic) { asked << bic; });
        QObject::connect(&sweep, &comm::CellSweep::roundFinished, &sweep,
                         [this](const comm::SweepRound &r) { rounds.push_back(r); });
    }
    void start(quint16 port) {
        LinkSettings s;
        s.transport = LinkSettings::Transport::Tcp;
        s.networkMode = LinkSettings::NetworkMode::Direct;
        s.address = QStringLiteral("127.0.0.1");
        s.port = port;
        s.bmcNumber = QStringLiteral("100000000");
        link.setSettings(s);
        link.toggleLink();
    }
    int sentCount(const QString &prefix) const {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const QString &l) { return l.startsWith(prefix); }));
    }

    QTemporaryDir ports;
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, ports.path()};
    comm::CellSweep sweep{link};
    std::map<int, int> framesTaken;
    QList<int> asked;
    std::vector<comm::SweepRound> rounds;
    QStringList sent;
};

QStringList simArgs(int bics, const QList<int> &silent) {
    QStringList args{QStringLiteral("--mode"), QStringLiteral("direct"), QStringLiteral("--port"),
                     QStringLiteral("0"),      QStringLiteral("--bics"), QString::number(bics)};
    for (int b : silent)
        args << QStringLiteral("--silent-bic") << QString::number(b);
    return args;
}

} // namespace

class TestCellSweep : public QObject {
    Q_OBJECT

private slots:
    // Every round asks each installed board once, in order; silent boards are
    // skipped after the time-out and asked again the next round; every
    // answering board's frames reach the decoders; the running-information
    // poll goes on and the planned board is not asked beside the sweep.
    void visitsEveryBoardOncePerRound_data() {
        QTest::addColumn<int>("bics");
        QTest::addColumn<QList<int>>("silent");
        QTest::newRow("all answer") << 4 << QList<int>{};
        QTest::newRow("one silent in the middle") << 4 << QList<int>{3};
        QTest::newRow("first and last silent") << 5 << QList<int>{1, 5};
        QTest::newRow("a single board") << 1 << QList<int>{};
    }
    void visitsEveryBoardOncePerRound() {
        QFETCH(int, bics);
        QFETCH(QList<int>, silent);
        test::SimProcess sim(simArgs(bics, silent));
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        SweptSession s;
        s.sweep.setTimeoutMs(600); // long enough for a loaded machine
        s.link.setReadCells(true); // the cell page's reading is on too
        s.sweep.setOn(true);
        QVERIFY(s.link.sweepingCells());
        s.start(port);
        QTRY_VERIFY_WITH_TIMEOUT(s.rounds.size() >= 2, 20000);

        QList<int> expectedAnswered;
        QList<int> all;
        for (int b = 1; b <= bics; ++b) {
            all << b;
            if (!silent.contains(b))
                expectedAnswered << b;
        }
        for (std::size_t r = 0; r < 2; ++r) {
            const comm::SweepRound &round = s.rounds[r];
            QCOMPARE(round.number, static_cast<int>(r) + 1);
            QCOMPARE(QList<int>(round.answered.begin(), round.answered.end()), expectedAnswered);
            QCOMPARE(QList<int>(round.skipped.begin(), round.skipped.end()), silent);
        }
        QCOMPARE(s.asked.mid(0, 2 * bics), all + all);
        for (int b : expectedAnswered)
            QVERIFY2(s.framesTaken[b] >= 14, qPrintable(QString::number(b)));
        for (int b : silent)
            QCOMPARE(s.framesTaken.count(b), std::size_t{0});
        // One request per board and round: the poll does not ask for board 1 as well.
        QCOMPARE(s.sentCount(QStringLiteral("T,05F5E100,6,09A01001,")), s.asked.count(1));
        QTRY_VERIFY_WITH_TIMEOUT(s.sentCount(QStringLiteral("T,05F5E100,5,")) >= 1, 3000);
    }

    // Off again, the link takes the planned board's frames only and the poll
    // asks for that board itself, as before the sweep.
    void offRestoresThePlannedBoard() {
        test::SimProcess sim(simArgs(3, {}));
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        SweptSession s;
        s.sweep.setOn(true);
        s.start(port);
        QTRY_VERIFY_WITH_TIMEOUT(!s.rounds.empty(), 10000);
        s.sweep.setOn(false);
        QVERIFY(!s.link.sweepingCells());
        QCOMPARE(s.sweep.askedBic(), 0);
        QTest::qWait(300); // frames still in flight
        s.framesTaken.clear();
        s.link.setPlannedBic(2);
        s.link.setReadCells(true);
        const int askedBefore = static_cast<int>(s.asked.size());
        // The wanted board's seven frames, twice (the poll asks every second).
        QTRY_VERIFY_WITH_TIMEOUT(s.framesTaken[2] >= 14, 5000);
        QCOMPARE(s.framesTaken.size(), std::size_t{1});
        QCOMPARE(s.asked.size(), askedBefore);
        // Frames of another board sent unasked are refused while off.
        s.link.dispatchLine("T,05F5E100,7,09A11201,0CE40CE4,0CE40CE4,");
        QCOMPARE(s.framesTaken.count(1), std::size_t{0});
    }

    // A stop in the middle of a round: after the next start the sweep begins
    // again at board 1 once the count is known.
    void restartsAfterStartStop() {
        test::SimProcess sim(simArgs(6, {}));
        const quint16 port = sim.port();
        QVERIFY(port != 0);
        SweptSession s;
        s.sweep.setOn(true);
        s.start(port);
        QTRY_VERIFY_WITH_TIMEOUT(s.asked.size() >= 3, 10000);
        s.link.toggleLink(); // stop
        QCOMPARE(s.sweep.askedBic(), 0);
        s.asked.clear();
        s.rounds.clear();
        s.link.toggleLink(); // start
        QTRY_VERIFY_WITH_TIMEOUT(!s.rounds.empty(), 10000);
        QCOMPARE(s.asked.mid(0, 6), (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(s.rounds[0].answered.size(), std::size_t{6});
    }
};

QTEST_GUILESS_MAIN(TestCellSweep)
#include "test_cell_sweep.moc"
