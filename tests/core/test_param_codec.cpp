// What the parameter rows accept and how a value is placed in its field.
#include "core/param_codec.h"

#include <QTest>

using core::ParamCodec;
using core::ParamRule;

// Both enums travel through QVariant in the data tables, so addColumn and QFETCH need them
// registered as metatypes, at global scope and ahead of the first use.
Q_DECLARE_METATYPE(ParamRule)
Q_DECLARE_METATYPE(ParamCodec)

class TestParamCodec : public QObject {
    Q_OBJECT
private slots:
    // Each row passes two gates in encode(): the rule judges the number, then the codec judges
    // whether it fits the field. An empty hex column does not tell which gate refused.
    void encode_data() {
        QTest::addColumn<ParamRule>("rule");
        QTest::addColumn<ParamCodec>("codec");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex"); // empty: refused
        // Leading zeros do not make the text octal: 0012 is decimal 12, written as four hex
        // digits, 000C.
        QTest::newRow("u16 12") << ParamRule::IntAtLeast1 << ParamCodec::U16 << QStringLiteral("0012")
                                << QStringLiteral("000C");
        QTest::newRow("u16 too big") << ParamRule::IntAtLeast1 << ParamCodec::U16 << QStringLiteral("65536")
                                     << QStringLiteral("");
        // Negative values are stored as two's complement: 256 - 100 = 156, which is 9C.
        QTest::newRow("s8 -100") << ParamRule::IntMinus100To120 << ParamCodec::S8 << QStringLiteral("-100")
                                 << QStringLiteral("9C");
        QTest::newRow("s8 beyond") << ParamRule::IntAtLeast0 << ParamCodec::S8 << QStringLiteral("128")
                                   << QStringLiteral("");
        QTest::newRow("u8 255") << ParamRule::IntAtLeast0 << ParamCodec::U8 << QStringLiteral("255")
                                << QStringLiteral("FF");
        QTest::newRow("u8 256") << ParamRule::IntAtLeast0 << ParamCodec::U8 << QStringLiteral("256")
                                << QStringLiteral("");
        QTest::newRow("float 51.2") << ParamRule::PositiveDecimal << ParamCodec::Float
                                    << QStringLiteral("51.2") << QStringLiteral("424CCCCD");
        QTest::newRow("float beyond single")
            << ParamRule::PositiveDecimal << ParamCodec::Float << QString(60, u'9') << QStringLiteral("");
        // 1e-8 is positive and a single could hold it, yet it is refused: the lower limit here is
        // tighter than that of the float format.
        QTest::newRow("float tiny") << ParamRule::PositiveDecimal << ParamCodec::Float
                                    << QStringLiteral("0.00000001") << QStringLiteral("");
        // Blanks around the number are tolerated and the fraction is cut, not rounded: 25000.7
        // becomes 25000, hex 61A8.
        QTest::newRow("20000..40000 integer part") << ParamRule::Number20000To40000 << ParamCodec::U16
                                                   << QStringLiteral(" 25000.7 ") << QStringLiteral("61A8");
        QTest::newRow("20000..40000 not a number") << ParamRule::Number20000To40000 << ParamCodec::U16
                                                   << QStringLiteral("25000abc") << QStringLiteral("");
        // 96 fits a signed byte, so the refusal comes from the rule's limit of 95.
        QTest::newRow("digits at most 95")
            << ParamRule::DigitsMax95 << ParamCodec::S8 << QStringLiteral("96") << QStringLiteral("");
    }
    void encode() {
        QFETCH(ParamRule, rule);
        QFETCH(ParamCodec, codec);
        QFETCH(QString, text);
        QFETCH(QString, hex);
        const std::string t = text.toStdString();
        // The codec is asked only after the rule has accepted the text. A refusal at either stage
        // ends as a null QString, which compares equal to the empty hex column.
        const std::optional<double> v = core::acceptByRule(rule, t);
        const std::optional<std::string> e = v ? core::encodeNumber(codec, t, *v) : std::nullopt;
        QCOMPARE(e ? QString::fromStdString(*e) : QString(), hex);
    }

