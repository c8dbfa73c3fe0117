// Whole-configuration jobs over the parameter objects: reading every
// parameter of a BMC and its boards, and writing back rows with proof that
// they arrived. Shared by the profile window and bms-cli.
#pragma once

#include "session/profile.h"

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace comm {
class Link;
}

namespace session {

class Device;
class Parameter;

struct JobOptions {
    int timeoutMs = 3000; // per request
    int retries = 0;      // further tries after the first
    // Requests outstanding at once, where replies can be told apart by
    // identifier (and sub-code); 1: one at a time.
    int window = 1;
    bool withCalibration = false;
};

struct ProfileRow {
    std::string key;
    int bic = 0; // 0: per-BMC
    bool operator==(const ProfileRow &) const = default;
};

// A parameter's last value as a profile keeps it (a channel mask as its
// number, every other row as it shows it); empty before any value.
QString profileText(const Parameter &parameter);
// Whether a row's value, as a profile keeps it, may be written to it.
bool writable(const ProfileRow &row);
// "1 row", "2 rows".
QString rowsText(std::size_t n);

class ProfileReader : public QObject {
    Q_OBJECT
public:
    ProfileReader(comm::Link &link, Device &device, JobOptions options, QObject *parent = nullptr);
    ~ProfileReader() override;
    // The firmware and the installed count first, then every per-BMC
    // parameter, then every per-board parameter of each installed BIC.
    void start();
    void cancel();
    bool running() const;
    int done() const;
    int total() const;              // grows once the installed count is known
    const Profile &profile() const; // what has arrived so far

signals:
    void progress(int done, int total);
    // A row answered (answered) or gave up (refused or no reply after the retries).
    void rowRead(const session::ProfileRow &row, bool answered);
    // complete: every row was asked; false when cancelled or the link was lost.
    void finished(bool complete);

private:
    void askRow(const ProfileRow &row, Parameter &p, bool isCount);
    void addBoards(int count);
    void pump();
    void stop(bool complete);

    struct State;
    std::unique_ptr<State> d_;
};

enum class WriteResult {
    Pending,  // not yet asked
    Verified, // acknowledged and read back equal
    Mismatch, // acknowledged, read back different
    Refused,  // refused by the BMC (or by the row's own rule)
    NoReply,  // no acknowledgement after the retries
    Unknown,  // sent, and the link was lost before the answer
};
const char *writeResultName(WriteResult result);

struct WriteOutcome {
    ProfileRow row;
    QString value; // what was to be written
    WriteResult result = WriteResult::Pending;
    QString readBack;         // after Verified or Mismatch
    QString chinese, english; // the reason, where there is one
};

class ProfileWriter : public QObject {
    Q_OBJECT
public:
    ProfileWriter(comm::Link &link, Device &device, JobOptions options, QObject *parent = nullptr);
    ~ProfileWriter() override;
    // Enters setting mode, then writes the rows in a safe order (counts
    // before masks, a BIC's address last), each acknowledged and read back.
    void start(std::vector<std::pair<ProfileRow, QString>> rows);
    // The rows come from this profile file: at the end, a summary of the
    // restore goes to the event history.
    void setRestoreOf(const QString &fileName);
    void cancel();
    bool running() const;
    // In the order written; rows not reached stay Pending.
    const std::vector<WriteOutcome> &outcomes() const;
    // What the job says beyond the rows (setting mode not entered, link
    // lost, cancelled): Chinese and English.
    const std::vector<std::pair<QString, QString>> &messages() const;

signals:
    void progress(int done, int total);
    void rowWritten(const session::WriteOutcome &outcome);
    // linkLost: the job stopped because the link ended.
    void finished(bool linkLost);

private:
    void writeNext();
    void readBack(Parameter &p);
    void rowDone();
    void linkLost();
    void finish(bool linkLost);

    struct State;
    static void noteRestore(const State &s, bool linkLost);
    std::unique_ptr<State> d_;
};

} // namespace session
