#include "core/param_value.h"

#include "core/bic_codec.h"
#include "core/codecs.h"
#include "core/param_catalogue.h"
#include "core/running_info_decode.h"

#include <vector>

namespace core {

namespace {

// The parts of a '|'-separated table text, in UTF-8.
std::vector<std::string> partsOf(const char16_t *table) {
    std::vector<std::string> parts;
    if (!table)
        return parts;
    const std::string all = utf8Of(table);
    for (std::size_t from = 0;;) {
        const std::size_t bar = all.find('|', from);
        parts.push_back(all.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos)
            return parts;
        from = bar + 1;
    }
}

std::string partOf(const char16_t *table, int i) {
    const std::vector<std::string> parts = partsOf(table);
    return i >= 0 && static_cast<std::size_t>(i) < parts.size() ? parts[static_cast<std::size_t>(i)]
                                                                : std::string();
}

std::string wholeText(double v) {
    return std::to_string(static_cast<long long>(v));
}

std::optional<ParamReading> boardReading(const ParamEntry &e, std::string_view d1, std::string_view d2) {
    const BicItem item = *e.boardItem;
    const BicReply r = decodeBicReply(d1, d2);
    if (r.target != replyTargetOf(item) || d1.substr(0, 6) != bicReadRequest(item, "00").d1.substr(0, 6))
        return std::nullopt;
    if (!maskKindOf(e))
        return ParamReading::ofNumber(static_cast<double>(r.value));
    // Set bits mask channels.
    unsigned mask = 0;
    for (std::size_t k = 0; k < r.statusBoxes.size(); ++k) {
        if (!r.statusBoxes[k])
            mask |= 1u << k;
    }
    return ParamReading::ofNumber(mask);
}

std::optional<ParamReading> slotReading(const ParamEntry &e, std::string_view d1, std::string_view d2) {
    const std::string chars = slotChars(e.slot, d1, d2);
    switch (e.codec) {
    case ParamCodec::U16:
    case ParamCodec::U8:
        return ParamReading::ofNumber(static_cast<double>(hexToUnsigned(chars)));
    case ParamCodec::S8:
        return ParamReading::ofNumber(hexToSignedByte(chars));
    case ParamCodec::Float:
        return ParamReading::ofNumber(hexToFloat(chars));
    case ParamCodec::Index: {
        const std::vector<std::string> items = partsOf(e.items);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (toHex2(static_cast<std::int32_t>(i)) == chars)
                return ParamReading::ofItem(static_cast<int>(i));
        }
        return std::nullopt;
    }
    case ParamCodec::Raw: {
        const std::vector<std::string> items = partsOf(e.items);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == chars)
                return ParamReading::ofItem(static_cast<int>(i));
        }
        return ParamReading::ofCode(chars);
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<ParamReading> readReply(const ParamEntry &e, std::string_view d1, std::string_view d2) {
    if (e.boardItem)
        return boardReading(e, d1, d2);
    if (e.replyRead)
        return e.replyRead(d1, d2);
    return slotReading(e, d1, d2);
}

std::string formatReading(const ParamEntry &e, const ParamReading &r) {
    using K = ParamReading::Kind;
    switch (r.kind) {
    case K::None:
        return {};
    case K::Number:
        if (maskKindOf(e))
            return "Done"; // the channels show the mask
        if (e.codec == ParamCodec::Float || e.decimals > 0)
            return formatFixed(r.number, e.decimals);
        return wholeText(r.number);
    case K::Item:
        return partOf(e.shownItems ? e.shownItems : e.items, r.item);
    case K::Code:
        return r.code;
    case K::State:
        return partOf(e.states, r.item);
    case K::Sensors:
        return "1: " + wholeText(r.number) +
               ",  2: " + (r.item >= 2 ? wholeText(r.second) : partOf(e.states, 0));
    }
    return {};
}

std::string shownText(const ParamEntry &e, ParamShown shown, const ParamReading &r) {
    switch (shown) {
    case ParamShown::Nothing:
        return "*";
    case ParamShown::Waiting:
        return "Wait";
    case ParamShown::Value:
        return formatReading(e, r);
    case ParamShown::Done:
        return "Done";
    case ParamShown::Error:
        return "Error";
    }
    return {};
}

std::optional<double> numberOf(const ParamReading &r) {
    if (r.kind == ParamReading::Kind::Number)
        return r.number;
    if (r.kind == ParamReading::Kind::Item && r.item >= 0)
        return r.item;
    return std::nullopt;
}

} // namespace core
