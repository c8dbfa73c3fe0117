/*
 * Carries one pack's readings, events and parameters to MQTT and runs the commands that arrive
 * there. Pack joins a link to the BMC, the telemetry fed by it and an MqttClient by signals, so
 * after start() the work happens in slots. onPhase() steers it: a running link starts the cell
 * sweep and the parameter reads, an idle one stops them and arms the retry timer. Everything sent
 * while connected or queued goes through publish(), which numbers it. stop() sets stopping_ before
 * it takes the link down, or onPhase() would schedule another attempt.
 */
#include "bridge/pack.h"

#include "core/param_catalogue.h"
#include "session/cell_sweep.h"
#include "session/device.h"
#include "session/event_recorder.h"
#include "session/event_store.h"
#include "session/profile.h"
#include "session/profile_jobs.h"
#include "session/reconnect.h"
#include "session/recorder.h"
#include "session/telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace bridge {

namespace {

QString utcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Empty text becomes null, "3.312" the number 3.312, and text that does not parse stays a string,
// so a reading is passed on even when it is not numeric.
QJsonValue numberOrNull(const std::string &text) {
    if (text.empty())
        return QJsonValue(QJsonValue::Null);
    bool number = false;
    const double v = QString::fromStdString(text).toDouble(&number);
    return number ? QJsonValue(v) : QJsonValue(QString::fromStdString(text));
}

QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Only wires things up: neither the broker nor the link is contacted before start(). The device is
// built on the link, so the link comes first.
Pack::Pack(const Config &config, const PackConfig &pack, MqttSettings mqtt, QString relayPassword,
           QueueBound *bound, session::EventStore *events, QObject *parent)
    : QObject(parent), cfg_(config), pack_(pack), events_(events) {
    link_ = std::make_unique<comm::Link>(state_, nullptr, comm::TransportSet{&serial_, &tcp_}, QString());
    link_->setChinese(false);
    device_ = std::make_unique<session::Device>(*link_);
    device_->feedRunningInformation();
    link_->setPollsDevice(true);

    comm::LinkSettings s;
    s.bmcNumber = pack.bmc;
    if (pack.via == PackConfig::Via::Serial) {
        s.transport = comm::LinkSettings::Transport::Serial;
        s.serialDevice = pack.device;
    } else {
        // Whatever is not serial goes over TCP; relay and direct differ here only in the network
        // mode.
        s.transport = comm::LinkSettings::Transport::Tcp;
        s.networkMode = pack.via == PackConfig::Via::Relay ? comm::LinkSettings::NetworkMode::Remote
                                                           : comm::LinkSettings::NetworkMode::Direct;
        s.address = pack.host;
        s.port = static_cast<quint16>(pack.port);
        s.password = relayPassword;
    }
    link_->setSettings(s);

    // A broker drops a client when another connects under the same id, so packs that share
    // settings need ids of their own: "bridge" with pack "p1" becomes "bridge-p1".
    mqtt.clientId += u'-' + pack.name;
    // The will uses the same retained topic as setOnline(), so the broker's word replaces "online"
    // when the connection breaks. It is composed in advance and so carries no seq or time.
    mqtt.willTopic = topic(QStringLiteral("status"));
    mqtt.willPayload = compact({{QStringLiteral("state"), QStringLiteral("offline")}});
    mqtt_ = std::make_unique<MqttClient>(std::move(mqtt), bound, this);
    connect(mqtt_.get(), &MqttClient::problem, this,
            [this](const QString &reason) { emit note(pack_.name + QStringLiteral(": ") + reason); });
    connect(mqtt_.get(), &MqttClient::connectedChanged, this, [this](bool on) {
        // What the will said while away is put right.
        if (on && willMayHaveFired_)
            setOnline(online_);
        // Becomes true with the first loss and stays so, and every later connect repeats the
        // current status. MqttClient flushes its queue before this signal, so the repeat comes
        // after any older status and is the one retained.
        willMayHaveFired_ = willMayHaveFired_ || !on;
    });
    // With commands disabled the topic is not even subscribed to.
    if (cfg_.commands.enabled) {
        mqtt_->subscribe(topic(QStringLiteral("cmd")));
        connect(mqtt_.get(), &MqttClient::messageArrived, this,
                [this](const QString &t, const QByteArray &p) {
                    if (t == topic(QStringLiteral("cmd")))
                        onCommand(p);
                });
    }

    // Without a store there is no recorder, record() returns at once and the events topic stays
    // silent. With one, record() only adds to it, and the signal below leads to the publishing.
    if (events_) {
        recorder_ = new session::EventRecorder(*events_, device_->telemetry(), *link_, this);
        recorder_->setPackName(pack_.name);
        // One history for all packs: each publishes its own.
        connect(events_, &session::EventStore::eventAdded, this, [this](const session::Event &e) {
            if (e.pack == pack_.name)
                publishEvent(e);
        });
    }

    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        // toggleLink() takes down a link that is up, so the timer may only call it while the link
        // is idle.
        if (link_->phase() != comm::LinkPhase::Idle)
            return;
        record(session::event_kind::kReconnect, QStringLiteral("reconnect attempt"),
               QStringLiteral("重新连接尝试"), QString::number(attempt_));
        link_->toggleLink();
    });
    connect(link_.get(), &comm::Link::phaseChanged, this, &Pack::onPhase);
    connect(link_.get(), &comm::Link::failureReported, this,
            [this](const QString &text) { emit note(pack_.name + QStringLiteral(": ") + text); });

    session::Telemetry &t = device_->telemetry();
    // Makes a slot that sets one bit of seen_. The four groups use bits 0 to 3, which together
    // give 1 + 2 + 4 + 8 = 0xF, the value onAlarms() asks for.
    const auto seen = [this](int bit) { return [this, bit] { seen_ |= 1u << bit; }; };
    connect(&t, &session::Telemetry::chargeAbilityChanged, this, seen(0));
    connect(&t, &session::Telemetry::dischargeAbilityChanged, this, seen(1));
    connect(&t, &session::Telemetry::packChanged, this, seen(2));
    connect(&t, &session::Telemetry::stateOfChargeChanged, this, seen(3));
    connect(&t, &session::Telemetry::alarmsChanged, this, &Pack::onAlarms);

    // sweepWanted_ is the wish, from the settings or a command; the sweep itself may be off for a
    // pause or an idle link and is set back from the wish.
    sweepWanted_ = pack.sweep;
    sweep_ = new comm::CellSweep(*link_, this);
    connect(sweep_, &comm::CellSweep::boardDone, this, [this](int bic, bool answered) {
        if (answered)
            onBoard(bic);
    });
    sweepPause_.setSingleShot(true);
    connect(&sweepPause_, &QTimer::timeout, this, [this] { sweep_->setOn(sweepWanted_); });
    connect(sweep_, &comm::CellSweep::roundFinished, this, [this](const comm::SweepRound &round) {
        // Stretches a round to the configured period: with 10000 ms and a round of 7200 ms the
        // sweep rests 2800 ms. A round that took 12000 ms gives -2000 and no pause.
        const qint64 rest = pack_.sweepPeriodMs - round.elapsedMs;
        if (rest > 0 && sweep_->isOn()) {
            sweep_->setOn(false);
            sweepPause_.start(static_cast<int>(rest));
        }
    });

    connect(&parameters_, &QTimer::timeout, this, &Pack::readParameters);
}

