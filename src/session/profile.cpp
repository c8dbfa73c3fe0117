#include "session/profile.h"

#include "core/bic_codec.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

// A profile of every BMC key and 253 boards stays far below this.
constexpr qint64 kMaxProfileBytes = qint64(1) << 20;
// profileJson writes this word and readProfile demands it, so changing it makes files saved
// earlier unreadable.
constexpr const char *kFormat = "bms-profile";

QString q(const char *s) {
    return QString::fromUtf8(s);
}

// The items stand in one UTF-16 string separated by "|". An entry without items gives an empty
// list, which valueProblem takes as the sign to check for a number instead.
QStringList itemsOf(const core::ParamEntry &e) {
    return e.items ? QString::fromUtf16(e.items).split(u'|') : QStringList{};
}

// Whether a restore can send the text of a number row (a mask goes as a whole number).
bool restorable(const core::ParamEntry &e, const QString &text) {
    // toUInt reads plain decimal digits only: "12" passes, but "12.0" and "-1" do not, although
    // "12.0" gets through the numeric checks in valueProblem.
    if (core::maskKindOf(e)) {
        bool ok = false;
        (void)text.trimmed().toUInt(&ok);
        return ok;
    }
    // The text goes in untrimmed, so the encoder judges exactly what a restore would send.
    return core::encodeEntryInput(e, text.toStdString()).has_value();
}

// Why a value text cannot be the entry's value; empty when it can.
std::pair<QString, QString> valueProblem(const core::ParamEntry &e, const QString &text) {
    const QString shown = printableText(text);
    if (const QStringList items = itemsOf(e); !items.isEmpty()) {
        if (core::itemOfShown(e, text.toStdString()))
            return {};
        return {QStringLiteral("“%1”不是可选项之一（%2）").arg(shown, items.join(u'/')),
                QStringLiteral("“%1” is not one of the items (%2)").arg(shown, items.join(u'/'))};
    }
    core::InputForm form = core::describeEntryInput(e);
    if (const auto kind = core::maskKindOf(e)) {
        form.low = 0;
        form.high = (1u << core::maskBits(*kind)) - 1;
        form.whole = true;
    }
    if (!form.low && !form.high)
        return {};
    bool number = false;
    const double v = text.trimmed().toDouble(&number);
    if (!number || !std::isfinite(v))
        return {QStringLiteral("“%1”不是数字").arg(shown), QStringLiteral("“%1” is not a number").arg(shown)};
    const bool below = form.low && (form.lowExcluded ? v <= *form.low : v < *form.low);
    const bool above = form.high && v > *form.high;
    const bool fraction = form.whole && v != std::floor(v);
    const QString lo = form.low ? QString::number(*form.low) : QString();
    const QString hi = form.high ? QString::number(*form.high) : QString();
    const QString range = form.low && form.high ? QStringLiteral("%1 – %2").arg(lo, hi)
                          : form.low ? QStringLiteral("%1 %2").arg(form.lowExcluded ? u">" : u"≥", lo)
                                     : QStringLiteral("≤ %1").arg(hi);
    if (!below && !above && !fraction) {
        // A restore sends the text as it stands ("3650.0", " 3650" or "3.65e3" are refused there).
        if (!e.savable() || restorable(e, text))
            return {};
        return {QStringLiteral("“%1”无法按原样写入设备（%2）").arg(shown, range),
                QStringLiteral("“%1” cannot be written to the device as it stands (%2)").arg(shown, range)};
    }
    if (fraction)
        return {QStringLiteral("%1 不是整数").arg(shown),
                QStringLiteral("%1 is not a whole number").arg(shown)};
    return {QStringLiteral("%1 超出范围（%2）").arg(shown, range),
            QStringLiteral("%1 is outside its bounds (%2)").arg(shown, range)};
}

// One step from the root of a document to a member: a member's name or an
// array's position.
struct JsonStep {
    QString name;
    int index = -1;
};

// A member given a second time in the same object.
struct JsonRepeat {
    std::vector<JsonStep> path; // to the object holding it
    QString name;
};

