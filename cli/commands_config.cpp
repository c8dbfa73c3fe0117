// The configuration commands: list, get, set, backup, diff and restore.
#include "cli.h"

#include "core/consistency.h"
#include "core/param_catalogue.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/profile.h"
#include "session/profile_jobs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

// Carries out the commands that list, read, write, save, compare and restore the parameters of a
// pack. The make functions at the end check the arguments, and the jobs rely on that when they
// look up keys or take the first argument. list and rules print core tables and finish at once,
// while get and set go through an asker and a writer. backup, diff and restore read the whole
// device first and continue in deviceRead(); diff and restore share the comparison with the file.
// Every write ends in reportWrite(), which turns the row outcomes into messages and an exit
// status.
QString text16(const char16_t *s) {
    return s ? QString::fromUtf16(s) : QString();
}

QString keyOf(const std::string &key) {
    return QString::fromStdString(key);
}

// "cell.charge_end_voltage" or "bic.cell_count (BIC 2)"; a key from a file
// may hold anything, so control characters show escaped.
QString rowName(const std::string &key, int bic) {
    const QString shown = session::printableText(key);
    return bic ? QStringLiteral("%1 (BIC %2)").arg(shown).arg(bic) : shown;
}

// A value as a line shows it ("-": none).
QString shownValue(const QString &value) {
    return value.isEmpty() ? QStringLiteral("-") : session::printableText(value);
}

