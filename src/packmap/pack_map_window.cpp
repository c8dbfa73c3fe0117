/*
 * Joins live telemetry, the cell sweep and the user's settings into one window. Arriving frames
 * just mark the data as dirty; a timer then calls refresh, which rebuilds the map, lays the chosen
 * analysis over it and passes it to the grid and the list. Changing the threshold or the colouring
 * refreshes at once. The sweep button and the sweep itself keep each other in step through
 * signals. Telemetry and sweep are held by reference and must outlive the window.
 */
#include "packmap/pack_map_window.h"

#include "ui/controls.h"
#include "ui/window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace packmap {

namespace {

using W = ui::CaptionWindow;

// The names are the object names given in the constructor, so renaming a control means changing
// both places.
constexpr ui::CaptionRow kRows[] = {
    {W::PackMap, u"packMapWindow", 0, u"电池组单体分布图", u"Pack map"},
    {W::PackMap, u"packMapThresholdLabel", 0, u"偏差阈值", u"Deviation threshold"},
    {W::PackMap, u"packMapSweepButton", 0, u"轮流读取全部BIC", u"Sweep all BICs"},
    {W::PackMap, u"packMapListLabel", 0, u"需关注的单体", u"Cells to note"},
};

struct Tip {
    const char16_t *control;
    const char16_t *chinese;
    const char16_t *english;
};
// applyLanguage looks up each control by this name and uses the result directly, so each entry
// needs a control of that name in the window.
constexpr Tip kTips[] = {
    {u"packMapThreshold", u"偏离全组平均电压超过此值的单体被框出并列出",
     u"Cells further than this from the pack's mean voltage are outlined and listed"},
    {u"packMapSweepButton", u"依次读取每个已安装BIC的单体信息，而不只是单体页选择的那一个",
     u"Read the cells of every installed BIC in turn, not only the one the cell page selects"},
    {u"sweepPeriodSpin", u"轮流读取时每块BIC之间的最短间隔；0：不限（9600波特下一块BIC的7帧约需337毫秒）",
     u"The least time between two boards of the sweep; 0: no limit (a board's seven frames take about "
     u"337 ms at 9600 baud)"},
    {u"packMapList", u"最高、最低单体及超出阈值的单体",
     u"The highest and lowest cell and those beyond the threshold"},
};

struct Column {
    const char16_t *chinese;
    const char16_t *english;
};
// The order must follow ColourBy, because refresh casts the combo's index to it: index 2 is
// Capacity.
constexpr Column kColourBy[] = {
    {u"电压偏差", u"Voltage deviation"},
    {u"内阻", u"Resistance"},
    {u"容量", u"Capacity"},
    {u"自放电", u"Leak"},
};

// fillList writes its texts by column number, so a change of order here needs the same change
// there.
constexpr Column kColumns[] = {
    {u"BIC", u"BIC"},
    {u"单体", u"Cell"},
    {u"电压 (V)", u"Voltage (V)"},
    {u"偏差 (mV)", u"Deviation (mV)"},
};

QString s(const char16_t *t) {
    return QString::fromUtf16(t);
}

// One cell can have several reasons: the lowest cell that is also too far from the mean gives
// "lowest cell, beyond the threshold".
QString whyText(const Outlier &o, bool chinese) {
    QStringList words;
    if (o.highest)
        words << (chinese ? QStringLiteral("最高单体") : QStringLiteral("highest cell"));
    if (o.lowest)
        words << (chinese ? QStringLiteral("最低单体") : QStringLiteral("lowest cell"));
    if (o.beyond)
        words << (chinese ? QStringLiteral("超出阈值") : QStringLiteral("beyond the threshold"));
    return words.join(chinese ? QStringLiteral("，") : QStringLiteral(", "));
}

} // namespace

// The span refers to a constant table, so it stays valid for the whole run and needs no window.
std::span<const ui::CaptionRow> packMapCaptionRows() {
    return kRows;
}

