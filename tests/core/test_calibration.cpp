// Calibration factors, zero points and the range replies.
#include "core/calibration.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"

#include <QTest>
#include <bit>
#include <cmath>
#include <limits>

namespace {
// Checks the calibration arithmetic and the words that carry it: typed numbers become
// single-precision factors, factors and zero points become request words, and replies become
// display text. Factors are compared by their bit pattern, as eight hex digits, so a difference in
// the last bit fails a row that a tolerance would let pass. A refused input is shown as "refused"
// in the same column. Most tables go through a small helper that converts each literal to its
// column's type and adds the row in one call.
QString hexOf(const std::optional<float> &f) {
    if (!f)
        return QStringLiteral("refused");
    // The padding matters for small patterns: 0.0f has the bits 0 and must read "00000000", as the
    // sensor table expects.
    return QString::number(std::bit_cast<std::uint32_t>(*f), 16).toUpper().rightJustified(8, u'0');
}

// Qt Test wants each value in exactly the type its column was declared with. These overloads turn
// literals into QString and let an int through unchanged.
QString column(const char *text) {
    return QString::fromUtf8(text);
}
QString column(const QString &text) {
    return text;
}
int column(int value) {
    return value;
}
// One table line on one line of source.
template <class... Columns> void row(const char *name, const Columns &...columns) {
    // The fold over the comma operator streams the values from left to right, so they must be
    // given in the order of the addColumn calls.
    QTestData &line = QTest::newRow(name);
    ((line << column(columns)), ...);
}
} // namespace

