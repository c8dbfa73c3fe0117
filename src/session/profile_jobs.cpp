#include "session/profile_jobs.h"

namespace session {

ProfileReader::ProfileReader(comm::Link &, ParameterLookup &, JobOptions, QObject *parent)
    : QObject(parent) {}

void ProfileReader::start() {}
void ProfileReader::cancel() {}
bool ProfileReader::running() const {
    return false;
}
int ProfileReader::done() const {
    return 0;
}
int ProfileReader::total() const {
    return 0;
}
const Profile &ProfileReader::profile() const {
    static const Profile none;
    return none;
}

const char *writeResultName(WriteResult result) {
    switch (result) {
    case WriteResult::Pending:
        return "pending";
    case WriteResult::Verified:
        return "verified";
    case WriteResult::Mismatch:
        return "mismatch";
    case WriteResult::Refused:
        return "refused";
    case WriteResult::NoReply:
        return "no-reply";
    case WriteResult::Unknown:
        return "unknown";
    }
    return "";
}

ProfileWriter::ProfileWriter(comm::Link &, ParameterLookup &, JobOptions, QObject *parent)
    : QObject(parent) {}

void ProfileWriter::start(std::vector<std::pair<ProfileRow, QString>>) {}
void ProfileWriter::cancel() {}
bool ProfileWriter::running() const {
    return false;
}
const std::vector<WriteOutcome> &ProfileWriter::outcomes() const {
    static const std::vector<WriteOutcome> none;
    return none;
}

} // namespace session
