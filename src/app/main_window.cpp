/*
 * Builds the main window, owns the parts that work on it and routes signals between them. The
 * outline creates the named controls and pages first; the parts then find them by name and fill
 * them, after which the menus are built and startup writes the captions and loads the settings.
 * Language, telemetry and the link are shared by reference, so the order of construction and
 * destruction matters. Tool windows are made when first opened and kept. A replay runs in two
 * stages: startReplay loads the file and starts a check, and replayChecked starts the link when
 * the check ends.
 */
#include "app/main_window.h"

#include "app/app_icon.h"
#include "app/captions.h"
#include "app/link_binding.h"
#include "app/menus.h"
#include "app/panels.h"
#include "app/settings_file.h"
#include "app/tooltips.h"
#include "app/update_check.h"
#include "bic/bic_calibration.h"
#include "bic/bic_page.h"
#include "factory/factory_window.h"
#include "live/cells.h"
#include "live/modules.h"
#include "live/records.h"
#include "live/running_info.h"
#include "live/status_notes.h"
#include "live/status_refresh.h"
#include "monitor/monitor.h"
#include "params/battery_signal.h"
#include "params/cell_voltage.h"
#include "params/gbt_basic.h"
#include "params/gbt_run.h"
#include "params/pack.h"
#include "params/power_meter.h"
#include "params/setting_mode.h"
#include "params/temperature.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"
#include "ui/actions.h"
#include "ui/controls.h"
#include "ui/hints.h"
#include "ui/tick_label.h"
#include "ui/window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace app {

namespace {
// The pack map's sweep period, in ms.
constexpr std::string_view kSweepPeriodKey = "packmap.sweep_period_ms";
constexpr std::string_view kEventsSizeLimitKey = "events.size_limit_mb";
} // namespace

namespace {

const QString kBrand = QStringLiteral("KALDEN");

// Child windows, in the order the main window closes them.
const char16_t *const kChildWindows[] = {
    u"出厂参数标定", u"Debug message", u"BIC校准",  u"BMS系统环境湿度监测数据",
    u"出现了错误",   u"开关量控制",    u"定位信息", u"packMapWindow",
    u"eventsWindow",
};

QVBoxLayout *column(QWidget *page) {
    auto *l = new QVBoxLayout(page);
    l->setAlignment(Qt::AlignTop);
    return l;
}

// The page keeps its name and its place in the tab control; what it shows
// sits in a scroll area, so a screen smaller than the content still reaches
// all of it and the content's size never pushes on the window.
QWidget *scrolledContent(QWidget *page) {
    // The page's only layout holds the scroll area, so callers must put their layout and controls
    // on the returned widget and not on the page.
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(page);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *content = new QWidget(area);
    area->setWidget(content);
    pageLayout->addWidget(area);
    return content;
}

} // namespace

namespace {

// The real serial port and TCP client where the options name none.
comm::TransportSet withDefaults(comm::TransportSet t, QObject *owner) {
    // A transport given in the options is kept as it is; one made here belongs to owner and goes
    // with it.
    if (!t.serial)
        t.serial = new comm::SerialTransport(owner);
    if (!t.tcp)
        t.tcp = new comm::TcpTransport(owner);
    return t;
}

} // namespace

// Runs as the construction of the member outline_, before the parts that look up controls by name.
// Members are constructed in the order of their declaration, not of the initialiser list, so
// outline_ must stay declared ahead of those parts. It must also precede link_, which takes the
// transports completed on its last line.
MainWindow::Outline::Outline(MainWindow *w) {
    w->setObjectName(QString::fromUtf16(kMainWindowName));
    (new ui::Actions(w))->setObjectName(QStringLiteral("actions"));
    ui::installTexts(
        w, [](QStringView control, bool chinese) { return captionText(Window::Main, control, chinese); },
        tooltipText);
    w->buildOutline();
    // The radio buttons are the control of the language; whoever shows text reads the language.
    auto *chinese = ui::child<QRadioButton>(w, QStringLiteral("简体中文单选框"));
    QObject::connect(chinese, &QRadioButton::toggled, &w->language_,
                     [w, chinese] { w->language_.setChinese(chinese->isChecked()); });
    // buildOutline checked the button before the connection above existed, so the first state is
    // passed on by hand.
    w->language_.setChinese(chinese->isChecked());
    w->options_.transports = withDefaults(w->options_.transports, w);
}

