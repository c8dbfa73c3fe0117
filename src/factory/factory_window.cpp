/*
 * Builds the factory calibration window and turns its buttons into work on the link. A row button
 * builds a request from its boxes at once and sends it or reports the refusal, while an automated
 * button starts a FactoryJob that acts on the main window and this window through a WindowDriver.
 * Progress returns by signals as a RunView, kept so the step label can be drawn again at any time.
 * A pre-calibration needs the matching preset to have finished first in the same window.
 * FactoryCalibration opens the window, keeps a guarded pointer to it and routes factory replies to
 * the response labels.
 */
#include "factory/factory_window.h"

#include "core/factory_codec.h"
#include "core/param_catalogue.h"
#include "params/page.h"
#include "session/factory_jobs.h"
#include "session/parameter.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <array>
#include <span>

namespace factory {

namespace {

// A response label shows the star until its first use, and Wait from a send or the start of a
// preset. Only a finished preset shows OK; an acknowledged row shows "Done" and a refused one
// "Error".
const QString kStar = QStringLiteral("*");
const QString kOk = QStringLiteral("OK");
const QString kWait = QStringLiteral("Wait");

QString q(const char16_t *s) {
    return QString::fromUtf16(s);
}

std::string toStd(const QString &s) {
    return s.toStdString();
}

// Brings the calibration tab and one of its pages to the front.
void showCalibrationPage(QWidget *main, const QString &page) {
    // The outer tab is switched before the inner one, so the page asked for is visible when the
    // step acts on it. The CCM page holds a further tab widget, which is put on its first tab as
    // well.
    ui::child<QTabWidget>(main, QStringLiteral("总选择夹"))
        ->setCurrentWidget(ui::child<QWidget>(main, QStringLiteral("参数标定页")));
    ui::child<QTabWidget>(main, QStringLiteral("参数标定选择夹"))
        ->setCurrentWidget(ui::child<QWidget>(main, page));
    if (page == q(core::factory::ccmPage().page))
        ui::child<QTabWidget>(main, QStringLiteral("国标充电设置项目选择夹"))->setCurrentIndex(0);
}

// Every preset of a catalogue page into the pending edits of the device's
// parameters, which the main window's controls show.
void apply(session::Device &device, const char *page) {
    // The whole catalogue is walked, and entries of other pages or without a preset are passed
    // over, so parameters without one keep whatever edit is pending on them.
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        if (std::string_view(e.page) != page || !e.preset.any())
            continue;
        // Each preset key must name a parameter of the device. A catalogue entry without one ends
        // the program here, rather than leaving a preset half applied without notice.
        session::Parameter *p = device.bmc(e.key);
        if (!p)
            qFatal("no page holds the preset of %s", e.key);
        // Starts from the edit already pending, so only the part the preset gives is replaced. A
        // preset with item 2 and no text changes the item and leaves the pending text alone; a
        // negative item or a null text means that part is not preset.
        session::PendingEdit edit = p->pending();
        if (e.preset.item >= 0)
            edit.item = e.preset.item;
        if (e.preset.text)
            edit.text = q(e.preset.text);
        p->setPending(edit);
    }
}

const char16_t *const kBmcPresetLabel = u"已经预置BMC模块参数组提示标签";
const char16_t *const kCcmPresetLabel = u"已经预置CCM模块参数组提示标签";

// The window's side of a factory job: the main window's pages, controls and
// actions, and this window's row buttons. Either window may go while the job
// runs (a pause runs events): it holds only guarded pointers, and the job
// checks alive() before every step.
class WindowDriver : public session::FactoryDriver {
public:
    WindowDriver(FactoryWindow *window, QWidget *main, session::Device &device)
        : window_(window), main_(main), device_(device) {}

