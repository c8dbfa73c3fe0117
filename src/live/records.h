// The records read on demand: run times, energies and their subtotals (the
// data-record page) and the additional information (firmware version,
// extreme positions, remaining energy).
#pragma once

#include "session/link.h"
#include "session/telemetry.h"

#include <QObject>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace live {

class Records : public QObject {
    Q_OBJECT
public:
    // Each record read goes into telemetry, then into its labels.
    Records(QWidget *main, comm::Link &link, session::Telemetry &telemetry, QObject *parent = nullptr);

private:
    void buildAdditionalInfoPage();
    void buildDataRecordPage();
    void attachDecoders();
    void connectButtons();

    // Writes "Wait" into the labels, then sends the request.
    void readRecord(const std::vector<QLabel *> &labels, const std::string &request);
    void clearSubtotal(QLineEdit *box, QLabel *label, const std::string &request);

    QLabel *label(const char16_t *name) const;

    QWidget *main_;
    comm::Link &link_;
    session::Telemetry &telemetry_;
    // The labels each record reply's texts go into, in order.
    std::map<std::string, std::vector<QLabel *>> shown_;
};

} // namespace live
