// One-byte BIC fields, board requests, channel masks and board replies.
#include "core/bic_codec.h"

#include <QTest>

using core::BicField;
using core::BicItem;
using core::BicReplyTarget;
using core::MaskKind;

// Checks the BIC codec at the level of hex text, from what a user types to the words sent and back
// from the words received. Each slot with a table runs once per row of the "_data" slot of the
// same name, and the two share nothing but the named columns, so a column's name and type must
// agree with its QFETCH. The metatype declarations let the codec's enums travel in those columns.
// Masks are tested in both directions, as arguments to write and as status boxes read back, with
// true meaning in use throughout.
Q_DECLARE_METATYPE(core::BicField)
Q_DECLARE_METATYPE(core::BicItem)
Q_DECLARE_METATYPE(core::MaskKind)
Q_DECLARE_METATYPE(core::BicReplyTarget)

namespace {
// Folds a refusal into the text column, so one comparison covers both outcomes. "refused" is not
// hex and cannot be mistaken for an encoded value.
QString text(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QStringLiteral("refused");
}
// Builds a vector where every channel is in use except those listed. Channel numbers count from 1,
// so channel 2 clears index 1. They must lie in 1..count, because the index is not checked and a 0
// would turn into a huge one.
std::vector<bool> channels(int count, std::initializer_list<int> masked) {
    std::vector<bool> v(static_cast<std::size_t>(count), true);
    for (int c : masked)
        v[static_cast<std::size_t>(c - 1)] = false;
    return v;
}
} // namespace

class TestBicCodec : public QObject {
    Q_OBJECT

private slots:
    // A null output in the case list stands for a refusal and becomes "refused" when the row is
    // added. Each field has its own range and syntax, so the same input can differ: "0" is refused
    // as an address but gives "00" as a temperature-sensor count.
    void fields_data() {
        QTest::addColumn<BicField>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hex");
        const QString no = QStringLiteral("refused");
        struct Case {
            BicField f;
            const char *in;
            const char *out;
        };
        const Case cases[] = {
            // Installed BICs: signed-integer text, 1..253.
            {BicField::InstalledBicCount, "1", "01"},
            {BicField::InstalledBicCount, "253", "FD"},
            {BicField::InstalledBicCount, "0253", "FD"},
            {BicField::InstalledBicCount, "0", nullptr},
            {BicField::InstalledBicCount, "254", nullptr},
            {BicField::InstalledBicCount, "-1", nullptr},
            {BicField::InstalledBicCount, "1.5", nullptr},
            {BicField::InstalledBicCount, "", nullptr},
            {BicField::InstalledBicCount, "+5", nullptr},
            // Thermistor type: signed-integer text, 0..255 (one byte, refused above).
            {BicField::ThermistorType, "0", "00"},
            {BicField::ThermistorType, "-0", "00"},
            {BicField::ThermistorType, "255", "FF"},
            {BicField::ThermistorType, "256", nullptr},
            {BicField::ThermistorType, "-3", nullptr},
            {BicField::ThermistorType, "99999999999999999999", nullptr},
            // Address: positive integer up to 255.
            {BicField::Address, "18", "12"},
            {BicField::Address, "255", "FF"},
            {BicField::Address, "256", nullptr},
            {BicField::Address, "0", nullptr},
            {BicField::Address, "-3", nullptr},
            {BicField::Address, "abc", nullptr},
            {BicField::Address, "", nullptr},
            // Cell count: one byte; the board decides how many it has.
            {BicField::CellCount, "16", "10"},
            {BicField::CellCount, "17", "11"},
            {BicField::CellCount, "255", "FF"},
            {BicField::CellCount, "256", nullptr},
            {BicField::CellCount, "0", nullptr},
            // Temperature-sensor count: digits, 0 allowed.
            {BicField::TemperatureCount, "0", "00"},
            {BicField::TemperatureCount, "255", "FF"},
            {BicField::TemperatureCount, "256", nullptr},
            {BicField::TemperatureCount, "-1", nullptr},
            {BicField::TemperatureCount, " 3", nullptr},
        };
        // The field's number is part of the row name because inputs repeat between fields; "256",
        // for example, occurs under four of them.
        for (const Case &c : cases)
            QTest::addRow("%d '%s'", static_cast<int>(c.f), c.in)
                << c.f << QString::fromLatin1(c.in) << (c.out ? QString::fromLatin1(c.out) : no);
    }
    // Encoding goes straight from the typed text to two hex digits: "18" is 0x12 and gives "12",
    // "253" gives "FD".
    void fields() {
        QFETCH(BicField, field);
        QFETCH(QString, input);
        QFETCH(QString, hex);
        QCOMPARE(text(core::encodeBicField(field, input.toStdString())), hex);
    }

