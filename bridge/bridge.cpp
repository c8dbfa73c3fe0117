/*
 * Builds the Home Assistant discovery messages of each pack and runs the packs and the bridge's
 * own MQTT connection from start to an orderly stop. The constructor prepares the shared history,
 * queue bound and connection settings and creates the packs; start() sets the connections going,
 * and the first connect of the bridge's own one triggers publishDiscovery(). Discovery topics pass
 * through published_ and discovery.json, and comparing the two shows which retained topics of
 * earlier runs have to be emptied. stop() takes the packs down first, then waits for the clients
 * within a time bound and emits stopped().
 */
#include "bridge/bridge.h"

#include "bridge/pack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <memory>

namespace bridge {

namespace {

constexpr char kStateFormat[] = "bms-bridge discovery";
constexpr int kStateVersion = 1;
constexpr int kStopBoundMs = 2000;

void say(const QString &text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct SensorDef {
    const char *key; // in the pack message
    const char *name;
    const char *unit;
    const char *deviceClass;
};
// A key is the field read from the pack message and also part of unique_id and of the config
// topic, so renaming one makes a new entity in Home Assistant.
constexpr SensorDef kSensors[] = {
    {"pack_voltage_v", "Pack voltage", "V", "voltage"},
    {"current_a", "Current", "A", "current"},
    {"power_w", "Power", "W", "power"},
    {"soc_percent", "State of charge", "%", "battery"},
    {"highest_cell_voltage_v", "Highest cell voltage", "V", "voltage"},
    {"lowest_cell_voltage_v", "Lowest cell voltage", "V", "voltage"},
    {"highest_cell_temperature_c", "Highest cell temperature", "°C", "temperature"},
    {"lowest_cell_temperature_c", "Lowest cell temperature", "°C", "temperature"},
    {"cell_spread_mv", "Cell spread", "mV", "voltage"},
};
constexpr int kFlagBits = 8;

// Topics, unique ids and the device identifier are built on this, and publishDiscovery() finds a
// pack's old cell topics by it. Dashes in both parts turn to underscores: client id bms-bridge and
// pack rack-1 give bms_bridge_rack_1.
QString nodeOf(const Config &c, const PackConfig &p) {
    return QString(c.broker.clientId + u'_' + p.name).replace(u'-', u'_');
}

QJsonObject common(const Config &c, const PackConfig &p, const QString &object, const QString &name) {
    const QString status = c.topicPrefix + u'/' + p.name + QStringLiteral("/status");
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), nodeOf(c, p) + u'_' + object},
        {QStringLiteral("availability_topic"), status},
        {QStringLiteral("availability_template"), QStringLiteral("{{ value_json.state }}")},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("identifiers"), QJsonArray{nodeOf(c, p)}},
                                               {QStringLiteral("name"), p.name},
                                               {QStringLiteral("model"), QStringLiteral("BMC %1").arg(p.bmc)},
                                               {QStringLiteral("via_device"), c.broker.clientId}}}};
}

QString configTopic(const Config &c, const PackConfig &p, const char *component, const QString &object) {
    return c.homeAssistant.prefix + u'/' + QLatin1String(component) + u'/' + nodeOf(c, p) + u'/' + object +
           QStringLiteral("/config");
}

} // namespace

