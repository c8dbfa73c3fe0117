/*
 * Collects the numeric values known for one window's BMC parameters and works out which
 * consistency rules they break. A value enters through a value reply, or through noteWrite
 * followed by an accepted save. Both paths go through learn to evaluate, which emits marksChanged
 * when the broken rules differ from before. Listeners then fetch the texts with warningText.
 */
#include "params/param_index.h"

#include "session/parameter.h"

#include <QWidget>
#include <algorithm>

namespace params {

namespace {
const QString kIndexName = QStringLiteral("paramIndex");
} // namespace

// The const is cast away because a new index becomes a child of the window. The window owns it, so
// callers must not delete it.
ParamIndex &ParamIndex::of(const QWidget *main) {
    QWidget *top = const_cast<QWidget *>(main);
    if (auto *found = top->findChild<ParamIndex *>(kIndexName, Qt::FindDirectChildrenOnly))
        return *found;
    return *new ParamIndex(top);
}

ParamIndex::ParamIndex(QWidget *main) : QObject(main) {
    setObjectName(kIndexName);
}

// An item counts by its position. A negative item, or another kind of value, returns false and
// leaves *out untouched.
bool numberOf(const session::Parameter &p, double *out) {
    const session::ParamValue &v = p.value();
    if (v.kind == session::ParamValue::Kind::Number) {
        *out = v.number;
        return true;
    }
    if (v.kind == session::ParamValue::Kind::Item && v.item >= 0) {
        *out = v.item;
        return true;
    }
    return false;
}

// The first parameter added for a key stays; later ones with the same key are ignored. The index
// stores a bare pointer and does not own p.
void ParamIndex::add(session::Parameter &p) {
    if (p.entry().scope != core::ParamScope::Bmc)
        return;
    const std::string key = p.entry().key;
    if (parameters_.contains(key))
        return;
    parameters_.emplace(key, &p);
    connect(&p, &session::Parameter::valueArrived, this, [this, &p] {
        // A value reply replaces whatever was typed earlier, so a save still pending must not be
        // learned after it.
        pendingWrites_.erase(p.entry().key);
        double v = 0;
        if (numberOf(p, &v))
            learn(p, v);
    });
    // An accepted save shows "Done"; the value typed for it is known from then on.
    connect(&p, &session::Parameter::changed, this, [this, &p] {
        // While the request is waiting, the typed value stays pending. The next other status
        // settles it: it is either learned or dropped.
        const auto pending = pendingWrites_.find(p.entry().key);
        if (pending == pendingWrites_.end() || p.status() == session::ParamStatus::Waiting)
            return;
        // Copied first, because the erase makes the iterator invalid.
        const double v = pending->second;
        pendingWrites_.erase(pending);
        if (p.status() == session::ParamStatus::Done && p.display() == QStringLiteral("Done"))
            learn(p, v);
    });
}

session::Parameter *ParamIndex::find(std::string_view key) const {
    const auto it = parameters_.find(key);
    return it == parameters_.end() ? nullptr : it->second;
}

// Keys that were never added, such as per-board ones, are ignored. A second save before the answer
// replaces the first pending value.
void ParamIndex::noteWrite(const session::Parameter &p, double value) {
    if (parameters_.contains(p.entry().key))
        pendingWrites_[p.entry().key] = value;
}

void ParamIndex::learn(const session::Parameter &p, double value) {
    known_.bmc[p.entry().key] = value;
    evaluate();
}

// The comparison covers length and order as well as content, so relearning values that break the
// same rules causes no signal.
void ParamIndex::evaluate() {
    std::vector<core::RuleBreak> now = core::checkConsistency(known_);
    const auto same = [](const core::RuleBreak &a, const core::RuleBreak &b) {
        return a.rule == b.rule && a.bic == b.bic && a.keys == b.keys;
    };
    if (std::equal(now.begin(), now.end(), breaks_.begin(), breaks_.end(), same))
        return;
    // Stored before the signal, because the slots call back into warningText, which reads breaks_.
    breaks_ = std::move(now);
    emit marksChanged();
}

std::vector<const core::ConsistencyRule *> ParamIndex::brokenFor(std::string_view key) const {
    std::vector<const core::ConsistencyRule *> out;
    for (const core::RuleBreak &b : breaks_) {
        if (b.bic == 0 && std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end())
            out.push_back(b.rule);
    }
    return out;
}

QString ParamIndex::warningText(std::string_view key, bool chinese) const {
    QStringList lines;
    for (const core::ConsistencyRule *r : brokenFor(key))
        lines << QString::fromUtf16(chinese ? r->chinese : r->english);
    return lines.join(u'\n');
}

} // namespace params
