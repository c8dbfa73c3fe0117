// Runs the real bms-sim and talks to it over TCP and its pty, decoding the
// replies with helpers of its own so that a layout slip on either side shows.

#include "core/bic_codec.h"
#include "core/calibration.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"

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

namespace {

// Milliseconds, as the upper bound of a wait and not a pause: the waits poll a condition and
// return as soon as it holds, so a passing run spends little of it. Tests that must show that
// nothing arrives use a marker line or count keep-alives instead of letting this time run out.
constexpr int kTimeout = 15000;

// Lines arrive as "...,\r\n"; a line is only complete with both.
class Peer {
public:
    virtual ~Peer() = default;
    // Both transports offer the same send, so exchange() and askFrames() take a Peer and need not
    // know whether a socket or a pty carries the bytes.
    virtual void send(const QByteArray &bytes) = 0;

    // Complete lines in order of arrival, without their CR LF. exchange() clears this list before
    // it sends, so a test that wants older lines has to take them out first.
    QList<QByteArray> lines;
    // Bytes after the last CR LF. Several tests compare it with an empty array to prove that no
    // half line followed, and disconnectMidLine() expects exactly the cut-off half here.
    QByteArray pending;

protected:
    // Chunks may end anywhere, even between CR and LF, so the search runs over everything
    // collected so far and not over the new bytes alone. With "A,\r" pending and "\nB" arriving,
    // the line "A," is appended and "B" stays pending.
    void feed(const QByteArray &bytes) {
        pending += bytes;
        qsizetype end;
        while ((end = pending.indexOf("\r\n")) >= 0) {
            lines.append(pending.left(end));
            // The two extra bytes are the CR LF itself; left in place, it would be found again at
            // position 0 and the loop would append empty lines without end.
            pending.remove(0, end + 2);
        }
    }
};

class TcpPeer : public Peer {
public:
    TcpPeer() {
        // The handler runs when the event loop does, which is inside the QTest waits, so lines
        // stays as it was between two waits. The socket serves as its own context object, which
        // ends the connection together with it.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { feed(socket.readAll()); });
    }
    bool connectTo(quint16 port) {
        // The port is the one Sim::ready() read from the simulator's output. The wait blocks until
        // the connection stands or the timeout has passed, so a test can send right after a true
        // result.
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kTimeout);
    }
    void send(const QByteArray &bytes) override {
        socket.write(bytes);
        // Without the flush the bytes would wait for the next turn of the event loop. Tests that
        // send halves of lines, or several requests in a row, want each piece handed to the system
        // at once.
        socket.flush();
    }
    // Waits for the far end to close, keeping what came before.
    bool waitClosed() {
        const bool closed =
            QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, kTimeout);
        // Bytes that came in just before the close may still sit in the socket's buffer after the
        // state has changed. Reading them here makes lines and pending final when the caller
        // compares them; an empty read does no harm.
        feed(socket.readAll());
        return closed;
    }
    QTcpSocket socket;
};

class PtyPeer : public Peer {
public:
    // Goes through close() so that the notifier is gone before its descriptor is, also when a test
    // returns early on a failed check.
    ~PtyPeer() override { close(); }
    bool open(const QString &path) {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        // O_NONBLOCK lets the read loop below end with EAGAIN when the data is used up, where a
        // blocking read would hold up the event loop.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // Raw mode switches off echo, line buffering and the translation of CR and LF. With the
        // usual terminal settings the replies would be echoed back to the simulator and the CR LF
        // that feed() looks for would not survive. A failure here returns with fd still set, and
        // the destructor closes it.
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return false;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The notifier is its own context object, so resetting it in close() also drops this
        // handler. The loop reads until nothing is left, which makes the size of the chunk a
        // matter of speed and not a limit on the length of a line.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            char chunk[256];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
                feed(QByteArray(chunk, static_cast<qsizetype>(n)));
            // End of file or EIO: the master is gone.
            if (n == 0 || errno != EAGAIN) {
                // A hung-up descriptor stays readable, so a notifier left enabled would fire over
                // and over and keep the event loop busy. The flag is what a test can wait for, as
                // there is no state to ask as with a socket.
                hungUp = true;
                notifier->setEnabled(false);
            }
        });
        return true;
    }
    void close() {
        // The notifier must go first: it would otherwise watch a closed descriptor, or another
        // file that was given the same number. Calling this twice is harmless, as fd is -1 after
        // the first time.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void send(const QByteArray &bytes) override {
        // The whole request has to go out in one write; a short write, or -1 on a non-blocking
        // descriptor that is full, fails the check. QCOMPARE then marks the test as failed and
        // leaves this function, while the caller carries on until its own next check.
        QCOMPARE(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }
    // -1 while nothing is open, which close() relies on.
    int fd = -1;
    bool hungUp = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

// One bms-sim process with its stdout collected line by line.
class Sim {
public:
    explicit Sim(const QStringList &args) {
        // Standard error goes straight to the test's own output, where it helps to explain a
        // failure, and stays out of the lines collected below. badArguments() depends on that when
        // it expects no output at all.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Output comes in arbitrary pieces, so the unfinished end of a line waits in partial until
        // its LF arrives. As with the peers, this runs while a QTest wait or a QProcess wait is
        // active, and out does not change in between.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            partial += process.readAllStandardOutput();
            qsizetype end;
            while ((end = partial.indexOf('\n')) >= 0) {
                out.append(partial.left(end));
                partial.remove(0, end + 1);
            }
        });
        // The path of the program comes from the environment variable BMS_SIM. When that is not
        // set nothing starts, and ready() returns false at once because the process is not
        // running.
        process.start(qEnvironmentVariable("BMS_SIM"), args);
    }
    // A test may leave in the middle through a failed check, so the process is killed here if it
    // still runs. It is finished while out and partial exist, because they are destroyed before
    // process and the output handler writes to both.
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kTimeout);
        }
    }
    // Waits for the "listening" or "pty" line.
    bool ready() {
        // An exit of the process also ends the wait, so a simulator that refuses its arguments
        // fails a test right away and not after the full timeout.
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
        // Scans all the output and not the first line alone, since with --port the line about the
        // BMC's port can stand before or after this one. A number that does not parse gives 0 and
        // counts as not found.
        auto find = [&] {
            for (const QByteArray &line : std::as_const(out))
                if (line.startsWith(prefix))
                    updatePort = static_cast<quint16>(line.mid(prefix.size()).toUInt());
            return updatePort != 0;
        };
        // The wait also ends when the process has exited, so the port decides the result and not
        // the wait alone.
        return QTest::qWaitFor([&] { return find() || process.state() == QProcess::NotRunning; }, kTimeout) &&
               updatePort != 0;
    }
    // Compares whole lines. A line with a different tail, or with more behind it, does not count
    // as printed.
    bool printed(const QByteArray &line) const { return out.contains(line); }
    // Standard output and the connection are separate channels, so a reply can arrive before the
    // log line about it. A test that has no reply to wait for uses this to learn that a request
    // was taken.
    bool waitPrinted(const QByteArray &line) {
        return QTest::qWaitFor([&] { return printed(line); }, kTimeout);
    }

    QProcess process;
    QList<QByteArray> out;
    QByteArray partial;
    // Both ports stay 0, and the path below stays empty, until the matching line has been read;
    // ready() and updateReady() take these values as the sign that nothing was announced. The
    // tests pass port 0, so the number in use is known only from the output.
    quint16 port = 0;
    quint16 updatePort = 0;
    QString ptyPath;
};

// Sends a request and then a marker that is always answered, under a BMC
// field of its own; what arrives before the marker's answer belongs to the
// request, so "no answer" is checked without waiting for a time.
bool exchange(Peer &peer, const QByteArray &request, bool relay, QList<QByteArray> *answers) {
    // The marker is the BIC count read, which direct and relay mode both answer with the same type
    // 7 line; only the request differs, with type S6 for a relay. Requests must stay clear of the
    // BMC field 0000FFFF, or their own answers would be taken for the marker's.
    const QByteArray marker = relay ? "T,0000FFFF,S6,09A00100,FFFFFFFF,FFFFFFFF,\r\n"
                                    : "T,0000FFFF,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
    // What is left from earlier exchanges is dropped here, so that the answers cannot contain a
    // line that came before the request. The two sends then have to follow in this order, because
    // the marker works as a fence only when it is asked last.
    peer.lines.clear();
    peer.send(request);
    peer.send(marker);
    // Gives the index of the marker's answer, or -1 while it has not come. The lines before it are
    // not filtered: a keep-alive or a report that arrives in that time is handed out among the
    // answers too.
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
    // Takes out the answers together with the marker's own line. Whatever came after it stays in
    // the peer's list, and positionReports() joins the two parts again to lose no report.
    peer.lines.remove(0, at + 1);
    return true;
}

// The fields stay as hex text, so that tests can compare digits exactly and cut out halves and
// bytes by position. Digits 0 to 3 are the high half of a word and digits 4 to 7 its low half.
struct Frame {
    QByteArray bmc, type, id, d1, d2;
};

// "T,<bmc>,7,<id>,<d1>,<d2>," with 8 upper-case hex digits in each.
std::optional<Frame> parseFrame(const QByteArray &line) {
    // The expression is anchored and takes upper-case digits, exact lengths and the final comma,
    // so a field that is too short, lower-case or missing yields no frame. It is static to be
    // compiled once for all the calls.
    static const QRegularExpression shape(
        QStringLiteral("^T,([0-9A-F]{8}),7,([0-9A-F]{8}),([0-9A-F]{8}),([0-9A-F]{8}),$"));
    // Latin-1 turns each byte into one character, so damaged bytes make the match fail and do not
    // shift the positions of the others.
    const auto m = shape.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return Frame{m.captured(1).toLatin1(), "7", m.captured(2).toLatin1(), m.captured(3).toLatin1(),
                 m.captured(4).toLatin1()};
}

// Takes 1 to 8 digits, as cut from a parsed frame: "0CE4" gives 3300. Text that is not hex gives 0
// without any sign of an error, so slices should come from a line that parseFrame() accepted.
quint32 hex(const QByteArray &text) {
    return text.toUInt(nullptr, 16);
}
float hexFloat(const QByteArray &text) {
    // The digits are the bit pattern of an IEEE 754 single and not a number to convert: "43FA0000"
    // is 500.0.
    return std::bit_cast<float>(hex(text));
}
int hexSigned8(const QByteArray &text) {
    // Two digits as two's complement: "E7" is 231 without a sign and -25 with it. Going through
    // the unsigned byte first keeps the sign where it belongs, in bit 7.
    return static_cast<qint8>(static_cast<quint8>(hex(text)));
}

QByteArray relayLine(const QByteArray &type, const QByteArray &fields = {}) {
    // The fields must bring their own final comma, unlike the words of requestLine().
    // relayLine("S1") gives "T,05F5E100,S1," and relayLine("S2", "1,") gives "T,05F5E100,S2,1,",
    // each with CR LF.
    return "T,05F5E100," + type + "," + fields + "\r\n";
}

// A read as the tool sends it: both data words unused.
QByteArray readLine(const QByteArray &id) {
    return "T,05F5E100,6," + id + ",FFFFFFFF,FFFFFFFF,\r\n";
}

// A request with both data words given, "id,d1,d2".
QByteArray requestLine(const QByteArray &words) {
    // The words come without a final comma, which is added here. Several tables hold requests in
    // this form and append ",FFFFFFFF" themselves where the second data word is unused.
    return "T,05F5E100,6," + words + ",\r\n";
}

QByteArray floatWord(float value) {
    // The reverse of hexFloat(). number() leaves out leading zeros, so the text is padded to 8
    // digits: 1.1f gives "3F8CCCCD" and 0 gives "00000000", where a bare "0" would be a malformed
    // field.
    return QByteArray::number(std::bit_cast<quint32>(value), 16).toUpper().rightJustified(8, '0');
}

// The answers to a batch of lines, each a well-formed reply line.
bool askFrames(Peer &peer, const QByteArray &requests, QList<Frame> *frames) {
    // Goes through the direct form of exchange(), so it suits TCP and serial simulators but not
    // one in relay mode. An empty list together with a true result means that the simulator took
    // the requests and did not answer them.
    QList<QByteArray> answers;
    if (!exchange(peer, requests, false, &answers))
        return false;
    frames->clear();
    for (const QByteArray &line : answers) {
        const auto frame = parseFrame(line);
        // One malformed line fails the whole batch, with the line in the test's output. Skipping
        // it would make a broken layout look like a missing answer.
        if (!frame) {
            qWarning("malformed answer %s", line.constData());
            return false;
        }
        frames->append(*frame);
    }
    return true;
}

// Seconds, or kilowatt-hours with the watt-hours of d2 below them.
double recordValue(const Frame &f, bool seconds) {
    // With d1 "00000007" and d2 "43FA0000" an energy record is 7 + 500 / 1000 = 7.5. For a record
    // in seconds d2 is left alone, since it holds filler and no number.
    return seconds ? hex(f.d1) : hex(f.d1) + static_cast<double>(hexFloat(f.d2)) / 1000;
}

// What bms-sim printed behind a prefix ("> " sent, "x " dropped, "~ "
// damaged), without the prefix.
QList<QByteArray> printedAs(const Sim &sim, const QByteArray &prefix) {
    // Looks at what has been printed up to now and does not wait. The prefix is cut off, so the
    // lines can be compared directly with those a peer received.
    QList<QByteArray> lines;
    for (const QByteArray &line : sim.out)
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    return lines;
}

qsizetype printedCount(const Sim &sim, const QByteArrayList &prefixes) {
    // A line counts once even if it matches several prefixes. Tests use this to show that a kind
    // of log line did not occur at all.
    return std::count_if(sim.out.cbegin(), sim.out.cend(), [&](const QByteArray &line) {
        return std::any_of(prefixes.cbegin(), prefixes.cend(),
                           [&](const QByteArray &prefix) { return line.startsWith(prefix); });
    });
}

QByteArray bmcField(int n) {
    // bmcField(7) is "00000007". Giving each request a number of its own here lets a test tell
    // afterwards which of them was answered.
    return QByteArray::number(n, 16).toUpper().rightJustified(8, '0');
}

// The BIC count read under BMC field n and its answer: each request is
// answered by one line that names it, and always the same line.
QByteArray countRead(int n) {
    return "T," + bmcField(n) + ",6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
}
QByteArray countAnswer(int n) {
    // The 02 is the number of boards a simulator has by default, so this fits tests that pass no
    // --bics and save no other count.
    return "T," + bmcField(n) + ",7,09A10101,02FFFFFF,FFFFFFFF,";
}

// The frames of one identifier among the lines, in order.
QList<Frame> framesOf(const QList<QByteArray> &lines, const QByteArray &id) {
    // Lines that are not frames, such as keep-alives, are passed over without a warning, unlike in
    // askFrames(). This suits connections on which the simulator sends on its own.
    QList<Frame> frames;
    for (const QByteArray &line : lines)
        if (const auto frame = parseFrame(line); frame && frame->id == id)
            frames.append(*frame);
    return frames;
}

// Under whichever BMC field the peer last used.
qsizetype keepAlives(const QList<QByteArray> &lines) {
    // Type 1 with nothing behind it. With --ping-ms 250 the number of these lines serves as a
    // clock: eight more of them mean that about two seconds went by in the simulator, however slow
    // the machine is.
    static const QRegularExpression shape(QStringLiteral("^T,[0-9A-F]{8},1,$"));
    return std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray &line) {
        return shape.match(QString::fromLatin1(line)).hasMatch();
    });
}

// Signed 16 bits in tenths.
double tenths(const QByteArray &digits) {
    // Two's complement in 16 bits: "FFF6" is -10 and so -1.0, "00E1" is 225 and so 22.5.
    return static_cast<qint16>(static_cast<quint16>(hex(digits))) / 10.0;
}

// A request of a catalogue entry as the tool's row sends it.
struct Words {
    QByteArray id, d1, d2;
    // Gives the request line with CR LF, ready for askFrames(). The words that core builds carry
    // no identifier, which is why this type adds one.
    QByteArray line() const { return requestLine(id + "," + d1 + "," + d2); }
};

QByteArray bytes(const std::string &text) {
    return QByteArray::fromStdString(text);
}

Words readOf(const core::ParamEntry &e, const QByteArray &target) {
    // Board items get an identifier built for their target, with the board's address in it. Other
    // parameters have a fixed read identifier and a sub-code, and for them the target is ignored.
    if (e.boardItem) {
        const core::BicRequest r = core::bicReadRequest(*e.boardItem, target.toStdString());
        return {bytes(r.id), bytes(r.d1), bytes(r.d2)};
    }
    const core::Words w = core::requestWords(e.subCode, {}, {});
    return {e.readId, bytes(w.d1), bytes(w.d2)};
}

bool isMask(const core::ParamEntry &e) {
    // An entry without a board item compares unequal to both values, so no separate check for the
    // empty optional is needed.
    return e.boardItem == core::BicItem::VoltageMask || e.boardItem == core::BicItem::TemperatureMask;
}