Pack::~Pack() {
    // QObject deletes children after the members are gone; the reader was given link_ and device_,
    // so it goes before them.
    delete reader_;
    reader_ = nullptr;
    if (link_->phase() != comm::LinkPhase::Idle)
        link_->toggleLink();
}

// Prefix "bms", pack "p1" and leaf "status" give "bms/p1/status".
QString Pack::topic(const QString &leaf) const {
    return cfg_.topicPrefix + u'/' + pack_.name + u'/' + leaf;
}

void Pack::start() {
    mqtt_->start();
    // Queued until the broker answers; it replaces a retained "online" that an earlier run may
    // have left.
    setOnline(false);
    link_->toggleLink();
}

void Pack::stop() {
    stopping_ = true;
    retry_.stop();
    const bool wasOnline = online_;
    if (link_->phase() != comm::LinkPhase::Idle)
        link_->toggleLink();
    // Keeps the offline status from going out twice. If taking the link down already led onPhase()
    // to publish it, online_ is false by now and nothing is sent; if the link was not online, or
    // is not idle yet, it is sent here.
    if (!wasOnline || online_)
        setOnline(false);
}

// seq is one counter over all of the pack's topics and is taken before queueing, so a message the
// bound drops shows as a gap. A time the caller set is kept, which matters for samples and events
// older than this call.
void Pack::publish(const QString &leaf, QJsonObject o, bool retain) {
    o.insert(QStringLiteral("seq"), ++seq_);
    if (!o.contains(QStringLiteral("time")))
        o.insert(QStringLiteral("time"), utcNow());
    mqtt_->publish(topic(leaf), compact(o), retain);
}

