/*
 * Binds the parameters, boards and telemetry of one BMC to a link. Handlers attached by reply
 * identifier decode the two data words and publish the result in telemetry, so a request made here
 * returns nothing itself: its answer arrives later through a handler. The constructor attaches
 * firmware, cell and module replies; running information and the on-demand records are added only
 * when feedRunningInformation() and feedRecords() are called. The handlers keep references into
 * d_, which are valid only while the Device lives.
 */
#include "session/device.h"

#include "core/codecs.h"
#include "core/line.h"
#include "core/modules_decode.h"
#include "core/param_catalogue.h"
#include "core/records_decode.h"
#include "core/running_info_decode.h"
#include "session/bic_boards.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"

#include <vector>

namespace session {

namespace {

// Collects pointers to the catalogue's own key strings, without copying the text. Per-board
// entries are left out because BicBoards serves those.
std::vector<const char *> bmcKeys() {
    std::vector<const char *> keys;
    for (const core::ParamEntry &e : core::paramCatalogue()) {
        if (e.scope == core::ParamScope::Bmc)
            keys.push_back(e.key);
    }
    return keys;
}

// Records of one value: a run time, or an energy (both words).
constexpr struct {
    const char *reply;
    // Chooses the decoder in feedRecords(): an energy is made from both data words, a run time
    // from the first alone.
    bool energy;
} kOneValueRecords[] = {
    {"09A10023", false}, {"09A10025", false}, {"09A10027", false}, {"09A1002B", false}, {"09A1002F", true},
    {"09A10031", true},  {"09A10035", true},  {"09A10039", true},  {"09A1003B", true},  {"09A1003F", true},
};
// The requests clearing a subtotal; an acknowledged one is the record "Done".
constexpr const char *kClearRequests[] = {"09A00028", "09A0002C", "09A00032",
                                          "09A00036", "09A0003C", "09A00040"};

} // namespace

// Built inside the Device constructor after its QObject base, so the Device can already be passed
// on as owner.
struct Device::Impl {
    Impl(comm::Link &l, QObject *owner) : link(l), parameters(l, bmcKeys(), owner), boards(l, owner) {}
    comm::Link &link;
    Parameters parameters;
    BicBoards boards;
    Telemetry telemetry;
};

Device::Device(comm::Link &link, QObject *parent) : QObject(parent), d_(std::make_unique<Impl>(link, this)) {
    Telemetry &t = d_->telemetry;
    link.attach("09A10013", [&t](const std::string &, const std::string &d1, const std::string &) {
        t.publishRecord("09A10013", {core::firmwareVersionText(d1)});
    });
    // Unlike its neighbours this handler passes the identifier on, since the data words alone go
    // to telemetry undecoded.
    link.attach("09A11", [&t](const std::string &id, const std::string &d1, const std::string &d2) {
        t.publishCellFrame(id, d1, d2);
    });
    // The module replies are routed while their window is open (the tool)
    // or as the link's condition check says.
    link.attach("09A20015", [&t](const std::string &, const std::string &d1, const std::string &d2) {
        // A reply the decoder rejects publishes nothing; the position handler below works the same
        // way.
        if (const auto reading = core::decodeEnvironment(d1, d2))
            t.publishEnvironment(*reading);
    });
    link.attach("09A20011", [&t](const std::string &, const std::string &d1, const std::string &) {
        // Row 0 means the reply acknowledges no switch, so rows that are published are never 0.
        if (const int row = core::switchAckRow(d1))
            t.publishSwitchAck(row);
    });
    link.attach("09A20017", [&t](const std::string &, const std::string &d1, const std::string &d2) {
        if (const auto reading = core::decodePosition(d1, d2))
            t.publishPosition(*reading);
    });
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
Device::~Device() = default;

Parameter *Device::bmc(std::string_view key) {
    const core::ParamEntry *e = core::findParam(key);
    // A key that exists but belongs to a board gives nullptr too, just like an unknown one.
    if (!e || e->scope != core::ParamScope::Bmc)
        return nullptr;
    return &d_->parameters.at(key);
}

Parameter &Device::parameter(std::string_view key) {
    return d_->parameters.at(key);
}

Parameter *Device::board(int bic, std::string_view key) {
    const core::ParamEntry *e = core::findParam(key);
    // The address is checked before it is turned into text: 0 and 254 give nullptr, 1 and 253
    // pass.
    if (!e || e->scope != core::ParamScope::Bic || bic < 1 || bic > 253)
        return nullptr;
    return &d_->boards.at(core::toHex2(bic), key);
}

Telemetry &Device::telemetry() {
    return d_->telemetry;
}

Parameters &Device::parameters() {
    return d_->parameters;
}

BicBoards &Device::boards() {
    return d_->boards;
}

void Device::readFirmware() {
    // The answer comes back as 09A10013, which the constructor has attached.
    d_->link.sendCanRequest("09A00012", "FFFFFFFF", "FFFFFFFF");
}

void Device::readCells(int bic) {
    // Cell frames are routed only for the board planned and while cells are read.
    d_->link.setPlannedBic(bic);
    // Both settings precede the request, so that its first frame already finds them in place.
    d_->link.setReadCells(true);
    d_->link.requestCellInfo(bic);
}

void Device::feedRunningInformation() {
    comm::Link &link = d_->link;
    Telemetry &t = d_->telemetry;
    using S = std::string;
    // The poll's count request is answered to the count parameter's decoder.
    Parameter *count = &d_->parameters.at("bic.installed_count");
    // To be called once per Device: each call adds another connection, and a second one would
    // publish every count twice. Telemetry is the context object, so the connection ends with it.
    connect(count, &Parameter::valueArrived, &t, [&link, &t, count] {
        const ParamValue &v = count->value();
        // A value that is not a number reaches neither the link nor telemetry, and the count stays
        // as it was.
        if (v.kind != ParamValue::Kind::Number)
            return;
        // Once known, the poll asks for running information instead.
        link.learnBicCount(static_cast<int>(v.number));
        // Publishes the count the link holds after learning it, not the raw number, so telemetry
        // and the link agree. The two data words go along unchanged.
        t.publishInstalledBicCount(link.installedBicCount(), v.d1, v.d2);
    });
    link.attach("09A10001", [&t](const S &, const S &d1, const S &d2) {
        t.publishChargeAbility(core::decodeAbility(d1, d2));
    });
    // Shares its decoder with the charge reply above; only the identifier tells the two apart.
    link.attach("09A10002", [&t](const S &, const S &d1, const S &d2) {
        t.publishDischargeAbility(core::decodeAbility(d1, d2));
    });
    link.attach("09A10003",
                [&t](const S &, const S &d1, const S &d2) { t.publishPack(core::decodePack(d1, d2)); });
    link.attach("09A10004", [&t](const S &, const S &d1, const S &d2) {
        t.publishStateOfCharge(core::decodeStateOfCharge(d1, d2));
    });
    link.attach("09A10005", [&link, &t](const S &, const S &d1, const S &d2) {
        const core::AlarmsReading alarms = core::decodeAlarms(d1, d2);
        // The fault and warning lamps blink from the link's flags.
        link.setAlarmFlags(alarms.faults, alarms.warnings);
        // Published after the link has its flags, so a receiver that looks at the link sees the
        // same alarms.
        t.publishAlarms(alarms);
    });
}

void Device::feedRecords() {
    comm::Link &link = d_->link;
    Telemetry &t = d_->telemetry;
    using S = std::string;
    for (const auto &r : kOneValueRecords) {
        // Each handler captures its own copy of the identifier, because this variable ends with
        // the loop turn while the handler stays attached.
        const S reply = r.reply;
        if (r.energy)
            link.attach(reply, [&t, reply](const S &, const S &d1, const S &d2) {
                t.publishRecord(reply, {core::energyText(d1, d2)});
            });
        else
            link.attach(reply, [&t, reply](const S &, const S &d1, const S &) {
                t.publishRecord(reply, {core::runTimeText(d1)});
            });
    }
    for (const char *request : kClearRequests) {
        // The table names requests but handlers are attached by reply, so the record is published
        // under the reply identifier.
        const S reply = core::replyIdOf(request);
        link.attach(reply, [&t, reply](const S &, const S &d1, const S &) {
            // A clear that was not acknowledged publishes nothing, so a missing "Done" is the only
            // sign of it here.
            if (core::clearAcknowledged(d1))
                t.publishRecord(reply, {"Done"});
        });
    }
    link.attach("09A10043", [&t](const S &, const S &d1, const S &d2) {
        const core::ExtremePositions p = core::extremePositions(d1, d2);
        // The texts carry no labels, so readers depend on this order: cells before temperatures,
        // highest before lowest.
        t.publishRecord("09A10043", {p.highestCell, p.lowestCell, p.highestTemperature, p.lowestTemperature});
    });
    link.attach("09A10045", [&t](const S &, const S &d1, const S &) {
        const core::ExtremeBics b = core::extremeBics(d1);
        t.publishRecord("09A10045", {b.highest, b.lowest});
    });
    link.attach("09A10021", [&t](const S &, const S &d1, const S &) {
        t.publishRecord("09A10021", {core::remainingEnergyText(d1)});
    });
}

} // namespace session
