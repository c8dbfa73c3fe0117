/*
 * Feeds byte streams to the TCP and the serial framer and checks the lines handed on, the number
 * of overflows and the unfinished rest. The run helper pushes chunks through a new framer into a
 * Sink, whose callbacks collect what comes out. Expected values come from tables or from two plain
 * models that see the whole stream at once. The common thread is that results depend on the bytes
 * alone and not on where the chunks are cut. The framers differ in their line ends: TCP needs CR
 * LF and keeps the CR, while serial ends at LF, drops CRs and writes CR LF itself.
 */
#include "core/framing.h"

#include <QTest>

#include <random>

namespace {

using Lines = QList<QByteArray>;

// The view borrows the array's storage, so the array has to outlive its use. The explicit size
// carries zero bytes through, where a plain C string would stop.
std::string_view view(const QByteArray &b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

// Signed, like the sizes of QByteArray, so comparisons and kCap - 1 do not mix signed and unsigned
// values.
constexpr qsizetype kCap = static_cast<qsizetype>(core::kMaxPendingLine);

// Records what a framer hands on.
struct Sink {
    Lines lines;
    int overflows = 0;
    // Both callbacks hold a pointer to this sink, so it must stay alive and in place for as long
    // as the returned events are used.
    core::FramerEvents events() {
        return {[this](std::string l) { lines.push_back(QByteArray::fromStdString(l)); },
                [this] { ++overflows; }};
    }
};

struct Result {
    Lines lines;
    int overflows = 0;
    QByteArray pending;
};

// Straight from the rules, on the whole stream at once: TCP lines end at the
// first CR LF each time, kept with their CR; overlong ones are cut and get a CR.
Result tcpModel(const QByteArray &stream) {
    Result r;
    QByteArray buf = stream;
    qsizetype p;
    // The search starts again from the front after each cut, so lines come out in stream order. A
    // lone CR or LF does not match and stays inside its line.
    while ((p = buf.indexOf("\r\n")) >= 0) {
        // Keeps the CR and leaves out the LF: in "T,1,\r\n" the pair is at 4, so the line has 5
        // bytes.
        QByteArray line = buf.left(p + 1);
        // The CR counts towards the cap. With kCap - 1 plain bytes the line just fits; with kCap
        // it is one over, is cut to kCap bytes and gets a CR, so it ends up kCap + 1 long.
        if (line.size() > kCap) {
            line = line.left(kCap) + '\r';
            ++r.overflows;
        }
        r.lines.push_back(line);
        buf.remove(0, p + 2);
    }
    // An unfinished line past the cap has overflowed as well, although it has not been handed on.
    // Finished lines are already out of buf, so none is counted twice.
    if (buf.size() > kCap) {
        buf.truncate(kCap);
        ++r.overflows;
    }
    r.pending = buf;
    return r;
}

// Serial: split at LF, CR removed everywhere, overlong lines cut.
Result serialModel(const QByteArray &stream) {
    Result r;
    QByteArray buf;
    // Set at the first byte dropped from a line, so a long excess counts as one overflow; the next
    // LF clears it.
    bool over = false;
    for (char c : stream) {
        if (c == '\n') {
            // The line end is added on top of the cap, so a cut line is handed on with kCap + 2
            // bytes.
            r.lines.push_back(buf + "\r\n");
            buf.clear();
            over = false;
        } else if (c != '\r') {
            // CRs were sorted out before this test and so take no room: a full line followed by
            // several CRs does not overflow.
            if (buf.size() < kCap) {
                buf += c;
            } else if (!over) {
                over = true;
                ++r.overflows;
            }
        }
    }
    r.pending = buf;
    return r;
}

// Streams of short and overlong lines over a small alphabet, so that CR, LF
// and CR LF land at every position relative to chunk edges and the cap.
QByteArray randomStream(std::mt19937 &rng) {
    // CR and LF appear twice each, so about two in three of these bytes are line-end bytes. The
    // pick range of 0 to 5 has to match the six entries.
    static const char kAlphabet[] = {'a', ',', '\r', '\n', '\r', '\n'};
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_int_distribution<int> shape(0, 9);
    QByteArray out;
    // Segments are joined without a separator, so a line may start in one and end in a later one,
    // and several long runs can merge into one line.
    const int segments = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int s = 0; s < segments; ++s) {
        const int kind = shape(rng);
        if (kind < 6) {
            for (int i = std::uniform_int_distribution<int>(0, 12)(rng); i > 0; --i) {
                out += kAlphabet[pick(rng)];
            }
        } else {
            // Around the cap: a long run of plain bytes, then line-end bytes.
            out += QByteArray(std::uniform_int_distribution<int>(kCap - 3, kCap + 40)(rng), 'x');
            // May add nothing at all, which leaves the overlong line open for the next segment or
            // as the pending rest.
            for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i) {
                out += kAlphabet[pick(rng)];
            }
        }
    }
    return out;
}