// A bound that does not exist becomes null, as 0 would look like a real limit.
QJsonValue number(const std::optional<double> &v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// What a row takes: a manual zero shows what calibrating takes by hand, a
// channel mask one bit for each channel but the last.
core::InputForm formOf(const core::ParamEntry &e) {
    // The manual form goes before everything else, the mask rule below included.
    if (e.manualForm)
        return e.manualForm();
    core::InputForm form = core::describeEntryInput(e);
    if (const auto kind = core::maskKindOf(e)) {
        // With 4 mask bits high is 15 and the range reads "0 – 15". refusalOf() reads high from
        // this form without testing it, so a mask must keep having one.
        const int high = (1 << core::maskBits(*kind)) - 1;
        form.low = 0;
        form.high = high;
        form.whole = true;
        form.range = "0 \u2013 " + std::to_string(high);
        form.english = "enter a whole number from 0 to " + std::to_string(high);
    }
    return form;
}

// A row with named items shows its choices in place of a range: "A|B" becomes "A / B".
QString bounds(const core::ParamEntry &e) {
    if (e.items)
        return text16(e.items).replace(u'|', QStringLiteral(" / "));
    return QString::fromStdString(formOf(e).range);
}

// Rows of one board command are told apart by the item code in d1.
QString subCodeOf(const core::ParamEntry &e) {
    // A board item's own code goes before the entry's subCode.
    return QString::fromLatin1(e.boardItem ? core::bicItemCode(*e.boardItem) : e.subCode);
}

// An unescaped bar would end the Markdown cell and push the rest of the row one column along.
QString cell(QString text) {
    return text.replace(u'|', QStringLiteral("\\|"));
}

// A key of the catalogue that a command may name; the reason when not.
const core::ParamEntry *knownKey(const QString &key, const Options &o, QString *why) {
    // Null comes back with *why set, both for an unknown key and for a per-board key without a
    // board.
    const core::ParamEntry *e = core::findParam(key.toStdString());
    if (!e) {
        *why = QStringLiteral("unknown key '%1' (bms-cli list shows every key)").arg(key);
        return nullptr;
    }
    // A bic of 0 means that --bic was not given. Once this has passed, the jobs can use
    // options_.bic for a board key without testing it again.
    if (e->scope == core::ParamScope::Bic && !o.bic) {
        *why = QStringLiteral("%1 is kept on each BIC board: give --bic N").arg(key);
        return nullptr;
    }
    return e;
}

// For a key of the BMC itself the board number is ignored.
session::Parameter *parameterOf(session::Device &device, const core::ParamEntry &e, int bic) {
    return e.scope == core::ParamScope::Bic ? device.board(bic, e.key) : device.bmc(e.key);
}

// One line for each broken rule. A break on board 2 over keys a and b ends in "(a, b, BIC 2)";
// with bic 0 the board is left out.
QString rulesText(const std::vector<core::RuleBreak> &breaks) {
    QStringList lines;
    for (const core::RuleBreak &b : breaks) {
        QStringList keys;
        for (const std::string &k : b.keys)
            keys << keyOf(k);
        lines << QStringLiteral("warning: %1 (%2%3)")
                     .arg(text16(b.rule->english), keys.join(QStringLiteral(", ")),
                          b.bic ? QStringLiteral(", BIC %1").arg(b.bic) : QString());
    }
    return lines.join(u'\n');
}

// The same breaks for a program to read: bic is null, not 0, where a break belongs to no board.
QJsonArray rulesJson(const std::vector<core::RuleBreak> &breaks) {
    QJsonArray a;
    for (const core::RuleBreak &b : breaks) {
        QJsonArray keys;
        for (const std::string &k : b.keys)
            keys.append(keyOf(k));
        a.append(
            QJsonObject{{QStringLiteral("rule"), QString::fromLatin1(b.rule->id)},
                        {QStringLiteral("bic"), b.bic ? QJsonValue(b.bic) : QJsonValue(QJsonValue::Null)},
                        {QStringLiteral("keys"), keys},
                        {QStringLiteral("warning"), text16(b.rule->english)}});
    }
    return a;
}

// Avoids naming the file twice: a load error that already starts with the path and a colon is kept
// as it is, any other gets them in front. A problem without a key concerns the file as a whole and
// shows "file" in the key's place. No problems give an empty text.
QString problemsText(const session::ProfileLoad &load, const QString &path) {
    // A file that cannot be read is named by the load itself.
    if (!load.ok)
        return load.english.startsWith(path + u':') ? load.english
                                                    : QStringLiteral("%1: %2").arg(path, load.english);
    QStringList lines;
    for (const session::ProfileProblem &p : load.problems)
        lines << QStringLiteral("%1: %2: %3")
                     .arg(path, p.key.empty() ? QStringLiteral("file") : rowName(p.key, p.bic), p.english);
    return lines.join(u'\n');
}

// --- list ------------------------------------------------------------------

class ListJob : public Job {
public:
    using Job::Job;
    // With both --json and --markdown given, JSON wins. The link is not used, and the job has
    // finished by the time start() returns.
    void start() override {
        if (options_.json) {
            QJsonArray rows;
            for (const core::ParamEntry &e : core::paramCatalogue()) {
                const core::InputForm form = formOf(e);
                rows.append(QJsonObject{
                    {QStringLiteral("key"), QString::fromLatin1(e.key)},
                    {QStringLiteral("caption_en"), text16(e.english)},
                    {QStringLiteral("caption_zh"), text16(e.chinese)},
                    {QStringLiteral("unit"), text16(e.unit)},
                    {QStringLiteral("min"), number(form.low)},
                    {QStringLiteral("max"), number(form.high)},
                    {QStringLiteral("read_id"), QString::fromLatin1(e.readId)},
                    {QStringLiteral("save_id"), QString::fromLatin1(e.saveId)},
                    {QStringLiteral("sub_code"), subCodeOf(e)},
                    {QStringLiteral("per_bic"), e.scope == core::ParamScope::Bic},
                    {QStringLiteral("calibration"), e.calibration},
                });
            }
            out(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)).trimmed());
        } else if (options_.markdown) {
            // The header, the divider and the row format below each hold ten columns and must
            // change together. Captions, units and bounds go through cell() because they may
            // contain a bar.
            out(QStringLiteral("| Key | Caption | 中文 | Unit | Bounds | Read | Save | Sub-code | Per BIC | "
                               "Calibration |"));
            out(QStringLiteral("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"));
            for (const core::ParamEntry &e : core::paramCatalogue())
                out(QStringLiteral("| `%1` | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 |")
                        .arg(QString::fromLatin1(e.key), cell(text16(e.english)), cell(text16(e.chinese)),
                             cell(text16(e.unit)), cell(bounds(e)), cell(QString::fromLatin1(e.readId)),
                             cell(QString::fromLatin1(e.saveId)), cell(subCodeOf(e)),
                             e.scope == core::ParamScope::Bic ? QStringLiteral("yes") : QStringLiteral("no"),
                             e.calibration ? QStringLiteral("yes") : QStringLiteral("no")));
        } else {
            // Empty codes show as "-" so that the tab-separated fields keep their places. The last
            // two markers have no tab before them: "per BIC" and "calibration" bring their own and
            // vanish entirely when they do not apply. One arg() call fills every place in a single
            // pass, so a percent sign in a caption is not taken for a marker.
            for (const core::ParamEntry &e : core::paramCatalogue())
                out(QStringLiteral("%1\t%2\t%3\t%4\tread %5\tsave %6\tsub %7%8%9")
                        .arg(QString::fromLatin1(e.key), text16(e.english), text16(e.unit), bounds(e),
                             *e.readId ? QString::fromLatin1(e.readId) : QStringLiteral("-"),
                             *e.saveId ? QString::fromLatin1(e.saveId) : QStringLiteral("-"),
                             !subCodeOf(e).isEmpty() ? subCodeOf(e) : QStringLiteral("-"),
                             e.scope == core::ParamScope::Bic ? QStringLiteral("\tper BIC") : QString(),
                             e.calibration ? QStringLiteral("\tcalibration") : QString()));
        }
        finish(kDone);
    }
};

// --- rules -----------------------------------------------------------------

QString ruleKeys(const core::ConsistencyRule &r) {
    // The keys are an array of C strings closed by a null pointer. A rule with no array at all
    // gives an empty text.
    QStringList keys;
    for (const char *const *k = r.keys; k && *k; ++k)
        keys << QString::fromLatin1(*k);
    return keys.join(QStringLiteral(", "));
}

