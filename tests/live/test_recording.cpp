// A recording holds exactly what the labels showed: the same lines go into a
// main window with a recorder on its telemetry, and every label is set beside
// its column of the row the line completed.
#include "session/recorder.h"
#include "support/harness.h"
#include "support/wire.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using test::Harness;

namespace {

const test::Replies line{test::kBmcDefault};

QList<QByteArray> lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = f.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QStringList fields(const QByteArray &row) {
    QStringList out;
    QString field;
    bool quoted = false;
    for (const QChar c : QString::fromUtf8(row)) {
        if (c == u'"')
            quoted = !quoted; // a doubled quote never occurs in these rows
        else if (c == u',' && !quoted) {
            out << field;
            field.clear();
        } else
            field += c;
    }
    out << field;
    return out;
}

// A label's number in the unit of its column: the unit (and a k, M or G
// before it) taken off, the value scaled back. "*"-free texts only.
double inColumnUnit(QString text, const QString &unit) {
    if (!unit.isEmpty() && text.endsWith(unit))
        text.chop(unit.size());
    double scale = 1;
    if (!unit.isEmpty() && !text.isEmpty()) {
        const QChar p = text.back();
        scale = p == u'k' ? 1e3 : p == u'M' ? 1e6 : p == u'G' ? 1e9 : 1;
        if (scale != 1)
            text.chop(1);
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v * scale : qQNaN();
}

// A column and the label that shows its value; unit empty: the texts are equal.
struct Shown {
    const char *column;
    const char16_t *label;
    const char16_t *unit;
};
const Shown kPackShown[] = {
    {"pack voltage (V)", u"总电压标签", u"V"},
    {"current (A)", u"电流标签", u"A"},
    {"power (W)", u"功率标签", u"W"},
    {"SOC (%)", u"电量标签", u"%"},
    {"highest cell voltage (V)", u"最高单体电压标签", u"V"},
    {"highest cell location", u"最高单体电压位置显示标签", u""},
    {"lowest cell voltage (V)", u"最低单体电压标签", u"V"},
    {"lowest cell location", u"最低单体电压位置显示标签", u""},
    {"highest cell temperature (°C)", u"最高单体温度标签", u""},
    {"lowest cell temperature (°C)", u"最低单体温度标签", u""},
    {"charge ability current (A)", u"充电控制标签", u"A"},
    {"discharge ability current (A)", u"放电控制标签", u"A"},
    {"BMC temperature (°C)", u"管理器主机温度标签", u""},
    {"highest BIC board temperature (°C)", u"最高BIC温度显示标签", u""},
    {"lowest BIC board temperature (°C)", u"最低BIC温度显示标签", u""},
    {"12 V supply (V)", u"低压供电12V值显示标签", u"V"},
    {"main relay", u"分压继电器指示灯", u""},
};

// The column's text against the label's; numbers compare digit for digit
// when no prefix scales them, as values otherwise.
void compareShown(const QString &column, QString csv, QString label, const QString &unit) {
    const QString where = column + QStringLiteral(": csv ") + csv + QStringLiteral(", label ") + label;
    if (unit.isEmpty()) {
        QVERIFY2(csv == label, qPrintable(where));
        return;
    }
    QVERIFY2(label.endsWith(unit), qPrintable(where));
    const QString bare = label.chopped(unit.size());
    if (csv == bare)
        return;
    // "<8V" and ">30V" are not numbers; scaled ones hold the same value with
    // no more digits than the label has.
    const double l = inColumnUnit(label, unit);
    const double c = csv.toDouble();
    QVERIFY2(!qIsNaN(l) && qAbs(l - c) <= 1e-9 * qMax(1.0, qAbs(l)), qPrintable(where));
    QVERIFY2(!csv.contains(u'.'), qPrintable(where));
}

struct Recording {
    Recording() {
        recorder.setBmcNumber(QStringLiteral("100000000"));
        h.startSerial();
        if (!recorder.start(dir.path()))
            qFatal("recording did not start");
    }
    QString label(const QString &name) const { return h.get<QLabel>(name)->text(); }
    QStringList header() {
        recorder.flush();
        return fields(lines(recorder.packPath()).value(0));
    }

    Harness h;
    session::Recorder recorder{h.window->telemetry()};
    QTemporaryDir dir;
};

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void packRowIsWhatTheLabelsShow_data() {
        QTest::addColumn<QByteArrayList>("words"); // d1 and d2 of 09A10001 to 09A10005, then 09A10043
        QTest::newRow("ordinary") << QByteArrayList{"42C80000", "43C80000", "C2C80000", "43C80000",
                                                    "41200000", "43C80000", "81F40CE4", "0CE01405",
                                                    "8102191E", "14407B73", "03050108", "02010708"};
        QTest::newRow("kA, MW, negative, low supply")
            << QByteArrayList{"44FA0000", "43C80000", "C4FA0000", "44FA0000", "C4FA0000", "45DAC000",
                              "03FF0FFF", "0000FF80", "00FFFF80", "FF00000E", "FF10FF20", "00010002"};
        QTest::newRow("GW, odd digits, high supply")
            << QByteArrayList{"3F9E0419", "4479C000", "461C4000", "461C4000", "C61C4000", "47C35000",
                              "04000001", "00017F7F", "FFFF7F80", "7F00C0EC", "FFFFFFFF", "00000000"};
    }
    void packRowIsWhatTheLabelsShow() {
        QFETCH(QByteArrayList, words);
        Recording r;
        for (int k = 1; k <= 5; ++k)
            r.h.serial->inject(line("09A1000" + QByteArray::number(k), words[2 * k - 2], words[2 * k - 1]));
        r.h.serial->inject(line("09A10043", words[10], words[11]));
        // The row is completed by 09A10005; the locations arrive after it.
        r.h.serial->inject(line("09A10005", words[8], words[9]));
        const QStringList header = r.header();
        const QList<QByteArray> l = lines(r.recorder.packPath());
        QCOMPARE(l.size(), 1 + 2);
        const QStringList row = fields(l.last());
        QCOMPARE(row.size(), header.size());
        QCOMPARE(row[header.indexOf(QStringLiteral("BMC number"))], QStringLiteral("100000000"));
        for (const Shown &s : kPackShown) {
            const QString column = QString::fromUtf8(s.column);
            const qsizetype at = header.indexOf(column);
            QVERIFY2(at >= 0, s.column);
            compareShown(column, row[at], r.label(QString::fromUtf16(s.label)), QString::fromUtf16(s.unit));
            if (QTest::currentTestFailed())
                return;
        }
        // The ability's power label: "x" voltage "V=" power.
        for (const char *kind : {"charge", "discharge"}) {
            const QString power = r.label(
                QString::fromUtf16(qstrcmp(kind, "charge") ? u"最大放电功率标签" : u"最大充电功率标签"));
            const QString prefix = QStringLiteral("%1 ability ").arg(QLatin1String(kind));
            const qsizetype eq = power.indexOf(u'=');
            compareShown(prefix + "voltage", row[header.indexOf(prefix + "voltage (V)")],
                         power.mid(1, eq - 1), QStringLiteral("V"));
            compareShown(prefix + "power", row[header.indexOf(prefix + "power (W)")], power.mid(eq + 1),
                         QStringLiteral("W"));
        }
    }

    // Every cell and sensor label of the shown board against the rows of
    // its last frames: "*" has no row, a value has one with the same text.
    void cellRowsAreWhatTheLabelsShow() {
        Recording r;
        r.h.serial->inject(line("09A10101", "03FFFFFF", "FFFFFFFF"));
        r.h.get<QCheckBox>(QStringLiteral("读取单体信息选择框"))->click();
        // 13 cells, 7 sensors, cells 2 and 13 balancing; cell 5 masked, then sensor 3.
        const QList<QByteArray> frames = {
            line("09A11101", "0D071002", "19008010"), line("09A11101", "0D071002", "19000004"),
            line("09A11201", "0CE40CE5", "0CE60CE7"), line("09A11301", "0CE80CE9", "0CEA0CEB"),
            line("09A11401", "0CEC0CED", "0CEE0CEF"), line("09A11501", "0CF00CF1", "0CF20CF3"),
            line("09A11601", "19001A00", "FB00EC00"), line("09A11701", "1D001E00", "80007F00"),
        };
        for (const QByteArray &f : frames)
            r.h.serial->inject(f);
        r.recorder.flush();
        QMap<int, QStringList> cells;
        QMap<int, QStringList> sensors;
        for (const auto &[path, into, width] : {std::tuple{r.recorder.cellsPath(), &cells, 6},
                                                std::tuple{r.recorder.temperaturesPath(), &sensors, 5}}) {
            for (const QByteArray &row : lines(path).mid(1)) {
                const QStringList f = fields(row);
                QCOMPARE(f.size(), width);
                QCOMPARE(f[2], QStringLiteral("1"));
                (*into)[f[3].toInt()] = f;
            }
        }
        for (int c = 1; c <= 16; ++c) {
            const QString v = r.label(QStringLiteral("单体%1电压标签").arg(c));
            const QString b = r.label(QStringLiteral("单体%1平衡标签").arg(c));
            if (v == u"*") {
                QVERIFY2(!cells.contains(c), qPrintable(QString::number(c)));
                continue;
            }
            QVERIFY2(cells.contains(c), qPrintable(QString::number(c)));
            QCOMPARE(cells[c][4] + u'V', v);
            QCOMPARE(cells[c][5], b);
        }
        for (int s = 1; s <= 8; ++s) {
            const QString t = r.label(QStringLiteral("温度%1标签").arg(s));
            QCOMPARE(sensors.contains(s), t != u"*");
            if (sensors.contains(s))
                QCOMPARE(sensors[s][4], t);
        }
        QCOMPARE(cells.size(), 12);
        QCOMPARE(sensors.size(), 6);
    }
};

QTEST_MAIN(TestRecording)
#include "test_recording.moc"
