// What the calibration pages share: the device whose parameters they show,
// the language their marks are written in, and the consistency marks over
// the values known.
#pragma once

#include "core/consistency.h"

#include <QObject>
#include <QString>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace session {
class Device;
class Language;
class Parameter;
} // namespace session

namespace params {

class ParamIndex : public QObject {
    Q_OBJECT
public:
    ParamIndex(session::Device &device, const session::Language &language, QObject *parent = nullptr);

    session::Device &device() const { return device_; }
    // The language the marks and refusals are written in.
    bool chinese() const;

    // A parameter a page shows: its values count towards the rules (a
    // per-board one towards its board's).
    void add(session::Parameter &p);

    // A save of p with the value typed for it (a number, or an item's
    // position); the value counts as known once the BMC accepts it.
    void noteWrite(const session::Parameter &p, double value);

    // The values known now (the last value reply or accepted save).
    const core::KnownValues &known() const { return known_; }
    // The broken rules involving p's key (on p's board, for a per-board one).
    std::vector<const core::ConsistencyRule *> brokenFor(const session::Parameter &p) const;
    // The rules in one language, one per line; empty when none is broken.
    QString warningText(const session::Parameter &p, bool chinese) const;

signals:
    // The broken rules changed (or their language should be written again).
    void marksChanged();

public slots:
    void rewriteMarks() { emit marksChanged(); }

private:
    void learn(const session::Parameter &p, double value);
    void evaluate();

    session::Device &device_;
    const session::Language &language_;
    std::set<const session::Parameter *> shown_;
    std::map<const session::Parameter *, double> pendingWrites_;
    core::KnownValues known_;
    std::vector<core::RuleBreak> breaks_;
};

// The board a per-board parameter belongs to as a number; 0 for a per-BMC one.
int boardOf(const session::Parameter &p);

} // namespace params
