// The pages' own parameter objects by catalogue key, and the consistency
// marks over the values they know. There is one set: a second set of
// parameters would take the pages' replies away from them.
#pragma once

#include "core/consistency.h"

#include <QObject>
#include <QString>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace session {
class Language;
class Parameter;
} // namespace session

namespace params {

class ParamIndex : public QObject {
    Q_OBJECT
public:
    // The index of main's window (an object named "paramIndex" under it),
    // made on first use.
    static ParamIndex &of(const QWidget *main);

    explicit ParamIndex(QWidget *main);

    // The language the marks and refusals are written in (Chinese without one).
    void setLanguage(const session::Language *language) { language_ = language; }
    bool chinese() const;

    // A parameter a page shows. Per-board ones count towards their board's
    // rules; find() holds the per-BMC ones (the boards are the BIC page's).
    void add(session::Parameter &p);
    // nullptr when no page holds the key.
    session::Parameter *find(std::string_view key) const;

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

    std::map<std::string, session::Parameter *, std::less<>> parameters_;
    std::set<const session::Parameter *> boards_;
    std::map<const session::Parameter *, double> pendingWrites_;
    core::KnownValues known_;
    std::vector<core::RuleBreak> breaks_;
    const session::Language *language_ = nullptr;
};

// The board a per-board parameter belongs to as a number; 0 for a per-BMC one.
int boardOf(const session::Parameter &p);
// A known value as the rules read it; false when it is not a number.
bool numberOf(const session::Parameter &p, double *out);

} // namespace params