// A save of the text as typed, or of the item chosen; nothing when the row
// would refuse it.
std::optional<Words> saveOf(const core::ParamEntry &e, const QByteArray &target, const QString &text) {
    // A board item is turned into an argument for the request builder, and there are two kinds: a
    // mask is taken as a decimal number, all other input passes through the tool's own encoder.
    // Input that the encoder refuses gives no request, as in the tool.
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
    // Entries with a fixed choice hold their items in one UTF-16 text with "|" between them. A Raw
    // entry sends the item's text itself; for the others the position in the list is what gets
    // encoded, so the third item is sent as index 2. Text that matches no item leaves value empty.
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
std::optional<QString> valueOf(const core::ParamEntry &e, const Frame &f) {
    if (e.boardItem) {
        // A refused or unreadable board reply decodes to the target None, so "no value" covers
        // both. For the other entries decodeReply() tells the same by returning nothing.
        const core::BicReply r = core::decodeBicReply(f.d1.toStdString(), f.d2.toStdString());
        if (r.target == core::BicReplyTarget::None)
            return std::nullopt;
        if (!isMask(e))
            return QString::fromStdString(r.text);
        // A ticked box stands for a watched channel and a mask bit for one that is not, so the
        // bits come from the boxes that are off. With boxes 0 and 2 off, the result is 1 + 4 = 5.
        unsigned mask = 0;
        for (std::size_t k = 0; k < r.statusBoxes.size(); ++k)
            mask |= r.statusBoxes[k] ? 0 : 1u << k;
        return QString::number(mask);
    }
    const auto text = core::decodeReply(e, f.d1.toStdString(), f.d2.toStdString());
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

bool accepted(const core::ParamEntry &e, const Frame &f) {
    // The position of the "AA" differs between parameters and board items, so the decision is left
    // to the decoders the tool itself uses. A simulator that put it in the wrong place would fail
    // here.
    if (e.boardItem)
        return core::decodeBicReply(f.d1.toStdString(), f.d2.toStdString()).target !=
               core::BicReplyTarget::None;
    return core::isSaveAccepted(e, f.d1.toStdString());
}

// The item a read shows: by its text, by the text after its code
// ("01-..." read as "..."), or by its index where the row reads that back.
qsizetype itemIndex(const core::ParamEntry &e, const QString &read) {
    // Text is tried before the number, because an item can itself consist of digits, and then its
    // text decides and not its position. -1 means that the value fits neither way.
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
QString otherValue(const core::ParamEntry &e, const QString &now, int step) {
    // Boards are walked with steps 1 and 2, and the two patterns keep them apart: from an empty
    // mask the first gets 5 and the second 6. Exclusive or changes at least one bit whatever the
    // mask was.
    if (isMask(e))
        return QString::number(now.toUInt() ^ (step == 1 ? 0x5u : 0x6u));
    // The modulo wraps round at the end of the list, so an entry that stands on its last item
    // moves to the first with a step of 1.
    if (e.items) {
        const QStringList items = QString::fromUtf16(e.items).split(u'|');
        return items[(itemIndex(e, now) + step) % items.size()];
    }
    const double value = now.toDouble();
    // More boards, not fewer: the walk goes on to the second board.
    const bool upOnly = std::string_view(e.key) == "bic.installed_count";
    // The smaller neighbour is tried first and the larger one when the row's rule refuses it. With
    // a minimum of 0 and a present value of 0, a step of 1 leads to 1. The text has the decimals
    // of the row, as the encoder checks what would be typed.
    for (const double candidate : {value - step, value + step}) {
        const QString text = QString::number(candidate, 'f', e.decimals);
        if ((!upOnly || candidate > value) && core::encodeEntryInput(e, text.toStdString()))
            return text;
    }
    // An empty text means that neither neighbour is valid; the caller fails on it and names the
    // parameter.
    return {};
}

// What a read after the save of `typed` shows.
bool sameValue(const core::ParamEntry &e, const QString &typed, const QString &read) {
    // Positions are compared and not texts, since a read may show an item without its code or as a
    // bare index.
    if (e.items)
        return QString::fromUtf16(e.items).split(u'|').indexOf(typed) == itemIndex(e, read);
    if (isMask(e))
        return typed == read;
    bool ok = false;
    const double got = read.toDouble(&ok);
    // The value has gone through a 32-bit float for some entries, which holds about seven digits.
    // The relative part of the tolerance allows for that, for instance about 0.0005 at 500, and
    // the absolute part keeps a comparison near zero possible. Text that is no number fails
    // through ok.
    return ok && std::abs(got - typed.toDouble()) <= 1e-6 + 1e-6 * std::abs(got);
}

// Chooses the checks that records() makes on the two data words of a reply.
enum class Layout { Seconds, Energy, Version, Positions, Bics, Remaining };

// What a calibration command does to the reading after it.
enum class Effect { Sets, Scales, Refused };

} // namespace

// Qt Test stores table cells as QVariant, and addColumn and QFETCH need these types registered for
// it. The macro has to stand outside any namespace, hence after the unnamed one is closed.
Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(Effect)

class TestSim : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they stand. A slot that ends in _data is no test but
    // fills the table of the slot with the same name, which then runs once per row. Every test
    // starts its own simulators, so none depends on what another left behind.
    void runningInformation();
    void requests_data();
    void requests();
    void records_data();
    void records();
    void clearSubtotals_data();
    void clearSubtotals();
    void boardFitting_data();
    void boardFitting();
    void parameters_data();
    void parameters();
    void catalogueWalk();
    void calibration_data();
    void calibration();
    void charger_data();
    void charger();
    void chargingFollowsSettings();
    void bicDialogues_data();
    void bicDialogues();
    void boardSettingsReachCells_data();
    void boardSettingsReachCells();
    void boardCalibrationMovesReadings();
    void factory_data();
    void factory();
    void relayForwarding();
    void relayLogin_data();
    void relayLogin();
    void passwordChange_data();
    void passwordChange();
    void clientsKeepTheirOwnLines();
    void keepAliveFollowsLastBmcField();
    void serialOverPty();
    void paceBaud_data();
    void paceBaud();
    void unanswered_data();
    void unanswered();
    void presets_data();
    void presets();
    void refusedAndIgnored_data();
    void refusedAndIgnored();
    void replyDelayKeepsOrderAndLoop();
    void garbleDamagesEveryLine();
    void splitKeepsBytes_data();
    void splitKeepsBytes();
    void disconnectMidLine_data();
    void disconnectMidLine();
    void floodRotatesUnasked();
    void seedRepeatsDrops();
    void signalsQuitAndRemoveLink_data();
    void signalsQuitAndRemoveLink();
    void environmentSensors_data();
    void environmentSensors();
    void switchAcks_data();
    void switchAcks();
    void positionReports_data();
    void positionReports();
    void updateServer_data();
    void updateServer();
    void badArguments_data();
    void badArguments();
};

void TestSim::runningInformation() {
    // Two bytes that differ and are unlikely to be defaults, so that finding them side by side in
    // the fifth frame shows both that they arrive and in which order.
    Sim sim({"--port", "0", "--faults", "5A", "--warnings", "81"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    // One poll of type 5 is answered by five frames with the identifiers 09A10001 to 09A10005. The
    // loop checks their order too, because the index of each answer makes up the last digit.
    QVERIFY(exchange(peer, "T,05F5E100,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);

    QList<Frame> f;
    for (int k = 0; k < 5; ++k) {
        const auto frame = parseFrame(answers[k]);
        QVERIFY2(frame, answers[k].constData());
        QCOMPARE(frame->bmc, QByteArray("05F5E100"));
        QCOMPARE(frame->id, "09A1000" + QByteArray::number(k + 1));
        // The log has to show each line exactly as the wire carried it. Other tests compare log
        // and connection as a whole and build on this.
        QVERIFY(sim.printed("> " + answers[k]));
        f.append(*frame);
    }
    QVERIFY(sim.printed("< T,05F5E100,5,"));

    // Abilities: current and the voltage that prices it.
    QVERIFY(hexFloat(f[0].d1) >= 0 && hexFloat(f[0].d1) <= 200);
    QVERIFY(hexFloat(f[0].d2) > 600 && hexFloat(f[0].d2) < 750);
    QVERIFY(hexFloat(f[1].d1) >= 0 && hexFloat(f[1].d1) <= 200);
    QVERIFY(hexFloat(f[1].d2) > 600 && hexFloat(f[1].d2) < 700);
    // Pack current and voltage.
    QVERIFY(std::abs(hexFloat(f[2].d1)) < 200);
    QVERIFY(hexFloat(f[2].d2) > 600 && hexFloat(f[2].d2) < 700);

    // One 16-bit half holds two things: bit 15, which must be set here, and in the low ten bits
    // the state of charge in tenths of a percent. "8320" has bit 15 set and 0x320 = 800, which is
    // 80.0 %; 1000 is therefore the highest valid number.
    const quint32 relayAndSoc = hex(f[3].d1.left(4));
    QVERIFY(relayAndSoc & 0x8000);
    QVERIFY((relayAndSoc & 0x3FF) <= 1000);
    // The highest cell is the low half of d1 and the lowest cell the high half of d2, in mV.
    // Checking one against the other as well as the bounds would reveal the two being swapped.
    const quint32 highCell = hex(f[3].d1.mid(4, 4)), lowCell = hex(f[3].d2.left(4));
    QVERIFY(lowCell >= 3200 && highCell <= 3400 && lowCell <= highCell);
    // Temperatures are single signed bytes, the highest before the lowest, in the low half of d2.
    // Reading them without the sign would turn -1 degree into 255.
    const int highTemp = hexSigned8(f[3].d2.mid(4, 2)), lowTemp = hexSigned8(f[3].d2.mid(6, 2));
    QVERIFY(lowTemp >= 20 && highTemp <= 35 && lowTemp <= highTemp);

    // Faults come first and warnings second, as given on the command line.
    QCOMPARE(f[4].d1.left(4), QByteArray("5A81"));
    // The fourth byte is the highest board temperature, and the lowest one continues in the first
    // byte of d2, across the border between the two words.
    const int bmcTemp = hexSigned8(f[4].d1.mid(4, 2));
    const int highBoard = hexSigned8(f[4].d1.mid(6, 2)), lowBoard = hexSigned8(f[4].d2.left(2));
    QVERIFY(bmcTemp >= 15 && bmcTemp <= 45);
    QVERIFY(lowBoard >= 15 && highBoard <= 45 && lowBoard <= highBoard);
    // These 16 bits start at the second byte of d2 and so do not line up with its halves. When bit
    // 14 is set, the lower 14 bits carry a number that must not be zero.
    const quint32 estimate = hex(f[4].d2.mid(2, 4));
    if (estimate & 0x4000)
        QVERIFY((estimate & 0x3FFF) > 0);
    // The supply voltage is one byte in tenths of a volt with an offset of 65: 0x37 is 55, and (55
    // + 65) / 10 = 12.0 V. The bounds of 12 and 13.5 V therefore stand for the raw values 0x37 to
    // 0x46.
    const double supply = (hex(f[4].d2.mid(6, 2)) + 65) / 10.0;
    QVERIFY2(supply >= 12 && supply <= 13.5, QByteArray::number(supply).constData());
}

void TestSim::requests_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    // The identifiers of the answers in the order expected. An empty list asserts silence, which
    // exchange() proves with its marker.
    QTest::addColumn<QByteArrayList>("ids");
    // The start of d1 in the first answer, as far as it is fixed; empty where the content is not
    // checked by the row.
    QTest::addColumn<QByteArray>("d1Start");

    const QByteArrayList none;
    const QByteArray count = "T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n";
    // A board answers with seven frames whose identifiers differ in the sixth digit and end in the
    // board's number: for board 2 they run from 09A11102 to 09A11702.
    auto cells = [](const QByteArray &bic) {
        QByteArrayList ids;
        for (char k = '1'; k <= '7'; ++k)
            ids.append(QByteArray("09A11") + k + bic);
        return ids;
    };
    QTest::newRow("bic count, default")
        << QStringList{} << count << QByteArrayList{"09A10101"} << QByteArray("02");
    // 253 is the highest number of boards and shows that the count is hex, FD, in the first byte.
    QTest::newRow("bic count 253") << QStringList{"--bics", "253"} << count << QByteArrayList{"09A10101"}
                                   << QByteArray("FD");
    QTest::newRow("poll copies BMC field")
        << QStringList{} << QByteArray("T,0000007B,5,\r\n")
        << QByteArrayList{"09A10001", "09A10002", "09A10003", "09A10004", "09A10005"} << QByteArray();
    QTest::newRow("cells of board 2")
        << QStringList{} << QByteArray("T,05F5E100,6,09A01002,FFFFFFFF,FFFFFFFF,\r\n") << cells("02")
        << QByteArray("1008");
    // The board's number in the identifier is hex as well, so the last of 253 boards is asked as
    // FD and answers as FD.
    QTest::newRow("cells of board 253")
        << QStringList{"--bics", "253"} << QByteArray("T,05F5E100,6,09A010FD,FFFFFFFF,FFFFFFFF,\r\n")
        << cells("FD") << QByteArray("1008");
    // A board that is not installed gives no answer at all. Silence is how the tool learns of it,
    // so a refusal here would be wrong.
    QTest::newRow("board above count")
        << QStringList{} << QByteArray("T,05F5E100,6,09A01003,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("board 0") << QStringList{} << QByteArray("T,05F5E100,6,09A01000,FFFFFFFF,FFFFFFFF,\r\n")
                             << none << QByteArray();
    QTest::newRow("unknown identifier")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0FFF0,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("lower-case identifier")
        << QStringList{} << QByteArray("T,05F5E100,6,09a00100,FFFFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    const QByteArray retry = "T,05F5E100,6,09A0001E,01FFFFFF,FFFFFFFF,\r\n";
    QTest::newRow("retry start") << QStringList{} << retry << QByteArrayList{"09A1001F"}
                                 << QByteArray("01AAFFFF");
    // A retry is acknowledged whether or not faults are set; the AA stands for the command being
    // taken.
    QTest::newRow("retry start, faults set")
        << QStringList{"--faults", "FF"} << retry << QByteArrayList{"09A1001F"} << QByteArray("01AAFFFF");
    QTest::newRow("enter setting mode")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("00AAFFFF");
    // A refusal puts 55 where AA would be, behind the repeated sub-code, and has the same
    // identifier as the acceptance.
    QTest::newRow("setting mode refused")
        << QStringList{"--refuse-setting-mode"} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("0055FFFF");
    // The option concerns sub-code 00 alone. The retry shares the identifier 09A0001E and still
    // has to be accepted.
    QTest::newRow("retry start while the setting mode is refused")
        << QStringList{"--refuse-setting-mode"} << retry << QByteArrayList{"09A1001F"}
        << QByteArray("01AAFFFF");
    // --nak is meant for saves and resets and leaves the setting mode alone, whereas the charging
    // fault reset further down does answer 55 under it.
    QTest::newRow("setting mode under --nak")
        << QStringList{"--nak"} << QByteArray("T,05F5E100,6,09A0001E,00FFFFFF,FFFFFFFF,\r\n")
        << QByteArrayList{"09A1001F"} << QByteArray("00AAFFFF");
    QTest::newRow("charging fault reset") << QStringList{} << requestLine("09A0FA0E,00FFFFFF,FFFFFFFF")
                                          << QByteArrayList{"09A1FA0F"} << QByteArray("00AAFFFF");
    QTest::newRow("charging fault reset under --nak")
        << QStringList{"--nak"} << requestLine("09A0FA0E,00FFFFFF,FFFFFFFF") << QByteArrayList{"09A1FA0F"}
        << QByteArray("0055FFFF");
    // The known sub-codes of this identifier are 00 and 01. An unknown one meets silence and not
    // 55, since 55 would mean a command that was understood and turned down.
    QTest::newRow("unknown sub-code")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,02FFFFFF,FFFFFFFF,\r\n") << none
        << QByteArray();
    // Saves are as strict as reads: the value only where the layout has it.
    QTest::newRow("save with a used d2")
        << QStringList{} << requestLine("09A00182,050B54FF,00000000") << none << QByteArray();
    QTest::newRow("save of a sub-code the family lacks")
        << QStringList{} << requestLine("09A00182,080B54FF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("float save with digits in d1")
        << QStringList{} << requestLine("09A00132,0100FFFF,42C80000") << none << QByteArray();
    QTest::newRow("read carrying a value")
        << QStringList{} << requestLine("09A00180,050B54FF,FFFFFFFF") << none << QByteArray();
    // Automatic zero has the code 00 and takes no number. A request that carries one belongs to
    // neither the automatic nor the manual form, and is not answered.
    QTest::newRow("automatic zero carrying a value")
        << QStringList{} << requestLine("09A00122,007530FF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("pause without its code 01")
        << QStringList{} << requestLine("09A0FA24,0001FFFF,FFFFFFFF") << none << QByteArray();
    QTest::newRow("sub-code with used digits")
        << QStringList{} << QByteArray("T,05F5E100,6,09A0001E,01000000,FFFFFFFF,\r\n") << none
        << QByteArray();
    QTest::newRow("read with a used data word")
        << QStringList{} << QByteArray("T,05F5E100,6,09A00022,FFFFFFFF,00000000,\r\n") << none
        << QByteArray();
    QTest::newRow("clear with a used data word")
        << QStringList{} << QByteArray("T,05F5E100,6,09A00028,00000000,FFFFFFFF,\r\n") << none
        << QByteArray();
    // Identifiers that begin with 09A1 belong to answers. One sent as a request must not be
    // answered, even though the rest of the line is well formed.
    QTest::newRow("answer identifier as a request")
        << QStringList{} << readLine("09A10023") << none << QByteArray();
    QTest::newRow("keep-alive") << QStringList{} << QByteArray("T,05F5E100,1,\r\n") << none << QByteArray();
    QTest::newRow("keep-alive answer")
        << QStringList{} << QByteArray("T,05F5E100,2,1,\r\n") << none << QByteArray();
    // Type S5 is the poll as a relay expects it. Without --mode relay it is an unknown type;
    // relayForwarding() checks the opposite case.
    QTest::newRow("relay prefix") << QStringList{} << QByteArray("T,05F5E100,S5,\r\n") << none
                                  << QByteArray();
    // The comma ends the last field and is part of the layout, so "5" without it is not a complete
    // field.
    QTest::newRow("last field without comma")
        << QStringList{} << QByteArray("T,05F5E100,5\r\n") << none << QByteArray();
    QTest::newRow("lower-case t") << QStringList{} << QByteArray("t,05F5E100,5,\r\n") << none << QByteArray();
    QTest::newRow("lower-case BMC field")
        << QStringList{} << QByteArray("T,05f5e100,5,\r\n") << none << QByteArray();
    QTest::newRow("LF alone does not end a TCP line")
        << QStringList{} << QByteArray("T,05F5E100,5,\nT,05F5E100,5,\r\n") << none << QByteArray();
}

void TestSim::requests() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, ids);
    QFETCH(QByteArray, d1Start);

    // The table's options follow a --port 0 that lets the system choose a free port, so that test
    // runs side by side do not collide.
    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, request, false, &answers));

    QByteArrayList got;
    for (const QByteArray &line : answers) {
        const auto frame = parseFrame(line);
        QVERIFY2(frame, line.constData());
        // The 8 digits behind "T," are the BMC field, and each answer must copy them whatever they
        // are.
        QCOMPARE(frame->bmc, request.mid(2, 8));
        got.append(frame->id);
    }
    // The whole list is compared, so a missing, additional or misplaced answer fails. The rows
    // with an expected start below have at least one identifier, which makes answers[0] valid
    // there.
    QCOMPARE(got, ids);
    if (!d1Start.isEmpty())
        QVERIFY2(parseFrame(answers[0])->d1.startsWith(d1Start), answers[0].constData());

    // In this table seven answers mean the cell frames of a board, and so these further checks
    // need no column of their own.
    if (ids.size() == 7) {
        // Cell frames: four cell voltages in mV in frames 2 to 5, temperatures
        // in the high byte of each half of frames 6 and 7, nothing masked.
        const Frame summary = *parseFrame(answers[0]);
        // The low half of the summary's d2 is the mask word. Bit 15 tells which of two masks it
        // holds, and the bit is cut away here, since both must be zero on a board without masks.
        QCOMPARE(summary.d2.mid(2, 2), QByteArray("00"));
        QCOMPARE(hex(summary.d2.mid(4, 4)) & 0x7FFF, 0u);
        const int board = hexSigned8(summary.d2.left(2));
        QVERIFY(board >= 15 && board <= 45);
        for (int k = 1; k <= 4; ++k) {
            const Frame f = *parseFrame(answers[k]);
            for (const QByteArray &mv : {f.d1.left(4), f.d1.mid(4), f.d2.left(4), f.d2.mid(4)})
                QVERIFY2(hex(mv) >= 3200 && hex(mv) <= 3400, answers[k].constData());
        }
        for (int k = 5; k <= 6; ++k) {
            const Frame f = *parseFrame(answers[k]);
            for (const QByteArray &word : {f.d1, f.d2}) {
                QVERIFY2(hexSigned8(word.left(2)) >= 15 && hexSigned8(word.left(2)) <= 40,
                         answers[k].constData());
                QVERIFY2(hexSigned8(word.mid(4, 2)) >= 15 && hexSigned8(word.mid(4, 2)) <= 40,
                         answers[k].constData());
            }
        }
    }
}

void TestSim::records_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("words"); // exact "d1,d2", or empty

    // Wraps the row so that the last column can be left out where the reply changes with time and
    // only its layout is checked.
    auto row = [](const char *name, const QStringList &args, const char *request, const char *reply,
                  Layout layout, const char *words = "") {
        QTest::newRow(name) << args << QByteArray(request) << QByteArray(reply) << layout
                            << QByteArray(words);
    };
    row("run time, this run", {}, "09A00022", "09A10023", Layout::Seconds);
    row("run time, cumulative", {}, "09A00024", "09A10025", Layout::Seconds);
    row("run time, subtotal 1", {}, "09A00026", "09A10027", Layout::Seconds);
    row("run time, subtotal 2", {}, "09A0002A", "09A1002B", Layout::Seconds);
    row("charged, cumulative", {}, "09A0002E", "09A1002F", Layout::Energy);
    row("charged, subtotal 1", {}, "09A00030", "09A10031", Layout::Energy);
    row("charged, subtotal 2", {}, "09A00034", "09A10035", Layout::Energy);
    row("discharged, cumulative", {}, "09A00038", "09A10039", Layout::Energy);
    row("discharged, subtotal 1", {}, "09A0003A", "09A1003B", Layout::Energy);
    row("discharged, subtotal 2", {}, "09A0003E", "09A1003F", Layout::Energy);
    // 4660 is 0x1234, so the digits show at a glance whether the number is right-aligned in the
    // full word.
    row("firmware version", {"--firmware", "4660"}, "09A00012", "09A10013", Layout::Version,
        "00001234,FFFFFFFF");
    // The largest 32-bit number looks like the filler in d2. It must come through all the same,
    // which a conversion through a signed type could spoil.
    row("firmware version, 32 bits", {"--firmware", "4294967295"}, "09A00012", "09A10013", Layout::Version,
        "FFFFFFFF,FFFFFFFF");
    row("remaining energy", {}, "09A00020", "09A10021", Layout::Remaining);
    row("positions", {}, "09A00042", "09A10043", Layout::Positions);
    // One cell and one sensor watched, on the second board: the positions
    // are fixed, counted from 1.
    row("positions, one channel watched",
        {"--board", "1:cells=0,sensors=0", "--board", "2:cells=1,sensors=1"}, "09A00042", "09A10043",
        Layout::Positions, "02010201,02010201");
    // The mask 0x7FFF covers cells 1 to 15 and 0x7F sensors 1 to 7. That leaves cell 16, which is
    // 10 in hex, and sensor 8 on board 1, so the highest and the lowest are both "0110" and both
    // "0108".
    row("positions, all but the last masked", {"--bics", "1", "--board", "1:vmask=0x7FFF,tmask=0x7F"},
        "09A00042", "09A10043", Layout::Positions, "01100110,01080108");
    row("extreme BICs, one board", {"--bics", "1"}, "09A00044", "09A10045", Layout::Bics,
        "0101FFFF,FFFFFFFF");
    row("extreme BICs, 253 boards", {"--bics", "253"}, "09A00044", "09A10045", Layout::Bics);
}

void TestSim::records() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(Layout, layout);
    QFETCH(QByteArray, words);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The running information of the same moment, for cross-checks.
    QList<Frame> frames;
    // Poll and record go out in one batch, which keeps the time between the two answers short. The
    // comparisons below between a record and the running information would otherwise be open to
    // values that move on.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine(request), &frames));
    QCOMPARE(frames.size(), 6);
    // Five poll frames come first, so the fourth holds the cells and the charge, the fifth the
    // board temperatures, and the record is the sixth.
    const Frame pack = frames[3], alarms = frames[4], f = frames[5];
    QCOMPARE(f.bmc, QByteArray("05F5E100"));
    QCOMPARE(f.id, reply);
    if (!words.isEmpty())
        QCOMPARE(f.d1 + "," + f.d2, words);

    // The log line has "< " in front and no CR LF, which chopped(2) removes.
    QVERIFY(sim.waitPrinted(readLine(request).prepend("< ").chopped(2)));
    QVERIFY(sim.printed("> T,05F5E100,7," + f.id + "," + f.d1 + "," + f.d2 + ","));

    // Two boards are the default when the row gives no count; the numbers in the replies are
    // checked against this.
    const int bics = args.contains("--bics") ? args[args.indexOf("--bics") + 1].toInt() : 2;
    switch (layout) {
    case Layout::Seconds:
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        // Ten years at most: counted in seconds, not in milliseconds.
        QVERIFY2(hex(f.d1) < 10u * 366 * 86400, f.d1.constData());
        // The run began with this test, so its time must be far below an hour, while the
        // cumulative records may start from a large number.
        if (request == "09A00022")
            QVERIFY2(hex(f.d1) < 3600, f.d1.constData());
        break;
    case Layout::Energy: {
        // Whole kilowatt-hours are in d1, so the watt-hours beside them have to stay below 1000.
        const float wattHours = hexFloat(f.d2);
        QVERIFY2(wattHours >= 0 && wattHours < 1000, f.d2.constData());
        QVERIFY2(hex(f.d1) < 1'000'000, f.d1.constData());
        break;
    }
    case Layout::Version:
        break;
    case Layout::Remaining: {
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        // Follows the state of charge: about the same rated energy behind
        // every percent.
        const double soc = (hex(pack.d1.left(4)) & 0x3FF) / 10.0;
        // Scales the remaining energy up to a full pack: 24 at a charge of 80.0 % means 24 / 80 *
        // 100 = 30. A reply that ignored the state of charge would fall outside the bounds at most
        // charges.
        const double rated = static_cast<double>(hexFloat(f.d1)) / soc * 100;
        QVERIFY2(soc > 0 && rated > 20 && rated < 40, QByteArray::number(rated).constData());
        break;
    }
    case Layout::Positions: {
        // Each half word is one place, a byte for the board and a byte for the channel. The order
        // is highest cell, lowest cell, highest temperature, lowest temperature, hence the limit
        // of 16 channels for the first two and 8 for the others.
        const QList<QByteArray> places{f.d1.left(4), f.d1.mid(4), f.d2.left(4), f.d2.mid(4)};
        for (qsizetype k = 0; k < places.size(); ++k) {
            const quint32 bic = hex(places[k].left(2)), channel = hex(places[k].mid(2));
            QVERIFY2(bic >= 1 && bic <= static_cast<quint32>(bics), f.d1.constData());
            QVERIFY2(channel >= 1 && channel <= (k < 2 ? 16u : 8u), f.d2.constData());
        }
        // The extremes of the running information come from the same
        // watched channels: one channel makes the highest the lowest.
        if (places[0] == places[1])
            QCOMPARE(pack.d1.mid(4, 4), pack.d2.left(4));
        if (places[2] == places[3])
            QCOMPARE(pack.d2.mid(4, 2), pack.d2.mid(6, 2));
        break;
    }
    case Layout::Bics: {
        QCOMPARE(f.d1.mid(4), QByteArray("FFFF"));
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        // The board with the highest temperature comes first and the one with the lowest second.
        // On a single board both are 1, as the exact row for --bics 1 expects.
        const quint32 high = hex(f.d1.left(2)), low = hex(f.d1.mid(2, 2));
        QVERIFY(high >= 1 && high <= static_cast<quint32>(bics));
        QVERIFY(low >= 1 && low <= static_cast<quint32>(bics));
        // Different boards exactly when their temperatures differ.
        QCOMPARE(high == low, alarms.d1.mid(6, 2) == alarms.d2.left(2));
        break;
    }
    }
}

void TestSim::clearSubtotals_data() {
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("clear");
    QTest::addColumn<QByteArray>("ack");
    // Lets the test show that clearing one subtotal leaves its partner as it was. The rows for
    // subtotal 1 and 2 of a group name each other here.
    QTest::addColumn<QByteArray>("other"); // the other subtotal of the group
    QTest::addColumn<QByteArray>("total");
    QTest::addColumn<bool>("seconds");

    QTest::newRow("run time 1") << QByteArray("09A00026") << QByteArray("09A00028") << QByteArray("09A10029")
                                << QByteArray("09A0002A") << QByteArray("09A00024") << true;
    QTest::newRow("run time 2") << QByteArray("09A0002A") << QByteArray("09A0002C") << QByteArray("09A1002D")
                                << QByteArray("09A00026") << QByteArray("09A00024") << true;
    QTest::newRow("charged 1") << QByteArray("09A00030") << QByteArray("09A00032") << QByteArray("09A10033")
                               << QByteArray("09A00034") << QByteArray("09A0002E") << false;
    QTest::newRow("charged 2") << QByteArray("09A00034") << QByteArray("09A00036") << QByteArray("09A10037")
                               << QByteArray("09A00030") << QByteArray("09A0002E") << false;
    QTest::newRow("discharged 1") << QByteArray("09A0003A") << QByteArray("09A0003C")
                                  << QByteArray("09A1003D") << QByteArray("09A0003E")
                                  << QByteArray("09A00038") << false;
    QTest::newRow("discharged 2") << QByteArray("09A0003E") << QByteArray("09A00040")
                                  << QByteArray("09A10041") << QByteArray("09A0003A")
                                  << QByteArray("09A00038") << false;
}

void TestSim::clearSubtotals() {
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, clear);
    QFETCH(QByteArray, ack);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, total);
    QFETCH(bool, seconds);

    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The order of these four reads fixes the indexes below: 0 the subtotal to clear, 1 its
    // partner, 2 the total, 3 the time of this run. The same text is sent before and after the
    // clear.
    const QByteArray reads = readLine(read) + readLine(other) + readLine(total) + readLine("09A00022");
    QList<Frame> before, acked, after;
    QVERIFY(askFrames(peer, reads, &before));
    QCOMPARE(before.size(), 4);
    // A subtotal is part of its total.
    QVERIFY(recordValue(before[0], seconds) <= recordValue(before[2], seconds));
    QVERIFY(recordValue(before[1], seconds) <= recordValue(before[2], seconds));

    QVERIFY(askFrames(peer, readLine(clear), &acked));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(acked[0].id, ack);
    // A clear has no sub-code to repeat, so AA is the first byte of d1.
    QCOMPARE(acked[0].d1 + "," + acked[0].d2, QByteArray("AAFFFFFF,FFFFFFFF"));

    QVERIFY(askFrames(peer, reads, &after));
    QCOMPARE(after.size(), 4);
    const double cleared = recordValue(after[0], seconds);
    // The counter may already have moved on by the time it is read, so the check asks for less
    // than before and not for zero.
    QVERIFY2(cleared < recordValue(before[0], seconds), after[0].d1.constData());
    if (seconds)
        // Counting again from the clear, which came after this run began.
        QVERIFY2(cleared <= hex(after[3].d1), after[0].d1.constData());
    else
        QCOMPARE(after[0].d1, QByteArray("00000000"));
    // Neither the other subtotal nor the total is touched.
    QVERIFY(recordValue(after[1], seconds) >= recordValue(before[1], seconds));
    QVERIFY(recordValue(after[2], seconds) >= recordValue(before[2], seconds));
}

