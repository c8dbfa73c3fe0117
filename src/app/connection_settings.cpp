/*
 * Keeps the stored value and the edit buffer apart, and signals when either is set so that
 * listeners can follow.
 */
#include "app/connection_settings.h"

namespace app {

void ConnectionSettings::setValue(const UserSettings &s) {
    // Compared before the buffer is overwritten; afterwards the two would be equal.
    const bool bufferMoved = !(buffer_ == s);
    value_ = s;
    buffer_ = s;
    emit valueSet();
    if (bufferMoved)
        emit bufferChanged();
}

void ConnectionSettings::edit(const std::function<void(UserSettings &)> &change) {
    // The change works on a copy, so an edit that alters nothing emits no signal.
    UserSettings next = buffer_;
    change(next);
    if (next == buffer_)
        return;
    buffer_ = next;
    emit bufferChanged();
}

void ConnectionSettings::apply() {
    value_ = buffer_;
    emit applied();
}

comm::LinkSettings ConnectionSettings::linkSettings() const {
    using T = comm::LinkSettings::Transport;
    using M = comm::LinkSettings::NetworkMode;
    comm::LinkSettings s;
    s.transport = buffer_.serialTransport ? T::Serial : T::Tcp;
    s.serialItem = buffer_.serialItem;
    // Item 0 is Remote, 1 is Direct, and any other index gives None.
    s.networkMode = buffer_.networkModeItem == 0   ? M::Remote
                    : buffer_.networkModeItem == 1 ? M::Direct
                                                   : M::None;
    s.address = buffer_.serverAddress;
    s.port = comm::LinkSettings::portNumber(buffer_.serverPort);
    s.password = buffer_.password;
    s.bmcNumber = buffer_.bmcNumber;
    return s;
}

} // namespace app
