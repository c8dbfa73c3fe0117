// The parameters and live values of one BMC: every catalogue parameter,
// each board's settings and a telemetry object, bound to a link. The tool's
// main window owns one, which every page and window shows; bms-cli and the
// whole-configuration jobs use the same.
#pragma once

#include <QObject>
#include <memory>
#include <string_view>

namespace comm {
class Link;
}

namespace session {

class BicBoards;
class Parameter;
class Parameters;
class Telemetry;

class Device : public QObject {
    Q_OBJECT
public:
    explicit Device(comm::Link &link, QObject *parent = nullptr);
    ~Device() override;

    // A per-BMC parameter; nullptr when the key is none of the catalogue's per-BMC ones.
    Parameter *bmc(std::string_view key);
    // The same for a key the caller knows is per-BMC (a fault otherwise).
    Parameter &parameter(std::string_view key);
    // A per-board parameter of BIC `bic` (its address, 1..253); nullptr when none.
    Parameter *board(int bic, std::string_view key);
    // Where every decoded live value arrives, the module replies (sensors,
    // switch acknowledgements, position) included.
    Telemetry &telemetry();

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
    // The on-demand records (run times, energies, their clears, the extreme
    // positions and boards, the remaining energy) into telemetry, as texts.
    void feedRecords();

    // The per-BMC set and the boards, for whoever needs more than a key.
    Parameters &parameters();
    BicBoards &boards();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace session
