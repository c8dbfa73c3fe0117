/*
 * Builds the BIC settings page, with one tab for the settings of all boards and one for a single
 * board, and ties its controls to session parameters. The constructor creates the controls first;
 * later steps find them again by object name under main_, so actions and bindings must come after
 * building. A click runs a handler that reads or writes a session::Parameter, and labels bound to
 * that parameter display it. Requests for a chosen board first go through target(), which yields
 * an address or reports the refused edit box.
 */
#include "bic/bic_page.h"

#include "params/page.h"
#include "params/param_index.h"
#include "params/param_rows.h"
#include "session/device.h"
#include "session/link.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <vector>

namespace bic {

namespace {

using core::BicField;
using core::BicItem;
using core::MaskKind;

// The tables below hold UTF-16 literals because a QString cannot sit in these constexpr arrays;
// each lookup builds its QString here.
QString name(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The edit boxes of the page's one-byte settings and the captions that name them.
struct FieldBox {
    // Object name of the edit box, and the key boxOf() searches by.
    const char16_t *edit;
    // Selects the encoder that checks the text as well as the range shown in the placeholder and
    // in a refusal.
    BicField field;
    // Object name of the control whose caption names the setting in a refusal. In the last entry
    // this is a check box, not a label.
    const char16_t *captionLabel;
    const char16_t *chinese;
};
// Each edit box passed to refuse() needs an entry here, since boxOf() ends the program for an
// unknown name. Address occurs twice: one box holds the address to store, the other the address
// requests go to, and both obey the same range. The edit boxes of inert rows are left out because
// nothing is sent from them.
constexpr FieldBox kFieldBoxes[] = {
    {u"安装BIC数量设定编辑框", BicField::InstalledBicCount, u"安装BIC数量标记标签", u"安装BIC数量"},
    {u"热敏电阻类型设定编辑框", BicField::ThermistorType, u"热敏电阻类型标记标签", u"热敏电阻类型"},
    {u"BIC地址设定编辑框", BicField::Address, u"BIC地址标记标签", u"BIC地址"},
    {u"BIC安装单体数量设定编辑框", BicField::CellCount, u"安装单体数量标记标签", u"安装的单体数量"},
    {u"BIC温度传感器数量设定编辑框", BicField::TemperatureCount, u"温度传感器数量标记标签",
     u"安装的温度传感器数量"},
    {u"指定BIC地址编辑框", BicField::Address, u"指定BIC地址选择框", u"指定BIC地址"},
};

// Linear search by object name. The result refers to the static table, so it stays valid for the
// whole run.
const FieldBox &boxOf(QStringView edit) {
    for (const FieldBox &b : kFieldBoxes) {
        if (edit == QStringView(b.edit))
            return b;
    }
    // qFatal terminates the program: a name without an entry is a programming mistake, not user
    // input.
    qFatal("no field box %s", qPrintable(edit.toString()));
}

// The position matters: buildAllBic() and bindBmc() take row 0 as the live one, and the rows after
// it go into the inner frame. The inert rows carry no key, so they must stay out of the binding
// code, which looks parameters up by key.
constexpr BicRow kConnection[] = {
    {u"P1", u"安装BIC数量标记标签", u"安装BIC数量", u"参数标定界面安装BIC数量显示标签", u"读安装BIC数量按钮",
     u"安装BIC数量设定编辑框", u"保存安装BIC数量按钮", false, "bic.installed_count"},
    // The detect-period and disconnect rows have no identifiers: they stay inert.
    {u"*", u"BIC检测周期标记标签", u"BIC检测周期", u"BIC检测周期显示标签", u"读BIC检测周期按钮",
     u"BIC检测周期设定编辑框", u"保存BIC检测周期按钮", true},
    {u"*", u"BIC检测周期标记标签1", u"BIC断线故障压差", u"BIC检测周期显示标签1", u"读BIC检测周期按钮1",
     u"BIC检测周期设定编辑框1", u"保存BIC检测周期按钮1", true},
    {u"*", u"BIC检测周期标记标签2", u"BIC断线预警压差", u"BIC检测周期显示标签2", u"读BIC检测周期按钮2",
     u"BIC检测周期设定编辑框2", u"保存BIC检测周期按钮2", true},
};

// Only element 0 is built and bound, so a second row here would not appear without changes in
// buildAllBic() and bindBmc().
constexpr BicRow kThermistor[] = {
    {u"P5", u"热敏电阻类型标记标签", u"热敏电阻类型", u"热敏电阻类型显示标签", u"读热敏电阻类型按钮",
     u"热敏电阻类型设定编辑框", u"保存热敏电阻类型按钮", false, "bic.thermistor_type"},
};

// The firmware row is read-only: its null edit box and save button leave those two grid cells
// empty. Each key here is looked up in every board's parameter set by bindBoard().
constexpr BicRow kAddress[] = {
    {u"*", u"BIC固件版本标记标签", u"BIC固件版本", u"BIC固件版本显示标签", u"读取BIC固件版本按钮", nullptr,
     nullptr, false, "bic.firmware_version"},
    {u"Q1", u"BIC地址标记标签", u"BIC地址", u"BIC地址显示标签", u"读取BIC地址按钮", u"BIC地址设定编辑框",
     u"保存BIC地址按钮", false, "bic.address"},
};

// These rows also drive their own handlers: connectActions() passes readButton, saveButton, input
// and key on without a null test, so a new row needs all four.
constexpr BicRow kCounts[] = {
    {nullptr, u"安装单体数量标记标签", u"安装的单体数量", u"BIC安装单体数量显示标签", u"读BIC单体数量按钮",
     u"BIC安装单体数量设定编辑框", u"保存BIC单体数量按钮", false, "bic.cell_count"},
    {nullptr, u"温度传感器数量标记标签", u"安装的温度传感器数量", u"BIC温度传感器数量显示标签",
     u"读BIC温感数量按钮", u"BIC温度传感器数量设定编辑框", u"保存BIC温感数量按钮", false,
     "bic.temperature_sensor_count"},
};

// Names of one mask block's controls.
struct MaskNames {
    const char16_t *title;
    const char16_t *titleChinese;
    const char16_t *statusBox; // + channel number
    const char16_t *writeBox;
    const char16_t *allButton;
    const char16_t *readButton;
    const char16_t *saveButton;
    // Text label next to the buttons that displays the mask parameter, separate from the
    // per-channel status boxes.
    const char16_t *status;
    // Key of the mask parameter in a board's set; reading, saving and display all go through it.
    const char *key;
};
constexpr MaskNames kVoltageNames{u"电压通道标记标签",
                                  u"电压通道",
                                  u"电压通道设置状态选择框",
                                  u"电压通道写入选择框",
                                  u"电压通道全部置有效按钮",
                                  u"读取BIC电压通道屏蔽设置按钮",
                                  u"保存BIC电压通道屏蔽设置按钮",
                                  u"读写电压通道设置提示信息标签",
                                  "bic.voltage_channel_mask"};
constexpr MaskNames kTemperatureNames{u"温感通道标记标签",
                                      u"温感通道",
                                      u"温感通道设置状态选择框",
                                      u"温感通道写入选择框",
                                      u"温感通道全部置有效按钮",
                                      u"读取BIC温感通道屏蔽设置按钮",
                                      u"保存BIC温感通道屏蔽设置按钮",
                                      u"读写温感通道设置提示信息标签",
                                      "bic.temperature_channel_mask"};

// Returns a reference to a static table, which is why click handlers can keep it by reference.
const MaskNames &namesOf(MaskKind kind) {
    return kind == MaskKind::Voltage ? kVoltageNames : kTemperatureNames;
}
// Number of channels drawn. Code that builds or sets a mask loops to core::maskBits() instead,
// because the last channel drawn has no bit.
int channelsOf(MaskKind kind) {
    return kind == MaskKind::Voltage ? core::kVoltageChannels : core::kTemperatureChannels;
}

// The BMC-side settings; the installed-count read reply is the cell room's.

const QString kSpecifyBox = QStringLiteral("指定BIC地址选择框");
const QString kSpecifyTitle = QStringLiteral("指定BIC地址标题标签");
const QString kSpecifyEdit = QStringLiteral("指定BIC地址编辑框");

} // namespace

// The spans returned by these four functions view static arrays, so callers may keep them.
std::span<const BicRow> connectionRows() {
    return kConnection;
}
std::span<const BicRow> thermistorRows() {
    return kThermistor;
}
std::span<const BicRow> addressRows() {
    return kAddress;
}
std::span<const BicRow> channelCountRows() {
    return kCounts;
}

// Expects main to hold the page "BIC页", with a layout, and the calibration button already. device_
// comes from the index and boards_ from device_; members are initialised in declaration order, so
// device_ must stay declared before boards_.
BicPage::BicPage(QWidget *main, comm::Link &link, params::ParamIndex &index, QObject *parent)
    : QObject(parent), main_(main), link_(link), index_(index), device_(index.device()),
      boards_(device_.boards()) {
    QWidget *page = params::pageOf(main, QStringLiteral("BIC页"));
    // The calibration button comes with the outline; it moves to the board page.
    auto *calibration = ui::child<QPushButton>(main, QStringLiteral("BIC校准按钮"));
    // removeWidget only ends the layout's hold on the button. It keeps its parent until
    // buildEachBic() moves it to the board tab.
    if (QLayout *l = page->layout())
        l->removeWidget(calibration);

    auto *sub = ui::tabs(page, QStringLiteral("BIC分项设置选择夹"));
    page->layout()->addWidget(sub);
    buildAllBic(ui::page(sub, QStringLiteral("所有BIC页"), QStringLiteral("所有BIC")));
    buildEachBic(ui::page(sub, QStringLiteral("每个BIC页"), QStringLiteral("每个BIC")), calibration);
    for (const FieldBox &b : kFieldBoxes) {
        auto *e = ui::child<QLineEdit>(main, name(b.edit));
        e->setPlaceholderText(QString::fromStdString(core::describeBicField(b.field).range));
        // The predicate returns true for text that encodeBicField cannot encode, the same test by
        // field that defines a refusal.
        ui::flagRefusals(e, [field = b.field](const QString &text) {
            return !core::encodeBicField(field, text.toStdString());
        });
    }
    // Inert rows have no range to show, so their edit boxes get a dash.
    for (const BicRow &row : kConnection) {
        if (row.inert)
            ui::child<QLineEdit>(main, name(row.input))->setPlaceholderText(QStringLiteral("—"));
    }

    connectActions();
    bindBmc();
    // Boards known now are bound here and later ones through boardAdded, so a board gets its
    // bindings whenever it turns up.
    for (const std::string &address : boards_.addresses())
        bindBoard(boards_.board(address));
    connect(&boards_, &session::BicBoards::boardAdded, this,
            [this](session::Parameters *set) { bindBoard(*set); });
}

void BicPage::bindBmc() {
    // These two rows are the ones with a device-wide parameter; board parameters are bound per
    // board in bindBoard().
    for (const BicRow *row : {&kConnection[0], &kThermistor[0]}) {
        session::Parameter &p = device_.parameter(row->key);
        // A refused save of these two is a fault, shown as "Error".
        p.setErrorOnRefusal(true);
        params::bindDisplay(labelNamed(name(row->display)), p, index_);
        params::bindPendingText(ui::child<QLineEdit>(main_, name(row->input)), p);
    }
}

// Runs once per board, yet each run binds to the same labels: the page has a single set of
// displays, however many boards there are.
void BicPage::bindBoard(const session::Parameters &set) {
    for (const BicRow &row : kAddress)
        params::bindDisplay(labelNamed(name(row.display)), set.at(row.key), index_);
    for (const BicRow &row : kCounts)
        params::bindDisplay(labelNamed(name(row.display)), set.at(row.key), index_);
    for (MaskKind kind : {MaskKind::Voltage, MaskKind::Temperature}) {
        const session::Parameter &p = set.at(namesOf(kind).key);
        params::bindDisplay(labelNamed(name(namesOf(kind).status)), p, index_);
        // p is the sender, so the connection ends when p is destroyed and the captured reference
        // is not used after that. The status boxes are refreshed from p's value on each arrival.
        connect(&p, &session::Parameter::valueArrived, this, [this, kind, &p] { showStatusBoxes(kind, p); });
    }
}

// Uses fixed columns: 0 tag, 1 caption, 2 display, 3 read, 4 edit box, 5 save. A null name leaves
// its cell empty, so the other controls still line up between rows.
void BicPage::addRow(QGridLayout *grid, int line, const BicRow &row) {
    // The grid must already be installed on a widget; otherwise parentWidget() is null and the
    // controls would be created without a parent.
    QWidget *parent = grid->parentWidget();
    if (row.tag)
        grid->addWidget(new QLabel(name(row.tag), parent), line, 0);
    grid->addWidget(ui::label(parent, name(row.caption), name(row.chinese)), line, 1);
    auto *display = ui::label(parent, name(row.display), QStringLiteral("*"));
    display->setMinimumWidth(90);
    grid->addWidget(display, line, 2);
    if (row.readButton) {
        auto *b = ui::button(parent, name(row.readButton), QStringLiteral("读取"));
        b->setEnabled(!row.inert);
        grid->addWidget(b, line, 3);
    }
    if (row.input)
        grid->addWidget(ui::edit(parent, name(row.input)), line, 4);
    if (row.saveButton) {
        auto *b = ui::button(parent, name(row.saveButton), QStringLiteral("保存"));
        b->setEnabled(!row.inert);
        grid->addWidget(b, line, 5);
    }
}

void BicPage::buildAllBic(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop);

