#include "session/replay_transport.h"

#include "session/receive_pacer.h"

#include <cmath>

namespace comm {

namespace {
// Handing on stops for the turn once this much time went by, as on the live
// receive path: the event loop stays responsive at any speed.
constexpr qint64 kTurnMs = 8;
// Read from the file in one turn at most: a line of a gigabyte is skipped
// over many turns.
constexpr qint64 kTurnBytes = qint64{4} << 20;
} // namespace

ReplayTransport::ReplayTransport(QObject *parent) : Transport(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ReplayTransport::turn);
}

QString ReplayTransport::endReason() {
    return QStringLiteral("end of the capture");
}

QString ReplayTransport::endText(bool chinese) const {
    QString text = chinese ? QStringLiteral("回放结束（%1 行）").arg(played_)
                           : QStringLiteral("Replay ended (%1 lines)").arg(played_);
    if (change_.changed)
        text +=
            chinese
                ? QStringLiteral("：捕获文件在回放中被改动（%1），回放停在第 %2 行之后")
                      .arg(change_.describe(true))
                      .arg(changedAfterLine_)
                : QStringLiteral(": the capture file changed while it played (%1); it stopped after line %2")
                      .arg(change_.describe(false))
                      .arg(changedAfterLine_);
    return text;
}

bool ReplayTransport::load(const QString &path) {
    close();
    return reader_.open(path);
}

void ReplayTransport::open() {
    close();
    if (!reader_.rewind()) {
        QTimer::singleShot(0, this, [this, g = generation_] {
            if (g == generation_)
                emit openFailed(reader_.error().isEmpty() ? QStringLiteral("no capture loaded")
                                                          : reader_.error());
        });
        return;
    }
    open_ = true;
    played_ = 0;
    change_ = {};
    originSet_ = false;
    haveNext_ = false;
    clock_.start();
    QTimer::singleShot(0, this, [this, g = generation_] {
        if (g != generation_)
            return;
        emit opened();
        timer_.start(0);
    });
}

void ReplayTransport::close() {
    ++generation_;
    open_ = false;
    timer_.stop();
    haveNext_ = false;
}

// The next received record into next_, reading about budget bytes at most.
CaptureReader::Step ReplayTransport::fetch(qint64 &budget) {
    while (!haveNext_) {
        const CaptureReader::Step got = reader_.stepInto(next_, budget);
        if (got != CaptureReader::Step::Record)
            return got;
        haveNext_ = next_.direction == core::CaptureDirection::Received;
    }
    if (!originSet_) {
        originMs_ = next_.ms;
        originSet_ = true;
    }
    return CaptureReader::Step::Record;
}

// One turn: the lines that are due, in pieces of at most kLinesPerPiece,
// until none is due or the turn's time is spent.
void ReplayTransport::turn() {
    if (!open_ || busy_)
        return;
    const quint64 generation = generation_;
    // A file cut short or replaced would play on as something else: it ends here.
    if (const CaptureChange c = reader_.change(); c.changed) {
        change_ = c;
        changedAfterLine_ = haveNext_ ? next_.line - 1 : reader_.linesRead();
        close();
        emit lost(endReason());
        return;
    }
    busy_ = true;
    QElapsedTimer turnClock;
    turnClock.start();
    QByteArray piece;
    std::vector<qint64> times;
    int lines = 0;
    bool ended = false;
    qint64 waitMs = 0;
    const auto handOn = [&] {
        if (piece.isEmpty())
            return true;
        const QByteArray out = std::move(piece);
        piece = QByteArray();
        pieceMs_ = std::move(times);
        times = {};
        lines = 0;
        emit dataReceived(out);
        pieceMs_.clear();
        return generation == generation_;
    };
    bool later = false;
    qint64 budget = kTurnBytes;
    for (;;) {
        const CaptureReader::Step got = fetch(budget);
        if (got == CaptureReader::Step::End) {
            ended = true;
            break;
        }
        if (got == CaptureReader::Step::Later) {
            later = true;
            break;
        }
        if (speed_ > 0) {
            // Times that go backwards play at once.
            const double due = static_cast<double>(next_.ms - originMs_) / speed_;
            const double late = due - static_cast<double>(clock_.elapsed());
            if (late > 0) {
                waitMs = static_cast<qint64>(std::ceil(late));
                break;
            }
        }
        const std::string_view line = core::withoutLineEnd(next_.bytes);
        piece.append(line.data(), static_cast<qsizetype>(line.size()));
        piece.append("\r\n", 2);
        times.push_back(next_.ms);
        haveNext_ = false;
        ++played_;
        if (++lines >= kLinesPerPiece || piece.size() >= kReceiveSlice) {
            if (!handOn()) {
                busy_ = false;
                return;
            }
            if (turnClock.elapsed() >= kTurnMs) {
                later = true;
                break;
            }
        }
    }
    const bool stillOpen = handOn();
    busy_ = false;
    if (!stillOpen)
        return;
    if (ended) {
        // Truncated while it played: the end came early.
        if (const CaptureChange c = reader_.change(); c.changed) {
            change_ = c;
            changedAfterLine_ = reader_.linesRead();
        }
        close();
        emit lost(endReason());
        return;
    }
    timer_.start(later ? 0 : static_cast<int>(std::min<qint64>(waitMs, 1000 * 60 * 60)));
}

} // namespace comm