std::vector<std::pair<QString, QByteArray>> discoveryConfigs(const Config &c, const PackConfig &p) {
    std::vector<std::pair<QString, QByteArray>> out;
    const QString packTopic = c.topicPrefix + u'/' + p.name + QStringLiteral("/pack");
    for (const SensorDef &s : kSensors) {
        const QString key = QLatin1String(s.key);
        QJsonObject o = common(c, p, key, QString::fromUtf8(s.name));
        o.insert(QStringLiteral("state_topic"), packTopic);
        o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key));
        o.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(s.unit));
        o.insert(QStringLiteral("device_class"), QLatin1String(s.deviceClass));
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        out.emplace_back(configTopic(c, p, "sensor", key), compact(o));
    }
    // The link entity shows the status topic itself. With the availability keys left in, it would
    // turn unavailable when the pack goes offline instead of showing off.
    QJsonObject link = common(c, p, QStringLiteral("link"), QStringLiteral("Link"));
    link.remove(QStringLiteral("availability_topic"));
    link.remove(QStringLiteral("availability_template"));
    link.insert(QStringLiteral("state_topic"), c.topicPrefix + u'/' + p.name + QStringLiteral("/status"));
    link.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.state }}"));
    link.insert(QStringLiteral("payload_on"), QStringLiteral("online"));
    link.insert(QStringLiteral("payload_off"), QStringLiteral("offline"));
    link.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    out.emplace_back(configTopic(c, p, "binary_sensor", QStringLiteral("link")), compact(link));
    for (const char *kind : {"fault", "warning"}) {
        for (int bit = 0; bit < kFlagBits; ++bit) {
            const QString object = QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(bit);
            QJsonObject o =
                common(c, p, object,
                       QStringLiteral("%1 %2")
                           .arg(kind[0] == 'f' ? QStringLiteral("Fault") : QStringLiteral("Warning"))
                           .arg(bit));
            o.insert(QStringLiteral("state_topic"), packTopic);
            // Tests one bit with its mask: bit 3 gives 8, so a byte of 10 turns bits 1 and 3 on.
            // int(0) makes a missing or non-numeric byte count as 0, hence OFF.
            o.insert(
                QStringLiteral("value_template"),
                QStringLiteral("{{ 'ON' if ((value_json.%1_byte | int(0)) | bitwise_and(%2)) else 'OFF' }}")
                    .arg(QLatin1String(kind))
                    .arg(1 << bit));
            o.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
            out.emplace_back(configTopic(c, p, "binary_sensor", object), compact(o));
        }
    }
    return out;
}

std::vector<std::pair<QString, QByteArray>> cellConfigs(const Config &c, const PackConfig &p, int bic) {
    std::vector<std::pair<QString, QByteArray>> out;
    const QString state = c.topicPrefix + u'/' + p.name + QStringLiteral("/bic/%1").arg(bic);
    for (int cell = 0; cell < 16; ++cell) {
        // Names count cells from 1 and the array index from 0, so bic2_cell1 reads cells_mv[0].
        // publishDiscovery() looks for the "_cell" in this name; change both together.
        const QString object = QStringLiteral("bic%1_cell%2").arg(bic).arg(cell + 1);
        QJsonObject o = common(c, p, object, QStringLiteral("BIC %1 cell %2").arg(bic).arg(cell + 1));
        o.insert(QStringLiteral("state_topic"), state);
        o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.cells_mv[%1] }}").arg(cell));
        o.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("mV"));
        o.insert(QStringLiteral("device_class"), QStringLiteral("voltage"));
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        out.emplace_back(configTopic(c, p, "sensor", object), compact(o));
    }
    return out;
}

