// Opens the link, runs one job on the event loop, maps its end to the exit status.
#include "cli.h"

#include "session/capture.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/serial_transport.h"
#include "session/tcp_transport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {
// runCommand builds a job and either runs it alone on the event loop or hands it to a LinkRun. The
// LinkRun owns the transports, the link and the device, starts the job once the link is ready, and
// keeps the first end it sees as the status. ParameterAsker works through a list of parameters
// with one request in flight at a time. The status travels through the finished signals, not
// through the event loop's exit code, and work that could end at once is posted so that exec is
// already running. The flags below track the counter on stderr, which is wiped before other text
// is printed.
bool progressShown = false;
bool progressQuiet = false;
// Connecting and, over the relay, logging in: a bound for both together.
constexpr int kOpenBoundMs = 10000;
} // namespace

void out(const QString &text) {
    endProgress();
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Without the flush, a reader at the other end of a pipe would get the lines late, in blocks.
    std::fflush(stdout);
}

void note(const QString &text) {
    endProgress();
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

void quietProgress() {
    progressQuiet = true;
}

void progress(int done, int total) {
    // The counter redraws itself with a carriage return, which only works on a terminal, so a
    // redirected stderr gets none of it.
    if (progressQuiet || !::isatty(STDERR_FILENO))
        return;
    std::fprintf(stderr, "\r%d/%d", done, total);
    progressShown = true;
}

void endProgress() {
    if (!progressShown)
        return;
    // Back to the first column, then erase to the end of the line, so that the next text starts on
    // an empty line.
    std::fputs("\r\033[K", stderr);
    progressShown = false;
}

void Job::out(const QString &text) const {
    // With a pack name set, results go to stderr behind that name and stdout stays untouched.
    if (options_.pack.isEmpty())
        cli::out(text);
    else
        cli::note(options_.pack + QStringLiteral(": ") + text);
}

void Job::note(const QString &text) const {
    cli::note(options_.pack.isEmpty() ? text : options_.pack + QStringLiteral(": ") + text);
}

void Job::finish(int status) {
    if (finished_)
        return;
    // Set before the signal, so a slot that calls finish again changes nothing and the first
    // status stands.
    finished_ = true;
    emit finished(status);
}

void Job::linkLost(const QString &reason) {
    note(QStringLiteral("link lost: ") + reason);
    finish(kLink);
}

ParameterAsker::ParameterAsker(const Options &options, std::vector<Item> items, QObject *parent)
    : QObject(parent), options_(options), items_(std::move(items)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        // ask has already counted the request that timed out, so retries is the number of extra
        // requests. With retries 2, the timeouts after tries 1 and 2 ask again and the one after
        // try 3 settles as NoReply.
        if (tries_ <= options_.retries) {
            ask();
            return;
        }
        settle(Item::Result::NoReply);
    });
}

void ParameterAsker::start() {
    next_ = 0;
    tries_ = 0;
    // An empty list reports done from inside start, so done must be connected before start is
    // called.
    if (items_.empty()) {
        emit done();
        return;
    }
    ask();
}

void ParameterAsker::ask() {
    session::Parameter *p = items_[next_].parameter;
    ++tries_;
    // A retry comes here with the last connection still in place; keeping it would settle one item
    // twice and skip the next.
    disconnect(watching_);
    watching_ = connect(p, &session::Parameter::changed, this, [this, p] {
        // Done without a value, or a refusal that only means no reply, leaves the item open: the
        // timer here decides when to ask again.
        if (p->status() == session::ParamStatus::Done && p->value().kind != session::ParamValue::Kind::None)
            settle(Item::Result::Answered);
        else if (p->status() == session::ParamStatus::Refused &&
                 p->reason() != session::RefusalReason::NoReply)
            settle(Item::Result::Refused);
    });
    // The timer runs before the request goes out. If read changed the parameter at once, settle
    // could still stop the timer; started afterwards, it would run on for an item already settled.
    timer_->start(options_.timeoutMs);
    p->read();
}

