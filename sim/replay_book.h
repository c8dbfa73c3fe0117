// What bms-sim answers with when it plays a saved capture back: the replies
// the tool received, filed under the request they answered, and the lines
// that came of the far end's own accord. The capture is read with the tool's
// own reader as it plays, a few seconds ahead, never held whole.
#pragma once

#include "session/capture_file.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <deque>
#include <optional>

class ReplayBook {
public:
    struct Counts {
        qint64 requests = 0;
        qint64 unsolicited = 0;
        qint64 damaged = 0;
    };
    // One pass over the whole file, nothing kept: whether it is a capture
    // this build reads, and what it holds.
    static bool survey(const QString &path, Counts *counts, QString *error);

    // Plays from the first record on.
    bool open(const QString &path, QString *error);
    // The lines recorded in answer to a request (a line as the tool sends
    // it, without its end) with the same identifier and sub-code, from the
    // occurrence recorded nearest to atMs (ms from the first record; it only
    // grows from call to call). Empty: no answer was recorded.
    QList<QByteArray> answer(const QByteArray &request, qint64 atMs);
    // The unsolicited lines due by atMs, in order; nextMs: when to ask again
    // (-1: none is left).
    QList<QByteArray> dueUnsolicited(qint64 atMs, qint64 *nextMs);

    // Requests that share this are answered alike: the type without a relay
    // "S", and for a CAN request ("6") its identifier and sub-code (the first
    // two digits of d1). Empty for a line that is not a request.
    static QByteArray keyOf(const QByteArray &request);

private:
    struct Occurrence {
        qint64 ms;
        QList<QByteArray> lines;
    };
    // The open occurrence of each key: the latest request sent with it.
    struct Open {
        QByteArray key;
        QByteArray replyId; // CAN requests: the identifier the reply carries
        QByteArray sub;
        qint64 ms;
    };
    struct Timed {
        qint64 ms;
        QByteArray line;
    };
    // Files one record: keep false only counts.
    void take(const comm::CaptureEntry &e, bool keep);
    // Reads the records up to ms (from the first record) and a while beyond.
    void readTo(qint64 ms);
    // Forgets what can no longer be the nearest answer from atMs on.
    void prune(qint64 atMs);

    comm::CaptureReader reader_;
    comm::CaptureEntry next_;
    bool haveNext_ = false;
    bool end_ = true;
    std::optional<qint64> origin_;
    QList<Open> open_;
    QHash<QByteArray, std::deque<Occurrence>> replies_;
    std::deque<Timed> unsolicited_;
    Counts counts_;
};
