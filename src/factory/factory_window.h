// The factory pre-calibration window "出厂参数标定": the four factory commands,
// the one-key calibration, the two presets that fill the main window's
// parameter boxes and the two sequences that run its save buttons, and the room
// that opens the window and routes its replies.
#pragma once

#include "core/factory_run.h"
#include "core/factory_steps.h"
#include "session/device.h"
#include "session/factory_jobs.h"
#include "session/language.h"
#include "session/link.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace factory {

// A pause between automated steps in place of the jobs' timer (tests): it
// returns when the pause is over, and should end early once `until` is
// destroyed; the jobs check for a closed window after it either way.
using PauseFn = session::FactoryJob::PauseHook;
// Told the name of every main-window action a sequence is about to run.
using StepObserver = session::FactoryJob::StepObserver;
using PreStep = core::factory::PreStep;

// What the step label shows of a pre-calibration: its name, its steps, the
// step next or in progress, and the record of what was sent and answered.
struct RunView {
    const char16_t *chinese = nullptr;
    const char16_t *english = nullptr;
    std::span<const PreStep> steps;
    std::size_t shown = 0;
    core::factory::RunRecord record;
    bool ended = false;
    bool cancelled = false; // ended before its last step
};

class FactoryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 461;
    static constexpr int kHeight = 501;

    // A separate window owned by main; deletes itself when closed. Texts are
    // Chinese only, but for the step label and the cancel button, which follow
    // the main window's language. prefix: the factory request identifiers' prefix.
    FactoryWindow(QWidget *main, comm::Link &link, session::Device &device, const session::Language &language,
                  QString prefix);

    // False from the moment it is closed, while its deletion is pending.
    bool isOpen() const { return open_; }

    // Default: the job's own timer. Both hooks are copied by a job when it
    // starts, so replacing them affects only later sequences.
    void setPause(PauseFn pause) { pause_ = std::move(pause); }
    void setStepObserver(StepObserver observer) { observer_ = std::move(observer); }

    // Row buttons.
    void calibrateBmcNumber();
    void calibrateWorkingTime();
    void calibrateEnergy(bool discharge);

    // Automated buttons; each starts a job that pauses between its steps.
    void oneKeyCalibration();
    void presetBmc();
    void preCalibrateBmc();
    void presetCcm();
    void preCalibrateCcm();

    // Rewrites the delay box into 200..3000 and answers the delay it holds.
    int clampOperationDelay();

    // A reply whose identifier begins "09A130".
    void decodeReply(const std::string &id, const std::string &d1);

    // The cancel button: every pre-calibration going now stops after its
    // current step.
    void cancelRuns();
    // A preset sequence came to its end: its pre-calibration may run.
    void setPresetDone(bool ccm);
    // The step label shows this run (the last one to report), in the
    // language of the moment.
    void showRun(const RunView &view);
    const std::optional<RunView> &shownRun() const { return shown_; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void build();
    void send(QLabel *response, const std::string &id, const std::string &d1, const std::string &d2);
    // "Error" and errorFlag; the first of edits whose text is refused is named.
    void refuse(QLabel *response, std::initializer_list<const QLineEdit *> edits);
    void applyPlaceholders();
    void renderRun();
    // The job may have ended (and this window gone) when it returns.
    void startJob(session::FactorySequence sequence, int ms);
    void updateCancel();

    QWidget *main_;
    session::Device &device_;
    const session::Language &language_;
    comm::Link &link_;
    QString prefix_;
    bool open_ = true;
    PauseFn pause_;
    StepObserver observer_;

    QLineEdit *delay_ = nullptr;
    QLineEdit *number1_ = nullptr;
    QLineEdit *number2_ = nullptr;
    QLineEdit *number3_ = nullptr;
    QLineEdit *workingTime_ = nullptr;
    QLineEdit *chargeInteger_ = nullptr;
    QLineEdit *chargeFloat_ = nullptr;
    QLineEdit *dischargeInteger_ = nullptr;
    QLineEdit *dischargeFloat_ = nullptr;
    QLabel *numberResponse_ = nullptr;
    QLabel *workingTimeResponse_ = nullptr;
    QLabel *chargeResponse_ = nullptr;
    QLabel *dischargeResponse_ = nullptr;
    QLabel *bmcPreset_ = nullptr;
    QLabel *ccmPreset_ = nullptr;
    QLabel *step_ = nullptr;
    QPushButton *cancel_ = nullptr;

    std::optional<RunView> shown_;
    std::vector<session::FactoryJob *> runs_; // pre-calibrations going
    bool bmcPresetDone_ = false;
    bool ccmPresetDone_ = false;
};

class FactoryCalibration : public QObject {
    Q_OBJECT
public:
    FactoryCalibration(QWidget *main, comm::Link &link, session::Device &device,
                       const session::Language &language, QObject *parent = nullptr);
    // The identifier prefix from the factory file; empty keeps the window shut.
    void setIdPrefix(const QString &prefix) { prefix_ = prefix; }
    const QString &idPrefix() const { return prefix_; }
    ~FactoryCalibration() override;

    // Click of 打开出厂标定功能按钮: opens the window, or places the open one
    // again. Nothing without a factory prefix.
    void open();
    // The open window, or nullptr.
    FactoryWindow *window() const;

private:
    QWidget *main_;
    session::Device &device_;
    const session::Language &language_;
    QString prefix_;
    comm::Link &link_;
    QPointer<FactoryWindow> window_;
};

} // namespace factory
