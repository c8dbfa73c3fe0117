// The analysis window "analysisWindow": the pack analyses of the session
// room (internal resistance, capacity, balancing and self-discharge) run on
// the window's link, their result as a sortable table, exported as CSV or
// in bms-cli analyse's JSON.
#pragma once

#include "session/analysis_job.h"
#include "session/analysis_report.h"
#include "session/telemetry.h"
#include "ui/captions.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <span>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace comm {
class Link;
}

namespace analysis {

std::span<const ui::CaptionRow> analysisCaptionRows();

enum class Kind { Resistance, Capacity, Balance };

class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    AnalysisWindow(QWidget *main, comm::Link &link, session::Telemetry &telemetry);

    void applyLanguage(bool chinese);
    void start();
    void cancel();
    bool running() const;
    // The last result, as the table shows it and as exported.
    void showResult(Kind kind, std::vector<session::AnalysisRow> rows, QJsonObject json);
    const std::vector<session::AnalysisRow> &rows() const { return rows_; }
    // CSV unless the name ends in .json; false with the reason.
    bool exportTo(const QString &path, QString *why) const;

signals:
    // A result was shown: the pack map may colour its cells by it.
    void resultShown(analysis::Kind kind, const std::vector<session::AnalysisRow> &rows);

private:
    void finished(session::AnalysisEnd end, const QString &reason);
    void setStatus(const QString &chinese, const QString &english);
    void chooseExport();

    comm::Link &link_;
    session::Telemetry &telemetry_;
    QComboBox *kind_;
    QComboBox *chemistry_;
    QSpinBox *minutes_;
    QPushButton *startButton_;
    QPushButton *cancelButton_;
    QPushButton *exportButton_;
    QProgressBar *progress_;
    QLabel *status_;
    QTableWidget *table_;
    QTimer *clock_;
    QPointer<session::AnalysisJob> job_;
    Kind runningKind_ = Kind::Resistance;
    std::vector<session::AnalysisRow> rows_;
    QJsonObject json_;
    QString statusChinese_, statusEnglish_;
    bool chinese_ = true;
    int elapsed_ = 0;
};

} // namespace analysis
