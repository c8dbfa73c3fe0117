// The pack page: eight float rows behind one pair of identifiers, and the
// rated energy derived from the first two.
#include "params/pack.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using test::Harness;

namespace {

// Both helpers are bound to BMC 123, the number start() types into the page, so a request compares
// equal when the page addressed that BMC.
const test::Requests request{test::kBmc123};
const test::Replies reply{test::kBmc123, "00000000"};
// Has to run before a click that should send something. Nothing is drained here, and the refused
// cases of saves() expect an empty take(), so these two steps must not leave traffic behind.
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}

// The sub-code is two hex digits and equals the row's position in kRows. Ah and A rows show 3
// decimals, V rows 1. The UTF-16 strings are object names, used to find the widgets.
struct Row {
    const char *tag;
    const char *sub;
    const char16_t *group;
    const char16_t *caption;
    int decimals;
    const char16_t *display;
    const char16_t *read;
    const char16_t *edit;
    const char16_t *save;
};
constexpr const char16_t *kCapacity = u"容量参数分组框";
constexpr const char16_t *kCharge = u"充电能力参数分组框";
constexpr const char16_t *kDischarge = u"放电能力参数分组框";
// In tag order: the order the factory window saves them in.
constexpr Row kRows[] = {
    {"P1", "00", kCapacity, u"额定Ah容量标记标签", 3, u"额定容量Ah显示标签", u"读取额定容量按钮",
     u"修改额定容量编辑框", u"保存额定容量按钮"},
    {"P2", "01", kCapacity, u"额定总电压标记标签", 1, u"额定总电压显示标签", u"读取额定总电压按钮",
     u"修改额定总电压编辑框", u"保存额定总电压按钮"},
    {"P3", "02", kCharge, u"最高充电总电压标记标签", 1, u"最高充电总电压显示标签", u"读取最高充电总电压按钮",
     u"修改最高充电总电压编辑框", u"保存最高充电总电压按钮"},
    {"P4", "03", kCharge, u"最大充电电流标记标签", 3, u"最大充电电流显示标签", u"读取最大充电电流按钮",
     u"修改最大充电电流编辑框", u"保存最大充电电流按钮"},
    {"P5", "04", kCharge, u"最小充电电流标记标签", 3, u"最小充电电流显示标签", u"读取最小充电电流按钮",
     u"修改最小充电电流编辑框", u"保存最小充电电流按钮"},
    {"P6", "05", kDischarge, u"最低放电总电压标记标签", 1, u"最低放电总电压显示标签", u"读最低放电总电压按钮",
     u"修改最低放电总电压编辑框", u"保存最低放电总电压按钮"},
    {"P7", "06", kDischarge, u"最大放电电流标记标签", 3, u"最大放电电流显示标签", u"读最大放电电流按钮",
     u"修改最大放电电流编辑框", u"保存最大放电电流按钮"},
    {"P8", "07", kDischarge, u"最小放电电流标记标签", 3, u"最小放电电流显示标签", u"读最小放电电流按钮",
     u"修改最小放电电流编辑框", u"保存最小放电电流按钮"},
};

// The table is constexpr and keeps plain char16_t pointers, which become QStrings at the point of
// use. Without a length, fromUtf16 reads up to the terminating zero.
QString q(const char16_t *s) {
    return QString::fromUtf16(s);
}
// Every display of the page (the eight rows, then the rated energy).
QStringList displays(const Harness &h) {
    // Index i is row i and index 8 is the rated energy, so expected lists have nine entries and a
    // sub-code serves directly as an index.
    QStringList texts;
    for (const Row &r : kRows)
        texts << h.get<QLabel>(q(r.display))->text();
    return texts << h.get<QLabel>(QStringLiteral("额定kWh显示标签"))->text();
}
// Relies on kRows being in sub-code order: "07" gives kRows[7]. There is no range check, so
// callers must stay within 00 to 07.
const Row &row(const QByteArray &sub) {
    return kRows[sub.toInt(nullptr, 16)];
}

} // namespace

