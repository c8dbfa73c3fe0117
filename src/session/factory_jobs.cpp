#include "session/factory_jobs.h"

#include "core/calibration.h"
#include "session/device.h"
#include "session/event_store.h"
#include "session/link.h"
#include "session/parameter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace session {

namespace core_f = core::factory;

// One point of a sequence. A pause gives the step before it the time for its
// reply; in a pre-calibration a cancel takes effect after it.
struct FactoryJob::Op {
    enum class Kind : unsigned char { Show, Page, Pause, Preset, Step, PresetDone };
    Kind kind;
    const core_f::StepPage *page = nullptr;
    std::size_t index = 0; // Show and Step: the step
};

FactoryJob::FactoryJob(comm::Link &link, FactorySequence sequence, std::unique_ptr<FactoryDriver> driver,
                       int delayMs, QObject *parent)
    : QObject(parent), link_(link), sequence_(sequence), driver_(std::move(driver)), delayMs_(delayMs),
      record_(steps().size()) {
    pause_.setSingleShot(true);
    // Never shorter than asked: it is the time a step's reply is given.
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &FactoryJob::advance);
    plan();
}

FactoryJob::~FactoryJob() = default;

bool FactoryJob::recorded() const {
    return sequence_ == FactorySequence::BmcPreCalibration || sequence_ == FactorySequence::CcmPreCalibration;
}

std::span<const core_f::PreStep> FactoryJob::steps() const {
    switch (sequence_) {
    case FactorySequence::OneKey:
        return core_f::oneKeySteps();
    case FactorySequence::BmcPreCalibration:
        return core_f::bmcSteps();
    case FactorySequence::CcmPreCalibration:
        return core_f::ccmPage().steps;
    case FactorySequence::BmcPreset:
    case FactorySequence::CcmPreset:
        break;
    }
    return {};
}

void FactoryJob::plan() {
    using K = Op::Kind;
    const core_f::StepPage &ccm = core_f::ccmPage();
    switch (sequence_) {
    case FactorySequence::OneKey:
        for (std::size_t i = 0; i < steps().size(); ++i) {
            ops_.push_back({K::Pause});
            ops_.push_back({K::Step, nullptr, i});
        }
        break;
    case FactorySequence::BmcPreset: {
        const auto pages = core_f::bmcPages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ops_.push_back({K::Page, &pages[i]});
            ops_.push_back({K::Pause});
            ops_.push_back({K::Preset, &pages[i]});
            if (i + 1 < pages.size())
                ops_.push_back({K::Pause});
        }
        ops_.push_back({K::PresetDone});
        break;
    }
    case FactorySequence::BmcPreCalibration: {
        std::size_t k = 0;
        for (const core_f::StepPage &page : core_f::bmcPages()) {
            ops_.push_back({K::Show, nullptr, k});
            ops_.push_back({K::Page, &page});
            ops_.push_back({K::Pause});
            for (std::size_t j = 0; j < page.steps.size(); ++j, ++k) {
                ops_.push_back({K::Step, nullptr, k});
                ops_.push_back({K::Pause});
            }
        }
        break;
    }
    case FactorySequence::CcmPreset:
        ops_.push_back({K::Page, &ccm});
        ops_.push_back({K::Pause});
        ops_.push_back({K::Preset, &ccm});
        ops_.push_back({K::PresetDone});
        break;
    case FactorySequence::CcmPreCalibration:
        ops_.push_back({K::Page, &ccm});
        for (std::size_t k = 0; k < ccm.steps.size(); ++k) {
            ops_.push_back({K::Step, nullptr, k});
            ops_.push_back({K::Pause});
        }
        break;
    }
}

