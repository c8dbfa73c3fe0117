// The temperature page: twelve signed-byte rows behind one pair of identifiers.
#include "app/captions.h"
#include "params/temperature.h"
#include "support/harness.h"
#include "support/wire.h"
#include "ui/actions.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using test::Harness;

namespace {

const QString kGroup = QStringLiteral("充放电温度保护设定分组框");

// Both helpers are bound to BMC 123, the number start enters, so expected requests and injected
// replies agree with the window. The tests give a reply's first data word only, since that is
// where this page finds sub-code and value.
const test::Requests request{test::kBmc123};
const test::Replies reply{test::kBmc123, "00000000"};
void start(Harness &h) {
    h.startSerial();
    h.get<QLineEdit>(QStringLiteral("BMC编号编辑框"))->setText(QStringLiteral("123"));
}
// A row's controls share one stem: prefixes and suffixes turn it into the names of the display,
// caption, edit box and read and save buttons. The tests can thus reach a whole row from its stem,
// and renaming a single control breaks that.
QString display(const QString &stem) {
    return stem + QStringLiteral("显示标签");
}
// Display texts of every row but one, in tag order.
QStringList otherDisplays(const Harness &h, const QString &except) {
    QStringList texts;
    for (const params::ParamRow &r : params::temperatureRows()) {
        const QString name = QString::fromUtf16(r.display);
        // An empty name matches no row, so all twelve texts come back; replies uses that for
        // frames that must change nothing.
        if (name != except)
            texts << h.get<QLabel>(name)->text();
    }
    return texts;
}
// Twelve rows less the one left out by otherDisplays. A new row changes this count and the 12 in
// replies.
const QStringList kUntouched(11, QStringLiteral("*"));

// Expected rows, written out apart from params::temperatureRows so that tableInTagOrder compares
// two separate lists. sub is the row's position from 0 as two upper-case hex digits and opens the
// data of its frames: P11 is at position 10, so 0A.
struct Row {
    const char *tag;
    const char *sub;
    const char16_t *stem;
};
// In tag order: the order the factory window saves them in.
constexpr Row kRows[] = {
    {"P1", "00", u"极限高温保护"},     {"P2", "01", u"极限低温保护"},     {"P3", "02", u"充电高温保护"},
    {"P4", "03", u"降电流充电高温值"}, {"P5", "04", u"降电流充电低温值"}, {"P6", "05", u"充电低温保护"},
    {"P7", "06", u"放电高温保护"},     {"P8", "07", u"降电流放电高温值"}, {"P9", "08", u"降电流放电低温值"},
    {"P10", "09", u"放电低温保护"},    {"P11", "0A", u"温度恢复回差"},    {"P12", "0B", u"允许均衡温差"},
};

} // namespace