// By the time the body runs, each part exists and has found its controls. The body connects the
// parts with one another, loads the stored options, and then builds the menus and runs startup.
MainWindow::MainWindow(Options options)
    : QWidget(nullptr), options_(std::move(options)), vault_(options_.keyDir),
      settings_(settingsPath(options_.dataDir), vault_), optionsFile_(optionsPath(options_.dataDir)),
      outline_(this), monitor_(this, state_, language_),
      link_(state_, &monitor_, options_.transports, QDir(options_.dataDir).filePath(QStringLiteral("ports"))),
      linkBinding_(this, link_, monitor_, connection_, language_), status_(this, state_, link_, language_),
      notes_(this, link_),
      // Each room fills its pages and attaches its decoders before start-up
      // writes the captions.
      runningInfo_(this, link_, telemetry_, frames_, language_), cells_(this, link_, telemetry_),
      sweep_(link_), records_(this, link_, telemetry_), modules_(this, link_, telemetry_, language_),
      updateCheck_(this, language_, options_.updateServer), settingMode_(this, link_, language_),
      cellVoltage_(this, link_, paramIndex_), bicPage_(this, link_, paramIndex_),
      bicCalibration_(this, link_, cells_), gbtBasic_(this, link_, paramIndex_),
      gbtRun_(this, link_, paramIndex_), temperature_(this, link_, paramIndex_),
      pack_(this, link_, paramIndex_), batterySignal_(this, link_, paramIndex_),
      powerMeter_(this, link_, paramIndex_), factory_(this, link_, device_, language_),
      recording_(this, link_, telemetry_, language_, recordingSettingsPath(options_.dataDir)),
      capture_(this, link_, monitor_, language_) {
    QApplication::setWindowIcon(applicationIcon());
    // Live labels are written with the status tick, so one pass repaints them all.
    frames_.followTick(ui::child<QTimer>(this, QStringLiteral("系统状态刷新定时器")));
    // A replay's start is not the user's connection: nothing of it is saved.
    connect(&link_, &comm::Link::started, this, [this] {
        if (!link_.replaying())
            saveUserSettings();
    });
    auto *statusBar = ui::child<QStatusBar>(this, QStringLiteral("mainStatusBar"));
    // The message has no timeout and stays until it is replaced or cleared. In the text, "%1%"
    // with 40 becomes "40%".
    connect(&replayCheck_, &ReplayCheck::progress, this, [this, statusBar](int percent) {
        statusBar->showMessage(language_.pick(QStringLiteral("正在检查捕获文件……%1%").arg(percent),
                                              QStringLiteral("Checking the capture file… %1%").arg(percent)));
    });
    connect(&replayCheck_, &ReplayCheck::finished, this, &MainWindow::replayChecked);
    // Start or Stop while a capture is checked: the user's word wins.
    connect(&link_, &comm::Link::toggled, this, [this, statusBar] {
        // Without a check in progress there is nothing to stop. Otherwise the progress text is
        // cleared as well, since no further progress would replace it.
        if (!replayCheck_.busy())
            return;
        replayCheck_.cancel();
        statusBar->clearMessage();
    });
    // A replay holds the link until it goes idle; then the real transports are back.
    connect(&link_, &comm::Link::phaseChanged, this,
            [this, statusBar](comm::LinkPhase p, const QString &why) {
                if (p == comm::LinkPhase::Idle && link_.replaying()) {
                    // Its end, how many lines and whether the file changed, stays said.
                    if (!why.isEmpty())
                        statusBar->showMessage(why);
                    // This comes before writeTitle, which asks replaying() and would otherwise
                    // still see the finished replay.
                    link_.setReplay(nullptr);
                }
                writeTitle();
            });

    // The error window names the failure the status bar shows; an automatic
    // reconnect attempt that fails does not open it (its loss already did).
    connect(&link_, &comm::Link::failureReported, &status_, &live::StatusRefresh::setFailureReason);
    connect(&updateCheck_, &comm::UpdateCheck::newVersionAvailableChanged, &status_,
            &live::StatusRefresh::setNewVersionAvailable);
    connect(&cells_, &live::Cells::groupShown, &status_, &live::StatusRefresh::markGroupUpdated);
    connect(&cells_, &live::Cells::balanceShown, &status_, &live::StatusRefresh::markBalanceUpdated);
    connect(&reconnect_, &comm::Reconnect::phaseChanged, &status_, [this](comm::Reconnect::Phase p) {
        // The first wait after a loss is not quiet, so the error window may open for the loss
        // itself. The first try is quiet, and so is the wait for attempt 2 and for each later one.
        status_.setErrorWindowQuiet(p == comm::Reconnect::Phase::Trying ||
                                    (p == comm::Reconnect::Phase::Waiting && reconnect_.attempt() > 1));
    });

    auto *chinese = ui::child<QRadioButton>(this, QStringLiteral("简体中文单选框"));
    auto *english = ui::child<QRadioButton>(this, QStringLiteral("英文单选框"));
    // clicked fires for the user's click and not for setChecked, so loadUserSettings can set the
    // button and apply the language itself without doing it twice. On a click, toggled comes
    // first, so language_ is already up to date when these run.
    connect(chinese, &QRadioButton::clicked, this, &MainWindow::applyChinese);
    connect(english, &QRadioButton::clicked, this, &MainWindow::applyEnglish);

    // The options are set before the store is installed, so loading them cannot write them back to
    // the file.
    monitor_.setOptions({.timestamps = optionsFile_.value("monitor.timestamps") == u"1",
                         .filter = optionsFile_.value("monitor.filter")});
    // told lives in the lambda and lasts as long as the store does. The exchange is reached only
    // after a failed save, so the first failure is shown and later ones are not.
    monitor_.setOptionsStore([this, told = false](const monitor::MonitorOptions &o) mutable {
        bool saved = optionsFile_.setValue("monitor.timestamps",
                                           o.timestamps ? QStringLiteral("1") : QStringLiteral("0"));
        // The call stands left of && so that the filter is written even when saving the timestamps
        // failed; saved ends up true only if both succeeded.
        saved = optionsFile_.setValue("monitor.filter", o.filter) && saved;
        // Once a run: the options still hold until the tool ends.
        if (!saved && !std::exchange(told, true))
            monitor_.showMessage(language_.pick(optionsFile_.errorChinese(), optionsFile_.error()));
    });

    // When the key is missing, the sweep's own period is put in as text and read back, which
    // leaves it unchanged.
    sweep_.setPeriodMs(optionsFile_.value(kSweepPeriodKey, QString::number(sweep_.periodMs())).toInt());
    // The limit is set before sizeLimitChanged is connected below, so loading it does not write it
    // back to the options file.
    eventHistory_.setSizeLimitMb(optionsFile_.value(kEventsSizeLimitKey, QStringLiteral("0")).toInt());
    connect(&eventHistory_, &events::EventHistory::sizeLimitChanged, this,
            [this](int mb) { optionsFile_.setValue(kEventsSizeLimitKey, QString::number(mb)); });

    // The menus must exist before startup, which looks up the menu bar, writes its captions and
    // measures its height.
    buildMenus();
    startup();
    // The window grows by the menu bar's height (its captions written), so the
    // outline below keeps its size.
    resize(width(), height() + ui::child<QMenuBar>(this, QStringLiteral("mainMenuBar"))->sizeHint().height());
}

