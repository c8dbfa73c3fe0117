// The parameter catalogue: keys, identifiers and what each entry accepts.
#include "core/codecs.h"
#include "core/line.h"
#include "core/param_catalogue.h"
#include "core/routing.h"

#include <QTest>
#include <set>
#include <string>
#include <tuple>

class TestParamCatalogue : public QObject {
    Q_OBJECT

private slots:
    void keysAreUniqueAsciiAndFound() {
        std::set<std::string> seen;
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            const std::string key = e.key;
            QVERIFY2(seen.insert(key).second, e.key);
            QVERIFY2(key.find('.') != std::string::npos, e.key);
            for (char c : key)
                QVERIFY2((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_', e.key);
            QCOMPARE(core::findParam(key), &e);
        }
        QVERIFY(!core::findParam("cell.no_such_value"));
    }

    // A reply nothing routes would leave the row waiting for ever.
    void everyRequestHasARoutedReply() {
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            QVERIFY2(e.readable() || e.savable(), e.key);
            QVERIFY2(e.chinese && e.english && *e.chinese && *e.english, e.key);
            for (const auto &[id, key, own] : {std::tuple{e.readId, e.readReplyKey(), e.readReply},
                                               std::tuple{e.saveId, e.saveReplyKey(), e.saveReply}}) {
                if (!*id)
                    continue;
                QCOMPARE(std::string(id).size(), std::size_t(8));
                // A key of its own only where the reply does not follow the rule.
                if (own)
                    QVERIFY2(key != core::replyIdOf(id).substr(0, key.size()), e.key);
                else
                    QCOMPARE(key, core::replyIdOf(id));
                QVERIFY2(core::findRoute(key) >= 0, (std::string(e.key) + " " + key).c_str());
            }
        }
    }

    // Rows that share identifiers are told apart by their sub-codes.
    void sharedIdentifiersHaveDistinctSubCodes() {
        std::set<std::pair<std::string, std::string>> seen;
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (e.scope == core::ParamScope::Bic && !e.replyRead)
                continue; // one board's items: told apart by the request's item code
            for (const char *id : {e.readId, e.saveId}) {
                if (*id)
                    QVERIFY2(seen.insert({id, e.subCode}).second, e.key);
            }
        }
    }

    // A preset must be a value the row accepts: a factory run must not be refused.
    void presetsAreAcceptedValues() {
        int presets = 0;
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (!e.preset.any())
                continue;
            ++presets;
            if (e.calibration)
                continue; // calibration inputs are checked by their own forms
            if (e.items) {
                const std::string items = core::utf8Of(e.items);
                const auto count = std::count(items.begin(), items.end(), '|') + 1;
                QVERIFY2(e.preset.item >= 0 && e.preset.item < count, e.key);
            } else {
                QVERIFY2(e.preset.text, e.key);
                QVERIFY2(core::encodeInput(e.rule, e.codec, core::utf8Of(e.preset.text)), e.key);
            }
        }
        QCOMPARE(presets, 47);
    }

    // What a read of an item shows must lead a restore back to that item,
    // also where the reply shows a text of its own (a count, a caption
    // without its code).
    void shownItemsLeadBackToTheirItem() {
        int rows = 0;
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (!e.items || !e.readable() || !e.savable() || e.scope != core::ParamScope::Bmc)
                continue;
            const std::string items = core::utf8Of(e.items);
            const int count = static_cast<int>(std::count(items.begin(), items.end(), '|') + 1);
            for (int i = 0; i < count; ++i) {
                const std::string digits = e.codec == core::ParamCodec::Raw ? std::string() : core::toHex2(i);
                if (digits.empty())
                    break;
                const core::Words w = core::requestWords(e.subCode, e.slot, digits);
                const auto value = core::readReply(e, w.d1, w.d2);
                QVERIFY2(value, e.key);
                QCOMPARE(core::itemOfShown(e, core::formatReading(e, *value)), std::optional<int>(i));
                ++rows;
            }
        }
        QVERIFY(rows >= 20); // every item of the selection rows
        QVERIFY(core::itemOfShown(core::paramEntry("gbt.socket_sensor_count"), "2") == 2);
        QVERIFY(core::itemOfShown(core::paramEntry("gbt.current_source"), "独立的电流检测") == 1);
        QVERIFY(!core::itemOfShown(core::paramEntry("gbt.current_source"), "3"));
    }

    void calibrationValuesAreMarked() {
        for (const char *key : {"power_meter.current_range", "power_meter.current_zero",
                                "power_meter.voltage_range", "gbt.dc_port_current_zero"})
            QVERIFY2(core::paramEntry(key).calibration, key);
        for (const char *key : {"cell.charge_end_voltage", "pack.rated_capacity", "bic.cell_count"})
            QVERIFY2(!core::paramEntry(key).calibration, key);
        QVERIFY(core::paramEntry("bic.cell_count").scope == core::ParamScope::Bic);
        QVERIFY(core::paramEntry("bic.installed_count").scope == core::ParamScope::Bmc);
    }
};

QTEST_APPLESS_MAIN(TestParamCatalogue)
#include "test_param_catalogue.moc"
