// Arithmetic of the BIC settings: one-byte fields, the requests to a single
// board (identifier "09A024" + target), channel masks and the replies.
// Data words are the hex texts of a request or reply; what lies past the end
// of a short word reads as missing, and invalid hex reads 0.
#pragma once

#include "core/param_codec.h"
#include "core/param_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The one-byte settings of the BIC page. Each has its own rule for the typed
// text; a value that does not fit its field is refused, never truncated.
enum class BicField : unsigned char {
    InstalledBicCount, // signed-integer text, 1..253
    ThermistorType,    // signed-integer text, 0..255
    Address,           // positive integer, 1..255 (a board's address, the specified target)
    CellCount,         // positive integer, 1..255; a board with fewer inputs refuses the rest
    TemperatureCount,  // digits only, 0..255
};

// Two hex digits of the typed value, or nothing when the text is refused.
std::optional<std::string> encodeBicField(BicField field, std::string_view text);
// What a field accepts, in numbers and words.
InputForm describeBicField(BicField field);

// The board a request goes to: "00" unless an address is specified, in which
// case the text must be accepted as BicField::Address.
std::optional<std::string> bicTarget(bool specified, std::string_view addressText);

// Items of a board: the four digits after the read/write code in d1.
enum class BicItem : unsigned char {
    FirmwareVersion, // "0000", read only
    CellCount,       // "0101"
    TemperatureCount,
    TemperatureMask, // "0100"
    VoltageMask,     // "0200"
};
// The item's four digits: what tells the rows of one board command apart.
const char *bicItemCode(BicItem item);

struct BicRequest {
    std::string id;
    std::string d1;
    std::string d2;
};
BicRequest bicReadRequest(BicItem item, std::string_view target);
// argument: the reply-side d2 of the value, already padded to 8 digits.
BicRequest bicWriteRequest(BicItem item, std::string_view target, std::string_view argument);
// A one-byte value as a write argument: the two digits, then "FFFFFF".
std::string byteArgument(std::string_view twoDigits);

// Channel masks: a set bit masks a channel (bit i-1 is channel i). The last
// channel of each block has no bit.
enum class MaskKind : unsigned char { Voltage, Temperature };
constexpr int kVoltageChannels = 16;
constexpr int kTemperatureChannels = 8;
constexpr int maskBits(MaskKind k) {
    return k == MaskKind::Voltage ? kVoltageChannels - 1 : kTemperatureChannels - 1;
}

// inUse[i] is channel i+1 (checked write box); entries past the mask bits
// are ignored, missing ones count as in use.
unsigned buildChannelMask(MaskKind kind, const std::vector<bool> &inUse);
// The write argument: toHex4 + "FFFF" (voltage) or toHex2 + "FFFFFF".
std::string maskArgument(MaskKind kind, unsigned mask);

// The status boxes after a mask read reply, index 0 = channel 1. Voltage: 15
// entries (channel 16 is left alone); temperature: 8 entries, channel 8 always
// in use. Bits above the mask are ignored.
std::vector<bool> channelsAfterRead(MaskKind kind, std::string_view d2);

// Where the answer of a board reply goes.
enum class BicReplyTarget : unsigned char {
    None, // not accepted or unknown echo: nothing changes
    FirmwareVersion,
    CellCount,
    TemperatureCount,
    VoltageMask,
    TemperatureMask,
};
struct BicReply {
    BicReplyTarget target = BicReplyTarget::None;
    std::uint64_t value = 0;       // a read's value (not for masks, nor for a write's echo)
    std::vector<bool> statusBoxes; // mask reads only, see channelsAfterRead
};
// A reply whose identifier begins "09A125": d1[1..6] echoes the item, d1[7..8]
// is the status ("AA" accepted), d2 the value.
BicReply decodeBicReply(std::string_view d1, std::string_view d2);

// The reply target of a board's item.
BicReplyTarget replyTargetOf(BicItem item);

// d1[1..2] as a number: thermistor type (09A10105), address (09A121).
std::optional<ParamReading> leadingByteReading(std::string_view d1, std::string_view d2);
// d1[1..2] = "AA": the save acknowledgements 09A10103, 09A10107, 09A123.
bool leadingAck(std::string_view d1);

} // namespace core
