// Running information and the BIC count into the device's telemetry: the
// window's live rooms do this for the tool; without a window bms-cli does.
#include "cli.h"

#include "core/running_info_decode.h"
#include "session/device.h"
#include "session/link.h"
#include "session/parameter.h"
#include "session/telemetry.h"

namespace cli {

void feedTelemetry(comm::Link &link, session::Device &device) {
    session::Telemetry &t = device.telemetry();
    using S = std::string;
    // The poll's count request is answered to the count parameter's decoder.
    if (session::Parameter *count = device.bmc("bic.installed_count"))
        QObject::connect(count, &session::Parameter::valueArrived, &t, [&link, &t, count] {
            const session::ParamValue &v = count->value();
            if (v.kind != session::ParamValue::Kind::Number)
                return;
            // Once known, the poll asks for running information instead.
            link.state().installedBicCount = static_cast<int>(v.number);
            link.state().bicCountKnown = true;
            t.publishInstalledBicCount(link.state().installedBicCount);
        });
    link.attach("09A10001", [&t](const S &, const S &d1, const S &d2) {
        t.publishChargeAbility(core::decodeAbility(d1, d2));
    });
    link.attach("09A10002", [&t](const S &, const S &d1, const S &d2) {
        t.publishDischargeAbility(core::decodeAbility(d1, d2));
    });
    link.attach("09A10003",
                [&t](const S &, const S &d1, const S &d2) { t.publishPack(core::decodePack(d1, d2)); });
    link.attach("09A10004", [&t](const S &, const S &d1, const S &d2) {
        t.publishStateOfCharge(core::decodeStateOfCharge(d1, d2));
    });
    link.attach("09A10005", [&t](const S &, const S &d1, const S &d2) {
        t.publishAlarms(core::decodeAlarms(d1, d2, false));
    });
}

} // namespace cli
