/*
 * Builds a window that sends four factory values over the link, fills the main window's parameter
 * controls with presets and presses its save buttons one after another. A row button turns its
 * boxes into a request and shows Wait, or Error when no request can be made; decodeReply later
 * writes Done. The automated buttons run as a Sequence on the stack, and events run in its pauses,
 * so a window can close midway and later steps go through guarded pointers. A pre-calibration
 * starts only once its preset label reads OK, and its Run gathers requests and replies for the
 * step label. Cancelling raises a serial that runs compare with their own. FactoryCalibration
 * opens the window once a prefix is set and hands it replies while it is open.
 */
#include "factory/factory_window.h"

#include "bic/bic_page.h"
#include "core/factory_codec.h"
#include "core/param_catalogue.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/pack.h"
#include "params/page.h"
#include "params/power_meter.h"
#include "params/temperature.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <array>
#include <span>

namespace factory {

namespace {

const QString kStar = QStringLiteral("*");
const QString kOk = QStringLiteral("OK");
const QString kWait = QStringLiteral("Wait");

// The text must end in a zero character, since no length is passed. The result owns a copy.
QString q(const char16_t *s) {
    return QString::fromUtf16(s);
}

std::string toStd(const QString &s) {
    return s.toStdString();
}

// The main-window controls a preset fills for a catalogue entry: the input of
// the page row that shows it (a combo for an item, an edit box for a text).
struct Target {
    const char16_t *combo = nullptr;
    const char16_t *edit = nullptr;
};

// Looks the entry's key up in the parameter rows, then the BIC rows, then the sensor inputs, and
// takes the first match. A parameter row has one input, so whether the entry has items decides if
// that name is a combo or an edit box. A key found nowhere stops the program through qFatal, so a
// new catalogue entry with a preset on an applied page needs a row in one of these tables.
Target targetOf(const core::ParamEntry &e) {
    const std::span<const params::ParamRow> tables[] = {
        params::signalRows(),      params::batteryTypeRows(),      params::packRows(),
        params::temperatureRows(), params::cellVoltageLimitRows(), params::cellVoltageRunRows(),
        params::gbtBasicRows(),
    };
    for (const auto &rows : tables) {
        for (const params::ParamRow &row : rows) {
            if (std::string_view(row.key) == e.key)
                return e.items ? Target{.combo = row.input} : Target{.edit = row.input};
        }
    }
    for (const auto &rows : {bic::connectionRows(), bic::thermistorRows()}) {
        for (const bic::BicRow &row : rows) {
            // Some BIC rows may have no key, and building a string_view from a null pointer is
            // undefined, so the null test has to come first.
            if (row.key && std::string_view(row.key) == e.key)
                return {.edit = row.input};
        }
    }
    for (const params::SensorInputs &s : params::sensorInputs()) {
        if (std::string_view(s.key) == e.key)
            return {.combo = s.model, .edit = s.sensor};
    }
    qFatal("no preset control for %s", e.key);
}

// The main window's page and the catalogue page whose presets it takes.
struct PresetPage {
    const char16_t *page;
    const char *catalogue;
};

// The presets are applied in this order, and the pages are the same seven, in the same order, as
// in kBmcSaves. Nothing ties the two tables together, so a page added to one has to be added to
// the other by hand.
constexpr PresetPage kBmcPreset[] = {
    {u"信号页", "signal"},
    {u"特性页", "characteristic"},
    {u"整组设置页", "pack"},
    {u"功率表页", "power_meter"},
    {u"BIC页", "bic"},
    {u"温度页", "temperature"},
    {u"单体电压页", "cell_voltage"},
};

// Each action name does two jobs: it is the name handed to the main window's actions, and in
// Chinese it is the step's caption once its last two characters are cut off. A new entry in any of
// the save tables therefore has to end in "按钮".
constexpr PreStep kSignalSaves[] = {
    {u"保存单信号充放电设置按钮", u"save single-signal charge and discharge"},
    {u"保存自动开启放电按钮", u"save automatic discharge on"},
    {u"保存放电唤醒信号按钮", u"save discharge wake-up signal"},
    {u"保存是否打开蜂鸣器按钮", u"save buzzer on or off"},
    {u"保存是否安装PCC按钮", u"save PCC installed"},
    {u"保存是否安装漏电检测模块按钮", u"save leakage detection module installed"},
    {u"保存是否安装烧结检测模块按钮", u"save contactor welding detection installed"},
};
constexpr PreStep kCharacteristicSaves[] = {{u"保存电池类型按钮", u"save battery type"}};
constexpr PreStep kPackSaves[] = {
    {u"保存额定容量按钮", u"save rated capacity"},
    {u"保存额定总电压按钮", u"save rated total voltage"},
    {u"保存最高充电总电压按钮", u"save highest charge total voltage"},
    {u"保存最大充电电流按钮", u"save largest charge current"},
    {u"保存最小充电电流按钮", u"save smallest charge current"},
    {u"保存最低放电总电压按钮", u"save lowest discharge total voltage"},
    {u"保存最大放电电流按钮", u"save largest discharge current"},
    {u"保存最小放电电流按钮", u"save smallest discharge current"},
};
constexpr PreStep kPowerMeterSaves[] = {
    {u"电流检测标定按钮", u"calibrate current measurement"},
    {u"自动设置电流传感器零位按钮", u"set current sensor zero"},
    {u"总电压检测标定按钮", u"calibrate total voltage measurement"},
};
constexpr PreStep kBicSaves[] = {{u"保存安装BIC数量按钮", u"save installed BIC count"},
                                 {u"保存热敏电阻类型按钮", u"save thermistor type"}};
constexpr PreStep kTemperatureSaves[] = {
    {u"保存极限高温保护按钮", u"save extreme high temperature protection"},
    {u"保存极限低温保护按钮", u"save extreme low temperature protection"},
    {u"保存充电高温保护按钮", u"save charge high temperature protection"},
    {u"保存降电流充电高温值按钮", u"save reduced-current charge high temperature"},
    {u"保存降电流充电低温值按钮", u"save reduced-current charge low temperature"},
    {u"保存充电低温保护按钮", u"save charge low temperature protection"},
    {u"保存放电高温保护按钮", u"save discharge high temperature protection"},
    {u"保存降电流放电高温值按钮", u"save reduced-current discharge high temperature"},
    {u"保存降电流放电低温值按钮", u"save reduced-current discharge low temperature"},
    {u"保存放电低温保护按钮", u"save discharge low temperature protection"},
    {u"保存温度恢复回差按钮", u"save temperature recovery hysteresis"},
    {u"保存允许均衡温差按钮", u"save balancing temperature difference"},
};
constexpr PreStep kCellVoltageSaves[] = {
    {u"保存最高极限电压按钮", u"save highest limit voltage"},
    {u"保存最低极限电压按钮", u"save lowest limit voltage"},
    {u"保存充电终止电压按钮", u"save charge end voltage"},
    {u"保存恢复充电电压按钮", u"save charge resume voltage"},
    {u"保存降电流充电电压按钮", u"save reduced-current charge voltage"},
    {u"保存降电流放电电压按钮", u"save reduced-current discharge voltage"},
    {u"保存恢复放电电压按钮", u"save discharge resume voltage"},
    {u"保存放电终止电压按钮", u"save discharge end voltage"},
    {u"保存均衡开启压差按钮", u"save balancing start difference"},
    {u"保存开始均衡电压按钮", u"save balancing start voltage"},
};

struct SavePage {
    const char16_t *page;
    std::span<const PreStep> steps;
};

// Order matters twice: the sequence walks the pages and their steps as listed, and kBmcSteps
// flattens them the same way. Step numbers rely on both walks agreeing.
constexpr SavePage kBmcSaves[] = {
    {u"信号页", kSignalSaves},
    {u"特性页", kCharacteristicSaves},
    {u"整组设置页", kPackSaves},
    {u"功率表页", kPowerMeterSaves},
    {u"BIC页", kBicSaves},
    {u"温度页", kTemperatureSaves},
    {u"单体电压页", kCellVoltageSaves},
};

// The BMC steps in order, for the run's record.
constexpr auto kBmcSteps = [] {
    // 43 is the sum of the page tables: 7 + 1 + 8 + 3 + 2 + 12 + 10. It has to be changed with
    // them. One step too many writes past the array, which a constant expression rejects at
    // compile time; one too few compiles but leaves a blank step at the end that the run would
    // report as not run.
    std::array<PreStep, 43> all{};
    std::size_t n = 0;
    for (const SavePage &page : kBmcSaves)
        for (const PreStep &step : page.steps)
            all[n++] = step;
    return all;
}();

constexpr PreStep kCcmSaves[] = {
    {u"保存测量电流值来源按钮", u"save current measurement source"},
    {u"保存报告给充电机最高的SOC按钮", u"save highest SOC reported to the charger"},
    {u"保存充电插座温度保护值按钮", u"save charging socket temperature protection"},
    {u"保存充电插座温度预警值按钮", u"save charging socket temperature warning"},
    {u"保存充电插座温度传感器数量按钮", u"save charging socket sensor count"},
    {u"直流充电口电流检测标定按钮", u"calibrate DC port current measurement"},
    {u"直流充电口自动设置电流传感器零位按钮", u"set DC port current sensor zero"},
};

const char16_t *const kGbtPage = u"GB/T直流充电页";

// Brings the calibration tab and one of its pages to the front.
void showCalibrationPage(QWidget *main, const QString &page) {
    // The outer tab is switched first, then the page inside it.
    ui::child<QTabWidget>(main, QStringLiteral("总选择夹"))
        ->setCurrentWidget(ui::child<QWidget>(main, QStringLiteral("参数标定页")));
    ui::child<QTabWidget>(main, QStringLiteral("参数标定选择夹"))
        ->setCurrentWidget(ui::child<QWidget>(main, page));
    // The GB/T page has a tab widget of its own, so it also has to be brought back to its first
    // tab. The comparison is by text, not by pointer.
    if (page == q(kGbtPage))
        ui::child<QTabWidget>(main, QStringLiteral("国标充电设置项目选择夹"))->setCurrentIndex(0);
}

// Every preset of a catalogue page into the main window's controls.
void apply(QWidget *main, const char *page) {
    // Goes through the whole catalogue and takes the entries of this page that have a preset. No
    // pause lies between the controls, so one page is filled in a single go.
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        if (std::string_view(e.page) != page || !e.preset.any())
            continue;
        const Target t = targetOf(e);
        // Item index 0 is a real choice, so only a negative index means that there is no item to
        // select. Item and text are tested separately because one entry may carry both.
        if (e.preset.item >= 0)
            ui::child<QComboBox>(main, q(t.combo))->setCurrentIndex(e.preset.item);
        if (e.preset.text)
            ui::child<QLineEdit>(main, q(t.edit))->setText(q(e.preset.text));
    }
}

// The record of one pre-calibration: what each step sent and how the replies
// answered, shown in the window's step label. Requests count for a step only
// while its button is being pressed, so polls and the user's own clicks in a
// pause are not taken for it; replies count until the run ends. Like the
// sequence it holds only a guarded window and checks it before every use.
class Run {
public:
    Run(FactoryWindow *window, comm::Link &link, const char16_t *chinese, const char16_t *english,
        std::span<const PreStep> steps)
        : window_(window), serial_(window->beginRun()) {
        view_.chinese = chinese;
        view_.english = english;
        // Only a span is kept, and the window holds a copy of the view after the run has ended.
        // The steps, like the two names, must therefore outlive the run; the callers pass
        // file-level constants and literals.
        view_.steps = steps;
        view_.record = core::factory::RunRecord(steps.size());
        // Both connections use context_ as receiver and capture this, which is why a Run must be
        // neither copied nor moved.
        QObject::connect(&link, &comm::Link::canRequestSent, &context_,
                         [this](const std::string &id, const std::string &d1, const std::string &) {
                             if (pressing_)
                                 view_.record.sent(id, d1);
                         });
        QObject::connect(&link, &comm::Link::canReplyReceived, &context_,
                         [this](const std::string &id, const std::string &d1, const std::string &) {
                             view_.record.replied(id, d1);
                         });
        publish();
    }
    ~Run() {
        if (!window_)
            return;
        view_.ended = true;
        // A cancel that comes too late is not reported as one. If cancel is clicked in the pause
        // after step 43 of 43, the serial has changed but notRun is 0, so the run shows as done.
        // Clicked after step 10, it leaves 33 steps not run and shows as cancelled.
        view_.cancelled = window_->cancelledSince(serial_) && view_.record.counts().notRun > 0;
        // Publishes the final view, now marked as ended, which makes the label switch from the
        // current step to the summary.
        publish();
        window_->endRun(serial_);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // A window that has been deleted counts as cancelled, so the sequence stops in that case too.
    bool cancelled() const { return !window_ || window_->cancelledSince(serial_); }
    // Step i is next: the label names it while its page is brought up.
    void show(std::size_t i) {
        view_.shown = i;
        publish();
    }
    void press(std::size_t i, const std::function<void()> &click) {
        show(i);
        // The record must know the current step before the click, because a request sent during
        // the click is booked on it.
        view_.record.begin(i);
        // Only requests emitted while click() is running are counted for the step; one sent later
        // from the event loop is ignored. Replies have no such gate, as they arrive during the
        // pauses.
        pressing_ = true;
        click();
        pressing_ = false;
    }

private:
    void publish() {
        if (window_)
            window_->showRun(view_);
    }

    QPointer<FactoryWindow> window_;
    quint64 serial_;
    RunView view_;
    bool pressing_ = false;
    // Has to stay the last member: members are destroyed in reverse order, so the connections go
    // before the view and the flag their handlers use.
    QObject context_; // ends the link connections with the run
};

// One run of an automated button. The event loop runs inside every pause, so
// either window may be gone afterwards: it holds only guarded pointers and its
// own copies of the hooks, and every step first checks that both windows are
// still there and the factory window still open.
class Sequence {
public:
    // Takes the hooks and the delay by value, so an edit of the delay box or a new hook during a
    // run takes effect with the next sequence.
    Sequence(FactoryWindow *window, QWidget *main, PauseFn pause, StepObserver observer, int ms)
        : window_(window), main_(main), pause_(std::move(pause)), observer_(std::move(observer)), ms_(ms) {}