void Pack::record(const char *kind, const QString &english, const QString &chinese, const QString &value,
                  const QJsonObject &detail) {
    if (!events_)
        return;
    session::Event e;
    e.time = QDateTime::currentDateTimeUtc();
    e.bmc = pack_.bmc;
    e.pack = pack_.name;
    e.kind = QString::fromLatin1(kind);
    e.what = english;
    e.whatChinese = chinese;
    e.value = value;
    if (!detail.isEmpty())
        e.detail = QString::fromUtf8(compact(detail));
    events_->add(std::move(e));
}

void Pack::publishEvent(const session::Event &e) {
    QJsonObject o{{QStringLiteral("time"), e.time.toUTC().toString(Qt::ISODateWithMs)},
                  {QStringLiteral("bmc_number"), e.bmc},
                  {QStringLiteral("source"), e.source},
                  {QStringLiteral("kind"), e.kind},
                  {QStringLiteral("what"), e.what},
                  {QStringLiteral("what_chinese"), e.whatChinese},
                  {QStringLiteral("value"), e.value}};
    // The store holds the detail as JSON text; parsing it again nests it as an object instead of a
    // quoted string.
    if (!e.detail.isEmpty())
        o.insert(QStringLiteral("detail"), QJsonDocument::fromJson(e.detail.toUtf8()).object());
    publish(QStringLiteral("events"), o);
}

// Publishes even when the state is unchanged, which the repeat after a reconnect relies on.
// Retained, so a late subscriber learns the state at once.
void Pack::setOnline(bool on) {
    online_ = on;
    publish(QStringLiteral("status"),
            {{QStringLiteral("state"), on ? QStringLiteral("online") : QStringLiteral("offline")}}, true);
}

void Pack::onPhase(comm::LinkPhase phase, const QString &reason) {
    if (phase == comm::LinkPhase::Running) {
        attempt_ = 0;
        setOnline(true);
        sweep_->setOn(sweepWanted_);
        // The first profile once the poll has had its turn.
        QTimer::singleShot(2000, this, &Pack::readParameters);
        // A period of 0 leaves the read above and those a command asks for.
        if (pack_.parametersEveryS > 0)
            parameters_.start(pack_.parametersEveryS * 1000);
        return;
    }
    // The phases between idle and running change nothing here.
    if (phase != comm::LinkPhase::Idle)
        return;
    parameters_.stop();
    sweep_->setOn(false);
    sweepPause_.stop();
    // Groups collected before the loss must not complete a cycle that begins after it.
    seen_ = 0;
    // The link falls back to idle after each failed attempt; the test keeps those from repeating
    // the offline status.
    if (online_)
        setOnline(false);
    if (stopping_)
        return;
    // Counted up first, so the first wait is waitMs(1); a running link sets the count back to 0.
    const int wait = comm::Reconnect::waitMs(++attempt_);
    emit note(QStringLiteral("%1: link idle (%2); next attempt in %3 s")
                  .arg(pack_.name, reason.isEmpty() ? QStringLiteral("stopped") : reason)
                  .arg(wait / 1000));
    retry_.start(wait);
}

// The alarms sample closes a poll cycle. It is published only if all four other groups arrived
// since the last one: joining mid-cycle with bits 2 and 3 gives 0xC and is skipped, the next full
// cycle gives 0xF. The bits are cleared either way.
void Pack::onAlarms(const session::AlarmsSample &s) {
    const bool complete = seen_ == 0xF;
    seen_ = 0;
    if (!complete)
        return;
    QJsonObject o{{QStringLiteral("time"), s.at.wall.toUTC().toString(Qt::ISODateWithMs)},
                  {QStringLiteral("bmc_number"), pack_.bmc}};
    for (const session::PackField &f : session::packFields(device_->telemetry(), s, std::nullopt))
        o.insert(session::packFieldKey(f.header), numberOrNull(f.value));
    // The spread is left out unless both voltages are numbers. 3.345 V and 3.312 V give 33 mV;
    // rounding removes the floating-point residue.
    const QJsonValue high = o.value(QStringLiteral("highest_cell_voltage_v"));
    const QJsonValue low = o.value(QStringLiteral("lowest_cell_voltage_v"));
    if (high.isDouble() && low.isDouble())
        o.insert(QStringLiteral("cell_spread_mv"), std::round((high.toDouble() - low.toDouble()) * 1000));
    publish(QStringLiteral("pack"), o);
}