void FactoryJob::start() {
    if (running_ || ended_)
        return;
    running_ = true;
    if (recorded()) {
        // Requests count for a step only while its button is pressed, so
        // polls and the user's own clicks in a pause are not taken for it;
        // replies count until the run ends.
        connect(&link_, &comm::Link::canRequestSent, this,
                [this](const std::string &id, const std::string &d1, const std::string &) {
                    if (pressing_)
                        record_.sent(id, d1);
                });
        connect(&link_, &comm::Link::canReplyReceived, this,
                [this](const std::string &id, const std::string &d1, const std::string &) {
                    if (running_ && record_.replied(id, d1))
                        emit changed();
                });
        QPointer<FactoryJob> self(this);
        emit changed();
        if (!self)
            return;
    }
    advance();
}

void FactoryJob::cancel() {
    cancelRequested_ = true;
}

bool FactoryJob::cancelled() const {
    return cancelRequested_ && record_.counts().notRun > 0;
}

// Runs ops until a pause waits on the timer or the sequence ends. Anything
// called from here may delete the job (a pause hook runs events; a driver
// may take its window with it), so every call out is followed by a check.
void FactoryJob::advance() {
    using K = Op::Kind;
    QPointer<FactoryJob> self(this);
    const auto gone = [&] { return !self || !running_; };
    const auto afterPause = [&] {
        if (!driver_->alive() || (recorded() && cancelRequested_)) {
            finish();
            return false;
        }
        return true;
    };
    if (!running_)
        return;
    if (next_ > 0 && ops_[next_ - 1].kind == K::Pause && !pauseHook_ && !afterPause())
        return;
    while (next_ < ops_.size()) {
        const Op op = ops_[next_++];
        if (op.kind != K::Show && op.kind != K::Preset && op.kind != K::PresetDone && !driver_->alive())
            return finish();
        switch (op.kind) {
        case K::Show:
            shown_ = op.index;
            emit changed();
            break;
        case K::Page:
            driver_->showPage(*op.page);
            break;
        case K::Pause:
            if (!pauseHook_) {
                pause_.start(delayMs_);
                return;
            }
            {
                const PauseHook hook = pauseHook_;
                hook(delayMs_, driver_->until());
            }
            if (gone() || !afterPause())
                return;
            continue;
        case K::Preset:
            driver_->preset(op.page->catalogue);
            break;
        case K::PresetDone:
            driver_->presetDone(sequence_ == FactorySequence::CcmPreset);
            break;
        case K::Step: {
            const core_f::PreStep &step = steps()[op.index];
            if (observer_) {
                const StepObserver observer = observer_;
                observer(QString::fromUtf16(step.action));
                if (gone())
                    return;
                if (!driver_->alive())
                    return finish();
            }
            if (recorded()) {
                shown_ = op.index;
                emit changed();
                if (gone())
                    return;
                record_.begin(op.index);
            }
            pressing_ = true;
            driver_->press(step);
            if (!self)
                return;
            pressing_ = false;
            if (!driver_->alive())
                return finish();
            break;
        }
        }
        if (gone())
            return;
    }
    finish();
}

void FactoryJob::finish() {
    if (!running_)
        return;
    running_ = false;
    ended_ = true;
    pause_.stop();
    disconnect(&link_, nullptr, this, nullptr);
    if (recorded())
        noteRun();
    QPointer<FactoryJob> self(this);
    if (recorded())
        emit changed();
    if (self)
        emit finished();
}

// A pre-calibration passes when every step was acknowledged.
void FactoryJob::noteRun() {
    const core_f::RunRecord::Counts c = record_.counts();
    const int total = static_cast<int>(steps().size());
    const int done = total - c.notRun;
    const bool ccm = sequence_ == FactorySequence::CcmPreCalibration;
    const char *verdict = c.acknowledged == total ? "pass" : cancelled() ? "cancelled" : "fail";
    const QString name = ccm ? QStringLiteral("CCM pre-calibration") : QStringLiteral("BMC pre-calibration");
    const QString nameChinese = ccm ? QStringLiteral("CCM预校准") : QStringLiteral("BMC预校准");
    const QString verdictChinese = c.acknowledged == total ? QStringLiteral("通过")
                                   : cancelled()           ? QStringLiteral("已取消")
                                                           : QStringLiteral("未通过");
    const QJsonObject detail{
        {QStringLiteral("sequence"), ccm ? QStringLiteral("ccm") : QStringLiteral("bmc")},
        {QStringLiteral("steps"), total},
        {QStringLiteral("done"), done},
        {QStringLiteral("acknowledged"), c.acknowledged},
        {QStringLiteral("refused"), c.refused},
        {QStringLiteral("unanswered"), c.waiting},
        {QStringLiteral("not_sent"), c.notSent},
        {QStringLiteral("verdict"), QLatin1String(verdict)}};
    link_.noteEvent(
        QLatin1String(event_kind::kFactoryRun),
        QStringLiteral("%1: %2 of %3 steps, %4").arg(name).arg(done).arg(total).arg(QLatin1String(verdict)),
        QStringLiteral("%1：%2/%3 步，%4").arg(nameChinese).arg(done).arg(total).arg(verdictChinese),
        QLatin1String(verdict), QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact)), {});
}

