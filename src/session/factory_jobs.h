// The factory window's automated sequences as timer-driven jobs: a pause
// between steps, the steps pressed by a driver (the window's buttons, or the
// parameters directly for bms-cli), and the record of what each step of a
// pre-calibration sent and how the replies answered it.
#pragma once

#include "core/factory_run.h"
#include "core/factory_steps.h"
#include "core/param_catalogue.h"
#include "session/parameter.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace comm {
class Link;
}

namespace session {

class Device;

enum class FactorySequence { OneKey, BmcPreset, BmcPreCalibration, CcmPreset, CcmPreCalibration };

// What a job does at each point of its sequence.
class FactoryDriver {
public:
    virtual ~FactoryDriver() = default;
    // False once whatever the job works on is gone: the job ends at its next check.
    virtual bool alive() const { return true; }
    // What a pause hook waits on (its destruction ends the pause early).
    virtual const QObject *until() const { return nullptr; }
    virtual void showPage(const core::factory::StepPage &) {}
    // The presets of a catalogue page into the inputs the steps save.
    virtual void preset(const char *cataloguePage) = 0;
    virtual void press(const core::factory::PreStep &step) = 0;
    // The preset sequence came to its end.
    virtual void presetDone(bool) {}
};

class FactoryJob : public QObject {
    Q_OBJECT
public:
    // The pause between automated steps, in place of the job's timer: it
    // returns when the pause is over (tests; a pause may run events).
    using PauseHook = std::function<void(int ms, const QObject *until)>;
    // Told the name of every button a sequence is about to press.
    using StepObserver = std::function<void(const QString &action)>;

    FactoryJob(comm::Link &link, FactorySequence sequence, std::unique_ptr<FactoryDriver> driver, int delayMs,
               QObject *parent = nullptr);
    ~FactoryJob() override;

    void setPauseHook(PauseHook hook) { pauseHook_ = std::move(hook); }
    void setStepObserver(StepObserver observer) { observer_ = std::move(observer); }

    FactorySequence sequence() const { return sequence_; }
    // Whether the job keeps a record: the two pre-calibrations.
    bool recorded() const;
    // Its first step runs (or its first pause begins) before this returns.
    void start();
    // Stops after the current step (and the pause that gives its reply time).
    void cancel();
    bool running() const { return running_; }
    bool cancelRequested() const { return cancelRequested_; }
    // Ended before its last step because of a cancel.
    bool cancelled() const;

    std::span<const core::factory::PreStep> steps() const;
    // The step next or in progress.
    std::size_t shown() const { return shown_; }
    const core::factory::RunRecord &record() const { return record_; }

signals:
    // The shown step or the record changed.
    void changed();
    void finished();

private:
    struct Op;
    void plan();
    void advance();
    void finish();
    // The run's summary into the event history.
    void noteRun();

    comm::Link &link_;
    FactorySequence sequence_;
    std::unique_ptr<FactoryDriver> driver_;
    int delayMs_;
    PauseHook pauseHook_;
    StepObserver observer_;
    std::vector<Op> ops_;
    std::size_t next_ = 0;
    std::size_t shown_ = 0;
    core::factory::RunRecord record_;
    QTimer pause_;
    bool running_ = false;
    bool ended_ = false;
    bool pressing_ = false;
    bool cancelRequested_ = false;
};

// The window's work without a window: the preset and the caller's inputs
// go into the pending edits of the parameters, and each step saves its
// parameter's pending edit as the window's button would.
class ParameterDriver : public FactoryDriver {
public:
    explicit ParameterDriver(Device &device) : device_(device) {}
    // What a step saves where neither the preset nor the caller filled its
    // input: the window's opening state (a row box empty, its combo at the
    // first item; the extension resistor's opening text).
    static PendingEdit openingInput(const core::ParamEntry &e);
    // An input the caller gives; the preset, applied after, overrides it.
    void setInput(std::string_view key, const PendingEdit &edit);
    void preset(const char *cataloguePage) override;
    void press(const core::factory::PreStep &step) override;
    // What a save of the entry's step sends.
    PendingEdit inputOf(const core::ParamEntry &e) const;

private:
    Device &device_;
};

// English words of a step's result at the end of a run.
const char *factoryResultName(core::factory::StepResult result);

} // namespace session
