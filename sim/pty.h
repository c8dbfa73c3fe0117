// The serial side: a pseudo-terminal whose slave the tool opens as its port.
#pragma once

#include "link.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

class QSocketNotifier;
class QTimer;

// Serial framing: LF ends a line, CR is dropped wherever it appears.
class PtyLink : public Link {
    Q_OBJECT
public:
    // Opens the master and keeps a slave descriptor of its own, so that the
    // pty does not hang up while no tool has it open. Null on failure.
    static PtyLink *open(QString *error, QObject *parent = nullptr);
    ~PtyLink() override;

    // From now on bytes leave and are taken no faster than a line of `baud`
    // carries them, 11 bits a byte (start bit, 8 data bits, 2 stop bits).
    void pace(int baud);

    QByteArray name() const override { return slavePath_; }
    QByteArray slavePath() const { return slavePath_; }

protected:
    void writeNow(const QByteArray &bytes) override;
    // Closes the master, which hangs the slave up like a pulled adapter.
    void closeNow() override;

private:
    void hangUpWhenRead(int triesLeft);
    void writeRaw(const QByteArray &bytes);
    // Paced: hands the tool the bytes the line has carried by now.
    void drainOutput();
    PtyLink(int master, int slave, QByteArray slavePath, QObject *parent);
    void readAvailable();
    void feed(const QByteArray &bytes);

    int master_;
    int slave_;
    QByteArray slavePath_;
    QSocketNotifier *readNotifier_;
    QByteArray line_;

    // Pacing, in nanoseconds of paceClock_: when the line has carried the
    // last byte handed on (or is free again) in each direction.
    qint64 byteNs_ = 0; // 0: not paced
    QElapsedTimer paceClock_;
    qint64 outDone_ = 0, inDone_ = 0;
    QByteArray outQueue_;
    QTimer *outTimer_ = nullptr;
    QTimer *inTimer_ = nullptr;
    bool inHeld_ = false; // bytes wait in the pty for the line to carry them
    bool closeWhenDrained_ = false;
};
