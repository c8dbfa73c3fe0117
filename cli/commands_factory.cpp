// factory precalibrate: the factory window's pre-calibration for an
// end-of-line station, as the same session job the window runs.
#include "cli.h"

#include "core/factory_codec.h"
#include "core/factory_steps.h"
#include "session/device.h"
#include "session/factory_jobs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

namespace f = core::factory;

// 1 << 20 is 1,048,576 bytes. The limit serves both the size check and the read, and a file of
// exactly that size still passes.
constexpr qint64 kMaxFactoryFile = 1 << 20;

// The file's prefix; empty when it is missing, not a regular file of at
// most 1 MiB, or blank, which keeps the factory functions shut as in the tool.
QString factoryPrefixOf(const QString &path) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO that nobody writes to. The
    // kind and size are then checked on the open descriptor, so the file that is checked is also
    // the one that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFactoryFile) {
        QFile file;
        // With AutoCloseHandle the QFile owns the descriptor and closes it on return. The close
        // below is reached only when the file was of the wrong kind or size, or QFile could not
        // take it.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return QString::fromUtf8(file.read(kMaxFactoryFile)).trimmed();
    }
    ::close(fd);
    return {};
}

// Where the tool looks for it: beside the program, then the settings folder
// of an installed tool.
QStringList factoryFilePlaces(const Options &o) {
    // A file named in the options replaces the search: if it turns out missing or blank, the usual
    // places are not tried.
    if (!o.factoryFile.isEmpty())
        return {o.factoryFile};
    const QString config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                               ? qEnvironmentVariable("XDG_CONFIG_HOME")
                               : QDir::homePath() + QStringLiteral("/.config");
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/BMS_Factory.txt"),
            config + QStringLiteral("/bms-tool/BMS_Factory.txt")};
}

// What names the device across processes: the serial line's real path, or
// the network address.
QString deviceName(const Options &o) {
    if (o.via == Options::Via::Serial) {
        // Symbolic links are resolved, so two links to one serial port give one name.
        // canonicalFilePath() is empty for a path that does not exist, and then the path as typed
        // has to do.
        const QString real = QFileInfo(o.device).canonicalFilePath();
        return QStringLiteral("serial:") + (real.isEmpty() ? o.device : real);
    }
    // Host names ignore case, so "Gateway" and "gateway" on port 5000 both give
    // "net:gateway:5000". The BMC number is not part of the name: runs to one host and port
    // exclude each other whichever BMC they address.
    return QStringLiteral("net:%1:%2").arg(o.host.toLower()).arg(o.port);
}

// Whether the sequence has a step for this key. A step may have no key, and the null test must
// come before the comparison, which would otherwise read through a null pointer.
bool stepsWrite(std::span<const f::PreStep> steps, std::string_view key) {
    return std::any_of(steps.begin(), steps.end(),
                       [key](const f::PreStep &s) { return s.key && key == s.key; });
}

// Runs one pre-calibration: preflight() takes the lock for the device, start() fills a driver with
// inputs and hands it to the session job, and report() prints the record and picks the exit
// status. It ends through the session job's finished signal or through linkLost(), and both lead
// to report().
class PrecalibrateJob : public Job {
public:
    PrecalibrateJob(const Options &options, std::vector<std::pair<std::string, session::PendingEdit>> given)
        : Job(options), given_(std::move(given)) {}

    int preflight() override {
        // A device name can hold slashes, which a file name cannot, so the lock file is named
        // after a hash of it. The first 16 hex digits, 64 bits, are enough to tell devices apart.
        const QByteArray id =
            QCryptographicHash::hash(deviceName(options_).toUtf8(), QCryptographicHash::Sha1);
        lock_ =
            std::make_unique<QLockFile>(QDir::tempPath() + QStringLiteral("/bms-cli-factory-") +
                                        QString::fromLatin1(id.toHex().left(16)) + QStringLiteral(".lock"));
        // Only a live owner holds it: a crashed run's lock is taken over.
        lock_->setStaleLockTime(0);
        // A timeout of 0 means no waiting: a second run on the device gives up at once instead of
        // queueing behind the first.
        if (lock_->tryLock(0))
            return kDone;
        qint64 pid = 0;
        QString host, app;
        lock_->getLockInfo(&pid, &host, &app);
        note(QStringLiteral("bms-cli factory: a pre-calibration already runs on this device (process %1)")
                 .arg(pid));
        return kFailed;
    }

