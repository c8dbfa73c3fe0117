// A parameter's value as data, read out of a reply's words by its catalogue
// entry, and the one place that turns it (and a row's state) into the text
// a display shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

struct ParamEntry;

struct ParamReading {
    enum class Kind : unsigned char {
        None,
        Number,  // number
        Item,    // item: the position in the entry's items
        Code,    // code: characters no item names, as they came
        State,   // item: the position in the entry's states ("Not read")
        Sensors, // item: how many (1 or 2); number, second: their degrees
    };
    Kind kind = Kind::None;
    double number = 0;
    double second = 0;
    int item = -1;
    std::string code;
    bool operator==(const ParamReading &) const = default;

    static ParamReading ofNumber(double v) {
        ParamReading r;
        r.kind = Kind::Number;
        r.number = v;
        return r;
    }
    static ParamReading ofItem(int i) { return withItem(Kind::Item, i); }
    static ParamReading ofState(int i) { return withItem(Kind::State, i); }
    static ParamReading ofCode(std::string code) {
        ParamReading r;
        r.kind = Kind::Code;
        r.code = std::move(code);
        return r;
    }
    // One sensor, or two.
    static ParamReading ofSensors(double first, std::optional<double> second) {
        ParamReading r = withItem(Kind::Sensors, second ? 2 : 1);
        r.number = first;
        r.second = second.value_or(0);
        return r;
    }

private:
    static ParamReading withItem(Kind kind, int i) {
        ParamReading r;
        r.kind = kind;
        r.item = i;
        return r;
    }
};

// What a row's display stands for.
enum class ParamShown : unsigned char {
    Nothing, // "*": nothing happened yet
    Waiting, // "Wait": a request is out
    Value,   // the value
    Done,    // "Done": a save was accepted
    Error,   // "Error": a save was refused where that is a fault
};

// The value a reply carries for this entry, or nothing when the reply
// leaves the value as it was (a state that names no item, a board's reply
// for another item or one it did not accept).
std::optional<ParamReading> readReply(const ParamEntry &e, std::string_view d1, std::string_view d2);

// The text of a value: numbers with the entry's decimals, items and states
// by the entry's words, a board's channel mask as "Done". "" for none.
std::string formatReading(const ParamEntry &e, const ParamReading &r);

// What a row's display shows.
std::string shownText(const ParamEntry &e, ParamShown shown, const ParamReading &r);

// The number a reading stands for in comparisons: a number, or an item's
// position. Nothing for the rest.
std::optional<double> numberOf(const ParamReading &r);

} // namespace core
