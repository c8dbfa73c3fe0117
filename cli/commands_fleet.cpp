// restore --manifest: one profile to every pack of a site. Each pack gets its
// own link and restore job, a few at a time, all on the one event loop; the
// restore's pacing is per link, so packs in parallel cost little more than one.
#include "cli.h"

#include "session/bridge_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTimer>
#include <deque>
#include <functional>

namespace cli {

namespace {

constexpr qint64 kMaxManifest = 1024 * 1024;

struct ManifestPack {
    bridge::PackConfig config;
    QString password; // relay
};

// The packs of a bms-bridge configuration, of {"version": 1, "packs": [...]}
// (the same with nothing but packs) or of a bare list, every mistake named by
// its path; empty with errors when there is one.
std::vector<ManifestPack> readManifest(const QString &path, QStringList *errors) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxManifest) {
        *errors << QStringLiteral("(file): not a regular file of at most 1 MiB");
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *errors << QStringLiteral("(file): ") + file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    std::vector<bridge::PackConfig> packs;
    QString listPath; // where the entries are
    if (e.error == QJsonParseError::NoError && doc.isArray()) {
        for (const QString &at : bridge::duplicateKeys(bytes))
            *errors << at + QStringLiteral(": given twice");
        if (doc.array().isEmpty())
            *errors << QStringLiteral("(file): not a list of at least one pack");
        packs = bridge::readPacks(doc.array(), QString(), errors);
    } else {
        // An object, or not JSON: the bridge's reader names either.
        if (const auto config = bridge::parseConfig(bytes, errors))
            packs = config->packs;
        listPath = QStringLiteral("packs");
    }
    if (!errors->isEmpty())
        return {};

    std::vector<ManifestPack> out;
    // Two entries for one device would write it twice at once.
    QMap<QString, std::size_t> devices;
    for (std::size_t i = 0; i < packs.size(); ++i) {
        ManifestPack p{packs[i], QString()};
        const bridge::PackConfig &c = p.config;
        const bool serial = c.via == bridge::PackConfig::Via::Serial;
        const QString via = serial                                    ? QStringLiteral("serial")
                            : c.via == bridge::PackConfig::Via::Relay ? QStringLiteral("relay")
                                                                      : QStringLiteral("tcp");
        const QString device = serial ? via + u' ' + c.device
                                      : QStringLiteral("%1 %2:%3 %4").arg(via, c.host).arg(c.port).arg(c.bmc);
        if (const auto seen = devices.constFind(device); seen != devices.constEnd())
            *errors << QStringLiteral("%1[%2].%3: the same device as %1[%4]")
                           .arg(listPath)
                           .arg(i)
                           .arg(via)
                           .arg(*seen);
        else
            devices.insert(device, i);
        if (p.config.via == bridge::PackConfig::Via::Relay) {
            const QString at = QStringLiteral("%1[%2]").arg(listPath).arg(i);
            QString why;
            if (!p.config.passwordFile.isEmpty()) {
                if (!readPasswordFile(p.config.passwordFile, &p.password, &why))
                    *errors << at + QStringLiteral(".password_file: ") + why;
            } else if (qEnvironmentVariableIsSet("BMS_PASSWORD")) {
                p.password = qEnvironmentVariable("BMS_PASSWORD");
            } else {
                *errors << at + QStringLiteral(": a relay pack needs a password_file (or BMS_PASSWORD)");
            }
        }
        out.push_back(std::move(p));
    }
    if (!errors->isEmpty())
        return {};
    return out;
}

// The command line's options with one pack's link.
Options packOptions(const Options &all, const ManifestPack &p) {
    Options o = all;
    o.manifest.clear();
    o.pack = p.config.name;
    o.bmc = p.config.bmc;
    o.password = p.password;
    o.host = p.config.host;
    o.port = p.config.port;
    o.device = p.config.device;
    switch (p.config.via) {
    case bridge::PackConfig::Via::Tcp:
        o.via = Options::Via::Tcp;
        break;
    case bridge::PackConfig::Via::Relay:
        o.via = Options::Via::Relay;
        break;
    case bridge::PackConfig::Via::Serial:
        o.via = Options::Via::Serial;
        break;
    }
    return o;
}

QString jsonString(const QString &text) {
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// The pack's summary line.
QString summaryLine(const Options &o, const Job *job, int status) {
    using W = session::WriteResult;
    int written = 0, verified = 0, refused = 0, unanswered = 0;
    if (const auto *writes = job ? job->writes() : nullptr)
        for (const session::WriteOutcome &w : *writes) {
            written += w.result == W::Verified || w.result == W::Mismatch;
            verified += w.result == W::Verified;
            refused += w.result == W::Refused;
            unanswered += w.result == W::NoReply || w.result == W::Unknown;
        }
    // In this order (a QJsonObject would sort the keys).
    return QStringLiteral("{\"pack\": %1, \"bmc\": %2, \"written\": %3, \"verified\": %4, \"refused\": %5, "
                          "\"unanswered\": %6, \"exit\": %7}")
        .arg(jsonString(o.pack), jsonString(o.bmc))
        .arg(written)
        .arg(verified)
        .arg(refused)
        .arg(unanswered)
        .arg(status);
}

} // namespace

int runFleet(const Options &options, const Command &command) {
    if (options.args.size() != 1) {
        note(QStringLiteral("bms-cli %1: give exactly one FILE").arg(QLatin1String(command.name)));
        return kUsage;
    }
    QStringList errors;
    const std::vector<ManifestPack> packs = readManifest(options.manifest, &errors);
    if (!errors.isEmpty()) {
        for (const QString &e : errors)
            note(QStringLiteral("%1: %2").arg(options.manifest, e));
        note(QStringLiteral("nothing written: the manifest has mistakes"));
        return kUsage;
    }
    // One look at the file for every pack, before any link opens.
    if (const int refused = checkRestoreFile(options); refused != kDone)
        return refused;

    quietProgress();
    // One history for every link: a store each would contend for the file.
    const std::unique_ptr<QObject> eventLog = openEventLog(options);
    // Stable addresses: each job keeps a reference to its options.
    std::deque<Options> packOptionsList;
    for (const ManifestPack &p : packs)
        packOptionsList.push_back(packOptions(options, p));

    std::size_t next = 0;
    std::size_t running = 0;
    int worst = kDone;
    std::function<void()> startMore;
    startMore = [&] {
        while (running < static_cast<std::size_t>(options.parallel) && next < packOptionsList.size()) {
            const Options &o = packOptionsList[next++];
            QString why;
            std::unique_ptr<Job> job = command.make(o, &why);
            if (!job) {
                note(QStringLiteral("%1: bms-cli %2: %3").arg(o.pack, QLatin1String(command.name), why));
                out(summaryLine(o, nullptr, kUsage));
                worst = std::max(worst, int(kUsage));
                continue;
            }
            auto *run = new LinkRun(o, std::move(job), eventLog.get(), qApp);
            ++running;
            const Options *po = &o;
            QObject::connect(run, &LinkRun::finished, qApp, [&, run, po](int status) {
                out(summaryLine(*po, &run->job(), status));
                worst = std::max(worst, status);
                --running;
                run->deleteLater();
                startMore();
            });
            run->start();
        }
        if (!running && next >= packOptionsList.size())
            QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, qApp, startMore);
    QCoreApplication::exec();
    // The last runs close their links now, not when the application goes.
    qDeleteAll(qApp->findChildren<LinkRun *>(Qt::FindDirectChildrenOnly));
    return worst;
}

} // namespace cli