class RulesJob : public Job {
public:
    using Job::Job;
    // Works like the parameter list, from the rule table. The plain form carries the id, the keys
    // and the English text; the risk and the Chinese text are in the other two forms.
    void start() override {
        const auto rules = core::consistencyRules();
        if (options_.json) {
            QJsonArray rows;
            for (const core::ConsistencyRule &r : rules) {
                QJsonArray keys;
                for (const char *const *k = r.keys; k && *k; ++k)
                    keys.append(QString::fromLatin1(*k));
                rows.append(QJsonObject{{QStringLiteral("rule"), QString::fromLatin1(r.id)},
                                        {QStringLiteral("keys"), keys},
                                        {QStringLiteral("per_bic"), r.perBoard},
                                        {QStringLiteral("text_en"), text16(r.english)},
                                        {QStringLiteral("text_zh"), text16(r.chinese)},
                                        {QStringLiteral("risk_en"), text16(r.risk)}});
            }
            out(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)).trimmed());
        } else if (options_.markdown) {
            out(QStringLiteral(
                "| Rule | Keys | Per BIC | Meaning | 含义 | What goes wrong when it breaks |"));
            out(QStringLiteral("| --- | --- | --- | --- | --- | --- |"));
            for (const core::ConsistencyRule &r : rules)
                out(QStringLiteral("| `%1` | %2 | %3 | %4 | %5 | %6 |")
                        .arg(QString::fromLatin1(r.id), cell(ruleKeys(r)),
                             r.perBoard ? QStringLiteral("yes") : QStringLiteral("no"),
                             cell(text16(r.english)), cell(text16(r.chinese)), cell(text16(r.risk))));
        } else {
            for (const core::ConsistencyRule &r : rules)
                out(QStringLiteral("%1\t%2\t%3")
                        .arg(QString::fromLatin1(r.id), ruleKeys(r), text16(r.english)));
        }
        finish(kDone);
    }
};

// --- get -------------------------------------------------------------------

class GetJob : public Job {
public:
    using Job::Job;
    // makeGet has already refused unknown and unreadable keys and board keys without --bic, so
    // each lookup here can rely on its entry. Items keep the order of the command line.
    void start() override {
        std::vector<ParameterAsker::Item> items;
        for (const QString &key : options_.args) {
            const core::ParamEntry &e = core::paramEntry(key.toStdString());
            items.push_back({parameterOf(*device_, e, options_.bic), key});
        }
        asker_ = new ParameterAsker(options_, std::move(items), this);
        connect(asker_, &ParameterAsker::done, this, &GetJob::report);
        asker_->start();
    }

private:
    // Runs once the asker is done with its items. Values that arrived are printed even when others
    // failed; the failures go out as notes, so with --json the object holds the answered keys
    // alone. A key given twice is one member there but two lines in plain text.
    void report() {
        QJsonObject json;
        for (const ParameterAsker::Item &i : asker_->items()) {
            const session::ParamValue &v = i.parameter->value();
            using R = ParameterAsker::Item::Result;
            if (i.result == R::Answered) {
                if (options_.json)
                    json.insert(i.label, QJsonObject{{QStringLiteral("value"), i.parameter->valueText()},
                                                     {QStringLiteral("d1"), QString::fromStdString(v.d1)},
                                                     {QStringLiteral("d2"), QString::fromStdString(v.d2)}});
                else
                    out(QStringLiteral("%1 = %2").arg(i.label, i.parameter->valueText()));
            } else {
                note(QStringLiteral("%1: %2").arg(i.label, i.result == R::Refused
                                                               ? QStringLiteral("refused by the BMC")
                                                               : QStringLiteral("no reply")));
            }
        }
        if (options_.json)
            out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
        // The asker's status tells a partly answered request from one that met complete silence.
        finish(asker_->status());
    }
    ParameterAsker *asker_ = nullptr;
};

// --- set and restore: the writer's outcome -----------------------------------

QString outcomeText(const session::WriteOutcome &o) {
    // Key, value and read-back are made printable first, since they can come from a file or from
    // the device.
    const QString row = rowName(o.row.key, o.row.bic);
    const QString value = session::printableText(o.value);
    const QString readBack = session::printableText(o.readBack);
    switch (o.result) {
    case session::WriteResult::Verified:
        // Shows what the device returned rather than what was sent, as this is the value it now
        // holds.
        return QStringLiteral("%1 = %2: written and read back").arg(row, readBack);
    case session::WriteResult::Mismatch:
        return QStringLiteral("%1: wrote %2, read back %3").arg(row, value, readBack);
    case session::WriteResult::Refused:
        return QStringLiteral("%1 = %2: refused%3")
            .arg(row, value, o.english.isEmpty() ? QString() : QStringLiteral(": ") + o.english);
    case session::WriteResult::NoReply:
        return QStringLiteral("%1 = %2: no reply").arg(row, value);
    case session::WriteResult::Unknown:
        return QStringLiteral("%1 = %2: unknown (sent, no answer before the link ended)").arg(row, value);
    case session::WriteResult::Pending:
        break;
    }
    // A pending row was not reached by the writer; it leaves the switch and is described here.
    return QStringLiteral("%1 = %2: not written").arg(row, value);
}