void TestSim::boardFitting_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("bic");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<quint32>("vmask");
    QTest::addColumn<quint32>("tmask");

    QTest::newRow("defaults") << QStringList{} << 1 << 16 << 8 << 0u << 0u;
    QTest::newRow("12 cells, 6 sensors, masked")
        << QStringList{"--board", "1:cells=12,sensors=6,vmask=0x0003,tmask=0x01"} << 1 << 12 << 6 << 0x0003u
        << 0x01u;
    // Masks may be written with or without 0x and in either case. 7FFF and 7F are the widest ones
    // allowed; badArguments_data() has the refusals for cell 16 and sensor 8.
    QTest::newRow("last board, widest masks, bare hex")
        << QStringList{"--bics", "3", "--board", "3:vmask=7FFF,tmask=7f"} << 3 << 16 << 8 << 0x7FFFu << 0x7Fu;
    // A board with nothing on it still answers with all seven frames, its voltages and
    // temperatures being zero.
    QTest::newRow("nothing fitted") << QStringList{"--board", "2:cells=0,sensors=0"} << 2 << 0 << 0 << 0u
                                    << 0u;
    QTest::newRow("masks only") << QStringList{"--board", "2:tmask=0x40"} << 2 << 16 << 8 << 0u << 0x40u;
}

void TestSim::boardFitting() {
    QFETCH(QStringList, args);
    QFETCH(int, bic);
    QFETCH(int, cells);
    QFETCH(int, sensors);
    QFETCH(quint32, vmask);
    QFETCH(quint32, tmask);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // Any other installed board will do: 1, or 2 when the row is about board 1. It has the
    // defaults and shows that an option for one board does not reach the next.
    const int neighbour = bic == 1 ? 2 : 1;
    auto cellRead = [](int n) {
        return readLine("09A010" + QByteArray::number(n, 16).rightJustified(2, '0'));
    };

    // Two reads of each board, taken in turn as a tool stepping through
    // boards would: each board alternates its own two masks.
    QSet<quint32> masks, neighbourMasks;
    // Two rounds are needed because one summary carries just one of the two masks. Asking the
    // boards in turn shows that each keeps its own place in the alternation; with a shared one, a
    // board would give the same mask twice.
    for (int round = 0; round < 2; ++round) {
        QList<Frame> f;
        QVERIFY(askFrames(peer, cellRead(bic) + cellRead(neighbour), &f));
        QCOMPARE(f.size(), 14);
        const Frame summary = f[0];
        QCOMPARE(hex(summary.d1.left(2)), static_cast<quint32>(cells));
        QCOMPARE(hex(summary.d1.mid(2, 2)), static_cast<quint32>(sensors));
        // One bit per cell. For 12 cells (1 << 12) - 1 is 0x0FFF, and its complement picks out the
        // bits of cells that are not there.
        const quint32 balance = hex(summary.d1.mid(4));
        QCOMPARE(balance & ~((1u << cells) - 1), 0u); // only fitted cells bleed
        QCOMPARE(balance & vmask, 0u);                // and only watched ones
        // A set ignores which mask came first. It also exposes a repeated word, because it then
        // holds one element and cannot equal the pair expected at the end.
        masks.insert(hex(summary.d2.mid(4)));

        for (int i = 0; i < 16; ++i) {
            // Frames 1 to 4 hold four voltages each. Cell i = 6 is in frame f[1 + 1], where 6 % 4
            // = 2 selects d2 and 6 % 2 * 4 = 0 its first half.
            const Frame &g = f[1 + i / 4];
            const quint32 mv = hex((i % 4 < 2 ? g.d1 : g.d2).mid(i % 2 * 4, 4));
            // Masked cells still carry their voltage; unfitted ones read 0.
            if (i < cells)
                QVERIFY2(mv >= 3200 && mv <= 3400, g.d1 + "," + g.d2);
            else
                QCOMPARE(mv, 0u);
        }
        for (int i = 0; i < 8; ++i) {
            // The same layout for the temperatures in frames 5 and 6, except that a value takes
            // just the high byte of its half. Sensor i = 5 is in f[6], word d1, at digit 4.
            const Frame &g = f[5 + i / 4];
            const int t = hexSigned8((i % 4 < 2 ? g.d1 : g.d2).mid(i % 2 * 4, 2));
            if (i < sensors)
                QVERIFY2(t >= 15 && t <= 45, g.d1 + "," + g.d2);
            else
                QCOMPARE(t, 0);
        }

        // The neighbour's frames follow the seven of the first board, so its summary is at index
        // 7. "1008" is 16 cells and 8 sensors.
        const Frame other = f[7];
        QCOMPARE(other.d1.left(4), QByteArray("1008"));
        neighbourMasks.insert(hex(other.d2.mid(4)));
    }
    // Bit 15 marks the voltage mask. It keeps the two words different even when both masks are
    // empty, so the set has two elements in each row.
    QCOMPARE(masks, (QSet<quint32>{0x8000 | vmask, tmask}));
    QCOMPARE(neighbourMasks, (QSet<quint32>{0x8000, 0}));
}

void TestSim::parameters_data() {
    QTest::addColumn<QByteArray>("save"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ackId");
    QTest::addColumn<QByteArray>("ackPrefix"); // what stands before the status in d1
    QTest::addColumn<QByteArray>("read");      // "id,d1"
    QTest::addColumn<QByteArray>("reply");     // after an accepted save, "id,d1,d2"
    QTest::addColumn<QByteArray>("neighbour"); // another parameter nearby, "id,d1"
    // False for a value outside the limits. Such a row is expected to be refused by a simulator
    // with and without --nak, and its reply column stays empty.
    QTest::addColumn<bool>("inBounds");

    auto row = [](const char *name, const char *save, const char *ackId, const char *ackPrefix,
                  const char *read, const char *reply, const char *neighbour, bool inBounds = true) {
        QTest::newRow(name) << QByteArray(save) << QByteArray(ackId) << QByteArray(ackPrefix)
                            << QByteArray(read) << QByteArray(reply) << QByteArray(neighbour) << inBounds;
    };
    // Values differ from the defaults, so that only the save explains the read.
    row("cell maximum", "09A00176,109AFFFF,FFFFFFFF", "09A10177", "", "09A00174,FFFFFFFF",
        "09A10175,109AFFFF,FFFFFFFF", "09A00178,FFFFFFFF");
    // 05 is the sub-code and 0B54 the number 2900. The neighbour has sub-code 04 on the same
    // identifier, so a save that ignored the sub-code would show there.
    row("cell run, stop discharge", "09A00182,050B54FF,FFFFFFFF", "09A10183", "05", "09A00180,05FFFFFF",
        "09A10181,050B54FF,FFFFFFFF", "09A00180,04FFFFFF");
    // EC is -20 as a signed byte, the kind of value that a check without the sign would take for
    // 236 and refuse.
    row("temperature, charge low", "09A00192,05ECFFFF,FFFFFFFF", "09A10193", "05", "09A00190,05FFFFFF",
        "09A10191,05ECFFFF,FFFFFFFF", "09A00190,06FFFFFF");
    // 0x79 is 121, one above the limit in the name of the row.
    row("temperature above 120", "09A00192,0079FFFF,FFFFFFFF", "09A10193", "00", "09A00190,00FFFFFF", "",
        "09A00190,01FFFFFF", false);
    // 424CCCCD is 51.2 as a float. A fraction that has no exact binary form shows that the bits
    // are stored and returned unchanged.
    row("pack, rated voltage", "09A00132,01FFFFFF,424CCCCD", "09A10133", "01", "09A00130,01FFFFFF",
        "09A10131,01FFFFFF,424CCCCD", "09A00130,00FFFFFF");
    row("pack, current of zero", "09A00132,03FFFFFF,00000000", "09A10133", "03", "09A00130,03FFFFFF", "",
        "09A00130,04FFFFFF", false);
    row("battery type", "09A0012E,03FFFFFF,FFFFFFFF", "09A1012F", "", "09A0012C,FFFFFFFF",
        "09A1012D,03FFFFFF,FFFFFFFF", "");
    row("signal option, pre-charge", "09A00162,0200FFFF,FFFFFFFF", "09A10163", "02", "09A00160,02FFFFFF",
        "09A10161,0200FFFF,FFFFFFFF", "09A00160,05FFFFFF");
    row("signal option, state 02", "09A00162,0502FFFF,FFFFFFFF", "09A10163", "05", "09A00160,05FFFFFF", "",
        "09A00160,02FFFFFF", false);
    row("charging, highest SOC", "09A0FA12,0150FFFF,FFFFFFFF", "09A1FA13", "01", "09A0FA10,01FFFFFF",
        "09A1FA11,0150FFFF,FFFFFFFF", "09A0FA10,00FFFFFF");
    row("socket current limit", "09A0FA16,00FFFFFF,42FB0000", "09A1FA17", "00", "09A0FA14,00FFFFFF",
        "09A1FA15,00FFFFFF,42FB0000", "");
    // 43C88000 is 401.0 as a float; the row before it saves 125.5 under the same identifier and is
    // accepted.
    row("socket current limit of 401", "09A0FA16,00FFFFFF,43C88000", "09A1FA17", "00", "09A0FA14,00FFFFFF",
        "", "", false);
    row("adjusted charge current", "09A0FA36,00FFFFFF,42020000", "09A1FA37", "00", "09A0FA34,00FFFFFF",
        "09A1FA35,00FFFFFF,42020000", "");
}

// Each parameter is kept apart from the others; --nak, or a value out of
// bounds, leaves the value as it was and answers "55" where "AA" would be.
void TestSim::parameters() {
    QFETCH(QByteArray, save);
    QFETCH(QByteArray, ackId);
    QFETCH(QByteArray, ackPrefix);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, neighbour);
    QFETCH(bool, inBounds);

    // The neighbour is read in the same batch as the parameter, before and after the save, so one
    // comparison of the second answer shows whether it was touched.
    QByteArray reads = requestLine(read + ",FFFFFFFF");
    if (!neighbour.isEmpty())
        reads += requestLine(neighbour + ",FFFFFFFF");
    const auto words = [](const Frame &f) { return f.id + "," + f.d1 + "," + f.d2; };
    // Each pass starts a simulator of its own. The second would otherwise begin with the value
    // that the first saved, and could not tell a refused save from an accepted one.
    for (const bool nak : {false, true}) {
        Sim sim(nak ? QStringList{"--port", "0", "--nak"} : QStringList{"--port", "0"});
        QVERIFY(sim.ready());
        TcpPeer peer;
        QVERIFY(peer.connectTo(sim.port));
        QList<Frame> before, acked, after;
        QVERIFY(askFrames(peer, reads, &before));
        QCOMPARE(before.size(), neighbour.isEmpty() ? 1 : 2);
        // A value reply repeats the sub-code of its read.
        if (const QByteArray subCode = read.mid(9, 2); subCode != "FF")
            QCOMPARE(before[0].d1.left(2), subCode);

        QVERIFY(askFrames(peer, requestLine(save), &acked));
        QCOMPARE(acked.size(), 1);
        const bool accepted = inBounds && !nak;
        // The status follows the sub-code and filler takes up the rest: "05" gives "05AAFFFF", an
        // empty prefix "AAFFFFFF". Out of bounds and --nak look the same on the wire.
        QCOMPARE(words(acked[0]),
                 ackId + "," + (ackPrefix + (accepted ? "AA" : "55")).leftJustified(8, 'F') + ",FFFFFFFF");

        QVERIFY(askFrames(peer, reads, &after));
        QCOMPARE(after.size(), before.size());
        if (accepted) {
            QCOMPARE(words(after[0]), reply);
            // Guards the table itself: if the saved value were the default, the read afterwards
            // would prove nothing.
            QVERIFY(words(before[0]) != reply);
        } else {
            QCOMPARE(words(after[0]), words(before[0]));
        }
        if (!neighbour.isEmpty())
            QCOMPARE(words(after[1]), words(before[1]));
    }
}

