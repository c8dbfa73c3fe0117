/*
 * Parses the bridge's JSON configuration into a Config and gathers the mistakes it finds, so that
 * one run can report many of them. KeyScanner walks the raw text for repeated keys, which the
 * parsed document no longer shows. Reader then takes the members of one object at a time, checks
 * their type and range, and names each mistake by a path such as "packs[0].name". Members left out
 * keep the defaults already in the Config. parseConfig() ties these together and hands out the
 * result only when the error list has stayed empty.
 */
#include "session/bridge_config.h"

#include "core/param_catalogue.h"
#include "session/host_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace bridge {

namespace {

// Walks the raw text for repeated keys; the text is valid JSON already.
class KeyScanner {
public:
    explicit KeyScanner(const QByteArray &text) : s_(text) {}
    // For one use per scanner: neither the position nor the list of repeats is reset.
    QStringList run() {
        value(QString());
        return repeated_;
    }

private:
    void skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Starts on the opening quote and ends just past the closing one. A backslash skips two
    // characters, so an escaped quote does not end the string. The raw piece is wrapped in
    // brackets because fromJson() takes a document, here an array of one; decoding it means that
    // two spellings of a key, one with escapes, compare as equal.
    QString string() {
        const qsizetype start = i_++;
        while (i_ < s_.size() && s_[i_] != '"')
            i_ += s_[i_] == '\\' ? 2 : 1;
        ++i_;
        // Qt decodes the escapes.
        const QJsonDocument d = QJsonDocument::fromJson('[' + s_.mid(start, i_ - start) + ']');
        return d.array().at(0).toString();
    }
    // Consumes one value from the current position and calls itself for nested ones, with path
    // naming where it stands. Members add ".key" and list elements add "[n]", so a second "name"
    // in the first pack is listed as "packs[0].name".
    void value(const QString &path) {
        skip();
        if (i_ >= s_.size())
            return;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            // One set per object, so the same key in two different packs is not a repeat.
            QSet<QString> seen;
            for (;;) {
                skip();
                if (i_ >= s_.size() || s_[i_] == '}') {
                    ++i_;
                    return;
                }
                // Commas are simply stepped over; that is enough because the text has already been
                // parsed as valid JSON.
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                const QString key = string();
                const QString at = path.isEmpty() ? key : path + u'.' + key;
                // The repeated value is still walked below, so the position stays right and
                // repeats inside it are found as well. A key given three times is listed twice.
                if (seen.contains(key))
                    repeated_ << at;
                seen.insert(key);
                skip();
                ++i_; // ':'
                value(at);
            }
        }
        if (c == '[') {
            ++i_;
            int n = 0;
            for (;;) {
                skip();
                if (i_ >= s_.size() || s_[i_] == ']') {
                    ++i_;
                    return;
                }
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                value(QStringLiteral("%1[%2]").arg(path).arg(n++));
            }
        }
        // Strings are read as a whole, because a brace or comma inside one must not be taken for
        // structure.
        if (c == '"') {
            string();
            return;
        }
        // What is left is a number, true, false or null. It ends before the delimiter, which the
        // calling loop needs to see.
        while (i_ < s_.size() && !QByteArrayView(",]} \t\r\n").contains(s_[i_]))
            ++i_;
    }

    // A reference, so the text must outlive the scanner.
    const QByteArray &s_;
    qsizetype i_ = 0;
    QStringList repeated_;
};

// Reads one object's members, naming each mistake by its path; keys it was
// not asked for are unknown.
class Reader {
public:
    Reader(const QJsonObject &o, QString path, QStringList *errors)
        : o_(o), path_(std::move(path)), errors_(errors) {}
    ~Reader() = default;

    QString at(const QString &key) const { return path_.isEmpty() ? key : path_ + u'.' + key; }
    void fail(const QString &key, const QString &why) { *errors_ << at(key) + QStringLiteral(": ") + why; }
    // Asking for a key marks it as known even when it is absent; unknown() relies on this.
    bool has(const QString &key) {
        known_.insert(key);
        return o_.contains(key);
    }
    QJsonValue get(const QString &key) {
        known_.insert(key);
        return o_.value(key);
    }

