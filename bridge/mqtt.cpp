/*
 * Runs a libmosquitto connection from Qt's event loop and holds messages back while the broker is
 * unreachable. start() configures the handle and attempt() opens the socket; socket notifiers and
 * a 500 ms timer then drive libmosquitto, and the results pass through check(), which hands a
 * failure to lose() and so to the retry timer. The static callbacks get the client as their user
 * pointer and run inside those calls, so they post a teardown to the event loop instead of doing
 * it on the spot. publish() sends at once or queues under a QueueBound, and onConnect() flushes
 * what waited.
 */
#include "bridge/mqtt.h"

#include "session/reconnect.h"

#include <QSocketNotifier>
#include <mosquitto.h>

namespace bridge {

namespace {
constexpr int kMiscPeriodMs = 500;
constexpr int kQos = 1;

struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};
// The function-local static sets the library up once, when the first client is constructed, and
// cleans it up at program exit.
void initLibrary() {
    static Library library;
}
} // namespace

QueueBound::QueueBound(qint64 maxMessages, qint64 maxBytes, QObject *parent)
    : QObject(parent), maxMessages_(maxMessages), maxBytes_(maxBytes) {}

void QueueBound::leave(MqttClient *c) {
    std::erase(clients_, c);
}

// Pairs with remove(): the two counts must match what lies in the joined clients' queues. A topic
// of 3 characters with a 10-byte payload counts as 13.
void QueueBound::add(qint64 bytes) {
    ++messages_;
    bytes_ += bytes;
}

void QueueBound::remove(qint64 bytes) {
    --messages_;
    bytes_ -= bytes;
}

// Stamps only grow, so each queue is in stamp order and the oldest message of all is at one of the
// fronts. With a limit of 2, stamps 1 and 4 in one client and 2 in another, the count of 3 is over
// and stamp 1 goes.
void QueueBound::enforce() {
    qint64 dropped = 0;
    while (messages_ > maxMessages_ || bytes_ > maxBytes_) {
        MqttClient *oldest = nullptr;
        for (MqttClient *c : clients_)
            if (!c->queue_.empty() && (!oldest || c->queue_.front().stamp < oldest->queue_.front().stamp))
                oldest = c;
        if (!oldest)
            break;
        remove(oldest->queue_.front().size());
        oldest->queue_.pop_front();
        ++oldest->dropped_;
        ++dropped;
    }
    // One signal per call, with the running total, however many messages went.
    if (dropped) {
        dropped_ += dropped;
        emit droppedChanged(dropped_);
    }
}

