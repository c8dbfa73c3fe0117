// The consistency rules over known values: each rule holds for a sound set,
// breaks for an unsound one, and stays silent while any of its values is unknown.
#include "core/consistency.h"
#include "core/param_catalogue.h"

#include <QSet>
#include <QTest>

namespace {

// "key=value key=value" into a value map.
std::map<std::string, double, std::less<>> valuesOf(const QString &text) {
    std::map<std::string, double, std::less<>> out;
    // Empty parts are skipped, so the blank where two joined literals meet, or a doubled one,
    // makes no pair. An empty text gives an empty map.
    for (const QString &pair : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(u'=');
        // Each pair needs its equals sign, since kv[1] is read without a check. A number that
        // cannot be parsed becomes 0 without an error, and a repeated key keeps its last value.
        out[kv[0].toStdString()] = kv[1].toDouble();
    }
    return out;
}

// Fills one side only: the BMC values for 0, otherwise the values of that one board. All other
// values stay absent, which the rules treat as unknown.
core::KnownValues known(const QString &text, int bic) {
    core::KnownValues v;
    if (bic == 0)
        v.bmc = valuesOf(text);
    else
        v.boards[bic] = valuesOf(text);
    return v;
}

// Reduces the breaks to their rule ids, in the order checkConsistency reports them, for tests that
// ask only whether a rule fired.
QStringList brokenIds(const core::KnownValues &values) {
    QStringList ids;
    for (const core::RuleBreak &b : core::checkConsistency(values))
        ids << QString::fromLatin1(b.rule->id);
    return ids;
}

// The breaking text has to hold exactly the keys its rule reads and break no other rule, because
// eachRule expects a single break that names all of them.
struct Case {
    const char *rule;
    int bic; // 0: the BMC's values
    // Give every key of the rule here. With one missing the rule stays silent and the row passes
    // without testing anything.
    const char *holding;
    const char *breaking;
};

// Several breaking sets sit exactly on the limit to show that the comparison is strict: a charge
// end of 3650 breaks against a maximum of 3650, and a socket warning of 90 against a protection of
// 90. The board rows use the first count beyond the limit, 17 cells and 9 sensors.
const Case kCases[] = {
    {"cell.charge_end_below_max_limit", 0, "cell.max_limit_voltage=3700 cell.charge_end_voltage=3650",
     "cell.max_limit_voltage=3650 cell.charge_end_voltage=3650"},
    {"cell.charge_restore_below_charge_end", 0,
     "cell.charge_end_voltage=3650 cell.charge_restore_voltage=3400",
     "cell.charge_end_voltage=3400 cell.charge_restore_voltage=3450"},
    {"cell.discharge_end_below_restore", 0,
     "cell.discharge_end_voltage=2800 cell.discharge_restore_voltage=3000",
     "cell.discharge_end_voltage=3000 cell.discharge_restore_voltage=3000"},
    {"cell.discharge_end_above_min_limit", 0, "cell.discharge_end_voltage=2800 cell.min_limit_voltage=2500",
     "cell.discharge_end_voltage=2400 cell.min_limit_voltage=2500"},
    {"temperature.charge_high_above_reduce", 0,
     "temperature.charge_high_protection=55 temperature.charge_reduce_high=50",
     "temperature.charge_high_protection=45 temperature.charge_reduce_high=50"},
    {"temperature.charge_low_below_reduce", 0,
     "temperature.charge_low_protection=-5 temperature.charge_reduce_low=5",
     "temperature.charge_low_protection=10 temperature.charge_reduce_low=5"},
    {"temperature.discharge_high_above_reduce", 0,
     "temperature.discharge_high_protection=60 temperature.discharge_reduce_high=55",
     "temperature.discharge_high_protection=55 temperature.discharge_reduce_high=55"},
    {"temperature.discharge_low_below_reduce", 0,
     "temperature.discharge_low_protection=-20 temperature.discharge_reduce_low=-10",
     "temperature.discharge_low_protection=-5 temperature.discharge_reduce_low=-10"},
    // Above both: one side alone is not enough.
    {"temperature.extreme_high_above_protections", 0,
     "temperature.extreme_high_protection=70 temperature.charge_high_protection=55 "
     "temperature.discharge_high_protection=60",
     "temperature.extreme_high_protection=58 temperature.charge_high_protection=55 "
     "temperature.discharge_high_protection=60"},
    {"temperature.extreme_low_below_protections", 0,
     "temperature.extreme_low_protection=-30 temperature.charge_low_protection=-5 "
     "temperature.discharge_low_protection=-20",
     "temperature.extreme_low_protection=-10 temperature.charge_low_protection=-5 "
     "temperature.discharge_low_protection=-20"},
    // Equal currents are allowed.
    {"pack.min_charge_current_not_above_max", 0, "pack.min_charge_current=50 pack.max_charge_current=50",
     "pack.min_charge_current=50.5 pack.max_charge_current=50"},
    {"pack.min_discharge_current_not_above_max", 0,
     "pack.min_discharge_current=1 pack.max_discharge_current=100",
     "pack.min_discharge_current=101 pack.max_discharge_current=100"},
    {"pack.rated_voltage_within_totals", 0,
     "pack.rated_voltage=51.2 pack.min_discharge_voltage=44.8 pack.max_charge_voltage=58.4",
     "pack.rated_voltage=60 pack.min_discharge_voltage=44.8 pack.max_charge_voltage=58.4"},
    {"gbt.socket_warning_below_protection", 0,
     "gbt.socket_temperature_warning=80 gbt.socket_temperature_protection=90",
     "gbt.socket_temperature_warning=90 gbt.socket_temperature_protection=90"},
    {"bic.cell_count_within_board", 3, "bic.cell_count=16", "bic.cell_count=17"},
    {"bic.sensor_count_within_board", 3, "bic.temperature_sensor_count=8", "bic.temperature_sensor_count=9"},
};

} // namespace

