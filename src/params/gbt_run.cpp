#include "params/gbt_run.h"

#include "core/gbt_calibration.h"
#include "session/link.h"
#include "ui/actions.h"
#include "ui/controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace params {

namespace {

// Read-only rows, every widget named after the caption.
#define READ_ROW(key, stem)                                                                                  \
    ParamRow {                                                                                               \
        key, stem u"标记标签", stem u"显示标签", u"读" stem u"按钮", nullptr, nullptr                        \
    }

// This row has an input and a save button, unlike the rows of the two tables below. buildRunPage
// finds the save button by the name given here to change its text, so the two names must stay
// equal.
constexpr ParamRow kAdjust[] = {
    {"gbt.charge_current_adjust", u"充电电流调节标记标签", u"调节充电电流显示标签", u"读取调节充电电流值按钮",
     u"充电电流调节编辑框", u"调节充电电流按钮"},
};

// The version row is written out because its button name does not repeat the stem of its labels,
// which READ_ROW would require.
constexpr ParamRow kRunReads[] = {
    READ_ROW("gbt.socket_temperature", u"直流充电插座温度值"),
    {"gbt.ccm_version", u"CCM模块版本标记标签", u"CCM模块版本显示标签", u"读CCM版本按钮", nullptr, nullptr},
};

// Table order is the order on screen. The display name that READ_ROW makes for the pause-state row
// must equal kPauseState, because buildChargerPage looks that label up to place its two buttons.
constexpr ParamRow kCharger[] = {
    READ_ROW("gbt.charger_max_voltage", u"充电机最高输出电压"),
    READ_ROW("gbt.charger_min_voltage", u"充电机最低输出电压"),
    READ_ROW("gbt.charger_max_current", u"充电机最大输出电流"),
    READ_ROW("gbt.charger_min_current", u"充电机最小输出电流"),
    READ_ROW("gbt.charger_supply_voltage", u"充电机12V供电电压"),
    READ_ROW("gbt.charger_output_voltage", u"充电机报告当前输出电压"),
    READ_ROW("gbt.charger_output_current", u"充电机报告当前输出电流"),
    READ_ROW("gbt.charger_pause_state", u"充电机报告当前暂停状态"),
};

#undef READ_ROW

constexpr const char16_t *kDcPortCurrent = u"直流充电口电流检测值显示标签";
constexpr const char16_t *kFaultReset = u"复位充电故障状态显示标签";
constexpr const char16_t *kPauseState = u"充电机报告当前暂停状态显示标签";

// These labels are created elsewhere in the window. buildRunPage moves their common parent box, so
// they must stay together in one box.
constexpr const char16_t *kLiveLabels[] = {u"直流充电界面BMS当前电压显示值标签",
                                           u"直流充电界面BMS当前电流显示值标签",
                                           u"直流充电界面电池组当前功率显示值标签"};

// The last two literals have no comma between them and join into one entry, so the box gets six
// lines.
constexpr const char16_t *kStatement[] = {
    u"1、必须先设置其它的全部参数，然后再设置本页参数",
    u"2、配套充电机、以及充电接口应当符合下列标准：",
    u"**《GB/T 20234.3-2015  电动汽车传导充电用连接装置 第3部分：直流充电接口》",
    u"**《GB/T 27930-2015  电动汽车非车载传导式充电机与电池管理系统之间的通信协议》",
    u"3、上述充电标准原本用于电动汽车，考虑好适用性的情况下，也可以用于其它充电场合。",
    u"4、请注意，我们的配件并没有针对任何行业的规定做合规设计和认证，在使用我们配件组建电池系统后，"
    u"请您自行做合规设计和认证并承担相应的产品责任。",
};

QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}

// A grid under a top-aligned column on a sub-page; the rows' controls
// belong to the page.
QGridLayout *pageGrid(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop);
    auto *grid = new QGridLayout;
    column->addLayout(grid);
    // ParamRows fills columns 0 to 6. Stretching column 7 sends the spare width to the right of
    // the controls instead of between them.
    grid->setColumnStretch(7, 1);
    return grid;
}

// Grid row of a control the row builder placed.
int rowOf(QGridLayout *grid, QWidget *w) {
    // A widget that is not in this grid has index -1, which leaves these zeros untouched, so the
    // answer would be row 0.
    int row = 0, col = 0, rowSpan = 0, colSpan = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &col, &rowSpan, &colSpan);
    return row;
}

} // namespace

std::span<const ParamRow> gbtAdjustRows() {
    return kAdjust;
}
std::span<const ParamRow> gbtRunReadRows() {
    return kRunReads;
}
std::span<const ParamRow> gbtChargerRows() {
    return kCharger;
}

