// What every parameter of the catalogue shows for its value replies.
#include "core/bic_codec.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"
#include "core/param_value.h"

#include <QTest>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// What a row shows for a value reply (nothing: the reply leaves it alone).
std::optional<std::string> shownFor(const core::ParamEntry &e, const std::string &d1, const std::string &d2) {
    // readReply yields nothing when the reply is not this row's or carries a code it does not
    // take. That stays apart from an empty text, because the tests treat "left alone" as a result
    // of its own.
    const std::optional<core::ParamReading> r = core::readReply(e, d1, d2);
    return r ? std::optional(core::formatReading(e, *r)) : std::nullopt;
}

// Slot digits of the rows whose codec alone decides the text.
struct SlotCase {
    core::ParamCodec codec;
    // A negative value fits a Float row whatever its decimals, as for NaN and -Inf, whose texts
    // have no digits to round.
    int decimals; // Float only
    // As many hex digits as the codec's slot holds: 4 for U16, 2 for S8, 8 for Float.
    // decidedBySlot() admits only rows with exactly that slot length.
    const char *digits;
    const char *shown;
};
constexpr SlotCase kSlotCases[] = {
    {core::ParamCodec::U16, 0, "0000", "0"},
    {core::ParamCodec::U16, 0, "0E10", "3600"},
    {core::ParamCodec::U16, 0, "FFFF", "65535"},
    {core::ParamCodec::S8, 0, "00", "0"},
    {core::ParamCodec::S8, 0, "F6", "-10"},
    {core::ParamCodec::S8, 0, "7F", "127"},
    {core::ParamCodec::S8, 0, "80", "-128"},
    {core::ParamCodec::Float, 1, "43070000", "135.0"},
    {core::ParamCodec::Float, 1, "3F9E0419", "1.2"},
    {core::ParamCodec::Float, 1, "80000000", "-0.0"},
    {core::ParamCodec::Float, 2, "3F9E0419", "1.23"},
    {core::ParamCodec::Float, 2, "80000000", "-0.00"},
    {core::ParamCodec::Float, 3, "43070000", "135.000"},
    {core::ParamCodec::Float, 3, "3F9E0419", "1.235"},
    {core::ParamCodec::Float, 3, "80000000", "-0.000"},
    {core::ParamCodec::Float, -1, "7FC00000", "NaN"},
    {core::ParamCodec::Float, -1, "FF800000", "-Inf"},
};

