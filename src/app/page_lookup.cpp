/*
 * Finds parameter objects by key and answers null for a key or board number it does not know.
 * Nothing is created for the caller to delete: the pointers refer to objects held elsewhere, so
 * they must not outlive the pages.
 */
#include "app/page_lookup.h"

#include "bic/bic_page.h"
#include "params/param_index.h"
#include "session/bic_boards.h"
#include "session/parameter.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace app {

PageLookup::PageLookup(const QWidget *main, bic::BicPage &bicPage, session::Telemetry &telemetry)
    : main_(main), bicPage_(bicPage), telemetry_(telemetry) {}

session::Parameter *PageLookup::bmc(std::string_view key) {
    if (session::Parameter *p = params::ParamIndex::of(main_).find(key))
        return p;
    // The BIC page's BMC-side settings without a display of their own.
    const session::Parameters &set = bicPage_.bmcSettings();
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (key == set[i].entry().key)
            return &set[i];
    }
    return nullptr;
}

session::Parameter *PageLookup::board(int bic, std::string_view key) {
    if (bic < 1 || bic > 253)
        return nullptr;
    const auto keys = session::BicBoards::keys();
    // An unknown key is turned away here, so at() is asked only for keys on the boards' list.
    if (std::none_of(keys.begin(), keys.end(), [key](const char *k) { return key == k; }))
        return nullptr;
    // Two hex digits and the terminator: board 26 becomes "1A". The range check above keeps the
    // number within two digits.
    char address[3];
    std::snprintf(address, sizeof address, "%02X", static_cast<unsigned>(bic));
    return &bicPage_.boards().at(address, key);
}

} // namespace app
