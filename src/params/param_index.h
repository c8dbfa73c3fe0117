// The pages' own parameter objects by catalogue key, and the consistency
// marks over the values they know. There is one set: a second set of
// parameters would take the pages' replies away from them.
#pragma once

#include "core/consistency.h"

#include <QObject>
#include <QString>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace session {
class Parameter;
}

namespace params {

class ParamIndex : public QObject {
    Q_OBJECT
public:
    // The index of main's window (an object named "paramIndex" under it),
    // made on first use.
    static ParamIndex &of(const QWidget *main);

    explicit ParamIndex(QWidget *main);

    // A per-BMC parameter the pages show; per-board ones are left to the
    // BIC page's boards.
    void add(session::Parameter &p);
    // nullptr when no page holds the key.
    session::Parameter *find(std::string_view key) const;

    // A save of p with the value typed for it (a number, or an item's
    // position); the value counts as known once the BMC accepts it.
    void noteWrite(const session::Parameter &p, double value);

    // The per-BMC values known now (the last value reply or accepted save).
    const core::KnownValues &known() const { return known_; }
    // The broken rules involving key.
    std::vector<const core::ConsistencyRule *> brokenFor(std::string_view key) const;
    // The rules in one language, one per line; empty when none is broken.
    QString warningText(std::string_view key, bool chinese) const;

signals:
    // The broken rules changed (or their language should be written again).
    void marksChanged();

public slots:
    void rewriteMarks() { emit marksChanged(); }

private:
    void learn(const session::Parameter &p, double value);
    void evaluate();

    std::map<std::string, session::Parameter *, std::less<>> parameters_;
    std::map<std::string, double, std::less<>> pendingWrites_;
    core::KnownValues known_;
    std::vector<core::RuleBreak> breaks_;
};

// A known value as the rules read it; false when it is not a number.
bool numberOf(const session::Parameter &p, double *out);

} // namespace params
