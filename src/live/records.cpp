/*
 * Builds the additional-information and data-record pages and runs their read and clear requests.
 * Tables tie buttons, labels and request identifiers together by object name, so the constructor
 * builds both pages before it looks anything up. A click writes "Wait" and sends a request; the
 * decoded reply returns through Telemetry::recordArrived, whose reply identifier selects the
 * labels in shown_. Requests and replies meet only in those labels: no list of outstanding
 * requests is kept.
 */
#include "live/records.h"

#include "core/line.h"
#include "core/records_decode.h"
#include "ui/controls.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace live {

namespace {

// Fills both data words of the read and clear requests, which differ only in their identifier.
const std::string kNoData = "FFFFFFFF";

// A read button and the labels it sets to "Wait", in that order.
struct ReadRow {
    // An object name, not a caption; it must match the name given when the page is built.
    const char16_t *button;
    std::vector<const char16_t *> labels;
    const char *request;
};

// The reply identifier of each request is request + 00010001.
const ReadRow kReads[] = {
    {u"读本次运行时间按钮", {u"本次运行时间显示"}, "09A00022"},
    {u"读BMS累计运行时间按钮", {u"BMS累计运行时间显示"}, "09A00024"},
    {u"读运行时间小计1按钮", {u"运行时间小计1显示"}, "09A00026"},
    {u"读运行时间小计2按钮", {u"运行时间小计2显示"}, "09A0002A"},
    {u"读总累计充电电量按钮", {u"总累计充电电量显示"}, "09A0002E"},
    {u"读充电电量小计1按钮", {u"充电电量小计1显示"}, "09A00030"},
    {u"读充电电量小计2按钮", {u"充电电量小计2显示"}, "09A00034"},
    {u"读总累计放电电量按钮", {u"总累计放电电量显示"}, "09A00038"},
    {u"读放电电量小计1按钮", {u"放电电量小计1显示"}, "09A0003A"},
    {u"读放电电量小计2按钮", {u"放电电量小计2显示"}, "09A0003E"},
    {u"读BMC主机版本按钮", {u"BMC主机版本显示"}, "09A00012"},
    {u"读最高最低电压温度所在位置按钮",
     {u"最低单体电压位置显示标签", u"最高温度点位置显示标签", u"最低温度点位置显示标签",
      u"最高单体电压位置显示标签"},
     "09A00042"},
    {u"读最高最低BIC温度位置按钮",
     {u"最高温度的BIC电路板显示标签", u"最低温度的BIC电路板显示标签"},
     "09A00044"},
    {u"读剩余KWH按钮", {u"剩余电量显示标签"}, "09A00020"},
};

// A subtotal's clear button, the box with its confirmation code, the label that waits for the
// result and the request to send.
struct ClearRow {
    const char16_t *button;
    const char16_t *box;
    const char16_t *label;
    const char *request;
};

// The labels are the ones the matching read rows use, so reading and clearing a subtotal report in
// the same place.
const ClearRow kClears[] = {
    {u"清时间小计1按钮", u"清时间小计1确认码编辑框", u"运行时间小计1显示", "09A00028"},
    {u"清时间小计2按钮", u"清时间小计2确认码编辑框", u"运行时间小计2显示", "09A0002C"},
    {u"清充电电量小计1按钮", u"清充电电量小计1确认码编辑框", u"充电电量小计1显示", "09A00032"},
    {u"清充电电量小计2按钮", u"清充电电量小计2确认码编辑框", u"充电电量小计2显示", "09A00036"},
    {u"清放电电量小计1按钮", u"清放电电量小计1确认码编辑框", u"放电电量小计1显示", "09A0003C"},
    {u"清放电电量小计2按钮", u"清放电电量小计2确认码编辑框", u"放电电量小计2显示", "09A00040"},
};

// Records of one number in one label.
const struct {
    // Compared as text with the identifier telemetry delivers, so spelling and letter case must
    // match exactly.
    const char *reply;
    const char16_t *label;
} kSingleValueReplies[] = {
    {"09A10023", u"本次运行时间显示"},   {"09A10025", u"BMS累计运行时间显示"},
    {"09A10027", u"运行时间小计1显示"},  {"09A1002B", u"运行时间小计2显示"},
    {"09A1002F", u"总累计充电电量显示"}, {"09A10031", u"充电电量小计1显示"},
    {"09A10035", u"充电电量小计2显示"},  {"09A10039", u"总累计放电电量显示"},
    {"09A1003B", u"放电电量小计1显示"},  {"09A1003F", u"放电电量小计2显示"},
};

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}
QString text(const std::string &s) {
    return QString::fromStdString(s);
}