// Every parameter of the tool's catalogue against one simulator: a read
// gets a value reply; a save of another valid value is acknowledged and the
// read after it returns that value; board settings of boards 1 and 2 are
// kept apart, each reached at its board's address.
void TestSim::catalogueWalk() {
    // One simulator serves the whole walk, so saves pile up and later entries are read from a
    // simulator that has been changed many times. Two boards are enough to tell a setting per
    // board from one shared by all.
    Sim sim({"--port", "0", "--bics", "2"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The addresses of boards 1 and 2 as they are now, not as they were at the start. The entry
    // for the address moves the first one, and the entries after it must follow.
    QByteArrayList addresses{"01", "02"};
    const auto ask = [&](const Words &w, Frame *answer) {
        QList<Frame> frames;
        // Exactly one answer is expected for each catalogue request; none and several are equally
        // wrong. The warning gives the request, which the failing check in the caller does not
        // show.
        if (!askFrames(peer, w.line(), &frames) || frames.size() != 1) {
            qWarning("%s: %lld answers", w.line().trimmed().constData(),
                     static_cast<long long>(frames.size()));
            return false;
        }
        *answer = frames.first();
        return true;
    };
    const auto name = [](const core::ParamEntry &e, int board) {
        return QByteArray(e.key) + (board ? " board " + QByteArray::number(board) : QByteArray());
    };

    for (const core::ParamEntry &e : core::paramCatalogue()) {
        QVERIFY2(e.readable(), e.key);
        const QList<int> boards = e.boardItem ? QList{1, 2} : QList{0};
        // Looks into addresses when it is called, and so picks up the new address after it has
        // changed. Board 0 stands for a parameter of the BMC itself.
        const auto target = [&](int board) { return board ? addresses[board - 1] : QByteArray("00"); };
        QList<QString> before;
        for (const int board : boards) {
            Frame f;
            QVERIFY2(ask(readOf(e, target(board)), &f), name(e, board));
            // Only the start is compared, since the key is the part of the identifier that the
            // tool matches a reply by, and a board's address may follow it.
            QVERIFY2(f.id.startsWith(bytes(e.readReplyKey())), name(e, board) + " answered by " + f.id);
            const std::optional<QString> value = valueOf(e, f);
            // Values are kept as the tool's own text, for otherValue() starts from them and the
            // later comparison is made in the same form.
            QVERIFY2(value, name(e, board) + " read as nothing: " + f.d1 + "," + f.d2);
            before.append(*value);
        }
        if (!e.savable())
            continue;

        if (e.calibration) {
            // Calibrations are saved as the pages compose them: the range by
            // a step factor, the zero as a number.
            const bool range = QByteArray(e.key).endsWith("_range");
            // A step factor of 2 doubles the range, an easy change to recognise that holds
            // whatever the default is. The zero is set by hand to 30000. Neither is a plain save
            // of the value shown, which is why calibrations leave the general path here.
            const core::Words w =
                range ? core::factorRequest(core::kStepFactor, 2.0f) : *core::manualZeroRequest("30000");
            Frame f;
            QVERIFY2(ask({e.saveId, bytes(w.d1), bytes(w.d2)}, &f), e.key);
            QVERIFY2(accepted(e, f), name(e, 0) + " refused: " + f.d1);
            QVERIFY2(ask(readOf(e, "00"), &f), e.key);
            const double expected = range ? 2 * before[0].toDouble() : 30000;
            QVERIFY2(std::abs(valueOf(e, f).value_or(QString()).toDouble() - expected) < 0.01, e.key);
            continue;
        }

        QList<QString> typed;
        // All boards are saved before any is read back. If both shared one setting, the second
        // save would overwrite the first and the read of board 1 would show it.
        for (qsizetype i = 0; i < boards.size(); ++i) {
            const int board = boards[i];
            // The address is a fixed 9 and not a neighbouring number, because 2 is the second
            // board's address and saving a taken one is refused. For the others the step grows
            // with the board, so two boards that start alike end with different values.
            const QString value = std::string_view(e.key) == "bic.address"
                                      ? QStringLiteral("9")
                                      : otherValue(e, before[i], static_cast<int>(i) + 1);
            // A value equal to the old one would let the test pass without the save having done
            // anything.
            QVERIFY2(!value.isEmpty() && value != before[i], name(e, board));
            const std::optional<Words> save = saveOf(e, target(board), value);
            QVERIFY2(save, name(e, board) + " refuses " + value.toUtf8());
            Frame f;
            QVERIFY2(ask(*save, &f), name(e, board));
            QVERIFY2(f.id.startsWith(bytes(e.saveReplyKey())), name(e, board) + " answered by " + f.id);
            QVERIFY2(accepted(e, f), name(e, board) + " refused " + value.toUtf8() + ": " + f.d1);
            typed.append(value);
        }
        for (qsizetype i = 0; i < boards.size(); ++i) {
            Frame f;
            QVERIFY2(ask(readOf(e, target(boards[i])), &f), name(e, boards[i]));
            const QString read = valueOf(e, f).value_or(QStringLiteral("nothing"));
            QVERIFY2(sameValue(e, typed[i], read),
                     name(e, boards[i]) + " saved " + typed[i].toUtf8() + ", read " + read.toUtf8());
        }
        // From here on the first board answers to 9 alone, and entries later in the catalogue
        // would get no answer at its old address.
        if (std::string_view(e.key) == "bic.address")
            addresses[0] = "09";
    }
}

void TestSim::calibration_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ackId");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<bool>("zero"); // the read gives a sensor zero, not a range
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<double>("value"); // what it is set to, or the scale

    const QStringList none;
    auto row = [](const char *name, const QStringList &args, const QByteArray &command, const char *ackId,
                  const char *read, Effect effect, double value) {
        // The two reads that give a sensor zero are known by their identifiers, so the rows need
        // not state it. It decides whether the reply is taken as an integer or as a float.
        QTest::newRow(name) << args << command << QByteArray(ackId) << QByteArray(read)
                            << (QByteArray(read) == "09A00120" || QByteArray(read) == "09A0FA1C") << effect
                            << value;
    };
    // The command carries a factor per count and the read shows the full scale, so 405 / 65535 has
    // to come back as 405. The current sensors below divide by 32767 instead, as their count has a
    // sign.
    row("voltage divider", none, "09A0011A,00FFFFFF," + floatWord(405.0f / 65535), "09A1011B", "09A00118",
        Effect::Sets, 405);
    // Code 01 in the first byte multiplies the present range by the factor, where code 00 sets it
    // anew.
    row("voltage step up 10%", none, "09A0011A,01FFFFFF," + floatWord(1.1f), "09A1011B", "09A00118",
        Effect::Scales, 1.1);
    row("voltage step under --nak", {"--nak"}, "09A0011A,01FFFFFF," + floatWord(1.1f), "09A1011B", "09A00118",
        Effect::Refused, 0);
    row("current sensor, 2 A/mV at 50 mV", none, "09A0011E,00FFFFFF," + floatWord(100.0f / 32767), "09A1011F",
        "09A0011C", Effect::Sets, 100);
    row("current step down 0.01%", none, "09A0011E,01FFFFFF," + floatWord(0.9999f), "09A1011F", "09A0011C",
        Effect::Scales, 0.9999);
    // A negative factor is well formed but makes no sense as a range. It is answered with 55 and
    // must leave the range as it was.
    row("negative current factor", none, "09A0011E,00FFFFFF," + floatWord(-100.0f / 32767), "09A1011F",
        "09A0011C", Effect::Refused, 0);
    // Automatic mode carries no number. The read afterwards shows 32768, the middle of the 16-bit
    // range.
    row("current zero, automatic", none, "09A00122,00FFFFFF,FFFFFFFF", "09A10123", "09A00120", Effect::Sets,
        32768);
    row("current zero, manual", none, "09A00122,017530FF,FFFFFFFF", "09A10123", "09A00120", Effect::Sets,
        30000);
    // 4E1F is 19999, one below the lowest zero accepted. The row with 40000, 9C40, shows that the
    // upper limit itself is still allowed.
    row("current zero, manual 19999", none, "09A00122,014E1FFF,FFFFFFFF", "09A10123", "09A00120",
        Effect::Refused, 0);
    row("DC port sensor", none, "09A0FA1A,00FFFFFF," + floatWord(150.0f / 32767), "09A1FA1B", "09A0FA18",
        Effect::Sets, 150);
    row("DC port zero, manual 40000", none, "09A0FA1E,019C40FF,FFFFFFFF", "09A1FA1F", "09A0FA1C",
        Effect::Sets, 40000);
    row("DC port zero under --nak", {"--nak"}, "09A0FA1E,00FFFFFF,FFFFFFFF", "09A1FA1F", "09A0FA1C",
        Effect::Refused, 0);
}

// The acknowledgement carries "AA" alone, without the sub-code; the range
// or zero read afterwards shows what the command did.
void TestSim::calibration() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, ackId);
    QFETCH(QByteArray, read);
    QFETCH(bool, zero);
    QFETCH(Effect, effect);
    QFETCH(double, value);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // A zero is 16 bits in the high half of d1, with filler behind it; a range is a float over the
    // whole word. Captured by value, so the choice holds for all the readings of the row.
    const auto reading = [zero](const Frame &f) {
        return zero ? static_cast<double>(hex(f.d1.left(4))) : static_cast<double>(hexFloat(f.d1));
    };
    QList<Frame> before, acked, after;
    // The poll in front gives the live voltage and current of the same moment, in its third frame,
    // and makes the range the sixth answer.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine(read), &before));
    QCOMPARE(before.size(), 6);
    const Frame &was = before[5];
    QCOMPARE(was.d2, QByteArray("FFFFFFFF"));
    if (zero) {
        QCOMPARE(was.d1.mid(4), QByteArray("FFFF"));
        QVERIFY2(reading(was) >= 20000 && reading(was) <= 40000, was.d1.constData());
    } else {
        // A full scale above anything the pack shows.
        const double live = read == "09A00118" ? hexFloat(before[2].d2) : std::abs(hexFloat(before[2].d1));
        QVERIFY2(reading(was) > live && reading(was) < 5000, was.d1.constData());
    }

    QVERIFY(askFrames(peer, requestLine(command), &acked));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(acked[0].id, ackId);
    QCOMPARE(acked[0].d1 + "," + acked[0].d2,
             QByteArray(effect == Effect::Refused ? "55FFFFFF,FFFFFFFF" : "AAFFFFFF,FFFFFFFF"));

    QVERIFY(askFrames(peer, readLine(read), &after));
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].id, was.id);
    const double now = reading(after[0]);
    switch (effect) {
    case Effect::Sets:
        // The tolerance is relative and covers the rounding of the float: about 0.004 at 405. For
        // a zero it is below one half, 0.33 at 32768, so an integer has to match exactly.
        QVERIFY2(std::abs(now - value) <= value * 1e-5, after[0].d1.constData());
        break;
    case Effect::Scales:
        QVERIFY2(std::abs(now - reading(was) * value) <= now * 1e-5, after[0].d1.constData());
        break;
    case Effect::Refused:
        // Compared as digits, since after a refusal not even the last bit may differ.
        QCOMPARE(after[0].d1, was.d1);
        break;
    }
}

void TestSim::charger_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("read"); // "id,d1"
    QTest::addColumn<QByteArray>("reply");

    // A received value has 01 behind the sub-code and then the float: 43FA0000 is 500.
    QTest::newRow("highest output voltage")
        << QStringList{"--charger", "vmax=500"} << QByteArray("09A0FA20,00FFFFFF")
        << QByteArray("09A1FA21,0001FFFF,43FA0000");
    // A value the charger did not send has 00 in that place and filler where the number would be,
    // so it cannot be mistaken for 0 A.
    QTest::newRow("output current not received")
        << QStringList{"--charger", "iout=none"} << QByteArray("09A0FA20,05FFFFFF")
        << QByteArray("09A1FA21,0500FFFF,FFFFFFFF");
    // Asks for the second of the two keys, which shows that the comma separates keys and does not
    // end the option.
    QTest::newRow("two keys in one option")
        << QStringList{"--charger", "imin=0.5,imax=120"} << QByteArray("09A0FA20,02FFFFFF")
        << QByteArray("09A1FA21,0201FFFF,42F00000");
    QTest::newRow("supply") << QStringList{"--charger", "supply=12.5"} << QByteArray("09A0FA26,FFFFFFFF")
                            << QByteArray("09A1FA27,41480000,FFFFFFFF");
    QTest::newRow("paused") << QStringList{"--charger", "state=pause"} << QByteArray("09A0FA22,FFFFFFFF")
                            << QByteArray("09A1FA23,0100FFFF,FFFFFFFF");
    QTest::newRow("no pause state") << QStringList{"--charger", "state=none"}
                                    << QByteArray("09A0FA22,FFFFFFFF")
                                    << QByteArray("09A1FA23,00FFFFFF,FFFFFFFF");
    // The first byte counts the sensors, then come signed degrees: E7 is -25 and 23 is 35. The
    // option may be repeated, and its values add up.
    QTest::newRow("socket temperatures, two options")
        << QStringList{"--charger", "socket1=-25", "--charger", "socket2=35"}
        << QByteArray("09A0FA30,FFFFFFFF") << QByteArray("09A1FA31,02E723FF,FFFFFFFF");
    QTest::newRow("CCM version") << QStringList{"--charger", "ccm-version=101"}
                                 << QByteArray("09A0FA38,00FFFFFF")
                                 << QByteArray("09A1FA39,00FFFFFF,00000065");
}

void TestSim::charger() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine(read + ",FFFFFFFF"), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);
}

// The pause command toggles what the pause state reads and stops the
// DC-port current; the socket sensors and the current source reported are
// those saved on the basic page.
void TestSim::chargingFollowsSettings() {
    // Gives the first socket sensor a known temperature: 30 degrees is 1E in the replies below.
    Sim sim({"--port", "0", "--charger", "socket1=30"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    struct Step {
        QByteArray request; // "id,d1,d2"
        QByteArray reply;   // "id,d1", or "id,d1,d2"
    };
    // The order matters, as each step builds on the state left by the one before. The pause state
    // reads 01, goes to 00 with the pause and back to 01, and stays there when the unknown command
    // 02 is refused. Then the number of socket sensors is saved as 1 and as 0, and the current
    // source as 2, each followed by a read that must reflect it.
    const QList<Step> steps{
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA24,0100FFFF,FFFFFFFF", "09A1FA25,AAFFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0100FFFF"},
        {"09A0FA32,FFFFFFFF,FFFFFFFF", "09A1FA33,01FFFFFF,00000000"},
        {"09A0FA24,0101FFFF,FFFFFFFF", "09A1FA25,AAFFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA24,0102FFFF,FFFFFFFF", "09A1FA25,55FFFFFF"},
        {"09A0FA22,FFFFFFFF,FFFFFFFF", "09A1FA23,0101FFFF"},
        {"09A0FA12,0401FFFF,FFFFFFFF", "09A1FA13,04AAFFFF"},
        {"09A0FA30,FFFFFFFF,FFFFFFFF", "09A1FA31,011EFFFF"},
        {"09A0FA12,0400FFFF,FFFFFFFF", "09A1FA13,04AAFFFF"},
        {"09A0FA30,FFFFFFFF,FFFFFFFF", "09A1FA31,00FFFFFF"},
        {"09A0FA12,0002FFFF,FFFFFFFF", "09A1FA13,00AAFFFF"},
        {"09A0FA32,FFFFFFFF,FFFFFFFF", "09A1FA33,02FFFFFF"},
    };
    for (const Step &step : steps) {
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(step.request), &f));
        QCOMPARE(f.size(), 1);
        const QByteArray got = f[0].id + "," + f[0].d1 + "," + f[0].d2;
        // A step may give just the start of its reply, for instance where the current that follows
        // is a live value.
        QVERIFY2(got.startsWith(step.reply), (step.request + " -> " + got).constData());
    }
}

// Steps of "request>reply": the request's data words in full, and the start
// of what comes back ("id,d1,d2", answers joined by ";"); nothing after ">"
// means no answer at all.
void TestSim::bicDialogues_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("steps");

    // The count is a setting and not a constant of the program: with 5 saved, board 5 answers, and
    // with 1 saved, board 2 falls silent although the simulator began with both.
    QTest::newRow("installed count sets the count read and the boards answering")
        << QStringList{}
        << QByteArrayList{
               "09A00102,05FFFFFF,FFFFFFFF>09A10103,AAFFFFFF,FFFFFFFF",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,05FFFFFF,FFFFFFFF",
               "09A01005,FFFFFFFF,FFFFFFFF>09A11105,1008",
               "09A00102,01FFFFFF,FFFFFFFF>09A10103,AAFFFFFF",
               "09A01002,FFFFFFFF,FFFFFFFF>",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,01FFFFFF",
           };
    // FE is 254 and 00 is none, and both are refused with the old count kept, while FD is the
    // largest one taken. The last step has digits where filler belongs and gets no answer, so a
    // wrong value and a wrong layout are told apart.
    QTest::newRow("installed count within 1 to 253")
        << QStringList{}
        << QByteArrayList{
               "09A00102,FEFFFFFF,FFFFFFFF>09A10103,55FFFFFF,FFFFFFFF",
               "09A00102,00FFFFFF,FFFFFFFF>09A10103,55FFFFFF",
               "09A00100,FFFFFFFF,FFFFFFFF>09A10101,02FFFFFF",
               "09A00102,FDFFFFFF,FFFFFFFF>09A10103,AAFFFFFF",
               "09A010FD,FFFFFFFF,FFFFFFFF>09A111FD,1008",
               "09A00102,FD000000,FFFFFFFF>",
           };
    QTest::newRow("thermistor type") << QStringList{}
                                     << QByteArrayList{
                                            "09A00104,FFFFFFFF,FFFFFFFF>09A10105,01FFFFFF,FFFFFFFF",
                                            "09A00106,00FFFFFF,FFFFFFFF>09A10107,AAFFFFFF,FFFFFFFF",
                                            "09A00104,FFFFFFFF,FFFFFFFF>09A10105,00FFFFFF",
                                        };
    // Covers the board saves under --nak too: the address and the reference are refused with 55
    // like the count and the type.
    QTest::newRow("--nak keeps the count and the type")
        << QStringList{"--nak"}
        << QByteArrayList{
               "09A00102,05FFFFFF,FFFFFFFF>09A10103,55FFFFFF", "09A00100,FFFFFFFF,FFFFFFFF>09A10101,02FFFFFF",
               "09A00106,07FFFFFF,FFFFFFFF>09A10107,55FFFFFF", "09A00104,FFFFFFFF,FFFFFFFF>09A10105,01FFFFFF",
               "09A02200,12FFFFFF,FFFFFFFF>09A12300,55FFFFFF", "09A02E01,0009D8FF,FFFFFFFF>09A12F01,55FFFFFF",
           };
    // Targets are addresses: the first board answers to its new one only.
    QTest::newRow("address moves the first board")
        << QStringList{}
        << QByteArrayList{
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,01FFFFFF,FFFFFFFF",
               "09A02200,12FFFFFF,FFFFFFFF>09A12300,AAFFFFFF,FFFFFFFF",
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,12FFFFFF",
               "09A02412,000101FF,FFFFFFFF>09A12512,000101AA,10FFFFFF",
               "09A02401,000101FF,FFFFFFFF>",
               "09A02C12,FFFFFFFF,FFFFFFFF>09A12D12,09C4FFFF",
               "09A01001,FFFFFFFF,FFFFFFFF>09A11101,1008",
               "09A02200,02FFFFFF,FFFFFFFF>09A12300,55FFFFFF",
               "09A02200,00FFFFFF,FFFFFFFF>09A12300,55FFFFFF",
               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,12FFFFFF",
           };
    // Target 00 speaks to the boards as a whole and gets one answer, here with the firmware of a
    // board left at its default, 0x78 = 120. Board 2 has 0x1234 = 4660 from its option. The last
    // steps are a write of this read-only item, a board that is not there, and a used data word;
    // none is answered.
    QTest::newRow("firmware per board") << QStringList{"--board", "2:firmware=4660"}
                                        << QByteArrayList{
                                               "09A02400,000000FF,FFFFFFFF>09A12500,000000AA,00000078",
                                               "09A02402,000000FF,FFFFFFFF>09A12502,000000AA,00001234",
                                               "09A02402,010000FF,00000001>",
                                               "09A02403,000000FF,FFFFFFFF>",
                                               "09A02402,000000FF,00000000>",
                                           };
    // 09BF is 2495, 09C4 the default of 2500 and 09D8 the new 2520. After the save to board 2 the
    // value of board 1 is read once more, and a read of target 00 at the start shows the first
    // board's.
    QTest::newRow("reference per board") << QStringList{"--board", "1:ref=2495"}
                                         << QByteArrayList{
                                                "09A02C00,FFFFFFFF,FFFFFFFF>09A12D00,09BFFFFF,FFFFFFFF",
                                                "09A02C02,FFFFFFFF,FFFFFFFF>09A12D02,09C4FFFF,FFFFFFFF",
                                                "09A02E02,0009D8FF,FFFFFFFF>09A12F02,AAFFFFFF,FFFFFFFF",
                                                "09A02C02,FFFFFFFF,FFFFFFFF>09A12D02,09D8FFFF",
                                                "09A02C01,FFFFFFFF,FFFFFFFF>09A12D01,09BFFFFF",
                                                "09A02E02,000000FF,FFFFFFFF>09A12F02,55FFFFFF",
                                                "09A02E02,0009D800,FFFFFFFF>",
                                                "09A02C03,FFFFFFFF,FFFFFFFF>",
                                            };
    // The last byte is the cell counted from 0, so 0F is the sixteenth and 0B the twelfth. Board 2
    // has 12 cells and refuses 0F. For target 00 every board must have the cell: 0B is accepted
    // and 0C refused, although board 1 has a thirteenth. 0CE4 is 3300 mV; a voltage of 0 is
    // refused.
    QTest::newRow("cell calibration") << QStringList{"--board", "2:cells=12"}
                                      << QByteArrayList{
                                             "09A02E01,010CE40F,FFFFFFFF>09A12F01,AAFFFFFF,FFFFFFFF",
                                             "09A02E02,010CE40F,FFFFFFFF>09A12F02,55FFFFFF",
                                             "09A02E02,010CE40B,FFFFFFFF>09A12F02,AAFFFFFF",
                                             "09A02E00,010CE40B,FFFFFFFF>09A12F00,AAFFFFFF",
                                             "09A02E00,010CE40C,FFFFFFFF>09A12F00,55FFFFFF",
                                             "09A02E01,01000000,FFFFFFFF>09A12F01,55FFFFFF",
                                             "09A02E01,020CE40F,FFFFFFFF>",
                                         };
}

