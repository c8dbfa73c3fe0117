// The serial side: a pseudo-terminal whose slave the tool opens as its port.
#pragma once

#include "link.h"

#include <QByteArray>
#include <QString>

class QSocketNotifier;

// Serial framing: LF ends a line, CR is dropped wherever it appears.
class PtyLink : public Link {
    Q_OBJECT
public:
    // Opens the master and keeps a slave descriptor of its own, so that the
    // pty does not hang up while no tool has it open. Null on failure.
    static PtyLink *open(QString *error, QObject *parent = nullptr);
    ~PtyLink() override;

    QByteArray name() const override { return slavePath_; }
    QByteArray slavePath() const { return slavePath_; }

protected:
    void writeNow(const QByteArray &bytes) override;
    // Closes the master, which hangs the slave up like a pulled adapter.
    void closeNow() override;

private:
    void hangUpWhenRead(int triesLeft);
    PtyLink(int master, int slave, QByteArray slavePath, QObject *parent);
    void readAvailable();
    void feed(const QByteArray &bytes);

    int master_;
    int slave_;
    QByteArray slavePath_;
    QSocketNotifier *readNotifier_;
    QByteArray line_;
};