// The text of the JSON string at bytes[i] (its opening quote); i ends past
// the closing quote. The document is known to be valid JSON.
QString jsonString(const QByteArray &bytes, qsizetype &i) {
    QString out;
    ++i;
    qsizetype run = i;
    const auto flush = [&](qsizetype end) {
        if (end > run)
            out += QString::fromUtf8(bytes.constData() + run, end - run);
    };
    while (i < bytes.size() && bytes[i] != '"') {
        if (bytes[i] != '\\') {
            ++i;
            continue;
        }
        flush(i);
        const char c = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
        i += 2;
        switch (c) {
        case 'b':
            out += u'\b';
            break;
        case 'f':
            out += u'\f';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'u': {
            bool ok = false;
            const uint unit = bytes.mid(i, 4).toUInt(&ok, 16);
            out += QChar(static_cast<char16_t>(ok ? unit : 0xFFFDu));
            i += 4;
            break;
        }
        default:
            out += QChar::fromLatin1(c);
            break;
        }
        run = i;
    }
    flush(std::min(i, bytes.size()));
    ++i;
    return out;
}

// Every member given twice in one object, anywhere in the document.
std::vector<JsonRepeat> repeatedMembers(const QByteArray &bytes) {
    struct Frame {
        bool object = false;
        bool expectingName = true;
        QSet<QString> names;
        QString current;
        int index = 0;
    };
    std::vector<Frame> stack;
    std::vector<JsonRepeat> out;
    const auto path = [&stack] {
        std::vector<JsonStep> steps;
        for (std::size_t k = 0; k + 1 < stack.size(); ++k)
            steps.push_back(stack[k].object ? JsonStep{stack[k].current, -1} : JsonStep{{}, stack[k].index});
        return steps;
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == '"') {
            QString text = jsonString(bytes, i);
            if (!stack.empty() && stack.back().object && stack.back().expectingName) {
                Frame &f = stack.back();
                f.expectingName = false;
                if (f.names.contains(text))
                    out.push_back({path(), text});
                else
                    f.names.insert(text);
                f.current = std::move(text);
            }
            continue;
        }
        if (c == '{' || c == '[')
            stack.push_back({c == '{', true, {}, {}, 0});
        else if ((c == '}' || c == ']') && !stack.empty())
            stack.pop_back();
        else if (c == ',' && !stack.empty()) {
            if (stack.back().object)
                stack.back().expectingName = true;
            else
                ++stack.back().index;
        }
        ++i;
    }
    return out;
}

// Holds a reference to the load it fills, so the load must outlive it. The take functions report a
// bad part and carry on with the next, which lets one pass collect many problems.
class Reader {
public:
    explicit Reader(ProfileLoad &load) : load_(load) {}

    // The key is not always a parameter: faults of structure are filed under the JSON member's
    // name, such as "boards" or "version".
    void problem(const std::string &key, int bic, QString chinese, QString english) {
        load_.problems.push_back({key, bic, std::move(chinese), std::move(english)});
    }