    auto *connection = ui::group(page, QStringLiteral("BIC连接设定分组框"), QStringLiteral("BIC连接设定"));
    auto *grid = new QGridLayout(connection);
    addRow(grid, 0, kConnection[0]);
    auto *frame = ui::group(connection, QStringLiteral("分组框14"), QString());
    auto *inner = new QGridLayout(frame);
    for (std::size_t i = 1; i < std::size(kConnection); ++i)
        addRow(inner, static_cast<int>(i - 1), kConnection[i]);
    // Spans the six columns that addRow() fills in the line above.
    grid->addWidget(frame, 1, 0, 1, 6);
    column->addWidget(connection);

    auto *thermistor =
        ui::group(page, QStringLiteral("热敏电阻类型设定分组框"), QStringLiteral("热敏电阻类型设定"));
    addRow(new QGridLayout(thermistor), 0, kThermistor[0]);
    column->addWidget(thermistor);
}

void BicPage::buildEachBic(QWidget *page, QWidget *calibrationButton) {
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop);

    auto *address = ui::group(page, QStringLiteral("BIC地址设定分组框"), QStringLiteral("地址"));
    auto *grid = new QGridLayout(address);
    for (std::size_t i = 0; i < std::size(kAddress); ++i)
        addRow(grid, static_cast<int>(i), kAddress[i]);
    column->addWidget(address);

