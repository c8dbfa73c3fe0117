// The BIC calibration window "BIC校准" (REF and single-cell calibration of the
// board the cell view shows) and the room that opens it and routes its replies.
#pragma once

#include "session/link.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <optional>
#include <string>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace live {
class Cells;
}

namespace bic {

class BicCalibrationWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 382;
    static constexpr int kHeight = 270;
    static constexpr int kSyncPeriodMs = 100;

    // A separate window owned by main; deletes itself when closed. Texts are
    // Chinese only.
    BicCalibrationWindow(QWidget *main, comm::Link &link, live::Cells &cells);

    // False from the moment it is closed, while its deletion is pending.
    bool isOpen() const { return open_; }

    // Sync timer tick: mirrors the main window's two BIC numbers.
    void syncTick();

    // Replies "09A12D.." and "09A12F..".
    void decodeRefReply(const std::string &d1);
    void decodeCalibrationReply(const std::string &d1);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void build();
    void readRef();
    void saveRef();
    void calibrateCell();
    void copyRef();
    void stepRef(int step);
    void previousBic();
    void nextBic();
    void switchToCellView();
    // Nothing (and errorFlag raised) when the main window shows no board.
    std::optional<std::string> targetOrRefuse();
    // Reports the first of edits whose text is refused (errorFlag raised).
    bool refuseFirst(std::initializer_list<const QLineEdit *> edits);
    void send(const std::string &id, const std::string &d1, const std::string &d2);

    QWidget *main_;
    comm::Link &link_;
    live::Cells &cells_;
    bool open_ = true;

    // The main window's cell group.
    QLabel *mainCurrent_;
    QLabel *mainPlanned_;
    QCheckBox *mainReadCells_;
    QPushButton *mainPrevious_;
    QPushButton *mainNext_;

    QLabel *result_ = nullptr;
    QLineEdit *refEdit_ = nullptr;
    QLineEdit *cellEdit_ = nullptr;
    QLineEdit *voltageEdit_ = nullptr;
    QLabel *current_ = nullptr;
    QLabel *planned_ = nullptr;
    QTimer *sync_ = nullptr;
};

class BicCalibration : public QObject {
    Q_OBJECT
public:
    BicCalibration(QWidget *main, comm::Link &link, live::Cells &cells, QObject *parent = nullptr);
    ~BicCalibration() override;

    // Click of BIC校准按钮: opens the window, or places the open one again.
    void open();
    // The open window, or nullptr.
    BicCalibrationWindow *window() const;

private:
    QWidget *main_;
    comm::Link &link_;
    live::Cells &cells_;
    QPointer<BicCalibrationWindow> window_;
};

} // namespace bic
