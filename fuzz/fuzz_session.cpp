// Received bytes through the session's receive path with no widget: a
// transport that hands them on through the same pacer as the real serial
// and TCP transports, both framers, the link's dispatch, login and relay
// control lines, the watch over unanswered requests, every parameter object
// and board set, telemetry (with the module replies, routed while the module
// windows count as open), the cell sweep and a profile read. Rows of the
// routing table that only windows decode get the core decoders of those
// windows, so every row decodes something.
//
// Input: three control bytes, then the bytes received.
//   byte 0 bit  0    TCP (else serial)
//          bit  1    through the relay: login with a password, keep-alive on
//          bit  2    cells read, for the board byte 2 names
//          bit  3    requests first (bits 5-7 pick which), so replies meet a waiting request
//          bit  4    the peer hangs up after the bytes
//          bits 5-7  with bit 3: poll and firmware; a parameter read and a write
//                    (an item, a mask or a text, as the row takes it);
//                    the cell sweep; a profile read or write; a password change;
//                    the module windows open; English; poll, firmware, a
//                    parameter read and cells together
//   byte 1           size of the pieces the bytes arrive in (0: all at once; at
//                    most 16 pieces, larger ones for a long input); 255: all at
//                    once after a line past the framers' bound
//   byte 2 bits 0-4  board (1-32) and, with bits 5-7, the parameter row
//          bit  4    with a profile job: write (else read)
//          bit  6    then time passes: the watch notes silence and unanswered requests
//          bit  7    the monitor not shown: received lines need no text
#include "fuzz_check.h"

#include "core/bic_calibration_codec.h"
#include "core/calibration.h"
#include "core/cell_decode.h"
#include "core/codecs.h"
#include "core/factory_codec.h"
#include "core/framing.h"
#include "core/gbt_calibration.h"
#include "core/modules_decode.h"
#include "core/param_catalogue.h"
#include "core/records_decode.h"
#include "core/routing.h"
#include "session/bic_boards.h"
#include "session/cell_sweep.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/profile_jobs.h"
#include "session/receive_pacer.h"
#include "session/telemetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using fuzz::quoted;

// What the peer sent and the transport has not read yet.
class Pipe : public QIODevice {
public:
    Pipe() { QIODevice::open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return waiting_.size() - pos_ + QIODevice::bytesAvailable(); }
    void push(QByteArrayView bytes) {
        waiting_.append(bytes);
        emit readyRead();
    }
    void clear() {
        waiting_.clear();
        pos_ = 0;
    }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, waiting_.size() - pos_);
        std::memcpy(data, waiting_.constData() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        if (pos_ == waiting_.size())
            clear();
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray waiting_;
    qsizetype pos_ = 0;
};

// Opens at once; what it receives goes through a ReceivePacer as on a port
// or a socket, and every piece handed on is kept to check the pacer.
template <class Base, class Settings> class PipeTransport : public Base {
public:
    PipeTransport() : pacer_([this](const QByteArray &piece) { deliver(piece); }) {}
    void configure(const Settings &) override {}
    void open() override {
        open_ = true;
        pipe_.clear();
        pacer_.attach(&pipe_);
        emit this->opened();
    }
    void close() override {
        open_ = false;
        pacer_.reset();
        pipe_.clear();
    }
    // Each write is one whole line: nothing a peer sent splits it or adds one.
    void write(const QByteArray &bytes) override {
        FUZZ_CHECK_MSG(bytes.endsWith("\r\n") && bytes.indexOf("\r\n") == bytes.size() - 2,
                       quoted(bytes.toStdString()));
        if (open_)
            written.append(bytes);
    }
    bool isOpen() const override { return open_; }

    void receive(QByteArrayView bytes) {
        if (!open_)
            return;
        received.append(bytes);
        pipe_.push(bytes);
        // A long input outlasts one turn of the pacer: give it more turns.
        for (int turns = 0; open_ && handedOn.size() < received.size() && turns < 64; ++turns)
            emit pipe_.readyRead();
    }
    // The socket closed or the adapter went: what was read is handed on first.
    void hangUp() {
        if (!open_)
            return;
        pacer_.finish([this] {
            open_ = false;
            emit this->lost(QStringLiteral("gone"));
        });
        for (int turns = 0; open_ && turns < 64; ++turns)
            QCoreApplication::processEvents();
    }

    QByteArray written;
    QByteArray received;
    QByteArray handedOn;

private:
    void deliver(const QByteArray &piece) {
        int lineEnds = 0;
        for (char c : piece)
            lineEnds += c == '\n';
        FUZZ_CHECK(lineEnds <= comm::kLinesPerPiece);
        FUZZ_CHECK(!piece.isEmpty());
        handedOn.append(piece);
        emit this->dataReceived(piece);
    }

    bool open_ = false;
    Pipe pipe_;
    comm::ReceivePacer pacer_;
};

using PipeSerial = PipeTransport<comm::SerialTransportBase, comm::SerialSettings>;
using PipeTcp = PipeTransport<comm::TcpTransportBase, comm::TcpSettings>;

