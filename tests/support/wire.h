// The lines of a test that plays the BMC: requests as the tool frames them on
// the serial line (CR LF), replies as a BMC sends them (LF), each bound to one
// BMC number so that call sites read as the protocol does.
#pragma once

#include "support/harness.h"

#include <QByteArray>

namespace test {

// request(id, d1 = unused, d2 = unused) for BMC number `bmc` (eight hex digits).
struct Requests {
    QByteArray bmc;
    QByteArray operator()(const QByteArray &id, const QByteArray &d1 = "FFFFFFFF",
                          const QByteArray &d2 = "FFFFFFFF") const {
        return "T," + bmc + ",6," + id + "," + d1 + "," + d2 + ",\r\n";
    }
};

// reply(id, d1, d2 = d2Default) as a line, or reply(h, id, d1, d2) into the harness's serial line.
struct Replies {
    QByteArray bmc;
    QByteArray d2Default = "FFFFFFFF";
    QByteArray operator()(const QByteArray &id, const QByteArray &d1) const {
        return (*this)(id, d1, d2Default);
    }
    QByteArray operator()(const QByteArray &id, const QByteArray &d1, const QByteArray &d2) const {
        return "T," + bmc + ",7," + id + "," + d1 + "," + d2 + ",\n";
    }
    void operator()(Harness &h, const QByteArray &id, const QByteArray &d1) const {
        h.serial->inject((*this)(id, d1));
    }
    void operator()(Harness &h, const QByteArray &id, const QByteArray &d1, const QByteArray &d2) const {
        h.serial->inject((*this)(id, d1, d2));
    }
};

// BMC numbers the tests use: 123 (typed into the window), 19, and the simulator's default.
inline const QByteArray kBmc123 = "0000007B";
inline const QByteArray kBmc19 = "00000013";
inline const QByteArray kBmcDefault = "05F5E100";

} // namespace test