// The pack map window holds references to the telemetry and the sweep,
// which go before the children of the widget do.
MainWindow::~MainWindow() {
    // Members are destroyed before the QWidget base deletes its children, so these windows are
    // deleted while what they refer to still exists. A window that was never opened is a null
    // pointer, for which delete does nothing.
    delete packMap_;
    delete analysis_;
    delete report_;
}

report::ReportWindow *MainWindow::openReport() {
    if (!report_) {
        // Made on the first call and reused afterwards. The language is applied once by hand,
        // since the signal connected below tells only of later changes.
        report_ = new report::ReportWindow(this, link_, device_, &eventHistory_.store());
        report_->applyLanguage(language_.chinese());
        connect(&language_, &session::Language::changed, report_, &report::ReportWindow::applyLanguage);
        ui::centreOnMainWindow(report_, this);
    }
    report_->show();
    report_->raise();
    report_->activateWindow();
    return report_;
}

analysis::AnalysisWindow *MainWindow::openAnalysis() {
    if (!analysis_) {
        analysis_ = new analysis::AnalysisWindow(this, link_, telemetry_);
        analysis_->applyLanguage(language_.chinese());
        connect(&language_, &session::Language::changed, analysis_, &analysis::AnalysisWindow::applyLanguage);
        ui::centreOnMainWindow(analysis_, this);
        // Results reach the pack map through this window. They are also stored in analysisValues_,
        // so that they are not lost when the map is not open yet.
        connect(analysis_, &analysis::AnalysisWindow::resultShown, this,
                [this](analysis::Kind kind, const std::vector<session::AnalysisRow> &rows) {
                    // Whatever is neither a resistance nor a capacity result is coloured as leak.
                    const packmap::ColourBy by =
                        kind == analysis::Kind::Resistance ? packmap::ColourBy::Resistance
                        : kind == analysis::Kind::Capacity ? packmap::ColourBy::Capacity
                                                           : packmap::ColourBy::Leak;
                    // Each colouring keeps only its latest result. Clearing first matters: if cell
                    // 5 of BIC 1 had a value before and has none now, the old number must not
                    // stay. Rows without a value add no entry, so a missing cell is not mistaken
                    // for a zero.
                    auto &values = analysisValues_[by];
                    values.clear();
                    for (const session::AnalysisRow &r : rows)
                        if (r.value)
                            values[{r.bic, r.cell}] = *r.value;
                    // The map window may not exist; openPackMap then hands the stored values over
                    // when it makes it.
                    if (packMap_)
                        packMap_->setAnalysisValues(by, values);
                });
    }
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
    return analysis_;
}

packmap::PackMapWindow *MainWindow::openPackMap() {
    if (!packMap_) {
        packMap_ = new packmap::PackMapWindow(this, telemetry_, sweep_, language_);
        connect(packMap_, &packmap::PackMapWindow::sweepPeriodChanged, this,
                [this](int ms) { optionsFile_.setValue(kSweepPeriodKey, QString::number(ms)); });
        // Passes on the analysis results that came in before this window existed; later ones
        // arrive through the handler in openAnalysis.
        for (const auto &[by, values] : analysisValues_)
            packMap_->setAnalysisValues(by, values);
        ui::centreOnMainWindow(packMap_, this);
        // A click on a BIC in the map selects it among the cells, turns to the run monitoring
        // page, which is tab 0, and brings the main window in front of the map.
        connect(packMap_, &packmap::PackMapWindow::bicClicked, this, [this](int bic) {
            cells_.showBic(bic);
            ui::child<QTabWidget>(this, QStringLiteral("总选择夹"))->setCurrentIndex(0);
            raise();
            activateWindow();
        });
    }
    packMap_->show();
    packMap_->raise();
    packMap_->activateWindow();
    return packMap_;
}