// Reports every outcome; the exit status of the whole write.
int reportWrite(const Job &job, const std::vector<session::WriteOutcome> &outcomes, bool linkLost) {
    using W = session::WriteResult;
    // answered counts the rows the device reacted to, failed those not verified. Verified, NoReply
    // and Refused give answered 2 and failed 2, hence kFailed; three times NoReply gives answered
    // 0 and failed 3, hence kLink.
    int answered = 0;
    int failed = 0;
    for (const session::WriteOutcome &o : outcomes) {
        // Verified rows are data, the others are messages. After a lost link the pending rows get
        // no line of their own, because the "not written" list below names them.
        if (o.result == W::Verified)
            job.out(outcomeText(o));
        else if (o.result != W::Pending || !linkLost)
            job.note(outcomeText(o));
        answered += o.result == W::Verified || o.result == W::Mismatch || o.result == W::Refused;
        failed += o.result != W::Verified;
    }
    if (linkLost) {
        // Exactly what arrived, what did not and what cannot be known.
        QStringList written, notWritten, unknown;
        for (const session::WriteOutcome &o : outcomes) {
            const QString row = rowName(o.row.key, o.row.bic);
            // A mismatch belongs with the written rows: the value was sent and the row read back,
            // though with a different result.
            if (o.result == W::Verified || o.result == W::Mismatch)
                written << row;
            else if (o.result == W::Unknown)
                unknown << row;
            else
                notWritten << row;
        }
        const auto list = [](const QStringList &l) {
            return l.isEmpty() ? QStringLiteral("none") : l.join(QStringLiteral(", "));
        };
        job.note(QStringLiteral("link lost during the write"));
        job.note(QStringLiteral("written: ") + list(written));
        job.note(QStringLiteral("not written: ") + list(notWritten));
        job.note(QStringLiteral("unknown: ") + list(unknown));
        // A lost link decides the status, even if the rows before it were verified.
        return kLink;
    }
    // No rows at all also count as success.
    if (!failed)
        return kDone;
    // Silence from every row is a time-out; silence from some is a row that failed.
    return answered ? kFailed : kLink;
}

// Why a row's own rule refuses a value, as the write would find out; empty
// when the write may go. A mask goes as its number, an item by its text.
QString refusalOf(const core::ParamEntry &e, const QString &value) {
    // The order of the tests matters. A calibration row is turned away first unless its input can
    // be encoded; then come masks and items, whose accepted forms differ from the plain input the
    // last test checks.
    if (e.calibration && !core::encodeEntryInput(e, value.toStdString()))
        return QStringLiteral("a calibration value is set by calibrating; it cannot be written");
    if (core::maskKindOf(e)) {
        const core::InputForm form = formOf(e);
        bool ok = false;
        // Text such as "-1" or "abc" does not convert and is refused. With high at 15, " 7 "
        // passes after trimming and 16 is answered with the form's own sentence.
        const uint mask = value.trimmed().toUInt(&ok);
        return ok && mask <= *form.high ? QString() : QString::fromStdString(form.english);
    }
    if (e.items)
        return core::itemOfShown(e, value.toStdString())
                   ? QString()
                   : QStringLiteral("one of ") + text16(e.items).replace(u'|', QStringLiteral(" / "));
    if (core::encodeEntryInput(e, value.toStdString()))
        return {};
    return QString::fromStdString(core::describeEntryInput(e).english);
}

class SetJob : public Job {
public:
    using Job::Job;
    // A value its row refuses stops the command before the link opens:
    // nothing goes out, not even the setting mode.
    int preflight() override {
        // Goes through the whole command line instead of stopping at the first refusal, so one
        // call shows every bad value.
        int status = kDone;
        for (const QString &arg : options_.args) {
            // Splits at the first equals sign only: "k=a=b" gives the key "k" and the value "a=b".
            // start() splits the same way, so what was checked here is what gets written.
            const QString key = arg.section(u'=', 0, 0);
            const QString value = arg.section(u'=', 1);
            const QString why = refusalOf(core::paramEntry(key.toStdString()), value);
            if (why.isEmpty())
                continue;
            note(QStringLiteral("%1 = %2: refused, nothing sent: %3").arg(key, value, why));
            status = kFailed;
        }
        return status;
    }
    void start() override {
        // Rows keep the order of the command line. The board number is 0 for a key of the BMC,
        // even when --bic was given for another key.
        std::vector<std::pair<session::ProfileRow, QString>> rows;
        for (const QString &arg : options_.args) {
            const core::ParamEntry &e = core::paramEntry(arg.section(u'=', 0, 0).toStdString());
            rows.push_back(
                {{e.key, e.scope == core::ParamScope::Bic ? options_.bic : 0}, arg.section(u'=', 1)});
        }
        writer_ = new session::ProfileWriter(*link_, *device_, options_.jobOptions(), this);
        connect(writer_, &session::ProfileWriter::progress, this, &progress);
        // The writer reports here after its last row, or with lost set when the link ended under
        // it.
        connect(writer_, &session::ProfileWriter::finished, this,
                [this](bool lost) { finish(reportWrite(*this, writer_->outcomes(), lost)); });
        writer_->start(std::move(rows));
    }
    // Uses the outcomes gathered so far, so start() must have created the writer before this is
    // called.
    void linkLost(const QString &) override { finish(reportWrite(*this, writer_->outcomes(), true)); }

private:
    session::ProfileWriter *writer_ = nullptr;
};

