// A configuration as a file ("bms-profile", JSON): what a BMC and its BICs
// answered, read back without silent loss, and compared with a device.
#pragma once

#include "core/consistency.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace session {

struct ProfileValue {
    QString value;  // the text as the row shows it
    QString d1, d2; // the reply's words, 8 hex digits each
    bool operator==(const ProfileValue &) const = default;
};
using ProfileValues = std::map<std::string, ProfileValue, std::less<>>;

struct ProfileBoard {
    int bic = 0;
    ProfileValues parameters;
    std::vector<std::string> unread;
};

struct Profile {
    static constexpr int kFormatVersion = 1;
    QString tool;     // the version of the program that wrote it
    QString time;     // ISO 8601, UTC
    QString bmc;      // BMC number, decimal
    QString firmware; // as the additional-information page shows it
    int bics = 0;     // installed count
    ProfileValues parameters;
    std::vector<ProfileBoard> boards;
    std::vector<std::string> unread; // per-BMC keys that did not answer
};

// A problem found reading a file, named by key (and board).
struct ProfileProblem {
    std::string key; // empty: the file as a whole (e.g. its version)
    int bic = 0;     // 0: a per-BMC key
    QString chinese, english;
};

struct ProfileLoad {
    bool ok = false;          // false: not a profile at all (damaged, not JSON); nothing loaded
    QString chinese, english; // why, when !ok
    Profile profile;          // every entry that could be taken
    std::vector<ProfileProblem> problems;
    // A restore may write from this file only when it is whole and sound.
    bool clean() const { return ok && problems.empty(); }
};

// A repeated member, at any level, is a problem of the file: JSON readers
// keep one of the two, so a file with one is never taken as it stands.
ProfileLoad readProfile(const QByteArray &bytes);
ProfileLoad loadProfile(const QString &path);
QByteArray profileJson(const Profile &profile);
// Atomic (QSaveFile); false with the reason on failure.
bool saveProfile(const QString &path, const Profile &profile, QString *error);

// Members given twice in one object of a valid JSON document, each by its
// path ("a.b[2].c"), for readers of other files that name every mistake.
QStringList repeatedJsonMembers(const QByteArray &bytes);

// A text from a file or a device as a message may show it: control and
// format characters escaped (\u0000, \n), a backslash doubled.
QString printableText(const QString &text);
QString printableText(const std::string &utf8);

// What a backup saves of a read (the window and bms-cli write the same file):
// the read as it stands, the program and the BMC number filled in where the
// read left them empty.
Profile profileToSave(Profile read, const QString &tool, const QString &bmc);

// Numbers for the consistency rules (values that are not numbers are left out).
core::KnownValues knownValuesOf(const Profile &profile);

enum class DiffStatus {
    Equal,
    Differs,
    OnlyInFile,   // the device gave no value (nor said it could not)
    Unreadable,   // the device did not answer the row
    ReadOnly,     // differs, and the row cannot be written
    NotInstalled, // a board the device, by its installed count, does not have
    OnlyOnDevice, // the device holds a value the file does not
};
// "equal", "differs", "only-in-file", "unreadable", "read-only",
// "not-installed", "only-on-device"
const char *diffStatusName(DiffStatus status);

struct DiffRow {
    std::string key;
    int bic = 0;          // 0: per-BMC
    QString device, file; // empty where absent
    DiffStatus status = DiffStatus::Equal;
};

// Whether two value texts are the same value: finite numbers as numbers
// ("3650" equals "3650.0"), everything else (NaN, Inf, items) as text.
bool sameProfileValue(const QString &a, const QString &b);

// Every row of the file and of the device, compared as values with
// sameProfileValue.
std::vector<DiffRow> compareProfiles(const Profile &device, const Profile &file);

} // namespace session
