// The arithmetic every parameter row shares: validation of typed text,
// encoding into data words, the reply side, acknowledgements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class ParamCodec : unsigned char {
    U16,   // toHex4 / 4 hex digits as decimal
    S8,    // toHex2 of a signed byte / a signed byte
    U8,    // toHex2 / 2 hex digits as decimal
    Float, // floatToHex8 / hexToFloat with fixed decimals
    Index, // toHex2 of the selected item / "00", "01", ... pick an item's text
    Raw,   // the selected item's own text / the characters as they are
};

enum class ParamRule : unsigned char {
    IntAtLeast1,
    IntMinus100To120,
    IntAtLeast0,
    DigitsMax100,
    DigitsMax95,
    PositiveDecimal,
    Decimal01To400,
    Number20000To40000,
    ItemSelected,
};

// Characters first..first+length-1 (from 1) of data word 1 or 2.
struct WordSlot {
    unsigned char word = 1;
    unsigned char first = 1;
    unsigned char length = 0;
};

// The number a rule accepts, or nothing when it refuses the text.
std::optional<double> acceptByRule(ParamRule rule, std::string_view text);

// Hex digits of a value for its codec, or nothing when the value does not fit
// its field (a silently changed setting is worse than a refusal).
std::optional<std::string> encodeNumber(ParamCodec codec, std::string_view text, double accepted);

// What an edit box of a rule and codec accepts: the rule's bounds within the
// codec's field, as numbers and as words for a placeholder and a refusal.
struct InputForm {
    std::optional<double> low;  // nothing: no lower bound
    std::optional<double> high; // nothing: no upper bound
    bool lowExcluded = false;   // "greater than low"
    bool whole = false;         // whole numbers only
    std::string range;          // "1 – 65535", "> 0"; empty for a selection
    std::string chinese;        // "请输入 1 到 65535 之间的整数"
    std::string english;        // "enter a whole number from 1 to 65535"
};
InputForm describeInput(ParamRule rule, ParamCodec codec);

// The digits a save sends for the typed text, or nothing when the save
// refuses it. The save path and the edit box's warning both ask this.
std::optional<std::string> encodeInput(ParamRule rule, ParamCodec codec, std::string_view text);

// Words of a request: all "F", the sub-code at d1[1..2], the value at its slot.
struct Words {
    std::string d1 = "FFFFFFFF";
    std::string d2 = "FFFFFFFF";
};
Words requestWords(std::string_view subCode, const WordSlot &slot, std::string_view value);

// The characters of a slot (what lies past a word's end is missing).
std::string slotChars(const WordSlot &slot, std::string_view d1, std::string_view d2);

// "AA" after the sub-code (d1[1..4] = sub + "AA"), or at d1[1..2] without one.
bool isAcknowledged(std::string_view d1, std::string_view subCode);

} // namespace core
