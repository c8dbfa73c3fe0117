// The profile reader on arbitrary bytes: a file is refused whole with a
// reason, or what it gives is sound by the catalogue's own checks, writes
// back to the same values, and compares and checks without surprises.
#include "fuzz_check.h"

#include "core/bic_codec.h"
#include "core/codecs.h"
#include "core/consistency.h"
#include "core/param_catalogue.h"
#include "session/profile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace {

using session::Profile;
using session::ProfileLoad;
using session::ProfileValues;

std::string describe(const Profile &p) {
    return session::profileJson(p).toStdString();
}

// What a restore sends for the text can be made: the path a restore takes
// for masks, items and typed values.
bool restorable(const core::ParamEntry &e, const QString &text) {
    if (const auto kind = core::maskKindOf(e)) {
        bool ok = false;
        const uint mask = text.trimmed().toUInt(&ok);
        return ok && mask < (1u << core::maskBits(*kind));
    }
    if (e.items)
        return core::itemOfShown(e, text.toStdString()).has_value();
    return core::encodeEntryInput(e, text.toStdString()).has_value();
}

// A value the reader took: its entry exists in that scope and the value is
// one the catalogue accepts.
void checkValues(const ProfileValues &values, int bic) {
    for (const auto &[key, v] : values) {
        const core::ParamEntry *e = core::findParam(key);
        FUZZ_CHECK_MSG(e, key);
        FUZZ_CHECK_MSG((e->scope == core::ParamScope::Bic) == (bic != 0), key);
        FUZZ_CHECK_MSG(v.d1.isEmpty() || core::isHex8(v.d1.toStdString()), key);
        FUZZ_CHECK_MSG(v.d2.isEmpty() || core::isHex8(v.d2.toStdString()), key);
        const std::string detail = key + " = " + fuzz::quoted(v.value.toStdString());
        // A clean file may be restored: every value of a row the reader checks can be sent.
        // (Rows without bounds or items, calibration among them, the reader takes as they are.)
        bool checked = true;
        if (e->items) {
            FUZZ_CHECK_MSG(core::itemOfShown(*e, v.value.toStdString()), detail);
        } else {
            core::InputForm form = core::describeEntryInput(*e);
            if (const auto kind = core::maskKindOf(*e)) {
                form.low = 0;
                form.high = (1u << core::maskBits(*kind)) - 1;
                form.whole = true;
            }
            if (form.low || form.high) {
                bool number = false;
                const double n = v.value.trimmed().toDouble(&number);
                FUZZ_CHECK_MSG(number && std::isfinite(n), detail);
                FUZZ_CHECK_MSG(!form.low || (form.lowExcluded ? n > *form.low : n >= *form.low), detail);
                FUZZ_CHECK_MSG(!form.high || n <= *form.high, detail);
                FUZZ_CHECK_MSG(!form.whole || n == std::floor(n), detail);
            } else {
                checked = false;
            }
        }
        if (checked && e->savable())
            FUZZ_CHECK_MSG(restorable(*e, v.value), detail);
    }
}

void checkUnread(const std::vector<std::string> &keys, int bic) {
    for (const std::string &key : keys) {
        const core::ParamEntry *e = core::findParam(key);
        FUZZ_CHECK_MSG(e, key);
        FUZZ_CHECK_MSG((e->scope == core::ParamScope::Bic) == (bic != 0), key);
    }
}

void checkSame(const Profile &a, const Profile &b) {
    bool same = a.tool == b.tool && a.time == b.time && a.bmc == b.bmc && a.firmware == b.firmware &&
                a.bics == b.bics && a.parameters == b.parameters && a.unread == b.unread &&
                a.boards.size() == b.boards.size();
    for (std::size_t i = 0; same && i < a.boards.size(); ++i)
        same = a.boards[i].bic == b.boards[i].bic && a.boards[i].parameters == b.boards[i].parameters &&
               a.boards[i].unread == b.boards[i].unread;
    FUZZ_CHECK_MSG(same, describe(a) + "\n -> \n" + describe(b));
}

std::size_t valueCount(const Profile &p) {
    std::size_t n = p.parameters.size();
    for (const session::ProfileBoard &b : p.boards)
        n += b.parameters.size();
    return n;
}