// Starts at "*", the mark for no value yet. The frame is set before the height is taken from
// sizeHint, so that the height includes it.
QLabel *valueLabel(QWidget *parent, const char16_t *name) {
    QLabel *l = ui::label(parent, str(name), QStringLiteral("*"));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(140);
    // Beside taller buttons or in a tight column, every field keeps the height of one line in its frame.
    l->setFixedHeight(l->sizeHint().height());
    return l;
}

QPushButton *readButton(QWidget *parent, const char16_t *name) {
    return ui::button(parent, str(name), QStringLiteral("读取"));
}

// A read button with a picture and no caption.
QPushButton *pictureButton(QWidget *parent, const char16_t *name) {
    QPushButton *b = ui::button(parent, str(name), QString());
    b->setIcon(parent->style()->standardIcon(QStyle::SP_BrowserReload));
    return b;
}

// Returns the page's column, creating it on first use. The page must not already have a layout of
// another kind, because a widget holds only one.
QVBoxLayout *column(QWidget *page) {
    auto *l = qobject_cast<QVBoxLayout *>(page->layout());
    if (!l)
        l = new QVBoxLayout(page);
    l->setAlignment(Qt::AlignTop);
    return l;
}

// One row of the data-record page: caption, value, read button and, for a
// subtotal, hint, confirmation box and clear button.
void recordRow(QGroupBox *g, QGridLayout *grid, int row, const char16_t *caption, const QString &captionText,
               const char16_t *display, const char16_t *read, int subtotal = 0,
               const char16_t *clearBox = nullptr, const char16_t *clear = nullptr) {
    // Columns 0 to 2 are filled for every record; columns 3 to 5 only when a clear button is
    // named.
    grid->addWidget(ui::label(g, str(caption), captionText), row, 0);
    grid->addWidget(valueLabel(g, display), row, 1);
    grid->addWidget(readButton(g, read), row, 2);
    if (!clear)
        return;
    // The number only makes the hint's object name unique, so each subtotal passes its own, 1 to 6
    // across the three groups.
    grid->addWidget(ui::label(g, QStringLiteral("输入123确认提示标签%1").arg(subtotal),
                              QStringLiteral("清零：输入019并确认")),
                    row, 3);
    QLineEdit *box = ui::edit(g, str(clearBox));
    box->setMaximumWidth(80);
    grid->addWidget(box, row, 4);
    grid->addWidget(ui::button(g, str(clear), QStringLiteral("清零")), row, 5);
}

} // namespace

// The order matters: attachDecoders and connectButtons find their widgets by name, so both pages
// must be complete first.
Records::Records(QWidget *main, comm::Link &link, session::Telemetry &telemetry, QObject *parent)
    : QObject(parent), main_(main), link_(link), telemetry_(telemetry) {
    buildAdditionalInfoPage();
    buildDataRecordPage();
    attachDecoders();
    connectButtons();
}

QLabel *Records::label(const char16_t *name) const {
    return ui::child<QLabel>(main_, str(name));
}