// The tests close a circle: the rules themselves are checked for form, each case is tried in both
// directions, and the last test makes sure that no rule lacks a case.
class TestConsistency : public QObject {
    Q_OBJECT

private slots:
    // Every rule has an id of its own, words in both languages, and reads only catalogue keys.
    void rulesAreWellFormed() {
        QSet<QString> ids;
        for (const core::ConsistencyRule &r : core::consistencyRules()) {
            const QString id = QString::fromLatin1(r.id);
            // Ids must be unique because cases and breaks are matched by id alone; two rules
            // sharing one could cover for each other.
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            // The pointer is tested before its first character, so a null text and an empty one
            // both fail here without a null being read.
            QVERIFY(r.chinese && *r.chinese && r.english && *r.english);
            QVERIFY2(r.risk && *r.risk, r.id); // the README says what goes wrong
            QVERIFY(r.holds);
            QVERIFY(r.keys && *r.keys);
            // The key list has no length; it ends at a null pointer, and a list without that end
            // would be read past its last key.
            for (const char *const *k = r.keys; *k; ++k) {
                const core::ParamEntry *e = core::findParam(*k);
                // A misspelt key would never have a known value, so its rule would stay silent for
                // good. Looking it up in the catalogue turns that into a failure that names the
                // key.
                QVERIFY2(e, *k);
                // The scope of every key has to agree with perBoard, so a per-board rule reads
                // only board keys and any other rule reads none.
                QCOMPARE(e->scope == core::ParamScope::Bic, r.perBoard);
            }
        }
        // An empty or badly shortened rule list would pass the loop above without a check; this
        // lower bound catches it.
        QVERIFY(ids.size() >= 15);
    }