MqttClient::MqttClient(MqttSettings settings, QueueBound *bound, QObject *parent)
    : QObject(parent), s_(std::move(settings)) {
    // bound_ does not own a shared bound, which has to outlive this client because the destructor
    // still uses it.
    if (!bound) {
        ownBound_ = std::make_unique<QueueBound>(s_.maxMessages, s_.maxBytes);
        bound = ownBound_.get();
    }
    bound_ = bound;
    bound_->join(this);
    initLibrary();
    misc_.setInterval(kMiscPeriodMs);
    connect(&misc_, &QTimer::timeout, this, [this] {
        if (!m_ || mosquitto_socket(m_) < 0)
            return;
        check(mosquitto_loop_misc(m_));
        // check() may have ended in lose(), which clears write_, so the pointer is tested again
        // after the call.
        if (write_)
            write_->setEnabled(m_ && mosquitto_want_write(m_));
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::attempt);
}

MqttClient::~MqttClient() {
    // Messages that die with the client leave the shared counts; otherwise the other connections
    // would lose theirs too early.
    for (const Message &m : queue_)
        bound_->remove(m.size());
    bound_->leave(this);
    unwatchSocket();
    if (m_) {
        mosquitto_disconnect(m_);
        mosquitto_destroy(m_);
    }
}

void MqttClient::start() {
    m_ = mosquitto_new(s_.clientId.toUtf8().constData(), s_.cleanSession, this);
    mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_, &MqttClient::onMessage);
    mosquitto_publish_callback_set(m_, &MqttClient::onPublish);
    mosquitto_log_callback_set(m_, &MqttClient::onLog);
    // The will travels in the CONNECT packet, so it has to be set before attempt().
    if (!s_.willTopic.isEmpty())
        mosquitto_will_set(m_, s_.willTopic.toUtf8().constData(), static_cast<int>(s_.willPayload.size()),
                           s_.willPayload.constData(), kQos, true);
    if (!s_.username.isEmpty())
        mosquitto_username_pw_set(m_, s_.username.toUtf8().constData(),
                                  s_.password.isEmpty() ? nullptr : s_.password.toUtf8().constData());
    if (!s_.caFile.isEmpty()) {
        const int rc =
            mosquitto_tls_set(m_, s_.caFile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            emit problem(QStringLiteral("TLS: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    attempt();
}

void MqttClient::attempt() {
    connecting_ = true;
    attemptErrors_.clear();
    const QByteArray host = s_.host.toUtf8();
    // Only the first try passes host, port and keep-alive; libmosquitto remembers them for the
    // reconnects.
    const int rc = attempt_ == 0 ? mosquitto_connect_async(m_, host.constData(), s_.port, s_.keepaliveS)
                                 : mosquitto_reconnect_async(m_);
    // Counted before the result is looked at, so that a failed first try waits by waitMs(1).
    ++attempt_;
    if (rc != MOSQ_ERR_SUCCESS) {
        // A CA file that cannot be loaded fails here, before any socket.
        lose(reasonOf(rc));
        return;
    }
    watchSocket();
}

void MqttClient::watchSocket() {
    unwatchSocket();
    const int fd = mosquitto_socket(m_);
    if (fd < 0)
        return;
    read_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(read_, &QSocketNotifier::activated, this, [this] {
        if (m_)
            check(mosquitto_loop_read(m_, 1));
    });
    // Starts enabled, which lets libmosquitto complete the connection. Later it is on only while
    // there is output: an idle socket is nearly always writable and would keep the event loop
    // spinning.
    write_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(write_, &QSocketNotifier::activated, this, [this] {
        if (!m_)
            return;
        check(mosquitto_loop_write(m_, 1));
        if (write_)
            write_->setEnabled(m_ && mosquitto_want_write(m_));
    });
    misc_.start();
}

void MqttClient::unwatchSocket() {
    // From the event loop: a notifier may be the caller.
    if (read_) {
        read_->setEnabled(false);
        read_->deleteLater();
        read_ = nullptr;
    }
    if (write_) {
        write_->setEnabled(false);
        write_->deleteLater();
        write_ = nullptr;
    }
    misc_.stop();
}

void MqttClient::check(int rc) {
    if (rc == MOSQ_ERR_SUCCESS) {
        if (write_)
            write_->setEnabled(mosquitto_want_write(m_));
        return;
    }
    lose(reasonOf(rc));
}

// For MOSQ_ERR_ERRNO the text comes from errno, so callers translate the code before lose() makes
// further calls that could overwrite it.
QString MqttClient::reasonOf(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(strerror(errno));
    if (rc != MOSQ_ERR_TLS)
        return QString::fromUtf8(mosquitto_strerror(rc));
    // libmosquitto says why only on the first failure of a context.
    if (!attemptErrors_.isEmpty())
        tlsReason_ = attemptErrors_.join(QStringLiteral("; "));
    return tlsReason_.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc))
                                : QStringLiteral("TLS: ") + tlsReason_;
}

void MqttClient::lose(const QString &reason) {
    unwatchSocket();
    const bool was = connected_;
    // Cleared before mosquitto_disconnect(), so that an onDisconnect() it causes finds no
    // connection and posts no second loss.
    connected_ = false;
    connecting_ = false;
    if (m_)
        mosquitto_disconnect(m_);
    emit problem(QStringLiteral("broker %1:%2: %3").arg(s_.host).arg(s_.port).arg(reason));
    if (was)
        emit connectedChanged(false);
    // A loss while finishing ends the wait: finished() is emitted, no retry is armed, and what is
    // still queued stays unsent.
    if (finishing_) {
        finishing_ = false;
        emit finished();
        return;
    }
    // One loss can arrive twice, from check() and from the call onDisconnect() posted; the second
    // leaves the running deadline alone.
    if (!retry_.isActive())
        retry_.start(comm::Reconnect::waitMs(std::max(1, attempt_)));
}

void MqttClient::onConnect(mosquitto *, void *self, int rc) {
    auto *c = static_cast<MqttClient *>(self);
    if (rc != 0) {
        // The broker closes the connection next: the reason is its answer.
        const QString reason = QString::fromUtf8(mosquitto_connack_string(rc));
        // Posted because lose() disconnects the very handle whose callback is running. With c as
        // context the call is dropped if the client is deleted first.
        QTimer::singleShot(0, c, [c, reason] { c->lose(QStringLiteral("refused: ") + reason); });
        return;
    }
    c->connecting_ = false;
    c->connected_ = true;
    c->tlsReason_.clear();
    c->attempt_ = 1; // a later loss starts the schedule over
    for (const QString &t : c->subscriptions_)
        mosquitto_subscribe(c->m_, nullptr, t.toUtf8().constData(), kQos);
    c->flush();
    // Emitted after the flush, so that whatever a slot publishes follows the messages that waited.
    emit c->connectedChanged(true);
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc) {
    auto *c = static_cast<MqttClient *>(self);
    if (rc == 0 || !c->connected_)
        return;
    QTimer::singleShot(0, c, [c, rc] { c->lose(QString::fromUtf8(mosquitto_strerror(rc))); });
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *m) {
    auto *c = static_cast<MqttClient *>(self);
    // The payload is copied, since libmosquitto frees the message after the callback.
    emit c->messageArrived(QString::fromUtf8(m->topic),
                           QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
}

void MqttClient::onPublish(mosquitto *, void *self, int) {
    auto *c = static_cast<MqttClient *>(self);
    c->inflight_ = std::max(0, c->inflight_ - 1);
    if (c->finishing_)
        QTimer::singleShot(0, c, &MqttClient::finishWhenDrained);
}

void MqttClient::finish() {
    finishing_ = true;
    retry_.stop();
    finishWhenDrained();
}

void MqttClient::finishWhenDrained() {
    if (!finishing_ || !m_)
        return;
    // Every acknowledgement brings onPublish() back here. With two messages in flight the first
    // leaves 1 and returns; the second leaves 0 and goes on.
    if (connected_ && (!queue_.empty() || !latest_.empty() || inflight_ > 0))
        return;
    // Cleared first, so that further posted calls return at the top and finished() comes once.
    finishing_ = false;
    // Nothing left to read: libmosquitto closes the socket once the
    // DISCONNECT is written, and unread acknowledgements would make that a
    // reset the broker may take for a lost client.
    if (connected_) {
        connected_ = false;
        unwatchSocket();
        mosquitto_disconnect(m_);
        // The notifiers are gone by now, so the DISCONNECT is written by hand.
        mosquitto_loop_write(m_, 1);
    }
    emit finished();
}

void MqttClient::onLog(mosquitto *, void *self, int level, const char *text) {
    if (level & MOSQ_LOG_ERR)
        static_cast<MqttClient *>(self)->attemptErrors_ << QString::fromUtf8(text);
}

void MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain) {
    Message m{topic, payload, retain};
    // A queue that is not empty blocks the direct way, or this message would overtake older ones.
    if (connected_ && queue_.empty()) {
        send(m);
        return;
    }
    m.stamp = bound_->nextStamp();
    bound_->add(m.size());
    queue_.push_back(std::move(m));
    // Runs after the push, so the new message counts too: one that alone exceeds the byte limit
    // empties the queues and is dropped itself.
    bound_->enforce();
}

void MqttClient::publishLatest(const QString &topic, const QByteArray &payload) {
    // Values 3, 4 and 5 published to one topic while the broker is away leave just the 5 to send.
    if (connected_ && queue_.empty())
        send({topic, payload, true});
    else
        latest_[topic] = payload;
}

void MqttClient::subscribe(const QString &topic) {
    subscriptions_ << topic;
    if (connected_)
        mosquitto_subscribe(m_, nullptr, topic.toUtf8().constData(), kQos);
}

void MqttClient::send(const Message &m) {
    const QByteArray topic = m.topic.toUtf8();
    if (mosquitto_publish(m_, nullptr, topic.constData(), static_cast<int>(m.payload.size()),
                          m.payload.constData(), kQos, m.retain) == MOSQ_ERR_SUCCESS)
        ++inflight_;
    // The publish may have left output that the socket did not take yet, so the write notifier is
    // set to match.
    if (write_)
        write_->setEnabled(mosquitto_want_write(m_));
}

// The queue goes before the latest values, and each message leaves the bound's counts as it leaves
// the queue.
void MqttClient::flush() {
    while (!queue_.empty() && connected_) {
        send(queue_.front());
        bound_->remove(queue_.front().size());
        queue_.pop_front();
    }
    while (!latest_.empty() && connected_) {
        send({latest_.begin()->first, latest_.begin()->second, true});
        latest_.erase(latest_.begin());
    }
}

} // namespace bridge