void Records::buildAdditionalInfoPage() {
    QWidget *page = ui::child<QWidget>(main_, QStringLiteral("附加信息页"));
    QVBoxLayout *col = column(page);

    QGroupBox *g3 = ui::group(page, QStringLiteral("分组框3"), QStringLiteral("1#"));
    auto *grid = new QGridLayout(g3);
    grid->addWidget(ui::label(g3, QStringLiteral("BMC固件版本标题"), QStringLiteral("BMC固件版本")), 0, 0);
    grid->addWidget(valueLabel(g3, u"BMC主机版本显示"), 0, 1);
    grid->addWidget(readButton(g3, u"读BMC主机版本按钮"), 0, 2);
    const struct {
        const char16_t *caption, *captionText, *display;
    } positions[] = {
        {u"最高单体电压位置标题标签", u"最高单体电压位置", u"最高单体电压位置显示标签"},
        {u"最低单体电压位置标题标签", u"最低单体电压位置", u"最低单体电压位置显示标签"},
        {u"最高温度点位置标题标签", u"最高温度点位置", u"最高温度点位置显示标签"},
        {u"最低温度点位置标题标签", u"最低温度点位置", u"最低温度点位置显示标签"},
        {u"最高温度的BIC电路板标题标签", u"最高温度的BIC电路板", u"最高温度的BIC电路板显示标签"},
        {u"最低温度的BIC电路板标题标签", u"最低温度的BIC电路板", u"最低温度的BIC电路板显示标签"},
    };
    // Row 0 holds the firmware version, so the six positions take rows 1 to 6.
    int row = 1;
    for (const auto &p : positions) {
        grid->addWidget(ui::label(g3, str(p.caption), str(p.captionText)), row, 0);
        grid->addWidget(valueLabel(g3, p.display), row, 1);
        ++row;
    }
    // One request answers several rows, so its button spans them: this one starts at row 1 and
    // covers four rows (1 to 4), the next starts at row 5 and covers two (5 and 6). Reordering the
    // positions table means changing these spans too.
    grid->addWidget(pictureButton(g3, u"读最高最低电压温度所在位置按钮"), 1, 2, 4, 1);
    grid->addWidget(pictureButton(g3, u"读最高最低BIC温度位置按钮"), 5, 2, 2, 1);
    col->addWidget(g3);

    QGroupBox *g4 = ui::group(page, QStringLiteral("分组框4"), QStringLiteral("2#"));
    auto *energy = new QGridLayout(g4);
    energy->addWidget(ui::label(g4, QStringLiteral("剩余电量标记标签"), QStringLiteral("剩余电量")), 0, 0);
    energy->addWidget(valueLabel(g4, u"剩余电量显示标签"), 0, 1);
    energy->addWidget(ui::label(g4, QStringLiteral("剩余电量单位标签"), QStringLiteral("kWh")), 0, 2);
    energy->addWidget(readButton(g4, u"读剩余KWH按钮"), 0, 3);
    col->addWidget(g4);

    // Buttons that open the module windows; their owners connect them.
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("模块窗口按钮栏"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setAlignment(Qt::AlignLeft);
    barLayout->setContentsMargins(0, 0, 0, 0);
    // Found by object name when Modules is constructed, which connects both buttons of this bar.
    barLayout->addWidget(
        ui::button(bar, QStringLiteral("打开环境温湿度窗口按钮"), QStringLiteral("环境温湿度")));
    barLayout->addWidget(ui::button(bar, QStringLiteral("打开定位信息窗口按钮"), QStringLiteral("定位信息")));
    col->addWidget(bar);
}

// Three groups of rows: run times, charged energy and discharged energy. Rows given only a read
// button are totals; the subtotals also get a confirmation box and a clear button, whose names
// must match the clear table.
void Records::buildDataRecordPage() {
    QWidget *page = ui::child<QWidget>(main_, QStringLiteral("数据记录页"));
    QVBoxLayout *col = column(page);

    QGroupBox *g5 = ui::group(page, QStringLiteral("分组框5"), QStringLiteral("1#"));
    auto *times = new QGridLayout(g5);
    recordRow(g5, times, 0, u"本次运行时间标题", QStringLiteral("本次运行时间（秒）"), u"本次运行时间显示",
              u"读本次运行时间按钮");
    recordRow(g5, times, 1, u"BMS累计运行时间标题", QStringLiteral("BMS累计运行时间（秒）"),
              u"BMS累计运行时间显示", u"读BMS累计运行时间按钮");
    recordRow(g5, times, 2, u"运行时间小计1标题", QStringLiteral("运行时间小计1（秒）"), u"运行时间小计1显示",
              u"读运行时间小计1按钮", 1, u"清时间小计1确认码编辑框", u"清时间小计1按钮");
    recordRow(g5, times, 3, u"运行时间小计2标题", QStringLiteral("运行时间小计2（秒）"), u"运行时间小计2显示",
              u"读运行时间小计2按钮", 2, u"清时间小计2确认码编辑框", u"清时间小计2按钮");
    col->addWidget(g5);

    QGroupBox *g6 = ui::group(page, QStringLiteral("分组框6"), QStringLiteral("2#"));
    auto *charge = new QGridLayout(g6);
    recordRow(g6, charge, 0, u"总累计充电电量标题", QStringLiteral("总累计充电电量（kWh）"),
              u"总累计充电电量显示", u"读总累计充电电量按钮");
    recordRow(g6, charge, 1, u"充电电量小计1标题", QStringLiteral("充电电量小计1（kWh）"),
              u"充电电量小计1显示", u"读充电电量小计1按钮", 3, u"清充电电量小计1确认码编辑框",
              u"清充电电量小计1按钮");
    recordRow(g6, charge, 2, u"充电电量小计2标题", QStringLiteral("充电电量小计2（kWh）"),
              u"充电电量小计2显示", u"读充电电量小计2按钮", 4, u"清充电电量小计2确认码编辑框",
              u"清充电电量小计2按钮");
    col->addWidget(g6);

    QGroupBox *g11 = ui::group(page, QStringLiteral("分组框11"), QStringLiteral("3#"));
    auto *discharge = new QGridLayout(g11);
    recordRow(g11, discharge, 0, u"总累计放电电量标题", QStringLiteral("总累计放电电量（kWh）"),
              u"总累计放电电量显示", u"读总累计放电电量按钮");
    recordRow(g11, discharge, 1, u"放电电量小计1标题", QStringLiteral("放电电量小计1（kWh）"),
              u"放电电量小计1显示", u"读放电电量小计1按钮", 5, u"清放电电量小计1确认码编辑框",
              u"清放电电量小计1按钮");
    recordRow(g11, discharge, 2, u"放电电量小计2标题", QStringLiteral("放电电量小计2（kWh）"),
              u"放电电量小计2显示", u"读放电电量小计2按钮", 6, u"清放电电量小计2确认码编辑框",
              u"清放电电量小计2按钮");
    col->addWidget(g11);
}

void Records::attachDecoders() {
    // The device decodes every record into telemetry; the labels show what it published.
    for (const auto &r : kSingleValueReplies)
        shown_[r.reply] = {label(r.label)};
    // A clear has a reply of its own, shown in the subtotal's label. For example, request 09A00028
    // is answered by 09A10029, which shares its label with 09A10027, the reply to the plain read.
    for (const ClearRow &c : kClears)
        shown_[core::replyIdOf(c.request)] = {label(c.label)};
    shown_["09A10013"] = {label(u"BMC主机版本显示")};
    // The order is that of the texts in the reply: text 0 goes to the first label, text 3 to the
    // fourth. The read table lists these labels in another order, which matters only for writing
    // "Wait".
    shown_["09A10043"] = {label(u"最高单体电压位置显示标签"), label(u"最低单体电压位置显示标签"),
                          label(u"最高温度点位置显示标签"), label(u"最低温度点位置显示标签")};

    shown_["09A10045"] = {label(u"最高温度的BIC电路板显示标签"), label(u"最低温度的BIC电路板显示标签")};

    QLabel *remaining = label(u"剩余电量显示标签");
    shown_["09A10021"] = {remaining};
    // The running-information reset covers this label too; writing "*" twice is harmless.
    connect(&link_, &comm::Link::resetDisplays, this,
            [remaining] { remaining->setText(QStringLiteral("*")); });

    connect(&telemetry_, &session::Telemetry::recordArrived, this, [this](const session::RecordSample &s) {
        // Replies without an entry in shown_ are ignored here, so a new record needs an entry as
        // well as a button.
        const auto it = shown_.find(s.value.reply);
        if (it == shown_.end())
            return;
        // Stops at the shorter of the two lists. With four labels and two texts, the first two
        // labels change and the others keep what they show.
        for (std::size_t i = 0; i < it->second.size() && i < s.value.texts.size(); ++i)
            it->second[i]->setText(text(s.value.texts[i]));
    });
}

// Resolves the widgets once and captures the pointers, so a click searches for nothing. The
// request is captured as a string of its own.
void Records::connectButtons() {
    for (const ReadRow &r : kReads) {
        std::vector<QLabel *> labels;
        for (const char16_t *name : r.labels)
            labels.push_back(label(name));
        const std::string request = r.request;
        connect(ui::child<QPushButton>(main_, str(r.button)), &QPushButton::clicked, this,
                [this, labels, request] { readRecord(labels, request); });
    }
    for (const ClearRow &c : kClears) {
        QLineEdit *box = ui::child<QLineEdit>(main_, str(c.box));
        QLabel *l = label(c.label);
        const std::string request = c.request;
        connect(ui::child<QPushButton>(main_, str(c.button)), &QPushButton::clicked, this,
                [this, box, l, request] { clearSubtotal(box, l, request); });
    }
}

// "Wait" is written before sending, so it cannot overwrite an answer. It stays until a reply for
// these labels is published; no timeout is set here.
void Records::readRecord(const std::vector<QLabel *> &labels, const std::string &request) {
    for (QLabel *l : labels)
        l->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(request, kNoData, kNoData);
}

void Records::clearSubtotal(QLineEdit *box, QLabel *label, const std::string &request) {
    // On a wrong code nothing is sent, and both the box and the label keep their text. The error
    // flag, the message and the failure report are all set before returning.
    if (!core::isClearConfirmation(box->text().toStdString())) {
        link_.state().errorFlag = true;
        link_.showMessage(QStringLiteral("请输入正确的确认码"),
                          QStringLiteral("Please enter the correct confirmation code"));
        link_.reportFailure(QStringLiteral("请输入正确的确认码"),
                            QStringLiteral("Please enter the correct confirmation code"));
        return;
    }
    // Emptied once accepted, so another clear needs the code typed again.
    box->clear();
    label->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(request, kNoData, kNoData);
}

} // namespace live