    // Fills `into` with the entries that pass the checks; a refused one leaves a problem behind
    // and no value. `bic` is 0 for the BMC's own parameters and the board's number otherwise.
    void takeParameters(const QJsonValue &member, int bic, ProfileValues &into) {
        // A missing member is allowed and means no values. A JSON null is not the same as missing
        // and is reported just below.
        if (member.isUndefined())
            return;
        if (!member.isObject()) {
            problem("parameters", bic, QStringLiteral("“parameters”不是对象"),
                    QStringLiteral("“parameters” is not an object"));
            return;
        }
        const QJsonObject params = member.toObject();
        for (auto it = params.begin(); it != params.end(); ++it) {
            const std::string key = it.key().toStdString();
            const core::ParamEntry *e = core::findParam(key);
            if (!e) {
                problem(key, bic, QStringLiteral("未知的参数"), QStringLiteral("unknown key"));
                continue;
            }
            // scopeFits has already reported the misplaced key when it returns false.
            if (!scopeFits(*e, key, bic))
                continue;
            if (!it.value().isObject()) {
                problem(key, bic, QStringLiteral("条目不是对象"),
                        QStringLiteral("the entry is not an object"));
                continue;
            }
            const QJsonObject entry = it.value().toObject();
            const QJsonValue value = entry.value(QStringLiteral("value"));
            if (value.isUndefined() || value.isNull()) {
                problem(key, bic, QStringLiteral("缺少“value”"), QStringLiteral("“value” is missing"));
                continue;
            }
            if (!value.isString()) {
                problem(key, bic, QStringLiteral("“value”不是文字"), QStringLiteral("“value” is not a text"));
                continue;
            }
            // toString gives an empty text for a missing word and also for one of the wrong type.
            // The loop below tells the two apart by looking at the raw JSON again.
            ProfileValue v{value.toString(), entry.value(QStringLiteral("d1")).toString(),
                           entry.value(QStringLiteral("d2")).toString()};
            // Only the English half is tested, so a problem must always fill it in.
            if (const auto [zh, en] = valueProblem(*e, v.value); !en.isEmpty()) {
                problem(key, bic, zh, en);
                continue;
            }
            // A flag rather than an early exit, so that a bad d1 does not hide a bad d2. A
            // `continue` inside the loop would only move on to the next word, not to the next
            // parameter.
            bool wordsBad = false;
            for (const char *word : {"d1", "d2"}) {
                const QJsonValue w = entry.value(q(word));
                // Missing and empty words are both accepted. profileJson writes an empty text for
                // a word it does not have, and such a file must load again.
                if (!w.isUndefined() &&
                    !(w.isString() && (w.toString().isEmpty() || core::isHex8(w.toString().toStdString())))) {
                    problem(key, bic, QStringLiteral("“%1”不是8位十六进制").arg(q(word)),
                            QStringLiteral("“%1” is not 8 hex digits").arg(q(word)));
                    wordsBad = true;
                }
            }
            if (!wordsBad)
                into[key] = std::move(v);
        }
    }

    void takeUnread(const QJsonValue &member, int bic, std::vector<std::string> &into) {
        if (member.isUndefined())
            return;
        if (!member.isArray()) {
            problem("unread", bic, QStringLiteral("“unread”不是数组"),
                    QStringLiteral("“unread” is not an array"));
            return;
        }
        for (const QJsonValue &k : member.toArray()) {
            // An element that is not a string becomes an empty key. It is then reported under
            // "unread", as there is no name to show.
            const std::string key = k.toString().toStdString();
            const core::ParamEntry *e = core::findParam(key);
            if (!k.isString() || !e) {
                problem(key.empty() ? std::string("unread") : key, bic, QStringLiteral("未知的参数"),
                        QStringLiteral("unknown key"));
                continue;
            }
            if (scopeFits(*e, key, bic))
                into.push_back(key);
        }
    }

    void takeBoards(const QJsonValue &member, Profile &p) {
        if (member.isUndefined())
            return;
        if (!member.isArray()) {
            problem("boards", 0, QStringLiteral("“boards”不是数组"),
                    QStringLiteral("“boards” is not an array"));
            return;
        }
        // Holds the accepted BIC numbers only. Of two boards with the same number the first is
        // kept and the second is dropped whole, so compareProfiles and knownValuesOf find one
        // board per number.
        std::set<int> seen;
        for (const QJsonValue &b : member.toArray()) {
            const QJsonObject board = b.toObject();
            const QJsonValue number = board.value(QStringLiteral("bic"));
            // toInt gives 0 for text and for a fraction: 3.5 becomes 0, which differs from 3.5 and
            // is also below 1, so the check refuses it.
            const int bic = number.toInt(0);
            if (!b.isObject() || !number.isDouble() || number.toDouble() != bic || bic < 1 || bic > 253) {
                problem("bic", 0, QStringLiteral("板的“bic”不是 1 到 253 的整数"),
                        QStringLiteral("a board's “bic” is not a whole number from 1 to 253"));
                continue;
            }
            if (!seen.insert(bic).second) {
                problem("bic", bic, QStringLiteral("BIC %1 出现了两次").arg(bic),
                        QStringLiteral("BIC %1 is given twice").arg(bic));
                continue;
            }
            ProfileBoard out;
            out.bic = bic;
            takeParameters(board.value(QStringLiteral("parameters")), bic, out.parameters);
            takeUnread(board.value(QStringLiteral("unread")), bic, out.unread);
            // The board is kept even when none of its entries passed, so it still counts as
            // present in a comparison.
            p.boards.push_back(std::move(out));
        }
    }

private:
    // A per-board key needs a board number and a per-BMC key needs 0; either mismatch is reported
    // here, so callers just skip the key.
    bool scopeFits(const core::ParamEntry &e, const std::string &key, int bic) {
        const bool perBoard = e.scope == core::ParamScope::Bic;
        if (perBoard && bic == 0) {
            problem(key, bic, QStringLiteral("每个BIC的参数不应在BMC参数中"),
                    QStringLiteral("a per-board key among the BMC's parameters"));
            return false;
        }
        if (!perBoard && bic != 0) {
            problem(key, bic, QStringLiteral("BMC的参数不应在BIC板中"),
                    QStringLiteral("a per-BMC key under a board"));
            return false;
        }
        return true;
    }

