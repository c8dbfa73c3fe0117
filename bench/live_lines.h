// Lines and clocks the live benchmarks share: a BMC's running-information
// replies whose values change every round, and the process's CPU time.
#pragma once

#include <QByteArray>
#include <bit>
#include <ctime>

namespace bench {

// Pads with zeros to eight digits, since number() prints no leading ones: 0x1F becomes 0000001F.
inline QByteArray hexWord(quint32 w) {
    return QByteArray::number(w, 16).toUpper().rightJustified(8, '0');
}

inline QByteArray hexFloat(float f) {
    return hexWord(std::bit_cast<quint32>(f));
}

// Reply `slot` (0..4: 09A10001..09A10005) of running-information round `round`.
inline QByteArray runningInfoLine(int slot, int round) {
    const auto r = static_cast<quint32>(round);
    // Grows by 0.37 a round and starts over after 97 rounds, so it stays between 0 and 35.52.
    const float wobble = static_cast<float>(round % 97) * 0.37f;
    QByteArray id, d1, d2;
    switch (slot) {
    case 0:
        id = "09A10001", d1 = hexFloat(100.0f + wobble), d2 = hexFloat(400.0f + wobble);
        break;
    case 1:
        id = "09A10002", d1 = hexFloat(120.0f + wobble), d2 = hexFloat(399.0f + wobble);
        break;
    case 2:
        id = "09A10003", d1 = hexFloat(-20.0f - wobble), d2 = hexFloat(380.0f + wobble);
        break;
    case 3:
        id = "09A10004";
        // 500 to 899 lies below bit 15, so that bit stays set beside it; round 0 gives 81F40CE4.
        d1 = hexWord(((0x8000u | (500u + r % 400u)) << 16) | (3300u + r % 200u));
        d2 = hexWord(((3100u + r % 150u) << 16) | ((20u + r % 30u) << 8) | (10u + r % 9u));
        break;
    default:
        id = "09A10005";
        d1 = hexWord(((r % 4u) << 24) | ((r % 8u) << 16) | ((30u + r % 20u) << 8) | (25u + r % 10u));
        // The middle 16 bits reach at most 0x4257 and the last byte 149, so no field runs into its
        // neighbour; round 0 gives 14400032.
        d2 = hexWord(((20u + r % 5u) << 24) | ((0x4000u | (r % 600u)) << 8) | (50u + r % 100u));
        break;
    }
    return "T,05F5E100,7," + id + "," + d1 + "," + d2 + ",\r\n";
}

inline double processCpuSeconds() {
    // Counts all threads together; a caller measures by the difference of two readings.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace bench