    // The pointer alone is not enough: a closed window lives on until its deferred deletion, and
    // isOpen() covers that interval. The methods below use both pointers unchecked, so they rely
    // on this having been true just before.
    bool alive() const override { return window_ && window_->isOpen() && main_; }
    const QObject *until() const override { return window_.data(); }
    void showPage(const core::factory::StepPage &page) override { showCalibrationPage(main_, q(page.page)); }
    void preset(const char *cataloguePage) override { apply(device_, cataloguePage); }
    void press(const PreStep &step) override {
        using Press = void (*)(FactoryWindow *);
        // The entries stand in the order of core::factory::oneKeySteps(), because the position
        // found there indexes this table. A row added or moved there needs the same change here.
        static constexpr Press kRows[] = {
            [](FactoryWindow *w) { w->calibrateBmcNumber(); },
            [](FactoryWindow *w) { w->calibrateWorkingTime(); },
            [](FactoryWindow *w) { w->calibrateEnergy(false); },
            [](FactoryWindow *w) { w->calibrateEnergy(true); },
        };
        // Any step that is not a row is a button of the main window, run through its actions by
        // name.
        if (step.kind != core::factory::StepKind::Row)
            return ui::actionsOf(main_.data()).run(q(step.action));
        // The row is recognised by its address, not its contents, so the step must be a reference
        // into oneKeySteps() itself. A copy would match nothing and press nothing.
        const auto rows = core::factory::oneKeySteps();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (&rows[i] == &step)
                kRows[i](window_.data());
    }
    void presetDone(bool ccm) override { window_->setPresetDone(ccm); }

private:
    // Guarded pointers become null when their widget is destroyed, which is what alive() tests;
    // the device is a plain reference and must outlive the job.
    QPointer<FactoryWindow> window_;
    QPointer<QWidget> main_;
    session::Device &device_;
};

// The row boxes a row button checks, the names a refusal gives them (the
// window's captions are fixed, so the room holds both languages) and their
// placeholders, which follow the main window's language.
struct RowBox {
    const char16_t *edit;
    const char16_t *chinese;
    const char16_t *english;
    bool (*accepts)(std::string_view text);
    core::InputForm (*form)();
    const char16_t *placeholderChinese;
    const char16_t *placeholderEnglish;
};
using core::factory::counterForm;
using core::factory::fractionForm;
using core::factory::isFilled;
using core::factory::isNumberPart;
using core::factory::numberPartForm;
// The edit names must equal the object names given in build(), since the boxes are found by them
// for flagging, placeholders and refusals. The accepts function decides both the marking while
// typing and which box a refusal names.
constexpr RowBox kRowBoxes[] = {
    {u"编号1至3位编辑框", u"标定 BMC编号（1至3位）", u"BMC number, characters 1–3", isNumberPart,
     numberPartForm, u"3位", u"3 chars"},
    {u"编号4至6位编辑框", u"标定 BMC编号（4至6位）", u"BMC number, characters 4–6", isNumberPart,
     numberPartForm, u"3位", u"3 chars"},
    {u"编号7至9位编辑框", u"标定 BMC编号（7至9位）", u"BMC number, characters 7–9", isNumberPart,
     numberPartForm, u"3位", u"3 chars"},
    {u"标定累计工作时间编辑框", u"标定 累计工作时间", u"Accumulated working time", isFilled, counterForm,
     u"整数，不能为空", u"whole number, required"},
    {u"标定累计充电电量整数编辑框", u"标定 累计充电电量（整数）", u"Accumulated charge energy (integer)",
     isFilled, counterForm, u"整数", u"integer"},
    {u"标定累计充电电量浮点编辑框", u"标定 累计充电电量（浮点）",
     u"Accumulated charge energy (floating-point)", isFilled, fractionForm, u"数值", u"number"},
    {u"标定累计放电电量整数编辑框", u"标定 累计放电电量（整数）", u"Accumulated discharge energy (integer)",
     isFilled, counterForm, u"整数", u"integer"},
    {u"标定累计放电电量浮点编辑框", u"标定 累计放电电量（浮点）",
     u"Accumulated discharge energy (floating-point)", isFilled, fractionForm, u"数值", u"number"},
};

} // namespace

// The parent makes main the owner, while Qt::Window keeps this a top-level window. The prefix is
// moved into prefix_, so the body must read the member and not the emptied parameter.
FactoryWindow::FactoryWindow(QWidget *main, comm::Link &link, session::Device &device,
                             const session::Language &language, QString prefix)
    : QWidget(main, Qt::Window), main_(main), device_(device), language_(language), link_(link),
      prefix_(std::move(prefix)) {
    setObjectName(QStringLiteral("出厂参数标定"));
    setWindowTitle(QStringLiteral("出厂参数标定"));
    // Qt deletes the window after the close event through a deferred delete, so pointers to it
    // stay non-null for a while after closing; open_ exists for that interval.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    // Its requests are answered on the factory reply identifiers whatever the prefix.
    link_.answerFamily(prefix_.toStdString(), std::string(core::factory::kReplyPrefix));
    build();
}