// Rows with texts of their own, as the words of their replies.
struct WordCase {
    // Must be a key of the catalogue, since shown() looks it up there. everyReadableRowHasCases()
    // also counts the key as covered, even if its only case is one that is left alone.
    const char *key;
    const char *d1;
    const char *d2;
    const char *shown; // nullptr: left alone
};
// In the charger limits the second byte of d1 says whether d2 holds a reading: 0001FFFF with
// 43070000 shows 135.0, while 0000FFFF with the same d2 shows "Not read". In the socket
// temperatures the first byte counts the sensors, so 0219F6FF gives 0x19 = 25 and 0xF6 = -10, and
// a count of 3 leaves the row alone. In the board replies a d1 ending in AA is taken and one
// ending in FF is not.
constexpr WordCase kWordCases[] = {
    {"characteristic.battery_type", "01FFFFFF", "FFFFFFFF", "01"},
    {"characteristic.battery_type", "FFFFFFFF", "FFFFFFFF", "FF"},
    {"characteristic.battery_type", "0AFFFFFF", "FFFFFFFF", "0A"}, // no item: the code as it came
    {"signal.discharge_wakeup", "0101FFFF", "FFFFFFFF", "Only Turn ON"},
    {"signal.buzzer", "0500FFFF", "FFFFFFFF", "NO"},
    {"signal.buzzer", "0505FFFF", "FFFFFFFF", nullptr},
    {"gbt.current_source", "0000FFFF", "FFFFFFFF", "充电机测量值"},
    {"gbt.current_source", "0001FFFF", "FFFFFFFF", "独立的电流检测"},
    {"gbt.current_source", "0002FFFF", "FFFFFFFF", "BMC测量值"},
    {"gbt.current_source", "0009FFFF", "FFFFFFFF", "未设置"},
    {"gbt.socket_sensor_count", "0402FFFF", "FFFFFFFF", "2"},
    {"gbt.charger_max_voltage", "0001FFFF", "43070000", "135.0"},
    {"gbt.charger_max_voltage", "0000FFFF", "43070000", "Not read"},
    {"gbt.charger_min_voltage", "0101FFFF", "C1200000", "-10.0"},
    {"gbt.charger_max_current", "0201FFFF", "41233333", "10.2"},
    {"gbt.charger_min_current", "0301FFFF", "80000000", "-0.0"},
    {"gbt.charger_output_voltage", "0402FFFF", "43FA0000", "Not read"},
    {"gbt.charger_output_current", "0501FFFF", "3F9E0419", "1.2"},
    {"gbt.charger_pause_state", "0101FFFF", "FFFFFFFF", "Continue"},
    {"gbt.charger_pause_state", "0100FFFF", "FFFFFFFF", "Pause"},
    {"gbt.charger_pause_state", "00FFFFFF", "FFFFFFFF", "Not read"},
    {"gbt.socket_temperature", "00FFFFFF", "FFFFFFFF", "No Sensor"},
    {"gbt.socket_temperature", "0119FFFF", "FFFFFFFF", "1: 25,  2: No Sensor"},
    {"gbt.socket_temperature", "0219F6FF", "FFFFFFFF", "1: 25,  2: -10"},
    {"gbt.socket_temperature", "03FFFFFF", "FFFFFFFF", nullptr},
    {"gbt.ccm_version", "00FFFFFF", "0000007B", "123"},
    {"gbt.ccm_version", "00FFFFFF", "FFFFFFFF", "4294967295"},
    {"gbt.charger_supply_voltage", "3F9E0419", "FFFFFFFF", "1.23"},
    {"gbt.dc_port_current_range", "3F9E0419", "FFFFFFFF", "1.235"},
    {"gbt.dc_port_current_zero", "0E10FFFF", "FFFFFFFF", "3600"},
    {"power_meter.voltage_range", "43070000", "FFFFFFFF", "135.000"},
    {"power_meter.current_range", "7FC00000", "FFFFFFFF", "NaN"},
    {"power_meter.current_zero", "FFFFFFFF", "FFFFFFFF", "65535"},
    {"bic.installed_count", "04FFFFFF", "FFFFFFFF", "4"},
    {"bic.thermistor_type", "FFFFFFFF", "FFFFFFFF", "255"},
    {"bic.address", "12FFFFFF", "FFFFFFFF", "18"},
    {"bic.firmware_version", "000000AA", "0000007B", "123"},
    {"bic.firmware_version", "000000FF", "0000007B", nullptr}, // not accepted
    {"bic.firmware_version", "000101AA", "10FFFFFF", nullptr}, // another item's reply
    {"bic.cell_count", "000101AA", "10FFFFFF", "16"},
    {"bic.temperature_sensor_count", "000102AA", "FFFFFFFF", "255"},
    // A mask read shows "Done"; the mask is its value.
    {"bic.voltage_channel_mask", "000200AA", "0000FFFF", "Done"},
    {"bic.temperature_channel_mask", "000100AA", "00FFFFFF", "Done"},
};