class Sink : public comm::MonitorSink {
public:
    void showMessage(const QString &text) override { shown += text.size(); }
    void logSent(const QString &text) override { shown += text.size(); }
    bool listening() const override { return on; }
    qsizetype shown = 0;
    bool on = true;
};

struct Session {
    comm::LinkState state;
    Sink sink;
    PipeSerial serial;
    PipeTcp tcp;
    comm::Link link{state, &sink, {&serial, &tcp}, QString()};
    std::unique_ptr<session::Device> device;
    std::unique_ptr<comm::CellSweep> sweep;
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    bool windowsOpen = false;
    // Lines the link received in this input, and their bytes.
    qsizetype lines = 0;
    bool tcpNow = false;
};

Session *s = nullptr;

// The windows' own decoders, for rows no session object takes: each text
// they make is published, so it is built, not thrown away.
void decodeAsWindows(const std::string &id, const std::string &d1, const std::string &d2) {
    session::Telemetry &t = s->device->telemetry();
    t.publishRecord(id, {core::runTimeText(d1), core::energyText(d1, d2), core::remainingEnergyText(d1),
                         core::firmwareVersionText(d1), core::clearAcknowledged(d1) ? "Done" : ""});
    const core::ExtremePositions p = core::extremePositions(d1, d2);
    const core::ExtremeBics b = core::extremeBics(d1);
    t.publishRecord(
        id, {p.highestCell, p.lowestCell, p.highestTemperature, p.lowestTemperature, b.highest, b.lowest});
    const core::BicSummary summary = core::parseBicSummary(d1, d2);
    (void)summary;
    t.publishRecord(id, {core::bical::refReplyText(d1)});
    (void)core::bical::isCalibrationDone(d1);
    (void)core::isCalibrationAcknowledged(d1);
    (void)core::factory::acknowledgedRow(id, d1);
}

void restart(std::uint8_t control, std::uint8_t select) {
    comm::Link &link = s->link;
    if (link.isLinkRunning() || link.isConnecting())
        link.toggleLink();
    comm::LinkSettings settings;
    settings.bmcNumber = QStringLiteral("100000000");
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = 4001;
    settings.password = QStringLiteral("fuzz-word");
    s->tcpNow = control & 0x01;
    settings.transport =
        s->tcpNow ? comm::LinkSettings::Transport::Tcp : comm::LinkSettings::Transport::Serial;
    settings.serialDevice = QStringLiteral("/dev/null");
    settings.networkMode =
        (control & 0x02) ? comm::LinkSettings::NetworkMode::Remote : comm::LinkSettings::NetworkMode::Direct;
    link.setSettings(settings);
    const bool extra = control & 0x08;
    const int which = control >> 5;
    link.setChinese(!(extra && which == 6));
    s->windowsOpen = extra && which == 5;
    link.setReadCells(control & 0x04);
    s->link.setPlannedBic(1 + (select & 0x1F));
    s->sink.on = !(select & 0x80);
    link.toggleLink();
    FUZZ_CHECK(link.isLinkRunning());
    s->serial.written.clear();
    s->tcp.written.clear();
    s->serial.received.clear();
    s->tcp.received.clear();
    s->serial.handedOn.clear();
    s->tcp.handedOn.clear();
}

