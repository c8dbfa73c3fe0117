// Seeds for the receive targets from a capture of a real session: what the
// tool received, as the wire carried it, behind each target's control bytes.
//   bms-fuzz-seeds CAPTURE OUTDIR [--relay]
// Writes OUTDIR/fuzz_session/ and OUTDIR/fuzz_receive/: one seed per kind of
// line (message type and identifier), so a merge keeps each decoder's first
// sound input, and the session's first lines (the login's turns) together.
#include "core/capture_codec.h"
#include "core/line.h"
#include "session/capture_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <map>
#include <string>

namespace {

bool put(const QString &dir, const QByteArray &bytes) {
    if (!QDir().mkpath(dir))
        return false;
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QFile f(dir + u'/' + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The kind of a received line: its type, and the identifier of a reply.
std::string kindOf(const std::string &line) {
    const core::Fields f(line);
    return f[3] == "7" ? f[3] + "," + f[4] : f[3];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bms-fuzz-seeds CAPTURE OUTDIR [--relay]\n");
        return 2;
    }
    const bool relay = args.contains(QStringLiteral("--relay"));
    comm::CaptureReader reader;
    if (!reader.open(args[0])) {
        std::fprintf(stderr, "bms-fuzz-seeds: %s\n", qPrintable(reader.error()));
        return 1;
    }
    const bool tcp = reader.header().transport == "tcp";
    QByteArray head;
    std::map<std::string, QByteArray> kinds;
    while (const auto e = reader.next()) {
        if (e->direction != core::CaptureDirection::Received)
            continue;
        // Framed lines: serial ones end in CR LF, TCP ones keep the CR and lost the LF.
        QByteArray wire = QByteArray::fromStdString(e->bytes);
        if (tcp)
            wire += '\n';
        if (head.size() < 512)
            head += wire;
        QByteArray &k = kinds[kindOf(e->bytes)];
        if (k.isEmpty())
            k = wire;
    }
    // fuzz_session: TCP, relay; no piece size; board 1. fuzz_receive: serial
    // only unless TCP; the serial framer takes either line end.
    const char session0 = static_cast<char>((tcp ? 0x01 : 0) | (relay ? 0x02 : 0));
    const char receive0 = static_cast<char>(tcp ? 0x00 : 0x80);
    const QString out = args[1];
    bool ok = true;
    const auto seed = [&](const QByteArray &bytes) {
        ok = put(out + QStringLiteral("/fuzz_session"),
                 QByteArray(1, session0) + QByteArray(2, '\0') + bytes) &&
             ok;
        ok = put(out + QStringLiteral("/fuzz_receive"), QByteArray(1, receive0) + bytes) && ok;
    };
    seed(head);
    for (const auto &[kind, bytes] : kinds)
        seed(bytes);
    std::printf("%s: %zu kinds of line\n", qPrintable(args[0]), kinds.size());
    return ok ? 0 : 1;
}