// The rows share their read and save identifiers, so the sub-code alone decides which label a
// reply may write; that is why the tests also watch the other labels. everyRow takes one row at a
// time through read, reply, save and acknowledgement, while saves and replies try limits and odd
// data.
class TestTemperature : public QObject {
    Q_OBJECT

private slots:
    void tableInTagOrder() {
        const auto rows = params::temperatureRows();
        // Compared first because a failed QCOMPARE leaves the test, so the loop cannot run past
        // the end of kRows.
        QCOMPARE(rows.size(), std::size(kRows));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(QString::fromUtf16(rows[i].entry().tag), QString::fromLatin1(kRows[i].tag));
            QCOMPARE(QString::fromUtf16(rows[i].saveButton),
                     QStringLiteral("保存") + QString::fromUtf16(kRows[i].stem) + QStringLiteral("按钮"));
        }
    }

    void everyRow_data() {
        QTest::addColumn<QByteArray>("sub");
        QTest::addColumn<QString>("stem");
        for (const Row &r : kRows)
            QTest::newRow(r.tag) << QByteArray(r.sub) << QString::fromUtf16(r.stem);
    }
    void everyRow() {
        QFETCH(QByteArray, sub);
        QFETCH(QString, stem);
        Harness h;
        start(h);
        auto *shown = h.get<QLabel>(display(stem));
        QCOMPARE(shown->text(), QStringLiteral("*"));

        // Layout: caption, degree picture and display in the one group of the page.
        auto *group = h.get<QGroupBox>(kGroup);
        QCOMPARE(group->parentWidget(), h.get<QWidget>(QStringLiteral("温度页")));
        QCOMPARE(shown->parentWidget(), group);
        // The caption is the table's, in the language started with (English).
        const QString caption = stem + QStringLiteral("标记标签");
        QCOMPARE(h.get<QLabel>(caption)->text(), app::captionText(app::Window::Main, caption, false));
        auto *grid = qobject_cast<QGridLayout *>(group->layout());
        // The display's line in the grid is looked up, since it differs from row to row; the
        // degree picture is then expected in column 2 of that same line.
        int line = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(shown), &line, &column, &rowSpan, &columnSpan);
        auto *unit = qobject_cast<QLabel *>(grid->itemAtPosition(line, 2)->widget());
        QVERIFY(unit);
        QCOMPARE(unit->pixmap().size(), QSize(16, 16));

        h.click(QStringLiteral("读") + stem + QStringLiteral("按钮"));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request("09A00190", sub + "FFFFFF"));
        // EC is 236 as an unsigned byte and 236 - 256 = -20 as a signed one.
        reply(h, "09A10191", sub + "ECFFFF");
        QCOMPARE(shown->text(), QStringLiteral("-20"));
        QCOMPARE(otherDisplays(h, display(stem)), kUntouched);

        // 100 lies within the limits of both kinds of row, 120 and 127, so one text serves for
        // all; in hex it is 64.
        h.get<QLineEdit>(stem + QStringLiteral("设定编辑框"))->setText(QStringLiteral("100"));
        // The save runs through its action name where the read was a click, so both ways into the
        // page are used.
        ui::actionsOf(h.window.get()).run(QStringLiteral("保存") + stem + QStringLiteral("按钮"));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QCOMPARE(h.serial->take(), request("09A00192", sub + "64FFFF"));
        // Two answers that must not end the wait: a refusal for this row, then an acceptance for
        // another one. Row 0B takes 0A as the other, as it would otherwise be acknowledged itself.
        reply(h, "09A10193", sub + "55FFFF");
        reply(h, "09A10193", (sub == "0B" ? "0A" : "0B") + QByteArray("AAFFFF"));
        QCOMPARE(shown->text(), QStringLiteral("Wait"));
        QVERIFY(!h.state().errorFlag);
        reply(h, "09A10193", sub + "AAFFFF");
        QCOMPARE(shown->text(), QStringLiteral("Done"));
    }

    // Two sets of limits are tried: -100 to 120 for temperatures and 0 to 127 for the two
    // differences, sub-codes 0A and 0B. Negative values go out in two's complement: -100 is 256 -
    // 100 = 156, or 9C.
    void saves_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("d1"); // empty: refused
        QTest::newRow("-20 charge low")
            << QStringLiteral("充电低温保护") << QStringLiteral("-20") << QByteArray("05ECFFFF");
        QTest::newRow("55 charge high")
            << QStringLiteral("充电高温保护") << QStringLiteral("55") << QByteArray("0237FFFF");
        QTest::newRow("120 max-highest")
            << QStringLiteral("极限高温保护") << QStringLiteral("120") << QByteArray("0078FFFF");
        QTest::newRow("-100 min-lowest")
            << QStringLiteral("极限低温保护") << QStringLiteral("-100") << QByteArray("019CFFFF");
        QTest::newRow("-101 refused")
            << QStringLiteral("极限低温保护") << QStringLiteral("-101") << QByteArray();
        QTest::newRow("121 refused") << QStringLiteral("放电低温保护") << QStringLiteral("121")
                                     << QByteArray();
        QTest::newRow("-1 spread refused")
            << QStringLiteral("温度恢复回差") << QStringLiteral("-1") << QByteArray();
        QTest::newRow("-1 balance refused")
            << QStringLiteral("允许均衡温差") << QStringLiteral("-1") << QByteArray();
        // The byte holds no more than 127: a larger spread would read back negative.
        QTest::newRow("127 spread") << QStringLiteral("温度恢复回差") << QStringLiteral("127")
                                    << QByteArray("0A7FFFFF");
        QTest::newRow("128 spread refused")
            << QStringLiteral("温度恢复回差") << QStringLiteral("128") << QByteArray();
        QTest::newRow("128 balance refused")
            << QStringLiteral("允许均衡温差") << QStringLiteral("128") << QByteArray();
        // Twenty nines do not fit in 64 bits; the text must be refused, not wrapped into a byte
        // that looks valid.
        QTest::newRow("huge balance refused")
            << QStringLiteral("允许均衡温差") << QStringLiteral("99999999999999999999") << QByteArray();
        // C's strtol would find a 5 in "+5", " 5" and "5 " and a 1 in "1.5". The page takes none
        // of these: a number is digits with at most a minus in front.
        for (const char *bad : {"", "abc", "1.5", "+5", " 5", "5 ", "-"})
            QTest::newRow(bad) << QStringLiteral("降电流放电高温值") << QString::fromLatin1(bad)
                               << QByteArray();
        // Zero is valid in each row and must not be mistaken for an empty box. Running through
        // kRows also checks that a save carries its own row's sub-code.
        for (const Row &r : kRows)
            QTest::newRow(QByteArray("0 in ").append(r.tag))
                << QString::fromUtf16(r.stem) << QStringLiteral("0") << QByteArray(r.sub) + "00FFFF";
    }
    void saves() {
        QFETCH(QString, stem);
        QFETCH(QString, text);
        QFETCH(QByteArray, d1);
        Harness h;
        start(h);
        h.get<QLineEdit>(stem + QStringLiteral("设定编辑框"))->setText(text);
        h.click(QStringLiteral("保存") + stem + QStringLiteral("按钮"));
        // An empty d1 turns all three expectations around: no bytes, the error flag set and the
        // label still at "*".
        QCOMPARE(h.serial->take(), d1.isEmpty() ? QByteArray() : request("09A00192", d1));
        QCOMPARE(h.state().errorFlag, d1.isEmpty());
        QCOMPARE(h.get<QLabel>(display(stem))->text(),
                 d1.isEmpty() ? QStringLiteral("*") : QStringLiteral("Wait"));
    }

    void replies_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("d1");
        QTest::addColumn<QString>("stem"); // empty: no label changes
        QTest::addColumn<QString>("shown");
        QTest::newRow("-20") << QByteArray("09A10191") << QByteArray("05ECFFFF")
                             << QStringLiteral("充电低温保护") << QStringLiteral("-20");
        QTest::newRow("5") << QByteArray("09A10191") << QByteArray("0A05FFFF")
                           << QStringLiteral("温度恢复回差") << QStringLiteral("5");
        // The limits for saving do not apply to what is read: 127 and, in the next case, -128 are
        // shown as they come, the two ends of a signed byte.
        QTest::newRow("127") << QByteArray("09A10191") << QByteArray("007FFFFF")
                             << QStringLiteral("极限高温保护") << QStringLiteral("127");
        QTest::newRow("-128") << QByteArray("09A10191") << QByteArray("0180FFFF")
                              << QStringLiteral("极限低温保护") << QStringLiteral("-128");
        // The bytes behind the value are 00 here instead of FF and make no difference.
        QTest::newRow("-1") << QByteArray("09A10191") << QByteArray("0BFF0000")
                            << QStringLiteral("允许均衡温差") << QStringLiteral("-1");
        // 0C is one past the last row. Such a frame is passed over without a label change or an
        // error.
        QTest::newRow("unknown sub") << QByteArray("09A10191") << QByteArray("0CAAFFFF") << QString()
                                     << QString();
        // Sub-codes are matched as text: 0a is the same number as 0A but finds no row.
        QTest::newRow("lower-case sub")
            << QByteArray("09A10191") << QByteArray("0a05FFFF") << QString() << QString();
        QTest::newRow("ack") << QByteArray("09A10193") << QByteArray("0BAAFFFF")
                             << QStringLiteral("允许均衡温差") << QStringLiteral("Done");
        QTest::newRow("ack refused") << QByteArray("09A10193") << QByteArray("0B55FFFF") << QString()
                                     << QString();
        QTest::newRow("ack unknown sub")
            << QByteArray("09A10193") << QByteArray("0CAAFFFF") << QString() << QString();
    }
    void replies() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, d1);
        QFETCH(QString, stem);
        QFETCH(QString, shown);
        Harness h;
        start(h);
        reply(h, id.constData(), d1);
        if (!stem.isEmpty())
            QCOMPARE(h.get<QLabel>(display(stem))->text(), shown);
        // Without a stem no label is exempt, so all twelve must still show "*"; otherwise the
        // eleven others must.
        QCOMPARE(otherDisplays(h, stem.isEmpty() ? QString() : display(stem)),
                 stem.isEmpty() ? QStringList(12, QStringLiteral("*")) : kUntouched);
        QVERIFY(!h.state().errorFlag);
    }
};

QTEST_MAIN(TestTemperature)
#include "test_temperature.moc"