void ParameterAsker::settle(Item::Result result) {
    // The connection goes before next_ moves on, as a late change of this parameter would
    // otherwise settle the next one.
    disconnect(watching_);
    timer_->stop();
    items_[next_].result = result;
    ++next_;
    tries_ = 0;
    progress(static_cast<int>(next_), static_cast<int>(items_.size()));
    if (next_ < items_.size()) {
        // From the event loop: a reply may still be on its way through the caller.
        QTimer::singleShot(0, this, &ParameterAsker::ask);
        return;
    }
    endProgress();
    emit done();
}

// A refusal proves that the device is there, yet it is no success. Answered with NoReply gives
// kFailed, NoReply alone gives kLink, and an empty list gives kDone.
int ParameterAsker::status() const {
    bool anyAnswered = false;
    bool anyFailed = false;
    for (const Item &i : items_) {
        anyAnswered = anyAnswered || i.result == Item::Result::Answered || i.result == Item::Result::Refused;
        anyFailed = anyFailed || i.result != Item::Result::Answered;
    }
    if (!anyFailed)
        return kDone;
    return anyAnswered ? kFailed : kLink;
}

// The link's parts, in the order they are made.
struct LinkRun::Parts {
    // The link takes the state and both transports, and the device takes the link. Members are
    // destroyed in reverse, so each goes before what it was built on; keep this order.
    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link{state, nullptr, {&serial, &tcp}, QString()};
    session::Device device{link};
    std::unique_ptr<QObject> events;
    // Made only when asked for: its ring is allocated whole.
    std::unique_ptr<session::Capture> capture;
    QTimer openBound;
};

LinkRun::LinkRun(const Options &options, std::unique_ptr<Job> job, QObject *eventLog, QObject *parent)
    : QObject(parent), options_(options), d_(std::make_unique<Parts>()), job_(std::move(job)) {
    comm::Link &link = d_->link;
    link.setChinese(false);
    d_->device.feedRunningInformation();
    link.setPollsDevice(job_->pollsDevice());
    job_->bind(&link, &d_->device);
    connect(job_.get(), &Job::finished, this, &LinkRun::end);
    d_->events = recordEvents(options, link, d_->device, eventLog);

    comm::LinkSettings s;
    s.bmcNumber = options.bmc;
    if (options.via == Options::Via::Serial) {
        s.transport = comm::LinkSettings::Transport::Serial;
        s.serialDevice = options.device;
    } else {
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = options.via == Options::Via::Relay ? comm::LinkSettings::NetworkMode::Remote
                                                           : comm::LinkSettings::NetworkMode::Direct;
        s.address = options.host;
        s.port = options.port;
        s.password = options.password;
    }
    link.setSettings(s);

    d_->openBound.setSingleShot(true);
    connect(&d_->openBound, &QTimer::timeout, this, [this] {
        // begin leaves this timer running, so it may still fire during the job and must then do
        // nothing.
        if (begun_ || ended_)
            return;
        job_->note(options_.via == Options::Via::Relay
                       ? QStringLiteral("the relay did not accept the login in time")
                       : QStringLiteral("the link did not open in time"));
        end(kLink);
    });
    connect(&link, &comm::Link::phaseChanged, this, [this](comm::LinkPhase phase, const QString &reason) {
        if (ended_)
            return;
        if (phase == comm::LinkPhase::Running) {
            // A direct or serial link is ready as soon as it runs; over the relay, loggedIn starts
            // the job instead.
            if (options_.via != Options::Via::Relay)
                QTimer::singleShot(0, this, &LinkRun::begin);
            return;
        }
        if (phase != comm::LinkPhase::Idle || job_->isFinished())
            return;
        const QString text = reason.isEmpty() ? QStringLiteral("the link ended") : reason;
        // The link ended before the job started. A refused password has already been reported, so
        // it adds no second message and ends as kFailed, not as kLink.
        if (!begun_) {
            if (!loginRefused_)
                job_->note(QStringLiteral("bms-cli: cannot open the link: ") + text);
            end(loginRefused_ ? kFailed : kLink);
            return;
        }
        // After the job's own objects have seen the loss.
        QTimer::singleShot(0, job_.get(), [this, text] {
            if (!job_->isFinished())
                job_->linkLost(text);
        });
    });
    connect(&link, &comm::Link::loginFailed, this, [this](comm::LoginFailure why) {
        if (begun_ || ended_ || options_.via != Options::Via::Relay)
            return;
        if (why == comm::LoginFailure::PasswordTooLong) {
            job_->note(QStringLiteral("bms-cli: the password is too long for the relay"));
            return;
        }
        job_->note(QStringLiteral("bms-cli: the relay refused the password"));
        loginRefused_ = true;
    });
    // The relay takes requests once the login is accepted.
    connect(&link, &comm::Link::loggedIn, this, [this] {
        if (!begun_ && options_.via == Options::Via::Relay)
            QTimer::singleShot(0, this, [this] {
                // The link may have dropped between the login and this turn of the event loop.
                if (!begun_ && d_->link.isLinkRunning())
                    begin();
            });
    });
    connect(&link, &comm::Link::startRefused, this, [this](const QString &, const QString &text) {
        if (ended_)
            return;
        job_->note(QStringLiteral("bms-cli: ") + text);
        end(kUsage);
    });
}

