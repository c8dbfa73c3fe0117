// One connected peer of the simulator: a TCP client or the pseudo-terminal.
// Each assembles its own bytes into lines by its transport's framing.
#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void write(const QByteArray &bytes) = 0;
    virtual QByteArray name() const = 0;

signals:
    // A complete line without its line end.
    void lineReceived(const QByteArray &line);
    void closed();
};

// Longest partial line kept while waiting for its end.
constexpr qsizetype kMaxPendingLine = 64 * 1024;

// TCP framing: a line ends at CR LF; a lone LF stays part of the line.
class TcpLink : public Link {
    Q_OBJECT
public:
    explicit TcpLink(QTcpSocket *socket, QObject *parent = nullptr);
    void write(const QByteArray &bytes) override;
    QByteArray name() const override { return name_; }

private:
    void readAvailable();

    QTcpSocket *socket_;
    QByteArray name_;
    QByteArray buffer_;
};