// --- backup, diff, restore: a read of the whole device first ----------------

class ReadingJob : public Job {
public:
    using Job::Job;
    // Covers the reading phase. RestoreJob replaces it once its writer exists, as the outcomes
    // then say more than this text can.
    void linkLost(const QString &reason) override {
        note(QStringLiteral("link lost while reading the device: ") + reason);
        if (!writing_)
            note(QStringLiteral("nothing was written"));
        finish(kLink);
    }

protected:
    // The argument replaces the --with-calibration setting in the job options, because a
    // comparison may need calibration values the user did not ask for.
    void readDevice(bool withCalibration) {
        session::JobOptions o = options_.jobOptions();
        o.withCalibration = withCalibration;
        reader_ = new session::ProfileReader(*link_, *device_, o, this);
        connect(reader_, &session::ProfileReader::progress, this, &progress);
        connect(reader_, &session::ProfileReader::finished, this, [this](bool complete) {
            endProgress();
            // An incomplete read ends like a lost link. If the link's own notice came first the
            // job is already finished, and the test keeps the message from appearing twice.
            if (!complete) {
                if (!isFinished())
                    linkLost(QStringLiteral("the read did not complete"));
                return;
            }
            deviceRead(reader_->profile());
        });
        reader_->start();
    }
    // Called after a complete read, with a profile that belongs to the reader. The reader is a
    // child of the job, so references into the profile hold while the job lives.
    virtual void deviceRead(const session::Profile &device) = 0;
    session::ProfileReader *reader_ = nullptr;
    // Set by restore just before it creates its writer; until then the promise that nothing was
    // written holds.
    bool writing_ = false;
};

// Looks at the BMC's values first, then board by board, and stops at the first hit. Keys the
// catalogue does not know are passed over.
bool hasCalibration(const session::Profile &p) {
    const auto any = [](const session::ProfileValues &values) {
        for (const auto &[key, value] : values)
            if (const core::ParamEntry *e = core::findParam(key); e && e->calibration)
                return true;
        return false;
    };
    if (any(p.parameters))
        return true;
    for (const session::ProfileBoard &b : p.boards)
        if (any(b.parameters))
            return true;
    return false;
}

class BackupJob : public ReadingJob {
public:
    using ReadingJob::ReadingJob;
    void start() override { readDevice(options_.withCalibration); }

private:
    void deviceRead(const session::Profile &device) override {
        const session::Profile p = session::profileToSave(
            device, QStringLiteral("bms-cli ") + QCoreApplication::applicationVersion(), options_.bmc);
        // Without a single value or board no file is saved, and the silence is treated as a link
        // failure.
        if (p.parameters.empty() && p.boards.empty()) {
            note(QStringLiteral("the device answered no parameter; nothing saved"));
            finish(kLink);
            return;
        }
        QString error;
        // makeBackup has made sure there is exactly one argument.
        const QString &path = options_.args[0];
        if (!session::saveProfile(path, p, &error)) {
            note(QStringLiteral("cannot save %1: %2").arg(path, error));
            finish(kFailed);
            return;
        }
        // Collects what the device left unanswered, on the BMC and on each board, with the board
        // number added to the latter.
        QStringList unread;
        for (const std::string &k : p.unread)
            unread << keyOf(k);
        for (const session::ProfileBoard &b : p.boards)
            for (const std::string &k : b.unread)
                unread << rowName(k, b.bic);
        // Counts values, not rows asked for: 40 on the BMC and 5 on each of two boards make 50.
        std::size_t saved = p.parameters.size();
        for (const session::ProfileBoard &b : p.boards)
            saved += b.parameters.size();
        note(QStringLiteral("saved %1 values to %2").arg(saved).arg(path));
        // The file is kept, but an incomplete backup ends in kFailed so that a script can tell it
        // from a full one.
        if (!unread.isEmpty()) {
            note(QStringLiteral("not answered (left out, listed as unread): ") +
                 unread.join(QStringLiteral(", ")));
            finish(kFailed);
            return;
        }
        finish(kDone);
    }
};

// diff and restore: the file first (nothing is asked of a device for a damaged one).
class CompareJob : public ReadingJob {
public:
    using ReadingJob::ReadingJob;
    // A file that fails to load stops both commands. One that loads with problems stops a restore,
    // while diff names the problems, goes on with the rest and still ends in kFailed through
    // verdict().
    void start() override {
        const QString &path = options_.args[0];
        load_ = session::loadProfile(path);
        if (!load_.ok || (!load_.problems.empty() && restoring())) {
            note(problemsText(load_, path));
            if (restoring())
                note(QStringLiteral("nothing written: the file has problems"));
            finish(kFailed);
            return;
        }
        if (!load_.problems.empty())
            note(problemsText(load_, path));
        // Calibration is also read when the file holds some; without it those rows would have no
        // device value to stand against.
        readDevice(options_.withCalibration || hasCalibration(load_.profile));
    }

protected:
    virtual bool restoring() const = 0;
    // Fills the members the commands work from, then hands over. compared() must come last because
    // it uses the rows, the breaks and the board count.
    void deviceRead(const session::Profile &device) override {
        device_bics_ = device.bics;
        rows_ = session::compareProfiles(device, load_.profile);
        // The rules are checked on the file's values, not the device's: the question is whether
        // the profile agrees with itself.
        breaks_ = core::checkConsistency(session::knownValuesOf(load_.profile));
        compared();
    }
    virtual void compared() = 0;