    auto *sensor = ui::group(page, QStringLiteral("BIC传感器通道设置分组框"), QStringLiteral("传感器通道"));
    auto *sensorColumn = new QVBoxLayout(sensor);
    auto *specify = new QHBoxLayout;
    specify->addWidget(ui::check(sensor, kSpecifyBox, QStringLiteral("指定BIC地址")));
    specify->addWidget(ui::label(sensor, kSpecifyTitle, QStringLiteral("地址：")));
    specify->addWidget(ui::edit(sensor, kSpecifyEdit));
    specify->addStretch(1);
    sensorColumn->addLayout(specify);

    auto *methods = ui::tabs(sensor, QStringLiteral("BIC传感器通道设置方法选择夹"));
    auto *counts = new QGridLayout(ui::page(methods, QStringLiteral("方法1页"), QStringLiteral("方法1")));
    for (std::size_t i = 0; i < std::size(kCounts); ++i)
        addRow(counts, static_cast<int>(i), kCounts[i]);
    auto *masks = new QGridLayout(ui::page(methods, QStringLiteral("方法2页"), QStringLiteral("方法2")));
    // Five grid lines per block: title, numbers, status, write, buttons.
    buildMaskBlock(masks, 0, MaskKind::Voltage);
    buildMaskBlock(masks, 5, MaskKind::Temperature);
    sensorColumn->addWidget(methods);
    column->addWidget(sensor);

