// The commissioning report window "reportWindow": the session room's report
// job on the window's link and device against a chosen golden profile, its
// verdict (PASS green, FAIL red, with the reasons) and the report saved as
// HTML, or as PDF when the name ends in .pdf.
#pragma once

#include "session/report_job.h"
#include "ui/captions.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <span>

class QLabel;
class QProgressBar;
class QPushButton;

namespace comm {
class Link;
}
namespace session {
class Device;
class EventStore;
} // namespace session

namespace report {

std::span<const ui::CaptionRow> reportCaptionRows();

class ReportWindow : public QWidget {
    Q_OBJECT
public:
    // store: where each report's verdict goes (null: nowhere).
    ReportWindow(QWidget *main, comm::Link &link, session::Device &device, session::EventStore *store);

    void applyLanguage(bool chinese);
    // The golden profile; false with the reason shown when it cannot be used.
    bool setGoldenPath(const QString &path);
    void run();
    void cancel();
    bool running() const;
    const std::optional<session::ReportResult> &result() const { return result_; }
    // HTML, or PDF when the name ends in .pdf; false with the reason.
    bool saveTo(const QString &path, QString *why) const;

signals:
    void reportFinished(bool passed);

private:
    void finished(session::ReportEnd end, const QString &reason);
    void setStatus(const QString &chinese, const QString &english);
    void showVerdict();
    void chooseGolden();
    void chooseSave();

    comm::Link &link_;
    session::Device &device_;
    session::EventStore *store_;
    QLabel *golden_;
    QPushButton *goldenButton_;
    QPushButton *runButton_;
    QPushButton *cancelButton_;
    QPushButton *saveButton_;
    QProgressBar *progress_;
    QLabel *status_;
    QLabel *verdict_;
    QPointer<session::ReportJob> job_;
    QString goldenPath_;
    session::Profile goldenProfile_;
    std::optional<session::ReportResult> result_;
    QString statusChinese_, statusEnglish_;
    bool chinese_ = true;
};

} // namespace report