    // With the flag false the text is not looked at and the target is "00", so even "garbage"
    // passes. With it true the text must be a number in 1..255; "0" is refused, so typed text
    // cannot produce the "00" of the other case.
    void target() {
        QCOMPARE(text(core::bicTarget(false, "garbage")), QStringLiteral("00"));
        QCOMPARE(text(core::bicTarget(true, "3")), QStringLiteral("03"));
        QCOMPARE(text(core::bicTarget(true, "255")), QStringLiteral("FF"));
        for (const char *bad : {"", "0", "x1", "256", "-2"})
            QCOMPARE(text(core::bicTarget(true, bad)), QStringLiteral("refused"));
    }

    // D1 is built from four bytes: 00 for a read or 01 for a write, two bytes that select the
    // item, then FF as filler. A cell count write is thus 01 01 01 FF, and its read differs in the
    // first byte alone.
    void requests_data() {
        QTest::addColumn<BicItem>("item");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("d1");
        QTest::newRow("firmware") << BicItem::FirmwareVersion << false << QStringLiteral("000000FF");
        QTest::newRow("cells read") << BicItem::CellCount << false << QStringLiteral("000101FF");
        QTest::newRow("cells write") << BicItem::CellCount << true << QStringLiteral("010101FF");
        QTest::newRow("temps read") << BicItem::TemperatureCount << false << QStringLiteral("000102FF");
        QTest::newRow("temps write") << BicItem::TemperatureCount << true << QStringLiteral("010102FF");
        QTest::newRow("tmask read") << BicItem::TemperatureMask << false << QStringLiteral("000100FF");
        QTest::newRow("tmask write") << BicItem::TemperatureMask << true << QStringLiteral("010100FF");
        QTest::newRow("vmask read") << BicItem::VoltageMask << false << QStringLiteral("000200FF");
        QTest::newRow("vmask write") << BicItem::VoltageMask << true << QStringLiteral("010200FF");
    }
    void requests() {
        QFETCH(BicItem, item);
        QFETCH(bool, write);
        QFETCH(QString, d1);
        // The target "0A" becomes the last byte of the identifier, 09A0240A. A write carries its
        // argument in D2, here "07" padded to "07FFFFFF", while a read fills D2 with FF.
        const core::BicRequest r = write ? core::bicWriteRequest(item, "0A", core::byteArgument("07"))
                                         : core::bicReadRequest(item, "0A");
        QCOMPARE(QString::fromStdString(r.id), QStringLiteral("09A0240A"));
        QCOMPARE(QString::fromStdString(r.d1), d1);
        QCOMPARE(QString::fromStdString(r.d2),
                 write ? QStringLiteral("07FFFFFF") : QStringLiteral("FFFFFFFF"));
    }