void checkCompare(const Profile &p) {
    // A profile compared with itself: every value equal, every unread key unreadable.
    std::size_t values = 0;
    for (const session::DiffRow &row : session::compareProfiles(p, p)) {
        const std::string where =
            row.key + " on " + std::to_string(row.bic) + ": " + fuzz::quoted(row.file.toStdString());
        if (row.status == session::DiffStatus::Unreadable) {
            FUZZ_CHECK_MSG(row.file.isEmpty() && row.device.isEmpty(), where);
            continue;
        }
        FUZZ_CHECK_MSG(row.status == session::DiffStatus::Equal, where);
        FUZZ_CHECK(row.device == row.file);
        ++values;
    }
    FUZZ_CHECK(values == valueCount(p));
    // Against an empty device every value is only in the file.
    const auto alone = session::compareProfiles(Profile{}, p);
    FUZZ_CHECK(alone.size() == valueCount(p));
    for (const session::DiffRow &row : alone)
        FUZZ_CHECK(row.status == session::DiffStatus::OnlyInFile && row.device.isEmpty());
    (void)session::compareProfiles(p, Profile{});
}

void checkKnown(const Profile &p) {
    const core::KnownValues known = session::knownValuesOf(p);
    const auto within = [](const std::map<std::string, double, std::less<>> &numbers,
                           const ProfileValues &values) {
        for (const auto &[key, n] : numbers) {
            FUZZ_CHECK_MSG(values.contains(key), key);
            FUZZ_CHECK_MSG(std::isfinite(n), key);
        }
        // Every item the reader took counts for the rules, at its position.
        for (const auto &[key, v] : values) {
            const core::ParamEntry &e = core::paramEntry(key);
            if (!e.items)
                continue;
            const auto item = core::itemOfShown(e, v.value.toStdString());
            FUZZ_CHECK_MSG(numbers.contains(key) && numbers.at(key) == *item,
                           key + " = " + fuzz::quoted(v.value.toStdString()));
        }
    };
    within(known.bmc, p.parameters);
    FUZZ_CHECK(known.boards.size() == p.boards.size());
    for (const session::ProfileBoard &b : p.boards)
        within(known.boards.at(b.bic), b.parameters);
    for (const core::RuleBreak &broken : core::checkConsistency(known)) {
        FUZZ_CHECK(broken.rule);
        FUZZ_CHECK(broken.rule->perBoard == (broken.bic != 0));
        const auto &numbers = broken.bic == 0 ? known.bmc : known.boards.at(broken.bic);
        for (const std::string &key : broken.keys)
            FUZZ_CHECK_MSG(numbers.contains(key), key);
    }
}

using ProblemId = std::tuple<std::string, int, QString>;

std::set<ProblemId> problemsOf(const ProfileLoad &load) {
    std::set<ProblemId> out;
    for (const session::ProfileProblem &p : load.problems)
        out.insert({p.key, p.bic, p.english});
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ProfileLoad load = session::readProfile(bytes);
    if (!load.ok) {
        // Refused whole: a reason in both languages and nothing taken.
        FUZZ_CHECK(!load.english.isEmpty() && !load.chinese.isEmpty());
        FUZZ_CHECK(load.problems.empty());
        FUZZ_CHECK(load.profile.parameters.empty() && load.profile.boards.empty() &&
                   load.profile.unread.empty());
        return 0;
    }
    const Profile &p = load.profile;
    for (const session::ProfileProblem &problem : load.problems)
        FUZZ_CHECK(!problem.english.isEmpty() && !problem.chinese.isEmpty());
    checkValues(p.parameters, 0);
    checkUnread(p.unread, 0);
    std::set<int> bics;
    for (const session::ProfileBoard &b : p.boards) {
        FUZZ_CHECK(b.bic >= 1 && b.bic <= 253);
        FUZZ_CHECK(bics.insert(b.bic).second);
        checkValues(b.parameters, b.bic);
        checkUnread(b.unread, b.bic);
    }

    // Written again, it reads as the same values, with no problem the first read did not have.
    const QByteArray written = session::profileJson(p);
    const ProfileLoad again = session::readProfile(written);
    FUZZ_CHECK_MSG(again.ok, again.english.toStdString());
    checkSame(p, again.profile);
    const std::set<ProblemId> before = problemsOf(load);
    for (const ProblemId &id : problemsOf(again))
        FUZZ_CHECK_MSG(before.contains(id), std::get<0>(id) + ": " + std::get<2>(id).toStdString());
    FUZZ_CHECK(session::profileJson(again.profile) == written);

    checkCompare(p);
    checkKnown(p);
    return 0;
}