// Requests that make replies meet something waiting.
std::unique_ptr<QObject> ask(std::uint8_t which, std::uint8_t select) {
    comm::Link &link = s->link;
    session::Device &device = *s->device;
    const auto catalogue = core::paramCatalogue();
    const core::ParamEntry &entry = catalogue[select % catalogue.size()];
    switch (which) {
    case 0:
        link.pollTick();
        device.readFirmware();
        break;
    case 1:
        if (session::Parameter *p = entry.scope == core::ParamScope::Bmc
                                        ? device.bmc(entry.key)
                                        : device.board(1 + (select & 0x1F), entry.key)) {
            p->read();
            // The way the row's own control writes it: an item, a mask or a text.
            if (entry.items)
                p->writeItem(select & 3);
            else if (entry.boardItem == core::BicItem::VoltageMask ||
                     entry.boardItem == core::BicItem::TemperatureMask)
                p->writeMask(select);
            else
                p->write(QStringLiteral("1"));
        }
        break;
    case 2:
        s->link.setInstalledBicCount(1 + (select & 7));
        s->sweep->setOn(true);
        break;
    case 3: {
        session::JobOptions options;
        options.window = 1 + (select & 7);
        options.withCalibration = select & 8;
        if (select & 0x10) {
            // A few rows from the picked one on, each with its preset or "1".
            std::vector<std::pair<session::ProfileRow, QString>> rows;
            for (std::size_t i = 0; i < 4; ++i) {
                const core::ParamEntry &e = catalogue[(select + i * 17) % catalogue.size()];
                const QString value = e.preset.text ? QString::fromUtf16(e.preset.text) : QStringLiteral("1");
                rows.push_back({{e.key, e.scope == core::ParamScope::Bic ? 1 : 0}, value});
            }
            auto writer = std::make_unique<session::ProfileWriter>(link, device, options);
            writer->start(std::move(rows));
            return writer;
        }
        auto reader = std::make_unique<session::ProfileReader>(link, device, options);
        reader->start();
        return reader;
    }
    case 4:
        link.changePassword(QStringLiteral("new-word"), QStringLiteral("new-word"));
        break;
    case 7:
        link.pollTick();
        device.readFirmware();
        if (session::Parameter *p = device.bmc(catalogue[select % catalogue.size()].key))
            p->read();
        device.readCells(1 + (select & 0x1F));
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static int argc = 1;
    static char name[] = "fuzz_session";
    static char *argv[] = {name, nullptr};
    // The wall clock's local time without a look at the zone file each time.
    qputenv("TZ", "UTC");
    new QCoreApplication(argc, argv);
    s = new Session;
    comm::Link &link = s->link;
    link.setClock([] { return s->clock; });
    // Rows no session object takes decode as their windows would; the
    // session's own objects then claim their rows over these.
    for (const core::Route &r : core::routingTable())
        link.attach(r.key, decodeAsWindows);
    for (core::RouteCondition c :
         {core::RouteCondition::EnvWindowOpen, core::RouteCondition::SwitchWindowOpen,
          core::RouteCondition::PositionWindowOpen, core::RouteCondition::FactoryWindowOpen})
        link.setCondition(c, [] { return s->windowsOpen; });
    s->device = std::make_unique<session::Device>(link);
    s->device->feedRunningInformation();
    s->sweep = std::make_unique<comm::CellSweep>(link);
    // Serial lines come with CR LF for their LF, every CR dropped; TCP lines
    // keep their CR and lose the LF; a lone LF stays inside a TCP line.
    QObject::connect(&link, &comm::Link::lineReceived, [](const std::string &line) {
        ++s->lines;
        const std::string_view body(line.data(),
                                    line.size() - std::min<std::size_t>(line.size(), s->tcpNow ? 1 : 2));
        FUZZ_CHECK(body.size() <= core::kMaxPendingLine);
        if (s->tcpNow) {
            FUZZ_CHECK(line.ends_with('\r'));
            FUZZ_CHECK(body.find("\r\n") == std::string::npos);
        } else {
            FUZZ_CHECK(line.ends_with("\r\n"));
            FUZZ_CHECK(body.find_first_of("\r\n") == std::string::npos);
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t control = data[0];
    const qsizetype piece = data[1];
    const std::uint8_t select = data[2];
    const QByteArrayView bytes(data + 3, static_cast<qsizetype>(size - 3));
    comm::Link &link = s->link;

    restart(control, select);
    std::unique_ptr<QObject> job;
    if (control & 0x08)
        job = ask(control >> 5, select);

    const bool tcp = s->tcpNow;
    const quint64 rxBefore = s->link.rxCount();
    s->lines = 0;
    // A line too long to keep, without an input that long.
    if (piece == 255) {
        const QByteArray longLine(core::kMaxPendingLine + 8, 'T');
        if (tcp)
            s->tcp.receive(longLine);
        else
            s->serial.receive(longLine);
    }
    constexpr qsizetype kMaxPieces = 16;
    const qsizetype step = piece == 0 || piece == 255
                               ? std::max<qsizetype>(bytes.size(), 1)
                               : std::max(piece, (bytes.size() + kMaxPieces - 1) / kMaxPieces);
    for (qsizetype at = 0; at < bytes.size() && link.isLinkRunning(); at += step) {
        const QByteArrayView part = bytes.sliced(at, std::min(step, bytes.size() - at));
        if (tcp)
            s->tcp.receive(part);
        else
            s->serial.receive(part);
    }
    if (control & 0x10)
        (tcp ? static_cast<void>(s->tcp.hangUp()) : s->serial.hangUp());

    // The pacer hands on every byte, once and in order, while the link lasts.
    const auto &t = tcp ? s->tcp.handedOn : s->serial.handedOn;
    const auto &r = tcp ? s->tcp.received : s->serial.received;
    FUZZ_CHECK(r.startsWith(t));
    if (link.isLinkRunning())
        FUZZ_CHECK(t.size() == r.size());
    // Serial counts a line as it is framed, TCP once dispatched: the same count.
    FUZZ_CHECK(s->link.rxCount() - rxBefore == static_cast<quint64>(s->lines));

    // Requests left waiting and the silence are noticed by the watch, once their time is up.
    if ((select & 0x40) && link.isLinkRunning()) {
        s->clock = s->clock.addMSecs(comm::Link::kReplyWaitMs + comm::Link::kWatchPeriodMs);
        link.watchTick();
        s->clock = s->clock.addMSecs(comm::Link::kSilenceMs);
        link.watchTick();
    }
    FUZZ_CHECK(link.pendingRequests() < 4096);
    if (auto *reader = qobject_cast<session::ProfileReader *>(job.get()))
        reader->cancel();
    if (auto *writer = qobject_cast<session::ProfileWriter *>(job.get()))
        writer->cancel();
    job.reset();
    s->sweep->setOn(false);
    return 0;
}