    void start() override {
        auto driver = std::make_unique<session::ParameterDriver>(*device_);
        // makeFactory() has already refused unknown keys and keys with a factory preset, so these
        // inputs do not compete with the preset for the same key.
        for (const auto &[key, input] : given_)
            driver->setInput(key, input);
        // The preset first, as the window's preset button applies it.
        if (options_.ccm) {
            driver->preset(f::ccmPage().catalogue);
        } else {
            for (const f::StepPage &page : f::bmcPages())
                driver->preset(page.catalogue);
        }
        const auto sequence = options_.ccm ? session::FactorySequence::CcmPreCalibration
                                           : session::FactorySequence::BmcPreCalibration;
        // The driver moves into the session job here, so every input has to be set before this
        // line.
        job_ = new session::FactoryJob(*link_, sequence, std::move(driver), options_.factoryDelayMs, this);
        // Both signals are connected before start(), so one emitted during start() is not lost.
        // shown() counts from 0 and the display from 1: step 0 of 40 shows as 1 of 40.
        connect(job_, &session::FactoryJob::changed, this, [this] {
            progress(static_cast<int>(job_->shown()) + 1, static_cast<int>(job_->steps().size()));
        });
        connect(job_, &session::FactoryJob::finished, this, [this] { report(false); });
        job_->start();
    }

    void linkLost(const QString &reason) override {
        note(QStringLiteral("link lost: ") + reason);
        report(true);
    }

private:
    // The finished signal and a lost link can both arrive. The first one prints and finishes, and
    // the check on isFinished() drops the second.
    void report(bool linkLost) {
        if (isFinished())
            return;
        endProgress();
        // The record and the step list share one index: result(i) belongs to steps[i].
        const f::RunRecord &r = job_->record();
        const auto steps = job_->steps();
        const f::RunRecord::Counts c = r.counts();
        if (options_.json) {
            QJsonArray rows;
            for (std::size_t i = 0; i < steps.size(); ++i)
                rows.append(QJsonObject{
                    {QStringLiteral("step"), static_cast<int>(i + 1)},
                    {QStringLiteral("key"), QString::fromLatin1(steps[i].key)},
                    {QStringLiteral("action"), QString::fromUtf16(steps[i].action)},
                    {QStringLiteral("name"), QString::fromUtf16(steps[i].english)},
                    {QStringLiteral("result"), QString::fromLatin1(session::factoryResultName(r.result(i)))},
                });
            // "complete" says only that the link held and no step was left out. With 10 steps, 8
            // acknowledged and 2 refused, it is true although the exit status is kFailed. The
            // array lists every step, those not run included.
            const QJsonObject o{
                {QStringLiteral("sequence"), options_.ccm ? QStringLiteral("ccm") : QStringLiteral("bmc")},
                {QStringLiteral("complete"), !linkLost && c.notRun == 0},
                {QStringLiteral("acknowledged"), c.acknowledged},
                {QStringLiteral("refused"), c.refused},
                {QStringLiteral("unanswered"), c.waiting},
                {QStringLiteral("not_sent"), c.notSent},
                {QStringLiteral("not_run"), c.notRun},
                {QStringLiteral("steps"), rows},
            };
            out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        } else {
            const std::pair<int, const char *> parts[] = {{c.acknowledged, "acknowledged"},
                                                          {c.refused, "refused"},
                                                          {c.waiting, "unanswered"},
                                                          {c.notSent, "not sent"},
                                                          {c.notRun, "not run"}};
            // Counts of zero are left out: 8 acknowledged and 2 refused print as "8 acknowledged,
            // 2 refused".
            QStringList list;
            for (const auto &[n, name] : parts)
                if (n > 0)
                    list << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(name));
            const QString name =
                options_.ccm ? QStringLiteral("CCM pre-calibration") : QStringLiteral("BMC pre-calibration");
            out(QStringLiteral("%1 %2, %3 steps: %4")
                    .arg(name, linkLost ? QStringLiteral("stopped") : QStringLiteral("done"))
                    .arg(steps.size())
                    .arg(list.join(QStringLiteral(", "))));
            // Steps that did not run are skipped but the others keep their position in the
            // sequence, so the printed numbers can have gaps.
            for (std::size_t i = 0; i < steps.size(); ++i)
                if (r.result(i) != f::StepResult::NotRun)
                    out(QStringLiteral("%1. %2: %3")
                            .arg(i + 1)
                            .arg(QString::fromUtf16(steps[i].english),
                                 QLatin1String(session::factoryResultName(r.result(i)))));
        }
        // A lost link decides the status before the counts are looked at.
        if (linkLost)
            return finish(kLink);
        // Success needs an acknowledgement for each step; a single refused, unanswered, unsent or
        // skipped one rules it out.
        if (c.acknowledged == static_cast<int>(steps.size()))
            return finish(kDone);
        // Sent and nothing answered at all: the BMC is not there.
        const bool silent = c.acknowledged + c.refused == 0 && c.waiting > 0;
        // A refusal is still a reply: 12 unanswered steps alone give kLink, but 11 unanswered and
        // 1 refused give kFailed. A run in which nothing was sent has no waiting steps and gives
        // kFailed too.
        finish(silent ? kLink : kFailed);
    }

    std::vector<std::pair<std::string, session::PendingEdit>> given_;
    // Held as a member so that the lock lasts as long as the job; QLockFile releases it in its
    // destructor.
    std::unique_ptr<QLockFile> lock_;
    session::FactoryJob *job_ = nullptr;
};

