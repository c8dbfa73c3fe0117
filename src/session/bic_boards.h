// The settings kept on each BIC board as parameter objects: one set per
// board address asked, made on first use and kept for the run, so that every
// board's settings can be read as data. Every board answers on the same
// identifiers (the reply does not name the board), so a reply goes to the
// board last asked for that setting, board "00" before any request.
#pragma once

#include "session/parameter.h"

#include <QObject>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace comm {
class Link;
}

namespace session {

class BicBoards : public QObject {
    Q_OBJECT
public:
    explicit BicBoards(comm::Link &link, QObject *parent = nullptr);

    // The catalogue's per-board keys.
    static std::span<const char *const> keys();

    // The set of a board ("00".."FF"), made when first asked for.
    Parameters &board(const std::string &address);
    Parameter &at(const std::string &address, std::string_view key) { return board(address).at(key); }
    // The boards with a set, in the order they were made.
    std::vector<std::string> addresses() const;

signals:
    // A board's set was made (board "00" during construction, before anyone can listen).
    void boardAdded(session::Parameters *set);

private:
    void route(const std::string &id, const std::string &d1, const std::string &d2);

    comm::Link &link_;
    std::vector<std::pair<std::string, std::unique_ptr<Parameters>>> boards_;
    // By address: a full pack has 253 boards, and every board reply looks
    // each of its keys up here.
    std::map<std::string, Parameters *, std::less<>> byAddress_;
    std::map<std::string, std::string, std::less<>> lastAsked_; // key -> board
};

} // namespace session
