// One pack on the bridge: its own link, device, reconnect schedule, sweep and
// MQTT connection (whose last will marks the pack offline). A pack that
// fails stays on its own schedule and never stops the others.
#pragma once

#include "bridge/mqtt.h"
#include "session/bridge_config.h"
#include "session/link.h"
#include "session/serial_transport.h"
#include "session/state.h"
#include "session/tcp_transport.h"
#include "session/telemetry.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

namespace comm {
class CellSweep;
}
namespace session {
class Device;
class EventRecorder;
class EventStore;
struct Event;
class ProfileReader;
} // namespace session

namespace bridge {

class Pack : public QObject {
    Q_OBJECT
public:
    // events: the bridge's history (none: no history); what it records of
    // this pack is published on PACK/events too.
    Pack(const Config &config, const PackConfig &pack, MqttSettings mqtt, QString relayPassword,
         QueueBound *bound, session::EventStore *events, QObject *parent = nullptr);
    ~Pack() override;

    void start();
    // Takes the link down (its events and the offline status go out) and
    // tries no more.
    void stop();
    const PackConfig &config() const { return pack_; }
    MqttClient &mqtt() { return *mqtt_; }
    QString topic(const QString &leaf) const;

signals:
    void note(const QString &text);
    // A board's cells were published for the first time in this run.
    void boardSeen(int bic);

private:
    void publish(const QString &leaf, QJsonObject o, bool retain = false);
    void setOnline(bool on);
    void onPhase(comm::LinkPhase phase, const QString &reason);
    void onAlarms(const session::AlarmsSample &s);
    void onBoard(int bic);
    void readParameters();
    void onCommand(const QByteArray &payload);
    void answer(const QJsonValue &id, bool ok, const QString &reason, QJsonObject more = {});
    void record(const char *kind, const QString &english, const QString &chinese, const QString &value,
                const QJsonObject &detail = {});
    void publishEvent(const session::Event &e);

    const Config &cfg_;
    PackConfig pack_;
    comm::LinkState state_;
    comm::SerialTransport serial_;
    comm::TcpTransport tcp_;
    std::unique_ptr<comm::Link> link_;
    std::unique_ptr<session::Device> device_;
    comm::CellSweep *sweep_ = nullptr;
    std::unique_ptr<MqttClient> mqtt_;
    session::ProfileReader *reader_ = nullptr;
    session::EventStore *events_;
    session::EventRecorder *recorder_ = nullptr;
    QTimer retry_;
    QTimer parameters_;
    QTimer sweepPause_;
    int attempt_ = 0;
    qint64 seq_ = 0;
    unsigned seen_ = 0; // running-information replies since the last set
    bool online_ = false;
    bool willMayHaveFired_ = false;
    bool sweepWanted_ = false;
    bool stopping_ = false;
    QSet<int> boardsSeen_;
};

} // namespace bridge
