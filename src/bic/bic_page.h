// The "BIC" calibration page: BMC-side settings for all boards (installed
// count, thermistor type) and the settings of one board (address, firmware,
// sensor channels by count or by mask), addressed by the specified-address row.
#pragma once

#include "core/bic_codec.h"
#include "session/bic_boards.h"
#include "session/parameter.h"

#include <QObject>
#include <QString>
#include <optional>
#include <span>
#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QWidget;

namespace comm {
class Link;
}
namespace params {
class ParamIndex;
}
namespace session {
class Device;
}

namespace bic {

// One setting row: tag, caption, display ("*"), read, edit box, save.
struct BicRow {
    const char16_t *tag;     // nullptr: no tag
    const char16_t *caption; // caption label
    const char16_t *chinese; // layout caption; the language switch owns the rest
    const char16_t *display;
    const char16_t *readButton; // nullptr: no read
    const char16_t *input;      // nullptr: no edit box
    const char16_t *saveButton; // nullptr: no save
    bool inert = false;         // buttons disabled for good, no requests
    const char *key = nullptr;  // the catalogue entry the row shows
};

std::span<const BicRow> connectionRows();   // "所有BIC": BIC连接设定分组框 (P1, then 分组框14)
std::span<const BicRow> thermistorRows();   // "所有BIC": 热敏电阻类型设定分组框
std::span<const BicRow> addressRows();      // "每个BIC": BIC地址设定分组框
std::span<const BicRow> channelCountRows(); // "每个BIC": method 1

class BicPage : public QObject {
    Q_OBJECT
public:
    // The BMC-side settings and every board's are the device's.
    BicPage(QWidget *main, comm::Link &link, params::ParamIndex &index, QObject *parent = nullptr);

    // The specified-address label and edit box are shown exactly while the
    // check box is checked (every click, and once at start-up).
    void applyAddressVisibility();

private:
    void buildAllBic(QWidget *page);
    void buildEachBic(QWidget *page, QWidget *calibrationButton);
    void buildMaskBlock(QGridLayout *grid, int top, core::MaskKind kind);
    void addRow(QGridLayout *grid, int line, const BicRow &row);
    void connectActions();
    // Display labels (and the mask status boxes) as views of the parameters.
    void bindBmc();
    void bindBoard(const session::Parameters &set);

    // A one-byte setting whose request names no board.
    void save(session::Parameter &p, const QString &edit);
    // Board requests ("09A024" + target).
    void readBoard(const char *key);
    void saveCount(const char *key, const QString &edit);
    void saveMask(core::MaskKind kind);
    void setAllWriteBoxes(core::MaskKind kind);
    void showStatusBoxes(core::MaskKind kind, const session::Parameter &p);
    // The board a request goes to; a refused specified address is reported.
    std::optional<std::string> target();
    // Reports a refused edit box of kFieldBoxes with its caption and range.
    void refuse(const QString &edit);

    QLabel *labelNamed(const QString &name) const;
    QCheckBox *box(core::MaskKind kind, bool status, int channel) const;

    QWidget *main_;
    comm::Link &link_;
    params::ParamIndex &index_;
    session::Device &device_;
    session::BicBoards &boards_;
};

} // namespace bic
