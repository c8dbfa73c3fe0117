// The whole-configuration jobs' view of the pages' own parameter objects:
// the jobs read and write through the very objects the pages show, so every
// reply still reaches the one decoder the link keeps for it.
#pragma once

#include "session/parameter_lookup.h"

class QWidget;

namespace bic {
class BicPage;
}

namespace app {

class PageLookup : public session::ParameterLookup {
public:
    PageLookup(const QWidget *main, bic::BicPage &bicPage, session::Telemetry &telemetry);

    session::Parameter *bmc(std::string_view key) override;
    session::Parameter *board(int bic, std::string_view key) override;
    session::Telemetry &telemetry() override { return telemetry_; }

private:
    const QWidget *main_;
    bic::BicPage &bicPage_;
    session::Telemetry &telemetry_;
};

} // namespace app
