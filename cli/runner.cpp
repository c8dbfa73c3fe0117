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
bool progressShown = false;
// Connecting and, over the relay, logging in: a bound for both together.
constexpr int kOpenBoundMs = 10000;
} // namespace

void out(const QString &text) {
    endProgress();
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void note(const QString &text) {
    endProgress();
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

void progress(int done, int total) {
    if (!::isatty(STDERR_FILENO))
        return;
    std::fprintf(stderr, "\r%d/%d", done, total);
    progressShown = true;
}

void endProgress() {
    if (!progressShown)
        return;
    std::fputs("\r\033[K", stderr);
    progressShown = false;
}

void Job::finish(int status) {
    if (finished_)
        return;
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
    if (items_.empty()) {
        emit done();
        return;
    }
    ask();
}

void ParameterAsker::ask() {
    session::Parameter *p = items_[next_].parameter;
    ++tries_;
    disconnect(watching_);
    watching_ = connect(p, &session::Parameter::changed, this, [this, p] {
        if (p->status() == session::ParamStatus::Done && p->value().kind != session::ParamValue::Kind::None)
            settle(Item::Result::Answered);
        else if (p->status() == session::ParamStatus::Refused &&
                 p->reason() != session::RefusalReason::NoReply)
            settle(Item::Result::Refused);
    });
    timer_->start(options_.timeoutMs);
    p->read();
}

void ParameterAsker::settle(Item::Result result) {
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

int runCommand(const Options &options, const Command &command) {
    QString why;
    std::unique_ptr<Job> job = command.make(options, &why);
    if (!job) {
        note(QStringLiteral("bms-cli %1: %2").arg(QLatin1String(command.name), why));
        return kUsage;
    }
    if (const int refused = job->preflight(); refused != kDone)
        return refused;
    int status = kDone;
    QObject::connect(job.get(), &Job::finished, qApp, [&status](int s) {
        status = s;
        QCoreApplication::exit(0);
    });
    if (!command.needsLink || job->offline()) {
        QTimer::singleShot(0, job.get(), &Job::start);
        QCoreApplication::exec();
        return status;
    }
    if (options.via == Options::Via::None) {
        note(QStringLiteral("bms-cli %1: give --tcp HOST:PORT, --relay HOST:PORT or --serial DEVICE")
                 .arg(QLatin1String(command.name)));
        return kUsage;
    }

    comm::LinkState state;
    comm::SerialTransport serial;
    comm::TcpTransport tcp;
    comm::Link link(state, nullptr, {&serial, &tcp}, QString());
    link.setChinese(false);
    session::Device device(link);
    device.feedRunningInformation();
    link.setPollsDevice(job->pollsDevice());
    job->bind(&link, &device);
    const std::unique_ptr<QObject> events = recordEvents(options, link, device);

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
    // Made only when asked for: its ring is allocated whole.
    std::unique_ptr<session::Capture> capture;
    if (!options.capture.isEmpty()) {
        capture = std::make_unique<session::Capture>();
        capture->follow(link);
        QString why;
        if (!capture->startFile(options.capture, nullptr, &why)) {
            note(QStringLiteral("bms-cli: ") + why);
            return kFailed;
        }
        QObject::connect(
            capture.get(), &session::Capture::fileFailed, qApp,
            [](const QString &, const QString &english) { note(QStringLiteral("bms-cli: ") + english); });
    }

    bool begun = false;
    // A refused login is an answer, not a dead link: exit 1 like every refusal.
    bool loginRefused = false;
    const auto begin = [&] {
        if (begun || job->isFinished())
            return;
        begun = true;
        job->start();
    };
    QTimer openBound;
    openBound.setSingleShot(true);
    QObject::connect(&openBound, &QTimer::timeout, qApp, [&] {
        if (begun)
            return;
        note(options.via == Options::Via::Relay ? QStringLiteral("the relay did not accept the login in time")
                                                : QStringLiteral("the link did not open in time"));
        status = kLink;
        QCoreApplication::exit(0);
    });
    QObject::connect(&link, &comm::Link::phaseChanged, qApp,
                     [&](comm::LinkPhase phase, const QString &reason) {
                         if (phase == comm::LinkPhase::Running) {
                             if (options.via != Options::Via::Relay)
                                 QTimer::singleShot(0, qApp, begin);
                             return;
                         }
                         if (phase != comm::LinkPhase::Idle || job->isFinished())
                             return;
                         const QString text = reason.isEmpty() ? QStringLiteral("the link ended") : reason;
                         if (!begun) {
                             if (loginRefused) {
                                 status = kFailed;
                                 QCoreApplication::exit(0);
                                 return;
                             }
                             note(QStringLiteral("bms-cli: cannot open the link: ") + text);
                             status = kLink;
                             QCoreApplication::exit(0);
                             return;
                         }
                         // After the job's own objects have seen the loss.
                         QTimer::singleShot(0, job.get(), [&job, text] {
                             if (!job->isFinished())
                                 job->linkLost(text);
                         });
                     });
    QObject::connect(&link, &comm::Link::loginFailed, qApp, [&](comm::LoginFailure why) {
        if (begun || options.via != Options::Via::Relay)
            return;
        if (why == comm::LoginFailure::PasswordTooLong) {
            note(QStringLiteral("bms-cli: the password is too long for the relay"));
            return;
        }
        note(QStringLiteral("bms-cli: the relay refused the password"));
        loginRefused = true;
    });
    // The relay takes requests once the login is accepted.
    QObject::connect(&link, &comm::Link::loggedIn, qApp, [&] {
        if (!begun && options.via == Options::Via::Relay)
            QTimer::singleShot(0, qApp, [&] {
                if (!begun && link.isLinkRunning())
                    begin();
            });
    });
    QObject::connect(&link, &comm::Link::startRefused, qApp, [&](const QString &, const QString &text) {
        note(QStringLiteral("bms-cli: ") + text);
        status = kUsage;
        QCoreApplication::exit(0);
    });

    openBound.start(std::max(kOpenBoundMs, options.timeoutMs));
    QTimer::singleShot(0, &link, &comm::Link::toggleLink);
    QCoreApplication::exec();
    endProgress();
    if (link.isLinkRunning())
        link.toggleLink();
    if (capture)
        capture->stopFile();
    // The job's reader or writer goes before the parameters it watches.
    job.reset();
    return status;
}

} // namespace cli