void TestSim::bicDialogues() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, steps);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // All steps of a row run on one connection and one simulator, so that a step can read what an
    // earlier one saved.
    for (const QByteArray &step : steps) {
        const QByteArrayList parts = step.split('>');
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(parts[0]), &f));
        QByteArrayList answers;
        for (const Frame &frame : f)
            answers.append(frame.id + "," + frame.d1 + "," + frame.d2);
        const QByteArray got = answers.join(';');
        // The empty case is checked separately because any text starts with an empty one, and an
        // unexpected answer would then pass.
        QVERIFY2(parts[1].isEmpty() ? got.isEmpty() : got.startsWith(parts[1]),
                 (parts[0] + " -> '" + got + "'").constData());
    }
}

// A board's counts and masks, from two summary frames: the mask word
// alternates between the voltage mask (bit 15 set) and the temperature mask.
static bool readFitting(Peer &peer, int bic, QList<quint32> *fitting) {
    const QByteArray read = readLine("09A010" + QByteArray::number(bic, 16).rightJustified(2, '0'));
    QList<Frame> f;
    // Two reads of seven frames each. With fewer the summaries at 0 and 7 would not be there to
    // look at.
    if (!askFrames(peer, read + read, &f) || f.size() != 14)
        return false;
    // A value no mask can have. If both summaries carried the same kind of mask, the other would
    // keep it, and the comparison with the expected fitting would fail.
    quint32 vmask = 0xFFFFFFFF, tmask = 0xFFFFFFFF;
    for (const Frame &summary : {f[0], f[7]}) {
        const quint32 word = hex(summary.d2.mid(4));
        (word & 0x8000 ? vmask : tmask) = word & 0x7FFF;
    }
    *fitting = {hex(f[0].d1.left(2)), hex(f[0].d1.mid(2, 2)), vmask, tmask};
    return true;
}

void TestSim::boardSettingsReachCells_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("write"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("ack");   // "id,d1"
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("reply"); // "id,d1,d2" after the write
    // The boards that the write is meant to reach. The test compares the others with their own
    // state before the write.
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QList<quint32>>("fitting"); // of the changed boards: cells, sensors, vmask, tmask

    const QList<quint32> full{16, 8, 0, 0};
    QTest::newRow("cell count of board 2")
        << QStringList{} << QByteArray("09A02402,010101FF,0CFFFFFF") << QByteArray("09A12502,010101AA")
        << QByteArray("09A02402,000101FF,FFFFFFFF") << QByteArray("09A12502,000101AA,0CFFFFFF")
        << QList<int>{2} << QList<quint32>{12, 8, 0, 0};
    // Target 00 addresses all boards. The read goes to board 2 by its own number, to show that the
    // value arrived there and not merely in some common setting.
    QTest::newRow("sensor count 0 to every board")
        << QStringList{} << QByteArray("09A02400,010102FF,00FFFFFF") << QByteArray("09A12500,010102AA")
        << QByteArray("09A02402,000102FF,FFFFFFFF") << QByteArray("09A12502,000102AA,00FFFFFF")
        << QList<int>{1, 2} << QList<quint32>{16, 0, 0, 0};
    // Channel n has bit n - 1, so channels 2 and 10 are 0x0002 + 0x0200 = 0x0202. The mask takes
    // up the upper half of the word.
    QTest::newRow("voltage mask, channels 2 and 10")
        << QStringList{} << QByteArray("09A02401,010200FF,0202FFFF") << QByteArray("09A12501,010200AA")
        << QByteArray("09A02401,000200FF,FFFFFFFF") << QByteArray("09A12501,000200AA,0202FFFF")
        << QList<int>{1} << QList<quint32>{16, 8, 0x0202, 0};
    // The board's other settings come from the command line. They must survive the save, so the
    // expected fitting still has its 10 cells and the voltage mask 0x0100.
    QTest::newRow("temperature mask, channels 1 to 7, over a fitted board")
        << QStringList{"--board", "2:cells=10,vmask=0x0100"} << QByteArray("09A02402,010100FF,7FFFFFFF")
        << QByteArray("09A12502,010100AA") << QByteArray("09A02402,000100FF,FFFFFFFF")
        << QByteArray("09A12502,000100AA,7FFFFFFF") << QList<int>{2} << QList<quint32>{10, 8, 0x0100, 0x7F};
    // 0x11 is 17, more than a board can carry. The refusal has 55 in the last byte, and the read
    // afterwards still gives 0x10 = 16.
    QTest::newRow("17 cells") << QStringList{} << QByteArray("09A02401,010101FF,11FFFFFF")
                              << QByteArray("09A12501,01010155") << QByteArray("09A02401,000101FF,FFFFFFFF")
                              << QByteArray("09A12501,000101AA,10FFFFFF") << QList<int>{} << full;
    QTest::newRow("voltage mask on channel 16")
        << QStringList{} << QByteArray("09A02401,010200FF,8000FFFF") << QByteArray("09A12501,01020055")
        << QByteArray("09A02401,000200FF,FFFFFFFF") << QByteArray("09A12501,000200AA,0000FFFF")
        << QList<int>{} << full;
    QTest::newRow("under --nak") << QStringList{"--nak"} << QByteArray("09A02401,010100FF,01FFFFFF")
                                 << QByteArray("09A12501,01010055")
                                 << QByteArray("09A02401,000100FF,FFFFFFFF")
                                 << QByteArray("09A12501,000100AA,00FFFFFF") << QList<int>{} << full;
}

// What a board is told through the BMC is what it then reads back and what
// its cell frames carry; the other boards keep theirs.
void TestSim::boardSettingsReachCells() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, ack);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, changed);
    QFETCH(QList<quint32>, fitting);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QList<quint32>> before(2);
    for (int bic = 1; bic <= 2; ++bic)
        QVERIFY(readFitting(peer, bic, &before[bic - 1]));

    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine(write), &f));
    QCOMPARE(f.size(), 1);
    // The acknowledgement repeats the item and its codes and puts the status in the last byte of
    // d1; d2 is filler, even though the request carried the value there.
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, ack + ",FFFFFFFF");
    QVERIFY(askFrames(peer, requestLine(read), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);

    for (int bic = 1; bic <= 2; ++bic) {
        QList<quint32> now;
        QVERIFY(readFitting(peer, bic, &now));
        // Compares what the cell frames carry, which is a second way to the same settings and
        // independent of the read above. A board that is not listed must equal its earlier state
        // in all four numbers.
        QCOMPARE(now, changed.contains(bic) ? fitting : before[bic - 1]);
    }
}

// A saved reference scales every reading of its board; a calibrated cell
// reads the voltage given, and the BMC's extremes follow it.
void TestSim::boardCalibrationMovesReadings() {
    // With a single board the lowest cell of the pack must be on board 1, so its position can be
    // stated exactly further down.
    Sim sim({"--port", "0", "--bics", "1"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // Fills the list with the 16 voltages of board 1 in cell order, taking the halves of frames 1
    // to 4 one after the other.
    auto cells = [&](QList<int> *mv) {
        QList<Frame> f;
        if (!askFrames(peer, readLine("09A01001"), &f) || f.size() != 7)
            return false;
        mv->clear();
        for (int k = 1; k <= 4; ++k)
            for (const QByteArray &half : {f[k].d1.left(4), f[k].d1.mid(4), f[k].d2.left(4), f[k].d2.mid(4)})
                mv->append(static_cast<int>(hex(half)));
        return true;
    };
    QList<int> was, now;
    QVERIFY(cells(&was));

    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine("09A02E01,000A28FF,FFFFFFFF"), &f)); // 2600 mV
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].d1, QByteArray("AAFFFFFF"));
    QVERIFY(cells(&now));
    // 2500 mV is the default reference, so a saved 2600 raises each reading by 4 %: 3300 becomes
    // 3432. The margin of 10 mV leaves room for the drift of the live values between the two
    // reads.
    for (int i = 0; i < 16; ++i)
        QVERIFY2(std::abs(now[i] - was[i] * 2600.0 / 2500) < 10, QByteArray::number(now[i]).constData());

    // Cell 3 (counted from 0: 02) at 3000 mV, well below the others.
    QVERIFY(askFrames(peer, requestLine("09A02E01,010BB802,FFFFFFFF"), &f));
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0].d1, QByteArray("AAFFFFFF"));
    // Running information and positions together show that the extremes follow the calibrated
    // cell. Its place is given as "0103", board 1 and cell 3, as positions count from 1 while the
    // command counts from 0.
    QVERIFY(askFrames(peer, "T,05F5E100,5,\r\n" + readLine("09A00042"), &f));
    QCOMPARE(f.size(), 6);
    QVERIFY2(std::abs(static_cast<int>(hex(f[3].d2.left(4))) - 3000) < 10, f[3].d2.constData());
    QCOMPARE(f[5].d1.mid(4), QByteArray("0103"));
    QVERIFY(cells(&now));
    QVERIFY2(std::abs(now[2] - 3000) < 10, QByteArray::number(now[2]).constData());
    // The cell next to it still has the 4 % from the reference and stays above 3300. A calibration
    // that moved the whole board would have pulled it down as well.
    QVERIFY2(now[3] > 3300, QByteArray::number(now[3]).constData());
}

void TestSim::factory_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command"); // "id,d1,d2"
    QTest::addColumn<QByteArray>("reply");   // "id,d1,d2", empty: no answer
    QTest::addColumn<QByteArray>("read");    // a record read afterwards, or empty
    QTest::addColumn<double>("low");         // what it then holds: seconds or kWh
    QTest::addColumn<double>("high");

    // The factory commands have no fixed identifiers: the first six digits come from this option,
    // and the last two choose the command. Without the option they do not exist, as the last row
    // shows.
    const QStringList prefix{"--factory-prefix", "09A030"};
    auto row = [](const char *name, const QStringList &args, const char *command, const char *reply,
                  const char *read = "", double low = 0, double high = 0) {
        QTest::newRow(name) << args << QByteArray(command) << QByteArray(reply) << QByteArray(read) << low
                            << high;
    };
    row("BMC number", prefix, "09A03000,05F5E100,FFFFFFFF", "09A13001,AAFFFFFF,FFFFFFFF");
    // 0x64 is 100 seconds. The counter runs on after it was set, hence a range of 100 to 160 and
    // not an exact value.
    row("working time", prefix, "09A03002,00000064,FFFFFFFF", "09A13003,AAFFFFFF,FFFFFFFF", "09A00024", 100,
        160);
    // Seven whole kilowatt-hours and 43FA0000 = 500 Wh make 7.5, and the upper bound allows for
    // what is charged in the meantime.
    row("charge energy, 7 kWh and 500 Wh", prefix, "09A03004,00000007,43FA0000", "09A13005,AAFFFFFF,FFFFFFFF",
        "09A0002E", 7.5, 8.5);
    row("discharge energy, none", prefix, "09A03006,00000000,00000000", "09A13007,AAFFFFFF,FFFFFFFF",
        "09A00038", 0, 1);
    // BF800000 is -1.0. The command is refused as a whole: the record still shows its default, and
    // the valid kilowatt-hours in d1 are not taken over either.
    row("negative watt-hours", prefix, "09A03004,00000001,BF800000", "09A13005,55FFFFFF,FFFFFFFF", "09A0002E",
        8765, 8800);
    row("under --nak", prefix + QStringList{"--nak"}, "09A03002,00000064,FFFFFFFF",
        "09A13003,55FFFFFF,FFFFFFFF", "09A00024", 1'234'567, 1'240'000);
    // The reply prefix stays 09A130 whatever the request's prefix is.
    row("another prefix", {"--factory-prefix", "1234AB"}, "1234AB02,00000064,FFFFFFFF",
        "09A13003,AAFFFFFF,FFFFFFFF");
    // One digit off in the prefix is enough for silence, and the working time keeps its default.
    row("a neighbouring prefix", prefix, "09A03102,00000064,FFFFFFFF", "", "09A00024", 1'234'567, 1'240'000);
    row("odd suffix", prefix, "09A03001,00000064,FFFFFFFF", "");
    row("working time with a used d2", prefix, "09A03002,00000064,00000000", "");
    row("no prefix configured", {}, "09A03002,00000064,FFFFFFFF", "");
}

void TestSim::factory() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, read);
    QFETCH(double, low);
    QFETCH(double, high);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<Frame> f;
    QVERIFY(askFrames(peer, requestLine(command), &f));
    QCOMPARE(f.size(), reply.isEmpty() ? 0 : 1);
    if (!reply.isEmpty())
        QCOMPARE(f[0].id + "," + f[0].d1 + "," + f[0].d2, reply);
    // Rows that are about the answer alone end here, as there is no record to compare with.
    if (read.isEmpty())
        return;
    QVERIFY(askFrames(peer, readLine(read), &f));
    QCOMPARE(f.size(), 1);
    // Of the records in this table only the working time is in seconds; the others carry
    // kilowatt-hours with watt-hours.
    const double value = recordValue(f[0], read == "09A00024");
    QVERIFY2(value >= low && value <= high, QByteArray::number(value).constData());
}

void TestSim::relayForwarding() {
    Sim sim({"--port", "0", "--mode", "relay"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));

    struct Step {
        QByteArray request;
        QByteArrayList answers; // type field, or "7," + identifier
    };
    // The steps share one connection, and the second depends on that: S1 was answered by S2 and B
    // already and gets nothing the second time. Requests with the S in front are answered with
    // plain type 7 lines, as from a BMC without a relay, while the same requests without it are
    // ignored.
    const QList<Step> steps{
        {relayLine("S1"), {"S2", "B"}},
        {relayLine("S1"), {}}, // announced once per connection
        {relayLine("S5"), {"7,09A10001", "7,09A10002", "7,09A10003", "7,09A10004", "7,09A10005"}},
        {relayLine("S6", "09A00100,FFFFFFFF,FFFFFFFF,"), {"7,09A10101"}},
        {relayLine("S6", "09A01001,FFFFFFFF,FFFFFFFF,"),
         {"7,09A11101", "7,09A11201", "7,09A11301", "7,09A11401", "7,09A11501", "7,09A11601", "7,09A11701"}},
        {relayLine("S6", "09A0001E,01FFFFFF,FFFFFFFF,"), {"7,09A1001F"}},
        {relayLine("S6", "09A00044,FFFFFFFF,FFFFFFFF,"), {"7,09A10045"}},
        {relayLine("S2", "1,"), {}},
        {relayLine("5"), {}}, // without the relay prefix
        {relayLine("6", "09A00100,FFFFFFFF,FFFFFFFF,"), {}},
    };
    for (const Step &step : steps) {
        QList<QByteArray> answers;
        QVERIFY(exchange(peer, step.request, true, &answers));
        QByteArrayList got;
        for (const QByteArray &line : answers) {
            QVERIFY2(line.startsWith("T,05F5E100,") && line.endsWith(','), line.constData());
            const QByteArrayList fields = line.split(',');
            // A forwarded frame is reduced to its type and identifier, because its data is checked
            // elsewhere. What the relay says itself is told by its type alone.
            got.append(fields[2] == "7" ? "7," + fields[3] : fields[2]);
        }
        QCOMPARE(got, step.answers);
    }
}

void TestSim::relayLogin_data() {
    QTest::addColumn<QStringList>("args");
    // Three words are 12 bytes: the length, then 11 bytes of text filled up with 30, the character
    // "0". The text "abc" is therefore 03616263 and then filler alone.
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("default password") << QStringList{} << QByteArray("06383838,38383830,30303030") << true;
    QTest::newRow("wrong last character")
        << QStringList{} << QByteArray("06383838,38383730,30303030") << false;
    // Length and filler agree with each other here, so nothing but the comparison of the text can
    // turn it down. The next row has the full text but a length that is one too small.
    QTest::newRow("prefix of the password")
        << QStringList{} << QByteArray("05383838,38383030,30303030") << false;
    QTest::newRow("length short of the bytes")
        << QStringList{} << QByteArray("05383838,38383830,30303030") << false;
    QTest::newRow("filler not 30") << QStringList{} << QByteArray("06383838,38383800,00000000") << false;
    // Twelve characters cannot fit behind the length byte, so the words contradict themselves.
    QTest::newRow("length above 11") << QStringList{} << QByteArray("0C383838,38383830,30303030") << false;
    QTest::newRow("three bytes") << QStringList{"--password", "abc"}
                                 << QByteArray("03616263,30303030,30303030") << true;
    QTest::newRow("lower-case hex digits")
        << QStringList{"--password", "z"} << QByteArray("017a3030,30303030,30303030") << false;
    QTest::newRow("two words only") << QStringList{} << QByteArray("06383838,38383830,") << false;
    // The longest password fills the block and leaves no filler. It ends in the character that is
    // also used as filler, which shows that the length decides and not the search for the last 30.
    QTest::newRow("11 bytes") << QStringList{"--password", "abcdefghij0"}
                              << QByteArray("0B616263,64656667,68696A30") << true;
    QTest::newRow("empty password") << QStringList{"--password", ""}
                                    << QByteArray("00303030,30303030,30303030") << true;
    // Double-byte characters travel as their two GB18030 bytes.
    QTest::newRow("GB18030") << QStringList{"--password", QStringLiteral("密码1")}
                             << QByteArray("05C3DCC2,EB313030,30303030") << true;
    QTest::newRow("GB18030, UTF-8 bytes sent") << QStringList{"--password", QStringLiteral("密码")}
                                               << QByteArray("06E5AF86,E7A08130,30303030") << false;
}

void TestSim::relayLogin() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, words);
    QFETCH(bool, accepted);

    Sim sim(QStringList{"--port", "0", "--mode", "relay"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QList<QByteArray> answers;
    QVERIFY(exchange(peer, relayLine("S1"), true, &answers));
    // The login starts after this greeting, the same pair that relayForwarding() expects.
    QCOMPARE(answers, (QList<QByteArray>{"T,05F5E100,S2,", "T,05F5E100,B,"}));

    QVERIFY(exchange(peer, relayLine("SC", words + ","), true, &answers));
    // One answer each time, D with 1 or 0. Malformed words get the same 0 as a wrong password,
    // where a malformed request to the BMC would meet silence.
    QCOMPARE(answers, QList<QByteArray>{accepted ? "T,05F5E100,D,1," : "T,05F5E100,D,0,"});
    QVERIFY(sim.waitPrinted(accepted ? "login ok" : "login refused"));

    // The log shows the words masked and never the password itself.
    QVERIFY(std::any_of(sim.out.cbegin(), sim.out.cend(), [](const QByteArray &l) {
        return l.startsWith("< T,05F5E100,SC,********,********,");
    }));
    // Looks for the first word in all the output and not just in the line about the login, so that
    // no other message gives it away.
    for (const QByteArray &line : std::as_const(sim.out))
        QVERIFY2(!line.contains(words.left(8)), line.constData());
}

void TestSim::passwordChange_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("newWords");
    QTest::addColumn<bool>("changed");

    QTest::newRow("changed") << QStringList{} << QByteArray("04313233,34303030,30303030") << true;
    QTest::newRow("relay refuses") << QStringList{"--refuse-change"}
                                   << QByteArray("04313233,34303030,30303030") << false;
    // Filler other than 30 makes the new password invalid, and the old one must stay in force.
    QTest::newRow("malformed words") << QStringList{} << QByteArray("04313233,34000000,00000000") << false;
}

