// The bridge's configuration: one JSON file, read whole and refused whole.
// Every mistake is named by its path ("packs[2].tcp: not HOST:PORT"), so a
// site fixes them all in one go; nothing starts from a file with one. bms-cli
// reads its pack list too, to restore a profile to every pack of a site.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace bridge {

inline constexpr int kConfigVersion = 1;

struct BrokerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 1883;
    bool tls = false;
    QString caFile; // with tls
    QString username;
    QString passwordFile;
    QString clientId = QStringLiteral("bms-bridge");
    int keepaliveS = 60;
};

struct PackConfig {
    enum class Via { Tcp, Relay, Serial };
    QString name;
    Via via = Via::Tcp;
    QString host; // tcp, relay
    quint16 port = 0;
    QString device; // serial
    QString bmc = QStringLiteral("100000000");
    QString passwordFile; // relay login
    bool sweep = false;
    int sweepPeriodMs = 1000;    // a round starts at most this often; 0: without pause
    int parametersEveryS = 3600; // 0: at start only
};

struct HomeAssistantConfig {
    bool discovery = true;
    QString prefix = QStringLiteral("homeassistant");
    bool cells = false;
};

struct QueueConfig {
    qint64 maxMessages = 100000;
    qint64 maxBytes = 64 * 1024 * 1024;
};

struct CommandsConfig {
    bool enabled = false;
    QStringList allowWrite; // parameter keys
};

struct Config {
    BrokerConfig broker;
    QString topicPrefix = QStringLiteral("bms");
    std::vector<PackConfig> packs;
    HomeAssistantConfig homeAssistant;
    QueueConfig queue;
    CommandsConfig commands;
};

// The configuration, or nothing with every mistake in errors ("PATH: reason").
std::optional<Config> parseConfig(const QByteArray &json, QStringList *errors);

// The pack entries of a list whose path is path ("packs" names the third
// "packs[2]"; an empty path "[2]"), every mistake named. Keys only the bridge
// uses (sweep, ...) are read too, so one file serves the bridge and bms-cli.
std::vector<PackConfig> readPacks(const QJsonArray &packs, const QString &path, QStringList *errors);

// Object keys given more than once, by path ("packs[0].name"), in the order
// met; Qt's reader keeps the last silently. Empty for text that is not JSON.
QStringList duplicateKeys(const QByteArray &json);

} // namespace bridge