void MainWindow::buildMenus() {
    // The actions are looked up by object name further down, so the code that builds the menus and
    // their controls has to run before those connections are made.
    buildMenuBar(this);
    recording_.buildControls();
    capture_.buildControls();
    applyActionKeys(this);
    ui::closeToolWindowsOnEscape(this);
    eventHistory_.buildControls();
    connect(ui::child<QAction>(this, QStringLiteral("profileAction")), &QAction::triggered, this,
            [this] { openProfileWindow(); });
    connect(ui::child<QAction>(this, QStringLiteral("plotAction")), &QAction::triggered, this,
            [this] { openPlotWindow(); });
    connect(ui::child<QAction>(this, QStringLiteral("packMapAction")), &QAction::triggered, this,
            [this] { openPackMap(); });
    connect(ui::child<QAction>(this, QStringLiteral("analysisAction")), &QAction::triggered, this,
            [this] { openAnalysis(); });
    connect(ui::child<QAction>(this, QStringLiteral("reportAction")), &QAction::triggered, this,
            [this] { openReport(); });
    connect(ui::child<QAction>(this, QStringLiteral("openCaptureAction")), &QAction::triggered, this,
            [this] { chooseCapture(); });
    connect(ui::child<QAction>(this, QStringLiteral("aboutAction")), &QAction::triggered, this,
            [this] { showAbout(this, language_.chinese()); });
}

profiles::ProfileWindow &MainWindow::openProfileWindow() {
    if (!profileWindow_) {
        // The window has both an owning pointer and this widget as its parent. The member is
        // destroyed before the base deletes its children, and the window then leaves the parent's
        // list, so it is deleted once.
        profileWindow_ = std::make_unique<profiles::ProfileWindow>(this, link_, device_, language_,
                                                                   QStringLiteral("bms-tool " BMS_VERSION));
        ui::centreOnMainWindow(profileWindow_.get(), this);
    }
    // Applied at each opening, not only at the first, so the window shows the current language
    // whenever it comes up.
    profileWindow_->applyLanguage(language_.chinese());
    profileWindow_->show();
    profileWindow_->raise();
    profileWindow_->activateWindow();
    return *profileWindow_;
}

plots::PlotWindow &MainWindow::openPlotWindow() {
    if (!plotWindow_) {
        plotWindow_ = new plots::PlotWindow(this, plotHistory_, {}, &language_);
        ui::centreOnMainWindow(plotWindow_, this);
    }
    plotWindow_->show();
    plotWindow_->raise();
    plotWindow_->activateWindow();
    return *plotWindow_;
}

