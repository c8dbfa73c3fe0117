/*
 * Pins the table that maps a reply identifier to a row: its size, its order, and how exact and
 * prefix keys match. Rows are addressed by position, so inserting, removing or moving one shifts
 * the indexes expected here and possibly the completion check position. Besides findRoute, which
 * gives a single index, the tests scan the whole table with routeMatches, so that an identifier
 * claimed by two rows shows up.
 */
#include "core/routing.h"

#include <QSet>
#include <QTest>

namespace {

// Collects the index of each matching row in table order instead of stopping at the first, which
// is what makes an overlap visible.
QList<int> matchingRows(std::string_view id) {
    QList<int> rows;
    const auto table = core::routingTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (core::routeMatches(table[i], id)) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

// Copies by explicit length, since a string_view need not end in a null character.
QByteArray key(const core::Route &r) {
    return QByteArray(r.key.data(), static_cast<qsizetype>(r.key.size()));
}

} // namespace

// The data tables carry these enums as columns, which requires them to be known to QVariant before
// the class uses them.
Q_DECLARE_METATYPE(core::Match)
Q_DECLARE_METATYPE(core::RouteCondition)

class TestRouting : public QObject {
    Q_OBJECT

private slots:
    void tableShape() {
        const auto table = core::routingTable();
        QCOMPARE(table.size(), std::size_t(78));
        // The value is a zero-based row index: 4 is the fifth row, 09A10005. It has to move along
        // if rows are inserted before that one.
        QCOMPARE(core::completionCheckAfter(), std::size_t(4));
        QCOMPARE(key(table[core::completionCheckAfter()]), QByteArray("09A10005"));

        QSet<QByteArray> keys;
        for (const core::Route &r : table) {
            keys.insert(key(r));
        }
        // A set drops duplicates, so 78 entries out of 78 rows mean that no key occurs twice.
        QCOMPARE(keys.size(), qsizetype(78));
    }

    void rows_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<core::Match>("match");
        QTest::addColumn<core::RouteCondition>("condition");
        QTest::addColumn<int>("bit");
        using M = core::Match;
        using C = core::RouteCondition;
        // Row names count from 1 and the index column from 0, so row "51" has index 50. A bit of
        // -1 means that the row has no running-info bit.
        QTest::newRow("1") << 0 << QByteArray("09A10001") << M::Exact << C::None << 0;
        QTest::newRow("3") << 2 << QByteArray("09A10003") << M::Exact << C::None << 2;
        QTest::newRow("5") << 4 << QByteArray("09A10005") << M::Exact << C::None << 4;
        QTest::newRow("6") << 5 << QByteArray("09A10013") << M::Exact << C::None << -1;
        QTest::newRow("7") << 6 << QByteArray("09A1001F") << M::Exact << C::None << -1;
        QTest::newRow("20") << 19 << QByteArray("09A10039") << M::Exact << C::None << -1;
        QTest::newRow("26") << 25 << QByteArray("09A10045") << M::Exact << C::None << -1;
        QTest::newRow("27") << 26 << QByteArray("09A10101") << M::Exact << C::None << -1;
        QTest::newRow("36") << 35 << QByteArray("09A10123") << M::Exact << C::None << -1;
        QTest::newRow("50") << 49 << QByteArray("09A10193") << M::Exact << C::None << -1;
        QTest::newRow("51") << 50 << QByteArray("09A11") << M::Prefix << C::CellFrame << -1;
        QTest::newRow("52") << 51 << QByteArray("09A121") << M::Prefix << C::None << -1;
        QTest::newRow("56") << 55 << QByteArray("09A12F") << M::Prefix << C::None << -1;
        QTest::newRow("57") << 56 << QByteArray("09A130") << M::Prefix << C::FactoryWindowOpen << -1;
        QTest::newRow("58") << 57 << QByteArray("09A1FA0F") << M::Exact << C::None << -1;
        QTest::newRow("66") << 65 << QByteArray("09A1FA1F") << M::Exact << C::None << -1;
        QTest::newRow("71") << 70 << QByteArray("09A1FA31") << M::Exact << C::None << -1;
        QTest::newRow("75") << 74 << QByteArray("09A1FA39") << M::Exact << C::None << -1;
        // The last three rows are not sorted by key: 09A20015 stands before 09A20011. Sorting the
        // table would break these indexes.
        QTest::newRow("76") << 75 << QByteArray("09A20015") << M::Exact << C::EnvWindowOpen << -1;
        QTest::newRow("77") << 76 << QByteArray("09A20011") << M::Exact << C::SwitchWindowOpen << -1;
        QTest::newRow("78") << 77 << QByteArray("09A20017") << M::Exact << C::PositionWindowOpen << -1;
    }
    void rows() {
        QFETCH(int, index);
        QFETCH(QByteArray, key);
        QFETCH(core::Match, match);
        QFETCH(core::RouteCondition, condition);
        QFETCH(int, bit);
        const core::Route &r = core::routingTable()[static_cast<std::size_t>(index)];
        // The global qualifier is needed because QFETCH has declared a local variable named key,
        // which hides the helper.
        QCOMPARE(::key(r), key);
        QVERIFY(r.match == match);
        QVERIFY(r.condition == condition);
        QCOMPARE(int(r.runningInfoBit), bit);
        // findRoute receives the identifier alone and still returns rows that carry a condition,
        // so a found index does not say that the condition holds.
        QCOMPARE(core::findRoute(std::string_view(key.constData(), static_cast<std::size_t>(key.size()))),
                 index);
    }