void FactoryWindow::build() {
    auto place = [](QWidget *w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
        return w;
    };
    auto caption = [this, &place](const char16_t *name, const QString &text, int y) {
        place(ui::label(this, q(name), text), 12, y, 128, 24);
    };
    auto edit = [this, &place](const char16_t *name, const QString &text, int x, int y, int width) {
        QLineEdit *e = ui::edit(this, q(name), text);
        place(e, x, y, width, 24);
        return e;
    };
    auto response = [this, &place](const char16_t *name, int x, int y, int width) {
        QLabel *l = ui::label(this, q(name), kStar);
        l->setAlignment(Qt::AlignCenter);
        place(l, x, y, width, 24);
        return l;
    };
    // The handler is moved into the connection, and this is its context object, so the connection
    // ends with the window.
    auto button = [this, &place](const char16_t *name, const QString &text, int x, int y, int width,
                                 std::function<void()> handler) {
        QPushButton *b = ui::button(this, q(name), text);
        place(b, x, y, width, 28);
        connect(b, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
    };
    const QString calibrate = QStringLiteral("标定");

    place(ui::label(this, q(u"已经预置BMC模块参数组提示标签1"), QStringLiteral("操作间隔延时(mS)")), 12, 12,
          128, 24);
    delay_ = edit(u"操作迟延时间编辑框", QString::number(core::factory::kInitialDelayMs), 146, 12, 80);
    // Never refused: the automated buttons bring it into the range.
    delay_->setPlaceholderText(
        QStringLiteral("%1 – %2").arg(core::factory::kShortestDelayMs).arg(core::factory::kLongestDelayMs));

    // The four rows are 38 pixels apart (52, 90, 128, 166), and each button sits 2 pixels above
    // its row because it is 28 high against 24 for the boxes.
    caption(u"窗口2标签1", QStringLiteral("标定 BMC编号"), 52);
    number1_ = edit(u"编号1至3位编辑框", QStringLiteral("100"), 146, 52, 40);
    number2_ = edit(u"编号4至6位编辑框", QStringLiteral("000"), 190, 52, 40);
    number3_ = edit(u"编号7至9位编辑框", QStringLiteral("000"), 234, 52, 40);
    numberResponse_ = response(u"标定BMC编号回应显示标签", 280, 52, 84);
    button(u"标定BMC编号按钮", calibrate, 372, 50, 76, [this] { calibrateBmcNumber(); });

    caption(u"窗口2标签3", QStringLiteral("标定 累计工作时间"), 90);
    workingTime_ = edit(u"标定累计工作时间编辑框", QStringLiteral("0"), 146, 90, 128);
    workingTimeResponse_ = response(u"标定累计工作时间回应显示标签", 280, 90, 84);
    button(u"标定累计工作时间按钮", calibrate, 372, 88, 76, [this] { calibrateWorkingTime(); });

    caption(u"窗口2标签5", QStringLiteral("标定 累计充电电量"), 128);
    chargeInteger_ = edit(u"标定累计充电电量整数编辑框", QStringLiteral("0"), 146, 128, 62);
    chargeFloat_ = edit(u"标定累计充电电量浮点编辑框", QStringLiteral("0.0"), 212, 128, 62);
    chargeResponse_ = response(u"标定累计充电电量回应显示标签", 280, 128, 84);
    button(u"标定累计充电电量按钮", calibrate, 372, 126, 76, [this] { calibrateEnergy(false); });

    caption(u"窗口2标签7", QStringLiteral("标定 累计放电电量"), 166);
    dischargeInteger_ = edit(u"标定累计放电电量整数编辑框", QStringLiteral("0"), 146, 166, 62);
    dischargeFloat_ = edit(u"标定累计放电电量浮点编辑框", QStringLiteral("0.0"), 212, 166, 62);
    dischargeResponse_ = response(u"标定累计放电电量回应显示标签", 280, 166, 84);
    button(u"标定累计放电电量按钮", calibrate, 372, 164, 76, [this] { calibrateEnergy(true); });

    button(u"一键内部参数标定按钮", QStringLiteral("一键内部参数标定"), 12, 208, 436,
           [this] { oneKeyCalibration(); });

    button(u"预置BMC参数组1按钮", QStringLiteral("预置BMC参数组1"), 12, 262, 200, [this] { presetBmc(); });
    bmcPreset_ = response(kBmcPresetLabel, 224, 264, 120);
    place(ui::label(this, q(u"已经预置CCM模块参数组提示标签4"),
                    QStringLiteral("确保分流器处于无电流状态，并接线正确")),
          12, 298, 436, 22);
    button(u"预标定BMC模块按钮", QStringLiteral("预标定BMC模块"), 12, 322, 200,
           [this] { preCalibrateBmc(); });

    button(u"已预置CCM参数组1按钮1", QStringLiteral("预置CCM参数组1"), 12, 380, 200, [this] { presetCcm(); });
    ccmPreset_ = response(kCcmPresetLabel, 224, 382, 120);
    place(ui::label(this, q(u"已经预置CCM模块参数组提示标签1"),
                    QStringLiteral("确保分流器处于无电流状态，并接线正确")),
          12, 416, 436, 22);
    button(u"预标定CCM模块按钮", QStringLiteral("预标定CCM模块"), 12, 440, 200,
           [this] { preCalibrateCcm(); });

    // Fixed size: a long summary wraps instead of moving the layout.
    step_ = ui::label(this, QStringLiteral("factoryStepLabel"), QString());
    step_->setWordWrap(true);
    place(step_, 12, 470, 352, 30);
    cancel_ = ui::button(this, QStringLiteral("factoryCancelButton"), QString());
    place(cancel_, 372, 471, 76, 28);
    cancel_->setEnabled(false);
    connect(cancel_, &QPushButton::clicked, this, &FactoryWindow::cancelRuns);
    // Loading the settings switches the language too.
    connect(&language_, &session::Language::changed, this, &FactoryWindow::renderRun);
    // Drawn once here because no run has reported yet: this gives the cancel button its caption
    // and leaves the step label empty.
    renderRun();

    // Has to follow the creation of all row boxes, since each is looked up by name among this
    // window's children. The predicate is inverted because flagRefusals takes a test for bad text,
    // while accepts answers true for good text.
    for (const RowBox &b : kRowBoxes) {
        ui::flagRefusals(ui::child<QLineEdit>(this, q(b.edit)),
                         [accepts = b.accepts](const QString &text) { return !accepts(toStd(text)); });
    }
    connect(&language_, &session::Language::changed, this, &FactoryWindow::applyPlaceholders);
    applyPlaceholders();
}

void FactoryWindow::applyPlaceholders() {
    const bool zh = language_.chinese();
    for (const RowBox &b : kRowBoxes)
        ui::child<QLineEdit>(this, q(b.edit))
            ->setPlaceholderText(q(zh ? b.placeholderChinese : b.placeholderEnglish));
}

void FactoryWindow::closeEvent(QCloseEvent *e) {
    // Cleared before anything else, so that a running job's alive() and
    // FactoryCalibration::window() treat the window as gone from here on, although the object
    // still exists.
    open_ = false;
    QWidget::closeEvent(e);
}

int FactoryWindow::clampOperationDelay() {
    const core::factory::OperationDelay d = core::factory::clampOperationDelay(toStd(delay_->text()));
    const QString text = QString::fromStdString(d.boxText);
    // The box is written only when the text differs, so one that already holds the resulting text
    // is not touched and sends no needless change signal.
    if (text != delay_->text())
        delay_->setText(text);
    return d.ms;
}

void FactoryWindow::refuse(QLabel *response, std::initializer_list<const QLineEdit *> edits) {
    response->setText(QStringLiteral("Error"));
    link_.state().errorFlag = true;
    // Boxes are tested in the order passed, and the first refused one ends the search: if the
    // second and third number parts are both bad, only the second is reported. If each box passes
    // on its own, the label and the error flag are the only signs of the refusal.
    for (const QLineEdit *e : edits) {
        for (const RowBox &b : kRowBoxes) {
            if (e->objectName() == QStringView(b.edit) && !b.accepts(toStd(e->text())))
                return params::reportRefusal(link_, q(b.chinese), q(b.english), b.form());
        }
    }
}

void FactoryWindow::send(QLabel *response, const std::string &id, const std::string &d1,
                         const std::string &d2) {
    // Wait is written before the request goes out, so a reply handled during the call could not be
    // overwritten by it.
    response->setText(kWait);
    link_.sendCanRequest(id, d1, d2);
}

void FactoryWindow::calibrateBmcNumber() {
    const auto r = core::factory::bmcNumberRequest(toStd(prefix_), toStd(number1_->text()),
                                                   toStd(number2_->text()), toStd(number3_->text()));
    // An empty result means no request could be built, so nothing is sent. All three parts are
    // passed on, letting refuse() find the one to name.
    if (!r)
        return refuse(numberResponse_, {number1_, number2_, number3_});
    send(numberResponse_, r->id, r->d1, r->d2);
}

void FactoryWindow::calibrateWorkingTime() {
    const auto r = core::factory::workingTimeRequest(toStd(prefix_), toStd(workingTime_->text()));
    if (!r)
        return refuse(workingTimeResponse_, {workingTime_});
    send(workingTimeResponse_, r->id, r->d1, r->d2);
}

void FactoryWindow::calibrateEnergy(bool discharge) {
    // The flag picks boxes and label together, so a charge request can never report on the
    // discharge row or the other way round. The integer and fractional parts stay separate texts;
    // energyRequest() combines them.
    QLineEdit *integerPart = discharge ? dischargeInteger_ : chargeInteger_;
    QLineEdit *floatPart = discharge ? dischargeFloat_ : chargeFloat_;
    QLabel *response = discharge ? dischargeResponse_ : chargeResponse_;
    const auto r = core::factory::energyRequest(toStd(prefix_), discharge, toStd(integerPart->text()),
                                                toStd(floatPart->text()));
    if (!r)
        return refuse(response, {integerPart, floatPart});
    send(response, r->id, r->d1, r->d2);
}

void FactoryWindow::startJob(session::FactorySequence sequence, int ms) {
    // The window is the job's parent, so destroying the window destroys its jobs too. The driver
    // gets its own guarded pointers because a job may be in the middle of a pause at that moment.
    auto *job = new session::FactoryJob(link_, sequence, std::make_unique<WindowDriver>(this, main_, device_),
                                        ms, this);
    job->setPauseHook(pause_);
    job->setStepObserver(observer_);
    // Only recorded jobs enter runs_ and report to the step label. The one-key and preset jobs are
    // therefore out of reach of the cancel button. Any recorded sequence other than
    // BmcPreCalibration is labelled as the CCM one.
    if (job->recorded()) {
        const bool bmc = sequence == session::FactorySequence::BmcPreCalibration;
        runs_.push_back(job);
        cancel_->setEnabled(true);
        connect(job, &session::FactoryJob::changed, this, [this, job, bmc] {
            RunView view;
            view.chinese = bmc ? u"BMC模块预标定" : u"CCM模块预标定";
            view.english = bmc ? u"BMC pre-calibration" : u"CCM pre-calibration";
            view.steps = job->steps();
            view.shown = job->shown();
            view.record = job->record();
            // A cancel request alone does not count as cancelled while the job still runs; until
            // it ends, the label keeps showing the step in progress.
            view.ended = !job->running();
            view.cancelled = view.ended && job->cancelled();
            showRun(view);
        });
    }
    connect(job, &session::FactoryJob::finished, this, [this, job] {
        // The job is removed before updateCancel(), which looks through runs_; for a job that was
        // never listed the erase does nothing. Deletion is deferred because the job is still
        // emitting this signal.
        std::erase(runs_, job);
        updateCancel();
        job->deleteLater();
    });
    // Comes last: both connections must exist in case the job reports or finishes inside start(),
    // and no member may be used afterwards because the window may be gone.
    job->start();
}

void FactoryWindow::oneKeyCalibration() {
    startJob(session::FactorySequence::OneKey, clampOperationDelay());
}

void FactoryWindow::presetBmc() {
    // The flag is cleared before the job starts, so a repeated preset blocks pre-calibration until
    // the new run ends. Clearing it afterwards could wipe out a completion already reported from
    // within startJob().
    bmcPresetDone_ = false;
    bmcPreset_->setText(kWait);
    startJob(session::FactorySequence::BmcPreset, clampOperationDelay());
}

void FactoryWindow::preCalibrateBmc() {
    // The delay box is brought into range even when the missing preset then stops the sequence.
    const int ms = clampOperationDelay();
    if (!bmcPresetDone_)
        return ui::messageBox(this, QStringLiteral("提示"), QStringLiteral("请先预置BMC参数组"));
    startJob(session::FactorySequence::BmcPreCalibration, ms);
}

void FactoryWindow::presetCcm() {
    const int ms = clampOperationDelay();
    // As with the BMC preset, the old completion is withdrawn first. If the window closes before
    // the sequence ends, the flag goes with it, and a newly opened window needs the preset again.
    ccmPresetDone_ = false;
    ccmPreset_->setText(kWait);
    startJob(session::FactorySequence::CcmPreset, ms);
}

void FactoryWindow::preCalibrateCcm() {
    const int ms = clampOperationDelay();
    if (!ccmPresetDone_)
        return ui::messageBox(this, QStringLiteral("提示"), QStringLiteral("请先预置CCM参数组"));
    startJob(session::FactorySequence::CcmPreCalibration, ms);
}

void FactoryWindow::setPresetDone(bool ccm) {
    (ccm ? ccmPresetDone_ : bmcPresetDone_) = true;
    (ccm ? ccmPreset_ : bmcPreset_)->setText(kOk);
}

void FactoryWindow::decodeReply(const std::string &id, const std::string &d1) {
    const auto row = core::factory::acknowledgedRow(id, d1);
    if (!row)
        return;
    // The label order must follow the values of the row type that acknowledgedRow() returns, since
    // the value is used directly as the index: number, working time, charge, discharge.
    QLabel *labels[] = {numberResponse_, workingTimeResponse_, chargeResponse_, dischargeResponse_};
    labels[static_cast<std::size_t>(*row)]->setText(QStringLiteral("Done"));
}

void FactoryWindow::cancelRuns() {
    // The loop walks runs_ itself and so relies on cancel() only asking for a stop: a finished
    // signal emitted inside it would erase from the vector during the walk. Jobs stay listed until
    // they really end.
    for (session::FactoryJob *job : runs_)
        job->cancel();
    updateCancel();
}

void FactoryWindow::updateCancel() {
    // The button stays enabled while at least one run has not been asked to stop. With two runs
    // and one cancelled it is enabled; with both cancelled, or none going, it is disabled.
    cancel_->setEnabled(std::any_of(runs_.begin(), runs_.end(),
                                    [](const session::FactoryJob *job) { return !job->cancelRequested(); }));
}

void FactoryWindow::showRun(const RunView &view) {
    // The view is stored by value, so a change of language can redraw the summary after the job
    // itself has been deleted.
    shown_ = view;
    renderRun();
}

void FactoryWindow::renderRun() {
    const bool zh = language_.chinese();
    auto tr = [zh](const char16_t *chinese, const char16_t *english) { return q(zh ? chinese : english); };
    cancel_->setText(tr(u"取消", u"Cancel"));
    cancel_->setToolTip(tr(u"当前步骤结束后停止预标定", u"Stop the pre-calibration after the current step"));
    if (!shown_) {
        step_->clear();
        step_->setToolTip(QString());
        return;
    }
    const RunView &v = *shown_;
    const std::size_t total = v.steps.size();
    // Names a step in the current language. The Chinese name comes from the button's object name
    // less its last two characters, so 保存按钮 would read 保存; an action without that ending would
    // lose two characters of its real name.
    auto what = [&](std::size_t i) {
        if (!zh)
            return q(v.steps[i].english);
        QString action = q(v.steps[i].action);
        action.chop(2); // "按钮"
        return action;
    };
    // The shown index counts from zero and the label from one: index 0 of 5 steps reads "Step 1 of
    // 5". No outcomes are given yet, so a tooltip left by an earlier run is cleared.
    if (!v.ended) {
        step_->setText(
            tr(u"第%1步，共%2步：%3", u"Step %1 of %2: %3").arg(v.shown + 1).arg(total).arg(what(v.shown)));
        step_->setToolTip(QString());
        return;
    }

    using core::factory::StepResult;
    struct Outcome {
        StepResult result;
        const char16_t *chinese;
        const char16_t *english;
    };
    // "Waiting" at the end: no reply came while the run lasted.
    constexpr Outcome kOutcomes[] = {
        {StepResult::Acknowledged, u"已确认", u"acknowledged"},
        {StepResult::Refused, u"被拒绝", u"refused"},
        {StepResult::Waiting, u"无回应", u"unanswered"},
        {StepResult::NotSent, u"未发送", u"not sent"},
        {StepResult::NotRun, u"未执行", u"not run"},
    };
    // Runs parallel to kOutcomes: counts[o] belongs to the outcome at o, and the table's order is
    // also the order of the summary.
    std::array<int, std::size(kOutcomes)> counts{};
    QStringList lines;
    for (std::size_t i = 0; i < total; ++i) {
        const StepResult r = v.record.result(i);
        for (std::size_t o = 0; o < std::size(kOutcomes); ++o) {
            if (kOutcomes[o].result != r)
                continue;
            // Steps never run are counted but get no tooltip line, so the list holds only steps
            // that were reached. The two texts of a line are filled in by one arg() call, so a
            // percent sign in the first is not taken for a placeholder.
            ++counts[o];
            if (r != StepResult::NotRun)
                lines << tr(u"%1. %2：%3", u"%1. %2: %3")
                             .arg(i + 1)
                             .arg(what(i), tr(kOutcomes[o].chinese, kOutcomes[o].english));
        }
    }
    QStringList parts;
    // Outcomes that did not occur are left out. Counts of 3, 1, 0, 0, 2 read "3 acknowledged, 1
    // refused, 2 not run" in English and 已确认3，被拒绝1，未执行2 in Chinese, where the number follows the
    // word.
    for (std::size_t o = 0; o < std::size(kOutcomes); ++o) {
        if (counts[o] > 0)
            parts << (zh ? q(kOutcomes[o].chinese) + QString::number(counts[o])
                         : QStringLiteral("%1 %2").arg(counts[o]).arg(q(kOutcomes[o].english)));
    }
    const QString name = tr(v.chinese, v.english);
    const QString list = parts.join(zh ? QStringLiteral("，") : QStringLiteral(", "));
    QString head;
    if (v.cancelled) {
        // The record's current index counts from zero, so index 2 reads "after step 3". Without a
        // current step the number is 0, meaning the run was cancelled before any step.
        const std::size_t after = v.record.current() ? *v.record.current() + 1 : 0;
        head = tr(u"%1在第%2步后取消（共%3步）：%4", u"%1 cancelled after step %2 of %3: %4")
                   .arg(name)
                   .arg(after)
                   .arg(total)
                   .arg(list);
    } else {
        head = tr(u"%1完成（共%2步）：%3", u"%1 done, %2 steps: %3").arg(name).arg(total).arg(list);
    }
    // The label has room only for the totals; the result of each step goes to the tooltip, one per
    // line.
    step_->setText(head);
    step_->setToolTip(lines.join(u'\n'));
}

FactoryCalibration::FactoryCalibration(QWidget *main, comm::Link &link, session::Device &device,
                                       const session::Language &language, QObject *parent)
    : QObject(parent), main_(main), device_(device), language_(language), link_(link) {
    connect(ui::child<QPushButton>(main, QStringLiteral("打开出厂标定功能按钮")), &QPushButton::clicked, this,
            &FactoryCalibration::open);
    // Replies for a closed window are dropped.
    link.attach(core::factory::kReplyPrefix,
                [this](const std::string &id, const std::string &d1, const std::string &) {
                    if (FactoryWindow *w = window())
                        w->decodeReply(id, d1);
                });
    // The route condition asks window() each time, so it turns false as soon as the window is
    // closed, without a separate notification.
    link.setCondition(core::RouteCondition::FactoryWindowOpen, [this] { return window() != nullptr; });
}

FactoryCalibration::~FactoryCalibration() {
    // The condition captures this, so it is replaced by an empty one before the object goes. The
    // window belongs to main but uses the same link, device and language references, so it is
    // deleted here too; if main has already destroyed it, the guarded pointer is null and the
    // delete does nothing.
    link_.setCondition(core::RouteCondition::FactoryWindowOpen, {});
    delete window_.data();
}

FactoryWindow *FactoryCalibration::window() const {
    return window_ && window_->isOpen() ? window_.data() : nullptr;
}

void FactoryCalibration::open() {
    // The factory prefix is known only after start-up has read the file.
    if (prefix_.isEmpty())
        return;
    // A window closed but not yet deleted counts as absent, so opening again at once creates a
    // fresh one and the old one finishes its own deletion. The new window copies the prefix, so a
    // later setIdPrefix() reaches only windows opened after it.
    FactoryWindow *w = window();
    if (w) {
        w->raise();
        w->activateWindow();
    } else {
        w = new FactoryWindow(main_, link_, device_, language_, prefix_);
        window_ = w;
        w->show();
    }
    ui::centreOnMainWindow(w, main_);
}

} // namespace factory