// Creates the frame of named groups, tabs, pages and timers. The object names are the contract
// with the rest of the program: the parts find their controls by them, so a renamed control must
// be renamed wherever it is looked up. Several pages are left empty here and are filled by those
// parts.
void MainWindow::buildOutline() {
    resize(1280, 760);
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top, 1);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("mainStatusBar"));
    status->setSizeGripEnabled(false);
    outer->addWidget(status);
    auto *left = new QVBoxLayout;
    // startup finds this column by its name to fix its width.
    left->setObjectName(QStringLiteral("outlineLeftColumn"));
    top->addLayout(left);

    auto *language = ui::group(this, QStringLiteral("分组框2"), QStringLiteral("语言 language"));
    auto *langLayout = new QHBoxLayout(language);
    auto *chinese = ui::radio(language, QStringLiteral("简体中文单选框"), QStringLiteral("简体中文"));
    auto *english = ui::radio(language, QStringLiteral("英文单选框"), QStringLiteral("English"));
    auto *langGroup = new QButtonGroup(language);
    langGroup->addButton(chinese);
    langGroup->addButton(english);
    // This holds until loadUserSettings applies the saved language. It is set before anything is
    // connected, so Outline reads the state itself afterwards.
    chinese->setChecked(true);
    langLayout->addWidget(chinese);
    langLayout->addWidget(english);
    langLayout->addWidget(ui::label(language, QStringLiteral("新版提示")));
    langLayout->addWidget(ui::label(language, QStringLiteral("客户LOGO图片框")));
    ui::timer(language, QStringLiteral("升级查询控制定时器"));
    left->addWidget(language);

    QGroupBox *connection = comm::buildConnectionGroup(this);
    // The timer is made before the loop that attaches the two counters to it. startup sets it to
    // 100 ms, so the counters follow ten ticks a second.
    QTimer *statusTick = ui::timer(connection, QStringLiteral("系统状态刷新定时器"));
    for (const char16_t *count : {u"发送计数标签", u"接收计数标签"})
        ui::child<ui::TickLabel>(connection, QString::fromUtf16(count))->followTick(statusTick);
    ui::timer(connection, QStringLiteral("通信控制定时器"));
    left->addWidget(connection);
    // Below the group, in the room the stretch leaves: nothing above it moves.
    left->addWidget(ui::check(this, QStringLiteral("autoReconnectCheck"), QStringLiteral("自动重新连接")));
    left->addStretch(1);

    // The order of the pages counts: the run monitoring page must stay first, because the link
    // binding compares the tab index with 0 and a click in the pack map switches to index 0.
    auto *main = ui::tabs(this, QStringLiteral("总选择夹"));
    top->addWidget(main, 1);

    // Run monitoring: the running-information tab and the cell group beside it.
    QWidget *run = scrolledContent(ui::page(main, QStringLiteral("运行监视页"), QStringLiteral("运行监视")));
    auto *runLayout = new QHBoxLayout(run);
    auto *runTabs = ui::tabs(run, QStringLiteral("运行信息选择夹"));
    ui::page(runTabs, QStringLiteral("运行信息页"), QStringLiteral("运行信息"));
    ui::page(runTabs, QStringLiteral("附加信息页"), QStringLiteral("附加信息"));
    ui::page(runTabs, QStringLiteral("控制页"), QStringLiteral("控制"));
    comm::buildPasswordPage(ui::page(runTabs, QStringLiteral("访问密码页"), QStringLiteral("访问密码")));
    runLayout->addWidget(runTabs, 3);
    // live::Cells lays out the cell group around these three.
    auto *cells = ui::group(run, QStringLiteral("分组框1"), QString());
    ui::check(cells, QStringLiteral("读取单体信息选择框"), QStringLiteral("读取单体信息"));
    ui::button(cells, QStringLiteral("上一个BIC按钮"), QStringLiteral("<"));
    ui::button(cells, QStringLiteral("下一个BIC按钮"), QStringLiteral(">"));
    runLayout->addWidget(cells, 2);

    QWidget *query =
        scrolledContent(ui::page(main, QStringLiteral("数据查询页"), QStringLiteral("数据查询")));
    auto *queryLayout = new QVBoxLayout(query);
    auto *queryTabs = ui::tabs(query, QStringLiteral("数据查询分页选择夹"));
    ui::page(queryTabs, QStringLiteral("数据记录页"), QStringLiteral("数据记录"));
    queryLayout->addWidget(queryTabs);

    QWidget *calib =
        scrolledContent(ui::page(main, QStringLiteral("参数标定页"), QStringLiteral("参数标定")));
    auto *calibLayout = new QVBoxLayout(calib);
    calibLayout->addWidget(
        ui::label(calib, QStringLiteral("设置提示信息标签"),
                  QStringLiteral("保存设定后，请务必多次重新读取各个参数，仔细核对是否正确！")));
    auto *calibTabs = ui::tabs(calib, QStringLiteral("参数标定选择夹"));
    calibLayout->addWidget(calibTabs, 1);
    ui::timer(calib, QStringLiteral("警告标签闪烁控制定时器"));
    QWidget *allow = ui::page(calibTabs, QStringLiteral("允许设定页"), QStringLiteral("允许设定"));
    auto *allowLayout = column(allow);
    auto *method1 = ui::group(allow, QStringLiteral("方式1分组框"), QString());
    auto *method1Layout = new QVBoxLayout(method1);
    // startup shows this button only when a factory prefix was found; the same goes for the BIC
    // calibration button below.
    method1Layout->addWidget(
        ui::button(method1, QStringLiteral("打开出厂标定功能按钮"), QStringLiteral("出厂标定")));
    allowLayout->addWidget(method1);
    monitor::buildCanDebugGroup(allow);
    ui::page(calibTabs, QStringLiteral("单体电压页"), QStringLiteral("单体电压"));
    ui::page(calibTabs, QStringLiteral("温度页"), QStringLiteral("温度"));
    QWidget *bic = ui::page(calibTabs, QStringLiteral("BIC页"), QStringLiteral("BIC"));
    column(bic)->addWidget(ui::button(bic, QStringLiteral("BIC校准按钮"), QStringLiteral("BIC校准")));
    ui::page(calibTabs, QStringLiteral("功率表页"), QStringLiteral("功率表"));
    ui::page(calibTabs, QStringLiteral("整组设置页"), QStringLiteral("整组设置"));
    ui::page(calibTabs, QStringLiteral("特性页"), QStringLiteral("特性"));
    ui::page(calibTabs, QStringLiteral("信号页"), QStringLiteral("信号"));
    ui::page(calibTabs, QStringLiteral("GB/T直流充电页"), QStringLiteral("GB/T直流充电"));

    QWidget *about = ui::page(main, QStringLiteral("关于本软件页"), QStringLiteral("关于本软件"));
    column(about)->addWidget(ui::textBox(about, QStringLiteral("关于本软件说明信息编辑框"), true));
}

