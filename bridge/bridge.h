// The bridge as a whole: a pack per configured entry, a connection of its
// own for what belongs to no pack (its status, the dropped count, Home
// Assistant discovery), one queue bound over all of them, the event history
// of every pack, and the state folder that keeps the history and remembers
// which discovery topics were published, so those of a pack that left the
// configuration are emptied again.
#pragma once

#include "bridge/mqtt.h"
#include "session/bridge_config.h"
#include "session/event_store.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

namespace bridge {

class Pack;

// The discovery configs of one pack: topic and payload.
std::vector<std::pair<QString, QByteArray>> discoveryConfigs(const Config &config, const PackConfig &pack);
// Those of one board's cells (when home_assistant.cells is on).
std::vector<std::pair<QString, QByteArray>> cellConfigs(const Config &config, const PackConfig &pack,
                                                        int bic);

class Bridge : public QObject {
    Q_OBJECT
public:
    // passwords: the broker's, then one per pack (empty where none).
    Bridge(Config config, QString stateDir, QString brokerPassword, QStringList packPasswords,
           QObject *parent = nullptr);
    ~Bridge() override;

    void start();
    // Says every pack offline and leaves once that went out (or after a bound).
    void stop();

signals:
    void stopped();

private:
    void publishDropped();
    void publishDiscovery();
    QSet<QString> remembered() const;
    void remember(const QSet<QString> &topics);

    Config cfg_;
    QString stateDir_;
    session::EventStore events_;
    QueueBound bound_;
    MqttSettings base_;
    std::unique_ptr<MqttClient> own_;
    std::vector<Pack *> packs_;
    QSet<QString> published_; // discovery topics of this run
    QTimer droppedTimer_;
    qint64 droppedShown_ = -1;
    bool discovered_ = false;
    bool stopping_ = false;
};

} // namespace bridge
