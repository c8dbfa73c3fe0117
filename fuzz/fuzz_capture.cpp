// A capture file of arbitrary contents: the reader counts, lists and
// rewinds consistently, the capture writer saves what was read so that it
// reads back the same, and a replay of it hands the link exactly the
// received records' bytes, while a device decodes whatever they hold.
#include "fuzz_check.h"

#include "core/capture_codec.h"
#include "core/framing.h"
#include "session/capture.h"
#include "session/capture_file.h"
#include "session/device.h"
#include "session/link.h"
#include "session/replay_transport.h"
#include "session/transport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Stand-ins for the real transports: a replay opens neither.
class NoSerial : public comm::SerialTransportBase {
public:
    void configure(const comm::SerialSettings &) override {}
    void open() override {}
    void close() override {}
    void write(const QByteArray &) override {}
    bool isOpen() const override { return false; }
};

class NoTcp : public comm::TcpTransportBase {
public:
    void configure(const comm::TcpSettings &) override {}
    void open() override {}
    void close() override {}
    void write(const QByteArray &) override {}
    bool isOpen() const override { return false; }
};

// Every monitor line becomes a text, as when the monitor is shown.
class Listening : public comm::MonitorSink {
public:
    void showMessage(const QString &) override {}
    void logSent(const QString &) override {}
};

QTemporaryDir *folder = nullptr;
QString path;
QString copyPath;

bool sameEntry(const comm::CaptureEntry &a, const comm::CaptureEntry &b) {
    return a.ms == b.ms && a.direction == b.direction && a.bytes == b.bytes && a.line == b.line;
}

std::vector<comm::CaptureEntry> readAll(comm::CaptureReader &r) {
    std::vector<comm::CaptureEntry> out;
    while (auto e = r.next())
        out.push_back(std::move(*e));
    return out;
}

void checkDamage(const std::vector<comm::CaptureDamage> &damage, qint64 count, qint64 lines) {
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(damage.size() == static_cast<std::size_t>(std::min<qint64>(count, comm::kMaxDamageListed)));
    qint64 last = 1;
    for (const comm::CaptureDamage &d : damage) {
        FUZZ_CHECK(d.line > last && d.line <= lines);
        FUZZ_CHECK(!d.reason.isEmpty() && !d.reasonChinese.isEmpty());
        last = d.line;
    }
    const QStringList report = comm::damageReport(damage, count);
    FUZZ_CHECK(report.size() ==
               static_cast<qsizetype>(damage.size()) + (count > qint64(damage.size()) ? 1 : 0));
    FUZZ_CHECK(comm::damageReport(damage, count, true).size() == report.size());
}

