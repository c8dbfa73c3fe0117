// What bms-sim answers with when it plays a saved capture back: the replies
// the tool received, filed under the request they answered, and the lines
// that came of the far end's own accord.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class ReplayBook {
public:
    struct Timed {
        qint64 ms; // from the capture's first record
        QByteArray line;
    };

    // Reads a capture; damaged records are counted and left out.
    bool load(const QString &path, QString *error);
    // The lines recorded in answer to a request (a line as the tool sends
    // it, without its end) with the same identifier and sub-code, from the
    // occurrence recorded nearest to atMs. Empty: no answer was recorded.
    QList<QByteArray> answer(const QByteArray &request, qint64 atMs) const;
    const QList<Timed> &unsolicited() const { return unsolicited_; }
    qint64 damaged() const { return damaged_; }
    qint64 requests() const { return requests_; }

    // Requests that share this are answered alike: the type without a relay
    // "S", and for a CAN request ("6") its identifier and sub-code (the first
    // two digits of d1). Empty for a line that is not a request.
    static QByteArray keyOf(const QByteArray &request);

private:
    struct Occurrence {
        qint64 ms;
        QList<QByteArray> lines;
    };
    QHash<QByteArray, QList<Occurrence>> replies_;
    QList<Timed> unsolicited_;
    qint64 damaged_ = 0;
    qint64 requests_ = 0;
};