// Gives the finished controls their first content: texts, timer periods, widths, stored settings
// and the factory features. It needs the menu bar and all the parts, so it runs at the end of
// construction.
void MainWindow::startup() {
    ui::child<QLabel>(this, QStringLiteral("客户LOGO图片框"))->hide();
    const QString site = QStringLiteral(BMS_SUPPORT_SITE);
    ui::child<QPlainTextEdit>(this, QStringLiteral("关于本软件说明信息编辑框"))
        ->setPlainText(kBrand + QStringLiteral(" 系列产品  ") + QStringLiteral(BMS_MAKER_NAME) +
                       QStringLiteral("\r\n") + site + QStringLiteral("\r\nTel/Wechat:") +
                       QStringLiteral(BMS_MAKER_PHONE) + QStringLiteral("\r\nEmail:") +
                       QStringLiteral(BMS_MAKER_EMAIL));
    titleChinese_ = captionText(Window::Main, kMainWindowName, true);
    titleEnglish_ = captionText(Window::Main, kMainWindowName, false);

    ui::setTimerPeriod(ui::child<QTimer>(this, QStringLiteral("系统状态刷新定时器")), 100);
    ui::setTimerPeriod(ui::child<QTimer>(this, QStringLiteral("警告标签闪烁控制定时器")), 500);
    ui::setTimerPeriod(ui::child<QTimer>(this, QStringLiteral("升级查询控制定时器")), 0);
    ui::setTimerPeriod(ui::child<QTimer>(this, QStringLiteral("通信控制定时器")), 0);

    // The left column takes the width of its wider language, and the bars
    // above and below the height of their taller one, so a switch never
    // moves the tabs.
    auto *left = findChild<QBoxLayout *>(QStringLiteral("outlineLeftColumn"));
    auto *menuBar = ui::child<QMenuBar>(this, QStringLiteral("mainMenuBar"));
    auto *statusBar = ui::child<QStatusBar>(this, QStringLiteral("mainStatusBar"));
    int widest = 0;
    // Both languages are written once just to be measured. If the column needs 280 pixels in one
    // and 310 in the other, it gets 310. The loop ends with the Chinese captions in place,
    // whatever the saved language is.
    for (bool chinese : {false, true}) {
        applyCaptions(this, chinese, updateCheck_.newVersionAvailable());
        applyMenuCaptions(this, chinese);
        reconnectControl_.applyLanguage(chinese);
        widest = std::max(widest, left->sizeHint().width());
        menuBar->setMinimumHeight(std::max(menuBar->minimumHeight(), menuBar->sizeHint().height()));
        statusBar->setMinimumHeight(std::max(statusBar->minimumHeight(), statusBar->sizeHint().height()));
    }
    // In a vertical box a strut sets the least width, so the column may still grow but does not
    // shrink with shorter captions.
    left->addStrut(widest);

    // Comes after the measuring, because it writes the captions of the saved language over those
    // the loop left behind.
    loadUserSettings();

    // A factory drops its file beside the program, even when the settings live elsewhere.
    const QString besideProgram =
        options_.programDir.isEmpty() ? QString() : factoryPath(options_.programDir);
    // A file beside the program wins over one in the data folder. With --data-dir programDir is
    // empty, so only the data folder is asked.
    factory_.setIdPrefix(factoryPrefix(readWholeFile(
        !besideProgram.isEmpty() && QFileInfo::exists(besideProgram) ? besideProgram
                                                                     : factoryPath(options_.dataDir))));
    // An empty prefix means no factory features, and both buttons are hidden.
    const bool factory = !factory_.idPrefix().isEmpty();
    ui::child<QPushButton>(this, QStringLiteral("打开出厂标定功能按钮"))->setVisible(factory);
    ui::child<QPushButton>(this, QStringLiteral("BIC校准按钮"))->setVisible(factory);

    // Stored cell values start at 0 with the cell room.
    link_.setInstalledBicCount(1);
    cells_.resetBicSelection();

    for (const char16_t *name :
         {u"串口通信单选框", u"串口号选择框", u"网络通信单选框", u"网络模式选择框", u"服务器地址编辑框",
          u"服务器端口编辑框", u"BMC编号编辑框", u"远程密码编辑框"})
        ui::child<QWidget>(this, QString::fromUtf16(name))->setEnabled(true);
    bicPage_.applyAddressVisibility();

    auto *portCombo = ui::child<QComboBox>(this, QStringLiteral("串口号选择框"));
    const QString portsDir = QDir(options_.dataDir).filePath(QStringLiteral("ports"));
    // Captures by value, since it runs again on each change of the port, long after startup has
    // returned.
    auto describe = [portCombo, portsDir] {
        // Item n stands for COMn, so item 3 gives COM3. Item 0 and the index -1 of an empty
        // selection both fall back to COM1.
        const int n = portCombo->currentIndex() <= 0 ? 1 : portCombo->currentIndex();
        const QString dev = comm::resolveComPort(n, portsDir);
        portCombo->setToolTip(QStringLiteral("COM%1 → %2\n\n")
                                  .arg(n)
                                  .arg(dev.isEmpty() ? QStringLiteral("-") : comm::describeDevice(dev)) +
                              comm::describeComPorts(portsDir, 32));
    };
    // The signal tells only of changes, so the first tooltip is written by hand.
    describe();
    connect(portCombo, &QComboBox::currentIndexChanged, this, describe);
}

