// One connected peer of the simulator: a TCP client or the pseudo-terminal.
// Each assembles its own bytes into lines by its transport's framing.
#pragma once

#include <QByteArray>
#include <QObject>

#include <random>

class QTcpSocket;
class QTimer;

class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hands bytes to the transport, at once or piece by piece when split.
    void write(const QByteArray &bytes);
    // From now on every write leaves in pieces of 1 to maxPiece bytes, 0 to
    // 2 ms apart, in order. The pieces follow the seed alone.
    void split(std::seed_seq &seed, int maxPiece);
    // Closes once everything written so far has left; later writes are lost.
    void closeWhenWritten();
    bool closing() const { return closing_; }
    bool isSplit() const { return pacer_ != nullptr; }
    virtual QByteArray name() const = 0;

signals:
    // A complete line without its line end.
    void lineReceived(const QByteArray &line);
    void closed();

protected:
    virtual void writeNow(const QByteArray &bytes) = 0;
    // Ends the connection; emits closed() once the peer is gone.
    virtual void closeNow() = 0;

private:
    void writePiece();

    QTimer *pacer_ = nullptr; // set while split
    std::mt19937 random_;
    int maxPiece_ = 1;
    QByteArray queue_;
    bool closing_ = false;
};

// Longest partial line kept while waiting for its end.
constexpr qsizetype kMaxPendingLine = 64 * 1024;

// TCP framing: a line ends at CR LF; a lone LF stays part of the line.
class TcpLink : public Link {
    Q_OBJECT
public:
    explicit TcpLink(QTcpSocket *socket, QObject *parent = nullptr);
    ~TcpLink() override;
    QByteArray name() const override { return name_; }

protected:
    void writeNow(const QByteArray &bytes) override;
    void closeNow() override;

private:
    void readAvailable();

    QTcpSocket *socket_;
    QByteArray name_;
    QByteArray buffer_;
};