    // Only the five spot-checked rows carry a condition or a running bit.
    void conditionsAndBitsOnlyWhereListed() {
        // rows_data names five rows with a condition, so a total of five rules out further ones.
        // For the bits it names three, 0, 2 and 4; the other two are covered by this count alone.
        int conditions = 0;
        int bits = 0;
        for (const core::Route &r : core::routingTable()) {
            conditions += r.condition != core::RouteCondition::None ? 1 : 0;
            bits += r.runningInfoBit >= 0 ? 1 : 0;
        }
        QCOMPARE(conditions, 5);
        QCOMPARE(bits, 5);
    }

    void prefixLengths() {
        int prefixes = 0;
        for (const core::Route &r : core::routingTable()) {
            if (r.match == core::Match::Prefix) {
                ++prefixes;
                // 09A11 is the one prefix of five characters, the other six have six. A new prefix
                // of another length fails here.
                QCOMPARE(r.key.size(), r.key == "09A11" ? std::size_t(5) : std::size_t(6));
            } else {
                QCOMPARE(r.key.size(), std::size_t(8));
            }
        }
        QCOMPARE(prefixes, 7);
    }

    // One identifier must never reach two decoders.
    void exactIdentifiersReachOneRow() {
        for (const core::Route &r : core::routingTable()) {
            if (r.match != core::Match::Exact) {
                continue;
            }
            // These three stems keep exact keys clear of the prefix rows, which start with 09A11,
            // 09A12 or 09A13. The scan below then must find the row itself and nothing else.
            QVERIFY2(r.key.starts_with("09A10") || r.key.starts_with("09A1F") || r.key.starts_with("09A20"),
                     key(r).constData());
            QCOMPARE(matchingRows(r.key).size(), qsizetype(1));
        }
    }

    void matching_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("exact") << QByteArray("09A10001") << QList<int>{0};
        QTest::newRow("lower case") << QByteArray("09a10001") << QList<int>{};
        QTest::newRow("exact is whole text") << QByteArray("09A200150") << QList<int>{};
        // Exact rows compare the whole text, so a line end has to be removed before an identifier
        // is looked up.
        QTest::newRow("line end spoils exact") << QByteArray("09A20015\r") << QList<int>{};
        QTest::newRow("lower-case hex digit") << QByteArray("09A1FA0f") << QList<int>{};
        QTest::newRow("cell frame") << QByteArray("09A11101") << QList<int>{50};
        // For a prefix row the tail is not examined, not even for being hex.
        QTest::newRow("cell frame, any tail") << QByteArray("09A117xyz") << QList<int>{50};
        QTest::newRow("five characters suffice") << QByteArray("09A11") << QList<int>{50};
        QTest::newRow("bic address read") << QByteArray("09A12101") << QList<int>{51};
        QTest::newRow("bic command") << QByteArray("09A12503") << QList<int>{53};
        QTest::newRow("factory") << QByteArray("09A13001") << QList<int>{56};
        QTest::newRow("prefix lower case") << QByteArray("09a13001") << QList<int>{};
        // 09A12 is shorter than the six-character prefixes 09A121 to 09A12F, and a partial prefix
        // does not match.
        QTest::newRow("too short for a prefix") << QByteArray("09A12") << QList<int>{};
        QTest::newRow("unknown") << QByteArray("09A1FFFF") << QList<int>{};
        // The table holds reply identifiers: the request 09A00100 has no row, while its reply
        // 09A10101 is at index 26.
        QTest::newRow("request identifier") << QByteArray("09A00100") << QList<int>{};
        QTest::newRow("empty") << QByteArray("") << QList<int>{};
    }
    void matching() {
        QFETCH(QByteArray, id);
        QFETCH(QList<int>, rows);
        QCOMPARE(matchingRows(std::string_view(id.constData(), static_cast<std::size_t>(id.size()))), rows);
    }

    void findRouteMisses() {
        // One character short of the exact key 09A10001 and its neighbours, and under none of the
        // prefixes, so the result is -1.
        QCOMPARE(core::findRoute("09A1000"), -1);
        QCOMPARE(core::findRoute("09a10001"), -1);
        QCOMPARE(core::findRoute(""), -1);
    }
};

QTEST_APPLESS_MAIN(TestRouting)
#include "test_routing.moc"