    // setParent() hides a widget as a side effect, so the hidden state is noted before the move
    // and put back afterwards. Without this the button would vanish from the page, or a
    // deliberately hidden one could not be told apart.
    const bool hidden = calibrationButton->isHidden();
    calibrationButton->setParent(page);
    column->addWidget(calibrationButton, 0, Qt::AlignLeft);
    calibrationButton->setHidden(hidden);
}

// Channels are numbered from 1 in the captions and object names, while grid columns start at 0:
// channel 3 sits in column 2 and its boxes' names end in "3". box() rebuilds these names, so both
// places must change together.
void BicPage::buildMaskBlock(QGridLayout *grid, int top, MaskKind kind) {
    const MaskNames &n = namesOf(kind);
    QWidget *parent = grid->parentWidget();
    grid->addWidget(ui::label(parent, name(n.title), name(n.titleChinese)), top, 0, 1, channelsOf(kind));
    const int channels = channelsOf(kind);
    for (int c = 1; c <= channels; ++c) {
        auto *number = new QLabel(QString::number(c), parent);
        number->setAlignment(Qt::AlignCenter);
        grid->addWidget(number, top + 1, c - 1, Qt::AlignCenter);
        // Status boxes only show what the board reported; the last channel
        // of a block has no mask bit, so its write box cannot be unchecked.
        auto *status = ui::check(parent, name(n.statusBox) + QString::number(c), QString());
        // Checked is the state shown until a reply for this mask arrives.
        status->setChecked(true);
        status->setEnabled(false);
        grid->addWidget(status, top + 2, c - 1, Qt::AlignCenter);
        auto *write = ui::check(parent, name(n.writeBox) + QString::number(c), QString());
        write->setChecked(true);
        write->setEnabled(c < channels);
        grid->addWidget(write, top + 3, c - 1, Qt::AlignCenter);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ui::button(parent, name(n.allButton), QStringLiteral("All")));
    buttons->addWidget(ui::button(parent, name(n.readButton), QStringLiteral("读取")));
    buttons->addWidget(ui::button(parent, name(n.saveButton), QStringLiteral("保存")));
    auto *status = ui::label(parent, name(n.status), QStringLiteral("*"));
    status->setMinimumWidth(90);
    buttons->addWidget(status);
    buttons->addStretch(1);
    // Both blocks use the voltage channel count as the span here, so their button rows cover the
    // same columns although their channel counts are set separately.
    grid->addLayout(buttons, top + 4, 0, 1, core::kVoltageChannels);
}