// Tells whether a row's text follows from its codec, decimals and slot alone, so that the shared
// kSlotCases can stand in for cases of its own. Both shown_data() and everyReadableRowHasCases()
// ask it, which keeps the rows generated and the rows counted as covered in step.
bool decidedBySlot(const core::ParamEntry &e) {
    // The slot must be exactly as wide as the codec's digits, otherwise the case's digits would
    // not fill it. A codec that is neither U16 nor S8 is held to 8 digits, so a new codec of
    // another width needs its own branch here.
    return !e.replyRead && !e.boardItem && e.codec != core::ParamCodec::Raw &&
           e.codec != core::ParamCodec::Index &&
           e.slot.length == (e.codec == core::ParamCodec::U16  ? 4
                             : e.codec == core::ParamCodec::S8 ? 2
                                                               : 8);
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds, and fetches the columns
// by name and type. The rows come partly from the tables above and partly from the catalogue
// itself, so a new catalogue entry with a plain codec or a plain selection is tested without being
// listed here.
class TestParamFormat : public QObject {
    Q_OBJECT

private slots:
    // Builds rows from three sources: the hand-written words, the plain codecs and the selection
    // items. The last two do not spell out reply words but let requestWords() place the digits,
    // which relies on a read reply carrying its value in the same slot as a save.
    void shown_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<QString>("shown"); // null: left alone
        for (const WordCase &c : kWordCases)
            QTest::addRow("%s %s %s", c.key, c.d1, c.d2)
                << QByteArray(c.key) << QByteArray(c.d1) << QByteArray(c.d2)
                << (c.shown ? QString::fromUtf8(c.shown) : QString());
        // Every row of a plain codec, with each of its cases.
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            // Rows with a reader of their own or a board item are skipped here and depend on
            // kWordCases.
            if (!e.readable() || !decidedBySlot(e))
                continue;
            for (const SlotCase &c : kSlotCases) {
                // Decimals matter only for Float cases with a fixed precision. A row with 2
                // decimals takes the "1.23" and "-0.00" cases plus the two with -1, and skips
                // those for 1 and 3.
                if (c.codec != e.codec ||
                    (c.decimals >= 0 && c.codec == core::ParamCodec::Float && c.decimals != e.decimals))
                    continue;
                const core::Words w = core::requestWords(e.subCode, e.slot, c.digits);
                QTest::addRow("%s %s", e.key, c.digits)
                    << QByteArray(e.key) << QByteArray::fromStdString(w.d1) << QByteArray::fromStdString(w.d2)
                    << QString::fromUtf8(c.shown);
            }
        }
        // Every item of a selection row, in the slot a save puts it.
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            // A selection row with its own reply reader may place or name its items differently,
            // so it is left to kWordCases.
            if (!e.readable() || e.codec != core::ParamCodec::Index || e.replyRead)
                continue;
            // The items are one UTF-16 text parted by '|', and an item's position in it is the
            // code that is sent. Reordering the catalogue text therefore changes what each code
            // means.
            const QStringList items = QString::fromUtf16(e.items).split(u'|');
            for (int i = 0; i < items.size(); ++i) {
                const core::Words w = core::requestWords(e.subCode, e.slot, core::toHex2(i));
                QTest::addRow("%s item %d", e.key, i) << QByteArray(e.key) << QByteArray::fromStdString(w.d1)
                                                      << QByteArray::fromStdString(w.d2) << items[i];
            }
        }
    }
    void shown() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(QString, shown);
        // The key travels as a QByteArray because test columns need a type known to Qt's meta-type
        // system; the entry is looked up again for each row.
        const core::ParamEntry &e = core::paramEntry(key.toStdString());
        const std::optional<std::string> text = shownFor(e, d1.toStdString(), d2.toStdString());
        // Null and empty differ here: a null QString expects no text at all, an empty one would
        // expect a reading that shows nothing. A mismatch ends the test at this line, so the next
        // comparison runs only when both sides agree that there is a text.
        QCOMPARE(text.has_value(), !shown.isNull());
        if (text)
            QCOMPARE(QString::fromStdString(*text), shown);
    }

    // What a row holds is the number as it came (not as rounded for show), the
    // item by its position, or a state of the row.
    void readings_data() {
        using K = core::ParamReading::Kind;
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("item");
        QTest::addColumn<QByteArray>("code");
        // item defaults to -1 and code to empty, which is what a plain number is expected to leave
        // in those fields.
        const auto add = [](const char *name, const char *key, const char *d1, const char *d2, K kind,
                            double number, int item = -1, const char *code = "") {
            QTest::newRow(name) << QByteArray(key) << QByteArray(d1) << QByteArray(d2) << int(kind) << number
                                << item << QByteArray(code);
        };
        // The expected number is the float widened to double, not the double 1.2345. The two
        // differ by about 5e-8, so a reading that had been rounded or parsed from text would not
        // match.
        add("float as sent", "pack.rated_capacity", "00FFFFFF", "3F9E0419", K::Number, double(1.2345f));
        add("unsigned", "cell.charge_end_voltage", "000E10FF", "FFFFFFFF", K::Number, 3600);
        add("signed byte", "temperature.charge_low_protection", "05F6FFFF", "FFFFFFFF", K::Number, -10);
        add("item", "signal.buzzer", "0501FFFF", "FFFFFFFF", K::Item, 0, 1);
        // The item is found by its code, not by using the code as a position: code 03 is the third
        // item, at position 2. Code 0A in the next row belongs to no item, so the reading keeps
        // the code itself and item stays -1.
        add("code item", "characteristic.battery_type", "03FFFFFF", "FFFFFFFF", K::Item, 0, 2);
        add("code no item", "characteristic.battery_type", "0AFFFFFF", "FFFFFFFF", K::Code, 0, -1, "0A");
        add("item without code", "gbt.current_source", "0001FFFF", "FFFFFFFF", K::Item, 0, 1);
        add("source not set", "gbt.current_source", "0007FFFF", "FFFFFFFF", K::State, 0, 0);
        add("sensors as a number", "gbt.socket_sensor_count", "0402FFFF", "FFFFFFFF", K::Number, 2);
        add("pause", "gbt.charger_pause_state", "0100FFFF", "FFFFFFFF", K::State, 0, 2);
        // d2 holds a valid float, 10.0, yet the zero second byte of d1 makes the reading a state,
        // so the number must stay 0.
        add("charger not read", "gbt.charger_min_current", "0300FFFF", "41200000", K::State, 0, 0);
        // number takes the first sensor, 0x19 = 25, and item is 2 like the count byte. The second
        // sensor, -10, has no column and is checked in readings().
        add("two sensors", "gbt.socket_temperature", "0219F6FF", "FFFFFFFF", K::Sensors, 25, 2);
        add("range", "power_meter.voltage_range", "43CA8000", "FFFFFFFF", K::Number, 405);
        add("firmware", "bic.firmware_version", "000000AA", "0000007B", K::Number, 123);
        // Set bits mask channels: the first four of 16 are masked.
        add("mask", "bic.voltage_channel_mask", "000200AA", "000FFFFF", K::Number, 0xF);
    }
    void readings() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(int, kind);
        QFETCH(double, number);
        QFETCH(int, item);
        QFETCH(QByteArray, code);
        const auto r =
            core::readReply(core::paramEntry(key.toStdString()), d1.toStdString(), d2.toStdString());
        // Each row here must give a reading; replies that are left alone belong to shown_data().
        // The check also has to come before the dereferences below.
        QVERIFY(r);
        QCOMPARE(int(r->kind), kind);
        QCOMPARE(r->number, number);
        QCOMPARE(r->item, item);
        QCOMPARE(QByteArray::fromStdString(r->code), code);
        // The value is fixed rather than fetched, so a further Sensors row must also carry F6 for
        // its second sensor, or this needs a column.
        if (r->kind == core::ParamReading::Kind::Sensors)
            QCOMPARE(r->second, -10.0);
    }

    // The state a row's display stands for reads the same in every row.
    void shownStates_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet") << int(core::ParamShown::Nothing) << QStringLiteral("*");
        QTest::newRow("waiting") << int(core::ParamShown::Waiting) << QStringLiteral("Wait");
        QTest::newRow("saved") << int(core::ParamShown::Done) << QStringLiteral("Done");
        QTest::newRow("refused") << int(core::ParamShown::Error) << QStringLiteral("Error");
    }
    void shownStates() {
        QFETCH(int, shown);
        QFETCH(QString, text);
        // A value is handed over with each state to show that the state's text wins: a waiting row
        // holding 12 still shows "Wait".
        const core::ParamReading value = core::ParamReading::ofNumber(12);
        for (const core::ParamEntry &e : core::paramCatalogue())
            QCOMPARE(QString::fromStdString(core::shownText(e, core::ParamShown(shown), value)), text);
        // Only the Value state goes through the row's own format.
        const core::ParamEntry &e = core::paramEntry("cell.charge_end_voltage");
        QCOMPARE(QString::fromStdString(core::shownText(e, core::ParamShown::Value, value)),
                 QStringLiteral("12"));
        // A default reading holds no value and formats to an empty text, not to "0" or the "*" of
        // a row with nothing yet.
        QCOMPARE(core::formatReading(e, {}), std::string());
    }

    // The table above reaches every readable row of the catalogue.
    void everyReadableRowHasCases() {
        // Guards the tables against a growing catalogue: a readable row that no case reaches is
        // listed by key. The conditions repeat the selections made in shown_data(), so both have
        // to change together.
        std::set<std::string> covered;
        QStringList missing;
        for (const WordCase &c : kWordCases)
            covered.insert(c.key);
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (!e.readable())
                continue;
            // Stricter than shown_data() for Float: the cases with decimals -1 do not count. A row
            // with 4 decimals would get the NaN and -Inf cases but still be reported, since no
            // rounding case fits it.
            bool slot = false;
            for (const SlotCase &c : kSlotCases)
                slot = slot || (decidedBySlot(e) && c.codec == e.codec &&
                                (c.codec != core::ParamCodec::Float || c.decimals == e.decimals));
            if (!slot && !(e.codec == core::ParamCodec::Index && !e.replyRead) && !covered.count(e.key))
                missing << QString::fromLatin1(e.key);
        }
        // The keys are gathered first and compared once, so one run finds all the gaps instead of
        // stopping at the first.
        QCOMPARE(missing, QStringList());
    }
};

QTEST_APPLESS_MAIN(TestParamFormat)
#include "test_param_format.moc"