    // The description of every rule and codec used by a row states exactly
    // the edges the save path applies.
    void describe_data() {
        // The expected range is the overlap of rule and codec: "at least 0" ends at 127 in S8 and
        // at 255 in U8, while the limits 95 and 100 lie inside S8 and stay as they are.
        QTest::addColumn<ParamRule>("rule");
        QTest::addColumn<ParamCodec>("codec");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("english");
        QTest::newRow("at least 1, u16")
            << ParamRule::IntAtLeast1 << ParamCodec::U16 << QStringLiteral("1 – 65535")
            << QStringLiteral("enter a whole number from 1 to 65535");
        QTest::newRow("-100..120, s8")
            << ParamRule::IntMinus100To120 << ParamCodec::S8 << QStringLiteral("-100 – 120")
            << QStringLiteral("enter a whole number from -100 to 120");
        QTest::newRow("at least 0, s8")
            << ParamRule::IntAtLeast0 << ParamCodec::S8 << QStringLiteral("0 – 127")
            << QStringLiteral("enter a whole number from 0 to 127");
        QTest::newRow("at least 0, u8")
            << ParamRule::IntAtLeast0 << ParamCodec::U8 << QStringLiteral("0 – 255")
            << QStringLiteral("enter a whole number from 0 to 255");
        QTest::newRow("digits 100, s8")
            << ParamRule::DigitsMax100 << ParamCodec::S8 << QStringLiteral("0 – 100")
            << QStringLiteral("enter a whole number from 0 to 100");
        QTest::newRow("digits 95, s8") << ParamRule::DigitsMax95 << ParamCodec::S8 << QStringLiteral("0 – 95")
                                       << QStringLiteral("enter a whole number from 0 to 95");
        QTest::newRow("positive, float")
            << ParamRule::PositiveDecimal << ParamCodec::Float << QStringLiteral("> 0")
            << QStringLiteral("enter a number greater than 0");
        QTest::newRow("0.1..400, float")
            << ParamRule::Decimal01To400 << ParamCodec::Float << QStringLiteral("0.1 – 400")
            << QStringLiteral("enter a number from 0.1 to 400");
        QTest::newRow("20000..40000, u16")
            << ParamRule::Number20000To40000 << ParamCodec::U16 << QStringLiteral("20000 – 40000")
            << QStringLiteral("enter a number from 20000 to 40000");
    }
    void describe() {
        QFETCH(ParamRule, rule);
        QFETCH(ParamCodec, codec);
        QFETCH(QString, range);
        QFETCH(QString, english);
        const core::InputForm f = core::describeInput(rule, codec);
        QCOMPARE(QString::fromStdString(f.range), range);
        QCOMPARE(QString::fromStdString(f.english), english);
        QVERIFY(!f.chinese.empty());
        // QVERIFY leaves the method on failure, so the dereferences of f.low below are reached
        // only when it is set.
        QVERIFY(f.low);
        // Probes a number through the text path, rule and codec together. Twelve significant
        // digits keep binary noise out of the text: 0.1 + 0.001 is typed as 0.101.
        const auto accepts = [&](double v) {
            return core::encodeInput(rule, codec, QByteArray::number(v, 'g', 12).toStdString()).has_value();
        };
        const double step = f.whole ? 1 : 0.001;
        // The stated lower edge is itself refused when it is marked as excluded: "> 0" has low 0,
        // and 0 must fail while 0.001 passes.
        QCOMPARE(accepts(*f.low), !f.lowExcluded);
        QVERIFY(accepts(*f.low + step));
        QVERIFY(!accepts(*f.low - step));
        if (f.high) {
            QVERIFY(accepts(*f.high));
            QVERIFY(!accepts(*f.high + step));
            // QString::number writes a double with six significant digits, enough for 65535; a
            // limit of seven digits or more could appear in exponent form and not be found.
            QVERIFY(QString::fromStdString(f.chinese).contains(QString::number(*f.high)));
        } else {
            // A float field takes any finite single.
            QVERIFY(core::encodeInput(rule, codec, "1000000000000").has_value());
        }
        QVERIFY(!core::encodeInput(rule, codec, "").has_value());
    }
    void describeSelection() {
        const core::InputForm f = core::describeInput(ParamRule::ItemSelected, ParamCodec::Index);
        QVERIFY(f.range.empty() && !f.low && !f.high);
        QCOMPARE(QString::fromStdString(f.english), QStringLiteral("select an item"));
    }

    void words() {
        // The sub-code fills the first byte and the value the next two; the bytes left over in
        // both words are FF.
        const core::Words w = core::requestWords("05", {1, 3, 4}, "0B54");
        QCOMPARE(QString::fromStdString(w.d1), QStringLiteral("050B54FF"));
        QCOMPARE(QString::fromStdString(w.d2), QStringLiteral("FFFFFFFF"));
        // The reply repeats the sub-code and then carries AA. With an empty sub-code, as below, AA
        // is expected at the very start, in upper case.
        QVERIFY(core::isAcknowledged("07AAFFFF", "07"));
        QVERIFY(!core::isAcknowledged("0755FFFF", "07"));
        QVERIFY(core::isAcknowledged("AAFFFFFF", ""));
        QVERIFY(!core::isAcknowledged("aaFFFFFF", ""));
    }
};

QTEST_MAIN(TestParamCodec)
#include "test_param_codec.moc"
