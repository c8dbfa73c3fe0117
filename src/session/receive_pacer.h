// What a device receives, handed on in bounded pieces with the event loop
// running between them. What is not taken yet waits in the device's bounded
// read buffer and then in the kernel, which holds a flooding peer back:
// nothing is dropped and memory stays bounded.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QIODevice;

namespace comm {

// Bytes taken from the device at one time; also the size of its read buffer.
constexpr qint64 kReceiveSlice = 64 * 1024;
// Line ends (LF) in one handed-on piece at most: a piece of empty lines
// costs about what a piece of long ones does.
constexpr int kLinesPerPiece = 64;
// Bytes waiting to be written beyond which the peer counts as not reading.
constexpr qint64 kMaxPendingWrite = 64 * 1024;

// The reason a transport gives when it ends a link for kMaxPendingWrite.
QString notReadingReason();

class ReceivePacer : public QObject {
public:
    using Deliver = std::function<void(const QByteArray &piece)>;
    explicit ReceivePacer(Deliver deliver, QObject *parent = nullptr);

    // Takes from device from now on; whatever waited before is dropped.
    void attach(QIODevice *device);
    // Drops what waits and lets go of the device.
    void reset();
    // The device is about to go: what it still holds is taken now and handed
    // on like the rest, then done runs (unless reset() comes first).
    void finish(std::function<void()> done);

private:
    void take();
    bool workLeft() const;

    Deliver deliver_;
    QPointer<QIODevice> device_;
    QByteArray slice_;
    qsizetype pos_ = 0;
    std::function<void()> done_;
    QTimer turn_;
    quint64 generation_ = 0;
    bool busy_ = false;
};

} // namespace comm
