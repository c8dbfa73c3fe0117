// The parameters and live values of one BMC without a window: every
// catalogue parameter, each board's settings and a telemetry object, bound
// to a link. bms-cli and the session tests use it; the tool's pages keep
// their own.
#pragma once

#include "session/parameter_lookup.h"

#include <QObject>
#include <memory>

namespace comm {
class Link;
}

namespace session {

class BicBoards;
class Parameters;

class Device : public QObject, public ParameterLookup {
    Q_OBJECT
public:
    explicit Device(comm::Link &link, QObject *parent = nullptr);
    ~Device() override;

    Parameter *bmc(std::string_view key) override;
    Parameter *board(int bic, std::string_view key) override;
    Telemetry &telemetry() override;

    // Asks for the BMC firmware version (record "09A10013" in telemetry).
    void readFirmware();
    // Asks for one BIC's cell information (frames in telemetry). The link
    // routes cell frames of the planned board only, while cells are read,
    // so this plans that board and leaves cell reading on (the poll then
    // keeps asking it).
    void readCells(int bic);
    // Running information and the installed BIC count into telemetry, the
    // poll moving on to running information once the count is known: what
    // the window's live pages do for the tool.
    void feedRunningInformation();

    // The per-BMC set and the boards, for whoever needs more than a key.
    Parameters &parameters();
    BicBoards &boards();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace session