    // The target is written on success alone, so a missing or mistaken member leaves the default
    // in place. An absent key is an error if required, while an empty string is an error in either
    // case.
    void text(const QString &key, QString *out, bool required = false) {
        if (!has(key)) {
            if (required)
                fail(key, QStringLiteral("missing"));
            return;
        }
        const QJsonValue v = get(key);
        if (!v.isString() || v.toString().isEmpty()) {
            fail(key, QStringLiteral("not a non-empty string"));
            return;
        }
        *out = v.toString();
    }
    void flag(const QString &key, bool *out) {
        if (!has(key))
            return;
        const QJsonValue v = get(key);
        if (!v.isBool()) {
            fail(key, QStringLiteral("not true or false"));
            return;
        }
        *out = v.toBool();
    }
    template <class T> void number(const QString &key, T *out, qint64 low, qint64 high) {
        if (!has(key))
            return;
        const QJsonValue v = get(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d != static_cast<double>(static_cast<qint64>(d)) ||
            d < static_cast<double>(low) || d > static_cast<double>(high)) {
            fail(key, QStringLiteral("not a whole number from %1 to %2").arg(low).arg(high));
            return;
        }
        *out = static_cast<T>(d);
    }
    // A member that is an object, or nothing (absent or named as a mistake).
    std::optional<QJsonObject> object(const QString &key) {
        if (!has(key))
            return std::nullopt;
        const QJsonValue v = get(key);
        if (!v.isObject()) {
            fail(key, QStringLiteral("not an object"));
            return std::nullopt;
        }
        return v.toObject();
    }
    // Must be called after all other reads of the object, or a key not yet asked for would be
    // reported.
    void unknown() {
        for (auto it = o_.begin(); it != o_.end(); ++it)
            if (!known_.contains(it.key()))
                fail(it.key(), QStringLiteral("unknown key"));
    }

private:
    // Held by value, so a Reader may be built from a temporary such as v.toObject().
    QJsonObject o_;
    QString path_;
    QStringList *errors_;
    QSet<QString> known_;
};

// A topic level of its own: no wildcards, separators or spaces.
bool topicSafe(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return re.match(text).hasMatch();
}

void readBroker(const QJsonObject &o, BrokerConfig *b, QStringList *errors) {
    Reader r(o, QStringLiteral("broker"), errors);
    r.text(QStringLiteral("host"), &b->host);
    r.number(QStringLiteral("port"), &b->port, 1, 65535);
    // Takes false or an object with a required ca_file. A bare true is refused, because it names
    // no CA file; leaving the key out keeps the default.
    if (r.has(QStringLiteral("tls"))) {
        const QJsonValue v = r.get(QStringLiteral("tls"));
        if (v.isBool() && !v.toBool()) {
            b->tls = false;
        } else if (v.isObject()) {
            Reader t(v.toObject(), r.at(QStringLiteral("tls")), errors);
            t.text(QStringLiteral("ca_file"), &b->caFile, true);
            t.unknown();
            b->tls = true;
        } else {
            r.fail(QStringLiteral("tls"), QStringLiteral("not false or {\"ca_file\": FILE}"));
        }
    }
    r.text(QStringLiteral("username"), &b->username);
    r.text(QStringLiteral("password_file"), &b->passwordFile);
    // Looks at the values stored so far, so it has to follow both text() calls.
    if (!b->passwordFile.isEmpty() && b->username.isEmpty())
        r.fail(QStringLiteral("password_file"), QStringLiteral("needs a username"));
    r.text(QStringLiteral("client_id"), &b->clientId);
    r.number(QStringLiteral("keepalive"), &b->keepaliveS, 5, 65535);
    r.unknown();
}

