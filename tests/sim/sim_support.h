// What the simulator tests share: peers over TCP and the pty, the simulator
// as a child process, and decoders of their own for its replies, so that a
// layout slip on either side shows.
#pragma once

#include "core/bic_codec.h"
#include "core/calibration.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"
#include "support/child_process.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace simtest {

inline constexpr int kTimeout = 15000;

// Lines arrive as "...,\r\n"; a line is only complete with both.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void send(const QByteArray &bytes) = 0;

    QList<QByteArray> lines;
    QByteArray pending;

protected:
    void feed(const QByteArray &bytes) {
        pending += bytes;
        qsizetype end;
        while ((end = pending.indexOf("\r\n")) >= 0) {
            lines.append(pending.left(end));
            pending.remove(0, end + 2);
        }
    }
};

class TcpPeer : public Peer {
public:
    TcpPeer() {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { feed(socket.readAll()); });
    }
    bool connectTo(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kTimeout);
    }
    void send(const QByteArray &bytes) override {
        socket.write(bytes);
        socket.flush();
    }
    // Waits for the far end to close, keeping what came before.
    bool waitClosed() {
        const bool closed =
            QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, kTimeout);
        feed(socket.readAll());
        return closed;
    }
    QTcpSocket socket;
};

class PtyPeer : public Peer {
public:
    ~PtyPeer() override { close(); }
    bool open(const QString &path) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return false;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            char chunk[256];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
                feed(QByteArray(chunk, static_cast<qsizetype>(n)));
            // End of file or EIO: the master is gone.
            if (n == 0 || errno != EAGAIN) {
                hungUp = true;
                notifier->setEnabled(false);
            }
        });
        return true;
    }
    void close() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void send(const QByteArray &bytes) override {
        QCOMPARE(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }
    int fd = -1;
    bool hungUp = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

// One bms-sim process with its stdout collected line by line.
class Sim {
public:
    explicit Sim(const QStringList &args) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            partial += process.readAllStandardOutput();
            qsizetype end;
            while ((end = partial.indexOf('\n')) >= 0) {
                out.append(partial.left(end));
                partial.remove(0, end + 1);
            }
        });
        process.start(qEnvironmentVariable("BMS_SIM"), args);
    }
    ~Sim() { process.stop(0); }
    // Waits for the "listening" or "pty" line.
    bool ready() {
        const bool seen = QTest::qWaitFor(
            [this] { return !out.isEmpty() || process.state() == QProcess::NotRunning; }, kTimeout);
        if (!seen || out.isEmpty())
            return false;
        const QByteArray first = out.first();
        if (first.startsWith("listening 127.0.0.1:"))
            port = static_cast<quint16>(first.mid(20).toUInt());
        else if (first.startsWith("pty "))
            ptyPath = QString::fromLocal8Bit(first.mid(4));
        return port != 0 || !ptyPath.isEmpty();
    }
    // Waits for "update listening 127.0.0.1:P".
    bool updateReady() {
        const QByteArray prefix = "update listening 127.0.0.1:";
        auto find = [&] {
            for (const QByteArray &line : std::as_const(out))
                if (line.startsWith(prefix))
                    updatePort = static_cast<quint16>(line.mid(prefix.size()).toUInt());
            return updatePort != 0;
        };
        return QTest::qWaitFor([&] { return find() || process.state() == QProcess::NotRunning; }, kTimeout) &&
               updatePort != 0;
    }
    bool printed(const QByteArray &line) const { return out.contains(line); }
    bool waitPrinted(const QByteArray &line) {
        return QTest::qWaitFor([&] { return printed(line); }, kTimeout);
    }

    test::ChildProcess process;
    QList<QByteArray> out;
    QByteArray partial;
    quint16 port = 0;
    quint16 updatePort = 0;
    QString ptyPath;
};

// Sends a request and then a marker that is always answered, under a BMC
// field of its own; what arrives before the marker's answer belongs to the
// request, so "no answer" is checked without waiting for a time.
inline bool exchange(Peer &peer, const QByteArray &request, bool relay, QList<QByteArray> *answers) {
    const QByteArray marker = relay ? "T,0000FFFF,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n"
                                    : "T,0000FFFF,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
    peer.lines.clear();
    peer.send(request);
    peer.send(marker);
    auto markerAt = [&] {
        for (qsizetype i = 0; i < peer.lines.size(); ++i)
            if (peer.lines[i].startsWith("T,0000FFFF,7,09A10101,"))
                return i;
        return qsizetype(-1);
    };
    if (!QTest::qWaitFor([&] { return markerAt() >= 0; }, kTimeout))
        return false;
    const qsizetype at = markerAt();
    *answers = peer.lines.mid(0, at);
    peer.lines.remove(0, at + 1);
    return true;
}

struct Frame {
    QByteArray bmc, type, id, d1, d2;
};