    ProfileLoad &load_;
};

// The outcome for a document that cannot be used at all. The reason goes into the load's own two
// texts instead of the problem list, and `ok` is not set, which readProfile does only once the
// format is recognised.
ProfileLoad damaged(QString chinese, QString english) {
    ProfileLoad load;
    load.chinese = std::move(chinese);
    load.english = std::move(english);
    return load;
}

// Writes the three members takeParameters looks for: "value", "d1" and "d2". QJsonObject keeps its
// keys sorted, so equal values give the same text from one save to the next.
QJsonObject valuesJson(const ProfileValues &values) {
    QJsonObject out;
    for (const auto &[key, v] : values)
        out.insert(QString::fromStdString(key), QJsonObject{{QStringLiteral("value"), v.value},
                                                            {QStringLiteral("d1"), v.d1},
                                                            {QStringLiteral("d2"), v.d2}});
    return out;
}

QJsonArray keysJson(const std::vector<std::string> &keys) {
    QJsonArray out;
    for (const std::string &k : keys)
        out.append(QString::fromStdString(k));
    return out;
}

// strerror answers in the encoding of the locale, which need not be UTF-8. Callers copy errno
// before they build any strings, because that work may change it.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A regular file of at most `limit` bytes, read without waiting on a FIFO or a device.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, QString &chinese,
                                          QString &english) {
    // O_NONBLOCK matters at the open itself: opening a FIFO that has no writer would otherwise
    // hang before its type could be checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        chinese = QStringLiteral("无法读取（%1）").arg(systemError(error));
        english = QStringLiteral("cannot be read (%1)").arg(systemError(error));
        return std::nullopt;
    }
    std::optional<QByteArray> out;
    struct stat st {};
    // The type is taken from the open descriptor, not from the path, so it describes the very file
    // that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        chinese = QStringLiteral("不是普通文件");
        english = QStringLiteral("is not a regular file");
    } else if (st.st_size > limit) {
        chinese = QStringLiteral("超过 %1 字节").arg(limit);
        english = QStringLiteral("is longer than %1 bytes").arg(limit);
    } else {
        QByteArray bytes;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A signal can interrupt a read before any data arrives. That is no failure, so it is
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                chinese = QStringLiteral("无法读取（%1）").arg(systemError(error));
                english = QStringLiteral("cannot be read (%1)").arg(systemError(error));
                break;
            }
            if (n == 0) {
                // The result is set only here, at the end of the file. Every other way out of the
                // loop leaves it empty, with both messages filled in.
                out = std::move(bytes);
                break;
            }
            bytes.append(buf, n);
            // The size seen earlier may be out of date if the file is still growing, so the limit
            // is checked again after each piece.
            if (bytes.size() > limit) {
                chinese = QStringLiteral("超过 %1 字节").arg(limit);
                english = QStringLiteral("is longer than %1 bytes").arg(limit);
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

// Numbers compare as numbers, everything else as its text ("NaN" too: it equals no number).
bool contains(const std::vector<std::string> &keys, const std::string &key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One side of a comparison: a board's (or the BMC's) values and the keys that did not answer.
struct Side {
    const ProfileValues *values = nullptr;
    const std::vector<std::string> *unread = nullptr;
};

// fileStatus: what a row of the file is when the device has no such side at all.
void compareValues(Side device, const ProfileValues &file, int bic, DiffStatus fileStatus,
                   std::vector<DiffRow> &out) {
    for (const auto &[key, fv] : file) {
        DiffRow row{key, bic, {}, fv.value, device.values ? DiffStatus::OnlyInFile : fileStatus};
        if (device.values) {
            if (const auto it = device.values->find(key); it != device.values->end()) {
                row.device = it->second.value;
                const core::ParamEntry *e = core::findParam(key);
                row.status = sameProfileValue(row.device, fv.value) ? DiffStatus::Equal
                             : e && e->savable()                    ? DiffStatus::Differs
                                                                    : DiffStatus::ReadOnly;
            } else if (device.unread && contains(*device.unread, key)) {
                row.status = DiffStatus::Unreadable;
            }
        }
        out.push_back(std::move(row));
    }
    if (device.values) {
        for (const auto &[key, dv] : *device.values)
            if (!file.contains(key))
                out.push_back({key, bic, dv.value, {}, DiffStatus::OnlyOnDevice});
    }
    if (!device.unread)
        return;
    for (const std::string &key : *device.unread) {
        if (!file.contains(key))
            out.push_back({key, bic, {}, {}, DiffStatus::Unreadable});
    }
}

// Names each repeated member by the row (or the member) it belongs to; an
// entry given twice, or with a member given twice, is not taken: which of
// the two was meant cannot be known.
void takeRepeats(const std::vector<JsonRepeat> &repeats, const QJsonObject &root, ProfileLoad &load) {
    for (const JsonRepeat &r : repeats) {
        const std::vector<JsonStep> &path = r.path;
        int bic = 0;
        std::size_t at = 0; // the first step below the board, if any
        if (path.size() >= 2 && path[0].name == QStringLiteral("boards") && path[1].index >= 0) {
            const QJsonValue number = root.value(QStringLiteral("boards"))
                                          .toArray()
                                          .at(path[1].index)
                                          .toObject()
                                          .value(QStringLiteral("bic"));
            if (number.isDouble() && number.toDouble() == number.toInt())
                bic = std::clamp(number.toInt(), 0, 253);
            at = 2;
        }
        const bool inParameters = path.size() > at && path[at].name == QStringLiteral("parameters");
        // The member itself given twice, or one inside it (named by the parameter, else the member).
        const bool itself = path.size() == at + (inParameters ? 1 : 0);
        const std::size_t holder = inParameters ? at + 1 : at;
        const QString &named = itself || path[holder].name.isEmpty() ? r.name : path[holder].name;
        const std::string key = named.toStdString();
        if (itself)
            load.problems.push_back({key, bic, QStringLiteral("出现了两次"), QStringLiteral("given twice")});
        else
            load.problems.push_back({key, bic, QStringLiteral("“%1”出现了两次").arg(printableText(r.name)),
                                     QStringLiteral("“%1” is given twice").arg(printableText(r.name))});
        if (!inParameters)
            continue;
        ProfileValues *values = at == 0 ? &load.profile.parameters : nullptr;
        for (ProfileBoard &b : load.profile.boards)
            if (at == 2 && b.bic == bic)
                values = &b.parameters;
        if (values)
            values->erase(key);
    }
}

} // namespace

