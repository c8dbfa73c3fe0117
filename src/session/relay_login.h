// The relay's login and the change of its password: "B" asks for the
// password ("C" answers it), "D" tells whether the relay took it, "E" sends
// a new one and "F" tells whether it was changed. Part of the link; it
// speaks through the link's signals (loggedIn, loginFailed, passwordStatus).
#pragma once

#include <QString>
#include <string>

namespace comm {

class Link;

class RelayLogin {
public:
    explicit RelayLogin(Link &link) : link_(link) {}

    // A received line of type "B", "D" or "F" (field 4 its value); false for any other type.
    bool onLine(const std::string &type, const std::string &value);
    // "C" with the settings' password, unless it is over 11 bytes.
    void sendLogin();
    void changePassword(const QString &fresh, const QString &repeat);

private:
    Link &link_;
};

} // namespace comm
