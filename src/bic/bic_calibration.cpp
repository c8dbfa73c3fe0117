/*
 * Lets the user read and set the REF voltage of a BIC or calibrate one of its cells, in a separate
 * window beside the main one. A button handler takes the BIC number from the main window's label,
 * has the codec build a request and sends it over the link. BicCalibration outlives each window:
 * it opens it, receives the replies by identifier and passes them to the window if one is open.
 * The result label shows the state of the exchange, from "*" through "Wait" to the reply.
 */
#include "bic/bic_calibration.h"

#include "core/bic_calibration_codec.h"
#include "live/cells.h"
#include "params/page.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace bic {

namespace {

const QString kStar = QStringLiteral("*");

std::string toStd(const QString &s) {
    return s.toStdString();
}

// The main window's cell group: its controls share names with this window's.
QWidget *cellGroup(QWidget *main) {
    return ui::child<QWidget>(main, QStringLiteral("分组框1"));
}

using core::bical::Field;

// The edit boxes and the names a refusal gives them: the window's captions
// are fixed, so the room holds both languages.
struct FieldBox {
    const char16_t *edit;
    Field field;
    const char16_t *chinese;
    const char16_t *english;
};
// The edit names must equal the object names given in build(): both the lookup there and the match
// in refuseFirst() go by them.
constexpr FieldBox kFieldBoxes[] = {
    {u"BIC基准电压设定编辑框", Field::Ref, u"REF", u"REF"},
    {u"BIC某节单体编号输入编辑框", Field::Cell, u"单体号", u"Cell number"},
    {u"BIC某节单体电压输入编辑框", Field::Millivolts, u"电压值", u"Cell voltage"},
};

// The codec's own parser decides, so the hint while typing and the check on a click cannot
// disagree.
bool refuses(Field field, const QString &text) {
    return !core::bical::fieldValue(field, toStd(text));
}

} // namespace

BicCalibrationWindow::BicCalibrationWindow(QWidget *main, comm::Link &link, live::Cells &cells)
    : QWidget(main, Qt::Window), main_(main), link_(link), cells_(cells),
      mainCurrent_(ui::child<QLabel>(cellGroup(main), QStringLiteral("实时返回的BIC编号标签"))),
      mainPlanned_(ui::child<QLabel>(cellGroup(main), QStringLiteral("计划读取的BIC编号标签"))),
      mainReadCells_(ui::child<QCheckBox>(cellGroup(main), QStringLiteral("读取单体信息选择框"))),
      mainPrevious_(ui::child<QPushButton>(cellGroup(main), QStringLiteral("上一个BIC按钮"))),
      mainNext_(ui::child<QPushButton>(cellGroup(main), QStringLiteral("下一个BIC按钮"))) {
    setObjectName(QStringLiteral("BIC校准"));
    setWindowTitle(QStringLiteral("BIC校准"));
    // Closing destroys the window, so BicCalibration must reach it through its guarded pointer and
    // build a new one for the next opening.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    build();

    sync_ = ui::timer(this, QStringLiteral("与主窗口IC详情状态同步时钟"));
    connect(sync_, &QTimer::timeout, this, &BicCalibrationWindow::syncTick);
    ui::setTimerPeriod(sync_, kSyncPeriodMs);
}