GbtRunPages::GbtRunPages(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent)
    : QObject(parent), main_(main), link_(link), index_(index) {
    auto *tabs = ui::child<QTabWidget>(main, QStringLiteral("国标充电设置项目选择夹"));
    buildRunPage(ui::page(tabs, QStringLiteral("国标充电运行信息页"), QStringLiteral("运行信息")));
    buildChargerPage(ui::page(tabs, QStringLiteral("国标充电充电机信息页"), QStringLiteral("充电机信息")));

    QWidget *statement = ui::page(tabs, QStringLiteral("国标充电重要声明页"), QStringLiteral("重要声明"));
    QPlainTextEdit *text = ui::textBox(statement, QStringLiteral("编辑框2"), true);
    QStringList lines;
    for (const char16_t *line : kStatement)
        lines << name(line);
    text->setPlainText(lines.join(QStringLiteral("\r\n")));
    (new QVBoxLayout(statement))->addWidget(text);

    ackInto("09A1FA0F", "00", kFaultReset, QStringLiteral("Module is received"));
    ackInto("09A1FA25", "", kPauseState, QStringLiteral("Done"));
}

void GbtRunPages::buildRunPage(QWidget *page) {
    QGridLayout *grid = pageGrid(page);
    ui::Actions &actions = ui::actionsOf(main_);
    adjust_ = std::make_unique<ParamRows>(main_, link_, index_, actions, kAdjust, grid);
    ui::child<QPushButton>(page, QStringLiteral("调节充电电流按钮"))->setText(QStringLiteral("调节"));

    // The live pack values are written by the running-information decoder;
    // their box moves here from the top of the GB/T page.
    QWidget *live = ui::child<QLabel>(main_, name(kLiveLabels[0]))->parentWidget();
    for (const char16_t *label : kLiveLabels) {
        if (ui::child<QLabel>(main_, name(label))->parentWidget() != live)
            qFatal("the live pack labels are not in one box");
    }
    if (QLayout *old = live->parentWidget() ? live->parentWidget()->layout() : nullptr)
        old->removeWidget(live);
    grid->addWidget(live, grid->rowCount(), 1, 1, 6);

    const int line = grid->rowCount();
    grid->addWidget(ui::label(page, QStringLiteral("直流充电口电流检测值标记标签"),
                              QStringLiteral("直流充电口电流检测值")),
                    line, 1);
    grid->addWidget(new QLabel(QStringLiteral("A"), page), line, 2);
    QLabel *current = ui::label(page, name(kDcPortCurrent), QStringLiteral("*"));
    current->setMinimumWidth(90);
    grid->addWidget(current, line, 3);
    QPushButton *read =
        ui::button(page, QStringLiteral("读直流充电口电流检测值按钮"), QStringLiteral("读取"));
    grid->addWidget(read, line, 4);
    actions.add(read, [this] { send(kDcPortCurrent, "09A0FA32", "FFFFFFFF"); });

    runReads_ = std::make_unique<ParamRows>(main_, link_, index_, actions, kRunReads, grid);

    const int resetLine = grid->rowCount();
    QLabel *reset = ui::label(page, name(kFaultReset), QStringLiteral("*"));
    reset->setMinimumWidth(90);
    grid->addWidget(reset, resetLine, 3);
    QPushButton *resetButton =
        ui::button(page, QStringLiteral("复位充电故障状态按钮"), QStringLiteral("复位充电故障状态"));
    grid->addWidget(resetButton, resetLine, 4, 1, 3);
    actions.add(resetButton, [this] { send(kFaultReset, "09A0FA0E", "00FFFFFF"); });
}

void GbtRunPages::buildChargerPage(QWidget *page) {
    QGridLayout *grid = pageGrid(page);
    ui::Actions &actions = ui::actionsOf(main_);
    charger_ = std::make_unique<ParamRows>(main_, link_, index_, actions, kCharger, grid);

    // Pause and continue sit on the pause-state row and answer into its label.
    const int line = rowOf(grid, ui::child<QLabel>(page, name(kPauseState)));
    QPushButton *pause = ui::button(page, QStringLiteral("控制充电机暂停充电按钮"), QStringLiteral("暂停"));
    QPushButton *resume = ui::button(page, QStringLiteral("控制充电机继续充电按钮"), QStringLiteral("继续"));
    grid->addWidget(pause, line, 5);
    grid->addWidget(resume, line, 6);
    actions.add(pause, [this] { send(kPauseState, "09A0FA24", core::kPauseCharger); });
    actions.add(resume, [this] { send(kPauseState, "09A0FA24", core::kContinueCharger); });
}

// The label changes to "Wait" before the request goes out, so this text cannot overwrite that of a
// reply. The second data word is the same for each request sent this way; d1 alone tells pause
// from continue.
void GbtRunPages::send(const char16_t *display, const char *id, std::string_view d1) {
    ui::child<QLabel>(main_, name(display))->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(id, std::string(d1), "FFFFFFFF");
}

// The handler keeps subCode and display as bare pointers, so callers must pass strings with static
// lifetime; text is copied. The label is looked up again for each acknowledged reply, and a reply
// that isAcknowledged rejects leaves it unchanged.
void GbtRunPages::ackInto(const char *replyId, const char *subCode, const char16_t *display,
                          const QString &text) {
    link_.attach(replyId, [this, subCode, display, text](const std::string &, const std::string &d1,
                                                         const std::string &) {
        if (core::isAcknowledged(d1, subCode))
            ui::child<QLabel>(main_, name(display))->setText(text);
    });
}

} // namespace params