class TestCalibration : public QObject {
    Q_OBJECT

private slots:
    // The accepted rows fit (extension + ra + rb) / rb * 5 / 65535. The start values give 810 / 10
    // * 5 = 405, hence 405/65535.
    void divider_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("ra");
        QTest::addColumn<QString>("rb");
        QTest::addColumn<QString>("bits");
        row("start values 405/65535", "0", "800", "10", "3BCA80CB");
        row("rb 0.5", "0", "800", "0.5", "3DFA28FA");
        // 811.5 / 10 * 5 = 405.75, so the extension adds to the resistances in the numerator.
        row("extension 1.5", "1.5", "800", "10", "3BCAE0CB");
        row("changed built-in", "0", "900", "12", "3BBE00BE");
        // A negative this close to zero is accepted, and the result has the same bits as with an
        // extension of 0.
        row("tiny negative within tolerance", "-0.00000005", "800", "10", "3BCA80CB");
        row("rb 0", "0", "800", "0", "refused");
        row("rb below tolerance", "0", "800", "0.00000005", "refused");
        row("rb negative", "0", "800", "-10", "refused");
        row("extension negative", "-1", "800", "10", "refused");
        row("ra negative", "0", "-0.5", "10", "refused");
        row("trailing point", "2.", "800", "10", "refused");
        row("leading point", "0", ".5", "10", "refused");
        row("empty", "", "800", "10", "refused");
        row("letters", "0", "800", "1O", "refused");
        row("exponent", "1e3", "800", "10", "refused");
        row("beyond single range", QString(40, u'9'), "800", "10", "refused");
        // Each input is acceptable by itself, as 38 nines still fit a single. The quotient, about
        // 1e38 / 2e-7 = 5e44, does not, so the result has to be checked as well as the inputs.
        row("factor overflows", "0", QString(38, u'9'), "0.0000002", "refused");
    }
    void divider() {
        QFETCH(QString, extension);
        QFETCH(QString, ra);
        QFETCH(QString, rb);
        QFETCH(QString, bits);
        QCOMPARE(hexOf(core::dividerFactor(extension.toStdString(), ra.toStdString(), rb.toStdString())),
                 bits);
    }

    // The factor is A/mV times the model's millivolts, divided by 32767: 2 * 50 = 100, and 0.5 *
    // 25 = 12.5 for the last model. The model is an index in 0..2, and -1, no selection, is
    // refused. Unlike the divider's inputs, zero and negative values are accepted here.
    void sensor_data() {
        QTest::addColumn<QString>("ampsPerMillivolt");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("bits");
        QTest::newRow("2 A/mV, 50 mV: 100/32767") << "2" << 0 << "3B480190";
        QTest::newRow("negative accepted") << "-2" << 0 << "BB480190";
        QTest::newRow("factory preset, 40 mV") << "0.2666666" << 1 << "39AAABFD";
        QTest::newRow("25 mV") << "0.5" << 2 << "39C80190";
        QTest::newRow("zero accepted") << "0" << 0 << "00000000";
        QTest::newRow("no model") << "2" << -1 << "refused";
        QTest::newRow("past the models") << "2" << 3 << "refused";
        QTest::newRow("trailing point") << "2." << 0 << "refused";
        QTest::newRow("leading point") << ".5" << 0 << "refused";
        QTest::newRow("empty") << "" << 0 << "refused";
        QTest::newRow("plus sign") << "+2" << 0 << "refused";
        QTest::newRow("beyond single range") << QString(40, u'9') << 0 << "refused";
    }
    void sensor() {
        QFETCH(QString, ampsPerMillivolt);
        QFETCH(int, model);
        QFETCH(QString, bits);
        QCOMPARE(hexOf(core::sensorFactor(ampsPerMillivolt.toStdString(), model)), bits);
    }

    // Up is 1 + step and down is 1 - step, so they are not inverses: 10% gives 1.1 and 0.9, and
    // one of each leaves 0.99.
    void step_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        row("0.01%", 0, "3F800347", "3F7FF972");
        row("0.1%", 1, "3F8020C5", "3F7FBE77");
        row("1%", 2, "3F8147AE", "3F7D70A4");
        row("10%", 3, "3F8CCCCD", "3F666666");
        row("none selected", -1, "refused", "refused");
        row("past the items", 4, "refused", "refused");
    }
    void step() {
        QFETCH(int, index);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QCOMPARE(hexOf(core::stepFactor(index, true)), up);
        QCOMPARE(hexOf(core::stepFactor(index, false)), down);
    }

    // The factor travels as decimal text; the text must give back the very
    // same single, across the whole range of finite values.
    void factorTextRoundTrips() {
        // The counter is 64 bits wide because a 32-bit one could not exceed 0xFFFFFFFF and the
        // loop would not end. The stride samples about 65,500 patterns of both signs; being odd,
        // it varies the low mantissa bits too.
        for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
            const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            // Infinities and NaN have no decimal form to send.
            if (!std::isfinite(f))
                continue;
            const std::string text = core::factorText(f);
            // Plain digits are required, with no exponent, even for the largest and smallest
            // values.
            QVERIFY2(text.find_first_of("eE") == std::string::npos, text.c_str());
            QCOMPARE(core::floatToHex8(text), hexOf(f).toStdString());
        }
        // The ends of the range, none of which the stride hits: the largest single, the smallest
        // subnormal and the negative normal nearest to zero.
        for (float f : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                        -std::numeric_limits<float>::min()})
            QCOMPARE(core::floatToHex8(core::factorText(f)), hexOf(f).toStdString());
    }

    // The first byte of D1 tells an absolute factor (00) from a step (01), and D2 holds the
    // factor's bits. The automatic zero has the same D1 as an absolute factor and differs in D2,
    // which is all F.
    void factorWords() {
        const core::Words absolute = core::factorRequest(core::kAbsoluteFactor, 405.0f / 65535.0f);
        QCOMPARE(absolute.d1, std::string("00FFFFFF"));
        QCOMPARE(absolute.d2, std::string("3BCA80CB"));
        const core::Words step = core::factorRequest(core::kStepFactor, 0.9f);
        QCOMPARE(step.d1, std::string("01FFFFFF"));
        QCOMPARE(step.d2, std::string("3F666666"));
        const core::Words automatic = core::automaticZeroRequest();
        QCOMPARE(automatic.d1, std::string("00FFFFFF"));
        QCOMPARE(automatic.d2, std::string("FFFFFFFF"));
    }

    // D1 is 01, the zero point as four hex digits, then FF: 20000 is 0x4E20 and gives "014E20FF".
    // An empty D1 in a row means the text is refused.
    void manualZero_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("d1");
        row("lowest", "20000", "014E20FF");
        row("highest", "40000", "019C40FF");
        row("fraction sends the integer part", "25000.7", "0161A8FF");
        row("blanks around", " 30000 ", "017530FF");
        row("just below", "19999", "");
        row("just above", "40001", "");
        // Its integer part, 40000, would be in range. The limit therefore applies to the number as
        // typed, before the fraction is dropped.
        row("above by a fraction", "40000.5", "");
        row("letters", "abc", "");
        row("number then letters", "25000abc", "");
        row("empty", "", "");
    }
    void manualZero() {
        QFETCH(QString, text);
        QFETCH(QString, d1);
        const std::optional<core::Words> w = core::manualZeroRequest(text.toStdString());
        QCOMPARE(w.has_value(), !d1.isEmpty());
        if (w) {
            QCOMPARE(QString::fromStdString(w->d1), d1);
            QCOMPARE(w->d2, std::string("FFFFFFFF"));
        }
    }

    void rangeReply_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("text");
        row("405 V", "43CA8000", "405.000");
        row("negative", "C2C80000", "-100.000");
        row("rounded to 3 decimals", "3BCA80CB", "0.006");
        row("not hex reads 0", "ZZZZZZZZ", "0.000");
    }
    void rangeReply() {
        QFETCH(QString, d1);
        QFETCH(QString, text);
        // The catalogue entry decides both how the reply is read and how it is printed, so the
        // test covers the entry's settings together with the decoder.
        const core::ParamEntry &e = core::paramEntry("power_meter.voltage_range");
        const auto r = core::readReply(e, d1.toStdString(), {});
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(core::formatReading(e, *r)), text);
    }

    // The zero point is the first four digits of D1 as an unsigned number, so FFFF is 65535 and
    // not -1. One bad digit makes the whole reading 0; the valid "75" before it is not used.
    void zeroReply_data() {
        QTest::addColumn<QString>("d1");
        QTest::addColumn<QString>("text");
        row("30000", "7530FFFF", "30000");
        row("only d1[1..4]", "FFFF0000", "65535");
        row("not hex reads 0", "75Z0FFFF", "0");
    }
    void zeroReply() {
        QFETCH(QString, d1);
        QFETCH(QString, text);
        const core::ParamEntry &e = core::paramEntry("power_meter.current_zero");
        const auto r = core::readReply(e, d1.toStdString(), {});
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(core::formatReading(e, *r)), text);
    }

    // The sub-code is not echoed: "AA" must stand at d1[1..2].
    void acknowledgement() {
        // 00 and 01 are the sub-codes that the factor requests send first. A reply that repeated
        // one before AA would not count as acknowledged.
        QVERIFY(core::isCalibrationAcknowledged("AAFFFFFF"));
        QVERIFY(!core::isCalibrationAcknowledged("00AAFFFF"));
        QVERIFY(!core::isCalibrationAcknowledged("01AAFFFF"));
        QVERIFY(!core::isCalibrationAcknowledged("55FFFFFF"));
    }
};

QTEST_MAIN(TestCalibration)
#include "test_calibration.moc"