ProfileLoad readProfile(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        const bool truncated = error.offset >= bytes.trimmed().size() ||
                               error.error == QJsonParseError::UnterminatedObject ||
                               error.error == QJsonParseError::UnterminatedArray ||
                               error.error == QJsonParseError::UnterminatedString;
        if (truncated && !bytes.trimmed().isEmpty())
            return damaged(
                QStringLiteral("文件不完整（在第 %1 字节处中断）").arg(error.offset),
                QStringLiteral("the file is truncated (it breaks off at byte %1)").arg(error.offset));
        return damaged(
            QStringLiteral("不是JSON文件（第 %1 字节：%2）").arg(error.offset).arg(error.errorString()),
            QStringLiteral("not a JSON file (byte %1: %2)").arg(error.offset).arg(error.errorString()));
    }
    if (!doc.isObject())
        return damaged(QStringLiteral("不是参数配置文件（顶层不是对象）"),
                       QStringLiteral("not a profile (the top level is not an object)"));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != q(kFormat))
        return damaged(QStringLiteral("不是参数配置文件（“format”不是“%1”）").arg(q(kFormat)),
                       QStringLiteral("not a profile (“format” is not “%1”)").arg(q(kFormat)));

    ProfileLoad load;
    load.ok = true;
    Reader reader(load);
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != version.toInt() || version.toInt() < 1) {
        reader.problem("version", 0, QStringLiteral("“version”不是正整数"),
                       QStringLiteral("“version” is not a positive whole number"));
    } else if (version.toInt() > Profile::kFormatVersion) {
        reader.problem("version", 0,
                       QStringLiteral("文件格式版本 %1 较新，本程序只读版本 %2")
                           .arg(version.toInt())
                           .arg(Profile::kFormatVersion),
                       QStringLiteral("format version %1 is newer than version %2, which this program reads")
                           .arg(version.toInt())
                           .arg(Profile::kFormatVersion));
    }
    Profile &p = load.profile;
    p.tool = root.value(QStringLiteral("tool")).toString();
    p.time = root.value(QStringLiteral("time")).toString();
    p.bmc = root.value(QStringLiteral("bmc")).toString();
    p.firmware = root.value(QStringLiteral("firmware")).toString();
    const QJsonValue bics = root.value(QStringLiteral("bics"));
    if (!bics.isUndefined() && (!bics.isDouble() || bics.toDouble() != bics.toInt() || bics.toInt() < 0))
        reader.problem("bics", 0, QStringLiteral("“bics”不是整数"),
                       QStringLiteral("“bics” is not a whole number"));
    p.bics = bics.toInt(0);
    reader.takeParameters(root.value(QStringLiteral("parameters")), 0, p.parameters);
    reader.takeUnread(root.value(QStringLiteral("unread")), 0, p.unread);
    reader.takeBoards(root.value(QStringLiteral("boards")), p);
    takeRepeats(repeatedMembers(bytes), root, load);
    return load;
}