// Tiny, small or socket-sized chunks, so edges fall everywhere.
QList<QByteArray> randomChunks(const QByteArray &stream, int longest, std::mt19937 &rng) {
    QList<QByteArray> chunks;
    std::uniform_int_distribution<int> len(1, longest);
    for (qsizetype at = 0; at < stream.size();) {
        // Lengths start at 1, so the loop moves on each time, and the last chunk is cut to what is
        // left. Joined again, the chunks give the stream unchanged.
        const qsizetype n = std::min<qsizetype>(len(rng), stream.size() - at);
        chunks.push_back(stream.mid(at, n));
        at += n;
    }
    return chunks;
}

// Takes the framer as a template parameter, so both kinds go through the same steps. A new framer
// per call means nothing carries over from an earlier run.
template <typename Framer> Result run(const QList<QByteArray> &chunks) {
    Framer framer;
    Sink sink;
    const core::FramerEvents ev = sink.events();
    for (const QByteArray &c : chunks) {
        framer.feed(view(c), ev);
    }
    return {sink.lines, sink.overflows, QByteArray::fromStdString(framer.pending())};
}

// A failing QCOMPARE returns from this helper alone. The caller keeps running, so a loop that
// should stop has to ask currentTestFailed.
void compare(const Result &got, const Result &want) {
    QCOMPARE(got.lines, want.lines);
    QCOMPARE(got.overflows, want.overflows);
    QCOMPARE(got.pending, want.pending);
}

} // namespace