// An input given with --set: a text, or an item by position or by its text.
bool inputOf(const core::ParamEntry &e, const QString &value, session::PendingEdit *in, QString *why) {
    *in = session::ParameterDriver::openingInput(e);
    // An entry without an item list takes the text as it stands, with no check of its form or
    // range here.
    if (!e.items) {
        in->text = value;
        return true;
    }
    const QStringList items = QString::fromUtf16(e.items).split(u'|');
    bool number = false;
    const int n = value.toInt(&number);
    // A number within range is a position, anything else is looked up as an item's exact text.
    // With items "10|20|30", "1" picks 20, while "10" is out of range as a position and so matches
    // the first item. No match leaves -1, which is refused below.
    in->item = number && n >= 0 && n < items.size() ? n : static_cast<int>(items.indexOf(value));
    if (in->item >= 0)
        return true;
    *why =
        QStringLiteral("%1: one of %2, or its position from 0").arg(value, items.join(QStringLiteral(", ")));
    return false;
}

} // namespace

// Checks everything that can be checked from the command line and the factory file before a job
// exists. Each refusal returns null with the reason in why. --yes is tested last, so other
// mistakes show up even without it.
std::unique_ptr<Job> makeFactory(const Options &o, QString *why) {
    if (o.args != QStringList{QStringLiteral("precalibrate")}) {
        *why = QStringLiteral("usage: factory precalibrate [--ccm] [--set KEY=VALUE]... --yes");
        return nullptr;
    }
    // The inputs are checked against the sequence that will run, so a key that only the CCM steps
    // write is refused without --ccm.
    const auto steps = o.ccm ? f::ccmPage().steps : f::bmcSteps();
    std::vector<std::pair<std::string, session::PendingEdit>> given;
    for (const QString &set : o.sets) {
        // Only the first '=' separates: "k=a=b" gives key "k" and value "a=b". Without any '=' the
        // whole text would pass as the key, which is why the check below looks for one.
        const std::string key = set.section(u'=', 0, 0).toStdString();
        const core::ParamEntry *e = core::findParam(key);
        if (!set.contains(u'=') || !e || !stepsWrite(steps, key)) {
            *why = QStringLiteral("--set %1: not an input of the %2 pre-calibration")
                       .arg(set, o.ccm ? QStringLiteral("CCM") : QStringLiteral("BMC"));
            return nullptr;
        }
        // Refused aloud, because the preset supplies this value and the user's one would not be
        // what counts.
        if (e->preset.any()) {
            *why = QStringLiteral("--set %1: the factory preset fills this input").arg(set);
            return nullptr;
        }
        session::PendingEdit in;
        if (!inputOf(*e, set.section(u'=', 1), &in, why)) {
            *why = QStringLiteral("--set ") + *why;
            return nullptr;
        }
        given.emplace_back(key, in);
    }
    QString prefix;
    const QStringList places = factoryFilePlaces(o);
    // The first place with a non-blank file ends the search; the full list is kept for the message
    // when none has one.
    for (const QString &place : places) {
        prefix = factoryPrefixOf(place);
        if (!prefix.isEmpty())
            break;
    }
    if (prefix.isEmpty()) {
        *why = QStringLiteral("the factory functions need the factory file (looked for %1)")
                   .arg(places.join(QStringLiteral(", ")));
        return nullptr;
    }
    if (!o.yes) {
        *why = QStringLiteral("precalibrate writes the factory preset into the BMC: give --yes");
        return nullptr;
    }
    // The prefix names the factory window's own commands, which a
    // pre-calibration does not send: the file only has to be there.
    return std::make_unique<PrecalibrateJob>(o, std::move(given));
}

} // namespace cli