    // Every row with --all, else the rows that are not equal.
    void printDiff() const {
        const auto shown = [this](const session::DiffRow &r) {
            return options_.all || r.status != session::DiffStatus::Equal;
        };
        if (options_.json) {
            // One array holds both kinds of entry: differences carry "key" and "status", rule
            // breaks carry "rule" and "warning". In plain text the breaks are notes instead and
            // stay out of the data.
            QJsonArray a;
            for (const session::DiffRow &r : rows_)
                if (shown(r))
                    a.append(QJsonObject{
                        {QStringLiteral("key"), keyOf(r.key)},
                        {QStringLiteral("bic"), r.bic ? QJsonValue(r.bic) : QJsonValue(QJsonValue::Null)},
                        {QStringLiteral("device"), r.device},
                        {QStringLiteral("file"), r.file},
                        {QStringLiteral("status"), QString::fromLatin1(session::diffStatusName(r.status))}});
            for (const QJsonValue &w : rulesJson(breaks_))
                a.append(w);
            out(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)).trimmed());
        } else {
            for (const session::DiffRow &r : rows_)
                if (shown(r))
                    out(QStringLiteral("%1\t%2\tdevice: %3\tfile: %4")
                            .arg(QString::fromLatin1(session::diffStatusName(r.status)),
                                 rowName(r.key, r.bic), shownValue(r.device), shownValue(r.file)));
            if (!breaks_.empty())
                note(rulesText(breaks_));
        }
        // Whole boards on one side only.
        for (const int bic : boardsWith(session::DiffStatus::OnlyOnDevice, true))
            note(QStringLiteral("BIC %1 is on the device, not in the file").arg(bic));
        // Here the file does hold the board, so asking for whole boards only would leave nothing
        // to name.
        for (const int bic : boardsWith(session::DiffStatus::NotInstalled, false))
            note(QStringLiteral("BIC %1 is in the file, not installed on the device (%2 installed)")
                     .arg(bic)
                     .arg(device_bics_));
    }
    // Boards with a row of this status; wholeOnly: only boards the file does not hold.
    std::vector<int> boardsWith(session::DiffStatus status, bool wholeOnly) const {
        // Lists a board once, in the order of its first matching row: rows for BIC 3, 3 and 4 give
        // 3, 4. Rows of the BMC itself have bic 0 and are skipped.
        std::vector<int> out;
        for (const session::DiffRow &r : rows_) {
            if (r.bic == 0 || r.status != status || std::find(out.begin(), out.end(), r.bic) != out.end())
                continue;
            const bool inFile = std::any_of(load_.profile.boards.begin(), load_.profile.boards.end(),
                                            [&r](const session::ProfileBoard &b) { return b.bic == r.bic; });
            if (!wholeOnly || !inFile)
                out.push_back(r.bic);
        }
        return out;
    }
    // Any status but Equal counts, rows that could not be read or are read-only included. --all
    // changes what is printed, not this answer.
    bool anyDifference() const {
        return std::any_of(rows_.begin(), rows_.end(),
                           [](const session::DiffRow &r) { return r.status != session::DiffStatus::Equal; });
    }
    // kDone, or kFailed for a file with problems or a warning under --strict.
    int verdict() const {
        // In practice this concerns diff, since a restore from a file with problems stops before
        // the device is read.
        if (!load_.problems.empty())
            return kFailed;
        return options_.strict && !breaks_.empty() ? kFailed : kDone;
    }

    // Holds the file for the whole job; the comparison, the board lists and the verdict all go
    // back to it.
    session::ProfileLoad load_;
    std::vector<session::DiffRow> rows_;
    std::vector<core::RuleBreak> breaks_;
    // The installed board count as the device read gave it, for the messages on missing boards.
    int device_bics_ = 0;
};

class DiffJob : public CompareJob {
public:
    using CompareJob::CompareJob;

private:
    bool restoring() const override { return false; }
    void compared() override {
        printDiff();
        // --exit-code can turn a kDone into kFailed but leaves a failure as it is. Without the
        // option, differences alone still end in kDone.
        const int status = verdict();
        // As git diff --exit-code: 1 when anything differs.
        finish(status == kDone && options_.exitCode && anyDifference() ? kFailed : status);
    }
};