// Qt Test runs a slot once per row of its matching _data slot. Every run builds its own Harness,
// so labels start at "*" and no state carries over from an earlier row.
class TestPack : public QObject {
    Q_OBJECT

private slots:
    // Ties kRows to the table of the program itself, since the other tests take tags, names and
    // order from kRows. A failed size check returns at once, before the loop could index past the
    // shorter table.
    void tableInTagOrder() {
        const auto rows = params::packRows();
        QCOMPARE(rows.size(), std::size(kRows));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(QString::fromUtf16(rows[i].entry().tag), QString::fromLatin1(kRows[i].tag));
            QCOMPARE(QString::fromUtf16(rows[i].saveButton), q(kRows[i].save));
        }
    }

    void everyRow_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].tag) << i;
    }
    // One read and one save for a single row, in an order that matters: the checks on the other
    // labels hold while nothing else has been answered.
    void everyRow() {
        QFETCH(int, index);
        const Row &r = kRows[index];
        const QByteArray sub = r.sub;
        Harness h;
        start(h);
        auto *shown = h.get<QLabel>(q(r.display));
        QCOMPARE(displays(h), QStringList(9, QStringLiteral("*")));
        auto *group = h.get<QGroupBox>(q(r.group));
        QCOMPARE(group->parentWidget(), h.get<QWidget>(QStringLiteral("整组设置页")));
        QCOMPARE(shown->parentWidget(), group);
        QVERIFY(h.get<QLabel>(q(r.caption))->parentWidget() == group);

        h.click(q(r.read));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request("09A00130", sub + "FFFFFF"));
        // 42C80000 is the float 100 (1.5625 * 64), so a three-decimal row shows "100.000" and a
        // one-decimal row "100.0".
        reply(h, "09A10131", sub + "FFFFFF", "42C80000");
        QCOMPARE(shown->text(), r.decimals == 3 ? QStringLiteral("100.000") : QStringLiteral("100.0"));
        // The rated energy is among the eight labels left: a capacity or a voltage alone must not
        // fill it in.
        QStringList others = displays(h);
        others.removeAt(index);
        QCOMPARE(others, QStringList(8, QStringLiteral("*")));

        h.get<QLineEdit>(q(r.edit))->setText(QStringLiteral("51.2"));
        // Runs the action filed under the button's name, whereas saves() clicks the button itself,
        // so both ways into a save are covered.
        ui::actionsOf(h.window.get()).run(q(r.save));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request("09A00132", sub + "FFFFFF", "424CCCCD"));
        // The byte after the sub-code is the verdict. Neither 55 for this row nor AA for a
        // different row may end the wait; AA with the row's own sub-code does.
        reply(h, "09A10133", sub + "55FFFF");
        // Row 07 gets an acknowledgement for 06 and the other rows one for 07, so the sub-code
        // here differs from the row under test.
        reply(h, "09A10133", (sub == "07" ? "06" : "07") + QByteArray("AAFFFF"));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        reply(h, "09A10133", sub + "AAFFFF");
        QCOMPARE(shown->text(), QStringLiteral("Done"));
    }

    // The first byte of d1 is the row's sub-code and d2 the typed number as a float: 0.5 becomes
    // 3F000000.
    void saves_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("d1"); // empty: refused
        QTest::addColumn<QByteArray>("d2");
        QTest::newRow("100 Ah") << QStringLiteral("修改额定容量编辑框") << QStringLiteral("100")
                                << QByteArray("00FFFFFF") << QByteArray("42C80000");
        QTest::newRow("51.2 V") << QStringLiteral("修改额定总电压编辑框") << QStringLiteral("51.2")
                                << QByteArray("01FFFFFF") << QByteArray("424CCCCD");
        QTest::newRow("0.5 A") << QStringLiteral("修改最小放电电流编辑框") << QStringLiteral("0.5")
                               << QByteArray("07FFFFFF") << QByteArray("3F000000");
        // Refused are malformed texts, but also numbers: zero, a negative, an exponent, a leading
        // plus and a tiny fraction. The limit applies to typing alone, as replies() expects a
        // received negative to be displayed.
        for (const char *bad :
             {"", "abc", "1.", "-", "1.2.3", "0", "0.0", "-5", "1e3", "+5", " 5", "0.00000001"})
            QTest::newRow(bad) << QStringLiteral("修改最大充电电流编辑框") << QString::fromLatin1(bad)
                               << QByteArray() << QByteArray();
    }
    void saves() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        Harness h;
        start(h);
        h.get<QLineEdit>(edit)->setText(text);
        // Builds the button's name from the edit box's: dropping the first two and last three
        // characters of 修改额定容量编辑框 leaves 额定容量, which gives 保存额定容量按钮. A new row must follow this
        // naming.
        const QString save = QStringLiteral("保存") + edit.mid(2).chopped(3) + QStringLiteral("按钮");
        h.click(save);
        QCOMPARE(h.serial->take(), d1.isEmpty() ? QByteArray() : request("09A00132", d1, d2));
        QCOMPARE(h.state().errorFlag, d1.isEmpty());
        // For "07FFFFFF" this is 7, the one label that turns to "Wait". A refused save gives -1:
        // no label moves, nothing is sent and the error flag is up.
        const int changed = d1.isEmpty() ? -1 : d1.left(2).toInt(nullptr, 16);
        QStringList expected(9, QStringLiteral("*"));
        if (changed >= 0)
            expected[changed] = QStringLiteral("Wait");
        QCOMPARE(displays(h), expected);
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QByteArray>("d2");
        QTest::addColumn<int>("index"); // -1: no label changes
        QTest::addColumn<QString>("shown");
        QTest::newRow("58.2 V") << QByteArray("09A10131") << QByteArray("02FFFFFF") << QByteArray("4268CCCD")
                                << 2 << QStringLiteral("58.2");
        // The first byte of d1 alone picks the row. Row 3 is a current, hence three decimals for
        // 0.5.
        QTest::newRow("rest of d1 ignored") << QByteArray("09A10131") << QByteArray("03123456")
                                            << QByteArray("3F000000") << 3 << QStringLiteral("0.500");
        QTest::newRow("negative") << QByteArray("09A10131") << QByteArray("06FFFFFF")
                                  << QByteArray("C2C80000") << 6 << QStringLiteral("-100.000");
        QTest::newRow("ack") << QByteArray("09A10133") << QByteArray("05AAFFFF") << QByteArray("FFFFFFFF")
                             << 5 << QStringLiteral("Done");
        // Sub-code 08 is one past the last row. As an index it would hit the rated energy, so the
        // unchanged list also shows that this label was not overwritten.
        QTest::newRow("unknown sub") << QByteArray("09A10131") << QByteArray("08FFFFFF")
                                     << QByteArray("42C80000") << -1 << QString();
        QTest::newRow("ack unknown sub")
            << QByteArray("09A10133") << QByteArray("08AAFFFF") << QByteArray("FFFFFFFF") << -1 << QString();
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QByteArray, d2);
        QFETCH(int, index);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        // No read was clicked before, so a row must take a value or an acknowledgement it did not
        // ask for.
        reply(h, id.constData(), d1, d2);
        QStringList expected(9, QStringLiteral("*"));
        if (index >= 0)
            expected[index] = shown;
        QCOMPARE(displays(h), expected);
    }

    // Steps: "v<sub>:<d2>" a value reply, "a<sub>" an accepting ack, "r<sub>"
    // a read click, "t<sub>:<text>" typing into the row's edit box.
    void ratedEnergy_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("kwh");
        // 100 Ah * 51.2 V / 1000 = 5.120 kWh, whichever value arrives last.
        QTest::newRow("Ah then V") << QStringList{"v00:42C80000", "v01:424CCCCD"} << QStringLiteral("5.120");
        QTest::newRow("V then Ah") << QStringList{"v01:424CCCCD", "v00:42C80000"} << QStringLiteral("5.120");
        QTest::newRow("Ah alone") << QStringList{"v00:42C80000"} << QStringLiteral("*");
        QTest::newRow("edit boxes ignored") << QStringList{"t01:51.2", "v00:42C80000"} << QStringLiteral("*");
        QTest::newRow("max charge voltage does not count")
            << QStringList{"v00:42C80000", "v02:4268CCCD"} << QStringLiteral("*");
        QTest::newRow("a new Ah recomputes")
            << QStringList{"v00:42C80000", "v01:424CCCCD", "v00:43480000"} << QStringLiteral("10.240");
        // After a01 the voltage label reads "Done" and holds no number, so the new 200 Ah cannot
        // be multiplied. The old energy stays instead of being cleared; "Wait" has the same effect
        // in the next case.
        QTest::newRow("Done blocks") << QStringList{"v00:42C80000", "v01:424CCCCD", "a01", "v00:43480000"}
                                     << QStringLiteral("5.120");
        QTest::newRow("Wait blocks") << QStringList{"v00:42C80000", "v01:424CCCCD", "r01", "v00:43480000"}
                                     << QStringLiteral("5.120");
        QTest::newRow("negative capacity")
            << QStringList{"v00:C2C80000", "v01:424CCCCD"} << QStringLiteral("-5.120");
    }
    void ratedEnergy() {
        QFETCH(QStringList, steps);
        QFETCH(QString, kwh);
        Harness h;
        start(h);
        for (const QString &step : steps) {
            // For "v00:42C80000" the sub-code is characters 1 and 2 and the payload starts at 4.
            // "a01" and "r01" end before that, so their rest is empty and goes unused.
            const QByteArray sub = step.mid(1, 2).toLatin1();
            const QString rest = step.mid(4);
            switch (step.at(0).toLatin1()) {
            case 'v':
                reply(h, "09A10131", sub + "FFFFFF", rest.toLatin1());
                break;
            case 'a':
                reply(h, "09A10133", sub + "AAFFFF");
                break;
            case 'r':
                h.click(q(row(sub).read));
                break;
            case 't':
                h.get<QLineEdit>(q(row(sub).edit))->setText(rest);
                break;
            }
        }
        QCOMPARE(h.get<QLabel>(QStringLiteral("额定kWh显示标签"))->text(), kwh);
    }

    void ratedEnergyText_data() {
        QTest::addColumn<QVariant>("ah"); // invalid: the row shows no value
        QTest::addColumn<QVariant>("volts");
        QTest::addColumn<QString>("kwh"); // empty: left alone
        QTest::newRow("numbers") << QVariant(100.0) << QVariant(51.2) << QStringLiteral("5.120");
        // 0.333 * 3 / 1000 is 0.000999, which rounds up to 0.001.
        QTest::newRow("rounded") << QVariant(0.333) << QVariant(3.0) << QStringLiteral("0.001");
        QTest::newRow("zero") << QVariant(0.0) << QVariant(51.2) << QStringLiteral("0.000");
        // 320.1f widened to double is about 320.100006, so the product is just above 43.2135 and
        // rounds to 43.214. With an exact 320.1 the result would sit on the rounding boundary.
        QTest::newRow("float volts") << QVariant(135.0) << QVariant(double(320.1f))
                                     << QStringLiteral("43.214");
        const std::pair<const char *, QVariant> none[] = {{"none", QVariant()},
                                                          {"NaN", QVariant(qQNaN())},
                                                          {"Inf", QVariant(qInf())},
                                                          {"-Inf", QVariant(-qInf())}};
        // Puts each unusable value on one side with a good number on the other, so either side
        // alone must be enough to suppress the text.
        for (const auto &[name, v] : none) {
            QTest::newRow(QByteArray("Ah ").append(name)) << v << QVariant(51.2) << QString();
            QTest::newRow(QByteArray("V ").append(name)) << QVariant(100.0) << v << QString();
        }
    }
    void ratedEnergyText() {
        QFETCH(QVariant, ah);
        QFETCH(QVariant, volts);
        QFETCH(QString, kwh);
        const auto number = [](const QVariant &v) {
            return v.isValid() ? std::optional(v.toDouble()) : std::nullopt;
        };
        const std::optional<std::string> text = params::ratedEnergyText(number(ah), number(volts));
        QCOMPARE(text.has_value(), !kwh.isEmpty());
        if (text)
            QCOMPARE(QString::fromStdString(*text), kwh);
    }

    // Checks the widget tree and the initial texts alone, so the link is not started.
    void energyAndSocRowsLaidOut() {
        Harness h;
        auto *page = h.get<QWidget>(QStringLiteral("整组设置页"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("额定kWh显示标签"))->parentWidget(),
                 h.get<QGroupBox>(q(kCapacity)));
        auto *soc = h.get<QGroupBox>(QStringLiteral("分组框12"));
        QCOMPARE(soc->parentWidget(), page);
        QCOMPARE(soc->title(), QStringLiteral("SOC"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("额定容量标记标签1"))->text(),
                 QStringLiteral("标定电量百分比"));
        QCOMPARE(h.get<QLabel>(QStringLiteral("额定容量显示标签1"))->text(), QStringLiteral("*"));
    }

    // These widgets share the capacity row's names plus a trailing 1. The nine unchanged displays
    // show that the click did not reach the capacity row by mistake.
    void socRowIsInert() {
        Harness h;
        start(h);
        h.get<QLineEdit>(QStringLiteral("修改额定容量编辑框1"))->setText(QStringLiteral("80"));
        h.click(QStringLiteral("保存额定容量按钮1"));
        QCOMPARE(h.serial->take(), QByteArray());
        QVERIFY(!h.state().errorFlag);
        QCOMPARE(h.get<QLabel>(QStringLiteral("额定容量显示标签1"))->text(), QStringLiteral("*"));
        QCOMPARE(displays(h), QStringList(9, QStringLiteral("*")));
        // The button exists and can be clicked, but no action may be filed under its name.
        QVERIFY(!ui::actionsOf(h.window.get()).has(QStringLiteral("保存额定容量按钮1")));
    }
};

// Supplies main() and runs the private slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPack)
#include "test_pack.moc"