void Pack::onBoard(int bic) {
    const session::BicCells *b = device_->telemetry().bic(bic);
    if (!b)
        return;
    QJsonArray cells, balancing, temperatures;
    // The arrays always have the full board length, whatever cell_count says. Bit i of balance
    // belongs to cell i, so a value of 5 marks cells 0 and 2.
    for (int i = 0; i < core::kCellsPerBic; ++i) {
        cells.append(b->voltages[static_cast<std::size_t>(i)]);
        balancing.append(((b->balance >> i) & 1) != 0);
    }
    for (int i = 0; i < core::kSensorsPerBic; ++i)
        temperatures.append(b->temperatures[static_cast<std::size_t>(i)]);
    // Taken from the steady clock, so a change of the system time does not distort the age.
    const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - b->at.steady).count();
    publish(QStringLiteral("bic/%1").arg(bic), {{QStringLiteral("bic"), bic},
                                                {QStringLiteral("cell_count"), b->cellCount},
                                                {QStringLiteral("sensor_count"), b->sensorCount},
                                                {QStringLiteral("cells_mv"), cells},
                                                {QStringLiteral("balancing"), balancing},
                                                {QStringLiteral("balancing_bits"), b->balance},
                                                {QStringLiteral("temperatures_c"), temperatures},
                                                {QStringLiteral("voltage_mask"), b->masks.voltage},
                                                {QStringLiteral("temperature_mask"), b->masks.temperature},
                                                {QStringLiteral("age_s"), std::round(age * 1000) / 1000}});
    // Announced once per board for the life of the Pack; a lost link does not reset it.
    if (!boardsSeen_.contains(bic)) {
        boardsSeen_.insert(bic);
        emit boardSeen(bic);
    }
}

// The delayed first read, the timer and the read command all come here. One reader runs at a time,
// and a call that finds one busy or the link down returns without a word.
void Pack::readParameters() {
    if (reader_ || !link_->isLinkRunning())
        return;
    reader_ = new session::ProfileReader(*link_, *device_, {}, this);
    connect(reader_, &session::ProfileReader::finished, this, [this](bool complete) {
        // The profile is copied out before the reader is let go, and deletion is deferred because
        // the reader is emitting this signal. reader_ is cleared before the completeness test, so
        // a failed read does not block the next; it publishes nothing, and the last complete
        // profile stays retained.
        session::Profile p = reader_->profile();
        reader_->deleteLater();
        reader_ = nullptr;
        if (!complete)
            return;
        p.time = utcNow();
        p.bmc = pack_.bmc;
        QJsonObject o{{QStringLiteral("profile"), QJsonDocument::fromJson(session::profileJson(p)).object()}};
        publish(QStringLiteral("parameters"), o, true);
    });
    reader_->start();
}

void Pack::answer(const QJsonValue &id, bool ok, const QString &reason, QJsonObject more) {
    more.insert(QStringLiteral("id"), id);
    more.insert(QStringLiteral("ok"), ok);
    more.insert(QStringLiteral("reason"), reason);
    publish(QStringLiteral("cmd/result"), more);
}