Bridge::Bridge(Config config, QString stateDir, QString brokerPassword, QStringList packPasswords,
               QObject *parent)
    : QObject(parent), cfg_(std::move(config)), stateDir_(std::move(stateDir)),
      events_(QDir(stateDir_).filePath(session::EventStore::fileName())),
      bound_(cfg_.queue.maxMessages, cfg_.queue.maxBytes) {
    QDir().mkpath(stateDir_);
    events_.setOrigin(QStringLiteral("bridge"), session::EventStore::currentUser(),
                      session::EventStore::currentHost());
    QString why;
    if (!events_.open(&why))
        say(QStringLiteral("bridge: no event history: ") + why);
    connect(&events_, &session::EventStore::commitFailed, this,
            [](const QString &r) { say(QStringLiteral("bridge: event history: ") + r); });
    base_.host = cfg_.broker.host;
    base_.port = cfg_.broker.port;
    base_.caFile = cfg_.broker.tls ? cfg_.broker.caFile : QString();
    base_.username = cfg_.broker.username;
    base_.password = brokerPassword;
    base_.clientId = cfg_.broker.clientId;
    base_.keepaliveS = cfg_.broker.keepaliveS;
    base_.maxMessages = cfg_.queue.maxMessages;
    base_.maxBytes = cfg_.queue.maxBytes;

    // A copy, so that the will stays with the bridge's own connection and base_ reaches the packs
    // without it. The broker publishes the will when the connection breaks without a proper
    // disconnect.
    MqttSettings own = base_;
    own.willTopic = cfg_.topicPrefix + QStringLiteral("/bridge/status");
    own.willPayload = compact({{QStringLiteral("state"), QStringLiteral("offline")}});
    own_ = std::make_unique<MqttClient>(own, &bound_, this);
    connect(own_.get(), &MqttClient::problem, this,
            [](const QString &r) { say(QStringLiteral("bridge: ") + r); });
    connect(own_.get(), &MqttClient::connectedChanged, this, [this](bool on) {
        if (on && !discovered_)
            publishDiscovery();
    });

    for (std::size_t i = 0; i < cfg_.packs.size(); ++i) {
        auto *p = new Pack(cfg_, cfg_.packs[i], base_, packPasswords.value(static_cast<qsizetype>(i)),
                           &bound_, &events_, this);
        connect(p, &Pack::note, this, [](const QString &t) { say(t); });
        if (cfg_.homeAssistant.discovery && cfg_.homeAssistant.cells)
            connect(p, &Pack::boardSeen, this, [this, p](int bic) {
                for (const auto &[topic, payload] : cellConfigs(cfg_, p->config(), bic)) {
                    own_->publish(topic, payload, true);
                    published_.insert(topic);
                }
                // A board can turn up before publishDiscovery() has run. Writing published_ alone
                // would then lose the topics of earlier runs that it still has to go through, so
                // the stored ones stay in the list.
                remember(published_ + remembered());
            });
        packs_.push_back(p);
    }
    // Coalesced: a flood of drops is one message a second.
    droppedTimer_.setSingleShot(true);
    droppedTimer_.setInterval(1000);
    connect(&droppedTimer_, &QTimer::timeout, this, &Bridge::publishDropped);
    // A running timer is left alone, so a steady stream of drops can't keep pushing the message
    // off: it comes a second after the first drop.
    connect(&bound_, &QueueBound::droppedChanged, this, [this] {
        if (!droppedTimer_.isActive())
            droppedTimer_.start();
    });
}

// The packs are children of this object, and QObject would delete them only after the members here
// are gone. Deleting them by hand, and then own_, avoids that.
Bridge::~Bridge() {
    // Before the bound and the history they use.
    for (Pack *p : packs_)
        delete p;
    packs_.clear();
    own_.reset();
}

void Bridge::start() {
    own_->start();
    own_->publish(cfg_.topicPrefix + QStringLiteral("/bridge/status"),
                  compact({{QStringLiteral("state"), QStringLiteral("online")}}), true);
    // droppedShown_ starts at -1, so this first call publishes the count even when it is 0.
    publishDropped();
    for (Pack *p : packs_)
        p->start();
}

void Bridge::stop() {
    // A second call would connect to the clients again and finish them twice.
    if (stopping_)
        return;
    stopping_ = true;
    for (Pack *p : packs_)
        p->stop();
    // The same payload as the will, sent by hand because a proper disconnect makes the broker
    // discard the will.
    own_->publish(cfg_.topicPrefix + QStringLiteral("/bridge/status"),
                  compact({{QStringLiteral("state"), QStringLiteral("offline")}}), true);
    // Comes after the packs were stopped, so that what they record while stopping is included.
    events_.flush();
    // Each connection leaves once the broker took what it sent; a broker
    // that is away or slow has a bound.
    std::vector<MqttClient *> clients{own_.get()};
    for (Pack *p : packs_)
        clients.push_back(&p->mqtt());
    // Shared by the lambdas below, which can run after stop() has returned. With three packs, left
    // starts at 4, and stopped() goes out when the fourth client finishes or the time runs out;
    // done keeps the later of the two from emitting it again.
    auto left = std::make_shared<std::size_t>(clients.size());
    auto done = std::make_shared<bool>(false);
    const auto finish = [this, done] {
        if (*done)
            return;
        *done = true;
        emit stopped();
    };
    for (MqttClient *c : clients) {
        // Connected before finish() is called, so a client that finishes at once is counted too.
        connect(c, &MqttClient::finished, this, [left, finish] {
            if (--*left == 0)
                finish();
        });
        c->finish();
    }
    QTimer::singleShot(kStopBoundMs, this, finish);
}