    // A set bit means masked, the reverse of the vector, where true means in use. Channel n maps
    // to bit n-1. Voltage masks take four hex digits and temperature masks two, and the rest of
    // the word is filled with F.
    void masks_data() {
        QTest::addColumn<MaskKind>("kind");
        QTest::addColumn<std::vector<bool>>("inUse");
        QTest::addColumn<QString>("argument");
        QTest::newRow("voltage all") << MaskKind::Voltage << channels(16, {}) << QStringLiteral("0000FFFF");
        // Channel 2 sets 0x0002 and channel 10 sets 0x0200, together 0202.
        QTest::newRow("voltage 2 and 10")
            << MaskKind::Voltage << channels(16, {2, 10}) << QStringLiteral("0202FFFF");
        // Channel 15 sets bit 14, which is 0x4000. Channel 16 would add 0x8000 and make C000, but
        // it is left out of the mask.
        QTest::newRow("voltage 15, not 16")
            << MaskKind::Voltage << channels(16, {15, 16}) << QStringLiteral("4000FFFF");
        QTest::newRow("voltage none")
            << MaskKind::Voltage << channels(16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
            << QStringLiteral("7FFFFFFF");
        QTest::newRow("temperature 1-7")
            << MaskKind::Temperature << channels(8, {1, 2, 3, 4, 5, 6, 7}) << QStringLiteral("7FFFFFFF");
        // Channel 3 sets 0x04. Channel 8 would add 0x80 and give 84, so the expected 04 shows it
        // is dropped.
        QTest::newRow("temperature 8 ignored")
            << MaskKind::Temperature << channels(8, {3, 8}) << QStringLiteral("04FFFFFF");
        // Two entries where eight channels are possible: those without an entry count as in use,
        // so only bit 0 is set.
        QTest::newRow("temperature short")
            << MaskKind::Temperature << channels(2, {1}) << QStringLiteral("01FFFFFF");
    }
    void masks() {
        QFETCH(MaskKind, kind);
        QFETCH(std::vector<bool>, inUse);
        QFETCH(QString, argument);
        QCOMPARE(QString::fromStdString(core::maskArgument(kind, core::buildChannelMask(kind, inUse))),
                 argument);
    }

    // The reverse of the masks table: a set bit in D2 clears the box of its channel. Unreadable or
    // empty text yields a full set of boxes in use, not an empty vector.
    void readBack_data() {
        QTest::addColumn<MaskKind>("kind");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<std::vector<bool>>("status");
        // Bit 15 has no channel: box 16 is not part of the answer.
        QTest::newRow("voltage 8001") << MaskKind::Voltage << QStringLiteral("8001FFFF") << channels(15, {1});
        QTest::newRow("voltage 0202")
            << MaskKind::Voltage << QStringLiteral("0202FFFF") << channels(15, {2, 10});
        QTest::newRow("voltage none") << MaskKind::Voltage << QStringLiteral("0000FFFF") << channels(15, {});
        QTest::newRow("voltage bad hex") << MaskKind::Voltage << QStringLiteral("zz") << channels(15, {});
        // Channel 8 is always reported in use.
        QTest::newRow("temperature FF")
            << MaskKind::Temperature << QStringLiteral("FFFFFFFF") << channels(8, {1, 2, 3, 4, 5, 6, 7});
        // 0x05 is binary 101, so channels 1 and 3 are masked.
        QTest::newRow("temperature 05")
            << MaskKind::Temperature << QStringLiteral("05FFFFFF") << channels(8, {1, 3});
        QTest::newRow("temperature empty") << MaskKind::Temperature << QString() << channels(8, {});
    }
    void readBack() {
        QFETCH(MaskKind, kind);
        QFETCH(QString, d2);
        QFETCH(std::vector<bool>, status);
        // Comparing whole vectors checks the length as well: 15 boxes for voltage and 8 for
        // temperature, whatever the reply held.
        QCOMPARE(core::channelsAfterRead(kind, d2.toStdString()), status);
    }

    // D1 repeats the request's first three bytes and ends in AA when accepted; together they
    // choose the target. The value is filled for firmware and count reads, the boxes for mask
    // reads, and what does not apply stays 0 or empty.
    void replies_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("d2");
        QTest::addColumn<BicReplyTarget>("target");
        QTest::addColumn<qulonglong>("value"); // of a read
        QTest::addColumn<int>("boxes");
        QTest::newRow("firmware") << "000000AA"
                                  << "00000064" << BicReplyTarget::FirmwareVersion << Q_UINT64_C(100) << 0;
        // The firmware value takes all eight digits of D2 as unsigned. A signed 32-bit type would
        // turn this one into -1.
        QTest::newRow("firmware wide")
            << "000000AA"
            << "FFFFFFFF" << BicReplyTarget::FirmwareVersion << Q_UINT64_C(4294967295) << 0;
        // The same D2 as the accepted row, but BB in place of AA: no target is given and the 0x64
        // is not passed on.
        QTest::newRow("firmware not accepted") << "000000BB"
                                               << "00000064" << BicReplyTarget::None << Q_UINT64_C(0) << 0;
        // A count uses the first byte of D2 alone, 0x10 = 16; the FF bytes after it are filler.
        QTest::newRow("cells") << "000101AA"
                               << "10FFFFFF" << BicReplyTarget::CellCount << Q_UINT64_C(16) << 0;
        // The leading 01 marks a saved write. The target is still named, but D2 is not taken as a
        // value, which would otherwise read 255.
        QTest::newRow("cells saved") << "010101AA"
                                     << "FFFFFFFF" << BicReplyTarget::CellCount << Q_UINT64_C(0) << 0;
        QTest::newRow("temps") << "000102AA"
                               << "08FFFFFF" << BicReplyTarget::TemperatureCount << Q_UINT64_C(8) << 0;
        QTest::newRow("temps saved") << "010102AA"
                                     << "FFFFFFFF" << BicReplyTarget::TemperatureCount << Q_UINT64_C(0) << 0;
        QTest::newRow("vmask saved") << "010200AA"
                                     << "FFFFFFFF" << BicReplyTarget::VoltageMask << Q_UINT64_C(0) << 0;
        QTest::newRow("tmask saved") << "010100AA"
                                     << "FFFFFFFF" << BicReplyTarget::TemperatureMask << Q_UINT64_C(0) << 0;
        QTest::newRow("vmask read") << "000200AA"
                                    << "0001FFFF" << BicReplyTarget::VoltageMask << Q_UINT64_C(0) << 15;
        QTest::newRow("tmask read") << "000100AA"
                                    << "01FFFFFF" << BicReplyTarget::TemperatureMask << Q_UINT64_C(0) << 8;
        QTest::newRow("unknown echo") << "000300AA"
                                      << "00000000" << BicReplyTarget::None << Q_UINT64_C(0) << 0;
        QTest::newRow("short word") << "0001"
                                    << "" << BicReplyTarget::None << Q_UINT64_C(0) << 0;
    }
    // Checks how many status boxes come back, not what they hold; readBack covers the contents.
    void replies() {
        QFETCH(QString, d1);
        QFETCH(QString, d2);
        QFETCH(BicReplyTarget, target);
        QFETCH(qulonglong, value);
        QFETCH(int, boxes);
        const core::BicReply r = core::decodeBicReply(d1.toStdString(), d2.toStdString());
        QCOMPARE(r.target, target);
        QCOMPARE(qulonglong(r.value), value);
        QCOMPARE(static_cast<int>(r.statusBoxes.size()), boxes);
    }

    void leadingByte() {
        // The first entry spells out std::pair so that the list's type can be deduced, and the
        // others are converted to it. Empty text still gives a reading, with the number 0, and not
        // a missing one.
        for (const auto &[d1, number] : {std::pair{"12FFFFFF", 18.0}, {"FF", 255.0}, {"", 0.0}}) {
            const auto r = core::leadingByteReading(d1, {});
            QVERIFY(r && r->kind == core::ParamReading::Kind::Number);
            QCOMPARE(r->number, number);
        }
        // AA counts only as the first byte: in "55AAFFFF" it stands one byte too late, and a
        // single "A" is too short.
        QVERIFY(core::leadingAck("AAFFFFFF"));
        QVERIFY(!core::leadingAck("55AAFFFF"));
        QVERIFY(!core::leadingAck("A"));
    }
};

QTEST_MAIN(TestBicCodec)
#include "test_bic_codec.moc"
