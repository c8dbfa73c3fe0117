// Every parameter a page reads or saves, declared once: what it is called,
// how it travels and what it accepts. Widget names belong to the pages.
#pragma once

#include "core/bic_codec.h"
#include "core/param_codec.h"
#include "core/param_value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {

// Whether a value belongs to the BMC or to each BIC board.
enum class ParamScope : unsigned char { Bmc, Bic };

// How a save reply says "accepted".
enum class ParamAck : unsigned char {
    SubCode,     // "AA" after the sub-code (isAcknowledged)
    Calibration, // a calibration reply (isCalibrationAcknowledged)
    Leading,     // "AA" at d1[1..2]; anything else is a refusal
};

// What the factory preset puts into a row's controls: an item by position
// (-1: none) and a text (nullptr: none).
struct ParamPreset {
    int item = -1;
    const char16_t *text = nullptr;
    constexpr bool any() const { return item >= 0 || text; }
};

using ReplyRead = std::optional<ParamReading> (*)(std::string_view d1, std::string_view d2);

struct ParamEntry {
    const char *key;   // stable, ASCII: "cell.charge_end_voltage"
    const char *page;  // "cell_voltage"
    const char *group; // "run"
    const char16_t *tag = nullptr;
    const char16_t *chinese = nullptr;
    const char16_t *english = nullptr;
    const char16_t *unit = nullptr;
    const char *readId = ""; // "": no read
    const char *saveId = ""; // "": no save
    const char *subCode = "";
    // Routing keys of the replies when they do not follow replyIdOf (a
    // board's address in the identifier): nullptr follows the rule.
    const char *readReply = nullptr;
    const char *saveReply = nullptr;
    ParamCodec codec = ParamCodec::U16;
    WordSlot slot{};
    int decimals = 0;
    ParamRule rule = ParamRule::ItemSelected;
    const char16_t *items = nullptr; // separated by '|'
    // The value of a reply when more than the slot decides it; nothing
    // leaves the value as it was. nullptr: the codec reads the slot.
    ReplyRead replyRead = nullptr;
    // The texts of the states a reply can name besides a value ("Not read"), by '|'.
    const char16_t *states = nullptr;
    // How a reply's items read where not as `items` (without their codes).
    const char16_t *shownItems = nullptr;
    ParamAck ack = ParamAck::SubCode;
    ParamScope scope = ParamScope::Bmc;
    bool calibration = false; // belongs to one piece of hardware; never copied by default
    ParamPreset preset{};
    // A one-byte BIC setting checks its text by the field's own rule instead of `rule`.
    std::optional<BicField> field{};
    // A board command ("09A024" + the board's address): the item it asks for.
    std::optional<BicItem> boardItem{};
    // A calibration row with a value typed by hand (a manual zero): what it
    // takes, for the lists of keys. Never a write rule: calibrating sends it.
    InputForm (*manualForm)() = nullptr;

    bool readable() const { return *readId != '\0'; }
    bool savable() const { return *saveId != '\0'; }
    std::string readReplyKey() const;
    std::string saveReplyKey() const;
};

std::span<const ParamEntry> paramCatalogue();
// The entry of a key; nullptr when there is none.
const ParamEntry *findParam(std::string_view key);
// The kind of a board's channel mask row; nothing for every other row.
std::optional<MaskKind> maskKindOf(const ParamEntry &e);
// The entry of a key that must exist (a misspelt key aborts).
const ParamEntry &paramEntry(std::string_view key);

// UTF-8 of a table text (nullptr: empty).
std::string utf8Of(const char16_t *text);

// The hex digits a save of this entry sends for the typed text, or nothing
// when its rule refuses the text.
std::optional<std::string> encodeEntryInput(const ParamEntry &e, std::string_view text);
// What the entry accepts, in numbers and words.
InputForm describeEntryInput(const ParamEntry &e);

// The item a selection row's shown text stands for: the item itself, or
// the text a value reply of that item shows (a number of sensors, a
// caption without its code). Nothing when no item gives that text.
std::optional<int> itemOfShown(const ParamEntry &e, std::string_view shown);
// Whether a save reply accepts the value.
bool isSaveAccepted(const ParamEntry &e, std::string_view d1);

} // namespace core
