// One MQTT connection driven from Qt's event loop: libmosquitto's socket
// under a QSocketNotifier, its keep-alive on a timer, no thread of its own.
// Messages go out with QoS 1; while the broker is away they wait in a
// queue and go out in order once it is back. The bound on what waits is
// shared by every connection of a bridge: past it the oldest message of
// them all is dropped (and counted).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <vector>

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
    bool cleanSession = true; // false: the broker keeps the subscriptions and what comes meanwhile
    QString willTopic;        // retained, empty: no will
    QByteArray willPayload;
    qint64 maxMessages = 100000;
    qint64 maxBytes = 64 * 1024 * 1024;
};

class MqttClient;

// What waits for the broker across the connections that share it.
class QueueBound : public QObject {
    Q_OBJECT
public:
    QueueBound(qint64 maxMessages, qint64 maxBytes, QObject *parent = nullptr);
    qint64 dropped() const { return dropped_; }
    qint64 messages() const { return messages_; }
    qint64 bytes() const { return bytes_; }

signals:
    void droppedChanged(qint64 dropped);

private:
    friend class MqttClient;
    void join(MqttClient *c) { clients_.push_back(c); }
    void leave(MqttClient *c);
    quint64 nextStamp() { return ++stamp_; }
    void add(qint64 bytes);
    void remove(qint64 bytes);
    // Drops the oldest waiting message of any connection until within the bound.
    void enforce();

    qint64 maxMessages_;
    qint64 maxBytes_;
    qint64 messages_ = 0;
    qint64 bytes_ = 0;
    qint64 dropped_ = 0;
    quint64 stamp_ = 0;
    std::vector<MqttClient *> clients_;
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    // bound: shared with other connections; none: one of its own from the settings.
    explicit MqttClient(MqttSettings settings, QueueBound *bound = nullptr, QObject *parent = nullptr);
    ~MqttClient() override;

    // Connects, and again on the reconnect schedule whenever the broker goes away.
    void start();
    bool connected() const { return connected_; }
    // Queued while not connected.
    void publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // A retained value of which only the newest matters (a count): while not
    // connected one per topic waits, outside the bound, so it is never dropped.
    void publishLatest(const QString &topic, const QByteArray &payload);
    // Subscribed again after every connect.
    void subscribe(const QString &topic);
    // Leaves once what waits has gone out and the broker took it (a clean
    // disconnect, so the will stays unsaid), then finished(); at once when
    // not connected.
    void finish();
    // What the bound dropped of this connection's messages.
    qint64 dropped() const { return dropped_; }
    qsizetype queued() const { return static_cast<qsizetype>(queue_.size()); }

signals:
    void connectedChanged(bool connected);
    // A refused login, a TLS failure, a lost connection: the reason in words.
    void problem(const QString &reason);
    void messageArrived(const QString &topic, const QByteArray &payload);
    void finished();

private:
    friend class QueueBound;
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain;
        quint64 stamp = 0; // order across the connections of a bound
        qint64 size() const { return topic.size() + payload.size(); }
    };
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *m);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onLog(mosquitto *, void *self, int level, const char *text);
    void attempt();
    void watchSocket();
    void unwatchSocket();
    // After a libmosquitto call: a failure ends the connection.
    void check(int rc);
    // A failed call's rc in words, with libmosquitto's own lines for TLS.
    QString reasonOf(int rc);
    void lose(const QString &reason);
    void send(const Message &m);
    void flush();
    void finishWhenDrained();

    MqttSettings s_;
    mosquitto *m_ = nullptr;
    QSocketNotifier *read_ = nullptr;
    QSocketNotifier *write_ = nullptr;
    QTimer misc_;
    QTimer retry_;
    int attempt_ = 0;
    bool connected_ = false;
    bool connecting_ = false;
    bool finishing_ = false;
    int inflight_ = 0;          // published, not yet acknowledged
    QStringList attemptErrors_; // libmosquitto's error lines since the attempt began
    QString tlsReason_;         // of the last attempt that gave one; cleared on a connect
    std::unique_ptr<QueueBound> ownBound_;
    QueueBound *bound_;
    std::deque<Message> queue_;
    std::map<QString, QByteArray> latest_;
    qint64 dropped_ = 0;
    QStringList subscriptions_;
};

} // namespace bridge