// "T,<bmc>,7,<id>,<d1>,<d2>," with 8 upper-case hex digits in each.
inline std::optional<Frame> parseFrame(const QByteArray &line) {
    static const QRegularExpression shape(
        QStringLiteral("^T,([0-9A-F]{8}),7,([0-9A-F]{8}),([0-9A-F]{8}),([0-9A-F]{8}),$"));
    const auto m = shape.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return Frame{m.captured(1).toLatin1(), "7", m.captured(2).toLatin1(), m.captured(3).toLatin1(),
                 m.captured(4).toLatin1()};
}

inline quint32 hex(const QByteArray &text) {
    return text.toUInt(nullptr, 16);
}
inline float hexFloat(const QByteArray &text) {
    return std::bit_cast<float>(hex(text));
}
inline int hexSigned8(const QByteArray &text) {
    return static_cast<qint8>(static_cast<quint8>(hex(text)));
}

inline QByteArray relayLine(const QByteArray &type, const QByteArray &fields = {}) {
    return "T,05F5E100," + type + "," + fields + "\r\n";
}

// A read as the tool sends it: both data words unused.
inline QByteArray readLine(const QByteArray &id) {
    return "T,05F5E100,6," + id + ",FFFFFFFF,FFFFFFFF,\r\n";
}

// A request with both data words given, "id,d1,d2".
inline QByteArray requestLine(const QByteArray &words) {
    return "T,05F5E100,6," + words + ",\r\n";
}

inline QByteArray floatWord(float value) {
    return QByteArray::number(std::bit_cast<quint32>(value), 16).toUpper().rightJustified(8, '0');
}

// The answers to a batch of lines, each a well-formed reply line.
inline bool askFrames(Peer &peer, const QByteArray &requests, QList<Frame> *frames) {
    QList<QByteArray> answers;
    if (!exchange(peer, requests, false, &answers))
        return false;
    frames->clear();
    for (const QByteArray &line : answers) {
        const auto frame = parseFrame(line);
        if (!frame) {
            qWarning("malformed answer %s", line.constData());
            return false;
        }
        frames->append(*frame);
    }
    return true;
}

// Each step is "request>the answer it starts with", nothing after ">" for
// no answer at all; several answers are joined by ";".
inline void runSteps(Peer &peer, const QByteArrayList &steps) {
    for (const QByteArray &step : steps) {
        const QByteArrayList parts = step.split('>');
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(parts[0]), &f));
        QByteArrayList answers;
        for (const Frame &frame : f)
            answers.append(frame.id + "," + frame.d1 + "," + frame.d2);
        const QByteArray got = answers.join(';');
        QVERIFY2(parts[1].isEmpty() ? got.isEmpty() : got.startsWith(parts[1]),
                 (parts[0] + " -> '" + got + "'").constData());
    }
}

// Seconds, or kilowatt-hours with the watt-hours of d2 below them.
inline double recordValue(const Frame &f, bool seconds) {
    return seconds ? hex(f.d1) : hex(f.d1) + static_cast<double>(hexFloat(f.d2)) / 1000;
}

// What bms-sim printed behind a prefix ("> " sent, "x " dropped, "~ "
// damaged), without the prefix.
inline QList<QByteArray> printedAs(const Sim &sim, const QByteArray &prefix) {
    QList<QByteArray> lines;
    for (const QByteArray &line : sim.out)
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    return lines;
}

inline qsizetype printedCount(const Sim &sim, const QByteArrayList &prefixes) {
    return std::count_if(sim.out.cbegin(), sim.out.cend(), [&](const QByteArray &line) {
        return std::any_of(prefixes.cbegin(), prefixes.cend(),
                           [&](const QByteArray &prefix) { return line.startsWith(prefix); });
    });
}

inline QByteArray bmcField(int n) {
    return QByteArray::number(n, 16).toUpper().rightJustified(8, '0');
}

// The BIC count read under BMC field n and its answer: each request is
// answered by one line that names it, and always the same line.
inline QByteArray countRead(int n) {
    return "T," + bmcField(n) + ",6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
}
inline QByteArray countAnswer(int n) {
    return "T," + bmcField(n) + ",7,09A10101,02FFFFFF,FFFFFFFF,";
}

// The frames of one identifier among the lines, in order.
inline QList<Frame> framesOf(const QList<QByteArray> &lines, const QByteArray &id) {
    QList<Frame> frames;
    for (const QByteArray &line : lines)
        if (const auto frame = parseFrame(line); frame && frame->id == id)
            frames.append(*frame);
    return frames;
}

// Under whichever BMC field the peer last used.
inline qsizetype keepAlives(const QList<QByteArray> &lines) {
    static const QRegularExpression shape(QStringLiteral("^T,[0-9A-F]{8},1,$"));
    return std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray &line) {
        return shape.match(QString::fromLatin1(line)).hasMatch();
    });
}

// Signed 16 bits in tenths.
inline double tenths(const QByteArray &digits) {
    return static_cast<qint16>(static_cast<quint16>(hex(digits))) / 10.0;
}

// A request of a catalogue entry as the tool's row sends it.
struct Words {
    QByteArray id, d1, d2;
    QByteArray line() const { return requestLine(id + "," + d1 + "," + d2); }
};