void readPack(const QJsonObject &o, const QString &path, PackConfig *p, QStringList *errors) {
    Reader r(o, path, errors);
    r.text(QStringLiteral("name"), &p->name, true);
    if (!p->name.isEmpty() && !topicSafe(p->name))
        r.fail(QStringLiteral("name"), QStringLiteral("only letters, digits, '-' and '_'"));
    static const std::pair<const char *, PackConfig::Via> kVias[] = {{"tcp", PackConfig::Via::Tcp},
                                                                     {"relay", PackConfig::Via::Relay},
                                                                     {"serial", PackConfig::Via::Serial}};
    // Counts the link keys present, whether or not their values are usable, so a badly written
    // address is not also reported as a missing link. The loop asks for all three keys in any
    // case, which keeps a surplus one from being called unknown as well.
    int given = 0;
    for (const auto &[key, via] : kVias) {
        const QString k = QLatin1String(key);
        if (!r.has(k))
            continue;
        ++given;
        p->via = via;
        QString text;
        r.text(k, &text);
        // text() has already named this mistake; parsing the empty string would add a second
        // message for it.
        if (text.isEmpty())
            continue;
        if (via == PackConfig::Via::Serial)
            p->device = text;
        else if (!session::parseHostPort(text, &p->host, &p->port))
            r.fail(k, QStringLiteral("not HOST:PORT"));
    }
    // Reported against the pack itself, as no single key is at fault.
    if (given != 1)
        *errors << path + QStringLiteral(": give exactly one of tcp, relay or serial");
    r.text(QStringLiteral("bmc"), &p->bmc);
    static const QRegularExpression kBmc(QStringLiteral("^[0-9]{9}$"));
    // Runs on the stored value, so the default is held to the same rule when the key is absent.
    // Leading zeros are fine: "000123456" passes.
    if (!kBmc.match(p->bmc).hasMatch())
        r.fail(QStringLiteral("bmc"), QStringLiteral("not nine digits"));
    r.text(QStringLiteral("password_file"), &p->passwordFile);
    // With several links given, via is just the last one matched, so the check waits for a single,
    // clear choice.
    if (!p->passwordFile.isEmpty() && given == 1 && p->via != PackConfig::Via::Relay)
        r.fail(QStringLiteral("password_file"), QStringLiteral("only a relay link logs in"));
    r.flag(QStringLiteral("sweep"), &p->sweep);
    r.number(QStringLiteral("sweep_period_ms"), &p->sweepPeriodMs, 0, 86400000);
    r.number(QStringLiteral("parameters_every_s"), &p->parametersEveryS, 0, 31 * 86400);
    r.unknown();
}

} // namespace

// Appends to errors without clearing it, so the caller has to look there to learn whether the list
// is usable. An element that is not an object is reported and left out, while a pack with mistakes
// is still added, so that later names are compared with its name too.
std::vector<PackConfig> readPacks(const QJsonArray &packs, const QString &path, QStringList *errors) {
    std::vector<PackConfig> out;
    for (qsizetype i = 0; i < packs.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(path).arg(i);
        if (!packs[i].isObject()) {
            *errors << at + QStringLiteral(": not an object");
            continue;
        }
        PackConfig p;
        readPack(packs[i].toObject(), at, &p, errors);
        // Compares with the packs before it, so a clash is reported once, on the later pack. Empty
        // names are passed over, since readPack() has already reported them.
        for (std::size_t j = 0; j < out.size(); ++j)
            if (!p.name.isEmpty() && out[j].name == p.name)
                *errors << at + QStringLiteral(".name: also the name of %1[%2]").arg(path).arg(j);
        out.push_back(p);
    }
    return out;
}

QStringList duplicateKeys(const QByteArray &json) {
    QJsonParseError e{};
    QJsonDocument::fromJson(json, &e);
    // Text that does not parse gives the same empty list as text without repeats. The scanner must
    // not run on it, as it counts on valid JSON.
    if (e.error != QJsonParseError::NoError)
        return {};
    return KeyScanner(json).run();
}