void MainWindow::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // A window is shown again after being hidden or minimised; its place is then the user's and is
    // left alone.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Within 100 pixels of the top edge the window is moved right up to it, which leaves the most
    // height for the content.
    if (frameGeometry().top() < 100)
        move(x(), 0);
    // The first size and place fit the screen the window opens on.
    ui::keepOnScreen(this, true);
    // A frame larger than the window itself means the window manager has already added it;
    // otherwise moveEvent waits for it.
    frameFitted_ = frameGeometry().size() != size();
}

// A window manager may add its frame (title bar) only after the first show:
// once it is known, the window is fitted again, so the status bar stays on
// the screen.
void MainWindow::moveEvent(QMoveEvent *e) {
    QWidget::moveEvent(e);
    if (shownOnce_ && !frameFitted_ && frameGeometry().size() != size()) {
        // Set before the fitting, which may move the window and so bring this event again; the
        // flag then stops a second round.
        frameFitted_ = true;
        ui::keepOnScreen(this, true);
    }
}

// Loads the stored settings into the shared connection settings, whose signals update the
// controls, and then applies the language.
void MainWindow::loadUserSettings() {
    UserSettings s = settings_.load();
    // The stored numbers are used as combo box indexes, and a file may hold a number outside the
    // list, so they are brought into range first.
    s.serialItem = clampItem(s.serialItem, kSerialItemCount);
    s.networkModeItem = clampItem(s.networkModeItem, kNetworkModeItemCount);
    connection_.setValue(s);
    auto *chinese = ui::child<QRadioButton>(this, QStringLiteral("简体中文单选框"));
    auto *english = ui::child<QRadioButton>(this, QStringLiteral("英文单选框"));
    if (s.chinese) {
        // Setting the button updates language_ through toggled before applyChinese runs, which
        // matters because the tooltips and the title read it. setChecked does not fire clicked, so
        // the captions have to be applied by hand.
        chinese->setChecked(true);
        applyChinese();
    } else {
        english->setChecked(true);
        applyEnglish();
    }
}

void MainWindow::saveUserSettings() {
    // Takes the applied value, not the buffer, so edits the user has not yet applied are not
    // saved. The language is added here because the link binding's control handlers do not edit
    // it.
    UserSettings s = connection_.value();
    s.chinese = language_.chinese();
    // The link keeps running whatever the save met; the user learns why once.
    for (const Notice &n : settings_.save(s)) {
        // Each notice goes to the message display; one that marks a failure is also reported,
        // which passes it to the status refresh as its reason.
        link_.showMessage(n.chinese, n.english);
        if (n.failure)
            link_.reportFailure(n.chinese, n.english);
    }
}

// The main window's tooltips and those of the windows open now; a window
// opened later writes its own.
void MainWindow::applyTooltips() {
    ui::applyTooltips(this, this, language_.chinese());
    // The search covers all descendants, and isWindow() picks out those that are windows of their
    // own.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (w->isWindow())
            ui::applyTooltips(w, this, language_.chinese());
    }
}

// Expects language_ to be Chinese already: the captions take the language as an argument, but the
// tooltips and the title read it from there.
void MainWindow::applyChinese() {
    applyCaptions(this, true, updateCheck_.newVersionAvailable());
    applyTooltips();
    modules_.applyLanguage(true);
    applyLanguageToNewParts(true);
}

void MainWindow::applyEnglish() {
    monitor_.showMessage(QStringLiteral("English translation is for reference only"));
    applyCaptions(this, false, updateCheck_.newVersionAvailable());
    applyTooltips();
    modules_.applyLanguage(false);
    applyLanguageToNewParts(false);
}

// The part of a switch that both languages share. Windows not made yet are skipped, as they take
// the current language when they are opened.
void MainWindow::applyLanguageToNewParts(bool chinese) {
    applyMenuCaptions(this, chinese);
    // Replaces a replay suffix in the old language with one in the new.
    writeTitle();
    recording_.applyLanguage(chinese);
    monitor_.applyLanguage(chinese);
    reconnectControl_.applyLanguage(chinese);
    paramIndex_.rewriteMarks();
    if (profileWindow_)
        profileWindow_->applyLanguage(chinese);
    if (plotWindow_)
        plotWindow_->applyLanguage(chinese);
    if (packMap_)
        packMap_->applyLanguage(chinese);
    eventHistory_.applyLanguage(chinese);
    if (analysis_)
        analysis_->applyLanguage(chinese);
    if (report_)
        report_->applyLanguage(chinese);
}