    // Testing the pointer alone is not enough: a closed window stays allocated until its pending
    // deletion runs, and isOpen covers that time.
    bool alive() const { return window_ && window_->isOpen() && main_; }
    FactoryWindow *window() const { return window_.data(); }
    QWidget *main() const { return main_.data(); }

    bool pause() {
        if (!alive())
            return false;
        // The hook may return early or run its full time when the window goes, so the answer comes
        // from a fresh check and not from the hook.
        pause_(ms_, window_.data());
        return alive();
    }

    // Tells the observer, then presses: a main-window action by name, or a
    // button of this window through press.
    bool step(const QString &name, const std::function<void()> &press) {
        // Returns whether the sequence may go on, not whether the press succeeded. A row refused
        // for its text does not stop the steps after it.
        if (!alive())
            return false;
        if (observer_)
            observer_(name);
        // The observer is foreign code and may close a window, so the check is repeated before the
        // press uses either of them.
        if (!alive())
            return false;
        press();
        return alive();
    }
    bool run(const QString &action) {
        // The action is looked up in the main window at the moment of the press, after the checks
        // in step().
        return step(action, [this, action] { ui::actionsOf(main_.data()).run(action); });
    }
    // The same, as step i of a recorded run.
    bool run(const QString &action, Run &record, std::size_t i) {
        // Capturing the record by reference is sound because step() calls the lambda before it
        // returns. The observer is told before the record begins the step, so anything sent from
        // the observer is not counted.
        return step(action, [this, action, &record, i] {
            record.press(i, [this, action] { ui::actionsOf(main_.data()).run(action); });
        });
    }

