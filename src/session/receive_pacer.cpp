#include "session/receive_pacer.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace comm {

namespace {
// Handing on stops for the turn once this much time went by.
constexpr qint64 kTurnMs = 8;

// Where the piece starting at from ends: after its kLinesPerPiece-th LF.
qsizetype pieceEnd(const QByteArray &bytes, qsizetype from) {
    const char *data = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    auto at = static_cast<std::size_t>(from);
    for (int lines = 0; lines < kLinesPerPiece && at < size; ++lines) {
        const void *lf = std::memchr(data + at, '\n', size - at);
        if (!lf)
            return bytes.size();
        at = static_cast<std::size_t>(static_cast<const char *>(lf) - data) + 1;
    }
    return static_cast<qsizetype>(at);
}
} // namespace

QString notReadingReason() {
    return QStringLiteral("the peer is not reading: more than %1 KiB wait to be sent")
        .arg(kMaxPendingWrite / 1024);
}

ReceivePacer::ReceivePacer(Deliver deliver, QObject *parent) : QObject(parent), deliver_(std::move(deliver)) {
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, &ReceivePacer::take);
}

void ReceivePacer::attach(QIODevice *device) {
    reset();
    device_ = device;
    connect(device, &QIODevice::readyRead, this, &ReceivePacer::take);
    if (device->bytesAvailable() > 0)
        turn_.start();
}

void ReceivePacer::reset() {
    ++generation_;
    turn_.stop();
    if (device_)
        device_->disconnect(this);
    device_ = nullptr;
    slice_.clear();
    pos_ = 0;
    done_ = nullptr;
}

void ReceivePacer::finish(std::function<void()> done) {
    if (device_) {
        slice_ = slice_.mid(pos_) + device_->readAll();
        pos_ = 0;
        device_->disconnect(this);
        device_ = nullptr;
    }
    done_ = std::move(done);
    if (!busy_)
        turn_.start();
}

bool ReceivePacer::workLeft() const {
    return pos_ < slice_.size() || (device_ && device_->bytesAvailable() > 0) || done_;
}

// One turn: at most one slice from the device, handed on piece by piece
// until it is used up or the turn's time is spent.
void ReceivePacer::take() {
    // A handler that runs a nested event loop must not see pieces overtake
    // each other: the outer turn goes on once it returns.
    if (busy_)
        return;
    turn_.stop();
    if (pos_ >= slice_.size()) {
        slice_.clear();
        pos_ = 0;
        if (device_) {
            // As much as waits, not a whole slice: read() sizes its buffer by
            // what it is asked for, and most pieces are a line or two.
            const qint64 waiting = device_->bytesAvailable();
            slice_ = device_->read(waiting > 0 ? std::min(waiting, kReceiveSlice) : kReceiveSlice);
        }
        if (slice_.isEmpty()) {
            if (done_ && !device_) {
                const auto done = std::move(done_);
                done_ = nullptr;
                done();
            }
            return;
        }
    }
    const quint64 generation = generation_;
    busy_ = true;
    QElapsedTimer clock;
    clock.start();
    while (pos_ < slice_.size()) {
        const qsizetype end = pieceEnd(slice_, pos_);
        const QByteArray piece = slice_.mid(pos_, end - pos_);
        pos_ = end;
        deliver_(piece);
        if (generation != generation_ || clock.elapsed() >= kTurnMs)
            break;
    }
    busy_ = false;
    if (workLeft())
        turn_.start();
}

} // namespace comm