// The reader on its own: every line after the header is a record or damage,
// and the scan, the load and a rewound pass agree.
std::vector<comm::CaptureEntry> checkReader(bool &opened, core::CaptureHeader &header) {
    comm::CaptureReader r;
    opened = r.open(path);
    const comm::CaptureSummary scan = comm::scanCapture(path);
    const comm::CaptureContents contents = comm::loadCapture(path);
    FUZZ_CHECK(scan.ok == opened && contents.summary.ok == opened);
    if (!opened) {
        FUZZ_CHECK(!r.error().isEmpty() && scan.error == r.error() && contents.summary.error == r.error());
        FUZZ_CHECK(contents.entries.empty() && scan.sent == 0 && scan.received == 0);
        return {};
    }
    FUZZ_CHECK(r.header().version >= 1 && r.header().version <= core::kCaptureFormatVersion);
    header = r.header();
    const std::vector<comm::CaptureEntry> entries = readAll(r);
    const qint64 lines = r.linesRead();
    FUZZ_CHECK(r.next() == std::nullopt);

    qint64 sent = 0, received = 0, last = 1;
    for (const comm::CaptureEntry &e : entries) {
        ++(e.direction == core::CaptureDirection::Sent ? sent : received);
        FUZZ_CHECK(e.line > last && e.line <= lines);
        last = e.line;
        // Written again, the record reads as the same bytes.
        const auto again = core::parseCaptureRecord(
            core::formatCaptureRecord({"2026-12-22T12:00:00.000Z", e.direction, e.bytes}));
        FUZZ_CHECK(again && again->bytes == e.bytes && again->direction == e.direction);
    }
    FUZZ_CHECK_MSG(static_cast<qint64>(entries.size()) + r.damagedCount() == lines - 1,
                   std::to_string(entries.size()) + " records, " + std::to_string(r.damagedCount()) +
                       " damaged, " + std::to_string(lines) + " lines");
    checkDamage(r.damage(), r.damagedCount(), lines);

    FUZZ_CHECK(scan.sent == sent && scan.received == received);
    FUZZ_CHECK(scan.damagedCount == r.damagedCount() && contents.summary.damagedCount == r.damagedCount());
    FUZZ_CHECK(contents.summary.sent == sent && contents.summary.received == received);
    FUZZ_CHECK(contents.entries.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        FUZZ_CHECK(sameEntry(contents.entries[i], entries[i]));
    FUZZ_CHECK(scan.damage.size() == r.damage().size());
    for (std::size_t i = 0; i < scan.damage.size(); ++i)
        FUZZ_CHECK(scan.damage[i].line == r.damage()[i].line &&
                   scan.damage[i].reason == r.damage()[i].reason);

    // Rewound, the same records again, and nothing noted twice.
    const qint64 damaged = r.damagedCount();
    FUZZ_CHECK(r.rewind());
    const std::vector<comm::CaptureEntry> twice = readAll(r);
    FUZZ_CHECK(twice.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        FUZZ_CHECK(sameEntry(twice[i], entries[i]));
    FUZZ_CHECK(r.damagedCount() == damaged && r.linesRead() == lines);

    // Read in slices as small as a byte, the same records come.
    FUZZ_CHECK(r.rewind());
    std::vector<comm::CaptureEntry> sliced;
    comm::CaptureEntry e;
    for (qint64 slice = 1;; slice = slice % 97 + 1) {
        qint64 budget = slice;
        const comm::CaptureReader::Step got = r.stepInto(e, budget);
        if (got == comm::CaptureReader::Step::End)
            break;
        if (got == comm::CaptureReader::Step::Record)
            sliced.push_back(e);
    }
    FUZZ_CHECK(sliced.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        FUZZ_CHECK(sameEntry(sliced[i], entries[i]));
    FUZZ_CHECK(r.linesRead() == lines);
    return entries;
}

// The tool's own writer: what was read, saved as a capture again, reads back
// as the same records (times as UTC, within the four-digit years a record holds).
void checkWriter(session::Capture &capture, const core::CaptureHeader &header,
                 const std::vector<comm::CaptureEntry> &entries) {
    capture.clear();
    capture.setTransport(header.transport);
    const QString bmc = QString::fromStdString(header.bmc);
    capture.setBmcNumber(bmc);
    constexpr qint64 kYear0 = -62167219200000LL;     // 0000-01-01T00:00:00.000Z
    constexpr qint64 kYear10000 = 253402300800000LL; // 10000-01-01T00:00:00.000Z
    std::vector<const comm::CaptureEntry *> kept;
    for (const comm::CaptureEntry &e : entries) {
        if (e.ms < kYear0 || e.ms >= kYear10000)
            continue;
        capture.add(e.direction, e.bytes, e.ms);
        kept.push_back(&e);
    }
    FUZZ_CHECK(capture.size() == kept.size());
    QString english;
    FUZZ_CHECK_MSG(capture.save(copyPath, nullptr, &english), english.toStdString());
    comm::CaptureReader r;
    FUZZ_CHECK_MSG(r.open(copyPath), r.error().toStdString());
    // The values as the writer holds them: cut to what a header carries.
    FUZZ_CHECK(r.header().transport == capture.header().transport && r.header().bmc == capture.header().bmc);
    FUZZ_CHECK(capture.header().transport == header.transport);
    const std::vector<comm::CaptureEntry> back = readAll(r);
    FUZZ_CHECK_MSG(r.damagedCount() == 0,
                   r.damage().empty() ? std::string() : r.damage()[0].reason.toStdString());
    FUZZ_CHECK(back.size() == kept.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        FUZZ_CHECK_MSG(back[i].ms == kept[i]->ms && back[i].direction == kept[i]->direction &&
                           back[i].bytes == kept[i]->bytes,
                       session::captureTime(kept[i]->ms) + " " + fuzz::quoted(kept[i]->bytes));
}

// Built once: it costs as much as a small input. Each input starts the link
// afresh (a start empties the framers); the device's rows keep what earlier
// inputs set, as they do across replays in the tool.
struct Session {
    Session() {
        link.setChinese(false);
        replay.setSpeed(0);
        // Not in the link's name: setReplay drops every connection between the two.
        QObject::connect(&replay, &comm::Transport::dataReceived, &watcher,
                         [this](const QByteArray &bytes) { handed += bytes; });
        QObject::connect(&link, &comm::Link::lineReceived, &link,
                         [this](const std::string &line) { lines.push_back(line); });
        QObject::connect(&link, &comm::Link::phaseChanged, &link,
                         [this](comm::LinkPhase p, const QString &why) {
                             if (p == comm::LinkPhase::Idle)
                                 ended = why.startsWith(QStringLiteral("Replay ended ("));
                         });
    }
    QObject watcher;
    comm::LinkState state;
    NoSerial serial;
    NoTcp tcp;
    Listening monitor;
    comm::Link link{state, &monitor, {&serial, &tcp}, QString()};
    comm::ReplayTransport replay;
    session::Device device{link};
    session::Capture capture;
    QByteArray handed;
    std::vector<std::string> lines;
    bool ended = false;
};

Session *live = nullptr;

void checkReplay(const std::vector<comm::CaptureEntry> &entries) {
    Session &s = *live;
    FUZZ_CHECK(s.replay.load(path));
    s.link.setReplay(&s.replay, s.replay.header().transport == "serial");
    s.handed.clear();
    s.lines.clear();
    s.ended = false;
    const quint64 rxBefore = s.link.rxCount();
    FUZZ_CHECK(s.link.phase() == comm::LinkPhase::Idle);
    s.link.toggleLink();
    for (int turns = 0; s.link.phase() != comm::LinkPhase::Idle; ++turns) {
        FUZZ_CHECK_MSG(turns < 1000000, "the replay does not end");
        QCoreApplication::processEvents();
    }

    QByteArray expected;
    qint64 received = 0;
    for (const comm::CaptureEntry &e : entries) {
        if (e.direction != core::CaptureDirection::Received)
            continue;
        const std::string_view line = core::withoutLineEnd(e.bytes);
        expected.append(line.data(), static_cast<qsizetype>(line.size()));
        expected.append("\r\n");
        ++received;
    }
    // Played to its end: every received record went to the link. Stopped by a
    // line (a refused login): what went is where the capture stands.
    if (s.ended) {
        FUZZ_CHECK_MSG(s.handed == expected,
                       fuzz::quoted(s.handed.toStdString()) + " vs " + fuzz::quoted(expected.toStdString()));
        FUZZ_CHECK(s.replay.linesPlayed() == received);
    } else {
        FUZZ_CHECK(expected.startsWith(s.handed));
        FUZZ_CHECK(s.replay.linesPlayed() <= received);
    }

    // The link's lines are what a framer of its own makes of those bytes.
    std::vector<std::string> framed;
    core::TcpFramer framer;
    framer.feed(std::string_view(s.handed.constData(), static_cast<std::size_t>(s.handed.size())),
                {[&framed](std::string line) { framed.push_back(std::move(line)); }, {}});
    FUZZ_CHECK(framer.pending().empty());
    FUZZ_CHECK_MSG(s.lines == framed, std::to_string(s.lines.size()) + " lines received, " +
                                          std::to_string(framed.size()) + " framed");
    FUZZ_CHECK(s.link.rxCount() - rxBefore == framed.size());

    // Each record arrives as one line with the TCP framer's end, cut at the
    // longest line kept, unless it holds a line end of its own.
    std::vector<std::string_view> records;
    for (const comm::CaptureEntry &e : entries) {
        if (e.direction == core::CaptureDirection::Received)
            records.push_back(core::withoutLineEnd(e.bytes));
    }
    if (std::any_of(records.begin(), records.end(),
                    [](std::string_view r) { return r.find("\r\n") != r.npos; }))
        return;
    FUZZ_CHECK(s.ended ? s.lines.size() == records.size() : s.lines.size() <= records.size());
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
        const std::string want = std::string(records[i].substr(0, core::kMaxPendingLine)) + '\r';
        FUZZ_CHECK_MSG(s.lines[i] == want, fuzz::quoted(s.lines[i]) + " vs " + fuzz::quoted(want));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    // Memory-backed where there is /dev/shm: one file, written for each input.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = new QTemporaryDir(base + QStringLiteral("/fuzz_capture-XXXXXX"));
    FUZZ_CHECK(folder->isValid());
    path = folder->filePath(QStringLiteral("capture.txt"));
    copyPath = folder->filePath(QStringLiteral("saved.txt"));
    live = new Session;
    std::atexit([] {
        delete live;
        delete folder;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }
    bool opened = false;
    core::CaptureHeader header;
    const std::vector<comm::CaptureEntry> entries = checkReader(opened, header);
    if (!opened) {
        FUZZ_CHECK(!live->replay.load(path));
        return 0;
    }
    checkWriter(live->capture, header, entries);
    checkReplay(entries);
    return 0;
}