// Creates the controls and gives them their values first, and connects them afterwards. Setting
// the stored period therefore does not announce it as a change by the user, and no refresh runs
// while controls are still missing.
PackMapWindow::PackMapWindow(QWidget *main, session::Telemetry &telemetry, comm::CellSweep &sweep,
                             const session::Language &language)
    : QWidget(main, Qt::Window), telemetry_(telemetry), sweep_(sweep), main_(main) {
    setObjectName(QStringLiteral("packMapWindow"));
    resize(1100, 700);

    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    bar->addWidget(ui::label(this, QStringLiteral("packMapThresholdLabel")));
    threshold_ = new QSpinBox(this);
    threshold_->setObjectName(QStringLiteral("packMapThreshold"));
    threshold_->setRange(1, 1000);
    threshold_->setSuffix(QStringLiteral(" mV"));
    threshold_->setValue(kDefaultThresholdMv);
    bar->addWidget(threshold_);
    colourBy_ = new QComboBox(this);
    colourBy_->setObjectName(QStringLiteral("packMapColourCombo"));
    // The items are added without text to fix their number; applyLanguage writes the words. The
    // first one becomes current, which selects the deviation.
    for (std::size_t i = 0; i < std::size(kColourBy); ++i)
        colourBy_->addItem(QString());
    bar->addWidget(colourBy_);
    sweepButton_ = ui::button(this, QStringLiteral("packMapSweepButton"), QString());
    sweepButton_->setCheckable(true);
    // The sweep may already be running when the window is created.
    sweepButton_->setChecked(sweep_.isOn());
    bar->addWidget(sweepButton_);
    period_ = new QSpinBox(this);
    period_->setObjectName(QStringLiteral("sweepPeriodSpin"));
    period_->setRange(0, comm::CellSweep::kMaxPeriodMs);
    period_->setSingleStep(50);
    period_->setSuffix(QStringLiteral(" ms"));
    period_->setValue(sweep_.periodMs());
    bar->addWidget(period_);
    legend_ = new PackMapLegend(this);
    legend_->setThreshold(threshold_->value());
    bar->addWidget(legend_, 1);

    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("packMapArea"));
    view_ = new PackMapView(area);
    area->setWidget(view_);
    // The view keeps its own size, and the area scrolls when the boards do not fit.
    area->setWidgetResizable(false);
    body->addWidget(area, 3);
    auto *side = new QVBoxLayout;
    body->addLayout(side, 1);
    side->addWidget(ui::label(this, QStringLiteral("packMapListLabel")));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("packMapList"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(static_cast<int>(std::size(kColumns)));
    list_->setUniformRowHeights(true);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    side->addWidget(list_, 1);

    refreshTimer_ = ui::timer(this, QStringLiteral("packMapRefreshTimer"));
    connect(refreshTimer_, &QTimer::timeout, this, &PackMapWindow::onTick);
    ui::setTimerPeriod(refreshTimer_, kRefreshMs);

    // Just sets a flag, so a burst of frames between two ticks costs one rebuild.
    connect(&telemetry_, &session::Telemetry::cellFrameArrived, this, [this] { dirty_ = true; });
    connect(&telemetry_, &session::Telemetry::installedBicCountChanged, this, [this] { dirty_ = true; });
    connect(threshold_, &QSpinBox::valueChanged, this, [this](int mv) {
        legend_->setThreshold(mv);
        refresh();
    });
    connect(colourBy_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(sweepButton_, &QPushButton::toggled, &sweep_, &comm::CellSweep::setOn);
    // Follows changes made elsewhere, such as the stop in closeEvent. The blocker keeps setChecked
    // from emitting toggled, which would call setOn again.
    connect(&sweep_, &comm::CellSweep::onChanged, this, [this](bool on) {
        const QSignalBlocker quiet(sweepButton_);
        sweepButton_->setChecked(on);
        if (!on)
            ui::child<QStatusBar>(main_, QStringLiteral("mainStatusBar"))->clearMessage();
    });
    connect(period_, &QSpinBox::valueChanged, this, [this](int ms) {
        sweep_.setPeriodMs(ms);
        emit sweepPeriodChanged(ms);
    });
    connect(&sweep_, &comm::CellSweep::boardAsked, this, [this](int bic) {
        // While the number of installed boards is unknown, the asked board stands in for it, so
        // board 3 reads "3 of 3".
        const int n = telemetry_.installedBicCount().value_or(bic);
        ui::child<QStatusBar>(main_, QStringLiteral("mainStatusBar"))
            ->showMessage(chinese_ ? QStringLiteral("正在轮流读取第 %1 块BIC（共 %2 块）").arg(bic).arg(n)
                                   : QStringLiteral("Sweeping BIC %1 of %2").arg(bic).arg(n));
    });
    connect(view_, &PackMapView::bicClicked, this, &PackMapWindow::bicClicked);

    // Comes last because it looks up controls by name and writes into the view, the legend and the
    // list, all of which must exist by now.
    applyLanguage(language.chinese());
    refresh();
}

void PackMapWindow::closeEvent(QCloseEvent *event) {
    // Nobody looks at the map any more: the link is left to the cell page.
    sweep_.setOn(false);
    QWidget::closeEvent(event);
}

void PackMapWindow::applyLanguage(bool chinese) {
    chinese_ = chinese;
    ui::writeCaptions(this, kRows, chinese);
    period_->setPrefix(chinese ? QStringLiteral("轮询间隔 ") : QStringLiteral("Sweep period "));
    for (const Tip &t : kTips)
        ui::child<QWidget>(this, s(t.control))->setToolTip(s(chinese ? t.chinese : t.english));
    QStringList headers;
    for (const Column &c : kColumns)
        headers << s(chinese ? c.chinese : c.english);
    list_->setHeaderLabels(headers);
    // Changing an item's text leaves the current index alone, so the chosen colouring survives a
    // change of language.
    for (int i = 0; i < colourBy_->count(); ++i)
        colourBy_->setItemText(i, s(chinese ? kColourBy[i].chinese : kColourBy[i].english));
    view_->setChinese(chinese);
    legend_->setChinese(chinese);
    // The reasons in the list's tooltips are translated text, so they are written again; the map
    // holds no words and is not rebuilt.
    fillList();
}

// Replaces the earlier values of this analysis and leaves the others. They are kept even if
// another colouring is selected, ready for when the user switches.
void PackMapWindow::setAnalysisValues(ColourBy by, std::map<std::pair<int, int>, double> values) {
    analysisValues_[by] = std::move(values);
    refresh();
}

void PackMapWindow::onTick() {
    // Ages move on once a second even when nothing arrives.
    ++ticks_;
    // 1000 / 250 = 4, so without new data every fourth tick refreshes; a dirty map is rebuilt on
    // the next tick.
    if (dirty_ || ticks_ % (1000 / kRefreshMs) == 0)
        refresh();
}

// Builds the map anew from the current telemetry instead of patching the old one, so the overlay
// of a colouring selected before does not linger.
void PackMapWindow::refresh() {
    dirty_ = false;
    map_ = buildPackMap(telemetry_.bics(), telemetry_.installedBicCount(), threshold_->value(),
                        telemetry_.now().steady);
    const auto by = static_cast<ColourBy>(colourBy_->currentIndex());
    const auto values = analysisValues_.find(by);
    // An analysis without stored values adds no overlay here.
    if (values != analysisValues_.end())
        setOverlay(map_, by, values->second);
    // The view keeps this address. It stays valid because refresh assigns to the same member, but
    // the view must be told so that it repaints.
    view_->setMap(&map_);
    // The scroll area does not resize the view, so a changed number of boards takes effect through
    // this call.
    view_->adjustSize();
    fillList();
}

void PackMapWindow::fillList() {
    // Rows are reused, so a refresh does not rebuild the list's items.
    const int wanted = static_cast<int>(map_.outliers.size());
    // Surplus items go from the end, so the remaining indexes hold. takeTopLevelItem hands the
    // item to the caller, which therefore deletes it.
    while (list_->topLevelItemCount() > wanted)
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    while (list_->topLevelItemCount() < wanted)
        list_->addTopLevelItem(new QTreeWidgetItem);
    for (int i = 0; i < wanted; ++i) {
        const Outlier &o = map_.outliers[static_cast<std::size_t>(i)];
        QTreeWidgetItem *item = list_->topLevelItem(i);
        item->setText(0, QString::number(o.bic));
        item->setText(1, QString::number(o.cell));
        item->setText(2, QString::number(o.millivolts / 1000.0, 'f', 3));
        item->setText(3, QString::asprintf("%+.1f", o.deviation));
        const QString why = whyText(o, chinese_);
        // The reason is set on each column, so it appears wherever the pointer rests in the row.
        for (int c = 0; c < list_->columnCount(); ++c)
            item->setToolTip(c, why);
    }
}

} // namespace packmap
