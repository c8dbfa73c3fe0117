// A transport that plays back the received lines of a saved capture at
// their recorded pace (times a speed) and swallows what the link sends.
#pragma once

#include "session/capture_file.h"
#include "session/transport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>
#include <vector>

namespace comm {

class ReplayTransport : public Transport {
    Q_OBJECT
public:
    explicit ReplayTransport(QObject *parent = nullptr);

    // Checks the file; the replay starts with open(). False: error() says why.
    bool load(const QString &path);
    const QString &error() const { return reader_.error(); }
    const QString &errorChinese() const { return reader_.errorChinese(); }
    const core::CaptureHeader &header() const { return reader_.header(); }
    // The recorded pace times speed; 0: as fast as the event loop allows.
    void setSpeed(double speed) { speed_ = speed < 0 ? 0 : speed; }
    double speed() const { return speed_; }
    // Received lines handed on since the last open().
    qint64 linesPlayed() const { return played_; }
    // While a piece is handed on: the recorded time (ms since the epoch) of
    // its line i; nothing past its lines or between pieces.
    std::optional<qint64> lineMs(std::size_t i) const {
        return i < pieceMs_.size() ? std::optional(pieceMs_[i]) : std::nullopt;
    }

    void open() override;
    void close() override;
    void write(const QByteArray &) override {}
    bool isOpen() const override { return open_; }

    // The reason lost() gives when the capture has been played to its end.
    static QString endReason();
    // What the end of the last replay is called: "Replay ended (N lines)",
    // with where and how the file changed when it did.
    QString endText(bool chinese) const;

private:
    void turn();
    CaptureReader::Step fetch(qint64 &budget);

    CaptureReader reader_;
    double speed_ = 1.0;
    bool open_ = false;
    bool busy_ = false;
    quint64 generation_ = 0;
    qint64 played_ = 0;
    // Why the last replay ended early: the file changed under it.
    CaptureChange change_;
    qint64 changedAfterLine_ = 0;
    qint64 originMs_ = 0;
    bool originSet_ = false;
    // The next received record, once fetched.
    CaptureEntry next_;
    bool haveNext_ = false;
    std::vector<qint64> pieceMs_; // the recorded times of the piece being handed on
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace comm