void Bridge::publishDropped() {
    const qint64 total = bound_.dropped();
    if (total == droppedShown_)
        return;
    droppedShown_ = total;
    // Never dropped itself: the count would miss what it says.
    own_->publishLatest(
        cfg_.topicPrefix + QStringLiteral("/bridge/dropped"),
        compact({{QStringLiteral("dropped"), total},
                 {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}));
}

void Bridge::publishDiscovery() {
    discovered_ = true;
    // Read before remember() below replaces the file, since the old list tells which topics are
    // left over. With discovery switched off nothing is published here, and the whole old list is
    // emptied.
    const QSet<QString> before = remembered();
    if (cfg_.homeAssistant.discovery)
        for (const PackConfig &p : cfg_.packs)
            for (const auto &[topic, payload] : discoveryConfigs(cfg_, p)) {
                own_->publish(topic, payload, true);
                published_.insert(topic);
            }
    // A pack's cells come back with its boards; the rest has left.
    for (const QString &topic : before) {
        if (published_.contains(topic))
            continue;
        // The slashes around the node keep bms_rack_1 from matching the topics of bms_rack_10.
        bool cellOfCurrent = false;
        if (cfg_.homeAssistant.discovery && cfg_.homeAssistant.cells)
            for (const PackConfig &p : cfg_.packs)
                cellOfCurrent = cellOfCurrent || (topic.contains(u'/' + nodeOf(cfg_, p) + u'/') &&
                                                  topic.contains(QStringLiteral("_cell")));
        if (cellOfCurrent) {
            // Keeps the topic in the file although its board may not show up in this run, so a
            // later run can still empty it once the pack is gone.
            published_.insert(topic);
            continue;
        }
        // An empty retained payload deletes the message the broker kept, and Home Assistant drops
        // the entity.
        own_->publish(topic, QByteArray(), true);
    }
    remember(published_);
}

QSet<QString> Bridge::remembered() const {
    QFile f(QDir(stateDir_).filePath(QStringLiteral("discovery.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // Damaged JSON gives an empty object and fails here too. None of the old topics are then
    // emptied and the next remember() writes over the file, so changing kStateVersion gives up the
    // old list.
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kStateFormat) ||
        o.value(QStringLiteral("version")).toInt() != kStateVersion) {
        say(QStringLiteral("bridge: %1 is not a discovery list this bridge reads; ignored")
                .arg(f.fileName()));
        return {};
    }
    QSet<QString> topics;
    for (const QJsonValue &v : o.value(QStringLiteral("topics")).toArray())
        topics.insert(v.toString());
    return topics;
}

void Bridge::remember(const QSet<QString> &topics) {
    // QSet has no fixed order; sorting makes the same topics give the same file.
    QStringList sorted(topics.begin(), topics.end());
    sorted.sort();
    QDir().mkpath(stateDir_);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write or
    // a crash midway leaves the previous list whole.
    QSaveFile f(QDir(stateDir_).filePath(QStringLiteral("discovery.json")));
    const QJsonObject o{{QStringLiteral("format"), QLatin1String(kStateFormat)},
                        {QStringLiteral("version"), kStateVersion},
                        {QStringLiteral("topics"), QJsonArray::fromStringList(sorted)}};
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson()) < 0 || !f.commit())
        say(QStringLiteral("bridge: cannot write %1: %2").arg(f.fileName(), f.errorString()));
}

} // namespace bridge
