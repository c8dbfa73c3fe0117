#include "session/profile.h"

namespace session {

ProfileLoad readProfile(const QByteArray &) {
    return {};
}

ProfileLoad loadProfile(const QString &) {
    return {};
}

QByteArray profileJson(const Profile &) {
    return {};
}

bool saveProfile(const QString &, const Profile &, QString *) {
    return false;
}

core::KnownValues knownValuesOf(const Profile &) {
    return {};
}

const char *diffStatusName(DiffStatus status) {
    switch (status) {
    case DiffStatus::Equal:
        return "equal";
    case DiffStatus::Differs:
        return "differs";
    case DiffStatus::OnlyInFile:
        return "only-in-file";
    case DiffStatus::Unreadable:
        return "unreadable";
    }
    return "";
}

std::vector<DiffRow> compareProfiles(const Profile &, const Profile &) {
    return {};
}

} // namespace session