ProfileLoad loadProfile(const QString &path) {
    QString chinese, english;
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxProfileBytes, chinese, english);
    // The reasons from readRegularFile lack a subject, such as "is not a regular file", so the
    // path is put in front of them here.
    if (!bytes)
        return damaged(QStringLiteral("%1：%2").arg(path, chinese),
                       QStringLiteral("%1: %2").arg(path, english));
    return readProfile(*bytes);
}

QByteArray profileJson(const Profile &profile) {
    QJsonArray boards;
    for (const ProfileBoard &b : profile.boards) {
        QJsonObject board{{QStringLiteral("bic"), b.bic},
                          {QStringLiteral("parameters"), valuesJson(b.parameters)}};
        // A board's list is left out when it is empty, while the BMC's is always written.
        // takeUnread treats a missing list and an empty one alike.
        if (!b.unread.empty())
            board.insert(QStringLiteral("unread"), keysJson(b.unread));
        boards.append(board);
    }
    // The member names must match those readProfile asks for. The values go out as they are,
    // without the checks made on reading.
    const QJsonObject root{
        {QStringLiteral("format"), q(kFormat)},
        {QStringLiteral("version"), Profile::kFormatVersion},
        {QStringLiteral("tool"), profile.tool},
        {QStringLiteral("time"), profile.time},
        {QStringLiteral("bmc"), profile.bmc},
        {QStringLiteral("firmware"), profile.firmware},
        {QStringLiteral("bics"), profile.bics},
        {QStringLiteral("parameters"), valuesJson(profile.parameters)},
        {QStringLiteral("boards"), boards},
        {QStringLiteral("unread"), keysJson(profile.unread)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool saveProfile(const QString &path, const Profile &profile, QString *error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing profile as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = profileJson(profile);
    // The order counts: commit runs only after every byte has been accepted, so a short write
    // never replaces the target.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Reduces a profile to plain numbers per key, for the BMC and for each board. An item entry is
// given as the position of its item; texts that are no finite number are left out.
core::KnownValues knownValuesOf(const Profile &profile) {
    const auto numbers = [](const ProfileValues &values) {
        std::map<std::string, double, std::less<>> out;
        for (const auto &[key, v] : values) {
            const core::ParamEntry *e = core::findParam(key);
            if (!e)
                continue;
            // An entry with items stops here even when nothing matches. Reading its text as a
            // number would mix up an item's label with its position.
            if (e->items) {
                // As the reader took it: the item itself or the text its reply shows ("2" for "2个温感").
                if (const auto i = core::itemOfShown(*e, v.value.toStdString()))
                    out[key] = static_cast<double>(*i);
                continue;
            }
            bool ok = false;
            const double n = v.value.trimmed().toDouble(&ok);
            if (ok && std::isfinite(n))
                out[key] = n;
        }
        return out;
    };
    core::KnownValues out;
    out.bmc = numbers(profile.parameters);
    // The boards are keyed by BIC number, so if a number occurred twice the later board would
    // replace the earlier one.
    for (const ProfileBoard &b : profile.boards)
        out.boards[b.bic] = numbers(b.parameters);
    return out;
}

const char *diffStatusName(DiffStatus status) {
    switch (status) {
    case DiffStatus::Equal:
        return "equal";
    case DiffStatus::Differs:
        return "differs";
    case DiffStatus::OnlyInFile:
        return "only-in-file";
    case DiffStatus::Unreadable:
        return "unreadable";
    case DiffStatus::ReadOnly:
        return "read-only";
    case DiffStatus::NotInstalled:
        return "not-installed";
    case DiffStatus::OnlyOnDevice:
        return "only-on-device";
    }
    return "";
}

// "3650" and "3650.0" are the same value here, and surrounding blanks do not count.
bool sameProfileValue(const QString &a, const QString &b) {
    bool okA = false, okB = false;
    const double x = a.trimmed().toDouble(&okA);
    const double y = b.trimmed().toDouble(&okB);
    // The tolerance grows with the larger value but never falls below 1e-9: at 3650 it is about
    // 3.65e-6. The floor of 1.0 keeps values near zero comparable, where a purely relative
    // tolerance would shrink to nothing.
    if (okA && okB && std::isfinite(x) && std::isfinite(y))
        return std::abs(x - y) <= 1e-9 * std::max({1.0, std::abs(x), std::abs(y)});
    return a.trimmed() == b.trimmed();
}

std::vector<DiffRow> compareProfiles(const Profile &device, const Profile &file) {
    std::vector<DiffRow> out;
    compareValues({&device.parameters, &device.unread}, file.parameters, 0, DiffStatus::OnlyInFile, out);
    // A board is missing from a device that said how many it has; otherwise nothing is known of it.
    const DiffStatus absent =
        device.parameters.contains("bic.installed_count") ? DiffStatus::NotInstalled : DiffStatus::OnlyInFile;
    for (const ProfileBoard &fb : file.boards) {
        const auto db = std::find_if(device.boards.begin(), device.boards.end(),
                                     [&fb](const ProfileBoard &b) { return b.bic == fb.bic; });
        if (db == device.boards.end())
            compareValues({}, fb.parameters, fb.bic, absent, out);
        else
            compareValues({&db->parameters, &db->unread}, fb.parameters, fb.bic, absent, out);
    }
    // Boards the device has and the file does not.
    for (const ProfileBoard &db : device.boards) {
        const bool inFile = std::any_of(file.boards.begin(), file.boards.end(),
                                        [&db](const ProfileBoard &b) { return b.bic == db.bic; });
        if (!inFile)
            compareValues({&db.parameters, &db.unread}, {}, db.bic, absent, out);
    }
    return out;
}

QStringList repeatedJsonMembers(const QByteArray &bytes) {
    QStringList out;
    for (const JsonRepeat &r : repeatedMembers(bytes)) {
        QString path;
        for (const JsonStep &step : r.path)
            path += step.index >= 0 ? QStringLiteral("[%1]").arg(step.index)
                                    : (path.isEmpty() ? QString() : QStringLiteral(".")) + step.name;
        out << (path.isEmpty() ? r.name : path + u'.' + r.name);
    }
    return out;
}

QString printableText(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const QChar::Category kind = c.category();
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.isSurrogate() || kind == QChar::Other_Control || kind == QChar::Other_Format ||
                 kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

QString printableText(const std::string &utf8) {
    return printableText(QString::fromStdString(utf8));
}

Profile profileToSave(Profile read, const QString &tool, const QString &bmc) {
    if (read.tool.isEmpty())
        read.tool = tool;
    if (read.time.isEmpty())
        read.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (read.bmc.isEmpty())
        read.bmc = bmc;
    return read;
}

} // namespace session