    bool showPage(const char16_t *page) {
        if (!alive())
            return false;
        // No check follows the page change; the callers go on to pause() or run(), which check for
        // themselves.
        showCalibrationPage(main_.data(), q(page));
        return true;
    }

private:
    QPointer<FactoryWindow> window_;
    QPointer<QWidget> main_;
    PauseFn pause_;
    StepObserver observer_;
    int ms_;
};

// Finds the label through the sequence's guarded window. Call it only where the window is known to
// be alive, that is with no pause since the last successful check.
QLabel *presetLabel(const Sequence &s, const char16_t *name) {
    return ui::child<QLabel>(s.window(), q(name));
}

const char16_t *const kBmcPresetLabel = u"已经预置BMC模块参数组提示标签";
const char16_t *const kCcmPresetLabel = u"已经预置CCM模块参数组提示标签";

void runOneKey(Sequence &s) {
    using Press = void (*)(FactoryWindow *);
    const std::pair<const char16_t *, Press> rows[] = {
        {u"标定BMC编号按钮", [](FactoryWindow *w) { w->calibrateBmcNumber(); }},
        {u"标定累计工作时间按钮", [](FactoryWindow *w) { w->calibrateWorkingTime(); }},
        {u"标定累计充电电量按钮", [](FactoryWindow *w) { w->calibrateEnergy(false); }},
        {u"标定累计放电电量按钮", [](FactoryWindow *w) { w->calibrateEnergy(true); }},
    };
    for (const auto &[name, press] : rows) {
        // Pauses before each press, the first included, and not after the last: four rows take
        // four pauses. The window is fetched again inside the press instead of being kept across a
        // pause.
        if (!s.pause() || !s.step(q(name), [&s, press = press] { press(s.window()); }))
            return;
    }
}

void runBmcPreset(Sequence &s) {
    const std::size_t last = std::size(kBmcPreset) - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        if (!s.showPage(kBmcPreset[i].page) || !s.pause())
            return;
        apply(s.main(), kBmcPreset[i].catalogue);
        // Each page but the last gets a second pause, so that the filled controls stay in view: 7
        // + 6 = 13 pauses, or 2.6 s at 200 ms. After the last page the label is set straight away,
        // still covered by the check in the pause before apply().
        if (i < last && !s.pause())
            return;
    }
    presetLabel(s, kBmcPresetLabel)->setText(kOk);
}

// Cancelling takes effect after the pause that follows a step, so its reply
// still has the time the run gives every step.
void runBmcPreCalibration(Sequence &s, Run &run) {
    // Counts steps across all pages and must advance exactly as kBmcSteps was filled, since the
    // record and the label use k as an index into that array. The signal page takes 0 to 6, so the
    // characteristic page starts at 7.
    std::size_t k = 0;
    for (const SavePage &page : kBmcSaves) {
        // Names the coming step before the page changes. Without it the label would still show the
        // previous page's last step during the pause that follows.
        run.show(k);
        // A cancel during the page's pause stops the run before the page's first button is
        // pressed.
        if (!s.showPage(page.page) || !s.pause() || run.cancelled())
            return;
        for (const PreStep &step : page.steps) {
            if (!s.run(q(step.action), run, k) || !s.pause() || run.cancelled())
                return;
            ++k;
        }
    }
}

void runCcmPreset(Sequence &s) {
    if (!s.showPage(kGbtPage) || !s.pause())
        return;
    apply(s.main(), "gbt");
    presetLabel(s, kCcmPresetLabel)->setText(kOk);
}

void runCcmPreCalibration(Sequence &s, Run &run) {
    // Unlike the BMC run there is no pause after the page is shown; the first button is pressed at
    // once and each press is followed by a pause.
    if (!s.showPage(kGbtPage))
        return;
    for (std::size_t k = 0; k < std::size(kCcmSaves); ++k) {
        if (!s.run(q(kCcmSaves[k].action), run, k) || !s.pause() || run.cancelled())
            return;
    }
}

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
// The first column must equal the objectName given in build(), because both refuse() and
// applyPlaceholders() find a box by it. The accept test also drives the marking of refused text
// while the user types.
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

FactoryWindow::FactoryWindow(QWidget *main, comm::Link &link, QString prefix)
    : QWidget(main, Qt::Window), main_(main), link_(link), prefix_(std::move(prefix)),
      pause_([](int ms, const QObject *until) { ui::waitWithEvents(ms, until); }) {
    setObjectName(QStringLiteral("出厂参数标定"));
    setWindowTitle(QStringLiteral("出厂参数标定"));
    // Closing leads to a deferred delete, so the object still exists for a while after closeEvent.
    // Being a child of main, it is also destroyed with the main window.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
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
    auto button = [this, &place](const char16_t *name, const QString &text, int x, int y, int width,
                                 std::function<void()> handler) {
        QPushButton *b = ui::button(this, q(name), text);
        place(b, x, y, width, 28);
        connect(b, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
    };
    const QString calibrate = QStringLiteral("标定");

    // This caption belongs to the delay box in spite of its objectName, which differs from
    // kBmcPresetLabel only by the final 1. Lookups by name depend on that digit.
    place(ui::label(this, q(u"已经预置BMC模块参数组提示标签1"), QStringLiteral("操作间隔延时(mS)")), 12, 12,
          128, 24);
    delay_ = edit(u"操作迟延时间编辑框", QString::number(core::factory::kInitialDelayMs), 146, 12, 80);
    // Never refused: the automated buttons bring it into the range.
    delay_->setPlaceholderText(
        QStringLiteral("%1 – %2").arg(core::factory::kShortestDelayMs).arg(core::factory::kLongestDelayMs));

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
    // The pre-calibration started below includes setting the current sensor zero, so this notice
    // asks for no current through the shunt and correct wiring first.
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
    // beginRun enables the button while there is a run that it could stop.
    cancel_->setEnabled(false);
    connect(cancel_, &QPushButton::clicked, this, &FactoryWindow::cancelRuns);
    // toggled, not clicked: loading the settings switches the language too.
    connect(ui::child<QRadioButton>(main_, QStringLiteral("简体中文单选框")), &QRadioButton::toggled, this,
            &FactoryWindow::renderRun);
    // Needs step_ and cancel_ to exist already. With no run shown yet it clears the step label and
    // gives the cancel button its first caption.
    renderRun();

    for (const RowBox &b : kRowBoxes) {
        // flagRefusals is given a test for refused text, hence the negation of accepts.
        ui::flagRefusals(ui::child<QLineEdit>(this, q(b.edit)),
                         [accepts = b.accepts](const QString &text) { return !accepts(toStd(text)); });
    }
    connect(ui::child<QRadioButton>(main_, QStringLiteral("简体中文单选框")), &QRadioButton::toggled, this,
            &FactoryWindow::applyPlaceholders);
    // Looks the boxes up by name, so it can run only after the rows above have been created.
    applyPlaceholders();
}

void FactoryWindow::applyPlaceholders() {
    const bool zh = ui::chineseSelected(main_);
    for (const RowBox &b : kRowBoxes)
        ui::child<QLineEdit>(this, q(b.edit))
            ->setPlaceholderText(q(zh ? b.placeholderChinese : b.placeholderEnglish));
}

void FactoryWindow::closeEvent(QCloseEvent *e) {
    // Set before anything else so that isOpen() turns false at once: a sequence waiting in a pause
    // stops at its next check, and replies are no longer passed on.
    open_ = false;
    QWidget::closeEvent(e);
}

int FactoryWindow::clampOperationDelay() {
    const core::factory::OperationDelay d = core::factory::clampOperationDelay(toStd(delay_->text()));
    const QString text = QString::fromStdString(d.boxText);
    // Skips setText when the box already holds the right text, because setText moves the cursor
    // and clears the undo history. Otherwise the box shows the delay that is really used.
    if (text != delay_->text())
        delay_->setText(text);
    return d.ms;
}

void FactoryWindow::refuse(QLabel *response, std::initializer_list<const QLineEdit *> edits) {
    response->setText(QStringLiteral("Error"));
    link_.state().errorFlag = true;
    // Goes through the boxes in the caller's order and reports the first one refused: with the
    // second and third number boxes both wrong, only characters 4–6 are named. If each box passes
    // its own test though the request as a whole was refused, Error and the flag are all that is
    // shown.
    for (const QLineEdit *e : edits) {
        for (const RowBox &b : kRowBoxes) {
            if (e->objectName() == QStringView(b.edit) && !b.accepts(toStd(e->text())))
                return params::reportRefusal(link_, q(b.chinese), q(b.english), b.form());
        }
    }
}

void FactoryWindow::send(QLabel *response, const std::string &id, const std::string &d1,
                         const std::string &d2) {
    // Wait is written before the request goes out, so the Done of its reply comes later and is not
    // overwritten.
    response->setText(kWait);
    link_.sendCanRequest(id, d1, d2);
}

void FactoryWindow::calibrateBmcNumber() {
    const auto r = core::factory::bmcNumberRequest(toStd(prefix_), toStd(number1_->text()),
                                                   toStd(number2_->text()), toStd(number3_->text()));
    // No request means that one of the parts was not accepted; nothing is sent and the row shows
    // Error.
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
    // Picks the three controls of one row, so both energy rows share the code and the flag also
    // reaches the request builder.
    QLineEdit *integerPart = discharge ? dischargeInteger_ : chargeInteger_;
    QLineEdit *floatPart = discharge ? dischargeFloat_ : chargeFloat_;
    QLabel *response = discharge ? dischargeResponse_ : chargeResponse_;
    const auto r = core::factory::energyRequest(toStd(prefix_), discharge, toStd(integerPart->text()),
                                                toStd(floatPart->text()));
    if (!r)
        return refuse(response, {integerPart, floatPart});
    send(response, r->id, r->d1, r->d2);
}

void FactoryWindow::oneKeyCalibration() {
    // The delay is brought into its range once, here, and holds for the whole run. The window may
    // be deleted before runOneKey returns, so no member may be used after that call; the same goes
    // for the other automated buttons.
    Sequence s(this, main_, pause_, observer_, clampOperationDelay());
    runOneKey(s);
}

void FactoryWindow::presetBmc() {
    // Resets the label before the run, which locks the pre-calibration until the preset has gone
    // through to its end. A preset that stops early leaves Wait here.
    bmcPreset_->setText(kWait);
    Sequence s(this, main_, pause_, observer_, clampOperationDelay());
    runBmcPreset(s);
}

void FactoryWindow::preCalibrateBmc() {
    // Done before the check of the preset label, so the box is corrected even when the run is then
    // refused.
    const int ms = clampOperationDelay();
    // The label's text is the only record that the presets are in place. It is the fixed word OK
    // in both languages, so the comparison does not depend on the language chosen.
    if (bmcPreset_->text() != kOk)
        return ui::messageBox(this, QStringLiteral("提示"), QStringLiteral("请先预置BMC参数组"));
    Sequence s(this, main_, pause_, observer_, ms);
    // Lives on the stack for exactly as long as the sequence: its destructor publishes the summary
    // and gives back the registration on each way out, be it the end, a cancel or a closed window.
    Run run(this, link_, u"BMC模块预标定", u"BMC pre-calibration", kBmcSteps);
    runBmcPreCalibration(s, run);
}

void FactoryWindow::presetCcm() {
    const int ms = clampOperationDelay();
    ccmPreset_->setText(kWait);
    Sequence s(this, main_, pause_, observer_, ms);
    runCcmPreset(s);
}

void FactoryWindow::preCalibrateCcm() {
    const int ms = clampOperationDelay();
    if (ccmPreset_->text() != kOk)
        return ui::messageBox(this, QStringLiteral("提示"), QStringLiteral("请先预置CCM参数组"));
    Sequence s(this, main_, pause_, observer_, ms);
    // Here the save table itself serves as the step list, as there is one page and nothing to
    // flatten.
    Run run(this, link_, u"CCM模块预标定", u"CCM pre-calibration", kCcmSaves);
    runCcmPreCalibration(s, run);
}

void FactoryWindow::decodeReply(const std::string &id, const std::string &d1) {
    const auto row = core::factory::acknowledgedRow(id, d1);
    if (!row)
        return;
    // Indexed by the value of the row that acknowledgedRow returns, so the labels must stay in the
    // order of those values.
    QLabel *labels[] = {numberResponse_, workingTimeResponse_, chargeResponse_, dischargeResponse_};
    labels[static_cast<std::size_t>(*row)]->setText(QStringLiteral("Done"));
}

void FactoryWindow::cancelRuns() {
    // Runs are not told directly: each holds the serial of its start and sees that it no longer
    // matches. They are also taken out of the count here, at once, although they are still
    // finishing their step.
    ++cancelSerial_;
    uncancelledRuns_ = 0;
    cancel_->setEnabled(false);
}

quint64 FactoryWindow::beginRun() {
    // Runs can overlap, because a button clicked during a pause starts a second sequence inside
    // the first. Hence a count and not a flag.
    ++uncancelledRuns_;
    cancel_->setEnabled(true);
    return cancelSerial_;
}

void FactoryWindow::endRun(quint64 serial) {
    // A cancelled run was already removed by cancelRuns and must not be counted down again. Say
    // run A starts at serial 0, cancel makes it 1 and run B starts: the count is 1. When A ends, 0
    // differs from 1, the count stays 1 and B can still be cancelled; when B ends it drops to 0
    // and the button is disabled.
    if (serial == cancelSerial_)
        --uncancelledRuns_;
    cancel_->setEnabled(uncancelledRuns_ > 0);
}

void FactoryWindow::showRun(const RunView &view) {
    // Keeps a copy, so the summary can be drawn again in the other language after the Run is gone.
    // When runs overlap, the latest one to report replaces the view.
    shown_ = view;
    renderRun();
}

void FactoryWindow::renderRun() {
    const bool zh = ui::chineseSelected(main_);
    auto tr = [zh](const char16_t *chinese, const char16_t *english) { return q(zh ? chinese : english); };
    cancel_->setText(tr(u"取消", u"Cancel"));
    cancel_->setToolTip(tr(u"当前步骤结束后停止预标定", u"Stop the pre-calibration after the current step"));
    // The caption and tooltip above are set even with no run to show, since the button is visible
    // from the start.
    if (!shown_) {
        step_->clear();
        step_->setToolTip(QString());
        return;
    }
    const RunView &v = *shown_;
    const std::size_t total = v.steps.size();
    auto what = [&](std::size_t i) {
        if (!zh)
            return q(v.steps[i].english);
        QString action = q(v.steps[i].action);
        // Cuts two UTF-16 units, the whole of the ending that each action name carries.
        action.chop(2); // "按钮"
        return action;
    };
    if (!v.ended) {
        // shown counts from 0 and the label from 1: in the BMC run shown = 7 reads "Step 8 of 43:
        // save battery type".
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
    std::array<int, std::size(kOutcomes)> counts{};
    QStringList lines;
    for (std::size_t i = 0; i < total; ++i) {
        const StepResult r = v.record.result(i);
        for (std::size_t o = 0; o < std::size(kOutcomes); ++o) {
            if (kOutcomes[o].result != r)
                continue;
            ++counts[o];
            // Steps that did not run are counted but get no line, so the tooltip of a run
            // cancelled early stays short.
            if (r != StepResult::NotRun)
                lines << tr(u"%1. %2：%3", u"%1. %2: %3")
                             .arg(i + 1)
                             .arg(what(i), tr(kOutcomes[o].chinese, kOutcomes[o].english));
        }
    }
    QStringList parts;
    for (std::size_t o = 0; o < std::size(kOutcomes); ++o) {
        // Outcomes that did not occur are left out. With 40 confirmed, 1 refused and 2 without
        // reply the English label ends in "40 acknowledged, 1 refused, 2 unanswered".
        if (counts[o] > 0)
            parts << (zh ? q(kOutcomes[o].chinese) + QString::number(counts[o])
                         : QStringLiteral("%1 %2").arg(counts[o]).arg(q(kOutcomes[o].english)));
    }
    const QString name = tr(v.chinese, v.english);
    const QString list = parts.join(zh ? QStringLiteral("，") : QStringLiteral(", "));
    QString head;
    if (v.cancelled) {
        // current() is an index from 0 and may be empty: index 9 reads as step 10, and an empty
        // one as step 0, for a run stopped before there was a step to name.
        const std::size_t after = v.record.current() ? *v.record.current() + 1 : 0;
        head = tr(u"%1在第%2步后取消（共%3步）：%4", u"%1 cancelled after step %2 of %3: %4")
                   .arg(name)
                   .arg(after)
                   .arg(total)
                   .arg(list);
    } else {
        head = tr(u"%1完成（共%2步）：%3", u"%1 done, %2 steps: %3").arg(name).arg(total).arg(list);
    }
    step_->setText(head);
    step_->setToolTip(lines.join(u'\n'));
}

// The link must outlive this object, since the destructor still uses it.
FactoryCalibration::FactoryCalibration(QWidget *main, comm::Link &link, QObject *parent)
    : QObject(parent), main_(main), link_(link) {
    connect(ui::child<QPushButton>(main, QStringLiteral("打开出厂标定功能按钮")), &QPushButton::clicked, this,
            &FactoryCalibration::open);
    // Replies for a closed window are dropped.
    link.attach(core::factory::kReplyPrefix,
                [this](const std::string &id, const std::string &d1, const std::string &) {
                    // window() is asked again for each reply, so a reply goes to the window open
                    // at that moment, even if the request came from an earlier one.
                    if (FactoryWindow *w = window())
                        w->decodeReply(id, d1);
                });
    // Answers from the current state at each call, so opening and closing the window need not
    // update the link.
    link.setCondition(core::RouteCondition::FactoryWindowOpen, [this] { return window() != nullptr; });
}

FactoryCalibration::~FactoryCalibration() {
    // The condition captures this, so it is cleared before the object goes.
    link_.setCondition(core::RouteCondition::FactoryWindowOpen, {});
    // The guarded pointer is null if the main window has already destroyed its child, and deleting
    // null does nothing.
    delete window_.data();
}

FactoryWindow *FactoryCalibration::window() const {
    // A closed window whose deletion is pending counts as none, which lets open() create a new one
    // without waiting for it.
    return window_ && window_->isOpen() ? window_.data() : nullptr;
}

void FactoryCalibration::open() {
    // The factory prefix is known only after start-up has read the file.
    if (prefix_.isEmpty())
        return;
    FactoryWindow *w = window();
    if (w) {
        w->raise();
        w->activateWindow();
    } else {
        // The prefix is copied into the window, so a later setIdPrefix affects only the next one
        // opened. The new window also starts with the default pause and no observer.
        w = new FactoryWindow(main_, link_, prefix_);
        // Replaces a pointer that may still refer to a closed window; that one is removed by its
        // own pending deletion.
        window_ = w;
        w->show();
    }
    // Runs for a new window and for one already open, so a second click also brings back a window
    // that was moved away.
    ui::centreOnMainWindow(w, main_);
}

} // namespace factory