void TestSim::passwordChange() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, newWords);
    QFETCH(bool, changed);

    // Both logins are tried after the change, and exactly one of them has to work: the new one if
    // the change was accepted, otherwise the old one.
    const QByteArray oldLogin = relayLine("SC", "06383838,38383830,30303030,");
    const QByteArray newLogin = relayLine("SC", "04313233,34303030,30303030,");
    Sim sim(QStringList{"--port", "0", "--mode", "relay"} + args);
    QVERIFY(sim.ready());
    QList<QByteArray> answers;
    {
        TcpPeer peer;
        QVERIFY(peer.connectTo(sim.port));
        QVERIFY(exchange(peer, relayLine("S1"), true, &answers));
        QVERIFY(exchange(peer, oldLogin, true, &answers));
        QCOMPARE(answers, QList<QByteArray>{"T,05F5E100,D,1,"});
        QVERIFY(exchange(peer, relayLine("SE", newWords + ","), true, &answers));
        // The answer to a change is F with 1 or 0, beside D for a login. It follows a successful
        // login on the same connection.
        QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,F,1," : "T,05F5E100,F,0,"});
        QVERIFY(sim.printed(changed ? "password changed" : "password change refused"));
        QVERIFY(sim.printed("< T,05F5E100,SE,********,********,********,"));
    }
    // The tool stops after a change and logs in again on a new connection.
    TcpPeer again;
    QVERIFY(again.connectTo(sim.port));
    // Login state belongs to a connection, the password to the simulator. A second connection
    // after the first is closed therefore shows that the change lasted.
    QVERIFY(exchange(again, relayLine("S1"), true, &answers));
    QCOMPARE(answers, (QList<QByteArray>{"T,05F5E100,S2,", "T,05F5E100,B,"}));
    QVERIFY(exchange(again, newLogin, true, &answers));
    QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,D,1," : "T,05F5E100,D,0,"});
    QVERIFY(exchange(again, oldLogin, true, &answers));
    QCOMPARE(answers, QList<QByteArray>{changed ? "T,05F5E100,D,0," : "T,05F5E100,D,1,"});
}

void TestSim::clientsKeepTheirOwnLines() {
    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    // Two connections with different BMC fields, so that each line received shows whose request it
    // answers.
    TcpPeer first, second;
    QVERIFY(first.connectTo(sim.port));
    QVERIFY(second.connectTo(sim.port));

    // Halves of two lines, interleaved between the connections.
    first.send("T,05F5E1");
    second.send("T,0000007B,6,09A0");
    first.send("00,5,\r\nT,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
    second.send("0100,FFFFFFFF,FFFFFFFF,\r\n");
    // Five frames for the poll and one for the count. If both connections shared a buffer, the
    // halves would join into lines that fit neither request, and these counts would not be
    // reached.
    QTRY_COMPARE_WITH_TIMEOUT(first.lines.size(), 6, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second.lines.size(), 1, kTimeout);
    for (const QByteArray &line : std::as_const(first.lines))
        QVERIFY2(line.startsWith("T,05F5E100,7,09A1"), line.constData());
    QVERIFY(first.lines.last().startsWith("T,05F5E100,7,09A10101,"));
    QVERIFY(second.lines.first().startsWith("T,0000007B,7,09A10101,"));

    // One leaving does not disturb the other, and a later one is served.
    first.socket.disconnectFromHost();
    TcpPeer third;
    QVERIFY(third.connectTo(sim.port));
    QList<QByteArray> answers;
    // The second connection is asked after the first has left and the third has joined, and both
    // polls have to be answered in full.
    QVERIFY(exchange(second, "T,0000007B,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);
    QVERIFY(exchange(third, "T,05F5E100,5,\r\n", false, &answers));
    QCOMPARE(answers.size(), 5);
}

void TestSim::keepAliveFollowsLastBmcField() {
    Sim sim({"--port", "0", "--ping-ms", "20"});
    QVERIFY(sim.ready());
    // One connection stays quiet from beginning to end and gives the counterpart to the one that
    // talks.
    TcpPeer silent, peer;
    QVERIFY(silent.connectTo(sim.port));
    QVERIFY(peer.connectTo(sim.port));

    const QByteArray ping = "T,0000007B,1,";
    peer.send("T,0000007B,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n");
    // Two of them show that they repeat. The reply to the request is still the first line, as
    // there was no BMC field to send a keep-alive under before it.
    QTRY_VERIFY_WITH_TIMEOUT(peer.lines.count(ping) >= 2, kTimeout);
    QVERIFY(peer.lines.first().startsWith("T,0000007B,7,09A10101,"));
    // No keep-alive without a BMC field to put in it.
    QVERIFY(silent.lines.isEmpty());

    peer.send("T,0000007B,2,1,\r\n");
    // An answer to a keep-alive gets no reply of its own, so the log is the one place to see that
    // it was taken.
    QVERIFY(sim.waitPrinted("< T,0000007B,2,1,"));
    peer.send("T,05F5E100,5,\r\n");
    // A request under another field changes the keep-alives that follow. contains() is enough,
    // because some with the old field may still come first.
    QTRY_VERIFY_WITH_TIMEOUT(peer.lines.contains("T,05F5E100,1,"), kTimeout);
    QVERIFY(sim.printed("> T,05F5E100,1,"));
}

void TestSim::serialOverPty() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    // The link points to a file that does not exist, as one left by a killed simulator would. The
    // simulator has to replace it and not stop because the name is taken.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("stale-target")), link)); // replaced by the sim

    Sim sim({"--mode", "serial", "--link", link});
    QVERIFY(sim.ready());
    QVERIFY(sim.ptyPath.startsWith(QLatin1String("/dev/")));
    // The peers open the link and not the pty itself, so it must lead to the very path that was
    // printed.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath);

    // The simulator must outlive the moment when nobody has the pty open. The second round would
    // fail to open or get no answers if it took the first close for the end.
    for (int session = 0; session < 2; ++session) {
        // Closing and opening again, as the tool does on Stop and Start.
        PtyPeer pty;
        QVERIFY(pty.open(link));
        QList<QByteArray> answers;
        QVERIFY(exchange(pty, "T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,\r\n", false, &answers));
        QCOMPARE(answers.size(), 1);
        QVERIFY2(answers[0].startsWith("T,05F5E100,7,09A10101,02"), answers[0].constData());
        // LF alone ends a serial line and CR is dropped anywhere.
        QVERIFY(exchange(pty, "T,05F5E100,\r5,\n", false, &answers));
        QCOMPARE(answers.size(), 5);
        QVERIFY(sim.printed("< T,05F5E100,5,"));
        QVERIFY(pty.pending.isEmpty());
    }
}

void TestSim::paceBaud_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("replies"); // a poll and its five replies, or requests nobody answers
    QTest::newRow("replies at 9600") << 9600 << true;
    QTest::newRow("requests at 9600") << 9600 << false;
    QTest::newRow("replies at 4800") << 4800 << true;
}

// A paced pty carries the bytes intact, and no faster than the line: N bytes
// take at least about N x 11 / baud seconds (a loose lower bound only).
void TestSim::paceBaud() {
    QFETCH(int, baud);
    QFETCH(bool, replies);

    Sim sim({"--mode", "serial", "--pace-baud", QString::number(baud)});
    QVERIFY(sim.ready());
    PtyPeer pty;
    QVERIFY(pty.open(sim.ptyPath));
    const QByteArray poll = "T,05F5E100,5,\n";
    QByteArray requests;
    // Ten identifiers from 09A0FF10 to 09A0FF19 that no request has, so nothing comes back and the
    // time measured is that of the direction towards the simulator.
    for (int i = 0; i < 10; ++i)
        requests += "T,05F5E100,6,09A0FF" + QByteArray::number(10 + i) + ",FFFFFFFF,FFFFFFFF,\n";
    // The log line of the last request: the final LF is cut off, then everything after the LF
    // before it is taken, with "< " in front.
    const QByteArray last = "< " + requests.chopped(1).mid(requests.chopped(1).lastIndexOf('\n') + 1);

    QElapsedTimer clock;
    // Started before the send, so that the time measured cannot be shorter than the transfer. A
    // slow machine only makes it longer, which the lower bound allows.
    clock.start();
    pty.send(replies ? poll : requests);
    qsizetype carried = 0;
    if (replies) {
        QTRY_COMPARE_WITH_TIMEOUT(pty.lines.size(), 5, kTimeout);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(parseFrame(pty.lines[i]) &&
                         parseFrame(pty.lines[i])->id == "09A1000" + QByteArray::number(i + 1),
                     pty.lines[i].constData());
        // The lines are kept without CR LF, and these two bytes used the line too.
        for (const QByteArray &line : std::as_const(pty.lines))
            carried += line.size() + 2;
        // The replies cannot begin before the poll has arrived, so the bytes of both directions
        // count one after the other: 14 for the poll and 5 * 42 for the replies, 224 in all.
        carried += poll.size();
    } else {
        QVERIFY(sim.waitPrinted(last));
        QCOMPARE(printedAs(sim, "< ").size(), 10);
        carried = requests.size();
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    // Each byte is reckoned as 11 bit times. The ten requests of 41 bytes make 410 * 11 / 9600 =
    // 0.47 s, and with the factor 0.8 below, anything under about 0.38 s fails.
    const double line = static_cast<double>(carried) * 11 / baud;
    QVERIFY2(
        seconds >= 0.8 * line,
        qPrintable(
            QStringLiteral("%1 bytes in %2 s, the line needs %3 s").arg(carried).arg(seconds).arg(line)));
}

void TestSim::unanswered_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("requests");
    // The last line the simulator prints, or empty where the numbers depend on time.
    QTest::addColumn<QByteArray>("summary");

    const QByteArray poll = "T,05F5E100,5,\r\n";
    const QByteArray login = relayLine("SC", "06383838,38383830,30303030,");
    // With a probability of 1 every answer is dropped: five frames of the poll and one for the
    // count make 6, from 2 requests received.
    QTest::newRow("drop 1") << QStringList{"--drop", "1"} << QByteArrayList{poll, countRead(1)}
                            << QByteArray("summary received=2 sent=0 dropped=6 garbled=0");
    // How many keep-alives are dropped depends on how long the test runs, so this row has no fixed
    // summary and the test looks for two of them in the log.
    QTest::newRow("drop 1, keep-alives too") << QStringList{"--drop", "1", "--ping-ms", "10"}
                                             << QByteArrayList{countRead(1), countRead(2)} << QByteArray();
    // A silent simulator makes no answers, so nothing counts as dropped either; the requests are
    // still received and logged.
    QTest::newRow("silent") << QStringList{"--silent"} << QByteArrayList{poll, countRead(1)}
                            << QByteArray("summary received=2 sent=0 dropped=0 garbled=0");
    QTest::newRow("silent relay") << QStringList{"--silent", "--mode", "relay"}
                                  << QByteArrayList{relayLine("S1"), login, relayLine("S5")}
                                  << QByteArray("summary received=3 sent=0 dropped=0 garbled=0");
    // The other option would cut the connection at the first answer. As there is none, the
    // connection stays and the numbers are those of a silent simulator.
    QTest::newRow("silent beats a fault")
        << QStringList{"--silent", "--disconnect-after", "0"} << QByteArrayList{poll}
        << QByteArray("summary received=1 sent=0 dropped=0 garbled=0");
}

void TestSim::unanswered() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, summary);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    for (const QByteArray &request : requests)
        peer.send(request);
    // The signal below must not overtake the requests. Once the last one is in the log, the
    // earlier ones have been taken too, as they came over the same connection.
    QVERIFY(sim.waitPrinted("< " + requests.last().chopped(2)));
    // 00000002 is the BMC field of the second request in that row. Dropped keep-alives are printed
    // with "x " like other dropped lines.
    if (args.contains("--ping-ms"))
        QTRY_VERIFY_WITH_TIMEOUT(printedAs(sim, "x ").count("T,00000002,1,") >= 2, kTimeout);

    // Whatever was sent arrives before the end of the connection.
    QCOMPARE(::kill(static_cast<pid_t>(sim.process.processId()), SIGTERM), 0);
    QVERIFY(sim.process.waitForFinished(kTimeout));
    QVERIFY(peer.waitClosed());
    QCOMPARE(peer.lines, QList<QByteArray>{});
    QCOMPARE(peer.pending, QByteArray());
    // Nothing was sent whole and nothing damaged, so the silence at the peer is not just a loss on
    // the way.
    QCOMPARE(printedCount(sim, {"> ", "~ "}), 0);
    if (!summary.isEmpty())
        QCOMPARE(sim.out.last(), summary);
}

void TestSim::presets_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("steps"); // "request>answer it starts with"; nothing: no answer

    // 0DAC is 3500. The second step reads the neighbour with sub-code 01, which still has its
    // default, 0D48 = 3400.
    QTest::newRow("number") << QStringList{"--set", "cell.charge_end_voltage=3500"}
                            << QByteArrayList{"09A00180,00FFFFFF,FFFFFFFF>09A10181,000DACFF,FFFFFFFF",
                                              "09A00180,01FFFFFF,FFFFFFFF>09A10181,010D48FF"};
    // 43078000 is 135.5 as a float.
    QTest::newRow("decimal number") << QStringList{"--set", "pack.rated_capacity=135.5"}
                                    << QByteArrayList{
                                           "09A00130,00FFFFFF,FFFFFFFF>09A10131,00FFFFFF,43078000"};
    QTest::newRow("negative temperature") << QStringList{"--set", "temperature.discharge_low_protection=-25"}
                                          << QByteArrayList{"09A00190,09FFFFFF,FFFFFFFF>09A10191,09E7FFFF"};
    QTest::newRow("item") << QStringList{"--set", "signal.buzzer=NO"}
                          << QByteArrayList{"09A00160,05FFFFFF,FFFFFFFF>09A10161,0500FFFF"};
    // The option takes the text that stands behind an item's code too, as the tool shows it after
    // a read, and not just the full item or its number.
    QTest::newRow("item as a read shows it")
        << QStringList{"--set", "gbt.current_source=BMC测量值", "--set", "gbt.socket_sensor_count=1"}
        << QByteArrayList{"09A0FA10,00FFFFFF,FFFFFFFF>09A1FA11,0002FFFF",
                          "09A0FA10,04FFFFFF,FFFFFFFF>09A1FA11,0401FFFF"};
    // Repeating a key is no mistake here, unlike with --charger and --board, and the last value
    // counts.
    QTest::newRow("later value wins")
        << QStringList{"--set", "bic.thermistor_type=3", "--set", "bic.thermistor_type=4"}
        << QByteArrayList{"09A00104,FFFFFFFF,FFFFFFFF>09A10105,04FFFFFF"};
    // The number before the colon is a board, and the read of board 1 shows the default of 16
    // cells untouched. Without the number, as in the next row, the value goes to every board.
    QTest::newRow("one board") << QStringList{"--set", "2:bic.cell_count=12"}
                               << QByteArrayList{"09A02402,000101FF,FFFFFFFF>09A12502,000101AA,0CFFFFFF",
                                                 "09A02401,000101FF,FFFFFFFF>09A12501,000101AA,10FFFFFF"};
    QTest::newRow("every board") << QStringList{"--set", "bic.temperature_sensor_count=6"}
                                 << QByteArrayList{"09A02401,000102FF,FFFFFFFF>09A12501,000102AA,06FFFFFF",
                                                   "09A02402,000102FF,FFFFFFFF>09A12502,000102AA,06FFFFFF"};
    // Masks may be given in hex or in decimal: 65 is 0x41, channels 1 and 7. Each board gets one
    // mask, and the last step shows that the other kind stays empty.
    QTest::newRow("masks") << QStringList{"--set", "1:bic.voltage_channel_mask=0x0003", "--set",
                                          "2:bic.temperature_channel_mask=65"}
                           << QByteArrayList{"09A02401,000200FF,FFFFFFFF>09A12501,000200AA,0003FFFF",
                                             "09A02402,000100FF,FFFFFFFF>09A12502,000100AA,41FFFFFF",
                                             "09A02402,000200FF,FFFFFFFF>09A12502,000200AA,0000FFFF"};
    // Board settings given after an address go to the board's new address.
    QTest::newRow("address") << QStringList{"--set", "2:bic.address=7", "--set", "2:bic.cell_count=9"}
                             << QByteArrayList{"09A02407,000101FF,FFFFFFFF>09A12507,000101AA,09FFFFFF",
                                               "09A02402,000101FF,FFFFFFFF>",
                                               "09A02000,FFFFFFFF,FFFFFFFF>09A12100,01FFFFFF"};
    // A calibration is preset by the value it should read and not by a factor: 437A0000 is 250.0
    // and 7530 is 30000.
    QTest::newRow("calibrations") << QStringList{"--set", "power_meter.current_range=250", "--set",
                                                 "gbt.dc_port_current_zero=30000"}
                                  << QByteArrayList{"09A0011C,FFFFFFFF,FFFFFFFF>09A1011D,437A0000",
                                                    "09A0FA1C,FFFFFFFF,FFFFFFFF>09A1FA1D,7530FFFF"};
    // --nak turns down saves that arrive over the connection. The values from the command line are
    // in place before that and have to stay.
    QTest::newRow("--nak leaves presets alone")
        << QStringList{"--set", "bic.thermistor_type=9", "--nak"}
        << QByteArrayList{"09A00104,FFFFFFFF,FFFFFFFF>09A10105,09FFFFFF"};
}

// A simulator started with other values than the defaults shows them.
void TestSim::presets() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, steps);

    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    for (const QByteArray &step : steps) {
        const QByteArrayList parts = step.split('>');
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(parts[0]), &f));
        QByteArrayList answers;
        for (const Frame &frame : f)
            answers.append(frame.id + "," + frame.d1 + "," + frame.d2);
        const QByteArray got = answers.join(';');
        // As in bicDialogues(), an expected answer is a start that must match, and an empty one
        // demands silence.
        QVERIFY2(parts[1].isEmpty() ? got.isEmpty() : got.startsWith(parts[1]),
                 (parts[0] + " -> '" + got + "'").constData());
    }
}

