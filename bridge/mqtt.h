// One MQTT connection driven from Qt's event loop: libmosquitto's socket
// under a QSocketNotifier, its keep-alive on a timer, no thread of its own.
// Messages go out with QoS 1; while the broker is away they wait in a
// bounded queue and go out in order once it is back, the oldest dropped
// (and counted) when the bound is passed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace bridge {

struct MqttSettings {
    QString host;
    quint16 port = 1883;
    QString caFile; // TLS when set
    QString username;
    QString password;
    QString clientId;
    int keepaliveS = 60;
    QString willTopic; // retained, empty: no will
    QByteArray willPayload;
    qint64 maxMessages = 100000;
    qint64 maxBytes = 64 * 1024 * 1024;
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(MqttSettings settings, QObject *parent = nullptr);
    ~MqttClient() override;

    // Connects, and again on the reconnect schedule whenever the broker goes away.
    void start();
    bool connected() const { return connected_; }
    // Queued while not connected.
    void publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // Subscribed again after every connect.
    void subscribe(const QString &topic);
    qint64 dropped() const { return dropped_; }
    qsizetype queued() const { return static_cast<qsizetype>(queue_.size()); }

signals:
    void connectedChanged(bool connected);
    // A refused login, a TLS failure, a lost connection: the reason in words.
    void problem(const QString &reason);
    void messageArrived(const QString &topic, const QByteArray &payload);
    void droppedChanged(qint64 dropped);

private:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain;
    };
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *m);
    static void onLog(mosquitto *, void *self, int level, const char *text);
    void attempt();
    void watchSocket();
    void unwatchSocket();
    // After a libmosquitto call: a failure ends the connection.
    void check(int rc);
    void lose(const QString &reason);
    void send(const Message &m);
    void flush();

    MqttSettings s_;
    mosquitto *m_ = nullptr;
    QSocketNotifier *read_ = nullptr;
    QSocketNotifier *write_ = nullptr;
    QTimer misc_;
    QTimer retry_;
    int attempt_ = 0;
    bool connected_ = false;
    bool connecting_ = false;
    QString lastError_; // libmosquitto's last error line (TLS)
    std::deque<Message> queue_;
    qint64 queuedBytes_ = 0;
    qint64 dropped_ = 0;
    QStringList subscriptions_;
};

} // namespace bridge