void MainWindow::closeEvent(QCloseEvent *e) {
    const QWidgetList tops = QApplication::topLevelWidgets();
    // The outer loop goes through the names, so the windows close in the order of the table and
    // not in that of Qt's list. Hidden windows are passed over. The profile and plot windows are
    // not in the table and are closed through their pointers below.
    for (const char16_t *name : kChildWindows) {
        for (QWidget *w : tops) {
            if (w != this && w->objectName() == QString::fromUtf16(name) && w->isVisible())
                w->close();
        }
    }
    if (profileWindow_ && profileWindow_->isVisible())
        profileWindow_->close();
    if (plotWindow_ && plotWindow_->isVisible())
        plotWindow_->close();
    e->accept();
}

} // namespace app

namespace app {

// Works from the title as it stands and can be called at any time. Both suffixes are removed
// before one is added, so they never pile up: during a replay, a title ending in " — 回放" ends in "
// — replay" after a switch to English.
void MainWindow::writeTitle() {
    static const QString suffixes[] = {QStringLiteral(" — 回放"), QStringLiteral(" — replay")};
    QString title = windowTitle();
    for (const QString &s : suffixes) {
        if (title.endsWith(s))
            title.chop(s.size());
    }
    // A replay that is set but still being checked leaves the link idle, so the suffix appears
    // only once the link has left that phase.
    if (link_.replaying() && link_.phase() != comm::LinkPhase::Idle)
        title += suffixes[language_.chinese() ? 0 : 1];
    // Skips the write when nothing changed, so repeated phase changes do not touch the window
    // title.
    if (title != windowTitle())
        setWindowTitle(title);
}

// Prepares a capture for playing. True means that it was loaded and its check has started, not
// that it plays yet; replayChecked starts the link later. False means that the link was busy
// connecting or that the file was refused.
bool MainWindow::startReplay(const QString &path, double speed) {
    if (link_.isConnecting())
        return false;
    // A running link is stopped before the new replay is set, because the handler for the idle
    // phase drops whatever replay is set at that moment.
    if (link_.isLinkRunning())
        link_.toggleLink();
    // An earlier file may still be under check; the new one takes its place.
    replayCheck_.cancel();
    if (!replay_)
        replay_ = new comm::ReplayTransport(this);
    // Shows and reports the reason in both languages and returns false, so that the failing steps
    // below can return its result directly.
    const auto refuse = [this](const QString &chinese, const QString &english) {
        link_.showMessage(QStringLiteral("未能回放：") + chinese,
                          QStringLiteral("Cannot replay: ") + english);
        link_.reportFailure(QStringLiteral("未能回放：") + chinese,
                            QStringLiteral("Cannot replay: ") + english);
        return false;
    };
    if (!replay_->load(path))
        return refuse(replay_->errorChinese(), replay_->error());
    if (!replayCheck_.start(path))
        return refuse(replayCheck_.summary().errorChinese, replayCheck_.summary().error);
    // Reached only when the file was loaded and its check has begun, so a refused file never
    // becomes the link's transport.
    replay_->setSpeed(speed);
    link_.setReplay(replay_, replay_->header().transport == "serial");
    return true;
}

void MainWindow::replayChecked() {
    // Damage is told before the sound records play.
    const comm::CaptureSummary &summary = replayCheck_.summary();
    if (summary.damagedCount > 0) {
        const QString n = QString::number(summary.damagedCount);
        link_.showMessage(QStringLiteral("捕获文件有 %1 行损坏，已跳过：").arg(n),
                          QStringLiteral("The capture has %1 damaged lines, skipped:").arg(n));
        const QStringList chinese = comm::damageReport(summary.damage, summary.damagedCount, true);
        const QStringList english = comm::damageReport(summary.damage, summary.damagedCount, false);
        // One index serves both lists, so damageReport must give the same number of lines in
        // either language.
        for (qsizetype i = 0; i < english.size(); ++i)
            link_.showMessage(chinese[i], english[i]);
    }
    // The capture's BMC number until its first reply tells it again.
    const QString bmc = QString::fromStdString(replay_->header().bmc);
    // This goes into the buffer as an edit and not into the applied value. The buffer's signal
    // brings it to the link, which must have it before the toggle below.
    if (!bmc.isEmpty())
        connection_.edit([&bmc](UserSettings &b) { b.bmcNumber = bmc; });
    // startReplay left the link stopped, so this toggle starts it. It does not go through the
    // Start button, so the buffer is not applied and the replay's number does not become the
    // user's setting.
    link_.toggleLink();
}

// open() returns at once and the choice arrives through fileSelected, so the link keeps working
// while the dialog is up. The dialog deletes itself when closed, and cancelling it starts nothing.
void MainWindow::chooseCapture() {
    auto *d =
        new QFileDialog(this, language_.pick(QStringLiteral("打开通信捕获"), QStringLiteral("Open capture")),
                        options_.dataDir);
    d->setObjectName(QStringLiteral("openCaptureDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setNameFilters(
        {language_.pick(QStringLiteral("捕获文件 (*.txt)"), QStringLiteral("Capture files (*.txt)")),
         QStringLiteral("* (*)")});
    connect(d, &QFileDialog::fileSelected, this, [this](const QString &path) { startReplay(path); });
    d->open();
}

} // namespace app