void BicCalibrationWindow::build() {
    auto place = [](QWidget *w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
        return w;
    };
    // Takes a handler without arguments, as the clicked signal's flag is not needed. The + and -
    // buttons pass a step and are therefore connected separately below.
    auto button = [this, &place](const QString &name, const QString &text, int x, int y, int width,
                                 void (BicCalibrationWindow::*handler)()) {
        QPushButton *b = ui::button(this, name, text);
        place(b, x, y, width, 26);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };

    place(
        ui::label(this, QStringLiteral("温度传感器数量标记标签3"), QStringLiteral("方法1：直接修改REF(mV)")),
        12, 8, 360, 20);
    place(ui::label(this, QStringLiteral("温度传感器数量标记标签1"), QStringLiteral("REF（2485~2515）")), 12,
          34, 130, 24);
    result_ = ui::label(this, QStringLiteral("BIC基准电压显示标签"), kStar);
    result_->setAlignment(Qt::AlignCenter);
    place(result_, 146, 34, 80, 24);
    button(QStringLiteral("读BIC基准电压按钮"), QStringLiteral("读取"), 232, 33, 64,
           &BicCalibrationWindow::readRef);
    button(QStringLiteral("复制BIC基准电压按钮"), QStringLiteral("复制"), 302, 33, 64,
           &BicCalibrationWindow::copyRef);

    refEdit_ = ui::edit(this, QStringLiteral("BIC基准电压设定编辑框"));
    place(refEdit_, 146, 66, 80, 24);
    button(QStringLiteral("保存BIC基准电压按钮"), QStringLiteral("保存"), 232, 65, 64,
           &BicCalibrationWindow::saveRef);
    QPushButton *up = ui::button(this, QStringLiteral("增加BIC基准电压按钮"), QStringLiteral("+"));
    place(up, 302, 65, 30, 26);
    connect(up, &QPushButton::clicked, this, [this] { stepRef(1); });
    QPushButton *down = ui::button(this, QStringLiteral("减少BIC基准电压按钮"), QStringLiteral("-"));
    place(down, 336, 65, 30, 26);
    connect(down, &QPushButton::clicked, this, [this] { stepRef(-1); });

    place(ui::label(this, QStringLiteral("温度传感器数量标记标签4"),
                    QStringLiteral("方法2：实际测试值输入(mV)")),
          12, 102, 360, 20);
    place(ui::label(this, QStringLiteral("温度传感器数量标记标签"), QStringLiteral("单体号")), 12, 128, 44,
          24);
    cellEdit_ = ui::edit(this, QStringLiteral("BIC某节单体编号输入编辑框"));
    place(cellEdit_, 58, 128, 50, 24);
    place(ui::label(this, QStringLiteral("温度传感器数量标记标签2"), QStringLiteral("电压值")), 116, 128, 44,
          24);
    voltageEdit_ = ui::edit(this, QStringLiteral("BIC某节单体电压输入编辑框"));
    place(voltageEdit_, 162, 128, 64, 24);
    button(QStringLiteral("校准BIC某节单体电压按钮"), QStringLiteral("校准"), 232, 127, 64,
           &BicCalibrationWindow::calibrateCell);

    button(QStringLiteral("切换至BIC单体查看按钮"), QStringLiteral("切换至BIC单体查看页面"), 12, 164, 214,
           &BicCalibrationWindow::switchToCellView);
    place(ui::label(this, QStringLiteral("实时BIC编号标记标签3"), QStringLiteral("切换至需要校准的编号")), 12,
          198, 214, 20);

    place(ui::label(this, QStringLiteral("实时BIC编号标记标签1"), QStringLiteral("当前第")), 12, 224, 44, 24);
    current_ = ui::label(this, QStringLiteral("实时返回的BIC编号标签"), kStar);
    current_->setAlignment(Qt::AlignCenter);
    place(current_, 58, 224, 40, 24);
    place(ui::label(this, QStringLiteral("实时BIC编号标记标签2"), QStringLiteral("号BIC")), 100, 224, 44, 24);
    button(QStringLiteral("上一个BIC按钮"), QStringLiteral("<"), 150, 223, 30,
           &BicCalibrationWindow::previousBic);
    planned_ = ui::label(this, QStringLiteral("计划读取的BIC编号标签"), kStar);
    planned_->setAlignment(Qt::AlignCenter);
    place(planned_, 184, 224, 40, 24);
    button(QStringLiteral("下一个BIC按钮"), QStringLiteral(">"), 228, 223, 30,
           &BicCalibrationWindow::nextBic);

    // Has to come after the three edits are made, since they are looked up by name. The field is
    // captured by value because the loop variable does not outlive the loop.
    for (const FieldBox &b : kFieldBoxes) {
        auto *e = ui::child<QLineEdit>(this, QString::fromUtf16(b.edit));
        e->setPlaceholderText(QString::fromStdString(core::bical::describeField(b.field).range));
        ui::flagRefusals(e, [field = b.field](const QString &text) { return refuses(field, text); });
    }
}

// Both labels are copies of the main window's, refreshed by the timer. They show "*" until the
// first tick, and a change made with < or > appears here only on a later tick.
void BicCalibrationWindow::syncTick() {
    current_->setText(mainCurrent_->text());
    planned_->setText(mainPlanned_->text());
}

void BicCalibrationWindow::decodeRefReply(const std::string &d1) {
    result_->setText(QString::fromStdString(core::bical::refReplyText(d1)));
}

// Any other reply leaves the label as it is, for example still at "Wait".
void BicCalibrationWindow::decodeCalibrationReply(const std::string &d1) {
    if (core::bical::isCalibrationDone(d1))
        result_->setText(QStringLiteral("Done"));
}

// Deletion on close happens later, from the event loop. Clearing open_ first makes
// BicCalibration::window() treat the window as gone in the meantime, so no reply is written to it.
void BicCalibrationWindow::closeEvent(QCloseEvent *e) {
    open_ = false;
    ui::setTimerPeriod(sync_, 0);
    QWidget::closeEvent(e);
}

// Reads the main window's label rather than the copy here, which can lag by a sync period. If the
// codec finds no target in the text, the link's error flag is raised and the caller sends nothing.
std::optional<std::string> BicCalibrationWindow::targetOrRefuse() {
    auto t = core::bical::target(toStd(mainCurrent_->text()));
    if (!t)
        link_.state().errorFlag = true;
    return t;
}

// Reports only the first refused box, in the order given. With both the cell number and the
// voltage wrong, a click names the cell number, and the voltage is named once that is corrected.
bool BicCalibrationWindow::refuseFirst(std::initializer_list<const QLineEdit *> edits) {
    for (const QLineEdit *e : edits) {
        for (const FieldBox &b : kFieldBoxes) {
            if (e->objectName() != QStringView(b.edit) || !refuses(b.field, e->text()))
                continue;
            params::reportRefusal(link_, QString::fromUtf16(b.chinese), QString::fromUtf16(b.english),
                                  core::bical::describeField(b.field));
            return true;
        }
    }
    return false;
}