void TestSim::refusedAndIgnored_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("key");
    // "request>answer" for the key (nothing after ">": no answer at all),
    // then for a neighbour on the same identifier, answered as usual.
    QTest::addColumn<QByteArrayList>("asked");
    QTest::addColumn<QByteArray>("neighbour");

    // Reads and saves are both refused, with 55 behind the sub-code. The neighbour has the same
    // identifier with sub-code 01 and is answered as usual.
    QTest::newRow("refused sub-code")
        << QStringList{"--refuse", "cell.charge_end_voltage"} << QByteArray("cell.charge_end_voltage")
        << QByteArrayList{"09A00180,00FFFFFF,FFFFFFFF>09A10181,0055FFFF,FFFFFFFF",
                          "09A00182,000E10FF,FFFFFFFF>09A10183,0055FFFF,FFFFFFFF"}
        << QByteArray("09A00180,01FFFFFF,FFFFFFFF>09A10181,010D48FF,FFFFFFFF");
    // Without a sub-code the 55 is the first byte, where a value would begin. The tool must not
    // take 55FF for a voltage.
    QTest::newRow("refused without sub-code")
        << QStringList{"--refuse", "cell.max_limit_voltage"} << QByteArray("cell.max_limit_voltage")
        << QByteArrayList{"09A00174,FFFFFFFF,FFFFFFFF>09A10175,55FFFFFF,FFFFFFFF",
                          "09A00176,0E74FFFF,FFFFFFFF>09A10177,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A00178,FFFFFFFF,FFFFFFFF>09A10179,09C4FFFF,FFFFFFFF");
    // In a board item the status is the last byte of d1, and it is refused for each target alike:
    // board 1, board 2 and all boards.
    QTest::newRow("refused board item on every target")
        << QStringList{"--refuse", "bic.cell_count"} << QByteArray("bic.cell_count")
        << QByteArrayList{"09A02401,000101FF,FFFFFFFF>09A12501,00010155,FFFFFFFF",
                          "09A02402,010101FF,0CFFFFFF>09A12502,01010155,FFFFFFFF",
                          "09A02400,010101FF,0CFFFFFF>09A12500,01010155,FFFFFFFF"}
        << QByteArray("09A02402,000102FF,FFFFFFFF>09A12502,000102AA,08FFFFFF");
    QTest::newRow("refused address")
        << QStringList{"--refuse", "bic.address"} << QByteArray("bic.address")
        << QByteArrayList{"09A02000,FFFFFFFF,FFFFFFFF>09A12100,55FFFFFF,FFFFFFFF",
                          "09A02200,07FFFFFF,FFFFFFFF>09A12300,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A02401,000101FF,FFFFFFFF>09A12501,000101AA,10FFFFFF");
    // Covers the calibration commands, which run beside the ordinary saves. The neighbour is the
    // range of the same meter with its default, 43480000 = 200.
    QTest::newRow("refused calibration")
        << QStringList{"--refuse", "power_meter.current_zero"} << QByteArray("power_meter.current_zero")
        << QByteArrayList{"09A00120,FFFFFFFF,FFFFFFFF>09A10121,55FFFFFF,FFFFFFFF",
                          "09A00122,017530FF,FFFFFFFF>09A10123,55FFFFFF,FFFFFFFF"}
        << QByteArray("09A0011C,FFFFFFFF,FFFFFFFF>09A1011D,43480000,FFFFFFFF");
    QTest::newRow("ignored sub-code")
        << QStringList{"--ignore", "temperature.charge_low_protection"}
        << QByteArray("temperature.charge_low_protection")
        << QByteArrayList{"09A00190,05FFFFFF,FFFFFFFF>", "09A00192,05ECFFFF,FFFFFFFF>"}
        << QByteArray("09A00190,04FFFFFF,FFFFFFFF>09A10191,0405FFFF,FFFFFFFF");
    // The neighbour is the temperature mask of the same board and differs from the voltage mask in
    // one byte of d1.
    QTest::newRow("ignored mask") << QStringList{"--ignore", "bic.voltage_channel_mask"}
                                  << QByteArray("bic.voltage_channel_mask")
                                  << QByteArrayList{"09A02402,000200FF,FFFFFFFF>",
                                                    "09A02402,010200FF,0003FFFF>"}
                                  << QByteArray("09A02402,000100FF,FFFFFFFF>09A12502,000100AA,00FFFFFF");
    QTest::newRow("ignored charger value")
        << QStringList{"--ignore", "gbt.charger_max_current"} << QByteArray("gbt.charger_max_current")
        << QByteArrayList{"09A0FA20,02FFFFFF,FFFFFFFF>"}
        << QByteArray("09A0FA20,03FFFFFF,FFFFFFFF>09A1FA21,0301FFFF,3F800000");
    // Both options at once on the same identifier: the refused key gets its 55, the ignored one
    // nothing, and a third key its normal answer.
    QTest::newRow("one refused, one ignored")
        << QStringList{"--refuse", "signal.buzzer", "--ignore", "signal.auto_discharge"}
        << QByteArray("signal.buzzer")
        << QByteArrayList{"09A00162,0500FFFF,FFFFFFFF>09A10163,0555FFFF,FFFFFFFF",
                          "09A00160,00FFFFFF,FFFFFFFF>"}
        << QByteArray("09A00160,01FFFFFF,FFFFFFFF>09A10161,0100FFFF,FFFFFFFF");
}

// A refusal stands where the tool looks for "AA"; an ignored parameter gets
// nothing. Either way only that parameter is concerned.
void TestSim::refusedAndIgnored() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, key);
    QFETCH(QByteArrayList, asked);
    QFETCH(QByteArray, neighbour);

    const core::ParamEntry &entry = core::paramEntry(key.toStdString());
    Sim sim(QStringList{"--port", "0"} + args);
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // The neighbour comes last and is asked twice with the same expected answer, so that a refusal
    // does not linger on the identifier after the first request.
    for (const QByteArray &step : asked + QByteArrayList{neighbour, neighbour}) {
        const QByteArrayList parts = step.split('>');
        QList<Frame> f;
        QVERIFY(askFrames(peer, requestLine(parts[0]), &f));
        QByteArrayList answers;
        for (const Frame &frame : f)
            answers.append(frame.id + "," + frame.d1 + "," + frame.d2);
        QCOMPARE(answers.join(';'), parts[1]);
        // Silence has no frame to decode, and the neighbour is a normal answer. What is left are
        // refusals, and those go through the tool's decoders below.
        if (f.isEmpty() || step == neighbour)
            continue;
        // The exact comparison above shows what is on the wire; this shows that the tool reads it
        // as a refusal. For parameters of the BMC only the answers to a save are tested,
        // recognised by the identifier of the request.
        if (entry.boardItem)
            QCOMPARE(core::decodeBicReply(f[0].d1.toStdString(), f[0].d2.toStdString()).target,
                     core::BicReplyTarget::None);
        else if (parts[0].startsWith(entry.saveId))
            QVERIFY(!core::isSaveAccepted(entry, f[0].d1.toStdString()));
    }
}

// Replies wait out the delay, in the order asked, while the simulator goes
// on taking requests: the second request is taken before the first reply.
void TestSim::replyDelayKeepsOrderAndLoop() {
    // Long enough to send three requests and see them in the log before the first answer is due,
    // also on a slow machine.
    constexpr int kDelay = 600;
    Sim sim({"--port", "0", "--reply-delay", QString::number(kDelay)});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QElapsedTimer clock;
    clock.start();
    peer.send(readLine("09A00104"));
    peer.send(readLine("09A00100"));
    QVERIFY(sim.waitPrinted("< T,05F5E100,6,09A00100,FFFFFFFF,FFFFFFFF,"));
    // Puts the third request a little later than the others, still well within the delay of the
    // first answer.
    QTest::qWait(50);
    peer.send(readLine("09A00012"));
    QVERIFY(sim.waitPrinted("< T,05F5E100,6,09A00012,FFFFFFFF,FFFFFFFF,"));
    // Checked only when there is clearly time left. On a machine so slow that half the delay has
    // gone, the first answer could rightly be there.
    if (clock.elapsed() < kDelay / 2)
        QCOMPARE(peer.lines, QList<QByteArray>{});
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines.size(), 3, kTimeout);
    // The clock started before the first send, so even the earliest answer has to come after the
    // full delay, and three answers cannot make the time shorter.
    QVERIFY(clock.elapsed() >= kDelay);
    QVERIFY(peer.lines[0].startsWith("T,05F5E100,7,09A10105,"));
    QVERIFY(peer.lines[1].startsWith("T,05F5E100,7,09A10101,"));
    QVERIFY(peer.lines[2].startsWith("T,05F5E100,7,09A10013,"));
    const auto at = [&](const QByteArray &line) { return sim.out.indexOf(line); };
    // The proof that does not depend on the clock: the third request was logged before the first
    // answer was. A simulator that slept through the delay would have them the other way round.
    QVERIFY(at("< T,05F5E100,6,09A00012,FFFFFFFF,FFFFFFFF,") < at("> " + peer.lines[0]));
}

void TestSim::garbleDamagesEveryLine() {
    Sim sim({"--port", "0", "--garble", "1"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // Enough lines for each of the three kinds of damage to turn up with the default seed, which
    // the last checks require.
    constexpr int kLines = 40;
    for (int n = 1; n <= kLines; ++n)
        peer.send(countRead(n));
    // Every damaged line still ends, so each is a line of its own.
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines.size(), kLines, kTimeout);
    QCOMPARE(peer.pending, QByteArray());
    // The log doubles backslashes, the one printable character it escapes.
    QList<QByteArray> logged = peer.lines;
    // The same escaping is applied to the received lines to make the two lists comparable. A
    // changed character can happen to be a backslash.
    for (QByteArray &line : logged)
        line.replace("\\", "\\\\");
    QCOMPARE(logged, printedAs(sim, "~ "));

    int flipped = 0, lowered = 0, cut = 0;
    for (int n = 1; n <= kLines; ++n) {
        const QByteArray got = peer.lines[n - 1], whole = countAnswer(n);
        // With a probability of 1 each line must be damaged, so not one may arrive as it was. The
        // BMC field numbers the requests, which gives the whole answer to compare with.
        QVERIFY2(got != whole, got.constData());
        QByteArray lower = whole;
        for (char &c : lower)
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
        // The number of characters that differ, or -1 when the lengths do. The -1 also keeps the
        // loop below from starting, so it does not run past the end of the shorter text.
        qsizetype differ = got.size() == whole.size() ? 0 : -1;
        for (qsizetype i = 0; differ >= 0 && i < got.size(); ++i)
            differ += got[i] != whole[i];
        const bool printable =
            std::all_of(got.cbegin(), got.cend(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        // The order of the tests separates the kinds: lower-casing changes many characters at
        // once, a cut line is a true beginning of the whole one, and a flip is one character at
        // the same length. An empty line or a flip to a control character fits none of them and
        // fails.
        if (got == lower)
            ++lowered;
        else if (!got.isEmpty() && got.size() < whole.size() && whole.startsWith(got))
            ++cut;
        else if (differ == 1 && printable)
            ++flipped;
        else
            QFAIL(("neither of the three kinds of damage: " + got).constData());
    }
    QVERIFY(flipped > 0 && lowered > 0 && cut > 0);
    QCOMPARE(printedCount(sim, {"> ", "x "}), 0);
}

void TestSim::splitKeepsBytes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << QStringList{"--port", "0"} << false;
    // Another seed splits the bytes at other places, and the result has to be the same.
    QTest::newRow("tcp, seed 9") << QStringList{"--port", "0", "--seed", "9"} << false;
    QTest::newRow("pty") << QStringList{"--mode", "serial"} << true;
}

void TestSim::splitKeepsBytes() {
    QFETCH(QStringList, args);
    QFETCH(bool, serial);

    Sim sim(args + QStringList{"--split"});
    QVERIFY(sim.ready());
    TcpPeer tcp;
    PtyPeer pty;
    // The rest of the test does not depend on the transport; just one of the two peers is opened.
    Peer *peer = &tcp;
    if (serial) {
        QVERIFY(pty.open(sim.ptyPath));
        peer = &pty;
    } else {
        QVERIFY(tcp.connectTo(sim.port));
    }
    // A poll, the count and the cells of board 1: 13 lines in one go.
    peer->send("T,05F5E100,5,\r\n" + countRead(7) + "T,05F5E100,6,09A01001,FFFFFFFF,FFFFFFFF,\r\n");
    // Five frames for the poll, one for the count and seven for the board. All of them have to
    // come together again from the pieces.
    QTRY_COMPARE_WITH_TIMEOUT(peer->lines.size(), 13, kTimeout);
    // The log has each line once and whole, however many pieces it was sent in, so equal lists
    // mean that no byte was lost, doubled or moved.
    QCOMPARE(peer->lines, printedAs(sim, "> "));
    QCOMPARE(peer->lines[5], countAnswer(7));
    QCOMPARE(peer->pending, QByteArray());
    // And it still answers line by line afterwards.
    QList<QByteArray> answers;
    QVERIFY(exchange(*peer, countRead(8), false, &answers));
    QCOMPARE(answers, QList<QByteArray>{countAnswer(8)});
}

void TestSim::disconnectMidLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << QStringList{"--port", "0"} << false;
    QTest::newRow("tcp, split") << QStringList{"--port", "0", "--split"} << false;
    QTest::newRow("pty") << QStringList{"--mode", "serial"} << true;
    QTest::newRow("pty, split") << QStringList{"--mode", "serial", "--split"} << true;
}

void TestSim::disconnectMidLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, serial);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    // Three lines go out whole and the connection ends within the fourth. The link is passed in
    // the serial case alone, because without that mode it would be refused as an argument.
    Sim sim(args + QStringList{"--disconnect-after", "3"} +
            (serial ? QStringList{"--link", link} : QStringList{}));
    QVERIFY(sim.ready());
    // Each TCP connection counts its own lines.
    for (int connection = 0; connection < (serial ? 1 : 2); ++connection) {
        // New peers for each round, so that lines and pending start empty, and a second TCP
        // connection is counted from the beginning.
        TcpPeer tcp;
        PtyPeer pty;
        Peer *peer = &tcp;
        if (serial) {
            QVERIFY(pty.open(link));
            peer = &pty;
        } else {
            QVERIFY(tcp.connectTo(sim.port));
        }
        peer->send("T,05F5E100,5,\r\n");
        // A pty has no state to ask for, so the test waits for the flag that the read handler sets
        // when the master has gone.
        if (serial)
            QTRY_VERIFY_WITH_TIMEOUT(pty.hungUp, kTimeout);
        else
            QVERIFY(tcp.waitClosed());

        QCOMPARE(peer->lines.size(), 3);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(peer->lines[k].startsWith("T,05F5E100,7,09A1000" + QByteArray::number(k + 1) + ","),
                     peer->lines[k].constData());
        // Half of the fourth frame's 40 characters, and no line end.
        QCOMPARE(peer->pending, QByteArray("T,05F5E100,7,09A1000"));
        // Each connection leaves four entries in the log, three lines and the half one, so the
        // second round skips the first 4. The half line is logged as it was sent.
        QCOMPARE(printedAs(sim, "> ").mid(4 * connection), peer->lines + QList<QByteArray>{peer->pending});
        QTRY_COMPARE_WITH_TIMEOUT(sim.out.count("disconnected"), connection + 1, kTimeout);
    }
    if (serial) {
        // Nothing is left to serve once the pty is gone.
        QTRY_COMPARE_WITH_TIMEOUT(sim.process.state(), QProcess::NotRunning, kTimeout);
        // Losing the pty this way is a planned end and not a failure, hence exit code 0, and the
        // link is cleaned up as after a signal.
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    } else {
        // A TCP simulator goes on, for other connections may follow, as the second round has just
        // shown.
        QCOMPARE(sim.process.state(), QProcess::Running);
    }
}

void TestSim::floodRotatesUnasked() {
    QElapsedTimer clock;
    clock.start();
    Sim sim({"--port", "0", "--flood", "200"});
    QVERIFY(sim.ready());
    TcpPeer quiet, talking;
    QVERIFY(quiet.connectTo(sim.port));
    QVERIFY(talking.connectTo(sim.port));
    // An answer to a keep-alive is enough to make its BMC field known; no request is needed and
    // none is answered here.
    talking.send("T,0000007B,2,1,\r\n");
    // Generous: 200 a second would give 400 lines in the first two.
    QVERIFY(QTest::qWaitFor([&] { return quiet.lines.size() >= 100 && talking.lines.size() >= 100; }, 5000));
    // Slowness only lowers the count; more than the rate allows is a fault.
    const double most = 200 * (static_cast<double>(clock.elapsed()) / 1000 + 1) + 6;
    QVERIFY2(quiet.lines.size() <= most, QByteArray::number(quiet.lines.size()).constData());

    for (TcpPeer *peer : {&quiet, &talking}) {
        // The field used for a peer that has not spoken yet. Ordinary keep-alives are withheld in
        // that case, but the flood is not.
        QByteArray bmc = "05F5E100";
        for (qsizetype i = 0; i < peer->lines.size(); ++i) {
            const QByteArray &line = peer->lines[i];
            // The BMC field follows the peer's last line, once it has spoken.
            if (peer == &talking && bmc != "0000007B" && line.startsWith("T,0000007B,"))
                bmc = "0000007B";
            // Position in the rotation: the five frames of a poll in order and then one
            // keep-alive. The index counts from the first line received, so each connection starts
            // a round of its own.
            const int k = static_cast<int>(i % 6);
            if (k == 5) {
                QCOMPARE(line, "T," + bmc + ",1,");
                continue;
            }
            const auto frame = parseFrame(line);
            QVERIFY2(frame, line.constData());
            QCOMPARE(frame->bmc, bmc);
            QCOMPARE(frame->id, "09A1000" + QByteArray::number(k + 1));
        }
        // Without this a connection whose field did not change at all would pass.
        QCOMPARE(bmc, QByteArray(peer == &talking ? "0000007B" : "05F5E100"));
    }
}

void TestSim::seedRepeatsDrops() {
    // Which of 40 answers arrive, as a string of 1 (sent) and 0 (dropped).
    auto pattern = [](const QString &seed) -> QByteArray {
        constexpr int kLines = 40;
        Sim sim({"--port", "0", "--drop", "0.5", "--seed", seed, "--flood", "300"});
        if (!sim.ready())
            return "no start";
        TcpPeer peer;
        if (!peer.connectTo(sim.port))
            return "no connection";
        for (int n = 1; n <= kLines; ++n)
            peer.send(countRead(n));
        // Picks the answers to the count out of the flood, which has other identifiers. It works
        // on received and on printed lines alike.
        auto answers = [](const QList<QByteArray> &lines) {
            QList<QByteArray> found;
            std::copy_if(lines.cbegin(), lines.cend(), std::back_inserter(found),
                         [](const QByteArray &line) { return line.contains(",7,09A10101,"); });
            return found;
        };
        // Complete when each of the 40 answers is in the log as sent or as dropped, and those sent
        // have also arrived. Comparing sooner would mistake an answer still on its way for a
        // dropped one.
        if (!QTest::qWaitFor(
                [&] {
                    return answers(printedAs(sim, "> ")).size() + answers(printedAs(sim, "x ")).size() ==
                               kLines &&
                           answers(peer.lines).size() == answers(printedAs(sim, "> ")).size();
                },
                kTimeout))
            return "incomplete";
        QByteArray bits(kLines, '0');
        // The BMC field holds the number of the request from 1, so request 7 sets the character at
        // index 6. Requests without an answer keep their 0.
        for (const QByteArray &line : answers(peer.lines))
            bits[line.mid(2, 8).toInt(nullptr, 16) - 1] = '1';
        // What arrived is what was printed as sent, in order.
        if (answers(peer.lines) != answers(printedAs(sim, "> ")))
            return "differs from the log";
        return bits;
    };
    // Flood lines between the answers must not shift which are dropped.
    const QByteArray first = pattern(QStringLiteral("7"));
    QCOMPARE(pattern(QStringLiteral("7")), first);
    // With a chance of one half among 40 lines, at least ten of each are expected. All sent or all
    // dropped would be equal between two runs as well and prove nothing about the seed.
    QVERIFY(first.count('0') >= 10 && first.count('1') >= 10);
    // A different seed must give a different pattern; a seed that was read and then ignored would
    // show here.
    QVERIFY(pattern(QStringLiteral("8")) != first);
}