LinkRun::~LinkRun() {
    // Set first, so that the phase change caused by closing the link is ignored by the handlers
    // above.
    ended_ = true;
    if (d_->link.isLinkRunning())
        d_->link.toggleLink();
    if (d_->capture)
        d_->capture->stopFile();
    // The job's reader or writer goes before the parameters it watches.
    job_.reset();
}

void LinkRun::start() {
    if (!options_.capture.isEmpty()) {
        d_->capture = std::make_unique<session::Capture>();
        d_->capture->follow(d_->link);
        QString why;
        if (!d_->capture->startFile(options_.capture, nullptr, &why)) {
            job_->note(QStringLiteral("bms-cli: ") + why);
            // Posted because the caller enters exec only after start returns, and an exit
            // requested before that would be lost. The link is never opened on this path.
            QTimer::singleShot(0, this, [this] { end(kFailed); });
            return;
        }
        connect(d_->capture.get(), &session::Capture::fileFailed, this,
                [this](const QString &, const QString &english) {
                    job_->note(QStringLiteral("bms-cli: ") + english);
                });
    }
    // A longer reply timeout stretches the bound: 3000 ms still gives 10000, 15000 gives 15000.
    d_->openBound.start(std::max(kOpenBoundMs, options_.timeoutMs));
    QTimer::singleShot(0, &d_->link, &comm::Link::toggleLink);
}

void LinkRun::begin() {
    // Ready signals are posted, so an end or an earlier begin may have come in between; the job
    // starts once at most.
    if (begun_ || ended_ || job_->isFinished())
        return;
    begun_ = true;
    job_->start();
}

void LinkRun::end(int status) {
    if (ended_)
        return;
    ended_ = true;
    status_ = status;
    d_->openBound.stop();
    emit finished(status);
}

int runCommand(const Options &options, const Command &command) {
    if (!options.manifest.isEmpty())
        return runFleet(options, command);
    QString why;
    std::unique_ptr<Job> job = command.make(options, &why);
    if (!job) {
        note(QStringLiteral("bms-cli %1: %2").arg(QLatin1String(command.name), why));
        return kUsage;
    }
    if (const int refused = job->preflight(); refused != kDone)
        return refused;
    int status = kDone;
    // This comes before the address check, so a job that needs no link runs without one being
    // given.
    if (!command.needsLink || job->offline()) {
        // Capturing status by reference holds because exec returns before this function does.
        QObject::connect(job.get(), &Job::finished, qApp, [&status](int s) {
            status = s;
            QCoreApplication::exit(0);
        });
        QTimer::singleShot(0, job.get(), &Job::start);
        QCoreApplication::exec();
        return status;
    }
    if (options.via == Options::Via::None) {
        note(QStringLiteral("bms-cli %1: give --tcp HOST:PORT, --relay HOST:PORT or --serial DEVICE")
                 .arg(QLatin1String(command.name)));
        return kUsage;
    }
    LinkRun run(options, std::move(job));
    QObject::connect(&run, &LinkRun::finished, qApp, [] { QCoreApplication::exit(0); });
    run.start();
    QCoreApplication::exec();
    endProgress();
    return run.status();
}

} // namespace cli