void Pack::onCommand(const QByteArray &payload) {
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QStringLiteral("id"));
    // Only a missing id is refused; an explicit null passes and is echoed like any other value.
    if (!doc.isObject() || id.isUndefined()) {
        answer(QJsonValue(QJsonValue::Null), false, QStringLiteral("not a JSON object with an id"));
        return;
    }
    const QString command = o.value(QStringLiteral("command")).toString();
    if (command == QStringLiteral("read")) {
        // readParameters() tests the same two conditions but returns silently, so they are checked
        // here to give the sender a reason.
        if (!link_->isLinkRunning())
            return answer(id, false, QStringLiteral("the link is not running"));
        if (reader_)
            return answer(id, false, QStringLiteral("a read is under way"));
        readParameters();
        record(session::event_kind::kCommand, QStringLiteral("command: read the parameters"),
               QStringLiteral("远程命令：读取参数"), command, {{QStringLiteral("command"), o}});
        return answer(id, true, QStringLiteral("reading; the profile follows on parameters"));
    }
    if (command == QStringLiteral("sweep")) {
        const QJsonValue on = o.value(QStringLiteral("on"));
        if (!on.isBool())
            return answer(id, false, QStringLiteral("\"on\" must be true or false"));
        // The wish is kept even while the link is down, and onPhase() applies it once the link
        // runs. Stopping the pause lets "on" take effect at once.
        sweepWanted_ = on.toBool();
        sweepPause_.stop();
        sweep_->setOn(sweepWanted_ && link_->isLinkRunning());
        record(session::event_kind::kCommand,
               sweepWanted_ ? QStringLiteral("command: sweep on") : QStringLiteral("command: sweep off"),
               sweepWanted_ ? QStringLiteral("远程命令：开启单体轮询")
                            : QStringLiteral("远程命令：关闭单体轮询"),
               command, {{QStringLiteral("command"), o}});
        return answer(id, true, sweepWanted_ ? QStringLiteral("sweep on") : QStringLiteral("sweep off"));
    }
    if (command == QStringLiteral("write")) {
        const QString key = o.value(QStringLiteral("key")).toString();
        const int bic = o.value(QStringLiteral("bic")).toInt(0);
        const QJsonValue value = o.value(QStringLiteral("value"));
        // The list is checked before the catalogue, so a key outside it gets no further.
        if (!cfg_.commands.allowWrite.contains(key))
            return answer(id, false, QStringLiteral("%1 is not a key commands.allow_write lists").arg(key));
        const core::ParamEntry *e = core::findParam(key.toStdString());
        const bool perBoard = e && e->scope != core::ParamScope::Bmc;
        // A missing or non-integer bic reads as 0, meaning none. A per-board key with 0 is
        // refused, and so is a per-BMC key with 3.
        if (perBoard != (bic > 0))
            return answer(id, false,
                          perBoard ? QStringLiteral("%1 needs a bic").arg(key)
                                   : QStringLiteral("%1 is per-BMC: no bic").arg(key));
        if (!value.isString() && !value.isDouble())
            return answer(id, false, QStringLiteral("\"value\" must be a number or a text"));
        if (!link_->isLinkRunning())
            return answer(id, false, QStringLiteral("the link is not running"));
        const QString text = value.isDouble() ? QString::number(value.toDouble()) : value.toString();
        auto *writer = new session::ProfileWriter(*link_, *device_, {}, this);
        // The write outlasts this call, so the lambda keeps its own copies of the id and the
        // command, and the answer goes out when the writer finishes.
        connect(writer, &session::ProfileWriter::finished, this, [this, writer, id, o, key, text](bool lost) {
            writer->deleteLater();
            QJsonObject detail{{QStringLiteral("command"), o}};
            const auto written = [&](const QString &result) {
                detail.insert(QStringLiteral("result"), result);
                // The save itself is a parameter event of the link's, as the tool's are.
                record(session::event_kind::kCommand, QStringLiteral("command: write %1").arg(key),
                       QStringLiteral("远程命令：写入%1").arg(key), text, detail);
            };
            // No outcome means the row was not carried through; the reason is the lost link or
            // else the writer's own messages.
            if (writer->outcomes().empty()) {
                QStringList words;
                for (const auto &m : writer->messages())
                    words << m.second;
                const QString reason = lost ? QStringLiteral("the link was lost") : words.join(u' ');
                written(reason);
                return answer(id, false, reason);
            }
            // One row was handed to the writer, so the first outcome is the whole result.
            const session::WriteOutcome &w = writer->outcomes().front();
            const QString reason =
                w.english.isEmpty() ? QString::fromLatin1(session::writeResultName(w.result)) : w.english;
            detail.insert(QStringLiteral("read_back"), w.readBack);
            written(reason);
            // Only a verified write counts as ok; the value read back goes along in either case,
            // so the sender can compare.
            answer(id, w.result == session::WriteResult::Verified, reason,
                   {{QStringLiteral("read_back"), w.readBack}});
        });
        writer->start({{session::ProfileRow{key.toStdString(), bic}, text}});
        return;
    }
    answer(id, false, QStringLiteral("unknown command \"%1\" (read, sweep or write)").arg(command));
}

} // namespace bridge
