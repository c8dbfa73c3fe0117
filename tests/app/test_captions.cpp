// The caption table and the language switch: every row names a control of
// its window, the rooms' captioned controls are covered, both columns are
// written, and what the table does not hold keeps its layout text.
#include "app/captions.h"
#include "app/tooltips.h"
#include "bic/bic_page.h"
#include "live/alarms.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/gbt_run.h"
#include "params/pack.h"
#include "params/power_meter.h"
#include "params/temperature.h"
#include "support/harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using app::CaptionRow;
using app::Window;
using test::Harness;

// Checks the caption table against the real window, and the real window against the table. Some
// tests read the table alone, for counts, duplicates and shared words. Others build a Harness,
// click a language radio button and compare what the controls show with the table's column for
// that language. The link between the two is a control's object name plus a one-based tab page,
// resolved by the helpers in the unnamed namespace. Row totals are written out as numbers, so
// adding or dropping a caption row means changing them here too. The metatype declaration lets a
// Window travel through a test data column.
Q_DECLARE_METATYPE(app::Window)

namespace {

// Differs from the English row of startupShowsEveryRow_data in the fifth field alone: 1 here, 0
// there.
const QByteArray kChineseSettings = "h,1,p,2,1,0,0,0,";

// The length comes from the terminating zero, so the text must be zero-terminated. Optional table
// pointers, such as a BicRow's buttons, are tested for null before they get here.
QString s(const char16_t *text) {
    return QString::fromUtf16(text);
}

// Widgets of that name that belong to the window itself, not to a window
// parented to it.
QList<QWidget *> inWindow(QWidget *window, const QString &name) {
    QList<QWidget *> out;
    // findChildren searches the whole tree below the window, which takes in dialogs parented to
    // it, but does not return the window itself.
    for (QWidget *w : window->findChildren<QWidget *>(name)) {
        // window() gives the nearest enclosing top-level widget. A label inside a child dialog
        // therefore reports the dialog and is dropped, even though the main window is its
        // ancestor.
        if (w->window() == window)
            out << w;
    }
    return out;
}

// What a caption row writes: a label's or button's text, a group's title.
QString caption(const QWidget *w) {
    // The button branch takes in push buttons, radio buttons and check boxes, since they share
    // QAbstractButton.
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    // A marker rather than an empty string, because an empty caption is a valid result.
    // mainRowsNameControls compares against this exact text, so change both together.
    return QStringLiteral("<not captioned>");
}

// The text the row's control shows now.
QString shown(QWidget *window, const CaptionRow &row) {
    const QString name = s(row.control);
    // The title row carries the window's own object name. It must be handled before the search
    // below, which looks at descendants and would not find the window.
    if (name == window->objectName())
        return window->windowTitle();
    const QList<QWidget *> found = inWindow(window, name);
    // None or several matches give a text that equals no caption, so the caller's comparison fails
    // and prints the count and the name instead of reading an arbitrary control.
    if (found.size() != 1)
        return QStringLiteral("<%1 controls named %2>").arg(found.size()).arg(name);
    // Pages are counted from 1 in the table and from 0 in QTabWidget: a row with page 4 reads tab
    // 3. Page 0 marks a row that is not a tab page.
    if (row.page > 0) {
        auto *tabs = qobject_cast<QTabWidget *>(found.front());
        return tabs ? tabs->tabText(row.page - 1) : QStringLiteral("<no tab control>");
    }
    return caption(found.front());
}

// Returns a pointer to the table's own row, or null when there is none. Callers use both answers:
// some require a row, others require its absence. With the default page 0 the tab page rows are
// not found, so a tab caption needs its page number passed in.
const CaptionRow *rowOf(Window w, const QString &control, int page = 0) {
    for (const CaptionRow &r : app::captionRows(w)) {
        if (s(r.control) == control && r.page == page)
            return &r;
    }
    return nullptr;
}

// Clicks the radio button instead of calling the applier, so the window's own switch code is what
// gets tested. Clicking the language that is already selected leaves the button checked and
// toggles nothing, yet startStopRule and upgradeHint expect the texts to be rewritten in that case
// as well.
void choose(Harness &h, bool chinese) {
    h.get<QRadioButton>(chinese ? QStringLiteral("简体中文单选框") : QStringLiteral("英文单选框"))->click();
}

// Looks through the application's top-level widgets after the click, because a dialog is a window
// of its own. Hidden ones are passed over, so a window that exists but was not shown gives null,
// as does one whose object name differs from the title. Callers check for null before using the
// result.
QWidget *openWindow(Harness &h, const QString &button, const QString &title) {
    h.click(button);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != h.window.get() && w->objectName() == title && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots one by one and calls a slot once per row of the slot of the same
// name ending in _data. Tests that need a window build their own Harness, so a language chosen in
// one is not carried on by its window into the next.
class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    // Exact totals catch a row lost or added by accident, which the tests that loop over the rows
    // would not notice: they check whatever rows are there.
    void rowCounts() {
        QCOMPARE(app::captionRows(Window::Main).size(), std::size_t{311});
        QCOMPARE(app::captionRows(Window::Environment).size(), std::size_t{13});
        QCOMPARE(app::captionRows(Window::SwitchControl).size(), std::size_t{41});
        QCOMPARE(app::captionRows(Window::Positioning).size(), std::size_t{4});
        // Windows are contiguous, so the four spans are the whole table.
        QCOMPARE(app::captionTable().size(), std::size_t{311 + 13 + 41 + 4});

        int titles = 0, tabPages = 0, hints = 0, controls = 0;
        // The key is control and page together, because a tab control has one row for each named
        // page and its name alone repeats.
        QSet<QPair<QString, int>> seen;
        // The branches run from the special to the general, so a row is counted once: the title by
        // name, then tab pages, then the hint, and the rest as plain controls. The four counts add
        // up to the window's total: 1 + 22 + 1 + 287 = 311.
        for (const CaptionRow &r : app::captionRows(Window::Main)) {
            QVERIFY2(!seen.contains({s(r.control), r.page}), qPrintable(s(r.control)));
            seen.insert({s(r.control), r.page});
            QVERIFY2(!s(r.chinese).isEmpty() && !s(r.english).isEmpty(), qPrintable(s(r.control)));
            if (s(r.control) == s(app::kMainWindowName))
                ++titles;
            else if (r.page > 0)
                ++tabPages;
            else if (s(r.control) == s(app::kUpgradeHint))
                ++hints;
            else
                ++controls;
        }
        QCOMPARE(titles, 1);
        QCOMPARE(tabPages, 22);
        QCOMPARE(hints, 1);
        QCOMPARE(controls, 287);
        // The title comes first; each child window starts with its title too.
        QCOMPARE(s(app::captionRows(Window::Main)[0].control), s(app::kMainWindowName));
        // Other code relies on this order: childWindows reads rows[0] as the row of the window
        // itself.
        QCOMPARE(s(app::captionRows(Window::Environment)[0].control),
                 QStringLiteral("BMS系统环境湿度监测数据"));
        QCOMPARE(s(app::captionRows(Window::SwitchControl)[0].control), QStringLiteral("开关量控制"));
        QCOMPARE(s(app::captionRows(Window::Positioning)[0].control), QStringLiteral("定位信息"));
    }

    // The words shared by many rows have one English form each.
    void sharedWords_data() {
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::addColumn<int>("rows");
        // The counts for read, save and zero appear again in sharedWordButtonsAreRows, which
        // reaches them by walking the live buttons. A new button with one of these words changes
        // both places.
        QTest::newRow("read") << QStringLiteral("读取") << QStringLiteral("Read") << 62;
        QTest::newRow("save") << QStringLiteral("保存") << QStringLiteral("Save") << 47;
        QTest::newRow("zero") << QStringLiteral("清零") << QStringLiteral("Zero") << 8;
        QTest::newRow("calibrate") << QStringLiteral("标定") << QStringLiteral("Calibration") << 2;
        QTest::newRow("increase") << QStringLiteral("加大") << QStringLiteral("Increase") << 2;
        QTest::newRow("decrease") << QStringLiteral("减小") << QStringLiteral("Decrease") << 2;
        QTest::newRow("clear hint") << QStringLiteral("清零：输入019并确认")
                                    << QStringLiteral("Clear:enter 019 and confirm") << 6;
    }
    void sharedWords() {
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QFETCH(int, rows);
        int found = 0;
        // The match is on the Chinese word, so a row with a different English form fails at once.
        // The final count catches the opposite slip, a row whose Chinese drifted away from the
        // shared word, and keeps the test from passing when nothing matched.
        for (const CaptionRow &r : app::captionRows(Window::Main)) {
            if (s(r.chinese) == chinese) {
                QCOMPARE(s(r.english), english);
                ++found;
            }
        }
        QCOMPARE(found, rows);
    }

    // Each row names exactly one captioned control of the main window, and
    // every page of the covered tab controls is named.
    void mainRowsNameControls() {
        Harness h;
        QWidget *main = h.window.get();
        QHash<QString, int> pagesNamed;
        for (const CaptionRow &r : app::captionRows(Window::Main)) {
            const QString name = s(r.control);
            // The title row names the window, which inWindow does not return, so it would count as
            // missing.
            if (name == main->objectName())
                continue;
            const QList<QWidget *> found = inWindow(main, name);
            QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1: %2").arg(name).arg(found.size())));
            if (r.page > 0) {
                auto *tabs = qobject_cast<QTabWidget *>(found.front());
                // The upper limit matters because tabText gives an empty string for an index
                // beyond the last tab, which would hide a wrong page number.
                QVERIFY2(tabs && r.page <= tabs->count(), qPrintable(name));
                ++pagesNamed[name];
            } else {
                QVERIFY2(caption(found.front()) != QStringLiteral("<not captioned>"), qPrintable(name));
            }
        }
        // Comparing counts is enough to show full coverage: pages were held to 1 up to count()
        // above, and rowCounts rules out a repeated pair of control and page. A tab control with
        // four pages and four rows must therefore have each page named once.
        for (auto it = pagesNamed.cbegin(); it != pagesNamed.cend(); ++it)
            QCOMPARE(h.get<QTabWidget>(it.key())->count(), it.value());
        // These six tab controls share the 22 tab page rows counted in rowCounts. A seventh tab
        // control with rows changes both numbers.
        QCOMPARE(pagesNamed.size(), 6);
    }

    // Start-up runs the switch: every row shows the chosen language, never
    // its layout text. Without a settings file that language is English.
    void startupShowsEveryRow_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("chinese");
        // An empty byte array stands for the missing file; Harness() without arguments is used
        // elsewhere in the same sense, with English as the starting language.
        QTest::newRow("no settings file") << QByteArray() << false;
        QTest::newRow("chinese") << kChineseSettings << true;
        QTest::newRow("english") << QByteArray("h,1,p,2,0,0,0,0,") << false;
    }
    void startupShowsEveryRow() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, chinese);
        Harness h(settings);
        QCOMPARE(h.get<QRadioButton>(QStringLiteral("英文单选框"))->isChecked(), !chinese);
        for (const CaptionRow &r : app::captionRows(Window::Main)) {
            // The hint is the exception to the rule: its row has texts, but the label stays empty
            // until a new version is reported, as the check after the loop confirms.
            if (s(r.control) == s(app::kUpgradeHint))
                continue;
            QCOMPARE(shown(h.window.get(), r), s(chinese ? r.chinese : r.english));
        }
        QCOMPARE(h.get<QLabel>(s(app::kUpgradeHint))->text(), QString());
        // Ties the title row to the window's own title functions, so the two sources of the same
        // text cannot drift apart unnoticed.
        QCOMPARE(h.window->windowTitle(), chinese ? h.window->titleChinese() : h.window->titleEnglish());
    }

    // Texts as the owning pages give them, both ways of the switch.
    void samplePerPage_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The page goes into the row name as well, so that two pages of one tab control would
        // still be told apart in the test output.
        auto add = [](const char16_t *control, int page, const char16_t *zh, const char16_t *en) {
            QTest::addRow("%s %d", qPrintable(s(control)), page) << s(control) << page << s(zh) << s(en);
        };
        add(u"总选择夹", 4, u"关于本软件", u"About this software");
        add(u"运行信息选择夹", 4, u"访问密码", u"Access password");
        add(u"参数标定选择夹", 3, u"温度", u"Temperature");
        add(u"BIC传感器通道设置方法选择夹", 2, u"方法2", u"Method 2");
        add(u"连接设置单选框", 0, u"连接设置", u"Setup connection");
        add(u"远程密码标签", 0, u"密码", u"Password");
        add(u"预计电量标记标签", 0, u"预计电量", u"Estimated Battery Level");
        add(u"低压供电12V值标记标签", 0, u"12V供电电源", u"BMS 12V voltage");
        add(u"温度值标记标签", 0, u"温度", u"TEMP");
        add(u"计划读取BIC编号标记标签2", 0, u"号BIC单体信息", u"BIC cell Info");
        add(u"读取单体信息选择框", 0, u"读取单体信息", u"Read Cell Info");
        add(u"打开环境温湿度窗口按钮", 0, u"环境温湿度", u"Temp and Hum");
        add(u"读剩余KWH按钮", 0, u"读取", u"Read");
        add(u"重新尝试启动确认码提示标签", 0, u"输入019用于确认操作", u"Enter 019 to confirm the operation");
        add(u"打开开关量控制窗口按钮", 0, u"开关量控制", u"Switch control");
        add(u"修改密码按钮", 0, u"保存", u"Save");
        add(u"本次运行时间标题", 0, u"本次运行时间（秒）", u"This time running sec");
        add(u"输入123确认提示标签6", 0, u"清零：输入019并确认", u"Clear:enter 019 and confirm");
        add(u"清放电电量小计2按钮", 0, u"清零", u"Zero");
        add(u"钠离子按钮", 0, u"一键钠离子3.1V", u"Quick Sodium-ion 3.1V");
        add(u"CAN调试数据发送按钮", 0, u"发送", u"Send");
        add(u"单体电芯极限保护分组框", 0, u"单体电芯极限保护设定", u"Cell limit protection setting");
        add(u"开始均衡电压标记标签", 0, u"开始均衡电压", u"Start Balance voltage");
        add(u"读降电流放电电压按钮", 0, u"读取", u"Read");
        add(u"允许均衡温差标记标签", 0, u"允许均衡温差", u"Allowable balance temperature-gap");
        add(u"保存极限低温保护按钮", 0, u"保存", u"Save");
        add(u"安装BIC数量标记标签", 0, u"安装BIC数量", u"Quantity of installed BICs");
        add(u"BIC地址设定分组框", 0, u"地址", u"Address");
        add(u"指定BIC地址标题标签", 0, u"地址：", u"Address:");
        add(u"总电压检测标定方式1标签", 0, u"方式1：设置分压电阻比例", u"Method 1:Calibrate dividing V Res");
        add(u"总电流检测步进微调减小按钮", 0, u"减小", u"Decrease");
        add(u"额定Ah容量标记标签", 0, u"额定Ah容量", u"Rated Ah capacity");
        add(u"放电能力参数分组框", 0, u"放电输出能力", u"Discharge output ability");
        add(u"电池类型标记标签", 0, u"电池类型代码", u"Battery type code");
        add(u"是否安装接触器烧结检测模块标题标签", 0, u"是否安装接触器烧结检测模块",
            u"Whether to install Contactor sintering detection module");
        // Adjacent literals are joined without a break, so this is one caption in each language.
        // The comparison is exact, down to spaces and punctuation.
        add(u"国标充电设置页面标题标签", 0,
            u"需配套安装代号为ZR26的控制模块。该模块可兼容《GB/T "
            u"27930-2015》标准中的通信协议部分（中国的电动汽车充电"
            u"技术标准）。",
            u"Need add-install CCM-ZR26 moudle.this module compatibility China electric vehicle charge "
            u"standard GB/T "
            u"27930-2015");
    }
    void samplePerPage() {
        QFETCH(QString, control);
        QFETCH(int, page);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        const CaptionRow *row = rowOf(Window::Main, control, page);
        // Stops here when the table has no such row, since the pointer is dereferenced below.
        QVERIFY(row);
        Harness h;
        // The window starts in English, so choosing Chinese first makes both clicks real changes
        // of language.
        choose(h, true);
        QCOMPARE(shown(h.window.get(), *row), chinese);
        choose(h, false);
        QCOMPARE(shown(h.window.get(), *row), english);
    }

    void windowTitle() {
        Harness h;
        // The site is a macro that must expand to a string literal, which QStringLiteral requires.
        // It is appended at the end of both titles, so the expected texts follow the build's
        // setting.
        const QString site = QStringLiteral(BMS_SUPPORT_SITE);
        choose(h, true);
        QCOMPARE(h.window->windowTitle(),
                 QStringLiteral("电池管理系统调试软件 - 适用于 KALDEN 系列部件 - 技术支持：") + site);
        choose(h, false);
        QCOMPARE(h.window->windowTitle(),
                 QStringLiteral("Battery management system debugging software - For KALDEN series parts - "
                                "technical support: ") +
                     site);
    }

    // Every read, save and zero button of the main window is a row with the
    // shared word, but for the captions the pages call fixed and the GB/T
    // sub-pages, which stay Chinese.
    void sharedWordButtonsAreRows() {
        // Starts in Chinese because the buttons are picked by their Chinese text; in English the
        // filter below would skip the translated ones.
        Harness h(kChineseSettings);
        QWidget *main = h.window.get();
        const QWidget *gbtPages = h.get<QWidget>(QStringLiteral("国标充电设置项目选择夹"));
        // These buttons show a shared word but have no row. Giving one of them a row makes the
        // check in the loop fail until its name is taken out of this set.
        const QSet<QString> fixed = {
            QStringLiteral("读BIC检测周期按钮1"), QStringLiteral("保存BIC检测周期按钮1"),
            QStringLiteral("读BIC检测周期按钮2"), QStringLiteral("保存BIC检测周期按钮2"),
            QStringLiteral("保存额定容量按钮1"),
        };
        const QHash<QString, QString> words = {{QStringLiteral("读取"), QStringLiteral("Read")},
                                               {QStringLiteral("保存"), QStringLiteral("Save")},
                                               {QStringLiteral("清零"), QStringLiteral("Zero")}};
        QHash<QString, int> counted;
        int gbtButtons = 0;
        for (QAbstractButton *b : main->findChildren<QAbstractButton *>()) {
            // Buttons of child windows and buttons with other captions are left out; what remains
            // must either have a row or belong to a known exception.
            if (b->window() != main || !words.contains(b->text()))
                continue;
            const CaptionRow *row = rowOf(Window::Main, b->objectName());
            if (gbtPages->isAncestorOf(b) || fixed.contains(b->objectName())) {
                QVERIFY2(!row, qPrintable(b->objectName()));
                // Counts the GB/T buttons but not the fixed ones, so the later check for more than
                // zero shows that the exception was really met and the tab control was not simply
                // empty.
                gbtButtons += gbtPages->isAncestorOf(b) ? 1 : 0;
                continue;
            }
            QVERIFY2(row, qPrintable(b->objectName()));
            QCOMPARE(s(row->english), words.value(b->text()));
            ++counted[b->text()];
        }
        // The same totals as in sharedWords, reached from the other side. There the rows are
        // counted and here the buttons that have a row, so a shared-word row that points at
        // something other than a button shows up as a difference.
        QCOMPARE(counted.value(QStringLiteral("读取")), 62);
        QCOMPARE(counted.value(QStringLiteral("保存")), 47);
        QCOMPARE(counted.value(QStringLiteral("清零")), 8);
        QVERIFY(gbtButtons > 0);

        // After a switch to English the GB/T sub-pages still read Chinese.
        choose(h, false);
        QCOMPARE(h.get<QAbstractButton>(QStringLiteral("读测量电流值来源按钮"))->text(),
                 QStringLiteral("读取"));
    }

    // The rooms' row tables: each caption of the calibration pages has a row
    // whose Chinese is the room's layout text, the GB/T rows have none.
    void roomTablesAreCovered() {
        // QVERIFY2 and QCOMPARE leave this lambda on failure, not the test function. The failure
        // is still recorded, and the first loop below asks currentTestFailed() to stop early.
        auto covered = [](const char16_t *control, const QString &chinese) {
            const CaptionRow *row = rowOf(Window::Main, s(control));
            QVERIFY2(row, qPrintable(s(control)));
            QCOMPARE(s(row->chinese), chinese);
            QVERIFY(!s(row->english).isEmpty());
        };
        int rows = 0;
        // The tables in one braced list must share a type, which is why the BIC tables have a loop
        // of their own.
        for (const auto &table :
             {params::cellVoltageLimitRows(), params::cellVoltageRunRows(), params::temperatureRows(),
              params::packRows(), params::batteryTypeRows(), params::signalRows()}) {
            for (const params::ParamRow &r : table) {
                covered(r.captionLabel, s(r.entry().chinese));
                covered(r.readButton, QStringLiteral("读取"));
                covered(r.saveButton, QStringLiteral("保存"));
                QVERIFY(!QTest::currentTestFailed());
                ++rows;
            }
        }
        // Checks the sum, 38 rows, and not how it is split among the tables. With three controls a
        // row, the loop has looked up 114 captions by then.
        QCOMPARE(rows, 10 + 12 + 8 + 1 + 7);
        for (const auto &table :
             {bic::connectionRows(), bic::thermistorRows(), bic::addressRows(), bic::channelCountRows()}) {
            for (const bic::BicRow &r : table) {
                // The two disconnect rows are fixed texts.
                if (s(r.caption).startsWith(QStringLiteral("BIC检测周期标记标签")) &&
                    s(r.caption) != QStringLiteral("BIC检测周期标记标签")) {
                    QVERIFY(!rowOf(Window::Main, s(r.caption)));
                    continue;
                }
                covered(r.caption, s(r.chinese));
                // A row may lack a read or a save button, shown by a null pointer, and then there
                // is no caption to look up.
                if (r.readButton)
                    covered(r.readButton, QStringLiteral("读取"));
                if (r.saveButton)
                    covered(r.saveButton, QStringLiteral("保存"));
            }
        }
        for (const params::PowerMeterCaption &c : params::powerMeterCaptions())
            covered(c.control, s(c.chinese));
        // The reverse check: a GB/T caption that gained a row would be translated while its
        // sub-page stays Chinese.
        for (const auto &table : {params::gbtBasicRows(), params::gbtAdjustRows(), params::gbtRunReadRows(),
                                  params::gbtChargerRows()}) {
            for (const params::ParamRow &r : table)
                QVERIFY2(!rowOf(Window::Main, s(r.captionLabel)), qPrintable(s(r.captionLabel)));
        }
    }

    // Controls outside the table keep their layout text in English too.
    void untouchedControls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        auto add = [](const char16_t *control, const char16_t *text) {
            QTest::newRow(qPrintable(s(control))) << s(control) << s(text);
        };
        // Several of these texts are English or mixed already, so the expected text is the same
        // for both languages and has a single column.
        add(u"BIC校准按钮", u"BIC校准");
        add(u"打开出厂标定功能按钮", u"出厂标定");
        add(u"电压通道全部置有效按钮", u"All");
        add(u"温感通道全部置有效按钮", u"All");
        add(u"简体中文单选框", u"简体中文");
        add(u"英文单选框", u"English");
        add(u"分组框2", u"语言 language");
        add(u"分组框13", u"GB/T");
        add(u"分组框9", u"Type");
        add(u"BIC检测周期标记标签1", u"BIC断线故障压差");
        add(u"读BIC检测周期按钮2", u"读取");
        add(u"额定容量标记标签1", u"标定电量百分比");
        add(u"上一个BIC按钮", u"<");
    }
    void untouchedControls() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        Harness h({}, "09A0FF");
        // Having no row is checked separately from the text, because a row with the same words in
        // both columns would pass the comparisons below.
        QVERIFY(!rowOf(Window::Main, control));
        // English comes first although it is the starting language; the Chinese switch that
        // follows shows that the text survives a real change too.
        choose(h, false);
        QCOMPARE(caption(h.get<QWidget>(control)), text);
        choose(h, true);
        QCOMPARE(caption(h.get<QWidget>(control)), text);
    }

    void tagsAndSubTabsStay() {
        Harness h;
        choose(h, false);
        QStringList tags;
        for (const QLabel *l :
             h.get<QGroupBox>(QStringLiteral("充放电温度保护设定分组框"))->findChildren<QLabel *>()) {
            // The tags carry no object name. Rows find their control by name, so the table has no
            // way to reach these labels, and the test picks them by their leading P.
            if (l->objectName().isEmpty() && l->text().startsWith(u'P'))
                tags << l->text();
        }
        QCOMPARE(tags.size(), 12);
        QVERIFY(tags.contains(QStringLiteral("P1")) && tags.contains(QStringLiteral("P12")));
        // Tab indexes count from 0 here, so these are the first and the fourth sub-page. They read
        // Chinese although English was chosen above.
        auto *sub = h.get<QTabWidget>(QStringLiteral("国标充电设置项目选择夹"));
        QCOMPARE(sub->tabText(0), QStringLiteral("基础设置"));
        QCOMPARE(sub->tabText(3), QStringLiteral("重要声明"));
    }

    // Only the two words of 通信按钮 change language; any other caption stays.
    void startStopRule_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("after");
        QTest::newRow("开始 to English") << QStringLiteral("开始") << false << QStringLiteral("Start");
        QTest::newRow("停止 to English") << QStringLiteral("停止") << false << QStringLiteral("Stop");
        QTest::newRow("Start to Chinese") << QStringLiteral("Start") << true << QStringLiteral("开始");
        QTest::newRow("Stop to Chinese") << QStringLiteral("Stop") << true << QStringLiteral("停止");
        // The last five rows are the cases that must change nothing: a word already in the chosen
        // language, a caption outside the pair, and an empty one.
        QTest::newRow("Start stays") << QStringLiteral("Start") << false << QStringLiteral("Start");
        QTest::newRow("停止 stays") << QStringLiteral("停止") << true << QStringLiteral("停止");
        QTest::newRow("other, English") << QStringLiteral("连接中") << false << QStringLiteral("连接中");
        QTest::newRow("other, Chinese") << QStringLiteral("Wait") << true << QStringLiteral("Wait");
        QTest::newRow("empty") << QString() << false << QString();
    }
    void startStopRule() {
        QFETCH(QString, before);
        QFETCH(bool, chinese);
        QFETCH(QString, after);
        Harness h;
        auto *button = h.get<QPushButton>(QStringLiteral("通信按钮"));
        button->setText(before);
        // Read after setText, since the answer depends on the caption put there. Reading it
        // earlier would compare the link's state under two unrelated captions.
        const bool running = h.link().isLinkRunning(); // told by the caption
        choose(h, chinese);
        QCOMPARE(button->text(), after);
        // Because the caption tells whether the link runs, translating it must not change the
        // answer: 停止 and Stop have to mean the same to isLinkRunning().
        QCOMPARE(h.link().isLinkRunning(), running);
    }

    // The hint is rewritten by a switch only once a new version was reported.
    void upgradeHint_data() {
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("after");
        QTest::newRow("no news, English") << false << false << QStringLiteral("kept");
        QTest::newRow("no news, Chinese") << false << true << QStringLiteral("kept");
        QTest::newRow("news, English") << true << false << QStringLiteral("Please upgrade to a new version");
        QTest::newRow("news, Chinese") << true << true << QStringLiteral("请升级新版本");
    }
    void upgradeHint() {
        QFETCH(bool, newVersion);
        QFETCH(bool, chinese);
        QFETCH(QString, after);
        Harness h;
        auto *hint = h.get<QLabel>(s(app::kUpgradeHint));
        // Hands the answer in directly, so the result does not depend on a reply arriving. "1"
        // reports a new version and "0" reports none.
        h.window->updateCheck().onAnswer(newVersion ? "1" : "0");
        // Set after the answer, so that whatever the answer wrote is overwritten. If "kept" is
        // still there at the end, the switch left the label alone.
        hint->setText(QStringLiteral("kept"));
        choose(h, chinese);
        QCOMPARE(hint->text(), after);
    }

    // Each covered child window, opened through its button: every row names
    // one of its controls, it opens in the current language, follows the
    // switch, and the table's applier writes both columns into it alone.
    void childWindows_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Window>("window");
        QTest::newRow("environment") << QStringLiteral("打开环境温湿度窗口按钮")
                                     << QStringLiteral("BMS系统环境湿度监测数据") << Window::Environment;
        QTest::newRow("switch control") << QStringLiteral("打开开关量控制窗口按钮")
                                        << QStringLiteral("开关量控制") << Window::SwitchControl;
        QTest::newRow("positioning") << QStringLiteral("打开定位信息窗口按钮") << QStringLiteral("定位信息")
                                     << Window::Positioning;
    }
    void childWindows() {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(Window, window);
        Harness h;
        QWidget *w = openWindow(h, button, title);
        QVERIFY(w);
        const auto rows = app::captionRows(window);
        QCOMPARE(s(rows[0].control), w->objectName());
        // The title row is skipped because inWindow looks below the window and would find nothing
        // for it.
        for (const CaptionRow &r : rows) {
            if (s(r.control) != w->objectName())
                QVERIFY2(inWindow(w, s(r.control)).size() == 1, qPrintable(s(r.control)));
        }
        // A failed QCOMPARE returns from the lambda alone, so each call that has more steps after
        // it is followed by a check of currentTestFailed().
        auto showsColumn = [&](bool chinese) {
            for (const CaptionRow &r : rows)
                QCOMPARE(shown(w, r), s(chinese ? r.chinese : r.english));
        };
        showsColumn(false); // opened while English is selected
        QVERIFY(!QTest::currentTestFailed());
        choose(h, true);
        showsColumn(true);
        QVERIFY(!QTest::currentTestFailed());

        // Calls the applier directly on the child while the main window stays in Chinese. The two
        // then differ in language, and the main title still being Chinese shows that the applier
        // wrote no further than the window it was given.
        app::applyWindowCaptions(w, window, false);
        showsColumn(false);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(h.window->windowTitle(), h.window->titleChinese());
        app::applyWindowCaptions(w, window, true);
        showsColumn(true);
    }

    // The environment window has a label named like a main-window caption:
    // each switch writes only its own window's one.
    void sameNameInTwoWindows() {
        Harness h;
        QWidget *env = openWindow(h, QStringLiteral("打开环境温湿度窗口按钮"),
                                  QStringLiteral("BMS系统环境湿度监测数据"));
        QVERIFY(env);
        const QString name = QStringLiteral("最高BIC温度标记标签");
        QCOMPARE(inWindow(env, name).size(), 1);
        // Two switches, ending in English, give a caption meant for one window the chance to land
        // in the other.
        choose(h, true);
        choose(h, false);
        QCOMPARE(caption(inWindow(h.window.get(), name).front()), QStringLiteral("Max BIC PCB Temperature"));
        QCOMPARE(caption(inWindow(env, name).front()), QStringLiteral("1#"));
        // The child's label reads 1# in both languages, so its own text cannot show a change. The
        // main window's label is the telling one: it must keep its English text and not turn into
        // 1# or Chinese.
        app::applyWindowCaptions(env, Window::Environment, true);
        QCOMPARE(caption(inWindow(h.window.get(), name).front()), QStringLiteral("Max BIC PCB Temperature"));
        QCOMPARE(caption(inWindow(env, name).front()), QStringLiteral("1#"));
    }

    // Every fault and warning lamp says what it reports, in the language
    // selected now, and switches with it.
    void lampTooltipsSwitch() {
        Harness h(kChineseSettings);
        QSet<QString> chineseTips;
        for (const live::AlarmColumn &c : live::kAlarmColumns) {
            for (const char16_t *lamp : {c.faultLamp, c.warningLamp}) {
                const QString tip = h.get<QWidget>(s(lamp))->toolTip();
                QVERIFY2(tip.contains(s(c.chinese)), qPrintable(s(lamp)));
                chineseTips.insert(tip);
            }
        }
        // The set drops equal texts, so sixteen entries mean that no two of the sixteen tips are
        // the same, and a fault lamp reads differently from the warning lamp of its column.
        QCOMPARE(chineseTips.size(), 16);
        choose(h, false);
        for (const live::AlarmColumn &c : live::kAlarmColumns) {
            QVERIFY(h.get<QWidget>(s(c.faultLamp))
                        ->toolTip()
                        .startsWith(QStringLiteral("Fault: ") + s(c.english)));
            QVERIFY(h.get<QWidget>(s(c.warningLamp))->toolTip().startsWith(QStringLiteral("Warning: ")));
        }
        // Back in Chinese one lamp is enough as a sample, since the loop above already went
        // through all columns after the first switch.
        choose(h, true);
        QVERIFY(h.get<QWidget>(s(live::kAlarmColumns[0].faultLamp))
                    ->toolTip()
                    .contains(s(live::kAlarmColumns[0].chinese)));
    }

    // Each tooltip row names controls that exist, has both texts, and is
    // written in the language selected; inert, picture and unlabelled
    // controls are among them.
    void tooltipRowsReachTheirControls() {
        Harness h(kChineseSettings);
        QWidget *main = h.window.get();
        h.click(QStringLiteral("Debug按钮"));
        for (bool chinese : {true, false}) {
            choose(h, chinese);
            for (const app::TooltipRow &r : app::tooltipRows()) {
                QVERIFY(!s(r.chinese).isEmpty() && !s(r.english).isEmpty());
                QList<QWidget *> found;
                for (QWidget *w : main->findChildren<QWidget *>()) {
                    const QString n = w->objectName();
                    // A numbered row stands for a family of controls: the name must begin with the
                    // row's text, be longer than it and end in a digit. 电压通道写入选择框16 belongs to
                    // 电压通道写入选择框, while the bare name does not. Other rows need an exact match.
                    if (r.numbered ? n.startsWith(s(r.control)) && n.size() > s(r.control).size() &&
                                         n.back().isDigit()
                                   : n == s(r.control))
                        found << w;
                }
                // Without this a row whose control was renamed would pass, because the loop below
                // would have nothing to compare.
                QVERIFY2(!found.isEmpty(), qPrintable(s(r.control)));
                // The expected text is asked for by the control's full name and not taken from the
                // row, because a member of a numbered family can have a text of its own, as
                // channel 16 does.
                for (QWidget *w : found)
                    QCOMPARE(w->toolTip(), app::tooltipText(w->objectName(), chinese));
            }
        }
        // Spot checks by name, from the plain buttons to the numbered boxes. The texts must be
        // present and differ between the languages, which the loop above does not ask for.
        for (const char *name : {"磷酸铁锂按钮", "钠离子按钮", "读最高最低电压温度所在位置按钮",
                                 "读最高最低BIC温度位置按钮", "窗口最高按钮", "电压通道设置状态选择框3",
                                 "温感通道写入选择框2", "电压通道写入选择框16", "保存BIC检测周期按钮1"}) {
            const QString n = QString::fromUtf8(name);
            QVERIFY2(!app::tooltipText(n, true).isEmpty() &&
                         app::tooltipText(n, true) != app::tooltipText(n, false),
                     name);
        }
        QCOMPARE(app::tooltipText(u"电压通道写入选择框16", false),
                 QStringLiteral("The last voltage channel has no mask bit: it is always in use"));
    }
};

// Supplies main() with the application object that widgets need before the first Harness is built.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