// Text that is not a JSON object ends the parse at once. From there on, mistakes are collected and
// the reading continues to the end. The caller's error list is emptied first, because the last
// step takes an empty list to mean success.
std::optional<Config> parseConfig(const QByteArray &json, QStringList *errors) {
    errors->clear();
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
    if (e.error != QJsonParseError::NoError) {
        *errors << QStringLiteral("(file): not JSON at offset %1: %2").arg(e.offset).arg(e.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *errors << QStringLiteral("(file): not a JSON object");
        return std::nullopt;
    }
    // Done on the raw text because a parsed object holds one value per key, so a repeat would pass
    // silently.
    for (const QString &path : KeyScanner(json).run())
        *errors << path + QStringLiteral(": given twice");

    Config c;
    Reader top(doc.object(), QString(), errors);
    int version = 0;
    // number() says nothing about an absent key, so the missing version is reported here.
    if (!top.has(QStringLiteral("version")))
        top.fail(QStringLiteral("version"), QStringLiteral("missing"));
    top.number(QStringLiteral("version"), &version, 1, 1000000);
    // 0 means that no version was read: number() accepts nothing below 1, and the absent or
    // mistaken value has been named already. The test avoids a second message.
    if (version != 0 && version != kConfigVersion)
        top.fail(
            QStringLiteral("version"),
            QStringLiteral("%1 is not a version this bridge reads (%2)").arg(version).arg(kConfigVersion));
    if (const auto b = top.object(QStringLiteral("broker")))
        readBroker(*b, &c.broker, errors);
    top.text(QStringLiteral("topic_prefix"), &c.topicPrefix);
    static const QRegularExpression kPrefix(QStringLiteral("^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*$"));
    // Checks the default as well when the key is absent. "home/bms" passes; "a//b", "a/+" and a
    // leading or trailing slash do not.
    if (!kPrefix.match(c.topicPrefix).hasMatch())
        top.fail(QStringLiteral("topic_prefix"), QStringLiteral("not topic levels without wildcards"));

    if (!top.has(QStringLiteral("packs"))) {
        top.fail(QStringLiteral("packs"), QStringLiteral("missing"));
    } else if (const QJsonValue v = top.get(QStringLiteral("packs")); !v.isArray() || v.toArray().isEmpty()) {
        top.fail(QStringLiteral("packs"), QStringLiteral("not a list of at least one pack"));
    } else {
        // Still in the scope of v, which the condition above declares.
        c.packs = readPacks(v.toArray(), QStringLiteral("packs"), errors);
    }

    // An absent section leaves the defaults untouched, and its prefix is then not checked, unlike
    // topic_prefix above.
    if (const auto h = top.object(QStringLiteral("home_assistant"))) {
        Reader r(*h, QStringLiteral("home_assistant"), errors);
        r.flag(QStringLiteral("discovery"), &c.homeAssistant.discovery);
        r.text(QStringLiteral("prefix"), &c.homeAssistant.prefix);
        if (!kPrefix.match(c.homeAssistant.prefix).hasMatch())
            r.fail(QStringLiteral("prefix"), QStringLiteral("not topic levels without wildcards"));
        r.flag(QStringLiteral("cells"), &c.homeAssistant.cells);
        r.unknown();
    }
    if (const auto q = top.object(QStringLiteral("queue"))) {
        Reader r(*q, QStringLiteral("queue"), errors);
        r.number(QStringLiteral("max_messages"), &c.queue.maxMessages, 1, 100000000);
        // The shift is done on a qint64, since a 32-bit int cannot hold 2 to the power of 40.
        r.number(QStringLiteral("max_bytes"), &c.queue.maxBytes, 1024, qint64(1) << 40);
        r.unknown();
    }
    if (const auto m = top.object(QStringLiteral("commands"))) {
        Reader r(*m, QStringLiteral("commands"), errors);
        r.flag(QStringLiteral("enabled"), &c.commands.enabled);
        if (r.has(QStringLiteral("allow_write"))) {
            const QJsonValue v = r.get(QStringLiteral("allow_write"));
            if (!v.isArray()) {
                r.fail(QStringLiteral("allow_write"), QStringLiteral("not a list of parameter keys"));
            } else {
                const QJsonArray keys = v.toArray();
                for (qsizetype i = 0; i < keys.size(); ++i) {
                    const QString at = r.at(QStringLiteral("allow_write[%1]").arg(i));
                    const QString key = keys[i].toString();
                    const core::ParamEntry *entry = core::findParam(key.toStdString());
                    // The order matters: a non-string element has become an empty key above, so
                    // its type is tested first, and entry must be known to be non-null before
                    // saveId is read. An entry with an empty saveId counts as not writable. Keys
                    // that pass all three tests join the list even if a neighbour fails.
                    if (!keys[i].isString())
                        *errors << at + QStringLiteral(": not a parameter key");
                    else if (!entry)
                        *errors << at + QStringLiteral(": no such parameter");
                    else if (!*entry->saveId)
                        *errors << at + QStringLiteral(": not a parameter that can be written");
                    else
                        c.commands.allowWrite << key;
                }
            }
        }
        r.unknown();
    }
    // A new top-level key has to be read above this line, or it will be reported as unknown.
    top.unknown();
    // A single mistake anywhere withholds the whole configuration, so a half-filled Config does
    // not reach the caller.
    if (!errors->isEmpty())
        return std::nullopt;
    return c;
}

} // namespace bridge
