// What every parameter of the catalogue shows for its value replies.
#include "core/bic_codec.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"

#include <QTest>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// What a row shows for a value reply (nothing: the reply leaves it alone).
std::optional<std::string> shownFor(const core::ParamEntry &e, const std::string &d1, const std::string &d2) {
    if (e.boardItem) {
        const core::BicReply r = core::decodeBicReply(d1, d2);
        const core::BicRequest asked = core::bicReadRequest(*e.boardItem, "00");
        if (r.target == core::BicReplyTarget::None || d1.substr(0, 6) != asked.d1.substr(0, 6))
            return std::nullopt;
        return r.text;
    }
    return core::decodeReply(e, d1, d2);
}

// Slot digits of the rows whose codec alone decides the text.
struct SlotCase {
    core::ParamCodec codec;
    int decimals; // Float only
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
    const char *key;
    const char *d1;
    const char *d2;
    const char *shown; // nullptr: left alone
};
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

bool decidedBySlot(const core::ParamEntry &e) {
    return !e.replyText && !e.boardItem && e.codec != core::ParamCodec::Raw &&
           e.codec != core::ParamCodec::Index &&
           e.slot.length == (e.codec == core::ParamCodec::U16  ? 4
                             : e.codec == core::ParamCodec::S8 ? 2
                                                               : 8);
}

} // namespace

class TestParamFormat : public QObject {
    Q_OBJECT

private slots:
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
            if (!e.readable() || !decidedBySlot(e))
                continue;
            for (const SlotCase &c : kSlotCases) {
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
            if (!e.readable() || e.codec != core::ParamCodec::Index || e.replyText)
                continue;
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
        const core::ParamEntry &e = core::paramEntry(key.toStdString());
        const std::optional<std::string> text = shownFor(e, d1.toStdString(), d2.toStdString());
        QCOMPARE(text.has_value(), !shown.isNull());
        if (text)
            QCOMPARE(QString::fromStdString(*text), shown);
    }

    // The table above reaches every readable row of the catalogue.
    void everyReadableRowHasCases() {
        std::set<std::string> covered;
        QStringList missing;
        for (const WordCase &c : kWordCases)
            covered.insert(c.key);
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (!e.readable())
                continue;
            bool slot = false;
            for (const SlotCase &c : kSlotCases)
                slot = slot || (decidedBySlot(e) && c.codec == e.codec &&
                                (c.codec != core::ParamCodec::Float || c.decimals == e.decimals));
            if (!slot && !(e.codec == core::ParamCodec::Index && !e.replyText) && !covered.count(e.key))
                missing << QString::fromLatin1(e.key);
        }
        QCOMPARE(missing, QStringList());
    }
};

QTEST_APPLESS_MAIN(TestParamFormat)
#include "test_param_format.moc"