class RestoreJob : public CompareJob {
public:
    using CompareJob::CompareJob;
    // Null until writing starts, and so also for a dry run, a declined question or a file with
    // nothing to write.
    const std::vector<session::WriteOutcome> *writes() const override {
        return writer_ ? &writer_->outcomes() : nullptr;
    }
    void linkLost(const QString &reason) override {
        // Without a writer the link ended during the read and the base class has the right words.
        // With one, the rows are reported as written, not written or unknown.
        if (!writer_) {
            CompareJob::linkLost(reason);
            return;
        }
        finish(reportWrite(*this, writer_->outcomes(), true));
    }

private:
    bool restoring() const override { return true; }
    // Whether the file holds the row (a device's unread row may be absent from it).
    bool inFile(const session::DiffRow &r) const {
        // Values of the BMC sit directly in the profile, those of a board in its own entry.
        if (r.bic == 0)
            return load_.profile.parameters.contains(r.key);
        return std::any_of(
            load_.profile.boards.begin(), load_.profile.boards.end(),
            [&r](const session::ProfileBoard &b) { return b.bic == r.bic && b.parameters.contains(r.key); });
    }
    void compared() override {
        std::vector<std::pair<session::ProfileRow, QString>> rows;
        // Each difference ends in the rows to write, in one of these four lists, or nowhere. The
        // lists keep apart the reasons for not writing, as three of them make the restore fail and
        // skipped does not.
        QStringList skipped, readOnly, unwritable, missing;
        for (const session::DiffRow &r : rows_) {
            const QString name = rowName(r.key, r.bic);
            switch (r.status) {
            case session::DiffStatus::ReadOnly:
                readOnly << QStringLiteral("%1: %2: read-only, not written: the device holds %3, the file %4")
                                .arg(options_.args[0], name, shownValue(r.device), shownValue(r.file));
                continue;
            case session::DiffStatus::NotInstalled:
                // A missing board has many rows but is named once.
                if (!missing.contains(QStringLiteral("BIC %1").arg(r.bic)))
                    missing << QStringLiteral("BIC %1").arg(r.bic);
                continue;
            case session::DiffStatus::Unreadable:
                // The device did not give this value. If the file has none either there is nothing
                // to restore. If it has one and the row can be written, it goes out although the
                // present value is unknown.
                if (!inFile(r))
                    continue;
                if (!session::writable({r.key, r.bic})) {
                    unwritable << name;
                    continue;
                }
                break;
            case session::DiffStatus::Differs:
                break;
            // Equal rows and rows found on the device alone need no write.
            default:
                continue;
            }
            const core::ParamEntry *e = core::findParam(r.key);
            // Applies to differing and unread rows alike. Calibration goes out only when the user
            // asks for it by option, even if the file holds it.
            if (e && e->calibration && !options_.withCalibration) {
                skipped << name;
                continue;
            }
            rows.push_back({{r.key, r.bic}, r.file});
        }
        // Named, and nothing is sent for them (not even the setting mode, when they are all).
        const auto notWritable = [&] {
            if (!readOnly.isEmpty())
                note(readOnly.join(u'\n'));
            if (!missing.isEmpty())
                note(QStringLiteral("not installed on the device (%1 installed), their rows not written: %2")
                         .arg(device_bics_)
                         .arg(missing.join(QStringLiteral(", "))));
            if (!unwritable.isEmpty())
                note(QStringLiteral("not read from the device and cannot be written: ") +
                     unwritable.join(QStringLiteral(", ")));
            if (!skipped.isEmpty())
                note(QStringLiteral("calibration left alone (give --with-calibration): ") +
                     skipped.join(QStringLiteral(", ")));
        };
        // Calibration left alone is not counted here: leaving it out is the expected course
        // without the option, not a failure.
        failedRows_ = !readOnly.isEmpty() || !missing.isEmpty() || !unwritable.isEmpty();
        // Leaves after the lists are made but before the question and the writer, so it shows the
        // rows a real run would send. printDiff() already names the broken rules, which is why the
        // note on them comes after this block.
        if (options_.dryRun) {
            printDiff();
            note(QStringLiteral("would write %1 to BMC %2")
                     .arg(session::rowsText(rows.size()))
                     .arg(options_.bmc));
            notWritable();
            finish(failedRows_ ? kFailed : verdict());
            return;
        }
        if (!breaks_.empty())
            note(rulesText(breaks_));
        notWritable();
        // With no rows left the writer is not created. The two texts keep a device that already
        // matches apart from a file whose remaining rows cannot be written.
        if (rows.empty()) {
            note(failedRows_ ? QStringLiteral("nothing else to write")
                             : QStringLiteral("nothing to write: the device holds the file's values"));
            finish(failedRows_ ? kFailed : verdict());
            return;
        }
        // The question comes after the warnings above, so the user answers knowing which rows are
        // left out. A no ends in kFailed, as the restore was not carried out.
        if (!options_.yes && !confirm(static_cast<int>(rows.size()))) {
            note(QStringLiteral("nothing written"));
            finish(kFailed);
            return;
        }
        // Set before the writer exists, since from here on "nothing was written" may no longer be
        // true.
        writing_ = true;
        writer_ = new session::ProfileWriter(*link_, *device_, options_.jobOptions(), this);
        // Passes the bare file name, without its folder.
        writer_->setRestoreOf(QFileInfo(options_.args[0]).fileName());
        connect(writer_, &session::ProfileWriter::progress, this, &progress);
        connect(writer_, &session::ProfileWriter::finished, this, [this](bool lost) {
            const int status = reportWrite(*this, writer_->outcomes(), lost);
            // The outcome of the write goes first, then rows that could not be sent, then the
            // verdict on the file. With all rows verified but one board missing the result is
            // kFailed; with none missing, --strict and a broken rule still give kFailed.
            finish(status != kDone ? status : failedRows_ ? kFailed : verdict());
        });
        writer_->start(std::move(rows));
    }
    // On a terminal only: elsewhere the call needed --yes (checked before the link opened).
    bool confirm(int rows) const {
        // Closes the progress line of the read, so the question starts on a line of its own.
        endProgress();
        std::fprintf(stderr, "Write %s to BMC %s? [y/N] ",
                     qPrintable(session::rowsText(static_cast<std::size_t>(rows))), qPrintable(options_.bmc));
        std::fflush(stderr);
        char answer[16] = {};
        // End of input counts as no, and so does a bare Enter. Only the first character matters:
        // "y" and "yes" are both accepted, " y" is not.
        if (!std::fgets(answer, sizeof answer, stdin))
            return false;
        return answer[0] == 'y' || answer[0] == 'Y';
    }
    session::ProfileWriter *writer_ = nullptr;
    bool failedRows_ = false; // rows of the file that could not be written at all
};

} // namespace