inline QByteArray bytes(const std::string &text) {
    return QByteArray::fromStdString(text);
}

inline Words readOf(const core::ParamEntry &e, const QByteArray &target) {
    if (e.boardItem) {
        const core::BicRequest r = core::bicReadRequest(*e.boardItem, target.toStdString());
        return {bytes(r.id), bytes(r.d1), bytes(r.d2)};
    }
    const core::Words w = core::requestWords(e.subCode, {}, {});
    return {e.readId, bytes(w.d1), bytes(w.d2)};
}

inline bool isMask(const core::ParamEntry &e) {
    return e.boardItem == core::BicItem::VoltageMask || e.boardItem == core::BicItem::TemperatureMask;
}

// A save of the text as typed, or of the item chosen; nothing when the row
// would refuse it.
inline std::optional<Words> saveOf(const core::ParamEntry &e, const QByteArray &target, const QString &text) {
    if (e.boardItem) {
        std::string argument;
        if (isMask(e)) {
            const core::MaskKind kind = *e.boardItem == core::BicItem::VoltageMask
                                            ? core::MaskKind::Voltage
                                            : core::MaskKind::Temperature;
            argument = core::maskArgument(kind, text.toUInt());
        } else if (const auto digits = core::encodeEntryInput(e, text.toStdString())) {
            argument = core::byteArgument(*digits);
        } else {
            return std::nullopt;
        }
        const core::BicRequest r = core::bicWriteRequest(*e.boardItem, target.toStdString(), argument);
        return Words{bytes(r.id), bytes(r.d1), bytes(r.d2)};
    }
    std::optional<std::string> value;
    if (e.items) {
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        if (const qsizetype i = items.indexOf(text); i >= 0)
            value = e.codec == core::ParamCodec::Raw ? text.toStdString() : core::toHex2(static_cast<int>(i));
    } else {
        value = core::encodeEntryInput(e, text.toStdString());
    }
    if (!value)
        return std::nullopt;
    const core::Words w = core::requestWords(e.subCode, e.slot, *value);
    return Words{e.saveId, bytes(w.d1), bytes(w.d2)};
}

// The value a reply carries as the tool reads it: a mask as its number.
inline std::optional<QString> valueOf(const core::ParamEntry &e, const Frame &f) {
    const auto r = core::readReply(e, f.d1.toStdString(), f.d2.toStdString());
    if (!r)
        return std::nullopt;
    if (isMask(e))
        return QString::number(static_cast<qulonglong>(r->number));
    return QString::fromStdString(core::formatReading(e, *r));
}

inline bool accepted(const core::ParamEntry &e, const Frame &f) {
    if (e.boardItem)
        return core::decodeBicReply(f.d1.toStdString(), f.d2.toStdString()).target !=
               core::BicReplyTarget::None;
    return core::isSaveAccepted(e, f.d1.toStdString());
}

// The item a read shows: by its text, by the text after its code
// ("01-..." read as "..."), or by its index where the row reads that back.
inline qsizetype itemIndex(const core::ParamEntry &e, const QString &read) {
    const QStringList items = QString::fromUtf16(e.items).split(u'|');
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i] == read || items[i].endsWith(u'-' + read))
            return i;
    bool ok = false;
    const int index = read.toInt(&ok);
    return ok ? index : -1;
}

// Another value the row takes, `step` away from the present one: the next
// item, a neighbouring number within the row's rule, other mask bits.
inline QString otherValue(const core::ParamEntry &e, const QString &now, int step) {
    if (isMask(e))
        return QString::number(now.toUInt() ^ (step == 1 ? 0x5u : 0x6u));
    if (e.items) {
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        return items[(itemIndex(e, now) + step) % items.size()];
    }
    const double value = now.toDouble();
    // More boards, not fewer: the walk goes on to the second board.
    const bool upOnly = std::string_view(e.key) == "bic.installed_count";
    for (const double candidate : {value - step, value + step}) {
        const QString text = QString::number(candidate, 'f', e.decimals);
        if ((!upOnly || candidate > value) && core::encodeEntryInput(e, text.toStdString()))
            return text;
    }
    return {};
}

// What a read after the save of `typed` shows.
inline bool sameValue(const core::ParamEntry &e, const QString &typed, const QString &read) {
    if (e.items)
        return QString::fromUtf16(e.items).split(u'|').indexOf(typed) == itemIndex(e, read);
    if (isMask(e))
        return typed == read;
    bool ok = false;
    const double got = read.toDouble(&ok);
    return ok && std::abs(got - typed.toDouble()) <= 1e-6 + 1e-6 * std::abs(got);
}

enum class Layout { Seconds, Energy, Version, Positions, Bics, Remaining };

// What a calibration command does to the reading after it.
enum class Effect { Sets, Scales, Refused };

} // namespace simtest

Q_DECLARE_METATYPE(simtest::Layout)
Q_DECLARE_METATYPE(simtest::Effect)