void BicCalibrationWindow::send(const std::string &id, const std::string &d1, const std::string &d2) {
    // Set before sending, so the label no longer shows the result of an earlier request while this
    // one is under way.
    result_->setText(QStringLiteral("Wait"));
    link_.sendCanRequest(id, d1, d2);
}

void BicCalibrationWindow::readRef() {
    const auto t = targetOrRefuse();
    if (!t)
        return;
    const core::bical::Request r = core::bical::readRefRequest(*t);
    send(r.id, r.d1, r.d2);
}

// Checks run from the target to the value, and each one ends the click, so a missing BIC number is
// dealt with before the REF text is looked at.
void BicCalibrationWindow::saveRef() {
    const auto t = targetOrRefuse();
    if (!t)
        return;
    if (refuseFirst({refEdit_}))
        return;
    const auto r = core::bical::saveRefRequest(*t, toStd(refEdit_->text()));
    // The codec has the last word: if it still builds no request, only the error flag is raised
    // and the result label keeps its text.
    if (!r) {
        link_.state().errorFlag = true;
        return;
    }
    send(r->id, r->d1, r->d2);
}

void BicCalibrationWindow::calibrateCell() {
    const auto t = targetOrRefuse();
    if (!t)
        return;
    // The order of the list decides which box is reported first.
    if (refuseFirst({cellEdit_, voltageEdit_}))
        return;
    const auto r =
        core::bical::calibrateCellRequest(*t, toStd(cellEdit_->text()), toStd(voltageEdit_->text()));
    if (!r) {
        link_.state().errorFlag = true;
        return;
    }
    send(r->id, r->d1, r->d2);
}

void BicCalibrationWindow::copyRef() {
    // The label may hold "*", "Wait" or "Done" instead of a voltage, so the codec decides what
    // text goes into the edit.
    refEdit_->setText(QString::fromStdString(core::bical::copiedRef(toStd(result_->text()))));
}

// Changes only the text in the edit box; nothing goes to the BIC until saveRef() is clicked.
void BicCalibrationWindow::stepRef(int step) {
    refEdit_->setText(QString::fromStdString(core::bical::steppedRef(toStd(refEdit_->text()), step)));
}

// The selection belongs to the main window's cells. This window keeps none of its own and picks up
// the new number through syncTick().
void BicCalibrationWindow::previousBic() {
    cells_.selectPreviousBic();
}

void BicCalibrationWindow::nextBic() {
    cells_.selectNextBic();
}

void BicCalibrationWindow::switchToCellView() {
    // The page is switched even when the check box is disabled; only the steps after it are
    // skipped.
    ui::child<QTabWidget>(main_, QStringLiteral("总选择夹"))->setCurrentIndex(0);
    if (!mainReadCells_->isEnabled())
        return;
    // Ticked without its click handler: the masks stay as they are.
    mainReadCells_->setChecked(true);
    // setChecked() does not emit clicked, so the planned number and the two buttons are brought in
    // line with the ticked box by hand.
    mainPlanned_->setText(QString::number(link_.plannedBic()));
    mainPrevious_->setEnabled(true);
    mainNext_->setEnabled(true);
}

BicCalibration::BicCalibration(QWidget *main, comm::Link &link, live::Cells &cells, QObject *parent)
    : QObject(parent), main_(main), link_(link), cells_(cells) {
    connect(ui::child<QPushButton>(main, QStringLiteral("BIC校准按钮")), &QPushButton::clicked, this,
            &BicCalibration::open);
    // Replies for a closed window are dropped.
    link.attach("09A12D", [this](const std::string &, const std::string &d1, const std::string &) {
        if (BicCalibrationWindow *w = window())
            w->decodeRefReply(d1);
    });
    // The window is looked up for each reply, not captured, because it may have been closed and
    // opened again since the request.
    link.attach("09A12F", [this](const std::string &, const std::string &d1, const std::string &) {
        if (BicCalibrationWindow *w = window())
            w->decodeCalibrationReply(d1);
    });
}

BicCalibration::~BicCalibration() {
    // The pointer is null if the window was closed and deleted or went with its parent, and
    // deleting null does nothing.
    delete window_.data();
}

// Null both when no window exists and when one is closed but still waiting for its deletion.
BicCalibrationWindow *BicCalibration::window() const {
    return window_ && window_->isOpen() ? window_.data() : nullptr;
}

// Keeps to one open window: a second click brings it to the front with its inputs intact. After a
// close a new one is made, even if the old one is not yet deleted, and window_ then follows the
// new one.
void BicCalibration::open() {
    BicCalibrationWindow *w = window();
    if (w) {
        w->raise();
        w->activateWindow();
    } else {
        w = new BicCalibrationWindow(main_, link_, cells_);
        window_ = w;
        w->show();
    }
    ui::centreOnMainWindow(w, main_);
}

} // namespace bic
