// The user's settings as one object: a value (loaded from the settings file,
// or made current by Start) and an edit buffer that the controls write as the
// user types. The link follows the buffer; the settings file keeps the value.
// Nothing here reads a widget.
#pragma once

#include "app/settings_file.h"
#include "session/link.h"

#include <QObject>
#include <functional>

namespace app {

class ConnectionSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const UserSettings &value() const { return value_; }
    const UserSettings &buffer() const { return buffer_; }
    bool edited() const { return !(buffer_ == value_); }

    // Value and buffer both (a load, or the program setting a field): the
    // controls show it.
    void setValue(const UserSettings &s);
    // A change to the buffer alone, as a control makes it.
    void edit(const std::function<void(UserSettings &)> &change);
    // The buffer becomes the value.
    void apply();

    // The link's settings of the buffer.
    comm::LinkSettings linkSettings() const;

signals:
    // The value was set from outside the controls: they show the buffer again.
    void valueSet();
    void bufferChanged();
    void applied();

private:
    UserSettings value_;
    UserSettings buffer_;
};

} // namespace app
