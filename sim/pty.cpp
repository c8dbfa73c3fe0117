#include "pty.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char *what) {
    return QString::fromLatin1("%1: %2").arg(QLatin1String(what),
                                             QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PtyLink *PtyLink::open(QString *error, QObject *parent) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *error = systemError("posix_openpt");
        return nullptr;
    }
    auto failWith = [&](const char *what, int slave = -1) -> PtyLink * {
        *error = systemError(what);
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return nullptr;
    };
    if (::grantpt(master) != 0)
        return failWith("grantpt");
    if (::unlockpt(master) != 0)
        return failWith("unlockpt");
    const char *path = ::ptsname(master);
    if (!path)
        return failWith("ptsname");
    const QByteArray slavePath(path);
    if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0)
        return failWith("fcntl");

    const int slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return failWith("open slave");
    // Raw until the tool sets its own modes: no echo of our replies back to
    // us, no CR/LF translation either way.
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0)
        return failWith("tcgetattr", slave);
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave, TCSANOW, &tio) != 0)
        return failWith("tcsetattr", slave);
    return new PtyLink(master, slave, slavePath, parent);
}

PtyLink::PtyLink(int master, int slave, QByteArray slavePath, QObject *parent)
    : Link(parent), master_(master), slave_(slave), slavePath_(std::move(slavePath)),
      readNotifier_(new QSocketNotifier(master, QSocketNotifier::Read, this)) {
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyLink::readAvailable);
}

PtyLink::~PtyLink() {
    readNotifier_->setEnabled(false);
    if (master_ >= 0) {
        ::close(slave_);
        ::close(master_);
    }
}

void PtyLink::pace(int baud) {
    if (baud <= 0)
        return;
    byteNs_ = 11'000'000'000LL / baud;
    paceClock_.start();
    outTimer_ = new QTimer(this);
    inTimer_ = new QTimer(this);
    for (QTimer *timer : {outTimer_, inTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(outTimer_, &QTimer::timeout, this, &PtyLink::drainOutput);
    connect(inTimer_, &QTimer::timeout, this, &PtyLink::readAvailable);
}

namespace {

// Milliseconds until a time on the pacing clock, rounded up.
int msUntil(qint64 at, qint64 now) {
    return static_cast<int>(std::max<qint64>(0, (at - now + 999'999) / 1'000'000));
}

} // namespace

void PtyLink::closeNow() {
    readNotifier_->setEnabled(false);
    if (inTimer_)
        inTimer_->stop();
    if (!outQueue_.isEmpty()) {
        closeWhenDrained_ = true;
        return;
    }
    // Written bytes reach the slave's queue a moment later, not at once.
    QTimer::singleShot(10, this, [this] { hangUpWhenRead(200); });
}

void PtyLink::hangUpWhenRead(int triesLeft) {
    // A hang-up discards what the slave has not read yet, so give the tool
    // up to a second to take the last bytes.
    int unread = 0;
    if (triesLeft > 0 && ::ioctl(slave_, FIONREAD, &unread) == 0 && unread > 0) {
        QTimer::singleShot(5, this, [this, triesLeft] { hangUpWhenRead(triesLeft - 1); });
        return;
    }
    ::close(slave_);
    ::close(master_);
    master_ = slave_ = -1;
    emit closed();
}

void PtyLink::readAvailable() {
    char chunk[512];
    for (;;) {
        if (master_ < 0)
            return;
        qint64 want = sizeof chunk;
        if (byteNs_ > 0) {
            // Bytes that just turned up start their way down the line now;
            // the line gives no credit for the time it stood idle.
            const qint64 now = paceClock_.nsecsElapsed();
            if (!inHeld_)
                inDone_ = std::max(inDone_, now);
            want = std::min(want, (now - inDone_) / byteNs_);
            if (want <= 0) {
                inHeld_ = true;
                readNotifier_->setEnabled(false);
                inTimer_->start(msUntil(inDone_ + byteNs_, now));
                return;
            }
        }
        const ssize_t n = ::read(master_, chunk, static_cast<size_t>(want));
        if (n > 0) {
            inDone_ += n * byteNs_;
            feed(QByteArray(chunk, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (inHeld_ && !closing())
                readNotifier_->setEnabled(true);
            inHeld_ = false;
            return;
        }
        // EIO (or end of file) means no slave is open; our own descriptor
        // should prevent that, but do not spin on it if it happens.
        readNotifier_->setEnabled(false);
        QTimer::singleShot(100, this, [this] {
            if (master_ >= 0)
                readNotifier_->setEnabled(true);
        });
        return;
    }
}

void PtyLink::feed(const QByteArray &bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            const QByteArray line = line_;
            line_.clear();
            emit lineReceived(line);
        } else if (c != '\r') {
            line_ += c;
        }
    }
    if (line_.size() > kMaxPendingLine) {
        std::fprintf(stderr, "%s: line longer than %lld bytes dropped\n", slavePath_.constData(),
                     static_cast<long long>(kMaxPendingLine));
        line_.clear();
    }
}

void PtyLink::writeNow(const QByteArray &bytes) {
    if (byteNs_ == 0) {
        writeRaw(bytes);
        return;
    }
    if (outQueue_.isEmpty())
        outDone_ = std::max(outDone_, paceClock_.nsecsElapsed());
    outQueue_ += bytes;
    drainOutput();
}

void PtyLink::drainOutput() {
    const qint64 now = paceClock_.nsecsElapsed();
    qsizetype carried = 0;
    while (carried < outQueue_.size() && outDone_ + byteNs_ <= now) {
        outDone_ += byteNs_;
        ++carried;
    }
    if (carried > 0) {
        writeRaw(outQueue_.left(carried));
        outQueue_.remove(0, carried);
    }
    if (!outQueue_.isEmpty()) {
        outTimer_->start(msUntil(outDone_ + byteNs_, now));
    } else if (closeWhenDrained_) {
        closeWhenDrained_ = false;
        QTimer::singleShot(10, this, [this] { hangUpWhenRead(200); });
    }
}

void PtyLink::writeRaw(const QByteArray &bytes) {
    if (master_ < 0)
        return;
    qsizetype done = 0;
    bool discarded = false;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<qsizetype>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !discarded) {
            // A full queue means no tool is reading the slave: what waits
            // there is stale, so drop it rather than hand it to the next tool.
            ::tcflush(slave_, TCIFLUSH);
            discarded = true;
            std::fprintf(stderr, "%s: nobody reads the pty, queued output discarded\n",
                         slavePath_.constData());
        } else {
            std::fprintf(stderr, "%s: write failed: %s\n", slavePath_.constData(),
                         n < 0 ? std::strerror(errno) : "no progress");
            return;
        }
    }
}