    void eachRule_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("bic");
        QTest::addColumn<QString>("holding");
        QTest::addColumn<QString>("breaking");
        // Counts the cases of each rule to keep row names apart: the first is named with 1, a
        // second case of the same rule with 2.
        std::map<std::string, int> seen;
        for (const Case &c : kCases)
            QTest::addRow("%s %d", c.rule, ++seen[c.rule])
                << QString::fromLatin1(c.rule) << c.bic << QString::fromLatin1(c.holding)
                << QString::fromLatin1(c.breaking);
    }
    void eachRule() {
        QFETCH(QString, rule);
        QFETCH(int, bic);
        QFETCH(QString, holding);
        QFETCH(QString, breaking);

        // Only the rule under test has to be silent here; the text is the failure message, so the
        // offending set is shown.
        QVERIFY2(!brokenIds(known(holding, bic)).contains(rule), qPrintable(holding));

        const std::vector<core::RuleBreak> breaks = core::checkConsistency(known(breaking, bic));
        // Exactly one break is required, which also proves that the set does not trip a
        // neighbouring rule. A failed comparison leaves the function, so breaks[0] below exists.
        QCOMPARE(breaks.size(), std::size_t(1));
        QCOMPARE(QString::fromLatin1(breaks[0].rule->id), rule);
        QCOMPARE(breaks[0].bic, bic);
        const auto values = valuesOf(breaking);
        // Equal sizes together with the containment check below mean that the break names the keys
        // of the case, with none left out and none added.
        QCOMPARE(breaks[0].keys.size(), values.size());
        for (const std::string &k : breaks[0].keys)
            QVERIFY(values.contains(k));

        // With any one of its values unknown the rule is not checked.
        for (const auto &[key, value] : values) {
            // The values are built afresh for each key, so just one is missing at a time. Erasing
            // from a shared copy would leave later rounds with several gaps.
            core::KnownValues partial = known(breaking, bic);
            (bic == 0 ? partial.bmc : partial.boards[bic]).erase(key);
            QVERIFY2(!brokenIds(partial).contains(rule), key.c_str());
        }
    }

    // Sound configurations warn about nothing: a derating threshold below the restore threshold,
    // and a channel masked beyond the fitted count (how a board combines them is its own business).
    void soundConfigurationsDoNotWarn_data() {
        QTest::addColumn<int>("bic");
        QTest::addColumn<QString>("values");
        // The three voltages are 3300, 3400 and 3650: restore stays below end, as its rule asks,
        // and derating below restore has to raise nothing.
        QTest::newRow("charge derating below the restore")
            << 0
            << QStringLiteral("cell.charge_reduce_voltage=3300 cell.charge_restore_voltage=3400 "
                              "cell.charge_end_voltage=3650");
        QTest::newRow("charge derating at the end")
            << 0
            << QStringLiteral("cell.charge_reduce_voltage=3650 cell.charge_restore_voltage=3400 "
                              "cell.charge_end_voltage=3651");
        QTest::newRow("discharge derating above the restore")
            << 0
            << QStringLiteral("cell.discharge_reduce_voltage=3100 cell.discharge_end_voltage=2800 "
                              "cell.discharge_restore_voltage=3000");
        // 2048 is bit 11, the bit of channel 12, while only 11 cells are fitted. The sensor row
        // does the same with 4, bit 2, for sensor 3 of 2.
        QTest::newRow("voltage channel masked beyond the count")
            << 2 << QStringLiteral("bic.voltage_channel_mask=2048 bic.cell_count=11");
        QTest::newRow("sensor channel masked beyond the count")
            << 1 << QStringLiteral("bic.temperature_channel_mask=4 bic.temperature_sensor_count=2");
    }
    void soundConfigurationsDoNotWarn() {
        QFETCH(int, bic);
        QFETCH(QString, values);
        // No rule at all may fire here, unlike the holding sets above, where only one id is looked
        // for. The second call builds the list of ids for the message.
        QVERIFY2(brokenIds(known(values, bic)).isEmpty(),
                 qPrintable(brokenIds(known(values, bic)).join(u' ')));
    }

    // A rule added without a case here would go untried.
    void everyRuleIsTried() {
        // Checks one direction only, from rules to cases. A case whose id matches no rule fails in
        // eachRule instead, where the id of the break is compared.
        QSet<QString> tried;
        for (const Case &c : kCases)
            tried.insert(QString::fromLatin1(c.rule));
        for (const core::ConsistencyRule &r : core::consistencyRules())
            QVERIFY2(tried.contains(QString::fromLatin1(r.id)), r.id);
    }
};

QTEST_APPLESS_MAIN(TestConsistency)
#include "test_consistency.moc"