// Handlers hold references to parameters and static table entries, so those must live as long as
// the registered actions.
void BicPage::connectActions() {
    ui::Actions &actions = ui::actionsOf(main_);
    // Looks the button up by object name, so it must have been built before this runs.
    auto add = [&](const char16_t *button, std::function<void()> fn) {
        actions.add(ui::child<QPushButton>(main_, name(button)), std::move(fn));
    };
    session::Parameter &bics = device_.parameter("bic.installed_count");
    session::Parameter &thermistor = device_.parameter("bic.thermistor_type");
    add(u"读安装BIC数量按钮", [&bics] { bics.read(); });
    add(u"保存安装BIC数量按钮", [this, &bics] { save(bics, QStringLiteral("安装BIC数量设定编辑框")); });
    add(u"读热敏电阻类型按钮", [&thermistor] { thermistor.read(); });
    add(u"保存热敏电阻类型按钮",
        [this, &thermistor] { save(thermistor, QStringLiteral("热敏电阻类型设定编辑框")); });
    // The address requests name no board, and the firmware read always goes
    // to board "00", whatever is specified.
    add(u"读取BIC地址按钮", [this] { boards_.at("00", "bic.address").read(); });
    add(u"保存BIC地址按钮",
        [this] { save(boards_.at("00", "bic.address"), QStringLiteral("BIC地址设定编辑框")); });
    add(u"读取BIC固件版本按钮", [this] { boards_.at("00", "bic.firmware_version").read(); });
    // Capturing row by reference is sound because it refers to an element of the static table, not
    // to a copy made by the loop.
    for (const BicRow &row : kCounts) {
        add(row.readButton, [this, &row] { readBoard(row.key); });
        add(row.saveButton, [this, &row] { saveCount(row.key, name(row.input)); });
    }
    // Here kind is a copy that lives for one pass of the loop, so the handlers take it by value,
    // while n refers to a static table.
    for (MaskKind kind : {MaskKind::Voltage, MaskKind::Temperature}) {
        const MaskNames &n = namesOf(kind);
        add(n.readButton, [this, &n] { readBoard(n.key); });
        add(n.saveButton, [this, kind] { saveMask(kind); });
        add(n.allButton, [this, kind] { setAllWriteBoxes(kind); });
    }

    // Qt emits clicked for user clicks but not for setChecked(), so code that changes the box
    // itself must call applyAddressVisibility() afterwards.
    connect(ui::child<QCheckBox>(main_, kSpecifyBox), &QCheckBox::clicked, this,
            &BicPage::applyAddressVisibility);
}