class TestFraming : public QObject {
    Q_OBJECT

private slots:
    void serialLines_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("pending");
        QTest::newRow("two lines, LF alone ends one")
            << QByteArray("AB\r\nCD\n") << Lines{"AB\r\n", "CD\r\n"} << QByteArray();
        // The CR vanishes from the middle of the line without ending it, so A and B join up.
        QTest::newRow("CR inside dropped") << QByteArray("A\rB\n") << Lines{"AB\r\n"} << QByteArray();
        QTest::newRow("empty lines dispatched")
            << QByteArray("\n\n") << Lines{"\r\n", "\r\n"} << QByteArray();
        QTest::newRow("CR only lines") << QByteArray("\r\r\n") << Lines{"\r\n"} << QByteArray();
        QTest::newRow("partial waits") << QByteArray("T,1,\nT,") << Lines{"T,1,\r\n"} << QByteArray("T,");
        // The CR is dropped on arrival, so it is missing from the pending bytes too and not just
        // from finished lines.
        QTest::newRow("trailing CR not kept") << QByteArray("XY\r") << Lines{} << QByteArray("XY");
        // The lengths are given because the data begins with a zero byte; without them the array
        // would be built as empty.
        QTest::newRow("binary bytes")
            << QByteArray("\x00\xFF\x7F\n", 4) << Lines{QByteArray("\x00\xFF\x7F\r\n", 5)} << QByteArray();
    }
    void serialLines() {
        QFETCH(QByteArray, input);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, pending);
        const Result whole = run<core::SerialFramer>({input});
        QCOMPARE(whole.lines, lines);
        QCOMPARE(whole.pending, pending);
        QCOMPARE(whole.overflows, 0);

        // Byte by byte through feedByte gives the same.
        core::SerialFramer framer;
        Sink sink;
        const core::FramerEvents ev = sink.events();
        for (char c : input) {
            // The cast keeps bytes such as FF at 255 where char is signed; they would otherwise be
            // negative.
            framer.feedByte(static_cast<unsigned char>(c), ev);
        }
        QCOMPARE(sink.lines, lines);
        QCOMPARE(QByteArray::fromStdString(framer.pending()), pending);
    }

    void tcpLines_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("pending");
        QTest::newRow("two lines and a partial")
            << QByteArray("T,1,\r\nT,2,\r\nT,") << Lines{"T,1,\r", "T,2,\r"} << QByteArray("T,");
        QTest::newRow("lone LF stays in the line")
            << QByteArray("A\nB\r\n") << Lines{"A\nB\r"} << QByteArray();
        QTest::newRow("lone LF waits") << QByteArray("A\n") << Lines{} << QByteArray("A\n");
        QTest::newRow("lone CR stays in the line")
            << QByteArray("A\rB\r\n") << Lines{"A\rB\r"} << QByteArray();
        // The CR directly before the LF closes the line; the one before it is ordinary content and
        // is kept.
        QTest::newRow("CR CR LF") << QByteArray("A\r\r\n") << Lines{"A\r\r"} << QByteArray();
        QTest::newRow("LF CR LF") << QByteArray("\n\r\n") << Lines{"\n\r"} << QByteArray();
        QTest::newRow("empty line") << QByteArray("\r\n\r\n") << Lines{"\r", "\r"} << QByteArray();
        QTest::newRow("reply") << QByteArray("T,05F5E100,7,09A10001,41200000,3F800000,\r\n")
                               << Lines{"T,05F5E100,7,09A10001,41200000,3F800000,\r"} << QByteArray();
    }
    void tcpLines() {
        QFETCH(QByteArray, input);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, pending);
        const Result whole = run<core::TcpFramer>({input});
        QCOMPARE(whole.lines, lines);
        QCOMPARE(whole.pending, pending);
        QCOMPARE(whole.overflows, 0);
        // Every split into two chunks, the CR LF pair included, gives the same.
        for (qsizetype cut = 1; cut < input.size(); ++cut) {
            // The cut runs from 1 to size - 1, so neither chunk is empty, and one of the cuts
            // falls between CR and LF.
            compare(run<core::TcpFramer>({input.left(cut), input.mid(cut)}), whole);
        }
    }

    void overflow_data() {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<int>("overflows");
        // Exactly as many plain bytes as a line may hold, so one byte more or less decides each
        // row.
        const QByteArray full(kCap, 'x');
        QTest::newRow("serial at the cap")
            << false << QList<QByteArray>{full + "\n"} << Lines{full + "\r\n"} << 0;
        QTest::newRow("serial CRs do not count")
            << false << QList<QByteArray>{full + "\r\r\n"} << Lines{full + "\r\n"} << 0;
        // The overflow state has to last over the chunk edge: the second yyy still belongs to the
        // cut line and is dropped, and "ok" after the LF comes through whole.
        QTest::newRow("serial overlong, then resynchronised")
            << false << QList<QByteArray>{full + "yyyy", "yyy\nok\n"} << Lines{full + "\r\n", "ok\r\n"} << 1;
        QTest::newRow("serial two overlong lines") << false << QList<QByteArray>{full + "y\n" + full + "z\n"}
                                                   << Lines{full + "\r\n", full + "\r\n"} << 2;
        QTest::newRow("tcp at the cap with CR") << true << QList<QByteArray>{full.left(kCap - 1) + "\r\n"}
                                                << Lines{full.left(kCap - 1) + "\r"} << 0;
        // The CR itself is byte kCap + 1. The line handed on looks complete, yet it counts as an
        // overflow, just as in the model.
        QTest::newRow("tcp CR is the first byte over")
            << true << QList<QByteArray>{full + "\r\n"} << Lines{full + "\r"} << 1;
        QTest::newRow("tcp overlong, then resynchronised")
            << true << QList<QByteArray>{full + "yyyy\r\nok\r\n"} << Lines{full + "\r", "ok\r"} << 1;
        // The CR arrives when the buffer is full and is not stored, yet the framer has to remember
        // it, or the LF in the next chunk would not end the line.
        QTest::newRow("tcp CR LF split after overflow")
            << true << QList<QByteArray>{full + "yy\r", "\nok\r\n"} << Lines{full + "\r", "ok\r"} << 1;
        // The CR fills the last place in the buffer and the LF needs none, so the line ends
        // without an overflow.
        QTest::newRow("tcp full buffer ends in CR, LF next")
            << true << QList<QByteArray>{full.left(kCap - 1) + "\r", "\nok\r\n"}
            << Lines{full.left(kCap - 1) + "\r", "ok\r"} << 0;
        // The y cancels the remembered CR, so the LF after it is lone and is dropped with the
        // rest. The line ends at the later CR LF.
        QTest::newRow("tcp dropped CR then other byte")
            << true << QList<QByteArray>{full + "\r", "y\n", "\r\n"} << Lines{full + "\r"} << 1;
        // The stored bytes end in CR, but the last byte received was the dropped y. A framer that
        // looked at its buffer alone would take the next LF for a line end; the line really ends
        // at the final CR LF, which adds the second CR.
        QTest::newRow("tcp kept CR then dropped byte")
            << true << QList<QByteArray>{full.left(kCap - 1) + "\r", "y", "\n\r\n"}
            << Lines{full.left(kCap - 1) + "\r\r"} << 1;
    }
    void overflow() {
        QFETCH(bool, tcp);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(Lines, lines);
        QFETCH(int, overflows);
        const Result got = tcp ? run<core::TcpFramer>(chunks) : run<core::SerialFramer>(chunks);
        QCOMPARE(got.lines, lines);
        QCOMPARE(got.overflows, overflows);
        // Each row ends with a complete line end, so a rest here would mean that the framer had
        // lost its place.
        QVERIFY(got.pending.isEmpty());
    }

    void pendingIsCapped() {
        const QByteArray big(3 * kCap, 'x');
        // The first chunk overflows by one byte and the second brings many more for the same line,
        // which must not raise the count again.
        const Result tcp = run<core::TcpFramer>({big.left(kCap + 1), big.mid(kCap + 1)});
        QCOMPARE(tcp.pending.size(), kCap);
        QCOMPARE(tcp.overflows, 1);
        const Result serial = run<core::SerialFramer>({big});
        QCOMPARE(serial.pending.size(), kCap);
        QCOMPARE(serial.overflows, 1);
    }

    // Any chunking of any stream gives what the rules give for the whole.
    void chunkingNeverChangesLines() {
        // The fixed seed repeats the same sequence in each run with the same standard library, so
        // the round named in a failure can be reproduced.
        std::mt19937 rng(20240611);
        for (int round = 0; round < 300; ++round) {
            const QByteArray stream = randomStream(rng);
            static const int kLongest[] = {3, 64, 5000};
            const QList<QByteArray> chunks = randomChunks(stream, kLongest[round % 3], rng);
            compare(run<core::TcpFramer>(chunks), tcpModel(stream));
            compare(run<core::SerialFramer>(chunks), serialModel(stream));
            // The comparisons above return here even when they fail. Stopping at the first bad
            // round names that round and keeps later ones from burying it.
            if (QTest::currentTestFailed()) {
                qWarning("round %d, stream of %lld bytes", round, static_cast<long long>(stream.size()));
                return;
            }
        }
    }

    void partialLineSurvivesBetweenFeeds() {
        core::TcpFramer framer;
        Sink sink;
        const core::FramerEvents ev = sink.events();
        framer.feed("T,05F5E10", ev);
        QCOMPARE(QByteArray::fromStdString(framer.pending()), QByteArray("T,05F5E10"));
        framer.feed("0,1,\r", ev);
        // The CR alone hands nothing on; the line comes out when the LF arrives in the next feed,
        // and the bytes after it start the new pending line.
        QVERIFY(sink.lines.isEmpty());
        framer.feed("\nT,", ev);
        QCOMPARE(sink.lines, Lines{"T,05F5E100,1,\r"});
        QCOMPARE(QByteArray::fromStdString(framer.pending()), QByteArray("T,"));
    }

    // A reset between connections: nothing of the old stream reaches the
    // lines of the new one, whatever state the old one left behind.
    void resetForgetsTheOldStream_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<Lines>("tcp");
        QTest::addColumn<Lines>("serial");
        QTest::newRow("half line") << QByteArray("T,05F5E10") << QByteArray("T,1,\r\n") << Lines{"T,1,\r"}
                                   << Lines{"T,1,\r\n"};
        // The LF after the reset must not pair with the CR before it. For TCP it is then the first
        // byte of a line; for serial it ends an empty one.
        QTest::newRow("CR at the end") << QByteArray("T,1,\r") << QByteArray("\nT,2,\r\n")
                                       << Lines{"\nT,2,\r"} << Lines{"\r\n", "T,2,\r\n"};
        // If the overflow state outlived the reset, the first bytes of the new stream would be
        // dropped as the tail of the old line.
        QTest::newRow("overlong line")
            << QByteArray(kCap + 10, 'x') << QByteArray("T,1,\r\n") << Lines{"T,1,\r"} << Lines{"T,1,\r\n"};
        QTest::newRow("overlong line, CR at the end")
            << QByteArray(kCap + 10, 'x').append('\r') << QByteArray("\nT,1,\r\n") << Lines{"\nT,1,\r"}
            << Lines{"\r\n", "T,1,\r\n"};
    }
    void resetForgetsTheOldStream() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(Lines, tcp);
        QFETCH(Lines, serial);
        // The auto parameter lets one body serve both framer types, each passed by value. The
        // checks inside return from the lambda alone, so the serial check runs even if the TCP one
        // fails.
        const auto check = [&](auto framer, const Lines &want) {
            Sink old;
            framer.feed(view(before), old.events());
            framer.reset();
            QVERIFY(framer.pending().empty());
            // A second sink keeps the old stream's lines and overflow apart, so the counts below
            // belong to the bytes after the reset.
            Sink fresh;
            framer.feed(view(after), fresh.events());
            QCOMPARE(fresh.lines, want);
            QCOMPARE(fresh.overflows, 0);
            QVERIFY(framer.pending().empty());
        };
        check(core::TcpFramer{}, tcp);
        check(core::SerialFramer{}, serial);
    }

    void missingHandlersAreSkipped() {
        core::TcpFramer tcp;
        // The line is both overlong and finished, so both events occur while no handler is set.
        // The framer still has to clear its buffer, as the empty pending shows.
        tcp.feed(QByteArray(kCap + 5, 'x').append("\r\n").toStdString(), {});
        QVERIFY(tcp.pending().empty());
        core::SerialFramer serial;
        serial.feed(QByteArray(kCap + 5, 'x').append("\n").toStdString(), {});
        QVERIFY(serial.pending().empty());
    }
};

QTEST_APPLESS_MAIN(TestFraming)
#include "test_framing.moc"