PendingEdit ParameterDriver::openingInput(const core::ParamEntry &e) {
    if (std::string_view(e.key) == "power_meter.voltage_range")
        return {.item = -1,
                .text = QString::fromUtf8(core_f::kExtensionDefault.data(),
                                          static_cast<qsizetype>(core_f::kExtensionDefault.size()))};
    // A combo starts at its first item; the sensor rows' model combos too.
    const bool combo = e.items || std::string_view(e.key).ends_with("current_range");
    return {.item = combo ? 0 : -1, .text = QString()};
}

void ParameterDriver::setInput(std::string_view key, const PendingEdit &edit) {
    if (Parameter *p = device_.bmc(key))
        p->setPending(edit);
}

void ParameterDriver::preset(const char *cataloguePage) {
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        if (std::string_view(e.page) != cataloguePage || !e.preset.any())
            continue;
        Parameter *p = device_.bmc(e.key);
        if (!p)
            continue;
        PendingEdit edit = inputOf(e);
        if (e.preset.item >= 0)
            edit.item = e.preset.item;
        if (e.preset.text)
            edit.text = QString::fromUtf16(e.preset.text);
        p->setPending(edit);
    }
}

PendingEdit ParameterDriver::inputOf(const core::ParamEntry &e) const {
    const PendingEdit opening = openingInput(e);
    const Parameter *p = device_.bmc(e.key);
    PendingEdit edit = p ? p->pending() : PendingEdit{};
    if (edit.item < 0)
        edit.item = opening.item;
    if (edit.text.isEmpty())
        edit.text = opening.text;
    return edit;
}

void ParameterDriver::press(const core_f::PreStep &step) {
    if (!step.key)
        return;
    const core::ParamEntry &e = core::paramEntry(step.key);
    Parameter *p = device_.bmc(step.key);
    if (!p)
        return;
    const PendingEdit in = inputOf(e);
    switch (step.kind) {
    case core_f::StepKind::Save:
        if (e.items)
            p->writeItem(in.item);
        else
            p->write(in.text);
        break;
    case core_f::StepKind::SensorCalibration:
        if (const auto f = core::sensorFactor(in.text.toStdString(), in.item))
            p->writeWords(core::factorRequest(core::kAbsoluteFactor, *f));
        break;
    case core_f::StepKind::AutomaticZero:
        p->writeWords(core::automaticZeroRequest());
        break;
    case core_f::StepKind::DividerCalibration:
        if (const auto f = core::dividerFactor(in.text.toStdString(), core_f::kDividerRaDefault,
                                               core_f::kDividerRbDefault))
            p->writeWords(core::factorRequest(core::kAbsoluteFactor, *f));
        break;
    case core_f::StepKind::Row:
        break;
    }
}

const char *factoryResultName(core_f::StepResult result) {
    switch (result) {
    case core_f::StepResult::Acknowledged:
        return "acknowledged";
    case core_f::StepResult::Refused:
        return "refused";
    case core_f::StepResult::Waiting:
        return "unanswered";
    case core_f::StepResult::NotSent:
        return "not sent";
    case core_f::StepResult::NotRun:
        return "not run";
    }
    return "";
}

} // namespace session