void BicPage::applyAddressVisibility() {
    const bool on = ui::child<QCheckBox>(main_, kSpecifyBox)->isChecked();
    ui::child<QLabel>(main_, kSpecifyTitle)->setVisible(on);
    ui::child<QLineEdit>(main_, kSpecifyEdit)->setVisible(on);
}

QLabel *BicPage::labelNamed(const QString &n) const {
    return ui::child<QLabel>(main_, n);
}

// Takes a channel number from 1; status chooses between the reported row and the editable row of
// boxes.
QCheckBox *BicPage::box(MaskKind kind, bool status, int channel) const {
    const MaskNames &n = namesOf(kind);
    return ui::child<QCheckBox>(main_, name(status ? n.statusBox : n.writeBox) + QString::number(channel));
}

// write() returns false for refused text, which is then reported against the same edit box. That
// box therefore needs an entry in kFieldBoxes.
void BicPage::save(session::Parameter &p, const QString &edit) {
    if (!p.write(ui::child<QLineEdit>(main_, edit)->text()))
        refuse(edit);
}

// An empty result means the refusal has already been reported, so callers just stop.
std::optional<std::string> BicPage::target() {
    std::optional<std::string> t =
        core::bicTarget(ui::child<QCheckBox>(main_, kSpecifyBox)->isChecked(),
                        ui::child<QLineEdit>(main_, kSpecifyEdit)->text().toStdString());
    if (!t)
        refuse(kSpecifyEdit);
    return t;
}

// The message is made from the box's caption and the description of its field, so it names the
// range the placeholder shows.
void BicPage::refuse(const QString &edit) {
    const FieldBox &b = boxOf(edit);
    params::reportRefusal(link_, main_, b.captionLabel, name(b.chinese), core::describeBicField(b.field));
}

void BicPage::readBoard(const char *key) {
    if (const std::optional<std::string> t = target())
        boards_.at(*t, key).read();
}

void BicPage::saveCount(const char *key, const QString &edit) {
    // The count is checked before the address.
    const QString text = ui::child<QLineEdit>(main_, edit)->text();
    // Returning here keeps a click to one report: with both the count and the address wrong, only
    // the count is named.
    if (!core::encodeEntryInput(core::paramEntry(key), text.toStdString())) {
        refuse(edit);
        return;
    }
    if (const std::optional<std::string> t = target()) {
        session::Parameter &p = boards_.at(*t, key);
        // The index is told of the new value only if write() accepted the text. It gets a number,
        // so " 12 " is noted as 12.
        if (p.write(text))
            index_.noteWrite(p, text.trimmed().toDouble());
    }
}

// Element 0 of inUse is channel 1, and the loop ends at maskBits(), which leaves out the last
// channel's fixed box.
void BicPage::saveMask(MaskKind kind) {
    std::vector<bool> inUse;
    for (int c = 1; c <= core::maskBits(kind); ++c)
        inUse.push_back(box(kind, false, c)->isChecked());
    const unsigned mask = core::buildChannelMask(kind, inUse);
    if (const std::optional<std::string> t = target()) {
        session::Parameter &p = boards_.at(*t, namesOf(kind).key);
        // The mask comes from check boxes, so there is no text to refuse and the write is noted
        // without a test.
        p.writeMask(mask);
        index_.noteWrite(p, mask);
    }
}

// Changes the boxes on screen only; nothing is sent until the save button is clicked.
void BicPage::setAllWriteBoxes(MaskKind kind) {
    for (int c = 1; c <= core::maskBits(kind); ++c)
        box(kind, false, c)->setChecked(true);
}

// Decodes the second data part of the reply. Element i belongs to channel i + 1, and boxes beyond
// the decoded list keep their state.
void BicPage::showStatusBoxes(MaskKind kind, const session::Parameter &p) {
    const std::vector<bool> inUse = core::channelsAfterRead(kind, p.value().d2);
    for (std::size_t i = 0; i < inUse.size(); ++i)
        box(kind, true, static_cast<int>(i) + 1)->setChecked(inUse[i]);
}

} // namespace bic