void TestSim::signalsQuitAndRemoveLink_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestSim::signalsQuitAndRemoveLink() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyBMS"));
    Sim sim({"--mode", "serial", "--link", link});
    QVERIFY(sim.ready());
    // Makes sure that the link exists before the signal, as its absence afterwards would otherwise
    // mean nothing.
    QVERIFY(QFileInfo(link).isSymLink());

    QCOMPARE(::kill(static_cast<pid_t>(sim.process.processId()), signal), 0);
    QVERIFY(sim.process.waitForFinished(kTimeout));
    // NormalExit means that the signal was handled and the process ended by itself. Dying of the
    // signal would be reported as a crash and would leave the link behind.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSim::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown mode") << QStringList{"--mode", "bridge"};
    QTest::newRow("no BICs") << QStringList{"--bics", "0"};
    QTest::newRow("254 BICs") << QStringList{"--bics", "254"};
    QTest::newRow("faults not hex") << QStringList{"--faults", "1G"};
    QTest::newRow("faults above a byte") << QStringList{"--faults", "100"};
    QTest::newRow("port above range") << QStringList{"--port", "65536"};
    QTest::newRow("negative ping") << QStringList{"--ping-ms", "-1"};
    QTest::newRow("link without serial") << QStringList{"--link", "/nonexistent/tty"};
    QTest::newRow("password of 12 bytes") << QStringList{"--password", "abcdefghijkl"};
    QTest::newRow("board above the BIC count") << QStringList{"--bics", "2", "--board", "3:cells=1"};
    QTest::newRow("board 0") << QStringList{"--board", "0:cells=1"};
    QTest::newRow("board without keys") << QStringList{"--board", "1:"};
    QTest::newRow("board without colon") << QStringList{"--board", "1"};
    QTest::newRow("17 cells") << QStringList{"--board", "1:cells=17"};
    QTest::newRow("9 sensors") << QStringList{"--board", "1:sensors=9"};
    // Counts are decimal and masks hex, and the two do not mix: 0x is refused here although masks
    // may have it.
    QTest::newRow("cells not decimal") << QStringList{"--board", "1:cells=0x0C"};
    QTest::newRow("cell 16 masked") << QStringList{"--board", "1:vmask=0x8000"};
    QTest::newRow("sensor 8 masked") << QStringList{"--board", "1:tmask=0x80"};
    QTest::newRow("mask not hex") << QStringList{"--board", "1:vmask=0x"};
    QTest::newRow("unknown board key") << QStringList{"--board", "1:colour=red"};
    QTest::newRow("key twice") << QStringList{"--board", "1:cells=4,cells=5"};
    // Several keys for one board belong in one option, separated by commas. A second option for
    // the same board is refused and does not add to the first.
    QTest::newRow("board twice") << QStringList{"--board", "1:cells=4", "--board", "1:sensors=2"};
    QTest::newRow("firmware negative") << QStringList{"--firmware", "-1"};
    QTest::newRow("firmware above 32 bits") << QStringList{"--firmware", "4294967296"};
    QTest::newRow("charger key unknown") << QStringList{"--charger", "volts=500"};
    // The two characters after the 5 are letters and not zeros, so the number must be read to its
    // end and not just as far as it makes sense.
    QTest::newRow("charger value not a number") << QStringList{"--charger", "vmax=5OO"};
    QTest::newRow("charger key without value") << QStringList{"--charger", "vmax"};
    QTest::newRow("charger key twice") << QStringList{"--charger", "vmax=500", "--charger", "vmax=600"};
    QTest::newRow("charger state unknown") << QStringList{"--charger", "state=stopped"};
    QTest::newRow("socket temperature 128") << QStringList{"--charger", "socket1=128"};
    QTest::newRow("CCM version negative") << QStringList{"--charger", "ccm-version=-1"};
    QTest::newRow("reference of 0") << QStringList{"--board", "1:ref=0"};
    QTest::newRow("board firmware above 32 bits") << QStringList{"--board", "1:firmware=4294967296"};
    QTest::newRow("factory prefix in lower case") << QStringList{"--factory-prefix", "09a030"};
    QTest::newRow("factory prefix of five digits") << QStringList{"--factory-prefix", "09A03"};
    // A prefix that real requests begin with would give one identifier two meanings.
    QTest::newRow("factory prefix over BMC requests") << QStringList{"--factory-prefix", "09A001"};
    // The limit is 11 bytes and not 11 characters: six characters of two bytes each make 12.
    QTest::newRow("six double-byte characters") << QStringList{"--password", QStringLiteral("密码密码密码")};
    QTest::newRow("drop above 1") << QStringList{"--drop", "1.5"};
    QTest::newRow("drop negative") << QStringList{"--drop", "-0.1"};
    // "nan" is a number to many parsers, and comparisons with 0 and 1 do not catch it unless they
    // are put the right way round.
    QTest::newRow("drop not a number") << QStringList{"--drop", "nan"};
    QTest::newRow("garble not a number") << QStringList{"--garble", "half"};
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"};
    QTest::newRow("seed above 32 bits") << QStringList{"--seed", "4294967296"};
    QTest::newRow("flood negative") << QStringList{"--flood", "-1"};
    QTest::newRow("flood above 100000") << QStringList{"--flood", "100001"};
    QTest::newRow("disconnect after a negative count") << QStringList{"--disconnect-after", "-1"};
    QTest::newRow("disconnect after nothing") << QStringList{"--disconnect-after", ""};
    QTest::newRow("9 environment sensors") << QStringList{"--env-sensors", "9"};
    QTest::newRow("negative environment sensors") << QStringList{"--env-sensors", "-1"};
    QTest::newRow("silent sensor beyond those reporting")
        << QStringList{"--env-sensors", "2", "--env-silent", "3"};
    QTest::newRow("silent sensor 0") << QStringList{"--env-sensors", "2", "--env-silent", "0"};
    QTest::newRow("silent sensor without sensors") << QStringList{"--env-silent", "1"};
    QTest::newRow("update port above range") << QStringList{"--update-port", "65536"};
    QTest::newRow("update port not a number") << QStringList{"--update-port", "x"};
    // Without a BMC and without an update port there is nothing to serve. With --update-port the
    // same mode is valid, as updateServer_data() shows.
    QTest::newRow("no BMC and no update server") << QStringList{"--mode", "none"};
    QTest::newRow("reply delay negative") << QStringList{"--reply-delay", "-1"};
    QTest::newRow("refuse an unknown key") << QStringList{"--refuse", "cell.no_such_voltage"};
    QTest::newRow("ignore an unknown key") << QStringList{"--ignore", "Cell.charge_end_voltage"};
    QTest::newRow("set without a value") << QStringList{"--set", "cell.charge_end_voltage"};
    QTest::newRow("set an unknown key") << QStringList{"--set", "cell.charge_end=3500"};
    QTest::newRow("set a value the row refuses")
        << QStringList{"--set", "temperature.charge_low_protection=121"};
    // Refused because no board can have 17 cells, the same limit that a save over the connection
    // meets.
    QTest::newRow("set a value the BMC refuses") << QStringList{"--set", "bic.cell_count=17"};
    // Items are matched with their case, so the valid "NO" does not cover this one.
    QTest::newRow("set an item not offered") << QStringList{"--set", "signal.buzzer=no"};
    QTest::newRow("set a read-only value") << QStringList{"--set", "gbt.ccm_version=3"};
    QTest::newRow("set a board of a BMC value") << QStringList{"--set", "2:cell.charge_end_voltage=3500"};
    QTest::newRow("set on a board not installed")
        << QStringList{"--bics", "2", "--set", "3:bic.cell_count=4"};
    QTest::newRow("set board 0") << QStringList{"--set", "0:bic.cell_count=4"};
    // Address 1 belongs to the first board at that moment, and two boards must not share one.
    QTest::newRow("set an address another board has") << QStringList{"--set", "2:bic.address=1"};
    QTest::newRow("set cell 16 masked") << QStringList{"--set", "bic.voltage_channel_mask=0x8000"};
    QTest::newRow("pace without serial") << QStringList{"--pace-baud", "9600"};
    QTest::newRow("pace of 0 baud") << QStringList{"--mode", "serial", "--pace-baud", "0"};
    QTest::newRow("refuse and ignore one key")
        << QStringList{"--refuse", "signal.buzzer", "--ignore", "signal.buzzer"};
}

void TestSim::badArguments() {
    QFETCH(QStringList, args);
    Sim sim(QStringList{"--port", "0"} + args);
    // The process has to end by itself. A simulator that accepted the argument would go on
    // serving, and the wait would run into its timeout.
    QVERIFY(sim.process.waitForFinished(kTimeout));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    // Code 2 sets a refused argument apart from a normal end, which has 0. Standard output stays
    // empty, so a caller waiting for the address line cannot be misled.
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY(sim.out.isEmpty());
}

void TestSim::environmentSensors_data() {
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("silent"); // 0: none
    QTest::newRow("three, the second silent") << 3 << 2;
    QTest::newRow("all eight") << 8 << 0;
    // The one sensor there is reports once and then stops, the smallest case for the silent one.
    QTest::newRow("one, silent") << 1 << 1;
}

void TestSim::environmentSensors() {
    QFETCH(int, sensors);
    QFETCH(int, silent);
    // Keep-alives every 250 ms tell how much time went by without a clock.
    QStringList args{"--port", "0", "--ping-ms", "250", "--env-sensors", QString::number(sensors)};
    if (silent)
        args << "--env-silent" << QString::number(silent);
    Sim sim(args);
    QVERIFY(sim.ready());
    TcpPeer quiet, peer;
    QVERIFY(quiet.connectTo(sim.port));
    QVERIFY(peer.connectTo(sim.port));
    // Gives the simulator a BMC field to send reports under. The other connection does without and
    // must stay empty to the end.
    peer.send("T,05F5E100,2,1,\r\n");

    // Counts the reports of one sensor by the number in the first byte of d1, which is enough
    // because there are at most eight of them.
    auto heard = [&](int sensor) {
        const QByteArray number = "0" + QByteArray::number(sensor);
        const QList<Frame> all = framesOf(peer.lines, "09A20015");
        return std::count_if(all.cbegin(), all.cend(),
                             [&](const Frame &f) { return f.d1.startsWith(number); });
    };
    // Twice from every sensor that keeps reporting, and two seconds at least.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The silent sensor is left out of the demand for two reports, or the wait could not
            // end. For it, two seconds of keep-alives have to pass, time for a second report if it
            // were still sending.
            for (int k = 1; k <= sensors; ++k)
                if (k != silent && heard(k) < 2)
                    return false;
            return keepAlives(peer.lines) >= 8 && (silent == 0 || heard(silent) > 0);
        },
        kTimeout));
    if (silent)
        QCOMPARE(heard(silent), 1);

    // The previous temperature by sensor number, to compare each report with the one before it.
    QHash<QByteArray, double> last;
    for (const Frame &f : framesOf(peer.lines, "09A20015")) {
        const QByteArray number = f.d1.left(2);
        const int sensor = number.toInt();
        QVERIFY2(number[0] == '0' && sensor >= 1 && sensor <= sensors, f.d1.constData());
        QCOMPARE(f.d1.mid(2, 2), QByteArray("00"));
        QCOMPARE(f.d2.mid(4), QByteArray("FFFF"));
        // Humidity is 16 bits without a sign and the temperature 16 bits with one, both in tenths.
        // FFD3 is -45 and so -4.5 degrees.
        const double humidity = hex(f.d1.mid(4)) / 10.0, celsius = tenths(f.d2.left(4));
        QVERIFY2(humidity >= 20 && humidity <= 95, f.d1.constData());
        // The last sensor is outdoors in winter: below zero part of the time.
        if (sensor == 8)
            QVERIFY2(celsius >= -10 && celsius <= 5, f.d2.constData());
        else
            QVERIFY2(celsius >= 15 && celsius <= 35, f.d2.constData());
        // Readings a second apart move a little, not at random.
        if (last.contains(number))
            QVERIFY2(std::abs(celsius - last[number]) <= 1, f.d2.constData());
        last[number] = celsius;
    }
    // The outdoor sensor starts a run below zero: two's complement on the wire.
    if (sensors == 8)
        QVERIFY2(last["08"] < 0, QByteArray::number(last["08"]).constData());
    // No BMC field to send them under before the peer has spoken.
    QCOMPARE(quiet.lines, QList<QByteArray>{});
}

void TestSim::switchAcks_data() {
    QTest::addColumn<QByteArray>("requests"); // "d1,d2" pairs, ";" between them
    QTest::addColumn<QByteArrayList>("acks"); // d1 of each acknowledgement

    QByteArray all;
    QByteArrayList everyAck;
    for (int n = 1; n <= 8; ++n) {
        const QByteArray nn = "0" + QByteArray::number(n);
        // Odd switches are turned on and even ones off. The last byte depends on the action, FE
        // behind 01 and FF behind 00, and d2 without a time is filler.
        all += (n % 2 ? nn + "0001FE,FFFFFFFF" : nn + "0000FF,FFFFFFFF") + (n < 8 ? ";" : "");
        everyAck.append(nn + "AAFFFF");
    }
    QTest::newRow("each switch in turn, on and off") << all << everyAck;
    // The time is a plain number of seconds in d2: 0x258 is 600.
    QTest::newRow("on for 600 s") << QByteArray("030001FE,00000258") << QByteArrayList{"03AAFFFF"};
    // 0x15180 is 86400, the longest time accepted. One second more and a time of 0 are understood
    // but refused, with 55 behind the number of the switch.
    QTest::newRow("on for a day") << QByteArray("050001FE,00015180") << QByteArrayList{"05AAFFFF"};
    QTest::newRow("on for 0 s") << QByteArray("050001FE,00000000") << QByteArrayList{"0555FFFF"};
    QTest::newRow("on for a day and a second")
        << QByteArray("050001FE,00015181") << QByteArrayList{"0555FFFF"};
    // From here on the request itself is not valid, because of the switch number, a time given for
    // switching off, or a trailer that does not fit the action. Such requests get no answer, where
    // a bad time gets a 55.
    QTest::newRow("switch 9") << QByteArray("090001FE,FFFFFFFF") << QByteArrayList{};
    QTest::newRow("switch 0") << QByteArray("000000FF,FFFFFFFF") << QByteArrayList{};
    QTest::newRow("switch 10 in hex") << QByteArray("0A0000FF,FFFFFFFF") << QByteArrayList{};
    QTest::newRow("off for a time") << QByteArray("020000FF,00000258") << QByteArrayList{};
    QTest::newRow("on with the off trailer") << QByteArray("020001FF,FFFFFFFF") << QByteArrayList{};
}

void TestSim::switchAcks() {
    QFETCH(QByteArray, requests);
    QFETCH(QByteArrayList, acks);
    Sim sim({"--port", "0"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    QByteArray lines;
    // All requests of a row go out in one batch, and the list compared at the end then shows the
    // order of the acknowledgements as well.
    for (const QByteArray &words : requests.split(';'))
        lines += requestLine("09A20010," + words);
    QList<Frame> frames;
    QVERIFY(askFrames(peer, lines, &frames));
    QByteArrayList got;
    for (const Frame &f : std::as_const(frames)) {
        QCOMPARE(f.id, QByteArray("09A20011"));
        QCOMPARE(f.d2, QByteArray("FFFFFFFF"));
        got.append(f.d1);
    }
    QCOMPARE(got, acks);
}

void TestSim::positionReports_data() {
    QTest::addColumn<QByteArray>("d1");
    // How many reports are expected for the time in the second byte of d1, one per second. Zero
    // means none at all, also where the request is not one for positions.
    QTest::addColumn<int>("reports"); // -1: continuous
    QTest::newRow("continuous, then stop") << QByteArray("10FFFFFF") << -1;
    QTest::newRow("5 s") << QByteArray("1005FFFF") << 5;
    QTest::newRow("1 s") << QByteArray("1001FFFF") << 1;
    QTest::newRow("stop with none running") << QByteArray("1000FFFF") << 0;
    QTest::newRow("not the positioning function") << QByteArray("11FFFFFF") << 0;
    QTest::newRow("used digits after the time") << QByteArray("10FF0000") << 0;
}

void TestSim::positionReports() {
    QFETCH(QByteArray, d1);
    QFETCH(int, reports);
    Sim sim({"--port", "0", "--ping-ms", "250"});
    QVERIFY(sim.ready());
    TcpPeer peer;
    QVERIFY(peer.connectTo(sim.port));
    // A report is three frames. The division drops a report that has arrived in part, so it counts
    // once it is complete.
    auto count = [&] { return framesOf(peer.lines, "09A20017").size() / 3; };
    // Time enough for another report: eight keep-alives, two seconds.
    auto nothingMore = [&](qsizetype expected) {
        const qsizetype until = keepAlives(peer.lines) + 8;
        if (!QTest::qWaitFor([&] { return keepAlives(peer.lines) >= until; }, kTimeout))
            return false;
        return count() == expected && peer.pending.isEmpty();
    };

    peer.send(requestLine("09A20016," + d1 + ",FFFFFFFF"));
    if (reports < 0) {
        // Past five seconds and on.
        QVERIFY(QTest::qWaitFor([&] { return count() >= 7; }, kTimeout));
        QList<QByteArray> answers;
        // The stop has no answer of its own, which is why the log is asked whether it arrived.
        // exchange() makes sure that it was handled before the counting goes on.
        QVERIFY(exchange(peer, requestLine("09A20016,1000FFFF,FFFFFFFF"), false, &answers));
        QVERIFY(sim.printed("< T,05F5E100,6,09A20016,1000FFFF,FFFFFFFF,"));
        // exchange() took the lines before its marker: count those too.
        peer.lines = answers + peer.lines;
        QVERIFY(nothingMore(count()));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return count() >= reports; }, kTimeout));
        QVERIFY(nothingMore(reports));
    }

    const QList<Frame> frames = framesOf(peer.lines, "09A20017");
    // No report may be broken off, not even by the stop.
    QCOMPARE(frames.size() % 3, 0);
    for (qsizetype i = 0; i < frames.size(); i += 3) {
        const Frame &time = frames[i], &latitude = frames[i + 1], &longitude = frames[i + 2];
        // A valid fix: time, latitude north, longitude east, in that order.
        QCOMPARE(time.d1.left(4), QByteArray("1080"));
        QCOMPARE(latitude.d1.left(4), QByteArray("1180"));
        QCOMPARE(longitude.d1.left(4), QByteArray("1280"));
        QVERIFY2(hex(time.d1.mid(4)) < 1000, time.d1.constData());
        // hhmmss as a number, UTC: near the time of day here.
        const quint32 hhmmss = hex(time.d2);
        // 134507 is 13:45:07: divided by 10000 it gives 13, divided by 100 and taken modulo 100 it
        // gives 45, and 7 is left.
        const int hh = static_cast<int>(hhmmss / 10000), mm = static_cast<int>(hhmmss / 100 % 100),
                  ss = static_cast<int>(hhmmss % 100);
        QVERIFY2(hh < 24 && mm < 60 && ss < 60, time.d2.constData());
        const int now = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
        // The distance is measured around midnight as well: 23:59:58 against 00:00:03 is 86395
        // apart, and 86400 - 86395 = 5 s. The two minutes leave room for the run of the test.
        const int apart = std::abs(hh * 3600 + mm * 60 + ss - now);
        QVERIFY2(std::min(apart, 86400 - apart) <= 120, time.d2.constData());
        // Degrees x 100 + whole minutes, then the fraction of a minute.
        for (const Frame *f : {&latitude, &longitude}) {
            // 3116 stands for 31 degrees and 16 minutes, so the last two decimal digits must stay
            // below 60. Latitude ends at 90 degrees and longitude at 180.
            const quint32 dm = hex(f->d1.mid(4));
            QVERIFY2(dm % 100 < 60 && dm / 100 <= (f == &latitude ? 90u : 180u), f->d1.constData());
            const float fraction = hexFloat(f->d2);
            QVERIFY2(fraction >= 0 && fraction < 1, f->d2.constData());
        }
        // A receiver standing still.
        QCOMPARE(latitude.d1, frames[1].d1);
        QCOMPARE(longitude.d1, frames[2].d1);
    }
}

void TestSim::updateServer_data() {
    QTest::addColumn<QStringList>("args");
    // The exact bytes that the client gets; no line end is added unless the option itself contains
    // one.
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("beside the BMC") << QStringList{"--port", "0", "--update-port", "0"} << QByteArray("1");
    QTest::newRow("alone") << QStringList{"--mode", "none", "--update-port", "0"} << QByteArray("1");
    QTest::newRow("no newer version")
        << QStringList{"--mode", "none", "--update-port", "0", "--update-answer", "0"} << QByteArray("0");
    QTest::newRow("answer with a line end")
        << QStringList{"--mode", "none", "--update-port", "0", "--update-answer", "1\r\n"}
        << QByteArray("1\r\n");
}

void TestSim::updateServer() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, answer);
    Sim sim(args);
    // ready() looks at the first line of output for a BMC address. With --mode none there is none,
    // so this test waits for the update port's own line.
    QVERIFY(sim.updateReady());
    const bool alone = args.contains("none");
    // The line for the BMC's port appears when there is a BMC and is missing with --mode none. The
    // update server's line begins with "update" and does not match.
    QCOMPARE(std::any_of(sim.out.cbegin(), sim.out.cend(),
                         [](const QByteArray &line) { return line.startsWith("listening "); }),
             !alone);

    const QByteArray query = "BMS-VX58-Windows,20230819,";
    // Each connection is answered once, whatever it sends afterwards.
    for (int connection = 1; connection <= 2; ++connection) {
        // A new client for each round, so that what was received begins empty and the server shows
        // that it serves more than one connection.
        QTcpSocket client;
        QByteArray got;
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { got += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, sim.updatePort);
        QVERIFY(client.waitForConnected(kTimeout));
        client.write(query + "\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(got, answer, kTimeout);
        QCOMPARE(sim.out.count("< " + query), connection);
        client.write("again\r\n");
        // Once the second line is in the log the server has handled it. An answer to it would be
        // on its way by then, and the comparison after the close looks for one.
        QTRY_COMPARE_WITH_TIMEOUT(sim.out.count("< again"), connection, kTimeout);
        // The server leaves closing to the client.
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        client.disconnectFromHost();
        QCOMPARE(got, answer);
    }
    // One answer per connection makes two lines in the log, where CR and LF are written as \r and
    // \n. The replacement changes answer itself, which is why it comes last, after all comparisons
    // with the real bytes.
    QCOMPARE(sim.out.count("> " + answer.replace("\r", "\\r").replace("\n", "\\n")), 2);
}

// A core application without a GUI gives the event loop that sockets, processes and notifiers
// need, and runs on a machine without a display.
QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
