#include "params/param_index.h"

#include "session/language.h"
#include "session/parameter.h"

#include <algorithm>

namespace params {

ParamIndex::ParamIndex(session::Device &device, const session::Language &language, QObject *parent)
    : QObject(parent), device_(device), language_(language) {}

bool ParamIndex::chinese() const {
    return language_.chinese();
}

int boardOf(const session::Parameter &p) {
    if (p.entry().scope != core::ParamScope::Bic)
        return 0;
    bool ok = false;
    const int board = QString::fromStdString(p.board()).toInt(&ok, 16);
    return ok ? board : 0;
}

void ParamIndex::add(session::Parameter &p) {
    if (!shown_.insert(&p).second)
        return;
    connect(&p, &session::Parameter::valueArrived, this, [this, &p] {
        pendingWrites_.erase(&p);
        if (const std::optional<double> v = core::numberOf(p.value()))
            learn(p, *v);
    });
    // An accepted save shows "Done"; the value typed for it is known from then on.
    connect(&p, &session::Parameter::changed, this, [this, &p] {
        const auto pending = pendingWrites_.find(&p);
        if (pending == pendingWrites_.end() || p.status() == session::ParamStatus::Waiting)
            return;
        const double v = pending->second;
        pendingWrites_.erase(pending);
        if (p.status() == session::ParamStatus::Done && p.shown() == core::ParamShown::Done)
            learn(p, v);
    });
}

void ParamIndex::noteWrite(const session::Parameter &p, double value) {
    pendingWrites_[&p] = value;
}

void ParamIndex::learn(const session::Parameter &p, double value) {
    if (p.entry().scope == core::ParamScope::Bic)
        known_.boards[boardOf(p)][p.entry().key] = value;
    else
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

std::vector<const core::ConsistencyRule *> ParamIndex::brokenFor(const session::Parameter &p) const {
    std::vector<const core::ConsistencyRule *> out;
    const std::string_view key = p.entry().key;
    const int board = boardOf(p);
    for (const core::RuleBreak &b : breaks_) {
        // A board's rules name only per-board keys, so board "00" cannot pass for the BMC.
        if (b.bic == board && std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end())
            out.push_back(b.rule);
    }
    return out;
}

QString ParamIndex::warningText(const session::Parameter &p, bool chinese) const {
    QStringList lines;
    for (const core::ConsistencyRule *r : brokenFor(p))
        lines << QString::fromUtf16(chinese ? r->chinese : r->english);
    return lines.join(u'\n');
}

} // namespace params
