// The GB/T DC charging page, sub-pages "运行信息", "充电机信息" and "重要声明":
// the state of the charge through the charging control module, pause and
// continue, and the fault reset. GbtBasicPage builds the sub-tab control first.
#pragma once

#include "params/param_rows.h"

#include <memory>

class QGridLayout;

namespace params {

// Adjusted charge current.
std::span<const ParamRow> gbtAdjustRows();
// Socket temperatures and the module's version.
std::span<const ParamRow> gbtRunReadRows();
// What the charger reports: limits, 12 V supply, present output, pause state.
std::span<const ParamRow> gbtChargerRows();

class GbtRunPages : public QObject {
    Q_OBJECT
public:
    GbtRunPages(QWidget *main, comm::Link &link, ParamIndex &index, QObject *parent = nullptr);

private:
    void buildRunPage(QWidget *page);
    void buildChargerPage(QWidget *page);
    void send(const char16_t *display, const char *id, std::string_view d1);
    void ackInto(const char *replyId, const char *subCode, const char16_t *display, const QString &text);

    QWidget *main_;
    comm::Link &link_;
    ParamIndex &index_;
    std::unique_ptr<ParamRows> adjust_;
    std::unique_ptr<ParamRows> runReads_;
    std::unique_ptr<ParamRows> charger_;
};

} // namespace params
