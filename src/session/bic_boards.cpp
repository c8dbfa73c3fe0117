/*
 * Keeps a set of parameters per board address and hands incoming replies to the right set. The
 * constructor attaches to the reply identifiers of the per-board catalogue entries; each request
 * then records its board in lastAsked_, and route() uses that record to choose the receiver.
 */
#include "session/bic_boards.h"

#include "core/param_catalogue.h"
#include "session/link.h"

#include <algorithm>

namespace session {

// Built on the first call and never changed, so the returned span stays valid for the rest of the
// run.
std::span<const char *const> BicBoards::keys() {
    static const std::vector<const char *> all = [] {
        std::vector<const char *> k;
        for (const core::ParamEntry &e : core::paramCatalogue()) {
            if (e.scope == core::ParamScope::Bic)
                k.push_back(e.key);
        }
        return k;
    }();
    return all;
}

BicBoards::BicBoards(comm::Link &link, QObject *parent) : QObject(parent), link_(link) {
    std::vector<std::string> replies;
    // Settings can share a reply identifier. Attaching it twice would route each reply twice.
    const auto note = [&replies](std::string id) {
        if (std::find(replies.begin(), replies.end(), id) == replies.end())
            replies.push_back(std::move(id));
    };
    for (const char *key : keys()) {
        const core::ParamEntry &e = core::paramEntry(key);
        if (e.readable())
            note(e.readReplyKey());
        if (e.savable())
            note(e.saveReplyKey());
    }
    for (const std::string &id : replies) {
        link.attach(id, [this](const std::string &rid, const std::string &d1, const std::string &d2) {
            route(rid, d1, d2);
        });
    }
    board("00");
}

Parameters &BicBoards::board(const std::string &address) {
    if (const auto found = byAddress_.find(address); found != byAddress_.end())
        return *found->second;
    auto set = std::make_unique<Parameters>(link_, keys(), address, this);
    for (std::size_t i = 0; i < set->size(); ++i) {
        Parameter &p = (*set)[i];
        connect(&p, &Parameter::requested, this,
                [this, &p] { lastAsked_.insert_or_assign(std::string(p.entry().key), p.board()); });
    }
    // boards_ owns the set and byAddress_ points to it; growing the vector moves the unique_ptr,
    // not the set. Both are filled before the signal, so a listener asking for this address finds
    // it.
    Parameters &made = *set;
    byAddress_.emplace(address, &made);
    boards_.emplace_back(address, std::move(set));
    emit boardAdded(&made);
    return made;
}

std::vector<std::string> BicBoards::addresses() const {
    std::vector<std::string> out;
    for (const auto &[a, set] : boards_)
        out.push_back(a);
    return out;
}

void BicBoards::route(const std::string &id, const std::string &d1, const std::string &d2) {
    // Each key is offered the reply, with its own last asked board.
    for (const char *key : keys()) {
        const auto asked = lastAsked_.find(std::string_view(key));
        at(asked == lastAsked_.end() ? std::string("00") : asked->second, key).onReply(id, d1, d2);
    }
}

} // namespace session