// The check restore makes on its file, without a job or a link and with the same messages.
// value(0) gives an empty path when there is no argument, where args[0] would be out of range.
int checkRestoreFile(const Options &options) {
    const QString &path = options.args.value(0);
    const session::ProfileLoad load = session::loadProfile(path);
    if (load.clean())
        return kDone;
    note(problemsText(load, path));
    note(QStringLiteral("nothing written: the file has problems"));
    return kFailed;
}

namespace {

// The jobs behind these commands read args[0] without a test and depend on this one.
bool oneFile(const Options &o, QString *why) {
    if (o.args.size() != 1) {
        *why = QStringLiteral("give exactly one FILE");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Job> makeList(const Options &o, QString *why) {
    if (!o.args.isEmpty()) {
        *why = QStringLiteral("list takes no arguments");
        return nullptr;
    }
    return std::make_unique<ListJob>(o);
}

std::unique_ptr<Job> makeRules(const Options &o, QString *why) {
    if (!o.args.isEmpty()) {
        *why = QStringLiteral("rules takes no arguments");
        return nullptr;
    }
    return std::make_unique<RulesJob>(o);
}

// Goes through the whole list before a job exists, so a bad last key stops the command before the
// first one is asked for.
std::unique_ptr<Job> makeGet(const Options &o, QString *why) {
    if (o.args.isEmpty()) {
        *why = QStringLiteral("give at least one KEY");
        return nullptr;
    }
    for (const QString &key : o.args) {
        const core::ParamEntry *e = knownKey(key, o, why);
        if (!e)
            return nullptr;
        if (!e->readable()) {
            *why = QStringLiteral("%1 cannot be read").arg(key);
            return nullptr;
        }
    }
    return std::make_unique<GetJob>(o);
}

// Checks the form of the arguments and the keys. The values wait for preflight(), where a refusal
// is a failed command rather than a wrong call.
std::unique_ptr<Job> makeSet(const Options &o, QString *why) {
    if (o.args.isEmpty()) {
        *why = QStringLiteral("give at least one KEY=VALUE");
        return nullptr;
    }
    for (const QString &arg : o.args) {
        // "key=" passes: whether an empty value is acceptable is for the row's own rule to say.
        if (!arg.contains(u'=')) {
            *why = QStringLiteral("'%1' is not KEY=VALUE").arg(arg);
            return nullptr;
        }
        const core::ParamEntry *e = knownKey(arg.section(u'=', 0, 0), o, why);
        if (!e)
            return nullptr;
        if (!e->savable()) {
            *why = QStringLiteral("%1 cannot be written").arg(QString::fromLatin1(e->key));
            return nullptr;
        }
    }
    return std::make_unique<SetJob>(o);
}

std::unique_ptr<Job> makeBackup(const Options &o, QString *why) {
    return oneFile(o, why) ? std::make_unique<BackupJob>(o) : nullptr;
}

std::unique_ptr<Job> makeDiff(const Options &o, QString *why) {
    return oneFile(o, why) ? std::make_unique<DiffJob>(o) : nullptr;
}

std::unique_ptr<Job> makeRestore(const Options &o, QString *why) {
    if (!oneFile(o, why))
        return nullptr;
    // confirm() reads its answer from standard input, so without a terminal there the user must
    // have agreed with --yes. A dry run asks nothing and is let through.
    if (!o.dryRun && !o.yes && !::isatty(STDIN_FILENO)) {
        *why = QStringLiteral("not on a terminal, restore writes only with --yes (or try --dry-run)");
        return nullptr;
    }
    return std::make_unique<RestoreJob>(o);
}

} // namespace cli
